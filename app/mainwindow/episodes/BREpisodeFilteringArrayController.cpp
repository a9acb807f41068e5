/*
 * Narrows and orders the rows of an episode table by feed, filter bar and download state.
 * arrangeObjects() hands the rows to episodesByFilteringArray(), which for a search text asks the
 * store in the background through searchStore() where it can, and otherwise judges the episodes in
 * memory. The store's answer arrives later as a set of primary keys and triggers another
 * arrangement, which then uses it. Saves made meanwhile are numbered by m_saves and noted in
 * m_savedSinceSearch, so that those episodes are judged in memory until a newer answer covers
 * them.
 */
#include "BREpisodeFilteringArrayController.h"

#include "BREpisodeDragItem.h"
#include "BREpisodeServices.h"
#include "BRFilterBar.h"
#include "BackgroundKeyFetch.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectsChange.h"

#include <QMimeData>
#include <QSet>

#include <algorithm>

BREpisodeFilteringArrayController::BREpisodeFilteringArrayController(BREpisodeServices* services,
                                                                     QObject* parent)
    : ArrayController(parent), m_services(services) {
    NotificationCenter::defaultCenter().addObserver(this, BRFilterBar::DidChangeFilterNotification,
                                                    [this](const Notification&) { rearrangeObjects(); });
}

BREpisodeFilteringArrayController::~BREpisodeFilteringArrayController() {
    // The registered block holds this object's pointer, so it must not outlive it.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void BREpisodeFilteringArrayController::setFeed(CDFeed* feed) {
    // Only stored: the rows follow at the next arrangement.
    m_feed = feed;
}

void BREpisodeFilteringArrayController::setFilterBar(BRFilterBar* filterBar) {
    m_filterBar = filterBar;
}

BRFilterBar* BREpisodeFilteringArrayController::filterBar() const {
    return m_filterBar ? m_filterBar.data() : BRFilterBar::mainFilterBar();
}

bool BREpisodeFilteringArrayController::isSearching() const {
    return m_search && m_search->isRunning();
}

bool BREpisodeFilteringArrayController::searchesStore(const BRFilterBar* bar) const {
    // There is no worker for a child context, whose objects do not tell the changes their parent
    // has not saved yet.
    return bar && !bar->searchQuery().isEmpty() && !m_searchUnavailable && m_search;
}

ManagedObjectContext* BREpisodeFilteringArrayController::searchContext() const {
    if (ManagedObjectContext* context = managedObjectContext())
        return context;
    const QList<ManagedObject*> objects = content();
    return objects.isEmpty() ? nullptr : objects.first()->managedObjectContext();
}

void BREpisodeFilteringArrayController::prepareSearch() {
    // Without a context of its own and without content, the worker at hand stays.
    ManagedObjectContext* context = searchContext();
    if (!context || (m_search && m_searchContext == context))
        return;
    delete m_search;
    m_search = nullptr;
    // The old answer came from the old worker's context, so its keys are not carried over.
    m_hasMatches = false;
    // Without a worker searchesStore() is false, and the conditions are judged in memory.
    if (!context->persistentStore() || context->parentContext())
        return;
    m_search = new BackgroundKeyFetch(context, this);
    m_search->prepare();
    m_searchContext = context;
    // The worker is the receiver, so deleting it also ends this connection to its context.
    connect(context, &ManagedObjectContext::didSave, m_search,
            [this](const ObjectsChange& change) { contextDidSave(change); });
}

