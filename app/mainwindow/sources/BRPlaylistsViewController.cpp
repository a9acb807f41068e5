/*
 * Runs the pane of lists: an array controller fetches and sorts them, the table shows them, and
 * menus, drags and the sheet change them through the shared database manager. Store changes flow
 * back through the context's signals, which schedule a throttled recount; the fresh counts go to
 * the array controller for sorting and to the table for display. The array controller and table
 * exist only once the view has been loaded. Menu commands depend on validation having run first,
 * because that step stores the target lists in the menu item.
 */
#include "BRPlaylistsViewController.h"

#include "BRCommandTable.h"

#include "ArrayController.h"
#include "BREpisodeDragItem.h"
#include "BRManagedObjectContext.h"
#include "BRPlaylistDragItem.h"
#include "BRPlaylistTableCellView.h"
#include "BRPlaylistsTableView.h"
#include "BRSmartPlaylistSheetController.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDPlaylist.h"
#include "CDSmartPlaylist.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "HVTableView.h"
#include "Localization.h"
#include "MainThread.h"
#include "ManagedObjectContext.h"
#include "ObjectsChange.h"
#include "StoreLists.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

const QString kRename = QStringLiteral("renameSelection:");
const QString kEdit = QStringLiteral("editSelection:");
const QString kDelete = QStringLiteral("deleteSelection:");
const QString kAddPlaylist = QStringLiteral("addPlaylist:");
const QString kAddSmartPlaylist = QStringLiteral("addSmartPlaylist:");
const QString kTools = QStringLiteral("tools:");
const QString kCountKey = QStringLiteral("numberOfEpisodes");

// The lists in their chosen order; the episode count is not a stored value, so its order comes
// from the counts the pane keeps.
class PlaylistsArrayController : public ArrayController {
public:
    using ArrayController::ArrayController;
    // Filled by updateEpisodeCounts() before it asks for a rearrangement, since sorting by count
    // reads nothing else. The pointers serve as keys for lookup.
    QHash<const CDList*, qint64> counts;

protected:
    QList<ManagedObject*> arrangeObjects(const QList<ManagedObject*>& objects) const override {
        // Just the first descriptor decides: unless it is the episode count, the base class sorts
        // as usual.
        const QList<SortDescriptor> order = sortDescriptors();
        if (order.isEmpty() || order.first().key() != kCountKey)
            return ArrayController::arrangeObjects(objects);
        // This branch bypasses the base class, so it has to leave out deleted objects itself.
        QList<ManagedObject*> arranged;
        for (ManagedObject* o : objects)
            if (!o->isDeleted())
                arranged << o;
        const bool ascending = order.first().ascending();
        // Equal counts keep their incoming order. With A 5, B 2 and C 5, descending gives A, C, B
        // and ascending gives B, A, C.
        std::stable_sort(arranged.begin(), arranged.end(),
                         [this, ascending](ManagedObject* a, ManagedObject* b) {
                             // A list that has not been counted yet sorts as 0, because value()
                             // returns a zero for a missing key.
                             const qint64 x = counts.value(static_cast<CDList*>(a));
                             const qint64 y = counts.value(static_cast<CDList*>(b));
                             return ascending ? x < y : x > y;
                         });
        return arranged;
    }
};

// Whether a change can move a list's count: the lists count episodes, their members and the
// downloads, and read of a feed only whether it is subscribed. A refresh that found a feed
// unchanged touches only the feed's own bookkeeping (when it was fetched, its entity tag).
bool changeCanMoveCounts(const ObjectsChange& change) {
    if (!change.inserted.isEmpty() || !change.deleted.isEmpty())
        return true;
    for (const ManagedObject* object : change.updated) {
        // An updated object that is not a feed settles it at once; which of its keys changed is
        // not looked at.
        if (!dynamic_cast<const CDFeed*>(object))
            return true;
        const auto keys = change.changedKeys.constFind(object);
        // With no record of what changed on the feed, a recount is assumed: a needless query costs
        // less than a stale number.
        if (keys == change.changedKeys.cend())
            return true;
        for (const QString& key : *keys)
            if (key == QLatin1String("subscribed") || key == QLatin1String("parked") ||
                key == QLatin1String("episodes"))
                return true;
    }
    return false;
}

} // namespace

