/*
 * Answers the menus' questions by asking the shared session, engine, database and sharing manager
 * afresh on each call, and passes their change signals on as the menu services' own. Nothing is
 * cached here: a signal only says that something changed, and the menus then read the new state
 * through the getters. Commands travel the other way, to the same shared objects. The main window
 * and the player are reached through two callbacks given at construction, either of which may be
 * empty.
 */
#include "BRDefaultMenuServices.h"

#include "ArrayController.h"
#include "AudioSession.h"
#include "BRSharingManager.h"
#include "DatabaseManager.h"
#include "PlaybackManager.h"
#include "SheetPresenter.h"
#include "SyncDriver.h"

#include <QPointer>
#include <QWidget>

// Connects signal to signal with this object as the receiver, so Qt drops the connections when it
// is destroyed.
BRDefaultMenuServices::BRDefaultMenuServices(WindowProvider mainWindow, PlayerShower showPlayer,
                                             QObject* parent)
    : BRMenuServices(parent), m_mainWindow(std::move(mainWindow)), m_showPlayer(std::move(showPlayer)) {
    AudioSession* session = AudioSession::sharedAudioSession();
    PlaybackManager* engine = PlaybackManager::playbackManager();
    DatabaseManager* database = DatabaseManager::sharedDatabaseManager();
    connect(session, &AudioSession::episodeChanged, this, &BRMenuServices::episodeChanged);
    connect(session, &AudioSession::playlistChanged, this, &BRMenuServices::playlistChanged);
    connect(engine, &PlaybackManager::chaptersChanged, this, &BRMenuServices::chaptersChanged);
    // A change of the endpoint in use and a change of the list end in the same signal, since the
    // menu is rebuilt as a whole either way.
    connect(engine, &PlaybackManager::audioEndpointChanged, this, &BRMenuServices::audioEndpointsChanged);
    connect(engine, &PlaybackManager::audioEndpointsChanged, this, &BRMenuServices::audioEndpointsChanged);
    connect(database, &DatabaseManager::syncingEnabledChanged, this, &BRMenuServices::syncingEnabledChanged);
    if (ArrayController* bookmarks = database->bookmarksController())
        connect(bookmarks, &ArrayController::arrangedObjectsChanged, this, &BRMenuServices::bookmarksChanged);
    BRSharingManager* sharing = BRSharingManager::sharedManager();
    connect(sharing, &BRSharingManager::serviceAvailabilityChanged, this,
            &BRMenuServices::sharingServicesChanged);
    // No share item is enabled while a sheet is on the main window.
    QPointer<BRDefaultMenuServices> self(this);
    // The sharing manager is shared and keeps this callback, so it may be called after this object
    // is gone; the guarded pointer then makes the answer false instead of reaching a dead object.
    sharing->setMainWindowHasSheet([self] { return self && self->mainWindowHasSheet(); });
}

QList<QAction*> BRDefaultMenuServices::sharingMenuItems(QObject* parent) {
    return BRSharingManager::sharedManager()->sharingMenuItemsForGroups({}, BRSharingManager::ShareCurrent,
                                                                        parent);
}

AudioSession* BRDefaultMenuServices::sleepTimerSession() {
    return AudioSession::sharedAudioSession();
}

CDEpisode* BRDefaultMenuServices::sessionEpisode() {
    return AudioSession::sharedAudioSession()->episode();
}

QList<CDEpisode*> BRDefaultMenuServices::upNext() {
    return AudioSession::sharedAudioSession()->playlist();
}

void BRDefaultMenuServices::playChapter(CDChapter* chapter) {
    AudioSession::sharedAudioSession()->playChapter(chapter);
}

void BRDefaultMenuServices::playEpisode(CDEpisode* episode, double position) {
    AudioSession::sharedAudioSession()->playEpisode(episode, true, position);
}

bool BRDefaultMenuServices::engineReady() {
    return PlaybackManager::playbackManager()->isReady();
}

int BRDefaultMenuServices::currentChapter() {
    return PlaybackManager::playbackManager()->currentChapter();
}

double BRDefaultMenuServices::engineTime() {
    return PlaybackManager::playbackManager()->time();
}

namespace {
// The menu names an endpoint by its device and data source, the two things that tell endpoints apart.
BRAudioOutputEndpoint menuEndpoint(const BRAudioEndpoint& endpoint) {
    // No endpoint becomes one with an empty identifier, which equals none of the composed ones, as
    // those hold at least the colon.
    if (endpoint.isNull())
        return {};
    // Device 52 with data source 1 gives "52:1" and with data source 2 "52:2", so two outputs of
    // one device stay apart in the menu.
    return {QStringLiteral("%1:%2").arg(endpoint.identifier).arg(endpoint.sourceIdentifier),
            endpoint.displayName()};
}
} // namespace

QList<BRAudioOutputEndpoint> BRDefaultMenuServices::audioOutputEndpoints() {
    QList<BRAudioOutputEndpoint> result;
    for (const BRAudioEndpoint& endpoint : PlaybackManager::playbackManager()->availableAudioEndpoints())
        result.append(menuEndpoint(endpoint));
    return result;
}

BRAudioOutputEndpoint BRDefaultMenuServices::audioEndpoint() {
    return menuEndpoint(PlaybackManager::playbackManager()->audioEndpoint());
}

// The menu's endpoint carries only text, so the engine's own object is found again by composing
// the same identifier for each endpoint available now. The name is not compared, and an endpoint
// that has gone since the menu was built matches nothing, which leaves the output as it was.
void BRDefaultMenuServices::setAudioEndpoint(const BRAudioOutputEndpoint& chosen) {
    PlaybackManager* engine = PlaybackManager::playbackManager();
    for (const BRAudioEndpoint& endpoint : engine->availableAudioEndpoints())
        if (menuEndpoint(endpoint).identifier == chosen.identifier)
            engine->setAudioEndpoint(endpoint);
}

bool BRDefaultMenuServices::isSyncingEnabled() {
    return DatabaseManager::sharedDatabaseManager()->isSyncingEnabled();
}

bool BRDefaultMenuServices::isSyncing() {
    return DatabaseManager::sharedDatabaseManager()->isSyncing();
}

QDateTime BRDefaultMenuServices::lastSyncDate() {
    return DatabaseManager::sharedDatabaseManager()->lastSyncDate();
}

void BRDefaultMenuServices::syncAll() {
    if (SyncDriver* driver = DatabaseManager::sharedDatabaseManager()->syncDriver())
        driver->syncAll();
}

void BRDefaultMenuServices::resetIncrementalSync() {
    DatabaseManager::sharedDatabaseManager()->resetIncrementalSync();
}

void BRDefaultMenuServices::saveAndSync() {
    DatabaseManager::sharedDatabaseManager()->saveAndSync(true);
}

bool BRDefaultMenuServices::mainWindowHasSheet() {
    // The provider is called each time, so the window may be made or replaced after construction;
    // without a provider or a window there is no sheet to report.
    QWidget* window = m_mainWindow ? m_mainWindow() : nullptr;
    if (!window)
        return false;
    return SheetPresenter::standard().hasAttachedSheet(window);
}

void BRDefaultMenuServices::showPlayerSelectingBookmark(CDBookmark* bookmark) {
    if (m_showPlayer)
        m_showPlayer(bookmark);
}
