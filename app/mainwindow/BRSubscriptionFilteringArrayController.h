#pragma once

#include "ArrayController.h"

#include <functional>

// The array controller of the subscriptions pane: its content (the subscribed, visible feeds)
// passed through the filter bar's active filters, then ordered by its sort descriptors. Content
// that holds a feed not saved yet is arranged unfiltered, so a new subscription always shows. It
// rearranges itself when the filter bar announces a change of its filters.
class BRSubscriptionFilteringArrayController : public ArrayController {
    Q_OBJECT
public:
    static const QString kFilterDidChangeNotification; // "BRFilterBarDidChangeFilterNotification"

    explicit BRSubscriptionFilteringArrayController(QObject* parent = nullptr);

    // A condition on feeds in place of the main filter bar's filters (none: the filter bar's).
    using FilterProvider = std::function<Predicate()>;
    void setFilterProvider(FilterProvider provider) { m_filterProvider = std::move(provider); }

protected:
    QList<ManagedObject*> arrangeObjects(const QList<ManagedObject*>& objects) const override;

private:
    FilterProvider m_filterProvider;
};