BRPlaylistsViewController::BRPlaylistsViewController(QObject* parent) : BRSourceListViewController(parent) {
    setObjectName(QStringLiteral("BRPlaylistsViewController"));
}

// The sheet is created with the window as its parent argument, not this controller, so an open one
// has to be deleted here. The guarded pointer is null if the sheet has already gone.
BRPlaylistsViewController::~BRPlaylistsViewController() {
    if (m_smartPlaylistSheetController)
        delete m_smartPlaylistSheetController.data();
}

BRSmartPlaylistSheetController* BRPlaylistsViewController::smartPlaylistSheetController() const {
    return m_smartPlaylistSheetController.data();
}

BRPlaylistsTableView* BRPlaylistsViewController::tableView() {
    // Asking for the view first builds it on first use, which is what sets the member returned
    // below.
    view();
    return m_tableView;
}

ArrayController* BRPlaylistsViewController::listsArrayController() {
    view();
    return m_listsArrayController;
}

QWidget* BRPlaylistsViewController::loadView() {
    // Every list of the store, in the user's order, fetched at once and followed from then on.
    auto* lists = new PlaylistsArrayController(this);
    // The member has the base type, so updateEpisodeCounts() casts it back to reach the counts.
    // That cast is valid because this is the one place that assigns the member.
    m_listsArrayController = lists;
    ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    lists->setManagedObjectContext(context);
    lists->setEntityName(QStringLiteral("List"));
    lists->setSortDescriptors({SortDescriptor(QStringLiteral("rank"), true)});
    lists->setDisplayKeyPath(QStringLiteral("name"));
    lists->setAutomaticallyPreparesContent(true);
    lists->setAutomaticallyRearrangesObjects(true);
    lists->setAvoidsEmptySelection(true);
    lists->fetch();

    // The sort bar, the table of the arranged lists (drags of lists out and of lists and
    // episodes in) over the activity pane, the bottom bar.
    m_tableView = new BRPlaylistsTableView;
    QWidget* view = buildPaneView(QStringLiteral("BRPlaylistsViewController"), m_tableView, lists,
                                  ls(QStringLiteral("Add List")));
    // The button itself is passed as sender, since add() places the menu relative to it.
    connect(addButton(), &QToolButton::clicked, this, [this] { add(addButton()); });
    m_tableView->setNameChangedHandler([this](CDList*) { listTitleChanged(); });

    // The episode counts follow the store.
    connect(lists, &ArrayController::arrangedObjectsChanged, this, [this] {
        // The table follows the controller's selection whenever the arrangement changes, as row
        // numbers may have shifted. The recount covers lists that have just appeared.
        syncTableSelection();
        scheduleCountUpdate();
    });
    if (context) {
        connect(context, &ManagedObjectContext::objectsDidChange, this, [this](const ObjectsChange& change) {
            // Feed bookkeeping is filtered out before anything is scheduled, so a refresh that
            // finds nothing new causes neither a recount nor a repaint.
            if (!changeCanMoveCounts(change))
                return;
            scheduleCountUpdate();
            // Cells are refreshed right away with the counts already held; the new counts arrive
            // with the scheduled update.
            if (m_tableView)
                m_tableView->refreshCells();
        });
        connect(context, &ManagedObjectContext::objectValueChanged, this,
                [this](ManagedObject* object, const QString& key) {
                    // A list can announce a moved count by its key alone, without a change set
                    // that would pass the filter above.
                    if (dynamic_cast<CDList*>(object) && key == kCountKey)
                        scheduleCountUpdate();
                });
    }
    // The fetch above ran before the signals were connected, so the first counts are read here
    // directly instead of waiting for a change.
    updateEpisodeCounts();

    setUpSortHeader(
        {{QStringLiteral("name"), QStringLiteral("Name")}, {kCountKey, QStringLiteral("Episodes")}},
        QStringLiteral("name"));
    showCountInBottomBar(QStringLiteral("%ld Lists"), QStringLiteral("1 List"));
    return view;
}

