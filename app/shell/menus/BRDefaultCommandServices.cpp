/*
 * Carries out the menu commands by handing each one to the object that does the work: the playback
 * manager, the audio session, the cache manager, the main window's controller, or a window made
 * here. The main window is reached through a provider that is asked again on every call, because
 * the provider may be unset and its controller may be null; commands that need the controller then
 * do nothing or give an empty answer. Windows made here differ in lifetime: the preferences are
 * built once and shown again, the about box goes when it closes, and each directory sheet serves
 * one opening. Player windows are handed to the caller, who owns them through a handle.
 */
#include "BRDefaultCommandServices.h"

#include "AlertPresenter.h"
#include "ArrayController.h"
#include "AudioSession.h"
#include "BRAboutWindowController.h"
#include "BRCloudManager.h"
#include "BRCloudRequest.h"
#include "BRDirectorySheetController.h"
#include "BRFeedEpisodesViewController.h"
#include "BRGettingStartedWindowController.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainWindow.h"
#include "BRMediaFileImport.h"
#include "BRPlayerArtwork.h"
#include "BRPlayerWindowController.h"
#include "BRPlayerWindowViews.h"
#include "BRPlaylistsViewController.h"
#include "BRPreferencesController.h"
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

// The player window controller as the application's commands drive it.
class PlayerWindowHandle : public BRPlayerWindowHandle {
public:
    // Takes over the controller it is given, so the caller must not delete it.
    explicit PlayerWindowHandle(BRPlayerWindowController* controller) : m_controller(controller) {}
    void show() override { m_controller->show(); }
    void close() override { m_controller->close(); }
    void setVideoCloseButton(QAbstractButton* button) override { m_controller->setVideoCloseButton(button); }
    void setAlwaysInFront(bool inFront) override { m_controller->setPlayerAlwaysInFront(inFront); }
    void setFullscreenMode(bool fullscreen) override { m_controller->setFullscreenMode(fullscreen); }
    void setWindowDidCloseBlock(std::function<void()> block) override {
        m_controller->setWindowDidCloseBlock(std::move(block));
    }
    void selectAndShowBookmark(CDBookmark* bookmark) override {
        m_controller->selectAndShowBookmark(bookmark);
    }

private:
    // Owning: destroying the handle deletes the controller and ends the connections made in
    // makePlayerWindow, which have that controller as sender and context.
    std::unique_ptr<BRPlayerWindowController> m_controller;
};
} // namespace

// Builds a player window, wires its two requests to the main window and returns the owning handle.
std::unique_ptr<BRPlayerWindowHandle> BRDefaultCommandServices::makePlayerWindow(const QString& name) {
    auto* controller = BRPlayerWindowController::windowControllerWithName(name);
    // Copied so that the lambdas below hold the provider itself and not this object; they stay
    // usable for as long as the player window lives.
    auto provider = m_windowController;
    QObject::connect(controller, &BRPlayerWindowController::showMainWindowRequested, controller, [provider] {
        if (BRWindowController* main = provider ? provider() : nullptr)
            main->showWindow();
    });
    // The call at the end is a toggle, so the full screen test has to come first: without it, a
    // request arriving when the main window is already out of full screen would put it back in. A
    // missing controller or a window not yet loaded ends the request quietly.
    QObject::connect(controller, &BRPlayerWindowController::exitFullScreenRequested, controller, [provider] {
        BRWindowController* main = provider ? provider() : nullptr;
        if (main && main->isWindowLoaded() && main->window()->isFullScreen())
            main->toggleFullScreen();
    });
    controller->setArtworkRequester(BRPlayerArtwork::cacheRequester(m_artwork));
    return std::make_unique<PlayerWindowHandle>(controller);
}

