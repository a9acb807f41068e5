/*
 * Runs the subscriptions pane: loadView sets up an array controller that fetches the feeds, puts a
 * table over it and connects both to database changes and refresh notifications. Menu items and
 * shortcuts carry action names, which commands() maps to a method and, for some, to a validation
 * that also stores the target feeds in the item. Subscribing, reloading and artwork go out through
 * m_ports or through handlers set from outside, which may be missing. Dragging a feed ends in
 * moveFeed, which rewrites the ranks that define the list's own order. Methods that use the array
 * controller need the view to have been loaded.
 */
#include "BRSubscriptionsViewController.h"

#include "BRCommandTable.h"

#include "AlertPresenter.h"
#include "BRActivity.h"
#include "BRActivityManager.h"
#include "BRArtworkSource.h"
#include "BRManagedObjectContext.h"
#include "BRSubscriptionDragItem.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BRSubscriptionManaging.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "FormattedText.h"
#include "Localization.h"
#include "MainWindowLogging.h"
#include "NotificationCenter.h"
#include "ObjectsChange.h"
#include "PasteboardTypes.h"
#include "SubscriptionManager.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>

#include <algorithm>

namespace {

// These strings tie a menu item to its entry in commands(); menu() and the table there have to use
// the same ones.
const QString kRename = QStringLiteral("renameSelection:");
const QString kReload = QStringLiteral("reloadSelection:");
const QString kRecover = QStringLiteral("recoverSelection:");
const QString kUnsubscribe = QStringLiteral("unsubscribeSelection:");
const QString kCopyURL = QStringLiteral("copyPodcastURLSelection:");
const QString kSettings = QStringLiteral("settingsSelection:");
const QString kRefresh = QStringLiteral("refreshSubscriptions:");
const QString kAddSubscription = QStringLiteral("addSubscription:");
const QString kTools = QStringLiteral("tools:");
const QString kAddActivity = QStringLiteral("addActivity:");
const QString kRemoveActivity = QStringLiteral("removeActivity:");

SortDescriptor rankAscending() {
    return SortDescriptor(QStringLiteral("rank"), true);
}

// The feeds whose rows show something a change may have moved: the changed feeds and the feeds
// of the changed episodes. All: a deleted episode that no longer names its feed.
QSet<const ManagedObject*> feedsTouchedBy(const ObjectsChange& change, bool* all) {
    // Being a set, it makes ten changed episodes of one feed cost a single row refresh. Objects
    // that are neither feeds nor episodes add nothing.
    QSet<const ManagedObject*> feeds;
    *all = false;
    for (const QList<ManagedObject*>* objects : {&change.inserted, &change.updated, &change.deleted}) {
        for (ManagedObject* object : *objects) {
            if (auto* feed = dynamic_cast<CDFeed*>(object)) {
                feeds.insert(feed);
            } else if (auto* episode = dynamic_cast<CDEpisode*>(object)) {
                if (CDFeed* owner = episode->feed())
                    feeds.insert(owner);
                else
                    *all = true;
            }
        }
    }
    return feeds;
}

} // namespace

BRSubscriptionsViewController::BRSubscriptionsViewController(const BRWindowPorts& ports, QObject* parent)
    : BRSourceListViewController(parent), m_ports(ports) {
    setObjectName(QStringLiteral("BRSubscriptionsViewController"));
}

BRSubscriptionsViewController::~BRSubscriptionsViewController() = default;

// A context set on this controller takes precedence over the shared database's.
ManagedObjectContext* BRSubscriptionsViewController::objectContext() const {
    return m_context ? m_context.data() : DatabaseManager::sharedDatabaseManager()->objectContext();
}

// Asks for the view first, because m_tableView is set in loadView.
BRSubscriptionTableView* BRSubscriptionsViewController::tableView() {
    view();
    return m_tableView;
}

