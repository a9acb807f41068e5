// What every view and manager needs of a stored feed: its cached counts, last played and
// published dates, displayed title, episode lists in the feed's order and its podcast-scheme URL.
#include "CDFeed.h"

#include "CDEpisode.h"
#include "DatabaseManager.h"
#include "ManagedObjectContext.h"
#include "StoreChangeObserver.h"
#include "StoreDownloads.h"
#include "StoreLogging.h"
#include "StoreSettings.h"

namespace {

const QString kUserDefinedFeedName = QStringLiteral("UserDefinedFeedName");

// Both fetched episode lists start from this request and differ only in direction and limit, so a
// change to the predicate here reaches sortedEpisodes and chronologicallySortedEpisodes alike.
FetchRequest unarchivedEpisodes(const CDFeed* feed, bool ascending) {
    FetchRequest request(
        QStringLiteral("Episode"),
        Predicate::fromFormat(QStringLiteral("feed == %@ AND archived == %@"), {feed, false}),
        {SortDescriptor(QStringLiteral("pubDate"), ascending)});
    request.setIncludesSubentities(false);
    return request;
}

// Without a context this gives -1, and a negative count from a failed request is logged and handed
// on. Since -1 is also the callers' mark for a stale count, a result of -1 is not kept as an
// answer: the next read counts again.
qint64 countOf(const CDFeed* feed, const Predicate& predicate) {
    ManagedObjectContext* context = feed->managedObjectContext();
    if (!context)
        return -1;
    Error error;
    const qint64 count =
        context->countForFetchRequest(FetchRequest(QStringLiteral("Episode"), predicate), &error);
    if (count < 0)
        qCWarning(lcStore).noquote() << QStringLiteral("error counting episodes: %1").arg(error.toString());
    return count;
}

} // namespace

void CDFeed::awakeFromInsert() {
    CDBase::awakeFromInsert();
    // A new feed starts with nothing to count.
    m_episodesCount = 0;
    m_unplayedCount = 0;
    StoreChangeObserver::forContext(managedObjectContext());
}

// What is counted is unknown for a fetched feed, so both counts start stale and the first read of
// each runs its request. Opening a long list of feeds thus costs no counting by itself.
void CDFeed::awakeFromFetch() {
    CDBase::awakeFromFetch();
    m_episodesCount = -1;
    m_unplayedCount = -1;
    StoreChangeObserver::forContext(managedObjectContext());
}

// A const read may fill the mutable cache. A feed without a context cannot count, so callers see
// -1 if the value was stale.
qint64 CDFeed::episodesCount() const {
    if (m_episodesCount == -1 && managedObjectContext())
        m_episodesCount = countOf(
            this, Predicate::fromFormat(QStringLiteral("feed == %@ AND archived == %@"), {this, false}));
    return m_episodesCount;
}

qint64 CDFeed::unplayedCount() const {
    if (m_unplayedCount == -1 && managedObjectContext())
        m_unplayedCount = countOf(
            this, Predicate::fromFormat(QStringLiteral("feed == %@ AND consumed == %@ AND archived == %@"),
                                        {this, false, false}));
    return m_unplayedCount;
}

// Both counts go stale before either change is announced, so an observer that reads one of them in
// response gets a fresh count instead of the old one. The starred count is not touched.
void CDFeed::invalidateCounts() {
    m_unplayedCount = -1;
    m_episodesCount = -1;
    didChangeValueForKey(QStringLiteral("unplayedCount"));
    didChangeValueForKey(QStringLiteral("episodesCount"));
}

QDateTime CDFeed::lastPlayed() const {
    QDateTime latest;
    for (const CDEpisode* e : episodes()) {
        const QDateTime d = e->lastPlayed();
        // The first valid date is taken as it comes and later ones must beat it; episodes without
        // a date are skipped. With none, 3 May and 1 May the result is 3 May, and with no dates at
        // all it stays invalid.
        if (d.isValid() && (!latest.isValid() || d > latest))
            latest = d;
    }
    return latest;
}

QDateTime CDFeed::lastPubDate() const {
    QDateTime latest;
    for (const CDEpisode* e : episodes()) {
        const QDateTime d = e->pubDate();
        if (d.isValid() && (!latest.isValid() || d > latest))
            latest = d;
    }
    return latest;
}

