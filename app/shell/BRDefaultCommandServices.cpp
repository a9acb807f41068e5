/*
 * Carries out the application's commands by passing each one to the object that owns the work: the
 * playback engine, the audio session, the download manager, the preview panel or the main window's
 * controller. Nothing is cached here: the shared objects are fetched anew for each call, and the
 * window controller comes from a provider function. That provider may be unset or return null, so
 * window commands check for a controller before they use it. Without one they do nothing or return
 * an empty answer, except the media file import, which runs all the same.
 */
#include "BRDefaultCommandServices.h"

#include "ArrayController.h"
#include "AudioSession.h"
#include "BRCloudManager.h"
#include "BRCloudRequest.h"
#include "BRDirectorySheetController.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainWindow.h"
#include "BRMediaFileImport.h"
#include "BRPlaylistsViewController.h"
#include "BRQuickLookPanel.h"
#include "BRWindowController.h"
#include "BRWindowToolbar.h"
#include "CDEpisode.h"
#include "CacheManager.h"
#include "PlaybackManager.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHash>
#include <QStringList>

namespace {
PlaybackManager* engine() {
    return PlaybackManager::playbackManager();
}
} // namespace

bool BRDefaultCommandServices::engineReady() {
    return engine()->isReady();
}
bool BRDefaultCommandServices::enginePaused() {
    return engine()->isPaused();
}
// Asks the engine, not the session: sessionEpisode() reads the audio session's episode instead.
bool BRDefaultCommandServices::engineHasOpenEpisode() {
    return engine()->playingEpisode() != nullptr;
}
bool BRDefaultCommandServices::engineHasMovingVideo() {
    return engine()->isMovingVideo();
}
void BRDefaultCommandServices::play() {
    engine()->play();
}
void BRDefaultCommandServices::pause() {
    engine()->pause();
}
int BRDefaultCommandServices::chapterCount() {
    return int(engine()->chapters().size());
}
int BRDefaultCommandServices::currentChapter() {
    return engine()->currentChapter();
}
void BRDefaultCommandServices::nextChapter() {
    engine()->nextChapter();
}
void BRDefaultCommandServices::previousChapter() {
    engine()->previousChapter();
}
void BRDefaultCommandServices::seekForward() {
    engine()->seekForward();
}
void BRDefaultCommandServices::seekBackward() {
    engine()->seekBackward();
}
// The engine's skip descriptions come with the remote controls; until then the plain titles.
QString BRDefaultCommandServices::skipForwardInfoText() {
    return QStringLiteral("Skip Forward");
}
QString BRDefaultCommandServices::skipBackwardInfoText() {
    return QStringLiteral("Skip Back");
}
double BRDefaultCommandServices::volume() {
    return engine()->volume();
}
void BRDefaultCommandServices::setVolume(double volume) {
    // The engine takes a float, so a value such as 0.1 is rounded to the nearest float on the way.
    engine()->setVolume(float(volume));
}
int BRDefaultCommandServices::speedControl() {
    return engine()->speedControl();
}
void BRDefaultCommandServices::setSpeedControl(int index) {
    engine()->setSpeedControl(index);
}
CDEpisode* BRDefaultCommandServices::sessionEpisode() {
    return AudioSession::sharedAudioSession()->episode();
}
QList<CDEpisode*> BRDefaultCommandServices::upNext() {
    return AudioSession::sharedAudioSession()->playlist();
}

void BRDefaultCommandServices::playEpisode(CDEpisode* episode, double position) {
    AudioSession::sharedAudioSession()->playEpisode(episode, true, position);
}

bool BRDefaultCommandServices::isCaching() {
    return CacheManager::sharedCacheManager()->isCaching();
}
bool BRDefaultCommandServices::isCachingSuspended() {
    return CacheManager::sharedCacheManager()->isCachingSuspended();
}
void BRDefaultCommandServices::pauseCaching() {
    CacheManager::sharedCacheManager()->pauseCaching();
}
void BRDefaultCommandServices::resumeCaching() {
    CacheManager::sharedCacheManager()->resumeCaching();
}
void BRDefaultCommandServices::cancelCaching() {
    CacheManager::sharedCacheManager()->cancelCaching();
}

bool BRDefaultCommandServices::previewPanelVisible() {
    // The existence test comes first, so merely asking about visibility does not fetch a panel
    // that was never opened.
    return BRQuickLookPanel::sharedPreviewPanelExists() &&
           BRQuickLookPanel::sharedPreviewPanel()->isVisible();
}

