// The main window controller's selection and state: the shown source's selection reaching the
// episode list, the show-notes pane and the sharing host; the remembered selection; revealing an
// episode; filter sets; store changes; the refresh and sync activities.

#include "BRWindowController.h"

#include "ArrayController.h"
#include "AudioSession.h"
#include "BRActivityManager.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRManagedObjectContext.h"
#include "BRPlaceholderPaneController.h"
#include "BRPlaylistsViewController.h"
#include "BRShowNotesViewController.h"
#include "BRStoredSelection.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BRSubscriptionTableView.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDList.h"
#include "DatabaseManager.h"
#include "FormattedText.h"
#include "Localization.h"
#include "MainThread.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectsChange.h"
#include "WindowSharing.h"

#include "Url.h"
#include <QScopeGuard>

#include <QTableView>
#include <QToolButton>

namespace {
// Null for an empty selection, for two or more objects and for one object of another type, so
// callers treat all of these as "no single choice".
template <class T> T* singleSelected(const QList<ManagedObject*>& selection) {
    return selection.size() == 1 ? dynamic_cast<T*>(selection.first()) : nullptr;
}

// Scrolls to the first selected row only; a missing table or an empty selection changes nothing.
void scrollToSelection(QTableView* table, ArrayController* controller) {
    const QList<int> rows = controller->selectionIndexes();
    if (table && !rows.isEmpty())
        table->scrollTo(controller->index(rows.first()));
}
} // namespace

ArrayController* BRWindowController::feedArrayController() const {
    return m_sourcesViewController->feedArrayController();
}

ArrayController* BRWindowController::listsArrayController() const {
    return m_playlistsViewController->listsArrayController();
}

// True for an empty pane and also for one that shows a feed: the cast yields null in both cases.
// performClose relies on this to tell whether an episode is open.
bool BRWindowController::showNotesWindowButtonHidden() const {
    return dynamic_cast<CDEpisode*>(m_showNotesViewController->representedObject()) == nullptr;
}

BRActivityManager* BRWindowController::activityManager() const {
    return m_activityManager ? m_activityManager.data() : BRActivityManager::sharedManager();
}

// ---- selection ----

void BRWindowController::installSelectionObservers() {
    // The four share one flag: selection changes the update itself makes do not come back here.
    // A rearrangement that keeps the same objects selected is no new selection to store.
    const QList<ArrayController*> controllers{feedArrayController(), listsArrayController(),
                                              m_episodesViewController->episodesArrayController(),
                                              m_listedEpisodesViewController->episodesArrayController()};
    // Records what each controller has selected now, as the state that later signals are compared
    // with.
    auto remember = [this, controllers] {
        for (ArrayController* controller : controllers)
            if (controller)
                m_seenSelections[controller] = controller->selectedObjects();
    };
    // Runs before the connections are made, so a selection that already exists doesn't count as
    // new at the first signal.
    remember();
    for (ArrayController* controller : controllers) {
        if (!controller)
            continue;
        connect(controller, &ArrayController::selectionChanged, this, [this, controller, remember] {
            // The flag stops signals raised by the update itself; the comparison stops those that
            // leave the same objects selected.
            if (m_updatingSelection || controller->selectedObjects() == m_seenSelections.value(controller))
                return;
            m_updatingSelection = true;
            updateInterfaceAfterSelectionChanged(true);
            // Recorded after the update and with the flag still set. A new feed, for instance,
            // refills the episode list and can change its selection too; that change is noted here
            // as seen and not stored a second time.
            remember();
            m_updatingSelection = false;
        });
    }
    // The feed list is arranged again whenever the episode list is. If the feed controller signals
    // a selection change because of this, the comparison above drops it as long as the same feeds
    // stay selected.
    connect(m_episodesViewController->episodesArrayController(), &ArrayController::arrangedObjectsChanged,
            this, [this] {
                if (ArrayController* feeds = feedArrayController())
                    feeds->rearrangeObjects();
            });
    // The lists pane lists the store's lists in their order.
    ArrayController* lists = listsArrayController();
    // An empty entity name marks a controller not yet set up, so a second call doesn't set it up
    // again. Without a store the name stays empty and a later call can still do the work.
    if (lists->entityName().isEmpty()) {
        if (ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext()) {
            lists->setManagedObjectContext(context);
            lists->setEntityName(QStringLiteral("List"));
            lists->setSortDescriptors({SortDescriptor(QStringLiteral("rank"), true)});
            lists->setDisplayKeyPath(QStringLiteral("name"));
            lists->setAutomaticallyPreparesContent(true);
            lists->fetch();
        }
    }
}

