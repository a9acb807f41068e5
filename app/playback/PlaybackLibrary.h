#pragma once

#include "PlaybackChapter.h"
#include "Url.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class CDChapter;
class CDEpisode;
class QObject;

// The library store as playback uses it: episodes' stored values, per-feed settings, saving and
// the chapters found in media files. Playback never reaches into the store otherwise, so its
// rules can be tried against a library the test keeps.
class PlaybackLibrary {
public:
    virtual ~PlaybackLibrary() = default;

    virtual bool isUsable(CDEpisode* episode) = 0; // exists and is not deleted
    virtual QString objectHash(CDEpisode* episode) = 0;
    virtual QString guid(CDEpisode* episode) = 0;
    virtual qint64 storedPosition(CDEpisode* episode) = 0;
    virtual qint64 storedDuration(CDEpisode* episode) = 0;
    virtual void setStoredDuration(CDEpisode* episode, qint64 seconds) = 0;
    virtual bool isStarred(CDEpisode* episode) = 0;
    virtual bool hasPlayableMedium(CDEpisode* episode) = 0;
    // The enclosure URL of the medium to play; empty without one.
    virtual Url mediaURL(CDEpisode* episode) = 0;
    // The episode's feed's setting, else the user default of the same key.
    virtual qint64 feedInteger(CDEpisode* episode, const QString& key) = 0;
    virtual bool feedBool(CDEpisode* episode, const QString& key) = 0;

    virtual void setLastPlayed(CDEpisode* episode, const QDateTime& date) = 0;
    // Played to its end: consumed, position 0.
    virtual void markFinished(CDEpisode* episode) = 0;
    // The stored position in whole seconds (through the store manager).
    virtual void setPosition(CDEpisode* episode, qint64 seconds) = 0;
    // Saves the store; with sync, a sync follows a few seconds later.
    virtual void save(bool sync) = 0;

    virtual CDEpisode* episodeWithObjectHash(const QString& hash) = 0;
    virtual bool hasStoredChapters(CDEpisode* episode) = 0;
    // Stores one chapter per metadata chapter, in order; the last runs to trackDuration.
    virtual void storeChapters(CDEpisode* episode, const QList<PlaybackChapter>& chapters,
                               double trackDuration) = 0;
    virtual double chapterTimecode(CDChapter* chapter) = 0;
    // The episode a notification's user info names, or none.
    virtual CDEpisode* episodeFromVariant(const QVariant& value) = 0;

    // Calls the handler for every change of an episode's stored position, while context lives.
    virtual void observePositionChanges(QObject* context, std::function<void(CDEpisode*)> handler) = 0;
};