QWidget* BRSubscriptionsViewController::loadView() {
    // The feeds: subscribed and not parked, in their own order, fetched at once.
    m_feedArrayController = new BRSubscriptionFilteringArrayController(m_ports.episodes, this);
    m_feedArrayController->setManagedObjectContext(objectContext());
    m_feedArrayController->setEntityName(QStringLiteral("Feed"));
    // Parked feeds are still subscribed and keep a rank although they are not listed, which is why
    // moveFeed fetches with a wider predicate.
    m_feedArrayController->setFetchPredicate(
        Predicate::fromFormat(QStringLiteral("subscribed == %@ && parked == %@"), {true, false}));
    m_feedArrayController->setSortDescriptors({rankAscending()});
    m_feedArrayController->setAutomaticallyPreparesContent(true);
    m_feedArrayController->setAutomaticallyRearrangesObjects(true);
    m_feedArrayController->setAvoidsEmptySelection(true);
    m_feedArrayController->setEditable(true);
    m_feedArrayController->fetch();

    // The sort bar, the list over the activity pane showing the arranged feeds and carrying the
    // drags, the bottom bar.
    m_tableView = new BRSubscriptionTableView;
    // The ports go in before the table is handed its content, since cells receive them when they
    // are made.
    m_tableView->setCellPorts(m_ports);
    QWidget* view = buildPaneView(QStringLiteral("BRSubscriptionsViewController"), m_tableView,
                                  m_feedArrayController, ls(QStringLiteral("Add Subscription")));
    // The handler may have been set before the view existed; setShowDirectoryHandler covers the
    // case where it comes later.
    addButton()->setEnabled(bool(m_showDirectory));
    connect(addButton(), &QToolButton::clicked, this, [this] { addSubscription(); });
    // Only the rows of the feeds a change touches read their values again: a refresh run changes
    // one feed at a time, and relaying every row for each would grow with feeds times changes.
    if (ManagedObjectContext* context = objectContext())
        connect(context, &ManagedObjectContext::objectsDidChange, m_tableView,
                [this](const ObjectsChange& change) {
                    if (!m_tableView)
                        return;
                    // Set when a changed episode has no feed to name: its row cannot be found, so
                    // all cells read again.
                    bool all = false;
                    const QSet<const ManagedObject*> feeds = feedsTouchedBy(change, &all);
                    if (all)
                        m_tableView->refreshCells();
                    else
                        m_tableView->refreshCellsOf(feeds);
                });
    // A refresh that failed changes nothing stored: the feed's row learns of it when it is done.
    NotificationCenter::defaultCenter().addObserver(
        m_tableView, SubscriptionManager::DidParseFeedNotification, [this](const Notification& note) {
            if (!m_tableView)
                return;
            // A notification that names no feed cannot be narrowed to one row.
            if (auto* feed = note.userInfo.value(kSubscriptionFeedKey).value<ManagedObject*>())
                m_tableView->refreshCellsOf({feed});
            else
                m_tableView->refreshCells();
        });

    // The rank is not among these keys. While one of them is the first sort key,
    // subscriptionsAreCustomSorted is false and pasteboardWriterForRow gives out no drag.
    setUpSortHeader({{QStringLiteral("title"), QStringLiteral("Title")},
                     {QStringLiteral("episodesCount"), QStringLiteral("Episodes")},
                     {QStringLiteral("unplayedCount"), QStringLiteral("Unplayed")},
                     {QStringLiteral("downloadedCount"), QStringLiteral("Downloaded")},
                     {QStringLiteral("starredCount"), QStringLiteral("Faved")},
                     {QStringLiteral("lastPlayed"), QStringLiteral("Recently Played")},
                     {QStringLiteral("lastPubDate"), QStringLiteral("Most Recent")}},
                    QStringLiteral("title"));
    showCountInBottomBar(QStringLiteral("%ld Subscriptions"), QStringLiteral("1 Subscription"));

    // New feeds become the selection as soon as they are listed.
    m_feeds = m_feedArrayController->arrangedObjects();
    connect(m_feedArrayController, &ArrayController::contentChanged, this,
            &BRSubscriptionsViewController::contentDidChange);

    // Once, when first shown: the scroll bars flash.
    m_tableView->verticalScrollBar()->setValue(0);
    return view;
}

