/*
 * Drives an episode table: builds its view, keeps the selections of table and array controller in
 * step, and runs the commands of the context menu, the tools button and routed actions. A command
 * takes one path: perform() validates the item, the validator stores the episodes concerned in the
 * item's data, and the command method reads them back with representedEpisodes(). The commands on
 * whole tables take the arranged episodes instead. Changes, downloads and playback go to the
 * services in m_ports, which may be null. loadView() has to run before
 * bindTableToArrayController(), which works on the table made there.
 */
#include "BREpisodesViewController.h"

#include "BRCommandTable.h"

#include "AlertPresenter.h"
#include "ArrayController.h"
#include "BRActivity.h"
#include "BRActivityManager.h"
#include "BRBottomBarLabelValueTransformer.h"
#include "BRBottomBarTextFieldCell.h"
#include "BREpisodeFileExport.h"
#include "BREpisodeServices.h"
#include "BREpisodeTableView.h"
#include "BRSharingManager.h"
#include "BRSubscriptionEpisodesCountTransformer.h"
#include "BRTableSortHeaderView.h"
#include "BRToolbar.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDList.h"
#include "CDPlaylist.h"
#include "CacheManagerNotifications.h"
#include "CommandRouter.h"
#include "ContextMenu.h"
#include "FormattedText.h"
#include "Foundation/HVCollections.h"
#include "Foundation/HVString.h"
#include "Localization.h"
#include "MainWindowLogging.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <memory>

namespace {
// Converts to the list type that representedEpisodes() asks of the item's data; a QVariant holding
// a QList<CDEpisode*> would read back there as an empty list.
QList<ManagedObject*> asObjects(const QList<CDEpisode*>& episodes) {
    QList<ManagedObject*> list;
    for (CDEpisode* e : episodes)
        list << e;
    return list;
}

// Names the files without their folders, one per line. The box is opened without blocking and
// deletes itself on closing, so nothing needs to keep the pointer.
void reportFailedExport(const QStringList& failed, QWidget* window) {
    QStringList names;
    for (const QString& path : failed)
        names << QFileInfo(path).fileName();
    auto* box = new QMessageBox(QMessageBox::Warning, ls(QStringLiteral("Some files could not be exported.")),
                                names.join(QLatin1Char('\n')), QMessageBox::Ok, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Shows the file selected in the desktop's file manager; where none answers the request to
// show items, the folder that holds the file opens instead, and where nothing opens that either,
// `failed` runs. Never waits for the file manager.
void revealFile(const QString& path, std::function<void()> failed) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, hence the conversion of the path into a
    // file URL.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QString folder = QFileInfo(path).absolutePath();
    // Folder and callback are captured by value, because the reply can arrive long after
    // revealFile() has returned.
    auto openFolder = [folder, failed] {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) && failed)
            failed();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is no reply to wait for, so the folder opens at once and
    // `failed` may run before this function returns.
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    // The watcher has no parent; its own finished handler deletes it, on success as well as on
    // error.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [openFolder](QDBusPendingCallWatcher* w) {
                         if (w->isError())
                             openFolder();
                         w->deleteLater();
                     });
}

// One row of the context menu. A null title makes a separator. An entry with `alternate` set must
// directly follow the item it replaces, since menu() swaps it with its predecessor.
struct MenuEntry {
    const char* title;
    const char* action;
    QKeySequence shortcut;
    bool alternate;
};

// The context menu's items; the main menu's items of the same commands take their keys from here.
const MenuEntry kMenuEntries[] = {
    {"Play Now", "playSelection:", {}, false},
    {"Play Next", "prependToUpNextSelection:", {}, false},
    {"Play Next in Reverse Order", "prependReverseToUpNextSelection:", {}, true},
    {"Add to Up Next", "appendToUpNextSelection:", {}, false},
    {"Add to Up Next in Reverse Order", "appendReverseToUpNextSelection:", {}, true},
    {nullptr, nullptr, {}, false},
    {"Mark as Played", "markAsPlayedSelection:", {}, false},
    {"Mark as Unplayed", "markAsUnplayedSelection:", {}, false},
    {"Mark as Favorit", "markAsFavoriteSelection:", {}, false},
    {"Unmark Favorite", "unmarkFavoriteSelection:", {}, false},
    {"Delete Episode", "deleteSelection:", QKeySequence(Qt::Key_Backspace), false},
    {nullptr, nullptr, {}, false},
    {"Download", "downloadSelection:", QKeySequence(Qt::CTRL | Qt::Key_L), false},
    {"Delete File", "deleteFileSelection:", {}, false},
    {"Export File…", "exportFileSelection:", {}, false},
    {"Show in File Manager", "showInFinderSelection:", {}, false},
    {nullptr, nullptr, {}, false},
    {"Mark all as Played", "markAllAsPlayed:", {}, false},
    {"Mark all as Unplayed", "markAllAsUnplayed:", {}, false},
    // Ctrl+Alt+Backspace ends the X session on some systems, so Shift stands in for Option.
    {"Delete all Played", "deleteAllPlayed:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace), false},
};

// The command an item carries: its routed action, else (the context menu's items) its name.
QString commandOf(const QAction* item) {
    // menu() gives its items an object name, while performAction() sets a routed action on its
    // temporary item; both kinds are looked up in commands() by the name returned here.
    const QString action = CommandRouter::actionOf(item);
    return action.isEmpty() ? item->objectName() : action;
}
} // namespace

BREpisodesViewController::BREpisodesViewController(const BRWindowPorts& ports, QObject* parent)
    : BRMainViewController(parent), m_ports(ports) {}