// Keeps the selection's order and drops objects that aren't episodes; a null controller gives an
// empty list.
QList<CDEpisode*> BRWindowController::selectedEpisodes(ArrayController* episodes) const {
    QList<CDEpisode*> selected;
    if (episodes)
        for (ManagedObject* object : episodes->selectedObjects())
            if (auto* episode = dynamic_cast<CDEpisode*>(object))
                selected << episode;
    return selected;
}

void BRWindowController::setListedEpisodesList(CDList* list) {
    m_listedEpisodesViewController->setList(list);
}

// Carries the shown source's selection onwards: first to the episode list, then to the notes pane
// and the sharing host. With save set it also stores the choice; restoring passes false.
void BRWindowController::updateInterfaceAfterSelectionChanged(bool save) {
    // Runs on every way out, the early return included, so the preview reloads after the panes
    // hold their new contents.
    const auto reloadPreview = qScopeGuard([this] {
        if (m_previewPanel)
            m_previewPanel->reloadData();
    });
    WindowSharing* sharing = m_sharing.get();
    ArrayController* episodes = nullptr;
    QList<ManagedObject*> feeds;
    if (m_showsSubscriptions) {
        if (ArrayController* controller = feedArrayController())
            feeds = controller->selectedObjects();
        // With several feeds selected this is null: the episode list gets no feed and null is
        // stored, while the notes pane below can still show the first of them.
        CDFeed* feed = singleSelected<CDFeed>(feeds);
        // Has to come before the episodes are read below, because the new feed changes what the
        // episode list contains and has selected.
        m_episodesViewController->setFeed(feed);
        if (save)
            BRStoredSelection::store(BRStoredSelection::SelectedFeedKey, feed);
        episodes = m_episodesViewController->episodesArrayController();
        if (sharing)
            sharing->setFeed(feed);
    } else if (m_showsPlaylists) {
        setListedEpisodesList(singleSelected<CDList>(listsArrayController()->selectedObjects()));
        if (save)
            BRStoredSelection::store(BRStoredSelection::SelectedListKey,
                                     m_listedEpisodesViewController->list());
        episodes = m_listedEpisodesViewController->episodesArrayController();
        if (sharing)
            sharing->setFeed(nullptr);
    } else {
        // With neither source shown, only the sharing host is cleared; the notes pane and the
        // stored keys stay as they are.
        if (sharing)
            sharing->setEpisode(nullptr);
        return;
    }
    const QList<CDEpisode*> selected = selectedEpisodes(episodes);
    // Null when no episode is selected, as value() returns a default for a missing index.
    CDEpisode* first = selected.value(0);
    // One selected episode is shown itself. With none or with two, the pane shows the first
    // selected feed, or is empty when playlists are shown. Sharing and the stored key don't follow
    // this rule: with two episodes they still get the first.
    ManagedObject* shown = selected.size() == 1 ? first : (m_showsSubscriptions ? feeds.value(0) : nullptr);
    m_showNotesViewController->setRepresentedObject(shown);
    if (sharing)
        sharing->setEpisode(first);
    if (save)
        BRStoredSelection::store(BRStoredSelection::SelectedEpisodeKey, first);
}

