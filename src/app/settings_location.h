#pragma once
// Where the window keeps its settings file: beside the executable, or in the user's
// configuration folder when the executable's folder cannot be written.

#include <QString>

#include <functional>
#include <string>

namespace corvane {

// The settings file name for an executable: the last three characters of a
// three-character extension become "INI" ("gen.exe" -> "gen.INI"); a name without
// such an extension gets ".INI" appended ("corvane" -> "corvane.INI").
QString SettingsPathBesides(const QString& executablePath);

// The path to use: the one beside the executable when its folder is writable,
// otherwise the same file name in `configFolder` (created when missing). `configFolder`
// empty means the application's configuration folder of this user.
QString ChooseSettingsPath(const QString& executablePath, const QString& configFolder = {});

// Writes the settings at `path` through `write` (true on success, else the reason in its
// `error`); when that fails (the folder made read-only or removed since the start), at the
// same file name in `configFolder` (empty: the user's configuration folder), as the start
// chooses when the executable's folder cannot be written. The path written, or empty with
// `error` naming why the last place could not be written either.
using SettingsWriter = std::function<bool(const std::string& path, std::string& error)>;
QString WriteSettingsFallingBack(const QString& path, const SettingsWriter& write,
                                 std::string& error, const QString& configFolder = {});

} // namespace corvane
