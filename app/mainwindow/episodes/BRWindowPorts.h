#pragma once

class AlertPresenter;
class BRArtworkSource;
class BREpisodeServices;
class BRSubscriptionManaging;

// The services the main window's panes, rows and previews talk through. The window's owner hands
// them to the window controller, which hands them on to the panes it makes, and each pane to the
// rows and helpers it makes. The owner keeps them alive for as long as the window lives. A null
// member is a service that is not there: its commands do nothing, rows keep their placeholders.
struct BRWindowPorts {
    BREpisodeServices* episodes = nullptr;
    BRArtworkSource* artwork = nullptr;
    BRSubscriptionManaging* subscriptions = nullptr;
    // How errors are shown (null: the standard alerts).
    AlertPresenter* alerts = nullptr;
};
