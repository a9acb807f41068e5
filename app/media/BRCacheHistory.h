#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class CDEpisode;

// Facts about an episode's downloads that outlive the download: the one kept is "DidAutoDownload"
// (downloaded automatically, or its download was cancelled by the user), so automatic downloading
// never fetches that episode again. Kept as a property list keyed by the episode's objectHash.
// Main thread only.
class BRCacheHistory : public QObject {
    Q_OBJECT
public:
    static const QString kDidAutoDownloadKey;

    explicit BRCacheHistory(const QString& filePath, QObject* parent = nullptr);

    const QString& filePath() const { return m_filePath; }
    const QVariantMap& history() const { return m_history; }
    bool shouldSave() const { return m_shouldSave; }

    // Empties the history and writes it at once.
    void clear();

    // By objectHash; an empty hash is never recorded and reads as nothing.
    QVariant valueForKey(const QString& key, const QString& objectHash) const;
    // Sets (a null value removes) and asks for one save on the next turn of the event loop.
    void setValue(const QVariant& value, const QString& key, const QString& objectHash);
    // Changes memory only: the change reaches the file with the next save.
    void removeValueForKey(const QString& key, const QString& objectHash);
    void resetValuesForEpisode(const QString& objectHash);

    bool episodeDidAutoDownload(const QString& objectHash) const;
    void setEpisode(const QString& objectHash, bool didAutoDownload);

    // The same, for stored episodes.
    QVariant valueForKey(const QString& key, const CDEpisode* episode) const;
    void setValue(const QVariant& value, const QString& key, const CDEpisode* episode);
    void removeValueForKey(const QString& key, const CDEpisode* episode);
    void resetValuesForEpisode(const CDEpisode* episode);
    bool episodeDidAutoDownload(const CDEpisode* episode) const;
    void setEpisode(const CDEpisode* episode, bool didAutoDownload);

public Q_SLOTS:
    void save();

private:
    static QString hashOf(const CDEpisode* episode);
    void readHistoryFile();
    void saveHistoryFile();

    QString m_filePath;
    QVariantMap m_history;
    bool m_shouldSave = false;
};
