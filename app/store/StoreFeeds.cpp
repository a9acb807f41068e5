/*
 * Turns parsed feeds into stored objects and changes the state of stored feeds and episodes for
 * the store manager. A parsed document enters through subscribeFeed, addUnsubscribedFeed or the
 * addNewParserEpisode methods; its episodes are matched by objectHash and written by
 * addParserEpisode, the one place here that inserts them. Changes of order pass through
 * _updateFeedOrderNums, which ranks the whole list anew. Archiving and deleting share
 * removeReferencesToEpisode, which has to run while the episode still exists. The objects live in
 * the manager's context, and methods such as addNewParserEpisodes and setEpisodePosition leave
 * saving to their caller.
 */
#include "StoreFeeds.h"

#include "ArrayController.h"
#include "BRFeed.h"
#include "BRManagedObjectContext.h"
#include "CDCategory.h"
#include "CDChapter.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDList.h"
#include "CDMedium.h"
#include "CDPlaylist.h"
#include "DatabaseManager.h"
#include "StoreDownloads.h"
#include "StoreLists.h"
#include "StoreLogging.h"
#include "StorePlayback.h"
#include "StoreSettings.h"
#include "StoreSharing.h"
#include "StoreSubscriptions.h"
#include "SyncDriver.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kFeed = QStringLiteral("Feed");
const QString kEpisode = QStringLiteral("Episode");

// A stored duration or position: whole seconds in 32 bits, never negative.
qint32 clampedSeconds(double seconds) {
    // NaN needs its own test, because every comparison with it is false and it would fall through
    // to the cast.
    if (std::isnan(seconds) || seconds <= 0)
        return 0;
    // Converting a double beyond the integer's range is undefined, so the limit is tested first:
    // 75.8 gives 75, 3e9 gives 2147483647.
    constexpr double most = double(std::numeric_limits<qint32>::max());
    return seconds >= most ? std::numeric_limits<qint32>::max() : qint32(std::trunc(seconds));
}

// An invalid date gives a null day. Two null days compare equal, which subscribeFeed relies on for
// feeds without any dates.
QDate calendarDay(const QDateTime& date) {
    return date.isValid() ? date.toLocalTime().date() : QDate();
}

// The last stored feed with that source URL string, subscribed or not.
CDFeed* storedFeedWithSourceURL(ManagedObjectContext* context, const Url& url) {
    // A failed fetch is only logged; with an empty result the caller goes on as if the feed were
    // not stored.
    Error error;
    const QList<CDFeed*> found =
        context->fetch<CDFeed>(FetchRequest(kFeed, Predicate::fromFormat(QStringLiteral("sourceURL_ == %@"),
                                                                         {url.absoluteString()})),
                               &error);
    if (!error.isNull())
        qCWarning(lcStore).noquote() << QStringLiteral("error fetching feed: %1").arg(error.toString());
    return found.isEmpty() ? nullptr : found.last();
}

// Deletes categories that no feed holds any more, with parents left without children.
void deleteDetachedCategories(ManagedObjectContext* context, const QList<CDCategory*>& detached) {
    // Parents are noted before their child is deleted and judged in a second pass, once all the
    // detached children are marked as deleted.
    QList<CDCategory*> parents;
    for (CDCategory* category : detached) {
        if (category->feed())
            continue;
        if (CDCategory* parent = category->parent())
            parents << parent;
        context->deleteObject(category);
    }
    for (CDCategory* parent : std::as_const(parents)) {
        // Two deleted children may name the same parent, so it can be in the list twice; the
        // second time it is already deleted and skipped.
        if (parent->isDeleted() || parent->feed())
            continue;
        bool inUse = false;
        // Deleted children may still be listed by the parent, so only the others count as use.
        for (CDCategory* child : parent->children())
            inUse |= !child->isDeleted();
        if (!inUse)
            context->deleteObject(parent);
    }
}

