#pragma once

#include "BRAboutWindowController.h"
#include "BRCommandServices.h"
#include "BRGettingStartedWindowController.h"
#include "BRPlayerWindowHandle.h"
#include "BRPreferencesController.h"
#include "BRShellPorts.h"

#include <QPointer>

class BRArtworkSource;
class BRDirectoryArtwork;
class BRWindowController;

// The menu commands' view of this build: playback through the playback engine and session,
// downloads through the download manager, the preferences, about box, first-run window and the
// separate player window; no push token to hand.
class BRDefaultCommandServices : public BRCommandServices {
public:
    explicit BRDefaultCommandServices(BRShellPorts ports = {}) : m_ports(ports) {}
    bool engineReady() override;
    bool enginePaused() override;
    bool engineHasOpenEpisode() override;
    bool engineHasMovingVideo() override;
    void play() override;
    void pause() override;
    int chapterCount() override;
    int currentChapter() override;
    void nextChapter() override;
    void previousChapter() override;
    void seekForward() override;
    void seekBackward() override;
    QString skipForwardInfoText() override;
    QString skipBackwardInfoText() override;
    double volume() override;
    void setVolume(double volume) override;
    int speedControl() override;
    void setSpeedControl(int index) override;
    CDEpisode* sessionEpisode() override;
    QList<CDEpisode*> upNext() override;
    void playEpisode(CDEpisode* episode, double position) override;
    bool isCaching() override;
    bool isCachingSuspended() override;
    void pauseCaching() override;
    void resumeCaching() override;
    void cancelCaching() override;
    ~BRDefaultCommandServices() override;
    void showPreferences() override;
    bool beginDirectorySheet(QWidget* window, const QUrl& feedURL, std::function<void()> done) override;
    void showAboutBox() override;
    bool gettingStartedCanBeDisplayed() override;
    void showGettingStarted() override;
    std::unique_ptr<BRPlayerWindowHandle> makePlayerWindow(const QString& name) override;
    bool previewPanelVisible() override;
    void togglePreviewPanel() override;
    bool isShowingDownloads() override;
    void showDownloads() override;
    QUrl cloudWebFrontEnd() override;
    bool openURL(const QUrl& url) override;
    void checkForUpdates() override;
    bool canCheckForUpdates() override { return m_canCheckForUpdates && m_canCheckForUpdates(); }
    void quit() override;
    void setFilterSetName(const QString& name) override;
    void performWindowCommand(const QString& action) override;
    QList<CDEpisode*> selectedEpisodesOfShownList() override;
    CDPlaylist* addPlaylist() override;
    void addSmartPlaylist() override;
    void setApnToken(const QByteArray& token) override;

    // The forced update check the menu command runs.
    void setUpdateCheck(std::function<void()> check) { m_updateCheck = std::move(check); }
    // Whether an update feed address is configured.
    void setUpdateCheckAvailable(std::function<bool()> available) {
        m_canCheckForUpdates = std::move(available);
    }
    // The panes of the preferences window, in toolbar order (the standard ones unless set before
    // the first Preferences command).
    void setPreferencesPanes(std::function<QList<BRPreferencesPane*>()> panes) {
        m_preferencesPanes = std::move(panes);
    }
    BRPreferencesController* preferencesController() const { return m_preferences.get(); }
    BRAboutWindowController* aboutWindowController() const { return m_about; }
    BRGettingStartedWindowController* gettingStartedWindowController() const { return m_gettingStarted; }
    // The main window controller the filter and window commands go to (none before the window).
    void setWindowController(std::function<BRWindowController*()> provider) {
        m_windowController = std::move(provider);
    }
    // Where the pictures of the separate player window and of the directory's rows come from (none:
    // no picture).
    void setArtworkSources(BRArtworkSource* artwork, BRDirectoryArtwork* directoryArtwork) {
        m_artwork = artwork;
        m_directoryArtwork = directoryArtwork;
    }

private:
    BRShellPorts m_ports;
    std::function<void()> m_updateCheck;
    std::function<bool()> m_canCheckForUpdates;
    std::function<BRWindowController*()> m_windowController;
    BRArtworkSource* m_artwork = nullptr;
    BRDirectoryArtwork* m_directoryArtwork = nullptr;
    std::function<QList<BRPreferencesPane*>()> m_preferencesPanes;
    // Made on the first Preferences command and kept for the run.
    std::unique_ptr<BRPreferencesController> m_preferences;
    // Kept while open; the next request after it closed makes a new one.
    QPointer<BRAboutWindowController> m_about;
    // A new one for every showing.
    QPointer<BRGettingStartedWindowController> m_gettingStarted;
};
