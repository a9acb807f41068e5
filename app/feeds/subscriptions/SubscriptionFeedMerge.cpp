#include "SubscriptionFeedMerge.h"

#include "BRFeed.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CDPlaylist.h"
#include "DatabaseManager.h"
#include "FeedsLogging.h"
#include "Localization.h"
#include "NotificationCenter.h"
#include "StoreFeeds.h"
#include "StoreSettings.h"
#include "SubscriptionAutoDownloads.h"
#include "SubscriptionDownloads.h"
#include "SubscriptionManager.h"
#include "UserNotificationCenter.h"

#include <QDate>
#include <QSet>

#include <algorithm>

namespace {

// Seconds since 1970; a missing date counts as 0.
qint64 mergeSeconds(const QDateTime& date) {
    return date.isValid() ? date.toSecsSinceEpoch() : 0;
}

QDate mergeCalendarDay(const QDateTime& date) {
    return date.toLocalTime().date();
}

QVariant mergeEpisodesValue(const QList<CDEpisode*>& episodes) {
    QList<ManagedObject*> objects;
    objects.reserve(episodes.size());
    for (CDEpisode* episode : episodes)
        objects << episode;
    return QVariant::fromValue(objects);
}

// Newest first; episodes without a date last, in their former order.
QList<CDEpisode*> mergeNewestFirst(QList<CDEpisode*> episodes) {
    std::stable_sort(episodes.begin(), episodes.end(), [](CDEpisode* a, CDEpisode* b) {
        return mergeSeconds(a->pubDate()) > mergeSeconds(b->pubDate());
    });
    return episodes;
}

// The feed's stored episodes whose guids the parsed feed lists, by guid. Only these are looked
// up: loading every episode of every refreshed feed (notes and all) to compare a few would grow
// the main thread's work and the memory with the library.
QHash<QString, CDEpisode*> mergeStoredEpisodesListed(CDFeed* feed, const BRFeed& remote) {
    QHash<QString, CDEpisode*> byGuid;
    QStringList guids;
    guids.reserve(remote.episodes().size());
    for (const BREpisodePtr& parsed : remote.episodes())
        if (!parsed->guid().isNull())
            guids << parsed->guid();
    ManagedObjectContext* context = feed->managedObjectContext();
    if (guids.isEmpty() || !context)
        return byGuid;
    Error error;
    FetchRequest request(QStringLiteral("Episode"),
                         Predicate::fromFormat(QStringLiteral("feed == %@ AND guid IN %@"), {feed, guids}));
    request.setIncludesSubentities(false);
    const QList<CDEpisode*> found = context->fetch<CDEpisode>(request, &error);
    if (!error.isNull())
        qCWarning(lcFeeds).noquote() << QStringLiteral("error fetching episodes: %1").arg(error.toString());
    for (CDEpisode* episode : found)
        byGuid.insert(episode->guid(), episode);
    return byGuid;
}

} // namespace

SubscriptionFeedMerge::SubscriptionFeedMerge(SubscriptionManager* manager,
                                             SubscriptionAutoDownloads* autoDownloads)
    : m_manager(manager), m_autoDownloads(autoDownloads) {}

void SubscriptionFeedMerge::announceNewEpisode(CDFeed* feed, CDEpisode* episode) {
    const QString subtitle =
        QStringLiteral("%1 - %2").arg(feed->title(), episode->cleanTitleUsingFeedTitle(feed->title()));
    if (m_userNotifications)
        m_userNotifications->deliverNotification(ls(QStringLiteral("New Episode available in Brimlet.")),
                                                 subtitle);
}

QList<CDEpisode*> SubscriptionFeedMerge::mergeLocalFeed(CDFeed* feed, const BRFeed& remote, bool force) {
    DatabaseManager* db = DatabaseManager::sharedDatabaseManager();
    // Known: the stored guids the document lists, the only ones it can meet.
    QHash<QString, CDEpisode*> listed = mergeStoredEpisodesListed(feed, remote);
    QSet<QString> known;
    known.reserve(listed.size());
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        known.insert(it.key());
    // Newest first, the first of the sorted episodes is read alone.
    const bool olderFirst = StoreSettings::feedSortsOlderFirst(feed);
    const QList<CDEpisode*> sorted =
        olderFirst ? feed->sortedEpisodes() : feed->chronologicallySortedEpisodes(1);
    const qint64 reference = sorted.isEmpty() ? 0 : mergeSeconds(sorted.first()->pubDate());

    QList<BREpisodePtr> parsed = remote.episodes();
    std::stable_sort(parsed.begin(), parsed.end(), [](const BREpisodePtr& a, const BREpisodePtr& b) {
        return mergeSeconds(a->pubDate()) < mergeSeconds(b->pubDate());
    });
    // A guid listed twice in one document is one episode: it is added and announced once.
    QList<BREpisodePtr> unknown;
    for (const BREpisodePtr& episode : std::as_const(parsed)) {
        if (!episode->guid().isNull()) {
            if (known.contains(episode->guid()))
                continue;
            known.insert(episode->guid());
        }
        unknown << episode;
    }
    QList<bool> wasNew;
    const QList<CDEpisode*> stored = db->feedStore()->addNewParserEpisodes(unknown, feed, &wasNew);
    QList<CDEpisode*> added;
    for (qsizetype i = 0; i < unknown.size(); ++i) {
        const BREpisodePtr& episode = unknown.at(i);
        CDEpisode* storedEpisode = stored.at(i);
        if (!storedEpisode)
            continue;
        if (!episode->guid().isNull() && storedEpisode->guid() == episode->guid())
            listed.insert(episode->guid(), storedEpisode);
        if (wasNew.at(i) && mergeSeconds(episode->pubDate()) > reference)
            storedEpisode->setConsumed(false);
        added << storedEpisode;
        announceNewEpisode(feed, storedEpisode);
    }
    NotificationCenter::defaultCenter().post(SubscriptionManager::DidAddEpisodesNotification, m_manager,
                                             {{kSubscriptionEpisodesKey, mergeEpisodesValue(added)}});
    updateLocalFeedInfo(feed, remote, force, &listed);
    return added;
}