// The feed's categories become new objects made from the parsed ones (one parent level).
void replaceCategories(ManagedObjectContext* context, CDFeed* feed, const QList<BRCategoryPtr>& parsed) {
    // The former categories have to be read before setCategories replaces them, or nothing would
    // be left to clean up.
    const QList<CDCategory*> former = feed->categories();
    QList<CDCategory*> categories;
    for (const BRCategoryPtr& p : parsed) {
        if (!p)
            continue;
        auto* category = context->insert<CDCategory>(QStringLiteral("Category"));
        category->setTitle(p->title());
        if (p->parent()) {
            // Parents are not shared: two parsed categories under the same parent title get a
            // parent object each. The parent itself does not go into the feed's list, only the
            // category below it.
            auto* parent = context->insert<CDCategory>(QStringLiteral("Category"));
            parent->setTitle(p->parent()->title());
            category->setParent(parent);
        }
        categories << category;
    }
    feed->setCategories(categories);
    // Detached categories would otherwise stay in the store, owned by nothing.
    deleteDetachedCategories(context, former);
}

} // namespace

BRManagedObjectContext* StoreFeeds::objectContext() const {
    return m_manager.objectContext();
}

void StoreFeeds::save() const {
    m_manager.save();
}

QList<CDFeed*> StoreFeeds::feeds() const {
    return m_manager.listStore()->feeds();
}

QList<CDList*> StoreFeeds::lists() const {
    return m_manager.listStore()->lists();
}

// ---- copying ----

void StoreFeeds::_copyFeedValuesFrom(const BRFeed& parsed, CDFeed* feed) {
    if (!feed)
        return;
    // Each value is overwritten even where the parsed one is empty. What belongs to the user or
    // the list, such as rank, subscribed and parked, is not touched, so a known feed can be
    // refreshed with this.
    feed->setTitle(parsed.title());
    feed->setSubtitle(parsed.subtitle());
    feed->setSourceURL(parsed.sourceURL());
    feed->setImageURL(parsed.imageURL());
    feed->setPubDate(parsed.pubDate());
    feed->setLastUpdate(parsed.lastUpdate());
    feed->setVideo(parsed.video());
    feed->setCompleted(parsed.completed());
    feed->setLinkURL(parsed.linkURL());
    feed->setLanguage(parsed.language());
    feed->setCountry(parsed.country());
    feed->setSummary(parsed.summary());
    feed->setFulltext(parsed.textDescription());
    feed->setAuthor(parsed.author());
    feed->setCopyright(parsed.copyright());
    feed->setOwner(parsed.owner());
    feed->setOwnerEmail(parsed.ownerEmail());
    feed->setExplicitContent(parsed.explicitContent());
    feed->setPaymentURL(parsed.paymentURL());
    feed->setUsername(parsed.username());
    feed->setPassword(parsed.password());
    feed->setEtag(parsed.etag());
    feed->setContentHash(parsed.contentHash());
}

void StoreFeeds::_copyEpisodeValuesFrom(const BREpisode& parsed, CDEpisode* episode) {
    if (!episode)
        return;
    // Played, starred, archived and position are left alone, so an update from the document keeps
    // the user's state. The hash is written as well, since later lookups find the episode by it.
    episode->setObjectHash(parsed.objectHash());
    episode->setTitle(parsed.title());
    episode->setSubtitle(parsed.subtitle());
    episode->setGuid(parsed.guid());
    episode->setPubDate(parsed.pubDate());
    episode->setImageURL(parsed.imageURL());
    episode->setLinkURL(parsed.link());
    episode->setAuthor(parsed.author());
    episode->setSummary(parsed.summary());
    episode->setFulltext(parsed.textDescription());
    episode->setPaymentURL(parsed.paymentURL());
    episode->setDeeplinkURL(parsed.deeplink());
    episode->setVideo(parsed.video());
    episode->setExplicitContent(parsed.explicitContent());
    episode->setDuration(clampedSeconds(double(parsed.duration())));
}

