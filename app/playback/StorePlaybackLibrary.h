#pragma once

#include "PlaybackLibrary.h"

class BRManagedObjectContext;

// The library store behind playback: episodes, chapters and saving through the shared store
// manager and its one main-thread context. The context is looked up on each call, so the
// library follows the store manager wherever it is reopened.
class StorePlaybackLibrary : public PlaybackLibrary {
public:
    bool isUsable(CDEpisode* episode) override;
    QString objectHash(CDEpisode* episode) override;
    QString guid(CDEpisode* episode) override;
    qint64 storedPosition(CDEpisode* episode) override;
    qint64 storedDuration(CDEpisode* episode) override;
    void setStoredDuration(CDEpisode* episode, qint64 seconds) override;
    bool isStarred(CDEpisode* episode) override;
    bool hasPlayableMedium(CDEpisode* episode) override;
    Url mediaURL(CDEpisode* episode) override;
    qint64 feedInteger(CDEpisode* episode, const QString& key) override;
    bool feedBool(CDEpisode* episode, const QString& key) override;

    void setLastPlayed(CDEpisode* episode, const QDateTime& date) override;
    void markFinished(CDEpisode* episode) override;
    void setPosition(CDEpisode* episode, qint64 seconds) override;
    void save(bool sync) override;

    CDEpisode* episodeWithObjectHash(const QString& hash) override;
    bool hasStoredChapters(CDEpisode* episode) override;
    void storeChapters(CDEpisode* episode, const QList<PlaybackChapter>& chapters,
                       double trackDuration) override;
    double chapterTimecode(CDChapter* chapter) override;
    CDEpisode* episodeFromVariant(const QVariant& value) override;
    void observePositionChanges(QObject* context, std::function<void(CDEpisode*)> handler) override;

private:
    static BRManagedObjectContext* objectContext();
};