QString CDFeed::displayTitle() const {
    const QString own = stringForKey(kUserDefinedFeedName);
    // Only a null string falls back to the feed's title; an empty but non-null name would be shown
    // as it is.
    return own.isNull() ? title() : own;
}

void CDFeed::setDisplayTitle(const QString& displayTitle) {
    // Qt treats null and empty strings as equal here, so an empty title for a feed without a name
    // of its own writes nothing.
    if (displayTitle != stringForKey(kUserDefinedFeedName))
        setString(displayTitle, kUserDefinedFeedName);
}

QList<CDEpisode*> CDFeed::sortedEpisodes() const {
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return {};
    return context->fetch<CDEpisode>(unarchivedEpisodes(this, StoreSettings::feedSortsOlderFirst(this)));
}

QList<CDEpisode*> CDFeed::chronologicallySortedEpisodes(int limit) const {
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return {};
    Error error;
    FetchRequest request = unarchivedEpisodes(this, false);
    // The limit applies after the newest-first sort, so a limit of 5 keeps the five latest
    // episodes and not five arbitrary ones.
    request.setFetchLimit(limit);
    const QList<CDEpisode*> episodes = context->fetch<CDEpisode>(request, &error);
    if (!error.isNull())
        qCWarning(lcStore).noquote()
            << QStringLiteral("error getting sorted episodes: %1").arg(error.toString());
    return episodes;
}

// Filters the episodes relationship in memory instead of sending a fetch request. The list is held
// as ManagedObject pointers because the shared sort works on those; only CDEpisode objects go in,
// which is what makes the cast back valid.
QList<CDEpisode*> CDFeed::unplayedEpisodes() const {
    QList<ManagedObject*> unplayed;
    for (CDEpisode* e : episodes())
        if (!e->archived() && !e->consumed())
            unplayed << e;
    SortDescriptor::sort(
        unplayed, {SortDescriptor(QStringLiteral("pubDate"), StoreSettings::feedSortsOlderFirst(this))});
    QList<CDEpisode*> sorted;
    sorted.reserve(unplayed.size());
    for (ManagedObject* o : std::as_const(unplayed))
        sorted << static_cast<CDEpisode*>(o);
    return sorted;
}

Url CDFeed::sourceURLAsPcastURL() const {
    const QString source = sourceURL_();
    if (source.isEmpty())
        return {};
    // The cut keeps the colon: for a source starting with "https:" the colon is at index 5, and
    // everything from there on is put behind "podcast".
    const qsizetype colon = source.indexOf(QLatin1Char(':'));
    // Without a scheme the whole address follows the new one.
    return Url(QStringLiteral("podcast") + (colon < 0 ? QStringLiteral(":") + source : source.mid(colon)));
}

// Gives 0 when there is no database manager or it has no download manager, so a caller cannot tell
// that case from a feed without downloads.
qint64 CDFeed::downloadedCount() {
    const DatabaseManager* manager = DatabaseManager::existingDatabaseManager();
    StoreDownloads* downloads = manager ? manager->downloads() : nullptr;
    return downloads ? downloads->numberOfCachedEpisodesForFeed(this) : 0;
}

// An unknown key gives an invalid QVariant. Invalid dates are turned into the same, so that a
// missing date reads as no value and not as a QVariant holding an invalid QDateTime.
QVariant CDFeed::behaviourValueForKey(const QString& key) const {
    if (key == QLatin1String("episodesCount"))
        return episodesCount();
    if (key == QLatin1String("unplayedCount"))
        return unplayedCount();
    if (key == QLatin1String("starredCount"))
        return starredCount();
    if (key == QLatin1String("lastPlayed")) {
        const QDateTime d = lastPlayed();
        return d.isValid() ? QVariant(d) : QVariant();
    }
    if (key == QLatin1String("lastPubDate")) {
        const QDateTime d = lastPubDate();
        return d.isValid() ? QVariant(d) : QVariant();
    }
    if (key == QLatin1String("displayTitle"))
        return displayTitle();
    // The download count is a non-const method, while key lookup is const, hence the cast.
    if (key == QLatin1String("downloadedCount"))
        return const_cast<CDFeed*>(this)->downloadedCount();
    return {};
}