BREpisodesViewController::~BREpisodesViewController() {
    // The observers added in bindTableToArrayController() capture the table; they have to go
    // before a later notification could call them.
    NotificationCenter::defaultCenter().removeObserver(this);
}

QTableView* BREpisodesViewController::tableView() const {
    return m_tableView;
}
BRTableSortHeaderView* BREpisodesViewController::sortHeaderView() const {
    return m_sortHeaderView;
}
QLabel* BREpisodesViewController::bottomBarLabel() const {
    return m_bottomBarLabel;
}
QToolButton* BREpisodesViewController::modifyItemButton() const {
    return m_modifyItemButton;
}

// Subclasses supply the controller. Null is a valid answer here, which is why loadView() and the
// clicked-episode methods check for it.
ArrayController* BREpisodesViewController::createArrayController() {
    return nullptr;
}

// Creates the controller at the first request. While createArrayController() returns null, nothing
// is remembered and the next call asks again.
ArrayController* BREpisodesViewController::episodesArrayController() {
    if (!m_arrayController)
        m_arrayController = createArrayController();
    return m_arrayController;
}

// Replaces the pointer only: the previous controller is not deleted, and connections already made
// by loadView() or bindTableToArrayController() stay with it. Set it before those run.
void BREpisodesViewController::setEpisodesArrayController(ArrayController* controller) {
    m_arrayController = controller;
}

QList<CDEpisode*> BREpisodesViewController::arrangedEpisodes() {
    QList<CDEpisode*> episodes;
    // The cast is unchecked, so the controller's content must consist of CDEpisode objects.
    if (ArrayController* controller = episodesArrayController())
        for (ManagedObject* o : controller->arrangedObjects())
            episodes << static_cast<CDEpisode*>(o);
    return episodes;
}

// These names are also the keys of the titles in offerSortAttributes(); an attribute added here
// needs a title there.
const QStringList& BREpisodesViewController::sortAttributes() {
    static const QStringList attributes = {QStringLiteral("pubDate"), QStringLiteral("duration"),
                                           QStringLiteral("lastPlayed"), QStringLiteral("lastDownloaded")};
    return attributes;
}

// Has no effect until loadView() has made the header. Passing false empties both the attributes
// and their titles.
void BREpisodesViewController::offerSortAttributes(bool offered) {
    if (!m_sortHeaderView)
        return;
    m_sortHeaderView->setAttributes(offered ? sortAttributes() : QStringList());
    m_sortHeaderView->setLocalizedTitlesForAttributes(
        offered
            ? QHash<QString, QString>{{QStringLiteral("pubDate"), ls(QStringLiteral("Most Recent"))},
                                      {QStringLiteral("duration"), ls(QStringLiteral("Duration"))},
                                      {QStringLiteral("lastPlayed"), ls(QStringLiteral("Recently Played"))},
                                      {QStringLiteral("lastDownloaded"),
                                       ls(QStringLiteral("Last Downloaded"))}}
            : QHash<QString, QString>());
    m_sortHeaderView->setCustomSortAttribute(QString());
}

// Call this once the table has its model: a view without a model has no selection model to connect
// to, and setting another model later brings a new selection model that this connection does not
// watch. It also needs a controller, which the base class does not create.
void BREpisodesViewController::bindTableToArrayController() {
    ArrayController* controller = episodesArrayController();
    auto* table = static_cast<BREpisodeTableView*>(tableView());
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, table, controller] {
        // Setting the controller's selection makes it emit selectionChanged, which leads to
        // syncTableSelection(). The flag stops that echo here and, set there, the one in the other
        // direction.
        if (m_syncingSelection)
            return;
        m_syncingSelection = true;
        controller->setSelectionIndexes(table->selectedRows());
        m_syncingSelection = false;
    });
    connect(controller, &ArrayController::selectionChanged, this, [this] { syncTableSelection(); });
    // After a rearrangement the same episodes can lie on other rows, so the table takes the
    // controller's indexes anew.
    connect(controller, &ArrayController::arrangedObjectsChanged, this, [this] { syncTableSelection(); });
    // News of downloads repaints the visible cells and leaves the arrangement and the selection
    // alone.
    for (const QString& name :
         {CacheManagerNotifications::kDidUpdate, CacheManagerNotifications::kDidStartCachingEpisode,
          CacheManagerNotifications::kDidFinishCachingEpisode, CacheManagerNotifications::kDidClearCache})
        NotificationCenter::defaultCenter().addObserver(
            this, name, [table](const Notification&) { table->viewport()->update(); });
}

