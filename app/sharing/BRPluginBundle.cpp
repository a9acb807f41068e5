/*
 * Turns a plug-in folder into a loaded plug-in object, or into a reason why that failed. load()
 * first has checkedLibraryPath() go from the folder to its Info.json and on to the library named
 * there, testing place, owner and permissions on resolved paths, then the interface id and
 * contract version. The first failed check writes the reason and ends the chain, so callers must
 * pass a valid reason pointer.
 */
#include "BRPluginBundle.h"

#include "BRSharingPlugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>

#include <unistd.h>

namespace {

constexpr qint64 kMaximumInfoSize = 64 * 1024;

// The added slash keeps a sibling out: "/p/AB/x" starts with "/p/A" but not with "/p/A/". A
// missing file has an empty canonical path and fails too.
bool isInside(const QString& canonical, const QString& root) {
    return canonical.startsWith(root + QLatin1Char('/'));
}

} // namespace

bool BRPluginBundle::isSafelyOwned(const QString& path, QString* reason) {
    const QFileInfo info(path);
    const uint owner = info.ownerId();
    // Accepted owners are the user the process runs as and root (0).
    if (owner != uint(geteuid()) && owner != 0) {
        *reason = QStringLiteral("'%1' belongs to another user").arg(info.fileName());
        return false;
    }
    // Mode 0755 passes; 0775 fails for its group write bit.
    if (info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)) {
        *reason = QStringLiteral("'%1' is writable by others").arg(info.fileName());
        return false;
    }
    return true;
}

QString BRPluginBundle::checkedLibraryPath(QString* reason) const {
    const QFileInfo bundle(m_path);
    if (!bundle.isDir()) {
        *reason = QStringLiteral("not a folder");
        return {};
    }
    const QString root = bundle.canonicalFilePath();
    if (!isSafelyOwned(root, reason))
        return {};
    const QString infoPath = QDir(root).filePath(QStringLiteral("Info.json"));
    const QFileInfo info(infoPath);
    // The canonical path has links resolved, so a link that leads out of the bundle is rejected.
    if (!info.isFile() || !isInside(info.canonicalFilePath(), root)) {
        *reason = QStringLiteral("no Info.json inside the bundle");
        return {};
    }
    if (!isSafelyOwned(info.canonicalFilePath(), reason))
        return {};
    QFile file(info.canonicalFilePath());
    if (info.size() > kMaximumInfoSize || !file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("Info.json cannot be read");
        return {};
    }
    const QJsonObject object = QJsonDocument::fromJson(file.read(kMaximumInfoSize)).object();
    const QString library = object.value(QStringLiteral("library")).toString();
    // Only a plain file name passes: "../x" fails for its slash, ".." and hidden files for the
    // leading dot.
    if (library.isEmpty() || library.contains(QLatin1Char('/')) || library.startsWith(QLatin1Char('.'))) {
        *reason = QStringLiteral("Info.json names no library file");
        return {};
    }
    const QFileInfo libraryInfo(QDir(root).filePath(library));
    const QString canonical = libraryInfo.canonicalFilePath();
    if (!libraryInfo.isFile() || !isInside(canonical, root)) {
        *reason = QStringLiteral("the library '%1' is not inside the bundle").arg(library);
        return {};
    }
    if (!isSafelyOwned(canonical, reason))
        return {};
    // The metadata is read from the file; none of its code runs for that.
    const QJsonObject metaData = QPluginLoader(canonical).metaData();
    if (metaData.value(QStringLiteral("IID")).toString() != QLatin1String(BRSharingPlugin_iid)) {
        *reason = QStringLiteral("the library is no sharing plug-in");
        return {};
    }
    // A missing version reads as 0 and is compared like any other.
    const int version = metaData.value(QStringLiteral("MetaData"))
                            .toObject()
                            .value(QStringLiteral("contractVersion"))
                            .toInt();
    if (version != kBRSharingContractVersion) {
        *reason = QStringLiteral("the plug-in was built for contract version %1, not %2")
                      .arg(version)
                      .arg(kBRSharingContractVersion);
        return {};
    }
    return canonical;
}

// The library's own code first runs in instance(), after all the checks. The local loader does not
// unload the library when it goes, so the returned object stays valid; it belongs to the library,
// not to the caller.
BRSharingPlugin* BRPluginBundle::load(QString* reason) const {
    const QString library = checkedLibraryPath(reason);
    if (library.isEmpty())
        return nullptr;
    QPluginLoader loader(library);
    QObject* root = loader.instance();
    BRSharingPlugin* plugin = qobject_cast<BRSharingPlugin*>(root);
    if (!plugin)
        *reason = root ? QStringLiteral("its root object is no sharing plug-in") : loader.errorString();
    return plugin;
}