// Compares the list with the one seen at the previous call and selects the first feed that was not
// in it. If A, B becomes A, C, B, D, then C is selected and D is not. A feed absent at one call
// and back at the next counts as new again, because m_feeds is replaced each time.
void BRSubscriptionsViewController::contentDidChange() {
    const QList<ManagedObject*> arranged = m_feedArrayController->arrangedObjects();
    const QSet<ManagedObject*> known(m_feeds.begin(), m_feeds.end());
    for (ManagedObject* feed : arranged) {
        if (!known.contains(feed)) {
            m_feedArrayController->setSelectedObjects({feed});
            break;
        }
    }
    m_feeds = arranged;
}

// Only the first descriptor counts, and no descriptor at all means no.
bool BRSubscriptionsViewController::subscriptionsAreCustomSorted() const {
    const QList<SortDescriptor> descriptors = m_feedArrayController->sortDescriptors();
    return !descriptors.isEmpty() && descriptors.first().key() == QLatin1String("rank");
}

// Builds a new menu at each call, without a parent. The items hold just a title and an action
// name; what they do and when they are enabled comes from commands().
QMenu* BRSubscriptionsViewController::menu() {
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("subscriptionsContextMenu"));
    auto add = [this, menu](const QString& title, const QString& action, const QKeySequence& shortcut = {}) {
        menu->addAction(CommandRouter::makeItem(ls(title), action, menu, this, shortcut));
    };
    add(QStringLiteral("Rename"), kRename);
    add(QStringLiteral("Reload"), kReload);
    add(QStringLiteral("Recover Deleted Episodes"), kRecover);
    menu->addSeparator();
    add(QStringLiteral("Copy Podcast URL"), kCopyURL);
    add(QStringLiteral("Unsubscribe"), kUnsubscribe, QKeySequence(Qt::Key_Backspace));
    add(QStringLiteral("Settings"), kSettings);
    menu->addSeparator();
    add(QStringLiteral("Refresh All"), kRefresh, QKeySequence(Qt::CTRL | Qt::Key_R));
    finishMenu(menu);
    return menu;
}

bool BRSubscriptionsViewController::respondsToAction(const QString& action) const {
    return commands().contains(action);
}

const BRCommandTable<BRSubscriptionsViewController>& BRSubscriptionsViewController::commands() {
    using Self = BRSubscriptionsViewController;
    // The commands on subscriptions act on the clicked (or selected) feeds, kept in the item.
    static const auto takesTargets = [](Self& self, QAction* item) {
        // The objects are stored, not the row numbers, so the command acts on the same feeds even
        // if the list is rearranged before it is performed. Without rows the stored list is empty
        // and validation fails.
        item->setData(self.objectsAtRows(self.clickedRows()));
        return !item->data().toList().isEmpty();
    };
    // One table serves all instances, so the entries receive the controller as self and must not
    // capture one. Each entry has a name, the action and, where it can be unavailable, a
    // validation.
    static const BRCommandTable<Self> table{
        {kRename, [](Self& self, QAction* sender) { self.renameSelection(targetsOf<CDFeed>(sender)); },
         [](Self& self, QAction* item) { return takesTargets(self, item); }},
        {kReload, [](Self& self, QAction* sender) { self.reloadSelection(targetsOf<CDFeed>(sender)); },
         [](Self& self, QAction* item) { return takesTargets(self, item); }},
        {kRecover, [](Self& self, QAction* sender) { self.recoverSelection(targetsOf<CDFeed>(sender)); },
         [](Self& self, QAction* item) { return takesTargets(self, item); }},
        {kUnsubscribe,
         [](Self& self, QAction* sender) { self.unsubscribeSelection(targetsOf<CDFeed>(sender)); },
         [](Self& self, QAction* item) { return takesTargets(self, item); }},
        {kCopyURL,
         [](Self& self, QAction* sender) { self.copyPodcastURLSelection(targetsOf<CDFeed>(sender)); },
         [](Self& self, QAction* item) { return takesTargets(self, item); }},
        {kSettings, [](Self& self, QAction* sender) { self.settingsSelection(targetsOf<CDFeed>(sender)); },
         [](Self& self, QAction* item) { return takesTargets(self, item); }},
        {kRefresh, [](Self& self, QAction*) { self.refreshSubscriptions(); },
         [](Self& self, QAction*) {
             // Counts the subscriptions in the database rather than the rows, so a list emptied by
             // a filter, or one where all feeds are parked, can still be refreshed.
             ManagedObjectContext* context = self.objectContext();
             FetchRequest request(QStringLiteral("Feed"),
                                  Predicate::fromFormat(QStringLiteral("subscribed == %@"), {true}));
             return context && context->countForFetchRequest(request) > 0;
         }},
        {kAddSubscription, [](Self& self, QAction*) { self.addSubscription(); },
         [](Self& self, QAction*) { return bool(self.m_showDirectory); }},
        {kTools, [](Self& self, QAction*) { self.tools(self.toolsButton()); }},
        {kAddActivity, [](Self& self, QAction*) { self.addActivity(); }},
        {kRemoveActivity, [](Self& self, QAction*) { self.removeActivity(); }},
    };
    return table;
}