// Copies the controller's selection to the table. An empty list of indexes clears the table's
// selection.
void BREpisodesViewController::syncTableSelection() {
    QTableView* table = tableView();
    if (!table || m_syncingSelection || !table->selectionModel())
        return;
    m_syncingSelection = true;
    QItemSelection selection;
    // One cell per row is enough, because the Rows flag below extends the selection to whole rows.
    for (int row : episodesArrayController()->selectionIndexes())
        selection.select(table->model()->index(row, 0), table->model()->index(row, 0));
    // Clearing and selecting in one call spares the table a passing state with nothing selected.
    table->selectionModel()->select(selection,
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_syncingSelection = false;
}

void BREpisodesViewController::tableViewDoubleClickedRowAtIndex(int row) {
    // The row may have no object behind it, in which case nothing is played.
    auto* episode = static_cast<CDEpisode*>(episodesArrayController()->arrangedObjectAt(row));
    if (BREpisodeServices* services = m_ports.episodes; services && episode)
        services->playEpisode(episode, 0);
}

// Builds the header, the table and the bottom bar, then ties the header's sort and the count to
// the controller. The table gets no model here. Without a controller the view is still complete,
// but its label and sort stay unbound.
QWidget* BREpisodesViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("BREpisodesViewController"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sortHeaderView = new BRTableSortHeaderView(view);
    m_sortHeaderView->setObjectName(QStringLiteral("sortHeaderView"));
    m_sortHeaderView->setFixedHeight(22);
    layout->addWidget(m_sortHeaderView);

    auto* table = new BREpisodeTableView(view);
    m_tableView = table;
    m_tableView->setObjectName(QStringLiteral("tableView"));
    layout->addWidget(m_tableView, 1);
    // A context click acts on the row under it when that row lies outside the selection.
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint& pos) {
        // For a scroll area this position is in viewport coordinates, the same that indexAt()
        // expects. A click below the last row gives -1, meaning that no row was clicked and the
        // selection counts.
        const QModelIndex index = table->indexAt(pos);
        setContextClickedRow(table->viewport()->rect().contains(pos) && index.isValid() ? index.row() : -1);
        QMenu* popup = menu();
        // menu() returns a menu without a parent and with this attribute off, so it has to be
        // turned on here for the popup to be deleted after use.
        popup->setAttribute(Qt::WA_DeleteOnClose);
        // The menu hides before the picked item is triggered, and perform() reads the clicked row
        // again. With row 2 selected and row 5 clicked, resetting at once would make the command
        // act on row 2; the zero timer lets it run first.
        connect(popup, &QMenu::aboutToHide, this,
                [this] { QTimer::singleShot(0, this, [this] { setContextClickedRow(-1); }); });
        popup->popup(table->viewport()->mapToGlobal(pos));
    });

    auto* bar = new BRToolbar(view);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setFixedHeight(23);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 1, 8, 1);
    m_modifyItemButton = new QToolButton(bar);
    m_modifyItemButton->setObjectName(QStringLiteral("modifyItemButton"));
    m_modifyItemButton->setText(QStringLiteral("\u2699"));
    m_modifyItemButton->setAutoRaise(true);
    auto* label = new BRBottomBarTextFieldCell(bar);
    label->setObjectName(QStringLiteral("bottomBarLabel"));
    label->setAlignment(Qt::AlignCenter);
    m_bottomBarLabel = label;
    barLayout->addWidget(m_modifyItemButton);
    barLayout->addWidget(m_bottomBarLabel, 1);
    layout->addWidget(bar);
    setToolbar(bar);
    connect(m_modifyItemButton, &QToolButton::clicked, this, [this] { tools(m_modifyItemButton); });

    // 1. The four sort attributes.
    offerSortAttributes(true);

    // 2.-4. The header's sort, the count and the tools button follow the array controller.
    if (ArrayController* controller = episodesArrayController()) {
        // The header is bound after its attributes are set, so that a sort order coming from the
        // controller finds them in place.
        m_sortHeaderView->bind(QStringLiteral("sortDescriptors"), controller,
                               QStringLiteral("sortDescriptors"));
        // One transformer with the translated format; one episode reads in the singular, as the
        // subscriptions' episode counts do.
        auto transformer = std::make_shared<BRBottomBarLabelValueTransformer>(
            BRBottomBarLabelValueTransformer::withLocalizedFormat(QStringLiteral("%ld Episodes")));
        // A count of 1 takes the singular transformer; 0 and 12 both go through the translated
        // plural format. At 0 the tools button is disabled. The lambda shares ownership of the
        // transformer, which keeps it alive for as long as the connection.
        auto updateCount = [this, controller, transformer] {
            const qsizetype count = controller->arrangedObjects().size();
            const QVariant text = count == 1 ? BRSubscriptionEpisodesCountTransformer().transformedValue(1)
                                             : transformer->transformedValue(qint64(count));
            if (m_bottomBarLabel)
                m_bottomBarLabel->setText(text.toString());
            if (m_modifyItemButton)
                m_modifyItemButton->setEnabled(count > 0);
        };
        connect(controller, &ArrayController::arrangedObjectsChanged, this, updateCount);
        // The signal reports later changes only, so the label and the button need this first call.
        updateCount();
    }
    return view;
}

// ---- the context menu ----