void StoreFeeds::_copyMediumValuesFrom(const BRMedia& parsed, CDMedium* medium) {
    if (!medium)
        return;
    medium->setFileURL(parsed.fileURL());
    // Sizes beyond what the store holds are not real sizes.
    medium->setByteSize(
        parsed.byteSize() > quint64(std::numeric_limits<qint64>::max()) ? 0 : qint64(parsed.byteSize()));
    medium->setMimeType(parsed.mimeType());
}

CDEpisode* StoreFeeds::addNewParserEpisode(const BREpisode& parsed, CDFeed* feed, bool* wasNew) {
    if (wasNew)
        *wasNew = false;
    // wasNew is already false here, so a caller may read it after an early null return.
    BRManagedObjectContext* context = objectContext();
    if (!context || !feed)
        return nullptr;
    Error error;
    const QList<CDEpisode*> found = context->fetch<CDEpisode>(
        FetchRequest(kEpisode,
                     Predicate::fromFormat(QStringLiteral("objectHash == %@"), {parsed.objectHash()})),
        &error);
    if (!error.isNull())
        qCWarning(lcStore).noquote() << QStringLiteral("error fetching episode: %1").arg(error.toString());
    return addParserEpisode(parsed, feed, found, wasNew);
}

QList<CDEpisode*> StoreFeeds::addNewParserEpisodes(const QList<BREpisodePtr>& parsed, CDFeed* feed,
                                                   QList<bool>* wasNew) {
    // The result and wasNew stay aligned with the parsed list: a null entry or a refused episode
    // still appends null and false.
    QList<CDEpisode*> stored;
    stored.reserve(parsed.size());
    if (wasNew)
        wasNew->clear();
    // One lookup for all of them; an episode inserted here is found again by its hash should the
    // list hold it twice.
    QHash<QString, QList<CDEpisode*>> byHash = storedEpisodesByHash(parsed);
    for (const BREpisodePtr& p : parsed) {
        bool inserted = false;
        CDEpisode* e = p ? addParserEpisode(*p, feed, byHash.value(p->objectHash()), &inserted) : nullptr;
        // Only inserted episodes need adding; one that was stored before is in the lookup already.
        if (e && inserted)
            byHash[p->objectHash()] << e;
        stored << e;
        if (wasNew)
            *wasNew << inserted;
    }
    return stored;
}

QHash<QString, QList<CDEpisode*>> StoreFeeds::storedEpisodesByHash(const QList<BREpisodePtr>& parsed) {
    QHash<QString, QList<CDEpisode*>> byHash;
    BRManagedObjectContext* context = objectContext();
    QStringList hashes;
    hashes.reserve(parsed.size());
    for (const BREpisodePtr& p : parsed)
        if (p)
            hashes << p->objectHash();
    // Without a context or any hash the map stays empty, which callers read as nothing stored.
    if (!context || hashes.isEmpty())
        return byHash;
    Error error;
    const QList<CDEpisode*> found = context->fetch<CDEpisode>(
        FetchRequest(kEpisode, Predicate::fromFormat(QStringLiteral("objectHash IN %@"), {hashes})), &error);
    if (!error.isNull())
        qCWarning(lcStore).noquote() << QStringLiteral("error fetching episodes: %1").arg(error.toString());
    // A hash can map to several stored episodes; addParserEpisode chooses among them by their
    // feed.
    for (CDEpisode* e : found)
        byHash[e->objectHash()] << e;
    return byHash;
}