// Works from the outside in: feed and list come first, since an episode can be selected only once
// its list has been filled. The update acts on the shown source alone, so the source has to be
// chosen before this is called.
void BRWindowController::restoreSelection() {
    ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    if (ManagedObject* feed =
            BRStoredSelection::restore(BRStoredSelection::SelectedFeedKey, context, QStringLiteral("Feed"));
        feed && feedArrayController()) {
        feedArrayController()->setSelectedObjects({feed});
        // Passing true here would store the episode selected at this point, before the remembered
        // one is read below.
        updateInterfaceAfterSelectionChanged(false);
    }
    if (ManagedObject* list =
            BRStoredSelection::restore(BRStoredSelection::SelectedListKey, context, QStringLiteral("List"))) {
        listsArrayController()->setSelectedObjects({list});
        updateInterfaceAfterSelectionChanged(false);
    }
    if (ManagedObject* episode = BRStoredSelection::restore(BRStoredSelection::SelectedEpisodeKey, context,
                                                            QStringLiteral("Episode"))) {
        // One key serves both sources and doesn't tell which list the episode was chosen in, so
        // both lists get it.
        m_episodesViewController->episodesArrayController()->setSelectedObjects({episode});
        m_listedEpisodesViewController->episodesArrayController()->setSelectedObjects({episode});
        updateInterfaceAfterSelectionChanged(false);
    }
}

void BRWindowController::showEpisode(CDEpisode* episode) {
    if (!episode)
        return;
    // Builds the window if need be, and has to stay first: the lines below use controllers that
    // belong to it.
    window();
    setShowsSubscriptions(true);
    CDFeed* feed = episode->feed();
    ArrayController* feeds = feedArrayController();
    // An episode without a feed still brings up the subscriptions, but nothing gets selected.
    if (!feed || !feeds)
        return;
    feeds->setSelectedObjects({feed});
    scrollToSelection(m_sourcesViewController->tableView(), feeds);
    // The list shows the feed's episodes once it has followed the selection.
    QPointer<ManagedObjectContext> context = episode->managedObjectContext();
    runAfter(this, 0.1, [this, context, episode] {
        if (!context || episode->isDeleted())
            return;
        ArrayController* episodes = m_episodesViewController->episodesArrayController();
        episodes->setSelectedObjects({episode});
        QTableView* table = m_episodesViewController->tableView();
        scrollToSelection(table, episodes);
        if (table)
            table->setFocus();
    });
}

void BRWindowController::showCurrentEpisode() {
    // A session set for this controller goes before the shared one; with no episode loaded the
    // command does nothing.
    AudioSession* session = m_session ? m_session.data() : AudioSession::sharedAudioSession();
    if (CDEpisode* episode = session->episode())
        showEpisode(episode);
}

// ---- filter sets ----

void BRWindowController::setFilterSetName(const QString& name) {
    // Null and empty names both mean "no filter set" and are stored in one form. When the state
    // reports no change, neither the button nor the signal follows.
    if (!m_filterState.setFilterSetName(name.isEmpty() ? QString() : name))
        return;
    // Comes before the signal, so listeners find the button already up to date.
    updateFilterButton();
    Q_EMIT filterSetNameChanged();
}

void BRWindowController::updateFilterButton() {
    if (!m_filterButton)
        return;
    m_filterButton->setText(BRWindowFilterState::localizedTitleForSetName(filterSetName()));
    // The button is kept checked whenever it is shown; a click on a checkable button would
    // otherwise leave it unchecked.
    m_filterButton->setChecked(true);
    m_filterButton->setVisible(!filterButtonHidden());
    // Title and visibility are set by now, and both affect the room that the button takes. The
    // selector buttons are placed first, then the whole title bar.
    layoutSelectorButtons();
    adjustViewLayout();
}

void BRWindowController::setFilterSet(const BRViewFilterSet& set) {
    m_filterState.setFilterSet(set);
}

void BRWindowController::clearFilterSet() {
    setFilterSetName(QString());
    // Needed here as well: if no set was active, the call above returns before it reaches the
    // button.
    if (m_filterButton)
        m_filterButton->setChecked(true);
}

