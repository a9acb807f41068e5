// Manual lists: an ordered array of episodes kept in memory, edited in place by the list's own
// operations and dropped when the memberships change from elsewhere (a sync, a deletion).
#include "CDPlaylist.h"

#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDPlaylistEpisode.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "StoreChangeObserver.h"

#include <algorithm>

const QString CDPlaylist::DidChangeEpisodesNotification =
    QStringLiteral("CDPlaylistDidChangeEpisodesNotification");

namespace {

// Sets the list's user-action flag for the life of the scope.
class UserAction {
public:
    explicit UserAction(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    // Puts the former value back instead of clearing the flag, so an inner scope that ends does
    // not switch off an outer one.
    ~UserAction() { m_flag = m_was; }

private:
    bool& m_flag;
    bool m_was;
};

// The memberships' counterpart of CDList::isInMainContext, which they cannot call because they are
// not lists. A context with a parent, such as a sync's scratch context, does not qualify.
bool isMainContextOf(const ManagedObject* object) {
    const ManagedObjectContext* context = object->managedObjectContext();
    return context && !context->parentContext() && context->inherits("BRManagedObjectContext");
}

} // namespace

QList<CDPlaylistEpisode*> CDPlaylist::sortedMemberships() const {
    QList<CDPlaylistEpisode*> memberships;
    for (CDPlaylistEpisode* m : playlistEpisodes())
        if (!m->isDeleted() && m->episode())
            memberships << m;
    // Equal ranks are settled by primary key, so the order is the same on every rebuild: ranks 2,
    // 1, 2 with keys 7, 9, 4 come out as keys 9, 4, 7.
    std::stable_sort(
        memberships.begin(), memberships.end(), [](const CDPlaylistEpisode* a, const CDPlaylistEpisode* b) {
            return a->rank() != b->rank() ? a->rank() < b->rank() : a->primaryKey() < b->primaryKey();
        });
    return memberships;
}

// A null pointer means the order was not built yet, while an empty list is a built result for a
// list without episodes. The returned reference is valid only until dropCache, so callers must not
// hold it across anything that may drop the order.
QList<CDEpisode*>& CDPlaylist::cache() {
    if (!m_cache) {
        m_cache = std::make_unique<QList<CDEpisode*>>();
        for (CDPlaylistEpisode* m : sortedMemberships())
            m_cache->append(m->episode());
    }
    return *m_cache;
}

void CDPlaylist::dropCache() {
    m_cache.reset();
}

QList<CDEpisode*> CDPlaylist::sortedEpisodes() {
    return cache();
}

qint64 CDPlaylist::numberOfEpisodes() {
    if (m_cache)
        return m_cache->size();
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return 0;
    const qint64 count = context->countForFetchRequest(FetchRequest(
        QStringLiteral("PlaylistEpisode"), Predicate::fromFormat(QStringLiteral("list == %@"), {this})));
    // A negative count, the sign of a failed request, is reported as 0.
    return std::max<qint64>(count, 0);
}

void CDPlaylist::addEpisode(CDEpisode* episode) {
    ManagedObjectContext* context = managedObjectContext();
    if (!episode || !context)
        return;
    // An episode is in a list once: adding it again changes nothing.
    qint32 highest = 0;
    // Looks for a duplicate and the highest rank in one pass. With ranks 1, 2 and 5 the new
    // membership gets 6; in an empty list it gets 1.
    for (CDPlaylistEpisode* m : playlistEpisodes()) {
        if (m->isDeleted())
            continue;
        if (m->episode() == episode)
            return;
        highest = std::max(highest, m->rank());
    }
    // While the flag is set, clearCacheWhenChangingExternally returns at once. Without it, a
    // report of this very edit could drop the kept order while the reference below still points to
    // it.
    UserAction action(m_userAction);
    QList<CDEpisode*>& episodes = cache();
    auto* membership = context->insert<CDPlaylistEpisode>(QStringLiteral("PlaylistEpisode"));
    membership->setList(this);
    membership->setEpisode(episode);
    membership->setRank(highest + 1);
    if (!episodes.contains(episode))
        episodes.append(episode);
    announceSortedEpisodesChanged();
}

void CDPlaylist::removeEpisode(CDEpisode* episode) {
    ManagedObjectContext* context = managedObjectContext();
    if (!episode || !context)
        return;
    UserAction action(m_userAction);
    // The loop runs over a returned copy of the relationship, so unlinking and deleting
    // memberships does not disturb it.
    for (CDPlaylistEpisode* m : playlistEpisodes()) {
        if (m->episode() != episode)
            continue;
        m->setList(nullptr);
        context->deleteObject(m);
    }
    // An order that was never built needs no edit, as the next read builds it from what is left.
    if (m_cache)
        m_cache->removeAll(episode);
    announceSortedEpisodesChanged();
}

// The index counts in the kept order, which is built if needed; one out of range is ignored.
void CDPlaylist::removeEpisodeAtIndex(qint64 index) {
    const QList<CDEpisode*>& episodes = cache();
    if (index < 0 || index >= episodes.size())
        return;
    removeEpisode(episodes.at(index));
}

void CDPlaylist::removeEpisodesFromFeed(CDFeed* feed) {
    // Works on a copy, since removeEpisode edits the kept order during the loop. Observers are
    // told once per removed episode.
    const QList<CDEpisode*> episodes = cache();
    for (CDEpisode* e : episodes)
        if (e->feed() == feed)
            removeEpisode(e);
}

void CDPlaylist::removeAllEpisodes() {
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    UserAction action(m_userAction);
    for (CDPlaylistEpisode* m : playlistEpisodes())
        context->deleteObject(m);
    // Dropped instead of edited: the next read rebuilds the order and leaves out memberships that
    // are marked deleted.
    dropCache();
    announceSortedEpisodesChanged();
}

void CDPlaylist::removeAllPlayedEpisodes() {
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    UserAction action(m_userAction);
    // A membership without an episode has no played state and stays.
    for (CDPlaylistEpisode* m : playlistEpisodes())
        if (CDEpisode* e = m->episode(); e && e->consumed())
            context->deleteObject(m);
    dropCache();
    announceSortedEpisodesChanged();
}

void CDPlaylist::reorderEpisodeFromIndex(qint64 from, qint64 to) {
    QList<CDEpisode*>& episodes = cache();
    // Only memberships that name an episode are listed, so only those take part.
    QList<CDPlaylistEpisode*> memberships = sortedMemberships();
    const qint64 size = episodes.size();
    // The same two positions are applied to both lists, so they must match entry for entry. If
    // their sizes differ, nothing is moved.
    if (from < 0 || to < 0 || from >= size || to >= size || memberships.size() != size)
        return;
    UserAction action(m_userAction);
    episodes.move(from, to);
    memberships.move(from, to);
    // Renumbers every listed membership, which also closes gaps and ends ties. Moving 0 to 2 in A,
    // B, C gives B, C, A with ranks 1, 2, 3.
    for (qsizetype i = 0; i < memberships.size(); ++i)
        memberships[i]->setRank(qint32(i + 1));
    announceSortedEpisodesChanged();
}

void CDPlaylist::clearCacheWhenChangingExternally() {
    if (m_userAction)
        return;
    // Dropped before anyone is told, so that observers who read the list in response get the new
    // order.
    dropCache();
    announceSortedEpisodesChanged();
    NotificationCenter::defaultCenter().post(DidChangeEpisodesNotification, managedObjectContext(),
                                             {{kPlaylistListKey, QVariant::fromValue<ManagedObject*>(this)}});
}

// May be called repeatedly; registration happens once. The flag is set only after an observer was
// found, so a failed attempt leaves the list unregistered and free to try again at the next awake.
void CDPlaylist::startObserving() {
    if (m_observing || !isInMainContext())
        return;
    m_observer = StoreChangeObserver::forContext(managedObjectContext());
    if (!m_observer)
        return;
    m_observer->observePlaylist(this);
    m_observing = true;
}

// Uses the remembered observer instead of asking the context again, and does nothing on a second
// call, because both turning into a fault and destruction end up here.
void CDPlaylist::stopObserving() {
    if (!m_observing)
        return;
    m_observer->stopObservingPlaylist(this);
    m_observing = false;
    m_observer = nullptr;
}

void CDPlaylist::awakeFromInsert() {
    CDList::awakeFromInsert();
    startObserving();
}

void CDPlaylist::awakeFromFetch() {
    CDList::awakeFromFetch();
    startObserving();
}

void CDPlaylist::willTurnIntoFault() {
    CDList::willTurnIntoFault();
    // The episode pointers are let go with the list's data; a later fetch registers the list anew.
    dropCache();
    stopObserving();
}

CDPlaylist::~CDPlaylist() {
    // Covers a list destroyed without turning into a fault first, which would otherwise leave the
    // observer with a dangling pointer.
    stopObserving();
}

// ---- memberships ----

void CDPlaylistEpisode::awakeFromInsert() {
    CDBase::awakeFromInsert();
    // Like lists, memberships register once and only in the main context, whether they were
    // inserted or fetched.
    if (m_observing || !isMainContextOf(this))
        return;
    if ((m_observer = StoreChangeObserver::forContext(managedObjectContext()))) {
        m_observer->observeMembership(this);
        m_observing = true;
    }
}

void CDPlaylistEpisode::awakeFromFetch() {
    CDBase::awakeFromFetch();
    if (m_observing || !isMainContextOf(this))
        return;
    if ((m_observer = StoreChangeObserver::forContext(managedObjectContext()))) {
        m_observer->observeMembership(this);
        m_observing = true;
    }
}

// Follows the same rule as the list's own stopObserving: harmless when not registered, and needed
// before the object goes away.
void CDPlaylistEpisode::stopObserving() {
    if (!m_observing)
        return;
    m_observer->stopObservingMembership(this);
    m_observing = false;
    m_observer = nullptr;
}

void CDPlaylistEpisode::willTurnIntoFault() {
    CDBase::willTurnIntoFault();
    stopObserving();
}

CDPlaylistEpisode::~CDPlaylistEpisode() {
    stopObserving();
}