void BREpisodeFilteringArrayController::searchStore(const Predicate& conditions) {
    // One feed's episodes are few: their texts are compared in place. Other tables ask about the
    // whole library, whose answer serves whatever list they show.
    const Predicate scoped =
        m_feed ? Predicate::andPredicate({Predicate::fromFormat(QStringLiteral("feed == %@"),
                                                                {static_cast<const ManagedObject*>(m_feed)}),
                                          conditions})
               : conditions;
    const QString text = scoped.toString();
    // The predicate's text identifies the question: the same one is not asked again while it runs
    // or once its answer is held.
    if (text == m_searchedConditions && (isSearching() || (m_hasMatches && text == m_matchedConditions)))
        return;
    prepareSearch();
    if (!m_search)
        return;
    m_searchedConditions = text;
    m_search->setComparesInPlace(m_feed != nullptr);
    FetchRequest request(QStringLiteral("Episode"), scoped);
    request.setIncludesSubentities(false);
    // If this is 3 and save 4 comes while the search runs, episodes marked 4 stay noted after the
    // answer and those marked 3 or less are dropped.
    const quint64 askedAtSave = m_saves;
    const bool started =
        m_search->start(request, QString(), [this, text, askedAtSave](const QSet<qint64>& keys, bool ok) {
            m_matchedConditions = text;
            m_matchedEpisodes = ok ? keys : QSet<qint64>(); // a failed search lets no saved episode pass
            m_hasMatches = true;
            // The answer knows what was saved before it was asked.
            m_savedSinceSearch.removeIf(
                [askedAtSave](const auto& entry) { return entry.value() <= askedAtSave; });
            if (!m_savedSinceSearch.isEmpty())
                m_searchedConditions.clear(); // asked again at the next arrangement
            // With m_hasMatches now set, this arrangement filters by the new keys; if
            // m_searchedConditions was cleared it also starts the next search.
            rearrangeObjects();
        });
    if (!started) {
        m_searchUnavailable = true; // the conditions are judged in memory from now on
        m_hasMatches = false;
    }
}

void BREpisodeFilteringArrayController::contextDidSave(const ObjectsChange& change) {
    const BRFilterBar* bar = filterBar();
    if (!searchesStore(bar))
        return; // without a search the answer is dropped anyway
    const Predicate conditions = bar->episodeConditions();
    // An updated episode counts only when one of these keys changed; inserted ones all count.
    const QSet<QString> read = conditions.keyPaths();
    ++m_saves;
    bool concerned = false;
    for (const ManagedObject* object : change.inserted) {
        m_savedSinceSearch.insert(object, m_saves);
        concerned = true;
    }
    for (const ManagedObject* object : change.updated) {
        if (change.changedKeysFor(object).intersects(read)) {
            m_savedSinceSearch.insert(object, m_saves);
            concerned = true;
        }
    }
    // Until an answer asked after this save comes, the episodes it wrote are judged in memory. A
    // running request is left to finish; its answer asks again.
    if (concerned && !isSearching()) {
        // Cleared first, or searchStore() could take the unchanged conditions as already answered
        // and return.
        m_searchedConditions.clear();
        searchStore(conditions);
    }
}