void BRWindowController::saveUserInterfaceState() {
    m_filterState.saveUserInterfaceState();
}

void BRWindowController::restoreUserInterfaceState() {
    // Restoring changes the state directly and not through setFilterSetName, so the old name is
    // kept to find out whether the button and the listeners must be told.
    const QString before = filterSetName();
    m_filterState.restoreUserInterfaceState();
    if (filterSetName() != before) {
        updateFilterButton();
        Q_EMIT filterSetNameChanged();
    }
}

// ---- store changes and undo ----

void BRWindowController::managedObjectContextObjectsDidChangeNotification(const Notification& notification) {
    // A notification without this entry yields an empty change, and the loop then does nothing.
    const ObjectsChange change = notification.userInfo.value(QStringLiteral("change")).value<ObjectsChange>();
    for (ManagedObject* object : change.inserted) {
        if (dynamic_cast<CDFeed*>(object)) {
            // A new subscription drops the filter set, which might leave it out of the list. One
            // inserted feed is enough, so the search ends here.
            setFilterSetName(QString());
            return;
        }
    }
}

void BRWindowController::undoManagerDidUndoChangeNotification() {
    // An undo changes objects in the store's context; this saves the result at once instead of
    // leaving it pending.
    DatabaseManager::sharedDatabaseManager()->saveAndSync(true);
}

QUndoStack* BRWindowController::windowWillReturnUndoManager() const {
    ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    return context ? context->undoManager() : nullptr;
}

// ---- activities ----

void BRWindowController::subscriptionManagerWillStartRefreshingFeedsNotification(const Notification&) {
    // A run that never announced its end leaves no activity behind.
    if (m_refreshActivity)
        activityManager()->removeActivity(m_refreshActivity);
    // While this pointer is set, a refresh is running; the two handlers below test it and ignore
    // notifications that arrive outside a run.
    m_refreshActivity = std::make_shared<BRActivity>();
    m_refreshActivity->setTitle(ls(QStringLiteral("Refreshing Subscriptions…")));
    activityManager()->addActivity(m_refreshActivity);
}

void BRWindowController::subscriptionManagerWillParseFeedNotification(const Notification& notification) {
    if (!m_refreshActivity)
        return;
    const QVariant value = notification.userInfo.value(QStringLiteral("url"));
    // The sender may supply a Url or plain text. A missing entry turns into an empty text, which
    // gives no feed and leaves the title unchanged.
    const Url url =
        value.metaType() == QMetaType::fromType<Url>() ? value.value<Url>() : Url(value.toString());
    CDFeed* feed = url.isEmpty() ? nullptr : DatabaseManager::sharedDatabaseManager()->feedWithSourceURL(url);
    // A feed not stored (yet) leaves the title as it is.
    if (feed)
        m_refreshActivity->setTitle(FormattedText::format(
            QStringLiteral("Refreshing… %@"), ls(QStringLiteral("Refreshing… %@")), {feed->title()}));
}

void BRWindowController::subscriptionManagerDidFinishRefreshingFeedsNotification(const Notification&) {
    if (!m_refreshActivity)
        return;
    // The manager finds the activity by this pointer, so it is removed before the pointer is
    // reset.
    activityManager()->removeActivity(m_refreshActivity);
    m_refreshActivity.reset();
}

// Compares the database's sync state with the activity at hand and acts only where they differ.
// Repeated calls in the same state therefore neither add a second activity nor remove one twice.
void BRWindowController::_updateSyncingDialog() {
    const bool syncing = DatabaseManager::sharedDatabaseManager()->isSyncing();
    if (!m_syncingActivity && syncing) {
        m_syncingActivity = std::make_shared<BRActivity>();
        m_syncingActivity->setTitle(ls(QStringLiteral("Syncing…")));
        m_syncingActivity->setProgress(-1);
        activityManager()->addActivity(m_syncingActivity);
    } else if (m_syncingActivity && !syncing) {
        activityManager()->removeActivity(m_syncingActivity);
        m_syncingActivity.reset();
    }
}
