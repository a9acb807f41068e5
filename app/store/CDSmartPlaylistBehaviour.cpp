// Smart lists: a rule per type turned into a fetch, answered anew on every read, and a watch on
// the keys the rule reads so that observers hear when the episodes may have changed.
#include "CDSmartPlaylist.h"

#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "MainThread.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "StoreChangeObserver.h"
#include "StoreDownloads.h"
#include "StoreLogging.h"

namespace {

const QString kType = QStringLiteral("type");
const QString kSort = QStringLiteral("sort");
const QString kSortKey = QStringLiteral("sort_key");
const QString kDownloaded = QStringLiteral("downloaded");
// Passed as the limit for partially_played, recent and recently_played; unplayed and starred pass
// 0 instead.
constexpr int kShortListLimit = 25;

bool ascendingIn(const QVariantMap& definition) {
    return definition.value(kSort).toString() == QLatin1String("oldest_first");
}

// The download manager handed to the store, or null (the downloaded list is then empty).
StoreDownloads* storeDownloads() {
    // Asks for the existing manager because sharedDatabaseManager() would make a store as a side
    // effect of reading a list.
    const DatabaseManager* manager = DatabaseManager::existingDatabaseManager();
    return manager ? manager->downloads() : nullptr;
}

} // namespace

bool CDSmartPlaylist::isVisible() const {
    return attributeValue(SmartPredicate_).isValid();
}

// Appends the type's own condition to one that all the rules share, and takes only the sort
// direction from the definition. Callers must check for a missing request before they use it.
std::optional<FetchRequest> CDSmartPlaylist::episodesFetchRequest() const {
    const QVariantMap definition = smartPredicate();
    if (definition.isEmpty())
        return std::nullopt;
    const QString type = definition.value(kType).toString();
    const bool ascending = ascendingIn(definition);
    // The arguments fill the placeholders from left to right, so each list below starts with true
    // for feed.subscribed and false for archived. For starred, {true, false, true} asks for
    // subscribed, not archived and starred.
    const QString base = QStringLiteral("feed.subscribed == %@ && archived == %@");
    const SortDescriptor byDate(QStringLiteral("pubDate"), ascending);
    auto request = [](const QString& format, const QList<PredicateArgument>& arguments,
                      const SortDescriptor& sort, int limit) {
        return FetchRequest(QStringLiteral("Episode"), Predicate::fromFormat(format, arguments), {sort},
                            limit);
    };
    if (type == QLatin1String("unplayed"))
        return request(base + QStringLiteral(" && consumed == %@"), {true, false, false}, byDate, 0);
    if (type == QLatin1String("starred"))
        return request(base + QStringLiteral(" && starred == %@"), {true, false, true}, byDate, 0);
    // The download manager answers for this type, so sortedEpisodes() and numberOfEpisodes()
    // handle it before they ask for a request; returning here also keeps it from the warning
    // below.
    if (type == kDownloaded)
        return std::nullopt;
    if (type == QLatin1String("partially_played"))
        return request(base + QStringLiteral(" && consumed == %@ && position > %@"), {true, false, false, 0},
                       byDate, kShortListLimit);
    if (type == QLatin1String("recent"))
        return request(base, {true, false}, byDate, kShortListLimit);
    if (type == QLatin1String("recently_played"))
        return request(base + QStringLiteral(" && lastPlayed != nil"), {true, false},
                       SortDescriptor(QStringLiteral("lastPlayed"), ascending), kShortListLimit);
    // A definition without a type ends here too, with an empty name in the log.
    qCWarning(lcStore).noquote() << QStringLiteral("smart playlist '%1' not implemented yet.").arg(type);
    return std::nullopt;
}