CDEpisode* StoreFeeds::addParserEpisode(const BREpisode& parsed, CDFeed* feed, const QList<CDEpisode*>& found,
                                        bool* wasNew) {
    if (wasNew)
        *wasNew = false;
    BRManagedObjectContext* context = objectContext();
    if (!context || !feed)
        return nullptr;
    // An episode of this feed wins and ends the search. Failing that, one without a feed is
    // adopted, the last such if there are several. An episode of another feed matters only when
    // neither exists: [foreign, ownerless] adopts the second, [foreign] alone is refused.
    CDEpisode* episode = nullptr;
    CDEpisode* foreign = nullptr;
    for (CDEpisode* candidate : found) {
        CDFeed* owner = candidate->feed();
        if (owner == feed || !owner) {
            episode = candidate;
            if (owner == feed)
                break;
        } else if (!foreign) {
            foreign = candidate;
        }
    }
    if (!episode && foreign) {
        // Two feeds' address and guid texts gave the same hash: the other feed's episode stays
        // as it is and this one is not stored.
        qCWarning(lcStore).noquote() << QStringLiteral(
                                            "episode hash %1 of feed %2 already belongs to feed %3; skipped")
                                            .arg(parsed.objectHash(), feed->sourceURL().redactedString(),
                                                 foreign->feed()->sourceURL().redactedString());
        return nullptr;
    }
    if (!episode) {
        episode = context->insert<CDEpisode>(kEpisode);
        if (wasNew)
            *wasNew = true;
    }
    // Reached for new and known episodes alike, so storing a known one again refreshes its values.
    _copyEpisodeValuesFrom(parsed, episode);

    // The episode's media become exactly the parsed enclosures with a file URL. A former medium
    // of the same address is kept (its identity stays); the others are deleted rather than left
    // behind, owned by nothing.
    const QList<CDMedium*> former = episode->isInserted() ? QList<CDMedium*>() : episode->orderedMedia();
    // Keyed by address. If two former media share one address, only the later is kept for reuse
    // and the other is deleted below.
    QHash<QString, CDMedium*> reusable;
    for (CDMedium* m : former)
        reusable.insert(m->fileURL().absoluteString(), m);
    QList<CDMedium*> media;
    for (const BRMediaPtr& enclosure : parsed.media()) {
        if (!enclosure || enclosure->fileURL().isEmpty())
            continue;
        // Taking the medium out of the map keeps two enclosures with the same address from sharing
        // one object: the first reuses it, the second gets a new one.
        CDMedium* medium = reusable.take(enclosure->fileURL().absoluteString());
        if (!medium)
            medium = context->insert<CDMedium>(QStringLiteral("Medium"));
        _copyMediumValuesFrom(*enclosure, medium);
        media << medium;
    }
    episode->setMedia(media);
    // Runs after setMedia, when the episode no longer lists the media to be deleted.
    for (CDMedium* m : former)
        if (!media.contains(m))
            context->deleteObject(m);

    // New and adopted episodes join the feed here, after their values and media are in place; an
    // episode already in the feed causes no needless change.
    if (episode->feed() != feed)
        episode->setFeed(feed);
    return episode;
}

// ---- subscriptions ----

