/*
 * Decides which episodes a table shows and in what order, and packs dragged rows. Arranging starts
 * from a store-ordered list if the provider answers, else from the base class's arrangement; both
 * then pass through the feed, filter bar and download conditions. A filter bar's notification
 * arranges everything anew, while setting the feed or the bar only stores it for the next
 * arranging.
 */
#include "BREpisodeFilteringArrayController.h"

#include "BREpisodeDragItem.h"
#include "BREpisodeServices.h"
#include "BRFilterBar.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "NotificationCenter.h"

#include <QMimeData>
#include <QSet>

#include <algorithm>

BREpisodeFilteringArrayController::BREpisodeFilteringArrayController(QObject* parent)
    : ArrayController(parent) {
    NotificationCenter::defaultCenter().addObserver(this, BRFilterBar::DidChangeFilterNotification,
                                                    [this](const Notification&) { rearrangeObjects(); });
}

BREpisodeFilteringArrayController::~BREpisodeFilteringArrayController() {
    // The observer's handler captures this, so it must not outlive the controller.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void BREpisodeFilteringArrayController::setFeed(CDFeed* feed) {
    m_feed = feed;
}

void BREpisodeFilteringArrayController::setFilterBar(BRFilterBar* filterBar) {
    m_filterBar = filterBar;
}

BRFilterBar* BREpisodeFilteringArrayController::filterBar() const {
    // The QPointer turns null once the bar is destroyed, and the main bar then applies again.
    return m_filterBar ? m_filterBar.data() : BRFilterBar::mainFilterBar();
}

QList<ManagedObject*>
BREpisodeFilteringArrayController::episodesByFilteringArray(const QList<ManagedObject*>& episodes) const {
    const BRFilterBar* bar = filterBar();
    QList<Predicate> conditions;
    if (m_feed)
        conditions << Predicate::fromFormat(QStringLiteral("feed == %@"),
                                            {static_cast<const ManagedObject*>(m_feed)});
    if (bar) {
        const Predicate c = bar->episodeConditions();
        if (!c.isNull())
            conditions << c;
    }
    QList<ManagedObject*> kept = episodes;
    if (!conditions.isEmpty()) {
        const Predicate all = Predicate::andPredicate(conditions);
        kept.removeIf([&all](const ManagedObject* o) { return !all.evaluate(o); });
    }
    // Downloads are looked up in one set built per call, not asked episode by episode. Without
    // installed services the set is empty, so this filter then removes every episode.
    if (bar && bar->downloadedFilterApplied()) {
        QSet<const ManagedObject*> cached;
        if (BREpisodeServices* services = BREpisodeServices::current())
            for (CDEpisode* e : services->cachedEpisodes())
                cached.insert(e);
        kept.removeIf([&cached](const ManagedObject* o) { return !cached.contains(o); });
    }
    return kept;
}

QList<ManagedObject*>
BREpisodeFilteringArrayController::arrangeObjects(const QList<ManagedObject*>& objects) const {
    if (m_orderedContent && !sortDescriptors().isEmpty()) {
        // This path skips the base class, so deleted objects and the filter predicate are handled
        // here. Removing entries keeps the provider's order, so no sort follows. An empty list is
        // still an answer; only nullopt falls through.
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
    // A row selected across several columns arrives once per column: rows 5, 2, 2 become 2, 5, and
    // each gives one item.
    for (const QModelIndex& index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    QList<BREpisodeDragItem> items;
    for (int row : rows)
        if (ManagedObject* episode = arrangedObjectAt(row))
            items << BREpisodeDragItem(episode->objectID(), m_dragContainer);
    auto* data = new QMimeData;
    BREpisodeDragItem::writeItems(items, data);
    return data;
}