// Picks one of two sources: the download manager for "downloaded", a fetch in the list's own
// context for the rest. Without a definition, manager, request or context the result is an empty
// list.
QList<CDEpisode*> CDSmartPlaylist::sortedEpisodes() {
    const QVariantMap definition = smartPredicate();
    if (definition.isEmpty())
        return {};
    if (definition.value(kType).toString() == kDownloaded) {
        StoreDownloads* downloads = storeDownloads();
        if (!downloads)
            return {};
        // SortDescriptor::sort takes base class pointers, so the episodes are copied into such a
        // list, sorted and cast back; the cast holds because only CDEpisode pointers went in.
        QList<ManagedObject*> objects;
        for (CDEpisode* e : downloads->cachedEpisodes())
            objects << e;
        SortDescriptor::sort(objects, {SortDescriptor(QStringLiteral("pubDate"), ascendingIn(definition))});
        QList<CDEpisode*> episodes;
        episodes.reserve(objects.size());
        for (ManagedObject* o : std::as_const(objects))
            episodes << static_cast<CDEpisode*>(o);
        return episodes;
    }
    std::optional<FetchRequest> request = episodesFetchRequest();
    ManagedObjectContext* context = managedObjectContext();
    if (!request || !context)
        return {};
    // A list of tens of thousands of episodes is shown a screenful at a time: the episodes load
    // their values when they are first read, not all at once here.
    request->setReturnsObjectsAsFaults(true);
    return context->fetch<CDEpisode>(*request);
}

// Follows the same branches as sortedEpisodes() but counts without building the list. A new source
// has to be added to both, or the number will differ from the episodes shown.
qint64 CDSmartPlaylist::numberOfEpisodes() {
    const QVariantMap definition = smartPredicate();
    if (definition.isEmpty())
        return 0;
    if (definition.value(kType).toString() == kDownloaded) {
        StoreDownloads* downloads = storeDownloads();
        return downloads ? downloads->numberOfCachedEpisodes() : 0;
    }
    const std::optional<FetchRequest> request = episodesFetchRequest();
    ManagedObjectContext* context = managedObjectContext();
    if (!request || !context)
        return 0;
    // A negative count, such as -1, is reported as 0.
    return std::max<qint64>(context->countForFetchRequest(*request), 0);
}

SortDescriptor CDSmartPlaylist::sortDescriptor() const {
    const QVariantMap definition = smartPredicate();
    if (definition.isEmpty())
        return {};
    const QString key = definition.value(kSortKey).toString();
    return SortDescriptor(key.isEmpty() ? QStringLiteral("pubDate") : key, ascendingIn(definition));
}

void CDSmartPlaylist::setSortDescriptor(const SortDescriptor& descriptor) {
    QVariantMap definition = smartPredicate();
    // Sort keys alone would make a definition without a type, which episodesFetchRequest() answers
    // only with a warning.
    if (definition.isEmpty())
        return;
    // Only these two entries change; the type and the other entries are written back as they were
    // read.
    definition.insert(kSortKey, descriptor.key());
    definition.insert(kSort, descriptor.ascending() ? QStringLiteral("oldest_first")
                                                    : QStringLiteral("newest_first"));
    setSmartPredicate(definition);
}

// Keep this in step with episodesFetchRequest(): a property added to a rule there but not here
// could change the list's content without observers hearing of it. For starred the result is
// starred, feed.subscribed, feed.parked and archived.
QSet<QString> CDSmartPlaylist::keyPathesForValuesAffectingObjects() const {
    const QString type = smartPredicate().value(kType).toString();
    QSet<QString> further;
    if (type == QLatin1String("unplayed"))
        further = {QStringLiteral("consumed")};
    else if (type == QLatin1String("starred"))
        further = {QStringLiteral("starred")};
    else if (type == kDownloaded)
        further = {QStringLiteral("lastDownloaded")};
    else if (type == QLatin1String("partially_played"))
        further = {QStringLiteral("consumed"), QStringLiteral("position")};
    else if (type == QLatin1String("recently_played"))
        further = {QStringLiteral("lastPlayed")};
    else if (type != QLatin1String("recent"))
        return {};
    // The "recent" type arrives with an empty set and gets only these common paths; an unknown
    // type has already returned with none.
    further << QStringLiteral("feed.subscribed") << QStringLiteral("feed.parked")
            << QStringLiteral("archived");
    return further;
}