QMenu* BREpisodesViewController::menu() {
    // Each call makes a new menu without a parent, and the caller takes care of its deletion.
    auto* menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    for (const MenuEntry& entry : kMenuEntries) {
        if (!entry.title) {
            menu->addSeparator();
            continue;
        }
        QAction* item = menu->addAction(ls(QString::fromUtf8(entry.title)));
        item->setObjectName(QString::fromLatin1(entry.action));
        if (!entry.shortcut.isEmpty()) {
            // The main menu's items carry the same keys, and Qt triggers neither of two shortcuts
            // that are ambiguous in one window. The narrower context confines this one to the
            // menu.
            item->setShortcut(entry.shortcut);
            item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        item->setProperty("alternate", entry.alternate);
        connect(item, &QAction::triggered, this, [this, item] { perform(item); });
    }
    // The sharing services, for the one clicked episode.
    if (BRSharingManager* sharing = BRSharingManager::existingManager()) {
        menu->addSeparator();
        QMenu* share = sharing->sharingMenuForGroups({}, BRSharingManager::ShareEpisode, menu);
        share->setTitle(ls(QStringLiteral("Share")));
        // The name goes on the submenu's own action, so that validation finds the
        // "shareSelection:" entry, whose validator hands the clicked episode to the sharing
        // manager.
        menu->addMenu(share)->setObjectName(QStringLiteral("shareSelection:"));
        // The host shares its current episode: the clicked one while the menu is open, then again
        // the selection's (after the picked item has run).
        QPointer<BRSharingManager> host(sharing);
        connect(menu, &QMenu::aboutToHide, this, [this, host] {
            QTimer::singleShot(0, this, [this, host] {
                // The sharing manager can be gone when the timer fires, hence the guarded pointer.
                // With nothing selected it is given no episode.
                if (host) {
                    const QList<ManagedObject*> selected = episodesArrayController()
                                                               ? episodesArrayController()->selectedObjects()
                                                               : QList<ManagedObject*>();
                    host->setEpisode(selected.isEmpty() ? nullptr
                                                        : static_cast<CDEpisode*>(selected.first()));
                }
            });
        });
    }
    // Validation before every showing; the reverse-order alternates replace their items while Alt is held.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Asks for the state of the keyboard at this moment; keyboardModifiers() would give the
        // state known from the last event received.
        const bool alt = QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
        const QList<QAction*> items = menu->actions();
        for (qsizetype i = 0; i < items.size(); ++i) {
            QAction* item = items[i];
            if (item->isSeparator())
                continue;
            validateMenuItem(item);
            if (item->property("alternate").toBool()) {
                item->setVisible(alt);
                // The item before an alternate is its normal form: with Alt held, "Play Next" at
                // index 1 hides and its reverse form at index 2 shows. The predecessor has been
                // validated by then, and visibility does not affect that.
                if (i > 0)
                    items[i - 1]->setVisible(!alt);
            }
        }
    });
    return menu;
}

void BREpisodesViewController::tools(QWidget* sender) {
    if (!sender)
        return;
    // No row is marked as clicked on this path, so the items act on the controller's selection.
    ContextMenu::popUp(menu(), ContextMenu::pointBelow(sender), sender->parentWidget());
}

QList<int> BREpisodesViewController::clickedRows() const {
    // Reads the member directly, since this const method cannot create the controller; before
    // there is one, no rows are clicked.
    ArrayController* controller = m_arrayController;
    if (!controller)
        return {};
    const QList<int> selected = controller->selectionIndexes();
    const int row = m_contextClickedRow;
    // With rows 2 and 3 selected, a click on 7 gives row 7 alone, while a click on 3 gives both 2
    // and 3. A row past the end, as after the table has shrunk, falls back to the selection.
    if (row >= 0 && row < controller->arrangedObjects().size() && !selected.contains(row))
        return {row};
    return selected;
}

// Reads what the validator stored. An item that was never validated holds no such list and yields
// no episodes, so the selection commands find nothing to act on.
QList<CDEpisode*> BREpisodesViewController::representedEpisodes(const QAction* item) {
    QList<CDEpisode*> episodes;
    for (ManagedObject* o : item->data().value<QList<ManagedObject*>>())
        episodes << static_cast<CDEpisode*>(o);
    return episodes;
}

// Chooses the title by how many of the clicked episodes the command would change. With five
// clicked, three kept give "Mark 3 Episodes as Played" and one kept gives "Mark 1 Episode as
// Played"; with a single episode clicked and kept, the title is the plain "Mark as Played".
void BREpisodesViewController::setCountedTitle(QAction* item, qsizetype kept, qsizetype clicked,
                                               const QString& plain, const QString& one,
                                               const QString& many) {
    if (kept >= 2)
        item->setText(FormattedText::format(many, ls(many), {qint64(kept)}));
    else if (clicked < 2)
        item->setText(ls(plain));
    else
        item->setText(ls(one));
}

// Separators have a null action and must be skipped before the comparison. Commands without keys
// and unknown names both give an empty sequence.
QKeySequence BREpisodesViewController::shortcutForAction(const QString& action) {
    for (const MenuEntry& entry : kMenuEntries)
        if (entry.action && action == QLatin1String(entry.action))
            return entry.shortcut;
    return {};
}

namespace {
// Whether the episode's file is downloaded (false without the services).
bool downloadedLocally(BREpisodeServices* services, CDEpisode* episode) {
    return services && services->episodeIsCached(episode, false);
}
} // namespace

// Turns the clicked rows into episodes in row order, leaving out rows without an object.
QList<CDEpisode*> BREpisodesViewController::clickedEpisodes() {
    QList<CDEpisode*> clicked;
    if (ArrayController* controller = episodesArrayController())
        for (int row : clickedRows())
            if (ManagedObject* o = controller->arrangedObjectAt(row))
                clicked << static_cast<CDEpisode*>(o);
    return clicked;
}

// Narrows the clicked episodes to those `keep` accepts and puts the result into the item: the
// counted title, the list the command will act on, and whether it is enabled. `keep` is a plain
// function pointer, so it gets the services as an argument and its lambdas cannot capture.
bool BREpisodesViewController::validateCounted(QAction* item, bool (*keep)(BREpisodeServices*, CDEpisode*),
                                               const char* plain, const char* one, const char* many) {
    const QList<CDEpisode*> clicked = clickedEpisodes();
    BREpisodeServices* services = m_ports.episodes;
    QList<CDEpisode*> kept;
    for (CDEpisode* e : clicked)
        if (keep(services, e))
            kept << e;
    setCountedTitle(item, kept.size(), clicked.size(), QString::fromUtf8(plain), QString::fromUtf8(one),
                    QString::fromUtf8(many));
    item->setData(QVariant::fromValue(asObjects(kept)));
    item->setEnabled(!kept.isEmpty());
    return item->isEnabled();
}

