/*
 * Finds which installed desktop applications can open a URL scheme and reads or changes the user's
 * default one. Lookups turn the scheme into a MIME type, go through the mimeapps.list files from
 * highest to lowest precedence, and resolve the desktop IDs found there to entries in the
 * application folders. Folder and file order carries the precedence, so the lists built here must
 * keep it. Nothing is cached: each call reads the environment and files again, which lets
 * setDefaultHandlerForScheme check its own write through defaultHandlerForScheme.
 */
#include "SchemeHandlers.h"

#include "AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {
const QString kDefaultApplications = QStringLiteral("Default Applications");
const QString kAddedAssociations = QStringLiteral("Added Associations");
const QString kRemovedAssociations = QStringLiteral("Removed Associations");

// Lower-cased so that "MAILTO" and "mailto" both give x-scheme-handler/mailto; the later
// comparisons are case-sensitive.
QString mimeType(const QString& scheme) {
    return QStringLiteral("x-scheme-handler/") + scheme.toLower();
}

QString home() {
    return QDir::homePath();
}

// A variable that is set but empty counts as unset.
QString variableOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// Keeps the order, as earlier folders take precedence, and drops relative paths: "/a/::b:/c" gives
// /a and /c.
QStringList pathList(const char* name, const QString& fallback) {
    QStringList result;
    for (const QString& path : variableOr(name, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(path))
            result << QDir::cleanPath(path);
    return result;
}

// Groups of key=value lines, as desktop entries and mimeapps.list files write them.
using Groups = QHash<QString, QHash<QString, QString>>;

// An unreadable or absent file gives no groups, so callers simply find no values in it.
Groups readGroups(const QString& path) {
    Groups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    // Desktop entries are small; a file beyond this is not one.
    const QByteArray bytes = file.read(1 << 20);
    for (const QString& raw : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // Splits at the first equals sign, so "Exec=run x=1" has the value "run x=1". Lines
        // without a key, or before the first group header, are skipped.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || group.isEmpty())
            continue;
        const QString key = line.left(equals).trimmed();
        // The first value of a key wins, also when the same group header appears twice.
        if (!groups[group].contains(key))
            groups[group].insert(key, line.mid(equals + 1).trimmed());
    }
    return groups;
}

// Lists usually end in a semicolon; skipping empty parts makes "a.desktop;b.desktop;" two items,
// not three.
QStringList listValue(const QString& value) {
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Fills app only when it returns true. A hidden entry counts as not installed, and one without a
// Type is taken as an application.
bool readApplication(const QString& path, const QString& desktopId, SchemeHandlers::Application* app) {
    const Groups groups = readGroups(path);
    const auto entry = groups.value(QStringLiteral("Desktop Entry"));
    if (entry.isEmpty() || entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return false;
    if (entry.value(QStringLiteral("Type"), QStringLiteral("Application")) != QLatin1String("Application"))
        return false;
    app->desktopId = desktopId;
    app->name = entry.value(QStringLiteral("Name"));
    app->iconName = entry.value(QStringLiteral("Icon"));
    app->path = path;
    app->mimeTypes = listValue(entry.value(QStringLiteral("MimeType")));
    return true;
}

// Every installed desktop entry, by ID, the folder that comes first winning; in folder order,
// each folder's entries by ID.
QList<SchemeHandlers::Application> installedApplications() {
    QList<SchemeHandlers::Application> result;
    QSet<QString> seen;
    for (const QString& folder : SchemeHandlers::applicationFolders()) {
        QStringList paths;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        // The directory iterator gives no fixed order; sorting keeps the result the same from run
        // to run.
        paths.sort();
        for (const QString& path : paths) {
            // An ID is the path below the folder with dashes for slashes: sub/viewer.desktop
            // becomes sub-viewer.desktop.
            QString id = QDir(folder).relativeFilePath(path);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Marked before the entry is read, so a hidden entry in an earlier folder also masks
            // the same ID in later ones.
            seen.insert(id);
            SchemeHandlers::Application app;
            if (readApplication(path, id, &app))
                result << app;
        }
    }
    return result;
}
} // namespace

// The user's own folder comes first, so its entries override those of the system folders.
QStringList SchemeHandlers::applicationFolders() {
    QStringList folders;
    folders << variableOr("XDG_DATA_HOME", home() + QStringLiteral("/.local/share")) +
                   QStringLiteral("/applications");
    for (const QString& dir : pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders << dir + QStringLiteral("/applications");
    folders.removeDuplicates();
    return folders;
}

// Configuration folders come before data folders, and in each one the desktop-specific files
// precede the general one. With XDG_CURRENT_DESKTOP set to "One:Two", a folder gives
// one-mimeapps.list, two-mimeapps.list and mimeapps.list, in that order.
QStringList SchemeHandlers::mimeappsFiles() {
    QStringList desktops;
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops << desktop.toLower();
    QStringList folders;
    folders << variableOr("XDG_CONFIG_HOME", home() + QStringLiteral("/.config"));
    folders << pathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    folders << variableOr("XDG_DATA_HOME", home() + QStringLiteral("/.local/share")) +
                   QStringLiteral("/applications");
    for (const QString& dir : pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        folders << dir + QStringLiteral("/applications");
    QStringList files;
    for (const QString& folder : folders) {
        for (const QString& desktop : desktops)
            files << folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list");
        files << folder + QStringLiteral("/mimeapps.list");
    }
    files.removeDuplicates();
    return files;
}

bool SchemeHandlers::findApplication(const QString& desktopId, Application* application) {
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')) || !desktopId.endsWith(".desktop"))
        return false;
    for (const QString& folder : applicationFolders()) {
        // "a-b-c.desktop" may be "a/b-c.desktop" or "a-b/c.desktop": try each dash as a folder.
        QStringList candidates{desktopId};
        // Each dash doubles the candidates, with the unchanged ID first. Replacing one character
        // by another keeps the length, so i fits every copy. Six dashes give 64 candidates; the
        // seventh gives 128 and ends the loop, leaving later dashes as they are.
        for (qsizetype i = desktopId.indexOf(QLatin1Char('-')); i >= 0;
             i = desktopId.indexOf(QLatin1Char('-'), i + 1)) {
            const QStringList current = candidates;
            for (const QString& c : current) {
                QString withFolder = c;
                withFolder[i] = QLatin1Char('/');
                candidates << withFolder;
            }
            if (candidates.size() > 64)
                break;
        }
        for (const QString& relative : candidates) {
            const QString path = folder + QLatin1Char('/') + relative;
            // The first file found decides, even if readApplication rejects it, so a hidden entry
            // masks later folders here as it does in installedApplications.
            if (QFileInfo(path).isFile())
                return readApplication(path, desktopId, application);
        }
    }
    return false;
}

// Lists explicitly added applications first, then installed ones that declare the type, each ID
// once.
QList<SchemeHandlers::Application> SchemeHandlers::applicationsForScheme(const QString& scheme) {
    const QString type = mimeType(scheme);
    QList<Application> result;
    QSet<QString> listed;
    QSet<QString> removed;
    for (const QString& file : mimeappsFiles()) {
        const Groups groups = readGroups(file);
        for (const QString& id : listValue(groups.value(kAddedAssociations).value(type))) {
            Application app;
            if (listed.contains(id) || removed.contains(id) || !findApplication(id, &app))
                continue;
            listed.insert(id);
            result << app;
        }
        // Removals are collected after the same file's additions, so they affect only
        // lower-precedence files and the installed entries. An ID added in the first file and
        // removed in the second stays listed; one removed in the first and added in the second
        // does not.
        for (const QString& id : listValue(groups.value(kRemovedAssociations).value(type)))
            removed.insert(id);
    }
    for (const Application& app : installedApplications()) {
        if (listed.contains(app.desktopId) || removed.contains(app.desktopId))
            continue;
        if (!app.mimeTypes.contains(type))
            continue;
        listed.insert(app.desktopId);
        result << app;
    }
    return result;
}

// IDs that do not resolve to an application are passed over, so an uninstalled default gives way
// to the next candidate. Without a usable default the first capable application is taken, and an
// empty string means there is none.
QString SchemeHandlers::defaultHandlerForScheme(const QString& scheme) {
    const QString type = mimeType(scheme);
    for (const QString& file : mimeappsFiles()) {
        for (const QString& id : listValue(readGroups(file).value(kDefaultApplications).value(type))) {
            Application app;
            if (findApplication(id, &app))
                return id;
        }
    }
    const QList<Application> apps = applicationsForScheme(scheme);
    return apps.isEmpty() ? QString() : apps.first().desktopId;
}

bool SchemeHandlers::setDefaultHandlerForScheme(const QString& scheme, const QString& desktopId) {
    Application app;
    if (!findApplication(desktopId, &app))
        return false;
    const QString type = mimeType(scheme);
    const QString path =
        variableOr("XDG_CONFIG_HOME", home() + QStringLiteral("/.config")) + QStringLiteral("/mimeapps.list");
    QStringList lines;
    QFile existing(path);
    if (existing.exists()) {
        // Stops when an existing file cannot be read, since writing then would lose its other
        // associations.
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        lines = QString::fromUtf8(existing.readAll()).split(QLatin1Char('\n'));
        existing.close();
        // A final newline leaves an empty last item; dropping it keeps the file from growing by a
        // blank line with each write.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    // Replace the type's line in the group, or add it at the group's end, or add the group.
    const QString entry = type + QLatin1Char('=') + desktopId + QLatin1Char(';');
    qsizetype groupStart = -1;
    // Holds when the group is the file's last one; otherwise the next header sets the end.
    qsizetype groupEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            if (groupStart >= 0) {
                groupEnd = i;
                break;
            }
            if (line == QLatin1Char('[') + kDefaultApplications + QLatin1Char(']'))
                groupStart = i;
        }
    }
    bool replaced = false;
    if (groupStart >= 0) {
        for (qsizetype i = groupStart + 1; i < groupEnd; ++i) {
            const QString line = lines.at(i).trimmed();
            // Compares only the trimmed key, so spaces around the equals sign do not matter. The
            // loop goes on after a match, so duplicate lines all get the new value.
            if (line.section(QLatin1Char('='), 0, 0).trimmed() == type) {
                lines[i] = entry;
                replaced = true;
            }
        }
        if (!replaced) {
            // After the group's last non-blank line.
            qsizetype at = groupEnd;
            // With the header at index 3, entries at 4 and 5, a blank at 6 and the next header at
            // 7, the entry goes in at 6, before the blank.
            while (at > groupStart + 1 && lines.at(at - 1).trimmed().isEmpty())
                --at;
            lines.insert(at, entry);
        }
    } else {
        // Separates the new group from earlier text by a blank line, unless there already is one
        // or the file is empty.
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << QLatin1Char('[') + kDefaultApplications + QLatin1Char(']') << entry;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    if (!AtomicFile::write(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()))
        return false;
    // Reads the result back, because a file of higher precedence, such as a desktop-specific one,
    // may still name another handler. In that case the answer is false although the file was
    // written.
    return defaultHandlerForScheme(scheme) == desktopId;
}
