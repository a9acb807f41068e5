/*
 * Carries a selection from the source pane through to the episodes, the show notes, sharing and
 * the stored selection. The observers react to a change in any of the four array controllers by
 * running updateInterfaceAfterSelectionChanged(), which reads the shown source and passes the
 * result on. m_updatingSelection stops that update from starting itself again, and
 * m_seenSelections holds what was last handled. restoreSelection() takes the same path without
 * asking for a save, and showEpisode() works by changing the selection.
 */
#include "BRWindowSelection.h"

#include "ArrayController.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRManagedObjectContext.h"
#include "BRPlaylistsViewController.h"
#include "BRShowNotesViewController.h"
#include "BRStoredSelection.h"
#include "BRSubscriptionsViewController.h"
#include "BRWindowController.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDList.h"
#include "DatabaseManager.h"
#include "MainThread.h"
#include "ManagedObjectContext.h"
#include "WindowSharing.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTableView>

namespace {
// Null for an empty selection, for several objects and for one of another type, so a pane gets a
// feed or list just when the choice is unambiguous.
template <class T> T* singleSelected(const QList<ManagedObject*>& selection) {
    return selection.size() == 1 ? dynamic_cast<T*>(selection.first()) : nullptr;
}

void scrollToSelection(QTableView* table, ArrayController* controller) {
    const QList<int> rows = controller->selectionIndexes();
    if (table && !rows.isEmpty())
        table->scrollTo(controller->index(rows.first()));
}
} // namespace

BRWindowSelection::BRWindowSelection(BRWindowController* window) : QObject(window), m_window(window) {}

QList<CDEpisode*> BRWindowSelection::selectedEpisodes() const {
    if (m_window->showsSubscriptions())
        return selectedEpisodes(m_window->episodesViewController()->episodesArrayController());
    if (m_window->showsPlaylists())
        return selectedEpisodes(m_window->listedEpisodesViewController()->episodesArrayController());
    return {};
}