// Stores the clicked episodes unfiltered and decides by the command's name whether the item is
// enabled. It is also the fallback for items that have no validator in the table.
bool BREpisodesViewController::validateClicked(QAction* item, const QString& action) {
    const QList<CDEpisode*> clicked = clickedEpisodes();
    item->setData(QVariant::fromValue(asObjects(clicked)));
    bool enabled;
    if (action == QLatin1String("showInFinderSelection:")) {
        // The size is tested first because first() requires a list that is not empty.
        enabled = clicked.size() == 1 && downloadedLocally(m_ports.episodes, clicked.first());
    } else if (action == QLatin1String("shareSelection:")) {
        enabled = clicked.size() == 1;
        // Validating has an effect here: the sharing manager takes over the clicked episode before
        // the submenu is used. The handler in menu() sets it back to the selection after closing.
        if (BRSharingManager* sharing = BRSharingManager::existingManager(); sharing && enabled)
            sharing->setEpisode(clicked.first());
    } else {
        if (action == QLatin1String("deleteSelection:"))
            setCountedTitle(item, clicked.size(), clicked.size(), QStringLiteral("Delete Episode"),
                            QStringLiteral("Delete 1 Episode"), QStringLiteral("Delete %ld Episodes"));
        // The suffix tells the commands apart: "playSelection:" needs at least one clicked
        // episode, while "markAllAsPlayed:" stays enabled with none.
        enabled = action.endsWith(QLatin1String("Selection:")) ? !clicked.isEmpty() : true;
    }
    item->setEnabled(enabled);
    return enabled;
}

// Maps each command name to its method and its validator. The table is built at the first call and
// shared by all controllers, which is why its functions receive the controller as an argument. A
// new command needs an entry here, and one in kMenuEntries to appear in the context menu.
const BRCommandTable<BREpisodesViewController>& BREpisodesViewController::commands() {
    using Self = BREpisodesViewController;
    // The commands act on the clicked episodes, kept in the item by its validator.
    static constexpr auto clicked = [](Self& self, QAction* item) {
        return self.validateClicked(item, commandOf(item));
    };
    static const BRCommandTable<Self> table{
        {QStringLiteral("playSelection:"), [](Self& self, QAction* item) { self.playSelection(item); },
         clicked},
        {QStringLiteral("prependToUpNextSelection:"),
         [](Self& self, QAction* item) { self.prependToUpNextSelection(item); }, clicked},
        {QStringLiteral("prependReverseToUpNextSelection:"),
         [](Self& self, QAction* item) { self.prependReverseToUpNextSelection(item); }, clicked},
        {QStringLiteral("appendToUpNextSelection:"),
         [](Self& self, QAction* item) { self.appendToUpNextSelection(item); }, clicked},
        {QStringLiteral("appendReverseToUpNextSelection:"),
         [](Self& self, QAction* item) { self.appendReverseToUpNextSelection(item); }, clicked},
        {QStringLiteral("markAsPlayedSelection:"),
         [](Self& self, QAction* item) { self.markAsPlayedSelection(item); },
         [](Self& self, QAction* item) {
             // Only unplayed episodes are kept, so the title counts real changes: with five
             // clicked and three of them played, it offers to mark two.
             return self.validateCounted(
                 item, [](BREpisodeServices*, CDEpisode* e) { return !e->consumed(); }, "Mark as Played",
                 "Mark 1 Episode as Played", "Mark %ld Episodes as Played");
         }},
        {QStringLiteral("markAsUnplayedSelection:"),
         [](Self& self, QAction* item) { self.markAsUnplayedSelection(item); },
         [](Self& self, QAction* item) {
             return self.validateCounted(
                 item, [](BREpisodeServices*, CDEpisode* e) { return e->consumed(); }, "Mark as Unplayed",
                 "Mark 1 Episode as Unplayed", "Mark %ld Episodes as Unplayed");
         }},
        {QStringLiteral("markAsFavoriteSelection:"),
         [](Self& self, QAction* item) { self.markAsFavoriteSelection(item); },
         [](Self& self, QAction* item) {
             return self.validateCounted(
                 item, [](BREpisodeServices*, CDEpisode* e) { return !e->starred(); }, "Mark as Favorite",
                 "Mark 1 Episode as Favorite", "Mark %ld Episodes as Favorite");
         }},
        {QStringLiteral("unmarkFavoriteSelection:"),
         [](Self& self, QAction* item) { self.unmarkFavoriteSelection(item); },
         [](Self& self, QAction* item) {
             return self.validateCounted(
                 item, [](BREpisodeServices*, CDEpisode* e) { return e->starred(); }, "Unmark Favorite",
                 "Unmark 1 Favorite Episode", "Unmark %ld Favorite Episodes");
         }},
        {QStringLiteral("deleteSelection:"), [](Self& self, QAction* item) { self.deleteSelection(item); },
         clicked},
        {QStringLiteral("downloadSelection:"),
         [](Self& self, QAction* item) { self.downloadSelection(item); },
         [](Self& self, QAction* item) {
             return self.validateCounted(
                 item,
                 [](BREpisodeServices* services, CDEpisode* e) { return !downloadedLocally(services, e); },
                 "Download", "Download 1 File", "Download %ld Files");
         }},
        {QStringLiteral("deleteFileSelection:"),
         [](Self& self, QAction* item) { self.deleteFileSelection(item); },
         [](Self& self, QAction* item) {
             return self.validateCounted(
                 item,
                 [](BREpisodeServices* services, CDEpisode* e) { return downloadedLocally(services, e); },
                 "Move to Trash", "Move 1 File to Trash", "Move %ld Files to Trash");
         }},
        {QStringLiteral("exportFileSelection:"),
         [](Self& self, QAction* item) { self.exportFileSelection(item); },
         [](Self& self, QAction* item) {
             // Keeps the episodes with a downloaded file, the same condition as for moving files
             // to the trash, since exporting copies from that file.
             return self.validateCounted(
                 item,
                 [](BREpisodeServices* services, CDEpisode* e) { return downloadedLocally(services, e); },
                 "Export…", "Export 1 File…", "Export %ld Files…");
         }},
        {QStringLiteral("showInFinderSelection:"),
         [](Self& self, QAction* item) { self.showInFinderSelection(item); }, clicked},
        {QStringLiteral("markAllAsPlayed:"), [](Self& self, QAction* item) { self.markAllAsPlayed(item); },
         clicked},
        {QStringLiteral("markAllAsUnplayed:"),
         [](Self& self, QAction* item) { self.markAllAsUnplayed(item); }, clicked},
        {QStringLiteral("deleteAllPlayed:"), [](Self& self, QAction* item) { self.deleteAllPlayed(item); },
         clicked},
        // The context menu's share submenu: validated (it names the episode to the sharing menu),
        // never performed.
        {QStringLiteral("shareSelection:"), nullptr, clicked},
    };
    return table;
}