void BRPlaylistsViewController::scheduleCountUpdate() {
    // One pending timer stands for however many requests arrive before it fires;
    // updateEpisodeCounts() clears the flag.
    if (m_countUpdatePending)
        return;
    m_countUpdatePending = true;
    // Every smart list's count is a query over the whole library: while changes keep coming (a
    // refresh run merges its feeds one at a time) the counts are read again once a second.
    constexpr qint64 kCountIntervalMs = 1000;
    // The wait is what remains of the second since the last count: after 300 ms it is 700 ms,
    // after 1500 ms it is 0. Before the first count the timer is invalid, which also gives 0.
    const qint64 since = m_sinceCountUpdate.isValid() ? m_sinceCountUpdate.elapsed() : kCountIntervalMs;
    QTimer::singleShot(int(std::max<qint64>(0, kCountIntervalMs - since)), this,
                       [this] { updateEpisodeCounts(); });
}

void BRPlaylistsViewController::updateEpisodeCounts() {
    // Cleared before counting, so a change that arrives from here on can schedule another update.
    // Restarting the clock here measures the interval from the start of a count, not its end.
    m_countUpdatePending = false;
    m_sinceCountUpdate.start();
    if (!m_listsArrayController)
        return;
    // One count per list (a smart list's is one counting query of the store), however many
    // changes came in since the last.
    QHash<const CDList*, qint64> counts;
    for (ManagedObject* object : m_listsArrayController->content())
        if (auto* list = static_cast<CDList*>(object); !list->isDeleted())
            counts.insert(list, list->numberOfEpisodes());
    auto* lists = static_cast<PlaylistsArrayController*>(m_listsArrayController);
    // Compared before the old counts are overwritten. Rearranging only on a real difference also
    // stops a loop, since a changed arrangement schedules another count.
    const bool changed = counts != lists->counts;
    // The controller must hold the new counts before rearrangeObjects() below, or it would sort by
    // the old ones.
    lists->counts = counts;
    if (m_tableView)
        m_tableView->setEpisodeCounts(counts);
    const QList<SortDescriptor> order = lists->sortDescriptors();
    if (changed && !order.isEmpty() && order.first().key() == kCountKey)
        lists->rearrangeObjects();
}

// ---- menus ----

QMenu* BRPlaylistsViewController::addMenu() {
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("addMenu"));
    menu->addAction(
        CommandRouter::makeItem(ls(QStringLiteral("Add Smart List")), kAddSmartPlaylist, menu, this));
    menu->addAction(CommandRouter::makeItem(ls(QStringLiteral("Add List")), kAddPlaylist, menu, this));
    finishMenu(menu);
    return menu;
}

QMenu* BRPlaylistsViewController::menu() {
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("playlistsContextMenu"));
    menu->addAction(CommandRouter::makeItem(ls(QStringLiteral("Rename")), kRename, menu, this));
    menu->addAction(CommandRouter::makeItem(ls(QStringLiteral("Edit")), kEdit, menu, this));
    menu->addAction(CommandRouter::makeItem(ls(QStringLiteral("Delete")), kDelete, menu, this,
                                            QKeySequence(Qt::Key_Backspace)));
    finishMenu(menu);
    return menu;
}

void BRPlaylistsViewController::add(QWidget* sender) {
    // The menu is positioned against the sender, so a button that is not inside a parent widget
    // opens none.
    if (!sender || !sender->parentWidget())
        return;
    popUpAbove(addMenu(), sender);
}

bool BRPlaylistsViewController::respondsToAction(const QString& action) const {
    return commands().contains(action);
}

