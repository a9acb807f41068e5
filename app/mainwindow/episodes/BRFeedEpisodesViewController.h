#pragma once

#include "BREpisodesViewController.h"
#include "Predicate.h"
#include "SortDescriptor.h"

class BREpisodeFilteringArrayController;
class CDFeed;

// The episode table of the one subscription selected in the subscriptions pane: its episodes
// that are not archived, sorted by the subscription's own sort key and order; a sort the user
// chooses is written back into the subscription's settings.
class BRFeedEpisodesViewController : public BREpisodesViewController {
    Q_OBJECT
public:
    explicit BRFeedEpisodesViewController(const BRWindowPorts& ports, QObject* parent = nullptr);
    ~BRFeedEpisodesViewController() override;

    CDFeed* feed() const { return m_feed; }
    void setFeed(CDFeed* feed);

    Predicate controllerPredicate() const;
    // One descriptor from the feed's "FeedSortKey" and "FeedSortOrder"; none without a feed.
    QList<SortDescriptor> feedSortDescriptors() const;

    // What the table asks of its controller.
    void tableViewShouldDeleteItemAtRowIndexes(const QList<int>& rows);

protected:
    ArrayController* createArrayController() override;
    QWidget* loadView() override;

private:
    void sortDescriptorsDidChange();

    CDFeed* m_feed = nullptr;
    bool m_userAction = false;
};