CDFeed* StoreFeeds::subscribeFeed(const std::shared_ptr<BRFeed>& parsed, qint64 options) {
    // Runs in three stages: find or create the feed, bring in its episodes, then mark it
    // subscribed, place it in the list and save once. The stored feed may be an unsubscribed one,
    // which is then taken up again with the episodes it still has.
    BRManagedObjectContext* context = objectContext();
    if (!parsed || !context)
        return nullptr;
    CDFeed* feed = storedFeedWithSourceURL(context, parsed->sourceURL());
    const QList<BREpisodePtr>& parsedEpisodes = parsed->episodes();

    // A stored feed without episodes takes the other branch and is filled like a new one.
    if (feed && feed->episodesCount() > 0) {
        // A known feed: add what the store lacks, when the document lists more than the store holds.
        const QList<CDEpisode*> stored = feed->episodes();
        // With 120 parsed and 100 stored episodes the missing ones are looked for; with 50 parsed
        // and 100 stored this step is skipped.
        if (parsedEpisodes.size() > stored.size()) {
            QList<BREpisodePtr> newestFirst = parsedEpisodes;
            // Undated episodes go after dated ones, and the stable sort keeps the document's order
            // among equal dates.
            std::stable_sort(
                newestFirst.begin(), newestFirst.end(), [](const BREpisodePtr& a, const BREpisodePtr& b) {
                    return a->pubDate().isValid() && (!b->pubDate().isValid() || a->pubDate() > b->pubDate());
                });
            QSet<QString> known;
            known.reserve(stored.size());
            for (CDEpisode* e : stored)
                known.insert(e->objectHash());
            QList<BREpisodePtr> unknown;
            for (const BREpisodePtr& p : std::as_const(newestFirst))
                if (p && !known.contains(p->objectHash()))
                    unknown << p;
            // One lookup for all of them, before anything is inserted.
            const QHash<QString, QList<CDEpisode*>> storedByHash = storedEpisodesByHash(unknown);
            for (const BREpisodePtr& p : std::as_const(unknown)) {
                // The set grows as episodes are stored, so a hash the document lists twice is
                // handled once.
                if (known.contains(p->objectHash()))
                    continue;
                bool inserted = false;
                if (CDEpisode* e =
                        addParserEpisode(*p, feed, storedByHash.value(p->objectHash()), &inserted)) {
                    known.insert(p->objectHash());
                    // An adopted episode was not inserted and keeps its played state.
                    if (inserted)
                        e->setConsumed(false);
                }
            }
        }
        if (StoreSubscriptions* subscriptions = m_manager.subscriptions())
            subscriptions->updateLocalFeedInfo(feed, *parsed, true);
        // Chapters come again from the media files; everything of the feed shows again.
        const QList<CDChapter*> chapters = context->fetch<CDChapter>(FetchRequest(
            QStringLiteral("Chapter"), Predicate::fromFormat(QStringLiteral("episode.feed == %@"), {feed})));
        for (CDChapter* chapter : chapters)
            context->deleteObject(chapter);
        // Only archived episodes are written, so the others do not count as changed.
        for (CDEpisode* e : feed->episodes())
            if (e->archived())
                e->setArchived(false);
    } else {
        // A stored feed that has no episodes is reused, so its address does not end up in the
        // store twice.
        if (!feed)
            feed = context->insert<CDFeed>(kFeed);
        _copyFeedValuesFrom(*parsed, feed);
        if (!parsedEpisodes.isEmpty()) {
            // Only the newest day of a new subscription stays unplayed, whichever order the
            // document lists its episodes in.
            QDateTime newest;
            for (const BREpisodePtr& p : parsedEpisodes)
                if (p && p->pubDate().isValid() && (!newest.isValid() || p->pubDate() > newest))
                    newest = p->pubDate();
            // If no episode has a valid date this is a null day, which matches every undated
            // episode, so all of them stay unplayed. If at least one is dated, undated ones count
            // as older and are marked played.
            const QDate newestDay = calendarDay(newest);
            // Converting to local time is slow: dates days before the newest need no conversion
            // to tell they fall on another day.
            const auto onNewestDay = [&](const QDateTime& date) {
                // Three days, 259200 seconds, is far more than a local day can last, clock changes
                // included. With the newest on 10 May at noon, 6 May at noon is 345600 seconds
                // away and rejected at once; 8 May is 172800 away and gets converted.
                if (date.isValid() && newest.isValid() && date.secsTo(newest) > 3 * 86400)
                    return false;
                return calendarDay(date) == newestDay;
            };
            // The options are bits that combine: 6 keeps both the episode state and the feed's
            // place.
            const bool keepState = options & KeepEpisodeStateOption;
            // One lookup for all of them, before anything is inserted; an episode the loop
            // inserts is found again by its hash should the document list it twice.
            QHash<QString, QList<CDEpisode*>> storedByHash = storedEpisodesByHash(parsedEpisodes);
            for (const BREpisodePtr& p : parsedEpisodes) {
                if (!p)
                    continue;
                bool inserted = false;
                CDEpisode* e = addParserEpisode(*p, feed, storedByHash.value(p->objectHash()), &inserted);
                if (e && inserted)
                    storedByHash[p->objectHash()] << e;
                // Only inserted episodes get a state from the newest-day rule; adopted ones keep
                // theirs.
                if (e && inserted && !keepState)
                    e->setConsumed(!onNewestDay(p->pubDate()));
            }
        }
        replaceCategories(context, feed, parsed->categories());
    }
    feed->setSubscribed(true);
    if (!(options & KeepFeedPlaceOption)) {
        // Removing before prepending works whether or not the list already holds the feed.
        // Subscribing to B with [A, B, C] gives [B, A, C] and the ranks 0, 1, 2.
        QList<CDFeed*> ordered = feeds();
        ordered.removeAll(feed);
        ordered.prepend(feed);
        _updateFeedOrderNums(ordered);
    }
    feed->invalidateCounts();
    save();
    return feed;
}