// More than a query: for the commands on feeds it also writes the targets into the item, where
// performAction's handlers read them.
bool BRSubscriptionsViewController::validateMenuItem(QAction* item) {
    return commands().validate(*this, CommandRouter::actionOf(item), item);
}

// Can be called before or after the view is loaded. Without a button yet, the handler is just kept
// and loadView sets the button's state.
void BRSubscriptionsViewController::setShowDirectoryHandler(std::function<void()> handler) {
    m_showDirectory = std::move(handler);
    if (addButton())
        addButton()->setEnabled(bool(m_showDirectory));
}

void BRSubscriptionsViewController::performAction(const QString& action, QAction* sender) {
    commands().perform(*this, action, sender);
}

// Renames the first target only, since the table has one editor. A feed that is no longer listed
// has a negative index and starts no editing.
void BRSubscriptionsViewController::renameSelection(const QList<CDFeed*>& targets) {
    if (targets.isEmpty() || !m_tableView)
        return;
    const int row = m_feedArrayController->indexOfArrangedObject(targets.first());
    if (row < 0)
        return;
    m_tableView->editRow(row);
}

void BRSubscriptionsViewController::reloadSelection(const QList<CDFeed*>& targets) {
    if (targets.isEmpty())
        return;
    CDFeed* feed = targets.first();
    BRSubscriptionManaging* manager = m_ports.subscriptions;
    // Tested before the activity is added; otherwise the activity would stay in the list with no
    // completion to remove it.
    if (!manager) {
        qCWarning(lcMainWindow).noquote() << QStringLiteral("reload: no subscription manager");
        return;
    }
    auto activity = std::make_shared<BRActivity>();
    const QString format = QStringLiteral("Reloading… %@");
    activity->setTitle(FormattedText::format(format, ls(format), {feed->title()}));
    BRActivityManager::sharedManager()->addActivity(activity);
    // The reload may finish after this controller is gone. The completion therefore reaches the
    // controller through a guarded pointer, and holds the activity, the artwork source and the
    // alert presenter itself.
    QPointer<BRSubscriptionsViewController> self(this);
    manager->reloadContentOfFeed(
        feed, false,
        [self, feed, activity, artwork = m_ports.artwork,
         alerts = m_ports.alerts ? m_ports.alerts : &AlertPresenter::standard()](
            bool, const QList<CDEpisode*>&, const Error& error) {
            // An error is shown without a parent window if the controller has gone or its view is
            // not loaded. The steps after it run on success and on failure alike, so the activity
            // ends in both cases.
            if (error)
                alerts->presentError(error, self && self->isViewLoaded() ? self->view()->window() : nullptr);
            if (artwork)
                artwork->clearCachedImagesOfFeed(feed);
            BRActivityManager::sharedManager()->removeActivity(activity);
        });
}