// The kept feed takes over the moved feed's episodes it lacks, with all that hangs on them; of an
// episode both have, the kept one takes the moved one's played and starred marks and, when it was
// played there later (or only there), its position. The moved feed is then unsubscribed and stays stored with
// what is left, as any unsubscribed feed.
void SubscriptionFeedMerge::joinMovedFeed(CDFeed* moved, CDFeed* kept) {
    qCInfo(lcFeeds).noquote() << QStringLiteral(
                                     "feed %1 moved to %2, which is subscribed already: joining them")
                                     .arg(moved->sourceURL().redactedString(),
                                          kept->sourceURL().redactedString());
    QHash<QString, CDEpisode*> keptByGuid;
    for (CDEpisode* episode : kept->episodes())
        if (!episode->guid().isNull() && !episode->isDeleted())
            keptByGuid.insert(episode->guid(), episode);
    for (CDEpisode* episode : moved->episodes()) {
        if (episode->isDeleted())
            continue;
        CDEpisode* same = episode->guid().isNull() ? nullptr : keptByGuid.value(episode->guid());
        if (!same) {
            episode->setFeed(kept);
            if (!episode->guid().isNull())
                keptByGuid.insert(episode->guid(), episode);
            continue;
        }
        if (episode->consumed() && !same->consumed())
            same->setConsumed(true);
        if (episode->starred() && !same->starred())
            same->setStarred(true);
        const bool playedLater =
            episode->lastPlayed().isValid() &&
            (!same->lastPlayed().isValid() || episode->lastPlayed() > same->lastPlayed());
        const bool onlyPosition =
            !same->lastPlayed().isValid() && same->position() == 0 && episode->position() > 0;
        if (playedLater || onlyPosition) {
            same->setLastPlayed(episode->lastPlayed());
            same->setPosition(episode->position());
        }
    }
    DatabaseManager::sharedDatabaseManager()->feedStore()->unsubscribeFeed(moved);
}

void SubscriptionFeedMerge::updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force) {
    updateLocalFeedInfo(feed, remote, force, nullptr);
}

