#pragma once

#include <QString>

class BRSharingPlugin;

// One "Name.brplugin" folder: "Info.json" names the Qt plug-in file of the folder
// ({"library": "libname.so"}); the plug-in's own metadata carries the contract's interface id and
// {"contractVersion": n}. Everything is checked before any of the plug-in's code runs: the folder,
// the info file and the library must be the user's or root's and writable by nobody else, must
// not lead out of the folder through a link, and the metadata must name this contract.
class BRPluginBundle {
public:
    explicit BRPluginBundle(QString path) : m_path(std::move(path)) {}

    // The checked library path, or empty with the reason.
    QString checkedLibraryPath(QString* reason) const;
    // Loads the checked library and answers its root object (owned by Qt's plug-in loader, kept
    // until the process ends), or null with the reason.
    BRSharingPlugin* load(QString* reason) const;

    // Whether a file or folder is the user's or root's and writable by no one else.
    static bool isSafelyOwned(const QString& path, QString* reason);

private:
    QString m_path;
};