void StoreFeeds::unsubscribeFeed(CDFeed* feed) {
    // A feed outside the subscriptions list is ignored, and nothing is saved for it.
    if (!feedExists(feed))
        return;
    feed->setSubscribed(false);
    save();
}

CDEpisode* StoreFeeds::addUnsubscribedFeed(const std::shared_ptr<BRFeed>& parsedFeed,
                                           const std::shared_ptr<BREpisode>& parsedEpisode) {
    BRManagedObjectContext* context = objectContext();
    if (!context || !parsedFeed || !parsedEpisode)
        return nullptr;
    CDFeed* feed = storedFeedWithSourceURL(context, parsedFeed->sourceURL());
    if (!feed) {
        feed = context->insert<CDFeed>(kFeed);
        _copyFeedValuesFrom(*parsedFeed, feed);
        replaceCategories(context, feed, parsedFeed->categories());
        // The feed is marked subscribed and parked together; the parked flag is what keeps its
        // episodes out of unseenEpisodes. A feed that is already stored keeps its flags and
        // values.
        feed->setSubscribed(true);
        feed->setParked(true);
    }
    const QList<CDEpisode*> found = context->fetch<CDEpisode>(FetchRequest(
        kEpisode, Predicate::fromFormat(QStringLiteral("objectHash == %@"), {parsedEpisode->objectHash()})));
    // A stored episode is returned as it is, whichever feed holds it, and its values are not
    // refreshed.
    if (!found.isEmpty())
        return found.last();
    bool inserted = false;
    CDEpisode* episode = addNewParserEpisode(*parsedEpisode, feed, &inserted);
    if (episode && inserted)
        episode->setConsumed(false);
    return episode;
}

bool StoreFeeds::feedExists(CDFeed* feed) {
    return feed && feeds().contains(feed);
}

CDFeed* StoreFeeds::feedWithSourceURL(const Url& url) {
    // The comparison is on the exact stored text, so addresses that differ only by a trailing
    // slash do not match.
    const QString text = url.absoluteString();
    for (CDFeed* feed : feeds())
        if (feed->sourceURL_() == text)
            return feed;
    return nullptr;
}

CDFeed* StoreFeeds::feedWithTitle(const QString& title) {
    for (CDFeed* feed : feeds())
        if (feed->title() == title)
            return feed;
    return nullptr;
}

// ---- the subscriptions list's order ----

void StoreFeeds::_updateFeedOrderNums(const QList<CDFeed*>& ordered) {
    // Ranks are rewritten from 0 without gaps, so the list passed in has to be the complete order.
    // Callers save afterwards.
    for (qsizetype i = 0; i < ordered.size(); ++i)
        ordered[i]->setRank(qint32(i));
    // New feeds whose insertion was announced before their first save change unannounced.
    m_manager.listStore()->rearrangeFeeds();
}

