#pragma once

#include "ArrayController.h"

#include <QSet>

#include <functional>

class BREpisodeServices;
class BackgroundKeyFetch;

// The array controller of the subscriptions pane: its content (the subscribed, visible feeds)
// passed through the filter bar's active filters, then ordered by its sort descriptors. Content
// that holds a feed not saved yet is arranged unfiltered, so a new subscription always shows. It
// rearranges itself when the filter bar announces a change of its filters.
//
// Which feeds have episodes matching the filter bar's conditions (a search reads every episode's
// notes) is asked of the store off the main thread; the list keeps the last answer until the new
// one arrives, and an answer to conditions since replaced is dropped. Saves ask again.
class BRSubscriptionFilteringArrayController : public ArrayController {
    Q_OBJECT
public:
    static const QString kFilterDidChangeNotification; // "BRFilterBarDidChangeFilterNotification"

    // The download filter asks `services` which episodes are downloaded.
    explicit BRSubscriptionFilteringArrayController(BREpisodeServices* services, QObject* parent = nullptr);
    ~BRSubscriptionFilteringArrayController() override;

    // A condition on feeds in place of the main filter bar's filters (none: the filter bar's).
    using FilterProvider = std::function<Predicate()>;
    void setFilterProvider(FilterProvider provider) { m_filterProvider = std::move(provider); }

    // True while the store is being asked for the feeds matching the current conditions.
    bool isSearching() const;

protected:
    QList<ManagedObject*> arrangeObjects(const QList<ManagedObject*>& objects) const override;

private:
    // The store's worker, made ahead of the first search.
    void prepareSearch();
    // Starts asking for the feeds matching the conditions unless that answer is known or coming.
    void searchStore(const Predicate& conditions, bool again);

    FilterProvider m_filterProvider;
    BackgroundKeyFetch* m_search = nullptr;
    QMetaObject::Connection m_saveConnection;
    QString m_searchedConditions; // what the running or last request asked
    QString m_matchedConditions;  // what m_matchedFeeds answers
    QSet<qint64> m_matchedFeeds;
    BREpisodeServices* m_services = nullptr;
    bool m_hasMatches = false;
    bool m_searchUnavailable = false; // the store cannot be asked off the main thread
};
