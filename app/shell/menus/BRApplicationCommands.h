#pragma once

#include "CommandTarget.h"
#include "Error.h"
#include "SheetPresenter.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

template <class Responder> class BRCommandTable;
class AlertPresenter;
class BRCommandServices;
class BRDownloadCommandServices;
class BRListCommandServices;
class BRPlaybackCommandServices;
class BRSeekCommandServices;
class BRSystemCommandServices;
class BRWindowCommandServices;
class CDBookmark;
class CDEpisode;
class BRMainViewController;
class BRPlayerWindowHandle;
class BRWindowController;
class QWidget;

// The commands of the main menu that no window carries, as the application's last responder:
// window and pane commands, downloads, playback, the player windows, filters and lists; their
// validation (check marks, titles, enabling); the forwarding of the source and episode commands
// to the pane shown; the outcome of the push registration and activated user notifications.
class BRApplicationCommands : public QObject, public CommandTarget {
    Q_OBJECT
public:
    using WindowControllerProvider = std::function<BRWindowController*()>;

    BRApplicationCommands(BRCommandServices& services, WindowControllerProvider windowController,
                          QObject* parent = nullptr);
    ~BRApplicationCommands() override;
    // How sheets are shown (the standard presenter unless set): with one on the main window no
    // command is enabled.
    void setSheetPresenter(SheetPresenter* sheets) { m_sheets = sheets; }
    // How errors are shown (the standard alerts unless set).
    void setAlertPresenter(AlertPresenter* alerts) { m_alerts = alerts; }

    static const QStringList& sourceActions();
    static const QStringList& episodeActions();
    // The episode commands on all of a list's episodes, whatever is selected among them.
    static const QStringList& wholeListActions();

    // The controller a forwarded action goes to as the window stands (null: none).
    BRMainViewController* forwardingTarget(const QString& action) const;

    // Entry points other subsystems call.
    void playEpisode(CDEpisode* episode, double position);
    void showDirectory();
    // The directory sheet on its address page with a feed URL from outside (nothing while a
    // directory sheet is up).
    void showDirectoryForFeedURL(const QUrl& feedURL);
    void showPlayer();
    // The add-bookmark command: the mini player opens with the new bookmark being edited.
    void showPlayerSelectingBookmark(CDBookmark* bookmark);
    void showCurrentEpisode();

    // The player windows.
    BRPlayerWindowHandle* playerWindowController() const { return m_playerWindow.get(); }
    BRPlayerWindowHandle* fullscreenPlayerWindowController() const { return m_fullscreenPlayerWindow.get(); }
    void showMiniPlayerInFullscreenMode(bool show);
    bool isDirectorySheetUp() const { return m_directorySheetUp; }

    // The main window's full screen and video mode (from the window controller's delegate).
    void windowControllerDidEnterFullscreen();
    void windowControllerWillExitFullscreen();
    void windowControllerDidSwitchToVideoMode(bool videoMode);

    // Push registration and user notifications.
    void didRegisterForRemoteNotifications(const QByteArray& token);
    void didFailToRegisterForRemoteNotifications(const Error& error);
    bool apnRegisterSuccess() const { return m_apnRegisterSuccess; }
    // A delivered notification the user clicked; the remover takes it out of the centre.
    void userNotificationActivated(bool fromRemoteNotification, const QVariantMap& userInfo,
                                   const std::function<void()>& removeDeliveredNotification);

    // CommandTarget.
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

protected:
    // Quitting closes every window before the program ends: the player window open then stays
    // remembered as open, for the next launch to show again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BRWindowController* windowController() const {
        return m_windowController ? m_windowController() : nullptr;
    }
    QWidget* mainWindow() const;
    bool mainWindowInFullScreen() const;
    bool mainWindowHasSheet() const;
    void createPlayerWindow();
    void togglePlayer();
    void switchToMiniPlayer();
    void togglePlayerAlwaysInFront();
    void newPlaylistFromSelection();
    bool validateForwarded(const QString& action, QAction* item) const;
    // The commands this object carries itself: each action with its handler and validator.
    static const BRCommandTable<BRApplicationCommands>& commands();
    void performWindowCommand(const QString& action);
    void showFilterSet(const QString& name);
    bool validateFilterSet(QAction* item, const QString& name) const;
    void showPane(bool subscriptions);
    void playPause();
    void performDelete(QAction* sender);
    bool validateDelete(QAction* item) const;
    void refreshSubscriptions(QAction* sender);
    void reportNoBrowser(const QUrl& url);

    // The ports of the one services object, each command using those it needs.
    BRPlaybackCommandServices& m_playback;
    BRSeekCommandServices& m_seek;
    BRDownloadCommandServices& m_downloads;
    BRWindowCommandServices& m_windows;
    BRListCommandServices& m_lists;
    BRSystemCommandServices& m_system;
    WindowControllerProvider m_windowController;
    SheetPresenter* m_sheets = &SheetPresenter::standard();
    AlertPresenter* m_alerts = nullptr;
    std::unique_ptr<BRPlayerWindowHandle> m_playerWindow;
    std::unique_ptr<BRPlayerWindowHandle> m_fullscreenPlayerWindow;
    bool m_directorySheetUp = false;
    bool m_aboutToExitFullscreen = false;
    bool m_quitting = false;
    bool m_apnRegisterSuccess = false;
};
