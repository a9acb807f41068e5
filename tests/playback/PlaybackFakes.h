/*
 * Fakes for the services around the engine, which record what they are asked so that a test can
 * compare the lists afterwards. Downloads also keep a set of cached episodes and announce
 * removals, and metadata requests are held back until the test answers them. Episodes are
 * identified by their fake library handles throughout.
 */
#pragma once

#include "FakePlaybackLibrary.h"
#include "NotificationCenter.h"
#include "PlaybackCloud.h"
#include "PlaybackDownloads.h"
#include "PlaybackMetadataSource.h"
#include "PlaybackSharing.h"

#include <QList>
#include <QSet>

// Downloads the test declares; removing one posts the download manager's notification.
class FakeDownloads : public PlaybackDownloads {
public:
    QSet<CDEpisode*> cached;
    QList<QPair<CDEpisode*, bool>> removals;

    bool episodeIsCached(CDEpisode* e) override { return cached.contains(e); }
    Url URLForCachedEpisode(CDEpisode* e) override {
        return Url::fromLocalFile(QStringLiteral("/downloads/%1.mp3").arg(FakePlaybackLibrary::of(e).hash));
    }
    void removeCacheForEpisode(CDEpisode* e, bool automatic) override {
        removals.append({e, automatic});
        // The request is on record by now, so a test can tell a removal that was refused from one
        // that was not asked for.
        if (automatic && FakePlaybackLibrary::of(e).starred)
            return;
        cached.remove(e);
        // Posted after the entry is gone, so an observer that asks episodeIsCached gets false.
        NotificationCenter::defaultCenter().post(
            QStringLiteral("CacheManagerDidClearCacheNotification"), nullptr,
            {{QStringLiteral("episode"), FakePlaybackLibrary::variant(e)}});
    }
};

class FakeCloud : public PlaybackCloud {
public:
    QList<QPair<QString, CDEpisode*>> events;
    bool addEpisodeEvent(const QString& type, CDEpisode* e) override {
        events.append({type, e});
        return true;
    }
};

class FakeSharing : public PlaybackSharing {
public:
    // The event is kept as its number, which is what the tests compare.
    QList<QPair<int, CDEpisode*>> events;
    void triggerEvent(Event event, CDEpisode* e) override { events.append({event, e}); }
};

// Metadata the test hands over when it likes.
class FakeMetadata : public PlaybackMetadataSource {
public:
    QList<std::function<void(std::optional<PlaybackMetadata>)>> pending;
    void load(const Url&, std::function<void(std::optional<PlaybackMetadata>)> completion) override {
        pending.append(std::move(completion));
    }
    void answer(std::optional<PlaybackMetadata> metadata) {
        // Copied and cleared first, because a completion may call load() again; that request then
        // waits for the next answer instead of changing the list being walked.
        const auto calls = pending;
        pending.clear();
        for (const auto& call : calls)
            call(metadata);
    }
};
