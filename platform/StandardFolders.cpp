/*
 * Builds the program's folder paths from the XDG variables or their usual places below the home
 * folder. Only ensure() creates anything, so a path from the other functions may not exist yet.
 */
#include "StandardFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace {

QString xdgFolder(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    // A relative value counts as unset, so XDG_CACHE_HOME=cache gives ~/.cache and not a folder
    // below the working directory.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

} // namespace

namespace StandardFolders {

QString documentsFolder() {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return documents + QStringLiteral("/Brimlet");
}

QString cachesFolder() {
    return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/Brimlet");
}

QString stateFolder() {
    return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Brimlet");
}

QString logsFolder() {
    return stateFolder() + QStringLiteral("/Logs");
}

QString plugInsFolder() {
    return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Brimlet/PlugIns");
}

QString configFolder() {
    return xdgFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Brimlet");
}

QString ensure(const QString& path) {
    // An existing folder is fine for mkpath(). Its result is not passed on, so a caller learns of
    // a failure when it uses the path.
    QDir().mkpath(path);
    return path;
}

} // namespace StandardFolders
