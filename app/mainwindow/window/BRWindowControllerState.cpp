// The main window controller's shown source, filter sets and its fronts for the selection,
// store changes and activities.

#include "BRWindowController.h"

#include "ArrayController.h"
#include "AudioSession.h"
#include "BRPlaylistsViewController.h"
#include "BRShowNotesViewController.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BRSubscriptionsViewController.h"
#include "BRWindowActivities.h"
#include "BRWindowSelection.h"
#include "BRWindowStoreChanges.h"
#include "CDEpisode.h"

#include <QToolButton>

ArrayController* BRWindowController::feedArrayController() const {
    return m_sourcesViewController->feedArrayController();
}

ArrayController* BRWindowController::listsArrayController() const {
    return m_playlistsViewController->listsArrayController();
}

bool BRWindowController::showNotesWindowButtonHidden() const {
    return dynamic_cast<CDEpisode*>(m_showNotesViewController->representedObject()) == nullptr;
}

BRActivityManager* BRWindowController::activityManager() const {
    return m_activities->activityManager();
}

void BRWindowController::setActivityManager(BRActivityManager* manager) {
    m_activities->setActivityManager(manager);
}

BRActivityPtr BRWindowController::refreshActivity() const {
    return m_activities->refreshActivity();
}

BRActivityPtr BRWindowController::syncingActivity() const {
    return m_activities->syncingActivity();
}

void BRWindowController::setSyncingActivityDelay(double seconds) {
    m_activities->setSyncingActivityDelay(seconds);
}

QUndoStack* BRWindowController::windowWillReturnUndoManager() const {
    return m_storeChanges->windowWillReturnUndoManager();
}

void BRWindowController::undoManagerDidUndoChangeNotification() {
    m_storeChanges->undoManagerDidUndoChangeNotification();
}

QList<CDEpisode*> BRWindowController::_selectedEpisodes() const {
    return m_selection->selectedEpisodes();
}

void BRWindowController::showEpisode(CDEpisode* episode) {
    m_selection->showEpisode(episode);
}

void BRWindowController::showCurrentEpisode() {
    AudioSession* session = m_session ? m_session.data() : AudioSession::sharedAudioSession();
    if (CDEpisode* episode = session->episode())
        showEpisode(episode);
}

// ---- filter sets ----

void BRWindowController::setFilterSetName(const QString& name) {
    if (!m_filterState.setFilterSetName(name.isEmpty() ? QString() : name))
        return;
    updateFilterButton();
    Q_EMIT filterSetNameChanged();
}

void BRWindowController::updateFilterButton() {
    if (!m_filterButton)
        return;
    m_filterButton->setText(BRWindowFilterState::localizedTitleForSetName(filterSetName()));
    m_filterButton->setChecked(true);
    m_filterButton->setVisible(!filterButtonHidden());
    layoutSelectorButtons();
    adjustViewLayout();
}

void BRWindowController::setFilterSet(const BRViewFilterSet& set) {
    m_filterState.setFilterSet(set);
}

void BRWindowController::clearFilterSet() {
    setFilterSetName(QString());
    if (m_filterButton)
        m_filterButton->setChecked(true);
}

void BRWindowController::saveUserInterfaceState() {
    m_filterState.saveUserInterfaceState();
}

void BRWindowController::restoreUserInterfaceState() {
    const QString before = filterSetName();
    m_filterState.restoreUserInterfaceState();
    if (filterSetName() != before) {
        updateFilterButton();
        Q_EMIT filterSetNameChanged();
    }
}
