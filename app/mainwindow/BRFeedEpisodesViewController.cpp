/*
 * Shows the unarchived episodes of one feed in a table and remembers that feed's sort order on the
 * feed itself. setFeed turns the feed into a fetch predicate and sort descriptors and hands both
 * to the array controller, which fetches. A new order chosen in the table travels back through
 * sortDescriptorsDidChange to the feed, except while setFeed is applying a stored one. Selection
 * runs both ways between table and controller, with m_syncingSelection breaking the loop.
 */
#include "BRFeedEpisodesViewController.h"

#include "BREpisodeFilteringArrayController.h"
#include "BREpisodeServices.h"
#include "BREpisodeTableCellView.h"
#include "BREpisodeTableView.h"
#include "BRManagedObjectContext.h"
#include "BRToolbar.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "HVTableView.h"
#include "NotificationCenter.h"

#include <QItemSelectionModel>
#include <QWidget>

namespace {
// Both keys live on each feed, so every feed keeps its own order; the direction is stored as
// "OlderFirst" or "NewerFirst".
const QString kSortKey = QStringLiteral("FeedSortKey");
const QString kSortOrder = QStringLiteral("FeedSortOrder");
} // namespace

BRFeedEpisodesViewController::BRFeedEpisodesViewController(QObject* parent)
    : BREpisodesViewController(parent) {}

BRFeedEpisodesViewController::~BRFeedEpisodesViewController() {
    // The observers added in loadView are registered under this object and hold a raw table
    // pointer, so they have to go with it.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// Reads m_feed at the moment of the call, so after a change of feed the predicate must be built
// anew and set before the next fetch.
Predicate BRFeedEpisodesViewController::controllerPredicate() const {
    if (m_feed)
        return Predicate::fromFormat(QStringLiteral("feed == %@ && archived == %@"),
                                     {static_cast<const ManagedObject*>(m_feed), false});
    return Predicate::fromFormat(QStringLiteral("objectHash == nil"));
}

// Turns the stored strings into one descriptor. A feed with "duration" and "NewerFirst" sorts by
// duration, descending; a feed with an unlisted key and "OlderFirst" sorts by pubDate, ascending.
// Without a feed the list is empty.
QList<SortDescriptor> BRFeedEpisodesViewController::feedSortDescriptors() const {
    if (!m_feed)
        return {};
    QString key = m_feed->stringForKey(kSortKey);
    // Only the attributes the sort header offers; anything else stored sorts by date.
    static const QStringList allowed = {QStringLiteral("pubDate"), QStringLiteral("duration"),
                                        QStringLiteral("lastPlayed"), QStringLiteral("lastDownloaded")};
    if (!allowed.contains(key))
        key = QStringLiteral("pubDate");
    // Only the exact text "OlderFirst" gives ascending order; a missing or different value sorts
    // descending.
    return {SortDescriptor(key, m_feed->stringForKey(kSortOrder) == QLatin1String("OlderFirst"))};
}

// Entity, predicate and order are all set before the fetch, so the first result already belongs to
// the current feed and is in its order.
ArrayController* BRFeedEpisodesViewController::_createArrayController() {
    auto* controller = new BREpisodeFilteringArrayController(this);
    controller->setManagedObjectContext(DatabaseManager::sharedDatabaseManager()->objectContext());
    controller->setEntityName(QStringLiteral("Episode"));
    controller->setFetchPredicate(controllerPredicate());
    controller->setSortDescriptors(feedSortDescriptors());
    controller->setAutomaticallyPreparesContent(true);
    controller->setAutomaticallyRearrangesObjects(true);
    controller->setAvoidsEmptySelection(false);
    controller->fetch();
    return controller;
}

void BRFeedEpisodesViewController::setFeed(CDFeed* feed) {
    if (feed == m_feed)
        return;
    // Set before the calls below, because feedSortDescriptors and controllerPredicate both read
    // it.
    m_feed = feed;
    // Marks the change of order as coming from here. Without it sortDescriptorsDidChange would
    // write the fallback back: a feed with no stored order would end up with "pubDate" and
    // "NewerFirst" on it just by being shown.
    m_userAction = true;
    auto* controller = static_cast<BREpisodeFilteringArrayController*>(episodesArrayController());
    controller->setFeed(feed);
    // With no feed the drag container is reset to a default ObjectID, so the previous feed's ID
    // does not linger.
    controller->setDragContainer(feed ? feed->objectID() : ObjectID());
    controller->setSortDescriptors(feedSortDescriptors());
    controller->setFetchPredicate(controllerPredicate());
    controller->fetch();
    controller->rearrangeObjects();
    m_userAction = false;
}

// Keeps only the first descriptor. A key outside the four that feedSortDescriptors allows is
// stored as it is, but reads back as pubDate.
void BRFeedEpisodesViewController::sortDescriptorsDidChange() {
    if (m_userAction || !m_feed)
        return;
    const QList<SortDescriptor> descriptors = episodesArrayController()->sortDescriptors();
    // An empty order leaves what the feed has stored untouched.
    if (descriptors.isEmpty())
        return;
    m_feed->setString(descriptors.first().key(), kSortKey);
    m_feed->setString(descriptors.first().ascending() ? QStringLiteral("OlderFirst")
                                                      : QStringLiteral("NewerFirst"),
                      kSortOrder);
}

QWidget* BRFeedEpisodesViewController::loadView() {
    QWidget* view = BREpisodesViewController::loadView();
    ArrayController* controller = episodesArrayController();
    auto* table = static_cast<BREpisodeTableView*>(tableView());
    // Has to precede the connection to selectionModel() below: setModel gives the view a new
    // selection model, and a connection to the old one would stay silent.
    table->setModel(controller);
    // A view does not take ownership of its delegate, so the table is made its parent.
    table->setItemDelegate(new BREpisodeTableCellView(false, table));
    table->setDragDropMode(QAbstractItemView::DragOnly);
    table->setDeleteHandler([this](const QList<int>& rows) { tableViewShouldDeleteItemAtRowIndexes(rows); });
    table->setDoubleClickHandler([this](int row) { tableViewDoubleClickedRowAtIndex(row); });
    if (toolbar()) {
        toolbar()->setLeftDividerVisible(true);
        toolbar()->setRightDividerVisible(true);
    }

    // The table's selection and the controller's stay one.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, table, controller] {
        if (m_syncingSelection)
            return;
        // setSelectionIndexes can signal selectionChanged, which leads to syncTableSelection; the
        // flag makes that call return instead of rewriting the selection the table is just
        // reporting.
        m_syncingSelection = true;
        controller->setSelectionIndexes(table->selectedRows());
        m_syncingSelection = false;
    });
    connect(controller, &ArrayController::selectionChanged, this, [this] { syncTableSelection(); });
    // Filtering or sorting can move the selected episodes to other rows, so the controller's
    // indexes are applied to the table again.
    connect(controller, &ArrayController::arrangedObjectsChanged, this, [this] { syncTableSelection(); });
    connect(controller, &ArrayController::sortDescriptorsChanged, this,
            [this] { sortDescriptorsDidChange(); });

    // Download progress shows live.
    for (const char* name :
         {"CacheManagerDidUpdateNotification", "CacheManagerDidStartCachingEpisodeNotification",
          "CacheManagerDidFinishCachingEpisodeNotification", "CacheManagerDidClearCacheNotification"})
        NotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(name), [table](const Notification&) { table->viewport()->update(); });
    return view;
}

