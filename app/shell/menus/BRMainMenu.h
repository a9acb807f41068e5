#pragma once

class BRApplicationCommands;
class BRMenuController;
class CommandRouter;
class QMenuBar;

// The main menu's items: each names its command and goes to the application's commands, which
// carry it or pass it on to the pane shown; every menu is validated when it is about to show.
class BRMainMenu {
public:
    // The menu controller's menus (Chapters, Up Next, Bookmarks, Audio Output, Sleep Timer, Share) go
    // into the Controls and Podcast menus and its sync items into the File menu. The Window menu
    // ends with the open windows.
    static void populate(QMenuBar* menuBar, CommandRouter* router, BRApplicationCommands* commands,
                         BRMenuController* menuController = nullptr);
};