// Works on the stored episodes of the first target, without the subscription manager and without
// fetching the feed: clearing the archived flag is what brings them back.
void BRSubscriptionsViewController::recoverSelection(const QList<CDFeed*>& targets) {
    if (targets.isEmpty())
        return;
    for (CDEpisode* episode : targets.first()->episodes())
        episode->setArchived(false);
    DatabaseManager::sharedDatabaseManager()->saveAndSync(true);
}

// Takes the first target only, unlike tableViewShouldDeleteItemAtRowIndexes, which goes through
// the whole selection.
void BRSubscriptionsViewController::unsubscribeSelection(const QList<CDFeed*>& targets) {
    if (targets.isEmpty())
        return;
    if (BRSubscriptionManaging* manager = m_ports.subscriptions)
        manager->unsubscribeFeed(targets.first());
    else
        qCWarning(lcMainWindow).noquote() << QStringLiteral("unsubscribe: no subscription manager");
}

void BRSubscriptionsViewController::copyPodcastURLSelection(const QList<CDFeed*>& targets) {
    if (targets.isEmpty())
        return;
    const QString url = targets.first()->sourceURL().absoluteString();
    auto* data = new QMimeData;
    // The address is offered as a URL and as plain text, so it can be pasted into programs that
    // take just one of them. The clipboard becomes the owner of the data.
    PasteboardTypes::writeString(data, PasteboardTypes::kURL, url);
    PasteboardTypes::writeString(data, PasteboardTypes::kPlainText, url);
    QApplication::clipboard()->setMimeData(data);
}

void BRSubscriptionsViewController::settingsSelection(const QList<CDFeed*>& targets) {
    if (targets.isEmpty() || m_settingsSheetOpen)
        return;
    if (!m_settingsSheetOpener) {
        qCWarning(lcMainWindow).noquote() << QStringLiteral("settings: no subscription settings sheet");
        return;
    }
    // Set before the opener is called. If the sheet finished within that call, setting the flag
    // afterwards would leave it on and block later openings.
    m_settingsSheetOpen = true;
    // The sheet may close after the controller has gone, in which case there is no flag left to
    // reset.
    QPointer<BRSubscriptionsViewController> self(this);
    m_settingsSheetOpener(targets.first(), isViewLoaded() ? view()->window() : nullptr, [self](bool) {
        if (self)
            self->m_settingsSheetOpen = false;
    });
}

void BRSubscriptionsViewController::refreshSubscriptions() {
    if (BRSubscriptionManaging* manager = m_ports.subscriptions)
        manager->refreshAllFeedsForce(true, {});
    else
        qCWarning(lcMainWindow).noquote() << QStringLiteral("refresh: no subscription manager");
}

void BRSubscriptionsViewController::addSubscription() {
    if (m_showDirectory)
        m_showDirectory();
}

// Adds an activity that is tied to no operation, so nothing ends it by itself; removeActivity can
// take it away again.
void BRSubscriptionsViewController::addActivity() {
    auto activity = std::make_shared<BRActivity>();
    activity->setTitle(ls(QStringLiteral("Subscribing…")));
    BRActivityManager::sharedManager()->addActivity(activity);
}

// Removes the first activity in the shared list, whichever operation it belongs to, and does
// nothing when the list is empty.
void BRSubscriptionsViewController::removeActivity() {
    BRActivityManager* manager = BRActivityManager::sharedManager();
    if (!manager->activities().isEmpty())
        manager->removeActivity(manager->activities().first());
}

// Setting the descriptors again puts the rows in the order of the current ranks. acceptDrop calls
// this directly after moveFeed has changed them.
void BRSubscriptionsViewController::tableViewAnimationDidFinish() {
    m_feedArrayController->setSortDescriptors({rankAscending()});
}

