/*
 * Shows the episodes of one feed that are not archived, in the sort order stored for that feed.
 * setFeed gives the array controller the new feed's sort and predicate and then fetches again,
 * while a sort changed in the table travels back through sortDescriptorsDidChange into
 * StoreSettings. The m_userAction flag keeps the two directions apart, so that loading a feed's
 * sort does not count as a choice to be stored.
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
#include "StoreSettings.h"

#include <QItemSelectionModel>
#include <QWidget>

BRFeedEpisodesViewController::BRFeedEpisodesViewController(const BRWindowPorts& ports, QObject* parent)
    : BREpisodesViewController(ports, parent) {}

BRFeedEpisodesViewController::~BRFeedEpisodesViewController() = default;

Predicate BRFeedEpisodesViewController::controllerPredicate() const {
    if (m_feed)
        return Predicate::fromFormat(QStringLiteral("feed == %@ && archived == %@"),
                                     {static_cast<const ManagedObject*>(m_feed), false});
    return Predicate::fromFormat(QStringLiteral("objectHash == nil"));
}

QList<SortDescriptor> BRFeedEpisodesViewController::feedSortDescriptors() const {
    if (!m_feed)
        return {};
    QString key = StoreSettings::feedSortKey(m_feed);
    // Only the attributes the sort header offers; anything else stored sorts by date.
    if (!sortAttributes().contains(key))
        key = QStringLiteral("pubDate");
    // The older-first setting is used as the ascending flag whatever the key is, and
    // sortDescriptorsDidChange stores it back the same way.
    return {SortDescriptor(key, StoreSettings::feedSortsOlderFirst(m_feed))};
}

ArrayController* BRFeedEpisodesViewController::createArrayController() {
    auto* controller = new BREpisodeFilteringArrayController(ports().episodes, this);
    controller->setManagedObjectContext(DatabaseManager::sharedDatabaseManager()->objectContext());
    controller->setEntityName(QStringLiteral("Episode"));
    controller->setFetchPredicate(controllerPredicate());
    controller->setSortDescriptors(feedSortDescriptors());
    controller->setAutomaticallyPreparesContent(true);
    controller->setAutomaticallyRearrangesObjects(true);
    controller->setAvoidsEmptySelection(false);
    // The fetch comes last because it needs the context, entity, predicate and sort set above.
    controller->fetch();
    return controller;
}

void BRFeedEpisodesViewController::setFeed(CDFeed* feed) {
    if (feed == m_feed)
        return;
    // The member changes first: feedSortDescriptors and controllerPredicate below both read it.
    m_feed = feed;
    // Raised while the sort is set from the settings. Otherwise sortDescriptorsDidChange would
    // write it back, and a stored key that fell back to pubDate would be overwritten by the
    // fallback.
    m_userAction = true;
    auto* controller = static_cast<BREpisodeFilteringArrayController*>(episodesArrayController());
    controller->setFeed(feed);
    controller->setDragContainer(feed ? feed->objectID() : ObjectID());
    controller->setSortDescriptors(feedSortDescriptors());
    controller->setFetchPredicate(controllerPredicate());
    controller->fetch();
    controller->rearrangeObjects();
    m_userAction = false;
}

void BRFeedEpisodesViewController::sortDescriptorsDidChange() {
    if (m_userAction || !m_feed)
        return;
    const QList<SortDescriptor> descriptors = episodesArrayController()->sortDescriptors();
    if (descriptors.isEmpty())
        return;
    // Only the first descriptor is kept, since feedSortDescriptors reads back a single key and
    // direction.
    StoreSettings::setFeedSortKey(m_feed, descriptors.first().key());
    StoreSettings::setFeedSortsOlderFirst(m_feed, descriptors.first().ascending());
}

QWidget* BRFeedEpisodesViewController::loadView() {
    QWidget* view = BREpisodesViewController::loadView();
    ArrayController* controller = episodesArrayController();
    auto* table = static_cast<BREpisodeTableView*>(tableView());
    table->setModel(controller);
    table->setItemDelegate(new BREpisodeTableCellView(false, ports(), table));
    table->setDragDropMode(QAbstractItemView::DragOnly);
    table->setDeleteHandler([this](const QList<int>& rows) { tableViewShouldDeleteItemAtRowIndexes(rows); });
    table->setDoubleClickHandler([this](int row) { tableViewDoubleClickedRowAtIndex(row); });
    if (toolbar()) {
        toolbar()->setLeftDividerVisible(true);
        toolbar()->setRightDividerVisible(true);
    }

    bindTableToArrayController();
    connect(controller, &ArrayController::sortDescriptorsChanged, this,
            [this] { sortDescriptorsDidChange(); });
    return view;
}

void BRFeedEpisodesViewController::tableViewShouldDeleteItemAtRowIndexes(const QList<int>& rows) {
    // The effect runs before archiving, while the row numbers still point at the rows that go.
    if (tableView())
        HVTableView::poofRowIndexes(tableView(), rows);
    // The controller's selection is what goes, whatever rows the table named.
    QList<CDEpisode*> episodes;
    // The selection is copied into its own list first, because archiving can change what the table
    // holds.
    for (ManagedObject* o : episodesArrayController()->selectedObjects())
        episodes << static_cast<CDEpisode*>(o);
    archiveEpisodes(episodes);
}