void StoreFeeds::reorderFeedFromIndex(qint64 from, qint64 to) {
    if (from == to)
        return;
    // Both indexes refer to the current list, and the target is the place after the move: from 0
    // to 2 turns [A, B, C, D] into [B, C, A, D]. An index out of range changes nothing.
    QList<CDFeed*> ordered = feeds();
    if (from < 0 || to < 0 || from >= ordered.size() || to >= ordered.size())
        return;
    ordered.move(from, to);
    _updateFeedOrderNums(ordered);
    save();
}

void StoreFeeds::sortFeedsByKey(const QString& key, bool ascending, const QString& comparatorName) {
    // Sorts once and stores the outcome as ranks; it sets up no lasting order, so a feed
    // subscribed later still goes to the top.
    QList<ManagedObject*> objects;
    for (CDFeed* feed : feeds())
        objects << feed;
    const SortDescriptor descriptor = comparatorName.isEmpty()
                                          ? SortDescriptor(key, ascending)
                                          : SortDescriptor::withComparator(key, ascending, comparatorName);
    SortDescriptor::sort(objects, {descriptor});
    QList<CDFeed*> ordered;
    ordered.reserve(objects.size());
    // The cast is sound because the list was filled from feeds alone.
    for (ManagedObject* o : std::as_const(objects))
        ordered << static_cast<CDFeed*>(o);
    _updateFeedOrderNums(ordered);
    save();
}

// ---- episode state ----

void StoreFeeds::markEpisode(CDEpisode* episode, bool consumed) {
    if (!episode)
        return;
    // Position, event and save belong to a real change, so marking a played episode again sends no
    // second event.
    if (episode->consumed() != consumed) {
        episode->setConsumed(consumed);
        if (consumed) {
            // A played episode starts from the beginning when it is opened again.
            episode->setPosition(0);
            if (m_manager.syncDriver())
                m_manager.syncDriver()->addEpisodeEvent(QStringLiteral("played"), episode);
        }
        save();
    }
    // This part runs even when the state did not change: marking an already played episode once
    // more can still remove its download.
    if (consumed) {
        CDFeed* feed = episode->feed();
        if (feed && StoreSettings::autoDeleteAfterMarkedAsPlayed(feed) && !episode->starred())
            if (StoreDownloads* downloads = m_manager.downloads())
                downloads->removeCacheForEpisode(episode, true);
    } else if (StoreSubscriptions* subscriptions = m_manager.subscriptions()) {
        subscriptions->autoDownloadEpisode(episode);
    }
}

void StoreFeeds::markEpisodeAsStarred(CDEpisode* episode, bool starred) {
    // Starring twice sends nothing twice, and removing the star is saved but announces nothing.
    if (!episode || episode->starred() == starred)
        return;
    episode->setStarred(starred);
    save();
    if (!starred)
        return;
    if (m_manager.syncDriver())
        m_manager.syncDriver()->addEpisodeEvent(QStringLiteral("starred"), episode);
    if (StoreSharing* sharing = m_manager.sharing())
        sharing->triggerEvent(StoreSharing::Starred, episode);
}

void StoreFeeds::setEpisodePosition(CDEpisode* episode, double seconds) {
    if (episode)
        episode->setPosition(clampedSeconds(seconds));
}

void StoreFeeds::setEpisodeArchived(CDEpisode* episode, bool archived) {
    if (!episode)
        return;
    episode->setArchived(archived);
    // Unarchiving only clears the flag; the episode stays played and does not return to the lists
    // it was removed from.
    if (archived) {
        markEpisode(episode, true);
        removeReferencesToEpisode(episode, EpisodeStays::Yes);
    }
    // Needed although markEpisode may have saved: the removals after it happened with saving
    // suspended.
    save();
}