bool BRSubscriptionsViewController::tableViewShouldDeleteItemAtRowIndexes(QAbstractItemView*,
                                                                          const QList<int>&) {
    DatabaseManager* database = DatabaseManager::sharedDatabaseManager();
    // The rows passed in are not used; the array controller's selection counts. It is copied into
    // a list first, because unsubscribing can change the selection during the loop.
    const QList<ManagedObject*> selected = m_feedArrayController->selectedObjects();
    {
        // The scope object lasts until the closing brace, so it has ended when save() runs below
        // and the whole selection is stored by that one call.
        DatabaseManager::InterruptSavingScope suspended(database);
        BRSubscriptionManaging* manager = m_ports.subscriptions;
        for (ManagedObject* feed : selected)
            if (manager)
                manager->unsubscribeFeed(static_cast<CDFeed*>(feed));
    }
    database->save();
    return true;
}

QMimeData* BRSubscriptionsViewController::pasteboardWriterForRow(int row) {
    // Only in the list's own order, and only the first selected feed: a drag carries one feed.
    if (!subscriptionsAreCustomSorted())
        return nullptr;
    const QList<int> selected = m_feedArrayController->selectionIndexes();
    // With selection indexes 2 and 5, row 2 gives data and row 5 gives null. The table's startDrag
    // asks from the top and stops at row 2.
    if (selected.isEmpty() || selected.first() != row)
        return nullptr;
    auto* feed = static_cast<CDFeed*>(m_feedArrayController->arrangedObjectAt(row));
    if (!feed)
        return nullptr;
    // The caller becomes the owner; the table passes the data on to its QDrag.
    auto* data = new QMimeData;
    BRSubscriptionDragItem(feed->objectID(), feed->sourceURL()).writeToMimeData(data);
    return data;
}

// Looks at the file on disk, not just at the dragged data, and runs at each drag movement through
// validateDrop. An address that is not a local file gives an empty path and is refused.
bool BRSubscriptionsViewController::isDraggingOPMLFile(const QMimeData* data) {
    if (!PasteboardTypes::offers(data, PasteboardTypes::kFileURL))
        return false;
    const QString path = QUrl(PasteboardTypes::stringForType(data, PasteboardTypes::kFileURL)).toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    static const QStringList opmlTypes{QStringLiteral("text/x-opml+xml"), QStringLiteral("text/x-opml")};
    // MIME databases differ in which of the two names they use and in whether it is the main name,
    // a parent type or an alias, so all three are compared.
    for (const QString& name : opmlTypes)
        if (type.name() == name || type.inherits(name) || type.aliases().contains(name))
            return true;
    return false;
}

// A dragged feed keeps the row the table proposed, and the drop goes between rows. An OPML file
// belongs to no row: -1 makes the table outline the whole list. Anything else is refused.
Qt::DropAction BRSubscriptionsViewController::validateDrop(const QMimeData* data, int& row,
                                                           DropOperation& operation) {
    if (PasteboardTypes::offers(data, BRSubscriptionDragItem::kPasteboardType)) {
        operation = DropOperation::Above;
        return Qt::MoveAction;
    }
    if (isDraggingOPMLFile(data)) {
        row = -1;
        operation = DropOperation::On;
        return Qt::CopyAction;
    }
    return Qt::IgnoreAction;
}