// Answers for commands that can be performed. "shareSelection:" has a validator but no method, so
// it counts as unanswered, as does an unknown name.
bool BREpisodesViewController::respondsToAction(const QString& action) const {
    const BRCommand<BREpisodesViewController>* command = commands().find(action);
    return command && command->perform;
}

void BREpisodesViewController::performAction(const QString& action, QAction* sender) {
    // A sender that carries this very command is used itself, so that validation updates its title
    // and state where the user sees them.
    if (sender && commandOf(sender) == action) {
        perform(sender);
        return;
    }
    // Any other request gets a temporary item to hold the episodes. It can live on the stack
    // because validation and command both finish before this method returns.
    QAction item;
    CommandRouter::setAction(&item, action);
    perform(&item);
}

bool BREpisodesViewController::validateMenuItem(QAction* item) {
    // Besides returning the answer, validation writes to the item: its data, its enabled state
    // and, for counted commands, its text.
    const QString action = commandOf(item);
    // An item of no command of the table is validated like one acting on the clicked episodes.
    const BRCommand<BREpisodesViewController>* command = commands().find(action);
    return command && command->validate ? command->validate(*this, item) : validateClicked(item, action);
}

void BREpisodesViewController::perform(QAction* item) {
    // A shortcut can fire without the menu showing: validate first, as the menu would.
    if (!validateMenuItem(item))
        return;
    // The command relies on the data just stored by the validation, so the two steps must stay
    // together and in this order.
    commands().perform(*this, commandOf(item), item);
}

// ---- commands ----

void BREpisodesViewController::playSelection(QAction* sender) {
    // Of several clicked episodes the first in row order plays; the others are not queued.
    const QList<CDEpisode*> episodes = representedEpisodes(sender);
    if (BREpisodeServices* services = m_ports.episodes; services && !episodes.isEmpty())
        services->playEpisode(episodes.first(), 0);
}

void BREpisodesViewController::prependToUpNextSelection(QAction* sender) {
    QList<CDEpisode*> episodes = representedEpisodes(sender);
    BREpisodeServices* services = m_ports.episodes;
    if (!services || episodes.isEmpty())
        return;
    // With nothing playing, the first episode starts and the rest are queued: A, B and C give A
    // playing and B, C up next. A single episode leaves nothing to queue, hence the second test
    // for an empty list.
    if (!services->currentEpisode())
        services->playEpisode(episodes.takeFirst(), 0);
    if (!episodes.isEmpty())
        services->prependToUpNext(episodes);
}

void BREpisodesViewController::prependReverseToUpNextSelection(QAction* sender) {
    const QList<CDEpisode*> episodes = representedEpisodes(sender);
    // The rows A, B, C are handed over as C, B, A. This command queues episodes without starting
    // one.
    if (BREpisodeServices* services = m_ports.episodes; services && !episodes.isEmpty())
        services->prependToUpNext(arrayByReversingOrder(episodes));
}

void BREpisodesViewController::appendToUpNextSelection(QAction* sender) {
    const QList<CDEpisode*> episodes = representedEpisodes(sender);
    if (BREpisodeServices* services = m_ports.episodes; services && !episodes.isEmpty())
        services->appendToUpNext(episodes);
}

void BREpisodesViewController::appendReverseToUpNextSelection(QAction* sender) {
    const QList<CDEpisode*> episodes = representedEpisodes(sender);
    if (BREpisodeServices* services = m_ports.episodes; services && !episodes.isEmpty())
        services->appendToUpNext(arrayByReversingOrder(episodes));
}

