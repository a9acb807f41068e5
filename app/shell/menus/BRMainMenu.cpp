/*
 * Builds the whole menu bar from tables of titles, command names, keys and tags. One helper turns
 * a table into a menu, makes each titled row an item aimed at the application's commands and
 * attaches the menu to the router; the bar's order is the order of the calls. The menu
 * controller's live submenus are then hung below the fixed items of Podcast and Controls, and the
 * controller is woken with the File menu, which must exist by then. Without a controller the fixed
 * items stand alone.
 */
#include "BRMainMenu.h"

#include "BRApplicationCommands.h"
#include "BREpisodesViewController.h"
#include "BRMenuController.h"
#include "BRWindowsMenu.h"
#include "CommandRouter.h"
#include "Localization.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// One row of a menu table; a row that gives only title and action gets no key and no tag.
struct Item {
    const char* title; // empty: a separator
    const char* action;
    QKeySequence shortcut = {};
    // Carried as the action's data to tell apart items that share a command; 0 is a real tag, so
    // -1 stands for none.
    int tag = -1;
};

QMenu* addMenu(QMenuBar* bar, const QString& title, std::initializer_list<Item> items, CommandRouter* router,
               BRApplicationCommands* commands) {
    QMenu* menu = bar->addMenu(ls(title));
    for (const Item& item : items) {
        if (!*item.title) {
            menu->addSeparator();
            continue;
        }
        // Titles are read as UTF-8 because some hold characters such as … and ×, while the command
        // names are plain ASCII. The item is made with the menu as its parent, and its command is
        // aimed at the application's commands.
        QAction* action =
            CommandRouter::makeItem(ls(QString::fromUtf8(item.title)), QString::fromLatin1(item.action), menu,
                                    commands, item.shortcut);
        if (item.tag >= 0)
            action->setData(item.tag);
        menu->addAction(action);
    }
    router->attachMenu(menu);
    return menu;
}

// The desktop's keys for full screen, and F11 as well: without a desktop's key scheme (a plain
// X11 session) the platform names none.
QList<QKeySequence> fullScreenKeys() {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::FullScreen);
    // Put first, F11 becomes the action's primary shortcut, the one a menu displays; where the
    // platform already lists it, the order stays and the key is not entered twice. A platform list
    // of Ctrl+Meta+F alone becomes F11, Ctrl+Meta+F.
    if (!keys.contains(QKeySequence(Qt::Key_F11)))
        keys.prepend(QKeySequence(Qt::Key_F11));
    return keys;
}

} // namespace

