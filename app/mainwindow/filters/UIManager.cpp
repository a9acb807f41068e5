/*
 * Loads two property lists at construction: a dictionary of predefined sets, kept as raw data and
 * decoded on each request, and an array of custom sets, decoded at once. Adding, removing or
 * replacing custom sets puts the change between the two signals and then rewrites the whole custom
 * file. One helper reads both files and returns an invalid value for one that cannot be opened or
 * is too large, which the callers' type checks treat as no sets.
 */
#include "UIManager.h"

#include "BRActivity.h"
#include "DatabaseManager.h"
#include "MainWindowLogging.h"
#include "PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

namespace {
const QString kPredefinedResource = QStringLiteral(":/PredefinedViewFilters.plist");
const QString kCustomSetsFileName = QStringLiteral("CustomViewFilterSets.plist");
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
constexpr int kMaxCustomSets = 1000;

// The size is tested before anything is read, so a file over 16,777,216 bytes is never loaded into
// memory.
QVariant readPlist(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return {};
    return PropertyList::fromData(file.readAll());
}
} // namespace

UIManager* UIManager::sharedManager() {
    // Created on the first call and never deleted, so the pointer stays valid until the process
    // ends.
    static UIManager* manager = [] {
        auto* m = new UIManager();
        return m;
    }();
    return manager;
}

UIManager::UIManager()
    : UIManager(kPredefinedResource, QDir(DatabaseManager::pathToDocuments()).filePath(kCustomSetsFileName)) {
}

UIManager::UIManager(const QString& predefinedResourcePath, const QString& customSetsPath, QObject* parent)
    : QObject(parent), m_customSetsPath(customSetsPath) {
    // Restoring emits the change signals, but nobody can be connected during construction; users
    // read the initial list through viewFilterSets.
    loadPredefined(predefinedResourcePath);
    restoreCustomFilterSets();
}

void UIManager::loadPredefined(const QString& path) {
    const QVariant root = readPlist(path);
    m_predefined.clear();
    if (root.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap map = root.toMap();
    // Only the value's type is checked here. Data that does not decode as a set stays in the map
    // and gives nothing when predefinedViewFilterSet asks for it.
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.value().typeId() == QMetaType::QByteArray)
            m_predefined.insert(it.key(), it.value());
}

std::optional<BRViewFilterSet> UIManager::predefinedViewFilterSet(const QString& name) const {
    // An unknown name yields an invalid variant, which fails the same type test as a value of the
    // wrong kind.
    const QVariant data = m_predefined.value(name);
    if (data.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return BRViewFilterSet::fromArchivedData(data.toByteArray());
}

void UIManager::addViewFilterSet(const BRViewFilterSet& set) {
    Q_EMIT viewFilterSetsWillChange();
    m_sets.append(set);
    Q_EMIT viewFilterSetsChanged();
    // Saving follows the signals, so the receivers of a direct connection run before the file is
    // written.
    saveCustomFilterSets();
}

void UIManager::removeViewFilterSet(const BRViewFilterSet& set) {
    Q_EMIT viewFilterSetsWillChange();
    // Equality covers the name and every condition, so a set edited since it was added no longer
    // matches. The signals and the save happen even when nothing was removed.
    m_sets.removeAll(set);
    Q_EMIT viewFilterSetsChanged();
    saveCustomFilterSets();
}

void UIManager::replaceAllViewFilterSetsWithObjectsInArray(const QList<BRViewFilterSet>& sets) {
    Q_EMIT viewFilterSetsWillChange();
    m_sets = sets;
    Q_EMIT viewFilterSetsChanged();
    saveCustomFilterSets();
}

void UIManager::restoreCustomFilterSets() {
    m_sets.clear();
    const QVariant root = readPlist(m_customSetsPath);
    if (root.typeId() != QMetaType::QVariantList)
        return;
    for (const QVariant& entry : root.toList()) {
        // The limit counts accepted sets, so skipped entries do not use it up.
        if (m_sets.size() >= kMaxCustomSets)
            break;
        // An entry needs both a name and data that decode as a set; anything else is skipped.
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap dict = entry.toMap();
        const QVariant name = dict.value(QStringLiteral("name"));
        const QVariant data = dict.value(QStringLiteral("data"));
        if (name.typeId() != QMetaType::QString || data.typeId() != QMetaType::QByteArray)
            continue;
        std::optional<BRViewFilterSet> set = BRViewFilterSet::fromArchivedData(data.toByteArray());
        if (!set)
            continue;
        // The name beside the data replaces the one inside the archive, so renaming an entry in
        // the file is enough to rename the set.
        set->setName(name.toString());
        Q_EMIT viewFilterSetsWillChange();
        m_sets.append(*set);
        Q_EMIT viewFilterSetsChanged();
    }
}

void UIManager::saveCustomFilterSets() {
    QVariantList list;
    for (const BRViewFilterSet& set : std::as_const(m_sets)) {
        if (set.name().isNull())
            continue; // a set without a name has no entry in the file
        list << QVariantMap{{QStringLiteral("data"), set.archivedData()},
                            {QStringLiteral("name"), set.name()}};
    }
    // Creates missing parent folders and does nothing when they exist; if it fails, the write
    // below reports the error.
    QDir().mkpath(QFileInfo(m_customSetsPath).absolutePath());
    Error error;
    // A failed write is only logged: the sets in memory keep the change, and the next save tries
    // again with the full list.
    if (!PropertyList::writeFile(m_customSetsPath, list, PropertyList::Format::Xml, &error))
        qCWarning(lcMainWindow).noquote()
            << QStringLiteral("Could not write the custom filter sets: %1").arg(error.toString());
}
