#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class BRPlayerWindowHandle;
class CDEpisode;
class CDPlaylist;
class QWidget;

// What the application's menu commands ask of the other subsystems: the playback engine and
// session, the download manager, the windows and sheets other subsystems own, the lists, the
// cloud. BRDefaultCommandServices reaches the managers of this build; a subsystem that has not
// arrived answers as an empty one (no window to show).
class BRCommandServices {
public:
    virtual ~BRCommandServices() = default;

    // Playback engine.
    virtual bool engineReady() = 0;
    virtual bool enginePaused() = 0;
    virtual bool engineHasOpenEpisode() = 0;
    virtual bool engineHasMovingVideo() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual int chapterCount() = 0;
    virtual int currentChapter() = 0;
    virtual void nextChapter() = 0;
    virtual void previousChapter() = 0;
    virtual void seekForward() = 0;
    virtual void seekBackward() = 0;
    virtual QString skipForwardInfoText() = 0;
    virtual QString skipBackwardInfoText() = 0;
    virtual double volume() = 0;
    virtual void setVolume(double volume) = 0;
    virtual int speedControl() = 0;
    virtual void setSpeedControl(int index) = 0;

    // Playback session: its current episode and Up Next; plays through the session, queueing
    // the current episode up first (none: the session's current episode).
    virtual CDEpisode* sessionEpisode() = 0;
    virtual QList<CDEpisode*> upNext() = 0;
    virtual void playEpisode(CDEpisode* episode, double position) = 0;

    // Downloads.
    virtual bool isCaching() = 0;
    virtual bool isCachingSuspended() = 0;
    virtual void pauseCaching() = 0;
    virtual void resumeCaching() = 0;
    virtual void cancelCaching() = 0;

    // Windows and sheets of other subsystems. A show that answers false had nothing to show.
    virtual void showPreferences() = 0;
    // Begins the directory sheet on the window, on its address page with the feed URL when one is
    // given; done runs when it ends. False: no sheet.
    virtual bool beginDirectorySheet(QWidget* window, const QUrl& feedURL, std::function<void()> done) = 0;
    // Shows the about box (made once, kept while open).
    virtual void showAboutBox() = 0;
    virtual bool gettingStartedCanBeDisplayed() = 0;
    virtual void showGettingStarted() = 0;
    // A new player window of that name, or none while the player windows are not built.
    virtual std::unique_ptr<BRPlayerWindowHandle> makePlayerWindow(const QString& name) = 0;
    virtual bool previewPanelVisible() = 0;
    virtual void togglePreviewPanel() = 0;
    virtual bool isShowingDownloads() = 0;
    virtual void showDownloads() = 0;
    virtual QUrl cloudWebFrontEnd() = 0;
    virtual void openURL(const QUrl& url) = 0;
    virtual void checkForUpdates() = 0;
    // False while no update feed address is configured: the command is then hidden.
    virtual bool canCheckForUpdates() { return true; }
    // Ends the application through its normal shut-down.
    virtual void quit() = 0;

    // The main window's filter set and the main window controller's file commands.
    virtual void setFilterSetName(const QString& name) = 0;
    virtual void performWindowCommand(const QString& action) = 0;

    // Lists: the selected episodes of the episode list shown, and a new list.
    virtual QList<CDEpisode*> selectedEpisodesOfShownList() = 0;
    virtual CDPlaylist* addPlaylist() = 0;
    virtual void addSmartPlaylist() = 0;

    // Cloud: the push token (none after a failed registration), handed over on the store's
    // sync queue.
    virtual void setApnToken(const QByteArray& token) = 0;
};