bool BRSubscriptionsViewController::acceptDrop(const QMimeData* data, int row, DropOperation) {
    ManagedObjectContext* context = objectContext();
    const QList<BRSubscriptionDragItem> items = BRSubscriptionDragItem::readItems(data, context);
    if (!items.isEmpty()) {
        for (const BRSubscriptionDragItem& item : items) {
            // The dragged data carries an ID, not a pointer, so the feed is looked up in this
            // context. An item without an ID, or whose feed no longer exists, is passed over.
            auto* feed = item.objectID().isNull()
                             ? nullptr
                             : static_cast<CDFeed*>(context->existingObjectWithID(item.objectID()));
            if (!feed)
                continue;
            const int newRow = moveFeed(feed, row);
            // The list is sorted anew after each move, because moveFeed reads the arranged order
            // for the next item and the selection should fall on the feed's new row.
            tableViewAnimationDidFinish();
            m_feedArrayController->setSelectedObjects({feed});
            (void)newRow;
        }
        DatabaseManager::sharedDatabaseManager()->save();
        return true;
    }
    // The file type is not tested again here: the table's dropEvent runs validateDrop on the same
    // data just before this call.
    if (PasteboardTypes::offers(data, PasteboardTypes::kFileURL)) {
        const QString fileURL = PasteboardTypes::stringForType(data, PasteboardTypes::kFileURL);
        if (m_opmlImport)
            m_opmlImport(fileURL);
        else
            qCWarning(lcMainWindow).noquote() << QStringLiteral("OPML drop: no importer for %1").arg(fileURL);
    }
    return true;
}

int BRSubscriptionsViewController::moveFeed(CDFeed* feed, int dropRow) {
    // The listed feeds in their new order.
    const QList<ManagedObject*> before = m_feedArrayController->arrangedObjects();
    QList<ManagedObject*> listed = before;
    const int oldIndex = int(listed.indexOf(feed));
    // A feed that is not in the list, for example one that is filtered out, cannot be placed and
    // leaves the ranks as they are.
    if (oldIndex < 0)
        return -1;
    listed.removeAt(oldIndex);
    // dropRow counts rows with the feed still in place, so a move downwards loses one. In A B C D,
    // dropping B at row 3 gives index 2 and A C B D, while dropping D at row 1 stays 1 and gives A
    // D B C. The clamp turns -1 into 0 and a row past the end into the last place.
    const int newIndex = std::clamp(oldIndex < dropRow ? dropRow - 1 : dropRow, 0, int(listed.size()));
    listed.insert(newIndex, feed);

    // Every subscription, hidden ones too (parked, filtered out), in rank order, the listed ones
    // in the list's order. The feed moves within this whole list, next to its new neighbour in
    // the list, and all of them are renumbered: ranks stay unique, and a hidden feed keeps its
    // place between the same listed feeds.
    ManagedObjectContext* context = objectContext();
    QList<ManagedObject*> all = context->executeFetchRequest(FetchRequest(
        QStringLiteral("Feed"), Predicate::fromFormat(QStringLiteral("subscribed == %@"), {true}),
        {SortDescriptor(QStringLiteral("rank"), true)}));
    // Listed feeds the fetch did not return are added at the end, so that each one has a slot
    // below and the indexOf calls find their neighbours.
    for (ManagedObject* object : before)
        if (!all.contains(object))
            all.append(object);
    const QSet<ManagedObject*> listedSet(before.begin(), before.end());
    // Fills the slots of listed feeds with the same feeds in list order and leaves hidden ones
    // alone. If the ranks give A x B C, with x hidden, and the list shows C A B, the result is C x
    // A B. The slots match before in number, so next stays within it.
    qsizetype next = 0;
    for (ManagedObject*& slot : all)
        if (listedSet.contains(slot))
            slot = before[next++];

    // Remembered for the last case below, where the feed is the only one listed and has no
    // neighbour to go by.
    const qsizetype oldPosition = all.indexOf(feed);
    all.removeAt(oldPosition);
    // The following neighbour is preferred, then the preceding one. With A x B C and x hidden,
    // dropping C at row 1 puts it before B: A x C B. Dropping A at row 3 leaves it without a
    // follower, so it goes after C: x B C A.
    if (newIndex + 1 < listed.size())
        all.insert(all.indexOf(listed[newIndex + 1]), feed);
    else if (newIndex > 0)
        all.insert(all.indexOf(listed[newIndex - 1]) + 1, feed);
    else
        all.insert(oldPosition, feed);
    // Ranks become the positions 0 to size - 1, which also closes gaps and removes duplicates left
    // from before.
    for (qsizetype i = 0; i < all.size(); ++i)
        static_cast<CDFeed*>(all[i])->setRank(qint32(i));
    return newIndex;
}