// Listed: the stored episodes by the guids the document lists, when the caller has them already.
void SubscriptionFeedMerge::updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool force,
                                                const QHash<QString, CDEpisode*>* listed) {
    if (!feed)
        return;
    DatabaseManager* db = DatabaseManager::sharedDatabaseManager();
    QHash<QString, CDEpisode*> byGuid;
    if (!force) {
        const Url& moved = remote.changedSourceURL();
        if (!moved.isEmpty() && moved.string() != feed->sourceURL_()) {
            // Two subscriptions of one address would be refreshed, listed and synced twice; like
            // subscribing an address already subscribed, the feed joins the one there.
            CDFeed* holder = db->feedStore()->feedWithSourceURL(moved);
            if (holder && holder != feed) {
                joinMovedFeed(feed, holder);
                return;
            }
            feed->setSourceURL(moved);
        }
        feed->setEtag(remote.etag());
        feed->setTitle(remote.title());
        feed->setLinkURL(remote.linkURL());
        feed->setPaymentURL(remote.paymentURL());
        feed->setImageURL(remote.imageURL());
        byGuid = listed ? *listed : mergeStoredEpisodesListed(feed, remote);
        QList<ManagedObject*> episodes;
        QList<BREpisodePtr> parsedEpisodes;
        QStringList texts;
        for (const BREpisodePtr& parsed : remote.episodes()) {
            if (CDEpisode* episode = parsed->guid().isNull() ? nullptr : byGuid.value(parsed->guid())) {
                episodes << episode;
                parsedEpisodes << parsed;
                texts << parsed->textDescription();
            }
        }
        // Every listed episode's show notes are compared, in one query and where they are stored:
        // reading them all into memory on each refresh would cost more than the rest of the merge.
        QList<StoredText> notes;
        if (ManagedObjectContext* context = feed->managedObjectContext())
            notes = context->compareTexts(episodes, QStringLiteral("fulltext"), texts);
        for (qsizetype i = 0; i < episodes.size(); ++i) {
            auto* episode = static_cast<CDEpisode*>(episodes[i]);
            const BREpisodePtr& parsed = parsedEpisodes[i];
            if (notes.value(i, StoredText::Missing) != StoredText::Same)
                episode->setFulltext(parsed->textDescription());
            // The stored text equal to a valid parsed address is the same address: reading the
            // stored text as a URL for each episode of each refreshed feed is the costly part.
            const Url& image = parsed->imageURL();
            if (!(image.isValid() && episode->imageURL_() == image.string()) &&
                (episode->imageURL() != image || episode->imageURL().isEmpty()))
                episode->setImageURL(image);
            if (mergeSeconds(parsed->pubDate()) > mergeSeconds(episode->pubDate()))
                episode->setPubDate(parsed->pubDate());
        }
        return;
    }

    // The forced copy deletes duplicates through the store's episode removal, which would save
    // once per episode: the caller saves once when it is done.
    DatabaseManager::InterruptSavingScope noSaves(db);
    db->feedStore()->_copyFeedValuesFrom(remote, feed);
    for (CDEpisode* episode : feed->episodes())
        if (!episode->guid().isNull())
            byGuid.insert(episode->guid(), episode);
    BRManagedObjectContext* context = db->objectContext();
    for (const BREpisodePtr& parsed : remote.episodes()) {
        CDEpisode* episode = parsed->guid().isNull() ? nullptr : byGuid.value(parsed->guid());
        if (!episode)
            continue;
        db->feedStore()->_copyEpisodeValuesFrom(*parsed, episode);
        const QList<CDMedium*> media = episode->orderedMedia();
        const QList<BRMediaPtr>& parsedMedia = parsed->media();
        for (qsizetype i = 0; i < parsedMedia.size(); ++i) {
            if (parsedMedia[i]->fileURL().isEmpty())
                continue;
            if (i < media.size()) {
                db->feedStore()->_copyMediumValuesFrom(*parsedMedia[i], media[i]);
            } else {
                auto* medium = context->insert<CDMedium>(QStringLiteral("Medium"));
                db->feedStore()->_copyMediumValuesFrom(*parsedMedia[i], medium);
                episode->addMedium(medium);
            }
        }
    }
    // Of several stored episodes with one guid the newest stays. The others leave through the
    // store's removal, so Up Next, the lists and the downloads let go of them too.
    QSet<QString> seen;
    for (CDEpisode* episode : mergeNewestFirst(feed->episodes())) {
        if (episode->isDeleted() || episode->guid().isNull())
            continue;
        if (seen.contains(episode->guid()))
            db->feedStore()->deleteEpisode(episode);
        else
            seen.insert(episode->guid());
    }
}

void SubscriptionFeedMerge::recycleOldEpisodesInNewsModeFeed(CDFeed* feed) {
    const QList<CDEpisode*> episodes = mergeNewestFirst(feed->episodes());
    if (episodes.isEmpty() || !episodes.first()->pubDate().isValid())
        return;
    DatabaseManager* db = DatabaseManager::sharedDatabaseManager();
    const QDate newsDay = mergeCalendarDay(episodes.first()->pubDate());
    {
        // Marking saves once per episode; one save for the whole feed is enough.
        DatabaseManager::InterruptSavingScope noSaves(db);
        for (CDEpisode* episode : episodes) {
            if (episode->pubDate().isValid() && mergeCalendarDay(episode->pubDate()) == newsDay) {
                db->markEpisode(episode, false);
            } else {
                db->markEpisode(episode, true);
                if (SubscriptionDownloads* downloads = m_autoDownloads->downloads())
                    downloads->removeCacheForEpisode(episode, true);
            }
        }
    }
    db->save();
}

void SubscriptionFeedMerge::autoMoveEpisodesToPlaylistInFeed(CDFeed* feed) {
    const QString uri = feed->stringForKey(QStringLiteral("FeedAddToPlaylistURI"));
    if (uri.isEmpty())
        return;
    BRManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    if (!context)
        return;
    const ObjectID id = context->objectIDForURIRepresentation(uri);
    ManagedObject* object = id.isNull() ? nullptr : context->existingObjectWithID(id);
    auto* list = dynamic_cast<CDPlaylist*>(object);
    if (!list || list->isDeleted())
        return;
    const QList<CDEpisode*> members = list->sortedEpisodes();
    const QSet<CDEpisode*> present(members.begin(), members.end());
    for (CDEpisode* episode : feed->unplayedEpisodes())
        if (!present.contains(episode))
            list->addEpisode(episode);
}

void SubscriptionFeedMerge::deleteUnavailableEpisodesFromFeed(CDFeed* feed, const BRFeed& remote) {
    QSet<QString> listed;
    for (const BREpisodePtr& episode : remote.episodes())
        if (!episode->guid().isNull())
            listed.insert(episode->guid());
    DatabaseManager* db = DatabaseManager::sharedDatabaseManager();
    for (CDEpisode* episode : feed->episodes()) {
        if (episode->isDeleted())
            continue;
        if (episode->guid().isNull() || !listed.contains(episode->guid()))
            db->feedStore()->deleteEpisode(episode);
    }
}