// Shared by the commands on the selection and on all rows. With `onlyChanged`, episodes already in
// the wanted state are passed over; without it, each one is marked again whatever its state.
void BREpisodesViewController::markEpisodes(const QList<CDEpisode*>& episodes, bool consumed,
                                            bool onlyChanged) {
    BREpisodeServices* services = m_ports.episodes;
    if (!services)
        return;
    {
        // The inner scope ends the suspension before save() is called, so the whole batch is
        // written once and outside the suspended phase.
        const BRSavingSuspension suspension(services);
        for (CDEpisode* e : episodes) {
            if (onlyChanged && e->consumed() == consumed)
                continue;
            services->markEpisode(e, consumed);
            // Marking the episode that is playing as played also ends its playback; marking as
            // unplayed leaves the player alone.
            if (consumed && e == services->currentEpisode())
                services->stop();
        }
    }
    services->save();
}

void BREpisodesViewController::markAsPlayedSelection(QAction* sender) {
    markEpisodes(representedEpisodes(sender), true, true);
}

void BREpisodesViewController::markAsUnplayedSelection(QAction* sender) {
    markEpisodes(representedEpisodes(sender), false, true);
}

void BREpisodesViewController::markAsFavoriteSelection(QAction* sender) {
    BREpisodeServices* services = m_ports.episodes;
    if (!services)
        return;
    {
        // Suspended as in markEpisodes(): the scope has to close before the save below.
        const BRSavingSuspension suspension(services);
        for (CDEpisode* e : representedEpisodes(sender))
            if (!e->starred())
                services->markEpisodeAsStarred(e, true);
    }
    services->save();
}

void BREpisodesViewController::unmarkFavoriteSelection(QAction* sender) {
    BREpisodeServices* services = m_ports.episodes;
    if (!services)
        return;
    {
        const BRSavingSuspension suspension(services);
        // Testing the state again keeps episodes that are not starred out of the call, even if the
        // list came from elsewhere than the validator.
        for (CDEpisode* e : representedEpisodes(sender))
            if (e->starred())
                services->markEpisodeAsStarred(e, false);
    }
    services->save();
}

// Deleting means archiving here: the episode's file and playlist entries go, and the episode
// itself is flagged as archived.
void BREpisodesViewController::deleteSelection(QAction* sender) {
    archiveEpisodes(representedEpisodes(sender));
}

void BREpisodesViewController::downloadSelection(QAction* sender) {
    // Each episode is requested separately; the validator has already dropped those with a
    // finished download.
    if (BREpisodeServices* services = m_ports.episodes)
        for (CDEpisode* e : representedEpisodes(sender))
            services->cacheEpisode(e);
}

namespace {
// Files moved to the trash do not come back with Undo: the history ends with the command that
// moved them, its own changes included, so that Undo is off rather than taking back an earlier
// command.
void endUndoHistory(const QList<CDEpisode*>& episodes) {
    // The first episode stands for the batch, whose episodes are taken to share one context. An
    // empty batch has none and leaves the undo history as it is.
    ManagedObjectContext* context = episodes.isEmpty() ? nullptr : episodes.first()->managedObjectContext();
    if (!context)
        return;
    // Changes still pending would be added to the undo stack after it was cleared; processing them
    // first lets clear() take them along.
    context->processPendingChanges();
    if (QUndoStack* undo = context->undoManager())
        undo->clear();
}
} // namespace

void BREpisodesViewController::deleteFileSelection(QAction* sender) {
    const QList<CDEpisode*> episodes = representedEpisodes(sender);
    if (BREpisodeServices* services = m_ports.episodes)
        for (CDEpisode* e : episodes)
            services->removeCacheForEpisode(e, false);
    endUndoHistory(episodes);
}

void BREpisodesViewController::exportFileSelection(QAction* sender) {
    exportEpisodes(representedEpisodes(sender));
}

void BREpisodesViewController::showInFinderSelection(QAction* sender) {
    const QList<CDEpisode*> episodes = representedEpisodes(sender);
    BREpisodeServices* services = m_ports.episodes;
    if (!services || episodes.isEmpty())
        return;
    const Url url = services->URLForCachedEpisode(episodes.first());
    // The URL is empty when the episode has no finished download; a URL that is not a local file
    // gives an empty path below. Both end the command without a message.
    if (url.isEmpty())
        return;
    const QString path = QUrl(url.absoluteString()).toLocalFile();
    if (path.isEmpty())
        return;
    // The failure can be reported after the file manager's reply, when the window may have been
    // closed; the guarded pointer is null by then.
    QPointer<QWidget> window = m_tableView ? m_tableView->window() : nullptr;
    AlertPresenter* alerts = m_ports.alerts ? m_ports.alerts : &AlertPresenter::standard();
    auto failed = [window, alerts, path] {
        qCWarning(lcMainWindow).noquote() << QStringLiteral("no file manager could show %1").arg(path);
        Alert alert;
        alert.messageText = ls(QStringLiteral("No file manager could be started."));
        alert.informativeText = QDir::toNativeSeparators(path);
        alerts->present(alert, window);
    };
    // A handler set in m_revealFile takes the place of the desktop call and receives the same
    // failure callback.
    if (m_revealFile)
        m_revealFile(path, failed);
    else
        revealFile(path, failed);
}

void BREpisodesViewController::markAllAsPlayed(QAction*) {
    // Covers the arranged episodes: those hidden by a filter are not marked. With false as the
    // last argument, episodes already played are marked again too.
    markEpisodes(arrangedEpisodes(), true, false);
}

void BREpisodesViewController::markAllAsUnplayed(QAction*) {
    markEpisodes(arrangedEpisodes(), false, false);
}

void BREpisodesViewController::deleteAllPlayed(QAction*) {
    // The played episodes are collected before the first is archived, so changes to the
    // arrangement during archiving cannot disturb the choice. Episodes hidden by a filter are not
    // among them.
    QList<CDEpisode*> played;
    for (CDEpisode* e : arrangedEpisodes())
        if (e->consumed())
            played << e;
    archiveEpisodes(played);
}

