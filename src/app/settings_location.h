#pragma once
// Where the window keeps its settings file: beside the executable, or in the user's
// configuration folder when the executable's folder cannot be written.

#include <QString>

namespace corvane {

// The settings file name for an executable: the last three characters of a
// three-character extension become "INI" ("gen.exe" -> "gen.INI"); a name without
// such an extension gets ".INI" appended ("corvane" -> "corvane.INI").
QString SettingsPathBesides(const QString& executablePath);

// The path to use: the one beside the executable when its folder is writable,
// otherwise the same file name in `configFolder` (created when missing). `configFolder`
// empty means the application's configuration folder of this user.
QString ChooseSettingsPath(const QString& executablePath, const QString& configFolder = {});

} // namespace corvane
