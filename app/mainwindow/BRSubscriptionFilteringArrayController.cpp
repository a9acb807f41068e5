/*
 * Narrows the subscriptions before the base class arranges them. The condition comes from a filter
 * provider if one is set, otherwise from the main filter bar, and a filter notification runs the
 * arrangement again.
 */
#include "BRSubscriptionFilteringArrayController.h"

#include "BRFeedFilter.h"
#include "BRFilterBar.h"
#include "ManagedObject.h"
#include "NotificationCenter.h"

#include <algorithm>

const QString BRSubscriptionFilteringArrayController::kFilterDidChangeNotification =
    QStringLiteral("BRFilterBarDidChangeFilterNotification");

BRSubscriptionFilteringArrayController::BRSubscriptionFilteringArrayController(QObject* parent) : ArrayController(parent) {
    NotificationCenter::defaultCenter().addObserver(this, kFilterDidChangeNotification,
                                                    [this](const Notification&) { rearrangeObjects(); });
}

QList<ManagedObject*> BRSubscriptionFilteringArrayController::arrangeObjects(const QList<ManagedObject*>& objects) const {
    QList<ManagedObject*> candidates = objects;
    // One unsaved object is enough to bypass the provider for the whole list; the filter bar
    // branch is then tried instead.
    const bool holdsUnsaved =
        std::any_of(objects.begin(), objects.end(), [](const ManagedObject* o) { return o->isInserted(); });
    if (m_filterProvider && !holdsUnsaved) {
        const Predicate filter = m_filterProvider();
        // A null predicate means no condition, so every candidate stays.
        if (!filter.isNull())
            candidates.removeIf([&filter](const ManagedObject* o) { return !filter.evaluate(o); });
    } else if (const BRFilterBar* filterBar = BRFilterBar::mainFilterBar(); filterBar && managedObjectContext()) {
        candidates = BRFeedFilter::feedsByFilteringArray(candidates, filterBar, managedObjectContext());
    }
    return ArrayController::arrangeObjects(candidates);
}
