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
#include "StoredRows.h"
#include "SubscriptionAutoDownloads.h"
#include "SubscriptionDownloads.h"
#include "SubscriptionManager.h"
#include "UserNotificationCenter.h"

#include <QDate>
#include <QSet>

#include <algorithm>

namespace {

// Made from a file the user imported rather than read from the feed: the importer gives such an
// episode one medium naming the imported file on this machine, where a feed's enclosures are web
// addresses. Stored with the episode, it holds after a restart, and a sync leaves media alone.
bool isMadeFromImportedFile(const CDEpisode* episode) {
    const QList<CDMedium*> media = episode->media();
    return std::any_of(media.cbegin(), media.cend(),
                       [](const CDMedium* medium) { return medium->fileURL().isFileUrl(); });
}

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

} // namespace

// The feed's stored episodes whose guids the parsed feed lists, by guid: those the context holds
// as objects, the others as their stored values alone. Only these are looked up, and no object is
// made for an episode until the merge changes it: loading every listed episode of every refreshed
// feed to compare a few values would grow the main thread's work with the library.
struct SubscriptionFeedMerge::Listed {
    QHash<QString, CDEpisode*> objects;
    // guid, pubDate, imageURL_ as stored.
    QHash<QString, StoredRow> rows;

    bool contains(const QString& guid) const { return objects.contains(guid) || rows.contains(guid); }
};

namespace {

const QStringList kListedKeys = {QStringLiteral("guid"), QStringLiteral("pubDate"),
                                 QStringLiteral("imageURL_")};

} // namespace

SubscriptionFeedMerge::Listed SubscriptionFeedMerge::storedEpisodesListed(CDFeed* feed,
                                                                          const BRFeed& remote) {
    Listed listed;
    QStringList guids;
    guids.reserve(remote.episodes().size());
    for (const BREpisodePtr& parsed : remote.episodes())
        if (!parsed->guid().isNull())
            guids << parsed->guid();
    ManagedObjectContext* context = feed->managedObjectContext();
    if (guids.isEmpty() || !context)
        return listed;
    FetchRequest request(QStringLiteral("Episode"),
                         Predicate::fromFormat(QStringLiteral("feed == %@ AND guid IN %@"), {feed, guids}));
    request.setIncludesSubentities(false);
    Error error;
    QList<StoredRow> rows;
    QList<ManagedObject*> held;
    if (fetchStoredRows(context, request, kListedKeys, &rows, &held, &error)) {
        bool twice = false;
        for (ManagedObject* object : std::as_const(held)) {
            auto* episode = static_cast<CDEpisode*>(object);
            twice = twice || listed.objects.contains(episode->guid());
            listed.objects.insert(episode->guid(), episode);
        }
        for (const StoredRow& row : std::as_const(rows)) {
            const QString guid = row.values.at(0).toString();
            twice = twice || listed.contains(guid);
            listed.rows.insert(guid, row);
        }
        // Stored twice in one feed: which one a guid names is the fetch's to say.
        if (!twice)
            return listed;
    }
    listed = Listed();
    error = Error();
    const QList<CDEpisode*> found = context->fetch<CDEpisode>(request, &error);
    if (!error.isNull())
        qCWarning(lcFeeds).noquote() << QStringLiteral("error fetching episodes: %1").arg(error.toString());
    for (CDEpisode* episode : found)
        listed.objects.insert(episode->guid(), episode);
    return listed;
}

namespace {} // namespace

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
    Listed listed = storedEpisodesListed(feed, remote);
    QSet<QString> known;
    known.reserve(listed.objects.size() + listed.rows.size());
    for (auto it = listed.objects.cbegin(); it != listed.objects.cend(); ++it)
        known.insert(it.key());
    for (auto it = listed.rows.cbegin(); it != listed.rows.cend(); ++it)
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
            listed.objects.insert(episode->guid(), storedEpisode);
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
                                                const Listed* listed) {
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
        const Listed stored = listed ? *listed : storedEpisodesListed(feed, remote);
        // Each listed episode, in the document's order: one the context holds, or one known by its
        // stored values, which becomes an object only when one of them changes.
        struct Entry {
            CDEpisode* episode = nullptr;
            const StoredRow* row = nullptr;
            qsizetype rowAt = -1;
            BREpisodePtr parsed;
        };
        QList<Entry> entries;
        QList<ManagedObject*> episodes;
        QStringList texts;
        QList<ManagedObject*> rowEpisodes;
        QStringList rowTexts;
        ManagedObjectContext* context = feed->managedObjectContext();
        for (const BREpisodePtr& parsed : remote.episodes()) {
            if (parsed->guid().isNull())
                continue;
            if (CDEpisode* episode = stored.objects.value(parsed->guid())) {
                entries << Entry{episode, nullptr, -1, parsed};
                episodes << episode;
                texts << parsed->textDescription();
            } else if (auto row = stored.rows.constFind(parsed->guid());
                       row != stored.rows.cend() && context) {
                entries << Entry{nullptr, &*row, rowEpisodes.size(), parsed};
                // Not loaded: its show notes are compared where they are stored.
                rowEpisodes << context->objectWithID(row->id);
                rowTexts << parsed->textDescription();
            }
        }
        // Every listed episode's show notes are compared, in one query and where they are stored:
        // reading them all into memory on each refresh would cost more than the rest of the merge.
        QList<StoredText> notes;
        QList<StoredText> rowNotes;
        if (context) {
            notes = context->compareTexts(episodes, QStringLiteral("fulltext"), texts);
            rowNotes = context->persistentStore()->compareDeferredTexts(rowEpisodes,
                                                                        QStringLiteral("fulltext"), rowTexts);
        }
        qsizetype held = 0;
        for (const Entry& entry : std::as_const(entries)) {
            const BREpisodePtr& parsed = entry.parsed;
            const Url& image = parsed->imageURL();
            StoredText note = StoredText::Missing;
            CDEpisode* episode = entry.episode;
            if (episode) {
                note = notes.value(held++, StoredText::Missing);
            } else {
                note = rowNotes.value(entry.rowAt, StoredText::Missing);
                episode = static_cast<CDEpisode*>(rowEpisodes.at(entry.rowAt));
                // Its stored values, while it is not loaded, say whether anything below changes it.
                if (episode->isFault() && note == StoredText::Same && image.isValid() &&
                    entry.row->values.at(2).toString() == image.string() &&
                    mergeSeconds(parsed->pubDate()) <= mergeSeconds(entry.row->values.at(1).toDateTime()))
                    continue;
            }
            if (note != StoredText::Same)
                episode->setFulltext(parsed->textDescription());
            // The stored text equal to a valid parsed address is the same address: reading the
            // stored text as a URL for each episode of each refreshed feed is the costly part.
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
        // An episode made from an imported file is the user's, not the server's: it is seldom
        // in the feed and goes only when the user deletes it.
        if (episode->isDeleted() || isMadeFromImportedFile(episode))
            continue;
        if (episode->guid().isNull() || !listed.contains(episode->guid()))
            db->feedStore()->deleteEpisode(episode);
    }
}
