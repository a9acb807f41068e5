// The main window controller's fronts for its panes, the shown source, filter sets, selection and
// store changes.

#include "BRWindowController.h"

#include "ArrayController.h"
#include "AudioSession.h"
#include "BRPlaylistsViewController.h"
#include "BRShowNotesViewController.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BRSubscriptionsViewController.h"
#include "BRWindowChrome.h"
#include "BRWindowFilterSets.h"
#include "BRWindowPanes.h"
#include "BRWindowSelection.h"
#include "BRWindowStoreChanges.h"
#include "CDEpisode.h"

#include <QToolButton>

BRSubscriptionsViewController* BRWindowController::sourcesViewController() const {
    return m_panes->sourcesViewController();
}

BRFeedEpisodesViewController* BRWindowController::episodesViewController() const {
    return m_panes->episodesViewController();
}

BRListedEpisodesViewController* BRWindowController::listedEpisodesViewController() const {
    return m_panes->listedEpisodesViewController();
}

BRPlaylistsViewController* BRWindowController::playlistsViewController() const {
    return m_panes->playlistsViewController();
}

BRShowNotesViewController* BRWindowController::showNotesViewController() const {
    return m_panes->showNotesViewController();
}

// The array controller belongs to the sources pane's view controller, which is used without a null
// check, so the panes must exist before this is called. The same holds for the playlists pane in
// listsArrayController().
ArrayController* BRWindowController::feedArrayController() const {
    return sourcesViewController()->feedArrayController();
}

ArrayController* BRWindowController::listsArrayController() const {
    return playlistsViewController()->listsArrayController();
}

// The cast gives null both for an empty pane and for an object of another type, so the button
// shows only while the show notes pane represents a CDEpisode.
bool BRWindowController::showNotesWindowButtonHidden() const {
    return dynamic_cast<CDEpisode*>(showNotesViewController()->representedObject()) == nullptr;
}

bool BRWindowController::showsSubscriptions() const {
    return m_panes->showsSubscriptions();
}

bool BRWindowController::showsPlaylists() const {
    return m_panes->showsPlaylists();
}

void BRWindowController::setShowsSubscriptions(bool shows) {
    m_panes->setShowsSubscriptions(shows);
}

void BRWindowController::setShowsPlaylists(bool shows) {
    m_panes->setShowsPlaylists(shows);
}

QUndoStack* BRWindowController::windowWillReturnUndoManager() const {
    return m_storeChanges->windowWillReturnUndoManager();
}

void BRWindowController::showEpisode(CDEpisode* episode) {
    m_selection->showEpisode(episode);
}

// A session set on this controller comes before the shared one. Without a current episode the
// selection stays as it is.
void BRWindowController::showCurrentEpisode() {
    AudioSession* session = m_session ? m_session.data() : AudioSession::sharedAudioSession();
    if (CDEpisode* episode = session->episode())
        showEpisode(episode);
}

// ---- filter sets ----

QString BRWindowController::filterSetName() const {
    return m_filterSets->filterSetName();
}

void BRWindowController::setFilterSetName(const QString& name) {
    m_filterSets->setFilterSetName(name);
}

// Goes through the same setter as a named set, so the change signal of m_filterSets is raised in
// the usual way if the name differs. The filter button is checked only afterwards, and may be
// absent, hence the null test.
void BRWindowController::clearFilterSet() {
    setFilterSetName(QString());
    if (QToolButton* button = m_chrome->filterButton())
        button->setChecked(true);
}

void BRWindowController::saveUserInterfaceState() {
    m_filterSets->saveUserInterfaceState();
}

// The filter sets compare the name before and after restoring, so observers hear of it only when
// it really differs.
void BRWindowController::restoreUserInterfaceState() {
    m_filterSets->restoreUserInterfaceState();
}