const BRCommandTable<BRPlaylistsViewController>& BRPlaylistsViewController::commands() {
    using Self = BRPlaylistsViewController;
    // The commands on lists act on the clicked (or selected) lists, kept in the item.
    static const auto takesTargets = [](Self& self, QAction* item) {
        // Validation doubles as the step that fixes the targets: the lists go into the item's
        // data, and the handlers read them back with targetsOf(). The command therefore keeps to
        // those lists even if the selection changes while the menu is open.
        item->setData(self.objectsAtRows(self.clickedRows()));
        return !item->data().toList().isEmpty();
    };
    static const BRCommandTable<Self> table{
        {kRename, [](Self& self, QAction* sender) { self.renameSelection(targetsOf<CDList>(sender)); },
         [](Self& self, QAction* item) { return takesTargets(self, item); }},
        {kEdit, [](Self& self, QAction* sender) { self.editSelection(targetsOf<CDList>(sender)); },
         [](Self& self, QAction* item) {
             // Called for its side effect of storing the targets; its result is ignored because
             // the stricter test below covers the empty case. The first target decides, matching
             // editSelection(), which edits only the first list.
             takesTargets(self, item);
             const QList<CDList*> targets = targetsOf<CDList>(item);
             return !targets.isEmpty() && dynamic_cast<CDSmartPlaylist*>(targets.first());
         }},
        {kDelete, [](Self& self, QAction* sender) { self.deleteSelection(targetsOf<CDList>(sender)); },
         [](Self& self, QAction* item) { return takesTargets(self, item); }},
        {kAddPlaylist, [](Self& self, QAction*) { self.addPlaylist(); }},
        {kAddSmartPlaylist, [](Self& self, QAction*) { self.addSmartPlaylist(); },
         [](Self&, QAction*) { return !BRSmartPlaylistSheetController::alreadyHaveAllSmartPlaylists(); }},
        {kTools, [](Self& self, QAction*) { self.tools(self.toolsButton()); }},
    };
    return table;
}

bool BRPlaylistsViewController::validateMenuItem(QAction* item) {
    return commands().validate(*this, CommandRouter::actionOf(item), item);
}

void BRPlaylistsViewController::performAction(const QString& action, QAction* sender) {
    commands().perform(*this, action, sender);
}

// ---- commands ----

CDPlaylist* BRPlaylistsViewController::addPlaylist() {
    // Loads the view so that the array controller used by the delayed step exists.
    view();
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    ManagedObjectContext* context = manager->objectContext();
    if (!context)
        return nullptr;
    auto* list = context->insert<CDPlaylist>(QStringLiteral("Playlist"));
    list->setName(ls(QStringLiteral("Untitled")));
    manager->listStore()->addList(list);
    // The table has taken the new row in by then: select it and open its name.
    QPointer<BRPlaylistsViewController> self(this);
    // The delayed step may outlive the controller or the context, so both are held weakly. The
    // context is checked before the list, as the list is a plain pointer to one of its objects.
    QPointer<ManagedObjectContext> guard(context);
    runAfter(this, 0.1, [self, guard, list] {
        if (!self || !guard || list->isDeleted())
            return;
        self->m_listsArrayController->setSelectedObjects({list});
        // The row is looked up at this moment, because the sort decides where the new list landed;
        // -1 means it is not arranged and no editor opens.
        const int row = self->m_listsArrayController->indexOfArrangedObject(list);
        if (row >= 0 && self->m_tableView)
            self->m_tableView->editColumn(row);
    });
    return list;
}

void BRPlaylistsViewController::beginSheet(BRSmartPlaylistSheetController* sheet, bool edit) {
    // Set before the sheet is shown: while it is non-null, addSmartPlaylist() and editSelection()
    // refuse to open a second sheet.
    m_smartPlaylistSheetController = sheet;
    QPointer<BRPlaylistsViewController> self(this);
    QPointer<BRSmartPlaylistSheetController> made(sheet);
    sheet->beginSheetForWindow(isViewLoaded() ? view()->window() : nullptr, [self, made, edit](int) {
        // The handler is called by the sheet itself, so deletion waits for the event loop instead
        // of pulling the object out from under its own call. This happens even when the controller
        // is already gone.
        if (made)
            made->deleteLater();
        if (!self)
            return;
        self->m_smartPlaylistSheetController = nullptr;
        // The edited list's episodes are shown afresh.
        if (edit && self->m_listsArrayController)
            Q_EMIT self->m_listsArrayController->selectionChanged();
    });
}