QList<ManagedObject*>
BREpisodeFilteringArrayController::episodesByFilteringArray(const QList<ManagedObject*>& episodes) const {
    const BRFilterBar* bar = filterBar();
    QList<Predicate> conditions;
    // Has to come first in the list: feedOnly below is taken from conditions.first().
    if (m_feed)
        conditions << Predicate::fromFormat(QStringLiteral("feed == %@"),
                                            {static_cast<const ManagedObject*>(m_feed)});
    const Predicate barConditions = bar ? bar->episodeConditions() : Predicate();
    if (!barConditions.isNull())
        conditions << barConditions;
    QList<ManagedObject*> kept = episodes;
    if (!m_searchUnavailable)
        const_cast<BREpisodeFilteringArrayController*>(this)->prepareSearch(); // ready for the first search
    const bool searching = !barConditions.isNull() && searchesStore(bar);
    if (!searching && (m_hasMatches || !m_savedSinceSearch.isEmpty())) {
        // A later search starts afresh rather than from this one's answer.
        auto* self = const_cast<BREpisodeFilteringArrayController*>(this);
        // A request still running could otherwise deliver its answer after the state below is
        // reset.
        if (m_search)
            m_search->cancel();
        self->m_hasMatches = false;
        self->m_matchedEpisodes.clear();
        self->m_matchedConditions.clear();
        self->m_searchedConditions.clear();
        self->m_savedSinceSearch.clear();
    }
    if (searching) {
        auto* self = const_cast<BREpisodeFilteringArrayController*>(this);
        // Comes before m_hasMatches is read, because a search that cannot start clears it and so
        // leads to the in-memory branch.
        self->searchStore(barConditions);
        const Predicate all = Predicate::andPredicate(conditions);
        if (m_hasMatches) {
            // Saved episodes by the store's answer (the last one until the current one comes).
            const Predicate feedOnly = m_feed ? conditions.first() : Predicate();
            kept.removeIf([&](const ManagedObject* o) {
                // The store does not know unsaved changes, and its answer may predate a save, so
                // these episodes are tested against all conditions here.
                if (o->hasChanges() || m_savedSinceSearch.contains(o))
                    return !all.evaluate(o);
                // The keys may still answer the question for an earlier feed, hence the separate
                // feed test.
                return !m_matchedEpisodes.contains(o->primaryKey()) || (m_feed && !feedOnly.evaluate(o));
            });
        } else if (isSearching()) {
            // No answer yet: the rows stay as they are.
            const QList<ManagedObject*>& shown = arrangedObjects();
            const QSet<const ManagedObject*> listed(shown.begin(), shown.end());
            // Episodes that are not shown yet stay out until the answer comes, even if they would
            // match.
            kept.removeIf([&listed](const ManagedObject* o) { return !listed.contains(o); });
        } else {
            kept.removeIf([&all](const ManagedObject* o) { return !all.evaluate(o); });
        }
    } else if (!conditions.isEmpty()) {
        const Predicate all = Predicate::andPredicate(conditions);
        kept.removeIf([&all](const ManagedObject* o) { return !all.evaluate(o); });
    }
    // Applied to whatever the steps above kept, as the download state comes from the services and
    // not from the conditions. Without services the set is empty and no episode passes.
    if (bar && bar->downloadedFilterApplied()) {
        QSet<const ManagedObject*> cached;
        if (BREpisodeServices* services = m_services)
            for (CDEpisode* e : services->cachedEpisodes())
                cached.insert(e);
        kept.removeIf([&cached](const ManagedObject* o) { return !cached.contains(o); });
    }
    return kept;
}

QList<ManagedObject*>
BREpisodeFilteringArrayController::arrangeObjects(const QList<ManagedObject*>& objects) const {
    // The ordered list replaces the content and skips the base class, so deleted objects and the
    // filter predicate are handled here; the filtering only removes rows, so no sort follows. An
    // empty optional falls through to the ordinary path.
    if (m_orderedContent && !sortDescriptors().isEmpty()) {
        if (const std::optional<QList<ManagedObject*>> ordered = m_orderedContent(sortDescriptors())) {
            QList<ManagedObject*> kept;
            kept.reserve(ordered->size());
            const Predicate filter = filterPredicate();
            for (ManagedObject* object : *ordered)
                if (!object->isDeleted() && (filter.isNull() || filter.evaluate(object)))
                    kept.append(object);
            return episodesByFilteringArray(kept);
        }
    }
    QList<ManagedObject*> arranged = episodesByFilteringArray(ArrayController::arrangeObjects(objects));
    SortDescriptor::sort(arranged, sortDescriptors());
    return arranged;
}

QStringList BREpisodeFilteringArrayController::mimeTypes() const {
    return BREpisodeDragItem::writableTypes();
}

QMimeData* BREpisodeFilteringArrayController::mimeData(const QModelIndexList& indexes) const {
    QList<int> rows;
    // A selected row can give several indexes, one per column; rows 5, 2, 5 become 2, 5, so an
    // episode is dragged once and in table order.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    QList<BREpisodeDragItem> items;
    for (int row : rows)
        if (ManagedObject* episode = arrangedObjectAt(row))
            items << BREpisodeDragItem(episode->objectID(), m_dragContainer);
    // Handed to the caller, who owns it, as is the rule for Qt's models.
    auto* data = new QMimeData;
    BREpisodeDragItem::writeItems(items, data);
    return data;
}