void CDSmartPlaylist::notifySortedEpisodesChanged() {
    // Calls from other threads are dropped, not passed on to the main thread.
    if (!isMainThread())
        return;
    announceSortedEpisodesChanged();
}

// Judges by the changed keys, without running the fetch, so it can announce a change that leaves
// the episodes the same. The first object that matches ends the search, which gives at most one
// announcement per change.
void CDSmartPlaylist::managedObjectContextObjectsDidChangeNotification(const ObjectsChange& change) {
    const QSet<QString> keyPaths = keyPathesForValuesAffectingObjects();
    if (keyPaths.isEmpty())
        return;
    // The feed keys the rule reads ("feed.parked" reads "parked"), and each feed's answer once.
    QSet<QString> feedKeys;
    for (const QString& path : keyPaths)
        if (path.startsWith(QLatin1String("feed.")))
            feedKeys.insert(path.mid(5));
    // Many episodes can share a feed, so its answer is kept for this one change: 500 updated
    // episodes of one feed compare its keys once.
    QHash<const ManagedObject*, bool> feedAnswers;
    auto feedMatches = [&](const ManagedObject* feed) {
        if (!feed)
            return false;
        auto known = feedAnswers.constFind(feed);
        if (known != feedAnswers.cend())
            return *known;
        bool match = false;
        const auto changed = change.changedKeys.constFind(feed);
        if (changed != change.changedKeys.cend())
            match = changed->intersects(feedKeys);
        feedAnswers.insert(feed, match);
        return match;
    };
    auto matches = [&](const ManagedObject* object, bool deleted) {
        const QString& entity = object->entity()->name();
        if (entity == QLatin1String("Episode")) {
            // A deleted episode leaves every list that may have shown it.
            if (deleted)
                return true;
            // For a starred list, an episode whose changed keys hold starred matches here, while
            // one with only position changed is judged by its feed.
            const auto changed = change.changedKeys.constFind(object);
            if (changed != change.changedKeys.cend() && changed->intersects(keyPaths))
                return true;
            return feedMatches(static_cast<const CDEpisode*>(object)->feed());
        }
        if (entity == QLatin1String("Feed"))
            return feedMatches(object);
        return false;
    };
    for (const ManagedObject* o : change.inserted)
        if (matches(o, false))
            return notifySortedEpisodesChanged();
    for (const ManagedObject* o : change.updated)
        if (matches(o, false))
            return notifySortedEpisodesChanged();
    for (const ManagedObject* o : change.deleted)
        if (matches(o, true))
            return notifySortedEpisodesChanged();
}

void CDSmartPlaylist::cacheManagerDidClearCacheNotification() {
    if (smartPredicate().value(kType).toString() == kDownloaded)
        announceSortedEpisodesChanged();
}

void CDSmartPlaylist::startObserving() {
    // The insert and fetch hooks both lead here; the flag keeps a list from registering twice, and
    // lists outside the main context do not register.
    if (m_observing || !isInMainContext())
        return;
    m_observer = StoreChangeObserver::forContext(managedObjectContext());
    // With no observer the flag stays false, so a later awake hook tries again.
    if (!m_observer)
        return;
    m_observing = true;
    m_observer->observeSmartList(this);
}

void CDSmartPlaylist::stopObserving() {
    // Reached both when the list turns into a fault and when it is destroyed; the second call
    // finds the flag false and does nothing.
    if (!m_observing)
        return;
    m_observer->stopObservingSmartList(this);
    m_observing = false;
    m_observer = nullptr;
}

void CDSmartPlaylist::awakeFromInsert() {
    CDList::awakeFromInsert();
    startObserving();
}

void CDSmartPlaylist::awakeFromFetch() {
    CDList::awakeFromFetch();
    startObserving();
}

void CDSmartPlaylist::willTurnIntoFault() {
    CDList::willTurnIntoFault();
    stopObserving();
}

// Covers a list destroyed without first becoming a fault, whose pointer would otherwise stay in
// the observer's set.
CDSmartPlaylist::~CDSmartPlaylist() {
    stopObserving();
}