void BRPlaylistsViewController::addSmartPlaylist() {
    if (m_smartPlaylistSheetController)
        return;
    // One smart list per kind: with all six there is nothing left to add.
    if (BRSmartPlaylistSheetController::alreadyHaveAllSmartPlaylists()) {
        QApplication::beep();
        return;
    }
    beginSheet(BRSmartPlaylistSheetController::windowController(isViewLoaded() ? view()->window() : nullptr),
               false);
}

void BRPlaylistsViewController::editSelection(const QList<CDList*>& lists) {
    auto* smart = lists.isEmpty() ? nullptr : dynamic_cast<CDSmartPlaylist*>(lists.first());
    if (!smart || m_smartPlaylistSheetController)
        return;
    auto* sheet =
        BRSmartPlaylistSheetController::windowController(isViewLoaded() ? view()->window() : nullptr);
    // The list has to be set before the sheet begins, since the sheet takes its initial choices
    // from it when it loads.
    sheet->setList(smart);
    beginSheet(sheet, true);
}

void BRPlaylistsViewController::renameSelection(const QList<CDList*>& lists) {
    if (lists.isEmpty() || !m_tableView)
        return;
    const int row = m_listsArrayController->indexOfArrangedObject(lists.first());
    if (row >= 0)
        m_tableView->editColumn(row); // a smart list's name is not edited
}

void BRPlaylistsViewController::deleteSelection(const QList<CDList*>& lists) {
    if (lists.isEmpty())
        return;
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    {
        // Saving is suspended while the lists are removed one by one. The inner block ends that
        // scope before the single save() below.
        DatabaseManager::InterruptSavingScope suspended(manager);
        for (CDList* list : lists)
            manager->listStore()->removeList(list);
    }
    manager->save();
}

void BRPlaylistsViewController::listTitleChanged() {
    DatabaseManager::sharedDatabaseManager()->save();
}

void BRPlaylistsViewController::tableViewAnimationDidFinish() {
    m_listsArrayController->rearrangeObjects();
}

bool BRPlaylistsViewController::tableViewShouldDeleteItemAtRowIndexes(QAbstractItemView*,
                                                                      const QList<int>& rows) {
    if (m_tableView)
        HVTableView::poofRowIndexes(m_tableView, rows);
    // The lists are gathered from the controller's selection before deletion starts, since
    // removing them alters that selection. The row indexes serve the animation only.
    QList<CDList*> lists;
    for (ManagedObject* object : m_listsArrayController->selectedObjects())
        lists << static_cast<CDList*>(object);
    deleteSelection(lists);
    return true;
}

// ---- drags and drops ----

QMimeData* BRPlaylistsViewController::pasteboardWriterForRow(int row) {
    // A drag carries one list, the first selected. With rows 2 and 4 selected, row 2 supplies the
    // data and row 4 returns null, as does a row outside the selection.
    const QList<int> selected = m_listsArrayController->selectionIndexes();
    if (selected.isEmpty() || selected.first() != row)
        return nullptr;
    auto* list = static_cast<CDList*>(m_listsArrayController->arrangedObjectAt(row));
    if (!list)
        return nullptr;
    auto* data = new QMimeData;
    BRPlaylistDragItem(list->objectID()).writeTo(data);
    return data;
}

bool BRPlaylistsViewController::moveHeld() const {
    const Qt::KeyboardModifiers modifiers = m_modifiers ? *m_modifiers : QGuiApplication::keyboardModifiers();
    return modifiers & Qt::ShiftModifier;
}