// Carries the controller's selection to the table. It does nothing while the other direction is
// under way.
void BRFeedEpisodesViewController::syncTableSelection() {
    auto* table = static_cast<BREpisodeTableView*>(tableView());
    if (!table || m_syncingSelection || !table->selectionModel())
        return;
    m_syncingSelection = true;
    QItemSelection selection;
    for (int row : episodesArrayController()->selectionIndexes())
        selection.select(table->model()->index(row, 0), table->model()->index(row, 0));
    // Applied in one call, so the table reports one change. ClearAndSelect replaces the old
    // selection, which also means that no indexes clears it, and Rows widens the column 0 cells to
    // whole rows.
    table->selectionModel()->select(selection,
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingSelection = false;
}

void BRFeedEpisodesViewController::tableViewShouldDeleteItemAtRowIndexes(const QList<int>& rows) {
    if (tableView())
        HVTableView::poofRowIndexes(tableView(), rows);
    // The controller's selection is what goes, whatever rows the table named.
    QList<CDEpisode*> episodes;
    // The episodes are gathered completely before archiving starts, since archived ones no longer
    // match the predicate and may leave the selection.
    for (ManagedObject* o : episodesArrayController()->selectedObjects())
        episodes << static_cast<CDEpisode*>(o);
    archiveEpisodes(episodes);
}

void BRFeedEpisodesViewController::tableViewDoubleClickedRowAtIndex(int row) {
    auto* episode = static_cast<CDEpisode*>(episodesArrayController()->arrangedObjectAt(row));
    // Without a current services object, or without an episode at the row, the double click does
    // nothing.
    if (BREpisodeServices* services = BREpisodeServices::current(); services && episode)
        services->playEpisode(episode, 0);
}
