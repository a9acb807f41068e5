/*
 * Keeps a map of maps in memory, from episode hash to key to value, and mirrors it in a property
 * list read once at construction. setValue() schedules a write and clear() writes at once, while
 * the removing calls schedule nothing. The overloads taking an episode turn it into its hash and
 * forward, so a null episode behaves like an empty hash.
 */
#include "BRCacheHistory.h"

#include "CDEpisode.h"
#include "HVPerform.h"
#include "PropertyList.h"

#include <QFile>

const QString BRCacheHistory::kDidAutoDownloadKey = QStringLiteral("DidAutoDownload");

BRCacheHistory::BRCacheHistory(const QString& filePath, QObject* parent)
    : QObject(parent), m_filePath(filePath) {
    readHistoryFile();
}

void BRCacheHistory::readHistoryFile() {
    m_history.clear();
    // With an empty path the history lives in memory only: nothing is read here, and
    // saveHistoryFile() writes nothing.
    if (m_filePath.isEmpty() || !QFile::exists(m_filePath))
        return;
    // Anything but a dictionary (a missing or broken file, another root) is an empty history.
    const QVariant root = PropertyList::readFile(m_filePath);
    if (root.metaType().id() == QMetaType::QVariantMap)
        m_history = root.toMap();
}

void BRCacheHistory::saveHistoryFile() {
    if (!m_filePath.isEmpty())
        PropertyList::writeFile(m_filePath, m_history);
}

void BRCacheHistory::save() {
    saveHistoryFile();
    m_shouldSave = false;
}

void BRCacheHistory::clear() {
    m_history.clear();
    save();
}

QVariant BRCacheHistory::valueForKey(const QString& key, const QString& objectHash) const {
    if (objectHash.isEmpty())
        return {};
    // An unknown hash gives an empty map and an unknown key an invalid value, so reading never
    // adds an entry.
    return m_history.value(objectHash).toMap().value(key);
}

void BRCacheHistory::setValue(const QVariant& value, const QString& key, const QString& objectHash) {
    if (objectHash.isEmpty())
        return;
    // This is a copy of the inner map, so changes count only once it is inserted again below.
    QVariantMap values = m_history.value(objectHash).toMap();
    // Only an invalid value removes the key. A valid false is stored, so setEpisode() with false
    // leaves a recorded false.
    if (value.isValid())
        values.insert(key, value);
    else
        values.remove(key);
    m_history.insert(objectHash, values);
    m_shouldSave = true;
    // Every change of this turn reaches the file in one write on the next turn.
    coalescedPerformSelector(this, "save", 0.0);
}

void BRCacheHistory::removeValueForKey(const QString& key, const QString& objectHash) {
    // Testing for the hash first keeps a removal from creating an empty entry for an unknown
    // episode.
    if (objectHash.isEmpty() || !m_history.contains(objectHash))
        return;
    QVariantMap values = m_history.value(objectHash).toMap();
    values.remove(key);
    m_history.insert(objectHash, values);
}

void BRCacheHistory::resetValuesForEpisode(const QString& objectHash) {
    if (!objectHash.isEmpty())
        m_history.remove(objectHash);
}

bool BRCacheHistory::episodeDidAutoDownload(const QString& objectHash) const {
    // An episode with no record yields an invalid value, which toBool() turns into false.
    return valueForKey(kDidAutoDownloadKey, objectHash).toBool();
}

void BRCacheHistory::setEpisode(const QString& objectHash, bool didAutoDownload) {
    setValue(QVariant(didAutoDownload), kDidAutoDownloadKey, objectHash);
}

QString BRCacheHistory::hashOf(const CDEpisode* episode) {
    return episode ? episode->objectHash() : QString();
}

QVariant BRCacheHistory::valueForKey(const QString& key, const CDEpisode* episode) const {
    return valueForKey(key, hashOf(episode));
}
void BRCacheHistory::setValue(const QVariant& value, const QString& key, const CDEpisode* episode) {
    setValue(value, key, hashOf(episode));
}
void BRCacheHistory::removeValueForKey(const QString& key, const CDEpisode* episode) {
    removeValueForKey(key, hashOf(episode));
}
void BRCacheHistory::resetValuesForEpisode(const CDEpisode* episode) {
    resetValuesForEpisode(hashOf(episode));
}
bool BRCacheHistory::episodeDidAutoDownload(const CDEpisode* episode) const {
    return episodeDidAutoDownload(hashOf(episode));
}
void BRCacheHistory::setEpisode(const CDEpisode* episode, bool didAutoDownload) {
    setEpisode(hashOf(episode), didAutoDownload);
}
