/*
 * Holds episodes in memory and gives out the address of each record, cast to the episode pointer
 * type, as its handle; the overrides cast it back to read or write the record. Changes of a
 * position run through announcePosition, which calls the registered observers synchronously after
 * the record is updated. Nothing is written to disk: save only counts.
 */
#pragma once

#include "PlaybackLibrary.h"
#include "UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <deque>
#include <memory>

// An episode as the fake library keeps it. The engine and the session only pass episodes
// around by pointer, so the fake hands out its own records under the episode pointer type.
struct FakeEpisode {
    QString hash;
    QString guid;
    qint64 position = 0;
    qint64 duration = 0;
    bool starred = false;
    bool consumed = false;
    bool deleted = false;
    bool playable = true;
    Url media;
    // Overrides by key for this episode's feed; a key that is not in here falls back to the user
    // defaults.
    QVariantMap feedSettings;
    QDateTime lastPlayed;
    QList<PlaybackChapter> storedChapters;
    bool chaptersStored = false;
};

class FakePlaybackLibrary : public PlaybackLibrary {
public:
    // Hashes are not checked for duplicates: a second add with the same hash makes a second
    // record, and episodeWithObjectHash then returns the older one that is not deleted.
    CDEpisode* add(const QString& hash, qint64 position = 0, qint64 duration = 0,
                   const QString& guid = QStringLiteral("g")) {
        auto record = std::make_unique<FakeEpisode>();
        record->hash = hash;
        record->guid = guid;
        record->position = position;
        record->duration = duration;
        record->media = Url(QStringLiteral("https://example.test/%1.mp3").arg(hash));
        m_episodes.push_back(std::move(record));
        return handle(m_episodes.back().get());
    }
    // The handle is a record's address under another type. It may be compared and passed on, but
    // must go through of() before its contents are read, and of() needs a non-null handle.
    static CDEpisode* handle(FakeEpisode* record) { return reinterpret_cast<CDEpisode*>(record); }
    static FakeEpisode& of(CDEpisode* episode) { return *reinterpret_cast<FakeEpisode*>(episode); }
    // Wrapped as void*, the type episodeFromVariant asks for; another pointer type here would not
    // come back as the same episode.
    static QVariant variant(CDEpisode* episode) { return QVariant::fromValue(static_cast<void*>(episode)); }

    // A change of the stored position made elsewhere (sync, the episode list).
    void changePositionFromOutside(CDEpisode* episode, qint64 seconds) {
        of(episode).position = seconds;
        announcePosition(episode);
    }

    // Counters rather than flags, so a test can note the value before a step and compare it
    // afterwards. A synced save raises both.
    int saves = 0;
    int syncedSaves = 0;

    // Accepts null, as the two feed lookups do; the other queries dereference the handle straight
    // away.
    bool isUsable(CDEpisode* e) override { return e && !of(e).deleted; }
    QString objectHash(CDEpisode* e) override { return of(e).hash; }
    QString guid(CDEpisode* e) override { return of(e).guid; }
    qint64 storedPosition(CDEpisode* e) override { return of(e).position; }
    qint64 storedDuration(CDEpisode* e) override { return of(e).duration; }
    void setStoredDuration(CDEpisode* e, qint64 seconds) override { of(e).duration = seconds; }
    bool isStarred(CDEpisode* e) override { return of(e).starred; }
    bool hasPlayableMedium(CDEpisode* e) override { return of(e).playable; }
    Url mediaURL(CDEpisode* e) override { return of(e).playable ? of(e).media : Url(); }
    // The feed's own value wins when it is set, even if it is 0; otherwise, or for a null episode,
    // the user defaults decide.
    qint64 feedInteger(CDEpisode* e, const QString& key) override {
        const QVariant own = e ? of(e).feedSettings.value(key) : QVariant();
        return own.isValid() ? own.toLongLong() : UserDefaults::standardUserDefaults().integerForKey(key);
    }
    bool feedBool(CDEpisode* e, const QString& key) override {
        const QVariant own = e ? of(e).feedSettings.value(key) : QVariant();
        return own.isValid() ? own.toBool() : UserDefaults::standardUserDefaults().boolForKey(key);
    }
    void setLastPlayed(CDEpisode* e, const QDateTime& date) override { of(e).lastPlayed = date; }
    void markFinished(CDEpisode* e) override {
        of(e).consumed = true;
        // Both fields are set before the announcement, so an observer that reads back finds a
        // played episode at position 0.
        of(e).position = 0;
        announcePosition(e);
    }
    void setPosition(CDEpisode* e, qint64 seconds) override {
        of(e).position = seconds;
        announcePosition(e);
    }
    void save(bool sync) override {
        ++saves;
        syncedSaves += sync ? 1 : 0;
    }
    CDEpisode* episodeWithObjectHash(const QString& hash) override {
        for (const auto& record : m_episodes) {
            if (record->hash == hash && !record->deleted)
                return handle(record.get());
        }
        return nullptr;
    }
    bool hasStoredChapters(CDEpisode* e) override { return of(e).chaptersStored; }
    void storeChapters(CDEpisode* e, const QList<PlaybackChapter>& chapters, double) override {
        of(e).storedChapters = chapters;
        // Storing an empty list leaves the episode counted as having no stored chapters.
        of(e).chaptersStored = !chapters.isEmpty();
    }
    // The chapter handle must be the address of a plain double holding the timecode.
    double chapterTimecode(CDChapter* chapter) override { return *reinterpret_cast<double*>(chapter); }
    CDEpisode* episodeFromVariant(const QVariant& value) override {
        return reinterpret_cast<CDEpisode*>(value.value<void*>());
    }
    void observePositionChanges(QObject* context, std::function<void(CDEpisode*)> handler) override {
        m_observers.push_back({QPointer<QObject>(context), std::move(handler)});
    }

private:
    void announcePosition(CDEpisode* e) {
        for (const auto& observer : m_observers) {
            // The guarded pointer turns null when the context is destroyed; its handler is then
            // passed over, as what it captured may be gone too.
            if (observer.first)
                observer.second(e);
        }
    }
    // Each record is allocated on its own, so its address, and with it the handle, stays good
    // while more are added. Deleting is just a flag on the record.
    std::deque<std::unique_ptr<FakeEpisode>> m_episodes;
    QList<QPair<QPointer<QObject>, std::function<void(CDEpisode*)>>> m_observers;
};