bool BRDefaultCommandServices::engineReady() {
    return engine()->isReady();
}
bool BRDefaultCommandServices::enginePaused() {
    return engine()->isPaused();
}
bool BRDefaultCommandServices::engineHasOpenEpisode() {
    // Asks only whether the engine holds an episode; whether it is paused is enginePaused's
    // question.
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
QString BRDefaultCommandServices::skipForwardInfoText() {
    return engine()->skipForwardInfoText();
}
QString BRDefaultCommandServices::skipBackwardInfoText() {
    return engine()->skipBackwardInfoText();
}
double BRDefaultCommandServices::volume() {
    return engine()->volume();
}
void BRDefaultCommandServices::setVolume(double volume) {
    // The engine takes a float, so the value is rounded on the way: 0.1 arrives as about
    // 0.100000001. Compare volumes with a tolerance, not for equality.
    engine()->setVolume(float(volume));
}
int BRDefaultCommandServices::speedControl() {
    return engine()->speedControl();
}
void BRDefaultCommandServices::setSpeedControl(int index) {
    engine()->setSpeedControl(index);
}
CDEpisode* BRDefaultCommandServices::sessionEpisode() {
    // Comes from the session and not from the engine, and is the episode playEpisode falls back on
    // when it is given none.
    return AudioSession::sharedAudioSession()->episode();
}
QList<CDEpisode*> BRDefaultCommandServices::upNext() {
    return AudioSession::sharedAudioSession()->playlist();
}

void BRDefaultCommandServices::playEpisode(CDEpisode* episode, double position) {
    // No episode: the session's current one, such as the episode restored at launch.
    AudioSession* session = AudioSession::sharedAudioSession();
    // If the session has no episode either, null is passed on to it along with the position.
    session->playEpisode(episode ? episode : session->episode(), true, position);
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

// Both windows hold callbacks that capture this object, so they must not outlive it. Deleting a
// null pointer does nothing, which covers windows that were never opened.
BRDefaultCommandServices::~BRDefaultCommandServices() {
    delete m_about;
    delete m_gettingStarted;
}

// The controller is made on the first call and kept, so the panes are chosen once: from
// m_preferencesPanes if it is set by then, otherwise the standard ones. Setting it later changes
// nothing.
void BRDefaultCommandServices::showPreferences() {
    if (!m_preferences) {
        m_preferences = std::make_unique<BRPreferencesController>(
            m_preferencesPanes ? m_preferencesPanes()
                               : BRPreferencesController::standardPanes(m_ports.cloud));
        // Capturing this is sound because this object owns the preferences controller. The main
        // window is looked up at each request, so a window made or replaced later is still found.
        m_preferences->setMainWindowProvider([this]() -> QWidget* {
            BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
            return controller ? controller->window() : nullptr;
        });
    }
    m_preferences->show();
}

void BRDefaultCommandServices::showAboutBox() {
    if (m_about) {
        m_about->raise();
        m_about->activateWindow();
        return;
    }
    BRAboutWindowController* about = BRAboutWindowController::windowController();
    // The window deletes itself once closed, which is why the pointer to it has to be cleared in
    // the close block below.
    about->setAttribute(Qt::WA_DeleteOnClose);
    m_about = about;
    // Makes the next call build a new window instead of raising one that is on its way to
    // deletion.
    about->setWindowDidCloseBlock([this] { m_about = nullptr; });
    about->show();
    about->raise();
    about->activateWindow();
}

bool BRDefaultCommandServices::gettingStartedCanBeDisplayed() {
    return BRGettingStartedWindowController::canBeDisplayed(m_ports.flattr);
}

// A visible window is only brought forward. One that exists but is hidden is thrown away and built
// anew, so it does not reappear in its old state.
void BRDefaultCommandServices::showGettingStarted() {
    if (m_gettingStarted && m_gettingStarted->isVisible()) {
        m_gettingStarted->raise();
        return;
    }
    delete m_gettingStarted;
    // Lets the window open the directory sheet on itself; the empty URL means that no feed is
    // preset.
    m_gettingStarted = BRGettingStartedWindowController::windowController(
        [this](QWidget* window, std::function<void()> done) {
            return beginDirectorySheet(window, QUrl(), std::move(done));
        },
        m_ports.cloud, m_ports.flattr);
    m_gettingStarted->show();
}

bool BRDefaultCommandServices::previewPanelVisible() {
    // The existence test comes first and short-circuits, so asking about visibility does not
    // request the shared panel when there is none.
    return BRQuickLookPanel::sharedPreviewPanelExists() &&
           BRQuickLookPanel::sharedPreviewPanel()->isVisible();
}

void BRDefaultCommandServices::togglePreviewPanel() {
    BRQuickLookPanel::toggleSharedPreviewPanel();
}

bool BRDefaultCommandServices::openURL(const QUrl& url) {
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

void BRDefaultCommandServices::checkForUpdates() {
    if (m_updateCheck)
        m_updateCheck();
}

void BRDefaultCommandServices::quit() {
    QCoreApplication::quit();
}

QUrl BRDefaultCommandServices::cloudWebFrontEnd() {
    return BRCloudRequest::urlForWebFrontEnd().toQUrl();
}

// The token is captured by value because the call is queued and runs after this function has
// returned; even a caller on the main thread must not expect it to be set on return.
void BRDefaultCommandServices::setApnToken(const QByteArray& token) {
    // Called on the sync queue: the manager lives on the main thread.
    QMetaObject::invokeMethod(
        BRCloudManager::sharedManager(), [token] { BRCloudManager::sharedManager()->setApnToken(token); },
        Qt::QueuedConnection);
}

void BRDefaultCommandServices::setFilterSetName(const QString& name) {
    if (BRWindowController* controller = m_windowController ? m_windowController() : nullptr)
        controller->setFilterSetName(name);
}

void BRDefaultCommandServices::performWindowCommand(const QString& action) {
    BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
    // Handled before the null check because this import also runs without a main window
    // controller: it is passed on as it is, null included.
    if (action == QLatin1String("importMediaFiles:")) {
        BRMediaFileImport::importMediaFiles(controller,
                                            m_ports.alerts ? *m_ports.alerts : AlertPresenter::standard());
        return;
    }
    if (!controller)
        return;
    // The keys include the trailing colon and must match the action exactly.
    static const QHash<QString, void (BRWindowController::*)()> commands{
        {QStringLiteral("showCurrentEpisode:"), &BRWindowController::showCurrentEpisode},
        {QStringLiteral("performClose:"), &BRWindowController::performClose},
    };
    static const QHash<QString, void (BRWindowFileCommands::*)()> fileCommands{
        {QStringLiteral("importOPML:"), &BRWindowFileCommands::importOPML},
        {QStringLiteral("exportOPML:"), &BRWindowFileCommands::exportOPML},
        {QStringLiteral("sendOPMLAsEmail:"), &BRWindowFileCommands::sendOPMLAsEmail},
        {QStringLiteral("importXPFF:"), &BRWindowFileCommands::importXPFF},
        {QStringLiteral("exportXPFF:"), &BRWindowFileCommands::exportXPFF},
        {QStringLiteral("exportItemXPFF:"), &BRWindowFileCommands::exportItemXPFF},
        {QStringLiteral("sendXPFFAsEmail:"), &BRWindowFileCommands::sendXPFFAsEmail},
        {QStringLiteral("sendItemXPFFAsEmail:"), &BRWindowFileCommands::sendItemXPFFAsEmail},
    };
    // A missing key yields a null member pointer, which is what moves the search on. "exportOPML:"
    // is not in the first table, so the second supplies it and it runs on the controller's file
    // commands; an action in neither table is ignored.
    if (const auto command = commands.value(action))
        (controller->*command)();
    else if (const auto fileCommand = fileCommands.value(action))
        (controller->fileCommands()->*fileCommand)();
}

// Always returns true, and does so once the sheet has begun; its end is reported through done,
// which may be empty.
bool BRDefaultCommandServices::beginDirectorySheet(QWidget* window, const QUrl& feedURL,
                                                   std::function<void()> done) {
    // The sheet lives until it ends; a new one is made for every opening.
    auto* sheet = new BRDirectorySheetController(window, m_directoryArtwork);
    // With a feed URL the sheet is pointed at its "feedurl" source and given the address before it
    // begins; otherwise it keeps its own starting page.
    if (!feedURL.isEmpty()) {
        sheet->setInitialSourceIdentifier(QStringLiteral("feedurl"));
        sheet->setInitialFeedURL(Url(feedURL));
    }
    // The end block may run when the sheet is already destroyed, so it holds a guarded pointer. It
    // uses deleteLater because the sheet may still be executing when it reports its end, and done
    // is called in either case.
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

// Returns an empty list when there is no controller, its window is not loaded, or nothing is
// selected.
QList<CDEpisode*> BRDefaultCommandServices::selectedEpisodesOfShownList() {
    BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
    if (!controller || !controller->isWindowLoaded())
        return {};
    // The cast gives both branches of the conditional the common base type, so the code below
    // reads either list the same way.
    BREpisodesViewController* shown =
        controller->showsPlaylists()
            ? static_cast<BREpisodesViewController*>(controller->listedEpisodesViewController())
            : controller->episodesViewController();
    QList<CDEpisode*> episodes;
    // Selected objects that are not episodes are skipped and the order is kept: three selected
    // objects with one of another kind give two episodes.
    for (ManagedObject* object : shown->episodesArrayController()->selectedObjects())
        if (auto* episode = dynamic_cast<CDEpisode*>(object))
            episodes << episode;
    return episodes;
}

// Returns null when there is no main window controller, so callers must check the result.
CDPlaylist* BRDefaultCommandServices::addPlaylist() {
    BRWindowController* controller = m_windowController ? m_windowController() : nullptr;
    return controller ? controller->playlistsViewController()->addPlaylist() : nullptr;
}

void BRDefaultCommandServices::addSmartPlaylist() {
    if (BRWindowController* controller = m_windowController ? m_windowController() : nullptr) {
        // The result is dropped on purpose: the window is asked for before the playlist is added,
        // as the controller can exist with its window not yet loaded.
        controller->window();
        controller->playlistsViewController()->addSmartPlaylist();
    }
}
