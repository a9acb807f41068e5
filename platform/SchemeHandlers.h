#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The applications that open URLs of a scheme ("x-scheme-handler/<scheme>"), read and set as the
// freedesktop desktop entries and the mimeapps.list chain describe them, the way xdg-open and the
// desktops' file managers find them. Reads the XDG_* variables on every call.
class SchemeHandlers {
public:
    struct Application {
        QString desktopId; // "org.brimlet.Brimlet.desktop"
        QString name;      // the entry's Name
        QString iconName;  // the entry's Icon: a theme name or an absolute path
        QString path;      // the desktop entry file
        QStringList mimeTypes;
    };

    // $XDG_DATA_HOME/applications followed by the "applications" folder of every $XDG_DATA_DIRS.
    static QStringList applicationFolders();
    // The mimeapps.list files, the one that decides first: the desktop's own and the general
    // file in $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications, $XDG_DATA_DIRS.
    static QStringList mimeappsFiles();

    // The installed application with that desktop file ID (hidden entries are not installed).
    static bool findApplication(const QString& desktopId, Application* application);
    // Every application that declares the scheme in its entry or through an added association,
    // the associations first, none twice, without those a mimeapps.list removes.
    static QList<Application> applicationsForScheme(const QString& scheme);
    // The desktop file ID of the scheme's default application: the first installed one that a
    // "Default Applications" group names, else the first application of the scheme; empty when
    // there is none.
    static QString defaultHandlerForScheme(const QString& scheme);
    // Makes the application the scheme's default in the user's $XDG_CONFIG_HOME/mimeapps.list,
    // keeping the rest of the file. False when the file cannot be written or the choice does not
    // take effect (a file that decides before it names another application).
    static bool setDefaultHandlerForScheme(const QString& scheme, const QString& desktopId);
};
