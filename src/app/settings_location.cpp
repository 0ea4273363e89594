#include "app/settings_location.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvane {

QString SettingsPathBesides(const QString& executablePath) {
    const QFileInfo info(executablePath);
    const QString name = info.fileName();
    // "x.exe": a dot four characters from the end, with a non-empty stem before it.
    const bool threeCharExtension = name.size() > 4 && name[name.size() - 4] == u'.';
    if (threeCharExtension) return executablePath.left(executablePath.size() - 3) + "INI";
    return executablePath + ".INI";
}

QString ChooseSettingsPath(const QString& executablePath, const QString& configFolder) {
    QString besides = SettingsPathBesides(executablePath); // not const: returned, it moves
    const QFileInfo target(besides);
    const QFileInfo folder(target.absolutePath());
    // The file is written through a temporary file and a rename, so the folder is
    // what must be writable.
    if (folder.isDir() && folder.isWritable()) return besides;

    QString config = configFolder;
    if (config.isEmpty())
        config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (config.isEmpty()) return besides; // no configuration folder known: try anyway
    QDir().mkpath(config);
    return QDir(config).filePath(target.fileName());
}

QString WriteSettingsFallingBack(const QString& path, const SettingsWriter& write,
                                 std::string& error, const QString& configFolder) {
    if (write(QDir::toNativeSeparators(path).toStdString(), error)) return path;
    QString config = configFolder;
    if (config.isEmpty())
        config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (config.isEmpty()) return {};
    QString fallback = QDir(config).filePath(QFileInfo(path).fileName());
    if (QFileInfo(fallback).absoluteFilePath() == QFileInfo(path).absoluteFilePath()) return {};
    QDir().mkpath(config);
    std::string why;
    if (!write(QDir::toNativeSeparators(fallback).toStdString(), why)) {
        error += "; " + why;
        return {};
    }
    return fallback;
}

} // namespace corvane
