#pragma once

class BRApplicationCommands;
class CommandRouter;
class QMenuBar;

// The main menu's items: each names its command and goes to the application's commands, which
// carry it or pass it on to the pane shown; every menu is validated when it is about to show.
class BRMainMenu {
public:
    static void populate(QMenuBar* menuBar, CommandRouter* router, BRApplicationCommands* commands);
};