void BRWindowSelection::installSelectionObservers() {
    // The four share one flag: selection changes the update itself makes do not come back here.
    // A rearrangement that keeps the same objects selected is no new selection to store.
    const QList<ArrayController*> controllers{
        m_window->feedArrayController(), m_window->listsArrayController(),
        m_window->episodesViewController()->episodesArrayController(),
        m_window->listedEpisodesViewController()->episodesArrayController()};
    // Every controller is recorded, not just the one that changed, because an update for a new
    // feed can alter the episodes' selection too. Those changes are skipped by the flag, and
    // without a fresh record a later rearrangement would take them for new.
    auto remember = [this, controllers] {
        for (ArrayController* controller : controllers)
            if (controller)
                m_seenSelections[controller] = controller->selectedObjects();
    };
    // What is selected at this point counts as already handled.
    remember();
    for (ArrayController* controller : controllers) {
        if (!controller)
            continue;
        connect(controller, &ArrayController::selectionChanged, this, [this, controller, remember] {
            if (m_updatingSelection || controller->selectedObjects() == m_seenSelections.value(controller))
                return;
            m_updatingSelection = true;
            updateInterfaceAfterSelectionChanged(true);
            remember();
            m_updatingSelection = false;
        });
    }
    connect(m_window->episodesViewController()->episodesArrayController(),
            &ArrayController::arrangedObjectsChanged, this, [this] {
                if (ArrayController* feeds = m_window->feedArrayController())
                    feeds->rearrangeObjects();
            });
    // The lists pane lists the store's lists in their order.
    ArrayController* lists = m_window->listsArrayController();
    // An entity name means the controller was set up before, so its settings are kept. The fetch
    // comes last, when the entity and the order are known.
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

QList<CDEpisode*> BRWindowSelection::selectedEpisodes(ArrayController* episodes) {
    QList<CDEpisode*> selected;
    if (episodes)
        for (ManagedObject* object : episodes->selectedObjects())
            if (auto* episode = dynamic_cast<CDEpisode*>(object))
                selected << episode;
    return selected;
}

void BRWindowSelection::updateInterfaceAfterSelectionChanged(bool save) {
    // The guard sends the signal on every way out, including the early return when no source is
    // shown, and after the work is done.
    const auto applied = qScopeGuard([this] { Q_EMIT selectionApplied(); });
    WindowSharing* sharing = m_window->sharing();
    ArrayController* episodes = nullptr;
    QList<ManagedObject*> feeds;
    if (m_window->showsSubscriptions()) {
        if (ArrayController* controller = m_window->feedArrayController())
            feeds = controller->selectedObjects();
        CDFeed* feed = singleSelected<CDFeed>(feeds);
        m_window->episodesViewController()->setFeed(feed);
        if (save)
            BRStoredSelection::store(BRStoredSelection::SelectedFeedKey, feed);
        // Read after setFeed(), so the selection used below belongs to the new feed.
        episodes = m_window->episodesViewController()->episodesArrayController();
        if (sharing)
            sharing->setFeed(feed);
    } else if (m_window->showsPlaylists()) {
        m_window->listedEpisodesViewController()->setList(
            singleSelected<CDList>(m_window->listsArrayController()->selectedObjects()));
        if (save)
            BRStoredSelection::store(BRStoredSelection::SelectedListKey,
                                     m_window->listedEpisodesViewController()->list());
        episodes = m_window->listedEpisodesViewController()->episodesArrayController();
        if (sharing)
            sharing->setFeed(nullptr);
    } else {
        // With no source shown, the show notes and the stored keys are left as they are.
        if (sharing)
            sharing->setEpisode(nullptr);
        return;
    }
    const QList<CDEpisode*> selected = selectedEpisodes(episodes);
    CDEpisode* first = selected.value(0);
    // One selected episode shows its own notes. With none or several, the subscriptions fall back
    // to the first selected feed and the lists to nothing. With three episodes selected, the notes
    // show the feed, while sharing and the stored key still take the first of the three.
    ManagedObject* shown =
        selected.size() == 1 ? first : (m_window->showsSubscriptions() ? feeds.value(0) : nullptr);
    m_window->showNotesViewController()->setRepresentedObject(shown);
    if (sharing)
        sharing->setEpisode(first);
    if (save)
        BRStoredSelection::store(BRStoredSelection::SelectedEpisodeKey, first);
}

void BRWindowSelection::restoreSelection() {
    ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    if (ManagedObject* feed =
            BRStoredSelection::restore(BRStoredSelection::SelectedFeedKey, context, QStringLiteral("Feed"));
        feed && m_window->feedArrayController()) {
        m_window->feedArrayController()->setSelectedObjects({feed});
        // Passing false keeps this call from writing the episode key, which is read further down.
        updateInterfaceAfterSelectionChanged(false);
    }
    if (ManagedObject* list =
            BRStoredSelection::restore(BRStoredSelection::SelectedListKey, context, QStringLiteral("List"))) {
        m_window->listsArrayController()->setSelectedObjects({list});
        updateInterfaceAfterSelectionChanged(false);
    }
    // The episode comes last, because the episode lists follow the feed or list chosen above.
    if (ManagedObject* episode = BRStoredSelection::restore(BRStoredSelection::SelectedEpisodeKey, context,
                                                            QStringLiteral("Episode"))) {
        m_window->episodesViewController()->episodesArrayController()->setSelectedObjects({episode});
        // One key serves both sources, so the episode is selected in both controllers; the update
        // then reads the one that is shown.
        m_window->listedEpisodesViewController()->episodesArrayController()->setSelectedObjects({episode});
        updateInterfaceAfterSelectionChanged(false);
    }
}

void BRWindowSelection::showEpisode(CDEpisode* episode) {
    if (!episode)
        return;
    m_window->window();
    // The episode is looked for under its feed, so the subscriptions are shown even if the lists
    // were. This switch stays when the episode has no feed.
    m_window->setShowsSubscriptions(true);
    CDFeed* feed = episode->feed();
    ArrayController* feeds = m_window->feedArrayController();
    if (!feed || !feeds)
        return;
    feeds->setSelectedObjects({feed});
    scrollToSelection(m_window->sourcesViewController()->tableView(), feeds);
    // The list shows the feed's episodes once it has followed the selection.
    QPointer<ManagedObjectContext> context = episode->managedObjectContext();
    runAfter(this, 0.1, [this, context, episode] {
        // The context is tested first: if it has gone during the delay, the plain episode pointer
        // may no longer be valid and must not be touched.
        if (!context || episode->isDeleted())
            return;
        ArrayController* episodes = m_window->episodesViewController()->episodesArrayController();
        episodes->setSelectedObjects({episode});
        QTableView* table = m_window->episodesViewController()->tableView();
        // Has to follow the selection, since it scrolls to the first selected row and does nothing
        // when there is none.
        scrollToSelection(table, episodes);
        if (table)
            table->setFocus();
    });
}