Qt::DropAction BRPlaylistsViewController::validateDrop(const QMimeData* data, int& row,
                                                       DropOperation& operation) {
    const int count = int(m_listsArrayController->arrangedObjects().size());
    if (BRPlaylistDragItem::offersList(data)) {
        // Lists land between rows, so the row count itself is a valid position: with three lists,
        // 3 means after the last.
        row = std::clamp(row, 0, count);
        operation = DropOperation::Above;
        return Qt::MoveAction;
    }
    if (BREpisodeDragItem::offersEpisodes(data) && count > 0) {
        // Episodes land on a row, so the last index is the limit: with three lists, row 3 becomes
        // 2. The row and operation are changed only once the target proves to be a manual list.
        const int target = std::clamp(row, 0, count - 1);
        if (!dynamic_cast<CDPlaylist*>(m_listsArrayController->arrangedObjectAt(target)))
            return Qt::IgnoreAction;
        row = target;
        operation = DropOperation::On;
        return moveHeld() ? Qt::MoveAction : Qt::CopyAction;
    }
    return Qt::IgnoreAction;
}

bool BRPlaylistsViewController::acceptDrop(const QMimeData* data, int row, DropOperation) {
    if (BRPlaylistDragItem::offersList(data))
        return acceptListDrop(data, row);
    if (BREpisodeDragItem::offersEpisodes(data))
        return acceptEpisodeDrop(data, row);
    return false;
}

bool BRPlaylistsViewController::acceptListDrop(const QMimeData* data, int row) {
    ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    const std::optional<BRPlaylistDragItem> item = BRPlaylistDragItem::readFrom(data, context);
    auto* list =
        item && context ? dynamic_cast<CDList*>(context->existingObjectWithID(item->objectID())) : nullptr;
    QList<ManagedObject*> lists = m_listsArrayController->arrangedObjects();
    // An unreadable item, a vanished object and a list absent from the arrangement all end up as
    // -1, and the drop is refused before any rank changes.
    const qsizetype from = list ? lists.indexOf(list) : -1;
    if (from < 0)
        return false;
    // The drop row counts gaps with the dragged row still in place, so moving down subtracts one.
    // Among four lists, dragging row 1 to gap 3 gives index 2; dragging row 3 to gap 1 gives index
    // 1.
    const qsizetype to = std::clamp<qsizetype>(from < row ? row - 1 : row, 0, lists.size() - 1);
    lists.move(from, to);
    // Every arranged list is renumbered from 0, so the ranks stay consecutive and match the order
    // on screen after the move.
    for (qsizetype i = 0; i < lists.size(); ++i)
        static_cast<CDList*>(lists[i])->setRank(qint32(i));
    DatabaseManager::sharedDatabaseManager()->save();
    // The table returns to the chosen sort once the row has moved.
    tableViewAnimationDidFinish();
    // Selected after the rearrangement, so the selection points at the row where the list finally
    // stands.
    m_listsArrayController->setSelectedObjects({list});
    return true;
}

bool BRPlaylistsViewController::acceptEpisodeDrop(const QMimeData* data, int row) {
    ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    // The target is tested again here, as acceptDrop() does not rely on validateDrop() having been
    // called.
    auto* target = dynamic_cast<CDPlaylist*>(m_listsArrayController->arrangedObjectAt(row));
    if (!context || !target)
        return false;
    // Read once, so that releasing Shift midway cannot split one drop into moves and copies.
    const bool move = moveHeld();
    bool droppedOntoItsOwnList = false;
    for (const BREpisodeDragItem& item : BREpisodeDragItem::readItems(data, context)) {
        auto* episode = dynamic_cast<CDEpisode*>(context->existingObjectWithID(item.objectID()));
        if (!episode)
            continue; // gone, or never an episode of this store
        // Null when the episode was not dragged from a manual list; such an episode is only added,
        // with or without Shift.
        auto* source = dynamic_cast<CDPlaylist*>(context->existingObjectWithID(item.containerObjectID()));
        // Skipping matters for a move: adding and then removing would take the episode out of the
        // very list it was dropped on.
        if (source == target) {
            droppedOntoItsOwnList = true;
            continue;
        }
        target->addEpisode(episode); // an episode already there stays where it is
        // Only an episode that really was in the source list is taken out of it.
        if (source && move && source->sortedEpisodes().contains(episode))
            source->removeEpisode(episode);
    }
    DatabaseManager::sharedDatabaseManager()->save();
    // One episode from the target list itself makes the answer false, even if others in the same
    // drop were added and saved.
    return !droppedOntoItsOwnList;
}