// A panel that is hidden or was never made takes the second path. Showing alone could leave it
// behind other windows, hence the raise and the activation.
void BRDefaultCommandServices::togglePreviewPanel() {
    if (previewPanelVisible()) {
        BRQuickLookPanel::sharedPreviewPanel()->hide();
        return;
    }
    BRQuickLookPanel* panel = BRQuickLookPanel::sharedPreviewPanel();
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void BRDefaultCommandServices::openURL(const QUrl& url) {
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

void BRDefaultCommandServices::checkForUpdates() {
    // The update check is a function that may be unset; the command then does nothing.
    if (m_updateCheck)
        m_updateCheck();
}

void BRDefaultCommandServices::quit() {
    QCoreApplication::quit();
}

QUrl BRDefaultCommandServices::cloudWebFrontEnd() {
    return BRCloudRequest::urlForWebFrontEnd().toQUrl();
}

// Returns before the token is set, since the call is queued. The lambda therefore holds its own
// copy of the token.
void BRDefaultCommandServices::setApnToken(const QByteArray& token) {
    // Called on the sync queue: the manager lives on the main thread.
    QMetaObject::invokeMethod(
        BRCloudManager::sharedManager(), [token] { BRCloudManager::sharedManager()->setApnToken(token); },
        Qt::QueuedConnection);
}

bool BRDefaultCommandServices::isCommandBuilt(const QString& action) {
    // The commands whose windows or subsystems are not part of this build yet; each entry goes
    // when its command is wired up above.
    static const QStringList notBuilt{
        // Preferences and the about box.
        QStringLiteral("showPreferences:"),
        QStringLiteral("showAboutBox:"),
        // The separate player window.
        QStringLiteral("togglePlayer:"),
        QStringLiteral("switchToMiniPlayer:"),
    };
    // The list names the exceptions, so an unknown action counts as built. "importOPML:" gives
    // true, "togglePlayer:" and an empty action give false. The match is exact, colon and letter
    // case included.
    return !action.isEmpty() && !notBuilt.contains(action);
}

void BRDefaultCommandServices::setFilterSetName(const QString& name) {
    // An unset provider and one that returns null are treated alike: the name is dropped.
    if (BRWindowController* controller = m_windowController ? m_windowController() : nullptr)
        controller->setFilterSetName(name);
}

void BRDefaultCommandServices::performWindowCommand(const QString& action) {
    BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
    // Handled before the null check below because this import also runs without a window
    // controller, and is then passed null. Moving it into the table would lose that.
    if (action == QLatin1String("importMediaFiles:")) {
        BRMediaFileImport::importMediaFiles(controller);
        return;
    }
    if (!controller)
        return;
    // Maps action names to controller methods that take no arguments and return nothing; the table
    // is built on the first call that gets here. A new command of that shape needs just an entry.
    static const QHash<QString, void (BRWindowController::*)()> commands{
        {QStringLiteral("showCurrentEpisode:"), &BRWindowController::showCurrentEpisode},
        {QStringLiteral("importOPML:"), &BRWindowController::importOPML},
        {QStringLiteral("exportOPML:"), &BRWindowController::exportOPML},
        {QStringLiteral("sendOPMLAsEmail:"), &BRWindowController::sendOPMLAsEmail},
        {QStringLiteral("importXPFF:"), &BRWindowController::importXPFF},
        {QStringLiteral("exportXPFF:"), &BRWindowController::exportXPFF},
        {QStringLiteral("exportItemXPFF:"), &BRWindowController::exportItemXPFF},
        {QStringLiteral("sendXPFFAsEmail:"), &BRWindowController::sendXPFFAsEmail},
        {QStringLiteral("sendItemXPFFAsEmail:"), &BRWindowController::sendItemXPFFAsEmail},
        {QStringLiteral("performClose:"), &BRWindowController::performClose},
    };
    // For an unknown action value() returns a null member pointer, so the call is skipped.
    if (const auto command = commands.value(action))
        (controller->*command)();
}

bool BRDefaultCommandServices::beginDirectorySheet(QWidget* window, const QUrl& feedURL,
                                                   std::function<void()> done) {
    // The sheet lives until it ends; a new one is made for every opening.
    auto* sheet = new BRDirectorySheetController(window);
    // The source and the feed must be set before the sheet begins. With an empty URL the sheet
    // keeps its own starting source.
    if (!feedURL.isEmpty()) {
        sheet->setInitialSourceIdentifier(QStringLiteral("feedurl"));
        sheet->setInitialFeedURL(Url(feedURL));
    }
    // The window may go away and take the sheet with it, so the end handler checks a guarded
    // pointer. It uses deleteLater() because the sheet may still be running code when it reports
    // its end. The done callback runs whether or not the sheet still exists.
    QPointer<BRDirectorySheetController> made(sheet);
    sheet->beginSheetForWindow(window, [made, done](int) {
        if (made)
            made->deleteLater();
        if (done)
            done();
    });
    return true;
}

bool BRDefaultCommandServices::isShowingDownloads() {
    BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
    // Without a window controller the answer is false, and the toolbar is not touched.
    return controller && controller->windowToolbar()->isShowingDownloads();
}

void BRDefaultCommandServices::showDownloads() {
    BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
    if (!controller)
        return;
    // The popover hangs from the toolbar's downloads button: the window shows first.
    controller->showWindow();
    controller->windowToolbar()->popoverDownloads();
}

// Reads the selection from the list on screen: the playlists' episode list when playlists are
// shown, else the feeds' episode list. The result is empty while the window is not loaded.
QList<CDEpisode*> BRDefaultCommandServices::selectedEpisodesOfShownList() {
    BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
    if (!controller || !controller->isWindowLoaded())
        return {};
    BREpisodesViewController* shown =
        controller->showsPlaylists()
            ? static_cast<BREpisodesViewController*>(controller->listedEpisodesViewController())
            : controller->episodesViewController();
    QList<CDEpisode*> episodes;
    for (ManagedObject* object : shown->episodesArrayController()->selectedObjects())
        if (auto* episode = dynamic_cast<CDEpisode*>(object))
            episodes << episode;
    return episodes;
}

// Returns null when there is no window controller, so callers must check the result before using
// it.
CDPlaylist* BRDefaultCommandServices::addPlaylist() {
    BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
    return controller ? controller->playlistsViewController()->addPlaylist() : nullptr;
}

void BRDefaultCommandServices::addSmartPlaylist() {
    if (BRWindowController* controller = m_windowController ? m_windowController() : nullptr) {
        // The window is requested before the playlists pane is asked to add; its return value is
        // not needed.
        controller->window();
        controller->playlistsViewController()->addSmartPlaylist();
    }
}