void BRMainMenu::populate(QMenuBar* bar, CommandRouter* router, BRApplicationCommands* commands,
                          BRMenuController* menuController) {
    // The standard keys, such as Preferences here and Close or Undo below, are resolved by Qt for
    // the platform and may be empty where it defines none.
    addMenu(bar, QStringLiteral("Brimlet"),
            {{"About Brimlet", "showAboutBox:"},
             {"Preferences…", "showPreferences:", QKeySequence::Preferences},
             {"Check for Updates…", "checkForUpdates:"},
             {"Getting Started", "showGettingStarted:"},
             {"", ""},
             {"Brimlet Cloud", "gotoBrimletCloud:"}},
            router, commands);
    // Kept because the controller later appends its sync items to this menu, after Quit.
    QMenu* file = addMenu(bar, QStringLiteral("File"),
                          {{"Add Subscription…", "showDirectory:", QKeySequence(Qt::CTRL | Qt::Key_N)},
                           {"Refresh All", "refreshSubscriptions:", QKeySequence(Qt::CTRL | Qt::Key_R)},
                           {"", ""},
                           {"New List", "newPlaylist:"},
                           {"New Smart List", "newSmartPlaylist:"},
                           {"New List from Selection", "newPlaylistFromSelection:"},
                           {"", ""},
                           {"Import Subscriptions…", "importOPML:"},
                           {"Export Subscriptions…", "exportOPML:"},
                           {"Send Subscriptions as E-Mail", "sendOPMLAsEmail:"},
                           {"Import Bookmarks…", "importXPFF:"},
                           {"Export Bookmarks…", "exportXPFF:"},
                           {"Export Bookmarks of Selection…", "exportItemXPFF:"},
                           {"Send Bookmarks as E-Mail", "sendXPFFAsEmail:"},
                           {"Send Bookmarks of Selection as E-Mail", "sendItemXPFFAsEmail:"},
                           {"Import Media Files…", "importMediaFiles:"},
                           {"", ""},
                           {"Close", "performClose:", QKeySequence::Close},
                           {"", ""},
                           {"Quit", "terminate:", QKeySequence(Qt::CTRL | Qt::Key_Q)}},
                          router, commands);
    addMenu(bar, QStringLiteral("Edit"),
            {{"Undo", "undo:", QKeySequence::Undo},
             {"Redo", "redo:", QKeySequence::Redo},
             {"", ""},
             {"Delete", "delete:"},
             {"", ""},
             {"Find", "find:", QKeySequence::Find},
             {"Rename", "renameSelection:"}},
            router, commands);
    // The keys of Download and Delete All Played are asked of the episodes view controller instead
    // of being written here, so that a change there reaches the menu too. Each lookup uses the
    // same command name as its row.
    QMenu* podcast =
        addMenu(bar, QStringLiteral("Podcast"),
                {{"Reload", "reloadSelection:"},
                 {"Recover Deleted Episodes", "recoverSelection:"},
                 {"", ""},
                 {"Play", "playSelection:"},
                 {"Download", "downloadSelection:",
                  BREpisodesViewController::shortcutForAction(QStringLiteral("downloadSelection:"))},
                 {"Add to Up Next", "appendToUpNextSelection:"},
                 {"Add to Up Next in Reverse Order", "appendReverseToUpNextSelection:"},
                 {"Play Next", "prependToUpNextSelection:"},
                 {"Play Next in Reverse Order", "prependReverseToUpNextSelection:"},
                 {"", ""},
                 {"Mark as Played", "markAsPlayedSelection:"},
                 {"Mark as Unplayed", "markAsUnplayedSelection:"},
                 {"Mark as Favorite", "markAsFavoriteSelection:"},
                 {"Unmark Favorite", "unmarkFavoriteSelection:"},
                 {"Mark All as Played", "markAllAsPlayed:"},
                 {"Mark All as Unplayed", "markAllAsUnplayed:"},
                 {"", ""},
                 {"Delete All Played", "deleteAllPlayed:",
                  BREpisodesViewController::shortcutForAction(QStringLiteral("deleteAllPlayed:"))},
                 {"Delete File", "deleteFileSelection:"},
                 {"Show in File Manager", "showInFinderSelection:"},
                 {"Export File…", "exportFileSelection:"}},
                router, commands);
    QMenu* view = addMenu(bar, QStringLiteral("View"),
                          {{"Subscriptions", "showSubscriptions:", QKeySequence(Qt::CTRL | Qt::Key_1)},
                           {"Lists", "showLists:", QKeySequence(Qt::CTRL | Qt::Key_2)},
                           {"", ""},
                           {"No Filter", "deactivateViewFilter:"},
                           {"Unplayed", "unplayedViewFilter:"},
                           {"Downloaded", "downloadedViewFilter:"},
                           {"Favorites", "favedViewFilter:"},
                           {"Recently Played", "lastPlayedViewFilter:"},
                           {"Most Recent", "mostRecentViewFilter:"},
                           {"", ""},
                           {"Quick Look", "toggleQuickLook:", QKeySequence(Qt::CTRL | Qt::Key_Y)},
                           {"Enter Full Screen", "toggleFullscreen:"}},
                          router, commands);
    // A table row holds a single key, so the full-screen item gets its list afterwards. It is
    // found by command name, which keeps working when rows are added or moved.
    for (QAction* item : view->actions()) {
        if (CommandRouter::actionOf(item) == QLatin1String("toggleFullscreen:")) {
            item->setShortcuts(fullScreenKeys());
            // Also from the full-screen video player's controls, which take the focus from the
            // main window while video plays.
            item->setShortcutContext(Qt::ApplicationShortcut);
        }
    }
    // The speed rows share one command and run from slow to fast, but their tags are not in that
    // order: 2, 0, 3, 1, 4. The tag and not the item's place tells the speeds apart, so Speed
    // 1.5×, the fourth of them, carries 1.
    QMenu* controls =
        addMenu(bar, QStringLiteral("Controls"),
                {{"Play", "playPause:"},
                 {"Play Next Episode", "playNextEpisode:"},
                 {"Show Current Episode", "showCurrentEpisode:"},
                 {"", ""},
                 {"Next Chapter", "nextChapter:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Right)},
                 {"Previous Chapter", "previousChapter:", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Left)},
                 {"Skip Forward", "seekForward:", QKeySequence(Qt::CTRL | Qt::Key_Right)},
                 {"Skip Back", "seekBack:", QKeySequence(Qt::CTRL | Qt::Key_Left)},
                 {"", ""},
                 {"Volume Up", "volumeUp:", QKeySequence(Qt::CTRL | Qt::Key_Up)},
                 {"Volume Down", "volumeDown:", QKeySequence(Qt::CTRL | Qt::Key_Down)},
                 {"", ""},
                 {"Speed 0.7×", "playbackSpeed:", {}, 2},
                 {"Normal Speed", "playbackSpeed:", {}, 0},
                 {"Speed 1.2×", "playbackSpeed:", {}, 3},
                 {"Speed 1.5×", "playbackSpeed:", {}, 1},
                 {"Speed 2×", "playbackSpeed:", {}, 4}},
                router, commands);
    // Adding a submenu this way does not hand it over: the controller keeps ownership and deletes
    // its menus itself.
    if (menuController) {
        podcast->addSeparator();
        podcast->addMenu(menuController->sharingMenu());
        controls->addSeparator();
        controls->addMenu(menuController->chaptersMenu());
        controls->addMenu(menuController->upNextMenu());
        controls->addMenu(menuController->bookmarksMenu());
        // This item goes to the menu controller and not to the application's commands, since the
        // controller makes the bookmark and lists it.
        QAction* addBookmark =
            CommandRouter::makeItem(ls(QStringLiteral("Add Bookmark")), QStringLiteral("addBookmark:"),
                                    controls, menuController, QKeySequence(Qt::CTRL | Qt::Key_B));
        controls->addAction(addBookmark);
        controls->addSeparator();
        controls->addMenu(menuController->audioOutputMenu());
        if (QMenu* sleepTimer = menuController->sleepTimerMenu())
            controls->addMenu(sleepTimer);
        // Fills the submenus and connects them to later changes. It connects anew at each call, so
        // populating twice with one controller would make a single change rebuild its menu twice.
        menuController->awake(file);
    }
    addMenu(bar, QStringLiteral("Downloads"),
            {{"Pause Downloading", "pauseDownloading:"},
             {"Cancel All Downloads", "cancelAllDownloads:"},
             {"Show Downloads", "showDownloads:"}},
            router, commands);
    QMenu* windows = addMenu(bar, QStringLiteral("Window"),
                             {{"Main Window", "showMainWindow:"},
                              {"Player", "togglePlayer:"},
                              {"Switch to Mini Player", "switchToMiniPlayer:"},
                              {"Player Always in Front", "togglePlayerAlwaysInFront:"}},
                             router, commands);
    // Attached after the fixed items, as the open windows are to follow them.
    BRWindowsMenu::attach(windows, router);
}
