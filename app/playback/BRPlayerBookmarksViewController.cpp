/*
 * Lists the bookmarks of the session's episode and carries out playing, renaming and deleting
 * them. An array controller fetches, filters and sorts the bookmarks; whenever its arrangement
 * changes, rearranged copies the list into the table model, so a table row is also an index into
 * arrangedBookmarks. A new session episode replaces the filter, which leads to a new arrangement.
 * Edits and deletions go to the objects and the database manager, not to the model's list.
 */
#include "BRPlayerBookmarksViewController.h"

#include "HVTableView.h"

#include "ArrayController.h"
#include "AudioSession.h"
#include "BRManagedObjectContext.h"
#include "BRPlayerBookmarksRowView.h"
#include "BRPlayerBookmarksTableView.h"
#include "BRPlayerObjectListModel.h"
#include "CDBookmark.h"
#include "CDEpisode.h"
#include "DatabaseManager.h"

#include <QTableView>

BRPlayerBookmarksViewController::BRPlayerBookmarksViewController(AudioSession* session, QObject* parent)
    : BRPlayerListViewController(parent), m_session(session ? session : AudioSession::sharedAudioSession()) {
    m_items = new ArrayController(this);
    m_items->setManagedObjectContext(dataManager()->objectContext());
    m_items->setEntityName(QStringLiteral("Bookmark"));
    m_items->setAutomaticallyPreparesContent(true);
    m_items->setAutomaticallyRearrangesObjects(true);
    // Order and filter are in place before the first fetch, so the list does not start out with
    // the bookmarks of other episodes.
    m_items->setSortDescriptors(sortDescriptors());
    m_items->setFilterPredicate(filterPredicate());
    m_items->fetch();

    m_model = new BRPlayerObjectListModel(this);
    m_model->setDataProvider([](ManagedObject* object, int role) -> QVariant {
        auto* bookmark = static_cast<CDBookmark*>(object);
        // The edit role returns the title too, so the editor opens with the present text.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return bookmark->title();
        return {};
    });
    m_model->setEditor([this](ManagedObject* object, const QVariant& value) {
        // The title is set first, because bookmarkTitleChanged does no more than save.
        static_cast<CDBookmark*>(object)->setTitle(value.toString());
        bookmarkTitleChanged();
        return true;
    });
    connect(m_items, &ArrayController::arrangedObjectsChanged, this,
            &BRPlayerBookmarksViewController::rearranged);
    connect(m_session, &AudioSession::episodeChanged, this,
            &BRPlayerBookmarksViewController::sessionEpisodeChanged);
    // The fetch above ran before the signal was connected, so the model gets its first rows here.
    rearranged();
}

BRPlayerBookmarksViewController::~BRPlayerBookmarksViewController() = default;

DatabaseManager* BRPlayerBookmarksViewController::dataManager() const {
    return DatabaseManager::sharedDatabaseManager();
}

Predicate BRPlayerBookmarksViewController::filterPredicate() const {
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    // Without a usable episode there is no hash to compare, and a predicate that matches nothing
    // empties the list.
    if (!episode || episode->isDeleted())
        return Predicate::falsePredicate();
    return Predicate::fromFormat(QStringLiteral("episodeHash == %@"), {episode->objectHash()});
}

void BRPlayerBookmarksViewController::sessionEpisodeChanged() {
    // The predicate holds the hash of the episode it was built for, so it has to be built anew
    // when the episode changes.
    m_items->setFilterPredicate(filterPredicate());
    Q_EMIT filterPredicateChanged();
}

void BRPlayerBookmarksViewController::rearranged() {
    m_model->setObjects(m_items->arrangedObjects());
}

QList<CDBookmark*> BRPlayerBookmarksViewController::arrangedBookmarks() const {
    QList<CDBookmark*> bookmarks;
    // The cast relies on the controller's entity being "Bookmark".
    for (ManagedObject* object : m_items->arrangedObjects())
        bookmarks << static_cast<CDBookmark*>(object);
    return bookmarks;
}

QTableView* BRPlayerBookmarksViewController::makeTableView(QWidget* parent) {
    return new BRPlayerBookmarksTableView(parent);
}

BRPlayerBookmarksTableView* BRPlayerBookmarksViewController::bookmarksTableView() {
    return static_cast<BRPlayerBookmarksTableView*>(tableView());
}

void BRPlayerBookmarksViewController::viewDidLoad() {
    BRPlayerBookmarksTableView* table = bookmarksTableView();
    table->setModel(m_model);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Double click is left out of the edit triggers because it plays from the bookmark.
    table->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    table->setItemDelegate(new BRPlayerBookmarksRowView([this] { return hudStyle(); }, table));
    connect(table, &BRPlayerUpNextTableView::shouldDeleteItemAtRowIndexes, this,
            [this](const QList<int>& rows) { shouldDeleteItemAtRowIndexes(rows); });
    connect(table, &BRPlayerUpNextTableView::doubleClickedRowAtIndex, this,
            [this](int row) { doubleClickedRowAtIndex(row); });
}

void BRPlayerBookmarksViewController::doubleClickedRowAtIndex(int row) {
    // A row outside the list yields null here and is ignored.
    CDBookmark* bookmark = arrangedBookmarks().value(row, nullptr);
    if (!bookmark || !m_session || !m_session->episode())
        return;
    // The bookmark's very time, the start included: 0 must not fall back to the resume position.
    m_session->playEpisode(m_session->episode(), true, bookmark->position(), true);
}

void BRPlayerBookmarksViewController::shouldDeleteItemAtRowIndexes(const QList<int>& rows) {
    // The effect needs the rows where they still are, so it comes before the removal.
    HVTableView::poofRowIndexes(tableView(), rows);
    // Rows are turned into bookmarks before the first removal, since removing one can shift the
    // rest: with rows 1 and 2 chosen, the bookmark of row 2 would move to row 1.
    const QList<CDBookmark*> arranged = arrangedBookmarks();
    QList<CDBookmark*> doomed;
    for (int row : rows) {
        if (CDBookmark* bookmark = arranged.value(row, nullptr))
            doomed << bookmark;
    }
    if (doomed.isEmpty())
        return;
    DatabaseManager* manager = dataManager();
    {
        // One save for all of them: one change for the store and one for the sync after it.
        DatabaseManager::InterruptSavingScope suspended(manager);
        for (CDBookmark* bookmark : doomed)
            manager->removeBookmark(bookmark);
    }
    // This stands outside the block because the scope must end, and saving resume, before the one
    // save.
    manager->save();
}

void BRPlayerBookmarksViewController::bookmarkTitleChanged() {
    dataManager()->save();
}

void BRPlayerBookmarksViewController::startEditingBookmark(CDBookmark* bookmark) {
    // The index in this list serves as the model row because rearranged hands the model the same
    // order.
    const int row = int(arrangedBookmarks().indexOf(bookmark));
    if (row < 0)
        return;
    QTableView* table = tableView();
    const QModelIndex index = m_model->index(row);
    table->setCurrentIndex(index);
    table->edit(index);
}
