/*
 * Queues automatic downloads for episodes published on the latest calendar day of a feed. A full
 * run reads the feeds' identifiers in a synchronization block, then walks them on the main context
 * in short turns that requeue themselves through the event loop. Requests for one episode or one
 * feed skip that walk and check the feed themselves. Both routes end in downloadNewestDay, which
 * offers the candidates to the download port in m_downloads. Without that port nothing is queued,
 * so setDownloads has to come first.
 */
#include "SubscriptionAutoDownloads.h"

#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "FeedsLogging.h"
#include "SubscriptionDownloads.h"

#include <QDate>
#include <QElapsedTimer>
#include <QPointer>

namespace {

// Days are local ones: 23:30 UTC on 1 March counts as 2 March in a UTC+1 zone.
QDate autoDownloadCalendarDay(const QDateTime& date) {
    return date.toLocalTime().date();
}

// The feed's unarchived episodes newest first, as far as the automatic download looks: those of
// the newest episode's day (none when it has no date). They are read a few at a time, so that a
// long feed is not loaded whole to find its newest day.
QList<CDEpisode*> autoDownloadNewestDayEpisodes(const CDFeed* feed) {
    constexpr int kFirstRead = 8;
    constexpr int kLargestRead = 1 << 20;
    // Limits grow 8, 32, 128 and so on; once one reaches kLargestRead the next is 0, which ends
    // the loop whatever comes back.
    for (int limit = kFirstRead;; limit = limit >= kLargestRead ? 0 : limit * 4) {
        const QList<CDEpisode*> sorted = feed->chronologicallySortedEpisodes(limit);
        if (sorted.isEmpty() || !sorted.first()->pubDate().isValid())
            return {};
        const QDate newestDay = autoDownloadCalendarDay(sorted.first()->pubDate());
        // The first episode of another day, or without a date, ends the run: if it sits at index
        // 3, the first three are returned.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            if (!sorted[i]->pubDate().isValid() || autoDownloadCalendarDay(sorted[i]->pubDate()) != newestDay)
                return sorted.first(i);
        // Fewer episodes than asked for means the feed is exhausted. A full batch of one day, say
        // 8 of 8, may continue further, so a larger read follows.
        if (limit == 0 || sorted.size() < limit)
            return sorted;
    }
}

} // namespace

void SubscriptionAutoDownloads::downloadAllFeedsAsynchronously() {
    QPointer<SubscriptionAutoDownloads> self(this);
    DatabaseManager::sharedDatabaseManager()->enqueueSynchronizationBlock([self] {
        if (!self)
            return;
        BRManagedObjectContext* main = DatabaseManager::sharedDatabaseManager()->objectContext();
        if (!main)
            return;
        // A scratch context of its own; only object identifiers cross back to the main context.
        ManagedObjectContext child(main);
        Error error;
        const QList<CDFeed*> feeds = child.fetch<CDFeed>(
            FetchRequest(QStringLiteral("Feed"),
                         Predicate::fromFormat(QStringLiteral("subscribed == YES && parked == NO")),
                         {SortDescriptor(QStringLiteral("rank"), true)}),
            &error);
        if (!error.isNull())
            qCWarning(lcFeeds).noquote() << QStringLiteral("error getting feeds: %1").arg(error.toString());
        // Shared, so that later turns reuse one list instead of copying it.
        auto ids = std::make_shared<QList<ObjectID>>();
        for (CDFeed* feed : feeds)
            ids->append(feed->objectID());
        self->downloadFeedsInTurns(ids, 0);
    });
}

// A few feeds per main-loop turn, so that a large library never holds the main thread long.
void SubscriptionAutoDownloads::downloadFeedsInTurns(const std::shared_ptr<QList<ObjectID>>& feeds,
                                                     qsizetype next) {
    constexpr qint64 kTurnNanoseconds = 4000000;
    QElapsedTimer turn;
    turn.start();
    BRManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    SubscriptionDownloads* downloads = m_downloads.get();
    for (; next < feeds->size() && context && downloads; ++next) {
        // Checked between feeds, so a feed once begun is finished. The feed at next is still
        // untouched here, and the queued turn resumes with it.
        if (turn.nsecsElapsed() > kTurnNanoseconds) {
            QPointer<SubscriptionAutoDownloads> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, feeds, next] {
                    if (self)
                        self->downloadFeedsInTurns(feeds, next);
                },
                Qt::QueuedConnection);
            return;
        }
        // Looked up again in the main context; a feed that no longer resolves there is skipped.
        auto* feed = dynamic_cast<CDFeed*>(context->existingObjectWithID(feeds->at(next)));
        if (feed && downloads->feedMayAutoCache(feed))
            downloadNewestDay(nullptr, autoDownloadNewestDayEpisodes(feed));
    }
}

bool SubscriptionAutoDownloads::downloadEpisode(CDEpisode* episode) {
    if (!episode)
        return false;
    return downloadEpisodeInFeed(episode, episode->feed());
}

// Unlike the full run, whose fetch already filters them, this has to reject unsubscribed and
// parked feeds itself.
bool SubscriptionAutoDownloads::downloadEpisodeInFeed(CDEpisode* episode, CDFeed* feed) {
    if (!feed || !feed->subscribed() || feed->parked())
        return false;
    SubscriptionDownloads* downloads = m_downloads.get();
    if (!downloads || !downloads->feedMayAutoCache(feed))
        return false;
    return downloadNewestDay(episode, autoDownloadNewestDayEpisodes(feed));
}

bool SubscriptionAutoDownloads::downloadNewestDay(CDEpisode* episode,
                                                  const QList<CDEpisode*>& sortedEpisodes) {
    if (sortedEpisodes.isEmpty() || !sortedEpisodes.first()->pubDate().isValid())
        return false;
    SubscriptionDownloads* downloads = m_downloads.get();
    const QDate newestDay = autoDownloadCalendarDay(sortedEpisodes.first()->pubDate());
    bool queued = false;
    for (CDEpisode* candidate : sortedEpisodes) {
        if (!candidate->pubDate().isValid() || autoDownloadCalendarDay(candidate->pubDate()) != newestDay)
            break;
        // Compared by pointer, so the episode must be the same object the feed's context returns.
        if (episode && candidate != episode)
            continue;
        if (candidate->consumed() || candidate->archived())
            continue;
        // One success is enough for true; later refusals don't reset it.
        if (downloads && downloads->autoCacheEpisode(candidate, true))
            queued = true;
    }
    return queued;
}