void StoreFeeds::removeReferencesToEpisode(CDEpisode* episode, EpisodeStays stays) {
    // Saving stays suspended until this scope object goes at the end of the method, so callers
    // have to save afterwards.
    DatabaseManager::InterruptSavingScope suspended(&m_manager);
    if (StorePlayback* playback = m_manager.playback())
        playback->eraseEpisodesFromUpNext({episode});
    // The second argument marks the removal as automatic, which spares a starred episode. When the
    // episode is being deleted it is false and the download goes regardless of the star.
    if (StoreDownloads* downloads = m_manager.downloads())
        downloads->removeCacheForEpisode(episode, stays == EpisodeStays::Yes);
    // The cast picks out the manual lists; lists of other kinds have no membership to remove here.
    for (CDList* list : lists())
        if (auto* playlist = dynamic_cast<CDPlaylist*>(list))
            playlist->removeEpisode(episode);
}

void StoreFeeds::deleteEpisode(CDEpisode* episode) {
    BRManagedObjectContext* context = objectContext();
    if (!episode || !context)
        return;
    removeReferencesToEpisode(episode, EpisodeStays::No);
    // The feed is read before the deletion, and its counts are invalidated after it, so they are
    // not worked out with the episode still in place.
    CDFeed* feed = episode->feed();
    context->deleteObject(episode);
    if (feed)
        feed->invalidateCounts();
    save();
}

// ---- queries ----

CDEpisode* StoreFeeds::episodeWithObjectHash(const QString& objectHash) {
    BRManagedObjectContext* context = objectContext();
    if (!context)
        return nullptr;
    // Limited to one result and not restricted by feed, so episodes of unsubscribed feeds are
    // found too.
    const QList<CDEpisode*> found = context->fetch<CDEpisode>(FetchRequest(
        kEpisode, Predicate::fromFormat(QStringLiteral("objectHash == %@"), {objectHash}), {}, 1));
    return found.isEmpty() ? nullptr : found.first();
}

QList<CDEpisode*> StoreFeeds::episodesWithObjectHashes(const QStringList& objectHashes) {
    BRManagedObjectContext* context = objectContext();
    if (!context || objectHashes.isEmpty())
        return {};
    // No sort is requested and unmatched hashes are simply absent, so results cannot be paired
    // with the input by index.
    return context->fetch<CDEpisode>(
        FetchRequest(kEpisode, Predicate::fromFormat(QStringLiteral("objectHash IN %@"), {objectHashes})));
}

CDEpisode* StoreFeeds::episodeWithGuid(const QString& guid) {
    BRManagedObjectContext* context = objectContext();
    if (!context)
        return nullptr;
    // Guids come from the feed documents and may repeat between feeds; no order decides which
    // match is returned.
    const QList<CDEpisode*> found = context->fetch<CDEpisode>(
        FetchRequest(kEpisode, Predicate::fromFormat(QStringLiteral("guid == %@"), {guid}), {}, 1));
    return found.isEmpty() ? nullptr : found.first();
}

namespace {
// Shared by the count and the list below so that both agree on what is unseen.
Predicate unseenEpisodes() {
    return Predicate::fromFormat(
        QStringLiteral("feed.subscribed == %@ && feed.parked == %@ && archived == %@ && consumed == %@"),
        {true, false, false, false});
}
} // namespace

quint64 StoreFeeds::numberOfAllUnseenEpisodes() {
    BRManagedObjectContext* context = objectContext();
    if (!context)
        return 0;
    // A negative count is raised to 0 before the unsigned conversion, where -1 would turn into
    // 18446744073709551615.
    return quint64(
        std::max<qint64>(context->countForFetchRequest(FetchRequest(kEpisode, unseenEpisodes())), 0));
}

QList<CDEpisode*> StoreFeeds::allUnseenEpisodesReverseOrder(bool ascending) {
    BRManagedObjectContext* context = objectContext();
    if (!context)
        return {};
    // Passing true gives the oldest episodes first, false the newest.
    return context->fetch<CDEpisode>(
        FetchRequest(kEpisode, unseenEpisodes(), {SortDescriptor(QStringLiteral("pubDate"), ascending)}));
}