// Takes each episode out of the download store and the playlists and then archives it. One save
// follows the whole batch, and the undo history is cleared last because the removed files cannot
// be restored.
void BREpisodesViewController::archiveEpisodes(const QList<CDEpisode*>& episodes) {
    BREpisodeServices* services = m_ports.episodes;
    if (!services)
        return;
    const QList<CDList*> lists = services->lists();
    for (CDEpisode* e : episodes) {
        services->removeCacheForEpisode(e, false);
        // The cast picks out the lists of type CDPlaylist, from which an episode is removed
        // individually; lists of other types are passed over.
        for (CDList* list : lists)
            if (auto* playlist = dynamic_cast<CDPlaylist*>(list))
                playlist->removeEpisode(e);
        services->setEpisodeArchived(e, true);
    }
    services->save();
    endUndoHistory(episodes);
}

QString BREpisodesViewController::menuEpisodeTitleForEpisode(CDEpisode* episode) {
    // An episode can be without a feed; the title is then cleaned against an empty feed title. The
    // result is cut at the tail to a maximum length of 25 for use in a menu.
    const CDFeed* feed = episode->feed();
    const QString title = episode->cleanTitleUsingFeedTitle(feed ? feed->title() : QString());
    return tailTruncatedStringWithMaxLength(title, 25);
}

// ---- exporting ----

void BREpisodesViewController::setExportChoosers(SavePathChooser savePath, FolderChooser folder) {
    // A chooser set here answers in place of the file dialog, given the proposed name for a single
    // file. An empty function brings the dialog back.
    m_chooseSavePath = std::move(savePath);
    m_chooseFolder = std::move(folder);
}

// Asks for a target, turns the episodes into pairs of source and destination path, and hands these
// to the exporter. One episode gets a freely chosen file name; several go into a chosen folder
// under generated names. Progress is shown as an activity until the exporter reports its end.
void BREpisodesViewController::exportEpisodes(const QList<CDEpisode*>& episodes) {
    BREpisodeServices* services = m_ports.episodes;
    if (!services || episodes.isEmpty())
        return;
    auto sourcePath = [services](CDEpisode* e) {
        return QUrl(services->URLForCachedEpisode(e).absoluteString()).toLocalFile();
    };
    auto nameFor = [&](CDEpisode* e) {
        // The name is made from the title and the downloaded file's own suffix, so a source ending
        // in .mp3 keeps that ending. The hash is passed along as a further ingredient.
        return BREpisodeFileExport::fileName(e->title(), QFileInfo(sourcePath(e)).suffix(), e->objectHash());
    };
    QWidget* window = isViewLoaded() ? view()->window() : nullptr;
    QList<BREpisodeFileExport::Job> jobs;
    // Created before the user is asked but registered only after a target is chosen, so cancelling
    // drops it without it having been shown.
    auto activity = std::make_shared<BRActivity>();
    activity->setProgress(-1);

    if (episodes.size() == 1) {
        const QString proposed = nameFor(episodes.first());
        const QString chosen = m_chooseSavePath
                                   ? m_chooseSavePath(proposed)
                                   : QFileDialog::getSaveFileName(window, QString(), proposed, QString(),
                                                                  nullptr, QFileDialog::DontConfirmOverwrite);
        if (chosen.isEmpty())
            return;
        jobs << BREpisodeFileExport::Job{sourcePath(episodes.first()), chosen};
        activity->setTitle(QStringLiteral("Exporting %1…").arg(QFileInfo(chosen).fileName()));
    } else {
        const QString folder =
            m_chooseFolder
                ? m_chooseFolder()
                : QFileDialog::getExistingDirectory(window, QStringLiteral("Select destination folder"));
        if (folder.isEmpty())
            return;
        // One set serves the whole batch: two episodes of the same title would otherwise get the
        // same name, as neither file exists in the folder yet.
        QSet<QString> taken;
        for (CDEpisode* e : episodes) {
            // Episodes without a downloaded file have no source to copy and are left out of the
            // jobs.
            if (!services->episodeIsCached(e, false))
                continue;
            const QString name = BREpisodeFileExport::uniqueFileName(folder, nameFor(e), taken);
            jobs << BREpisodeFileExport::Job{sourcePath(e), QDir(folder).filePath(name)};
        }
        activity->setTitle(ls(QStringLiteral("Exporting…")));
    }
    BRActivityManager::sharedManager()->addActivity(activity);
    // Counts the episodes asked for, not the jobs: with three chosen and one downloaded, this is
    // still true and the title follows the file names.
    const bool several = episodes.size() > 1;
    BREpisodeFileExport::run(
        jobs, this,
        [activity, several](const QString& name) {
            // For a single file the title already shows the name the user chose, so it is left as
            // it is.
            if (several)
                activity->setTitle(FormattedText::format(QStringLiteral("Exporting %@…"),
                                                         ls(QStringLiteral("Exporting %@…")), {name}));
        },
        [this, activity](const QStringList& failed) {
            // The activity goes first, whether or not files failed. A handler in m_exportFinished
            // then gets the list even when it is empty, while the message box appears only for
            // failures.
            BRActivityManager::sharedManager()->removeActivity(activity);
            if (m_exportFinished)
                m_exportFinished(failed);
            else if (!failed.isEmpty())
                reportFailedExport(failed, isViewLoaded() ? view()->window() : nullptr);
        });
}
