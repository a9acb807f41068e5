/*
 * Connects the session's playlist to the Up Next table. The model is a copy of the playlist,
 * refilled by reload() whenever the session reports a change; deleting, double clicking and
 * dropping act on the session and never on the model directly, so the table follows by way of that
 * signal. Drags carry episode identifiers, which draggedEpisodes() turns back into objects before
 * a drop is checked or carried out. The row numbers that arrive from the table are therefore read
 * as positions in the session's playlist.
 */
#include "BRPlayerUpNextViewController.h"

#include "HVTableView.h"

#include "AudioSession.h"
#include "BREpisodeDragItem.h"
#include "BRManagedObjectContext.h"
#include "BRPlayerObjectListModel.h"
#include "BRPlayerUpNextTableCellView.h"
#include "BRPlayerUpNextTableView.h"
#include "CDEpisode.h"
#include "DatabaseManager.h"

#include <QMimeData>

BRPlayerUpNextViewController::BRPlayerUpNextViewController(AudioSession* session,
                                                           ManagedObjectContext* objectContext,
                                                           QObject* parent)
    : BRPlayerListViewController(parent), m_session(session ? session : AudioSession::sharedAudioSession()),
      m_context(objectContext) {
    m_model = new BRPlayerObjectListModel(this);
    // Answers the display text alone. The cast holds because reload() fills the model with nothing
    // but episodes.
    m_model->setDataProvider([](ManagedObject* object, int role) -> QVariant {
        if (role == Qt::DisplayRole)
            return static_cast<CDEpisode*>(object)->title();
        return {};
    });
    m_model->dropTypes = BREpisodeDragItem::readableTypes();
    m_model->setDragWriter([this](const QList<ManagedObject*>& objects) {
        QList<CDEpisode*> episodes;
        for (ManagedObject* object : objects)
            episodes << static_cast<CDEpisode*>(object);
        return mimeDataForEpisodes(episodes);
    });
    m_model->setDropValidator([this](const QMimeData* data) {
        // The offered formats are checked first, so that foreign data is turned down without
        // looking up any episode.
        return BREpisodeDragItem::offersEpisodes(data) && validateDrop(draggedEpisodes(data));
    });
    m_model->setDropAcceptor([this](const QMimeData* data, int row) {
        if (!BREpisodeDragItem::offersEpisodes(data))
            return false;
        return acceptDrop(draggedEpisodes(data), row);
    });
    // Later changes arrive through the signal; the direct call supplies the first contents.
    connect(m_session, &AudioSession::playlistChanged, this, &BRPlayerUpNextViewController::reload);
    reload();
}

BRPlayerUpNextViewController::~BRPlayerUpNextViewController() = default;

ManagedObjectContext* BRPlayerUpNextViewController::context() const {
    if (m_context)
        return m_context;
    return DatabaseManager::sharedDatabaseManager()->objectContext();
}

void BRPlayerUpNextViewController::reload() {
    QList<ManagedObject*> objects;
    if (m_session) {
        for (CDEpisode* episode : m_session->playlist())
            objects << episode;
    }
    m_model->setObjects(objects);
}

QTableView* BRPlayerUpNextViewController::makeTableView(QWidget* parent) {
    return new BRPlayerUpNextTableView(parent);
}

BRPlayerUpNextTableView* BRPlayerUpNextViewController::upNextTableView() {
    // The cast relies on makeTableView() creating this type.
    return static_cast<BRPlayerUpNextTableView*>(tableView());
}

void BRPlayerUpNextViewController::viewDidLoad() {
    BRPlayerUpNextTableView* table = upNextTableView();
    table->setModel(m_model);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The style is asked for at each paint. The table is the delegate's parent because
    // setItemDelegate() does not take ownership.
    table->setItemDelegate(new BRPlayerUpNextTableCellView([this] { return hudStyle(); }, table));
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->setDropIndicatorShown(true);
    // Drops land between rows instead of replacing the row under the mouse.
    table->setDragDropOverwriteMode(false);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDefaultDropAction(Qt::MoveAction);
    // This connection is also what enables deletion: the table checks for a receiver before it
    // sends the signal.
    connect(table, &BRPlayerUpNextTableView::shouldDeleteItemAtRowIndexes, this,
            [this](const QList<int>& rows) { shouldDeleteItemAtRowIndexes(rows); });
    connect(table, &BRPlayerUpNextTableView::doubleClickedRowAtIndex, this,
            [this](int row) { doubleClickedRowAtIndex(row); });
}

void BRPlayerUpNextViewController::shouldDeleteItemAtRowIndexes(const QList<int>& rows) {
    // Runs before the playlist changes, while the row numbers still match what the table shows.
    HVTableView::poofRowIndexes(tableView(), rows);
    if (!m_session)
        return;
    // All rows are turned into episodes from one copy before anything is erased, so a removal
    // cannot shift the rows still to be read.
    const QList<CDEpisode*> playlist = m_session->playlist();
    QList<CDEpisode*> episodes;
    for (int row : rows) {
        if (row >= 0 && row < playlist.size())
            episodes << playlist.at(row);
    }
    if (!episodes.isEmpty())
        m_session->eraseEpisodesFromUpNext(episodes);
}

void BRPlayerUpNextViewController::doubleClickedRowAtIndex(int row) {
    if (!m_session)
        return;
    // Yields null for a row outside the playlist, which then plays nothing.
    if (CDEpisode* episode = m_session->playlist().value(row, nullptr))
        m_session->playEpisode(episode);
}

bool BRPlayerUpNextViewController::validateDrop(const QList<CDEpisode*>& episodes) const {
    if (!m_session)
        return false;
    // One usable episode is enough to allow the drop; acceptDrop() passes over the others. The
    // session's current episode is not usable, as it cannot be queued behind itself.
    for (CDEpisode* episode : episodes) {
        if (episode && episode != m_session->episode())
            return true;
    }
    return false;
}

bool BRPlayerUpNextViewController::acceptDrop(const QList<CDEpisode*>& episodes, int row) {
    if (!m_session)
        return false;
    bool changed = false;
    // A row of -1 becomes 0, and one beyond the end becomes the end.
    int insertion = std::clamp(row, 0, int(m_session->playlist().size()));
    for (CDEpisode* episode : episodes) {
        if (!episode || episode == m_session->episode())
            continue;
        // Read again for each episode, because the previous round may have changed the playlist.
        const QList<CDEpisode*> playlist = m_session->playlist();
        const int index = int(playlist.indexOf(episode));
        if (index < 0) {
            m_session->insertUpNextEpisode(episode, std::min(insertion, int(playlist.size())));
            changed = true;
        } else {
            // Taking out an episode above the target moves the target up by one. With A B C D and
            // A dropped at row 3, the insertion becomes 2 and A is moved from 0 to 2.
            if (index < insertion)
                --insertion;
            // A moved episode does not lengthen the list, so the last valid target is size - 1.
            // Dropping D of A B C D at row 4 gives 3, its present place, and nothing is moved.
            insertion = std::min(insertion, int(playlist.size()) - 1);
            if (index != insertion) {
                m_session->reorderUpNextEpisodeFromIndex(index, insertion);
                changed = true;
            }
        }
        // The next episode goes right behind this one, which keeps the dragged order, even when
        // this one was already in place.
        ++insertion;
    }
    return changed;
}

QMimeData* BRPlayerUpNextViewController::mimeDataForEpisodes(const QList<CDEpisode*>& episodes) const {
    // Only the episodes' identifiers: Up Next is no container others could drag from.
    QList<BREpisodeDragItem> items;
    for (CDEpisode* episode : episodes) {
        if (episode)
            items << BREpisodeDragItem(episode->objectID(), ObjectID());
    }
    // Handed out as a plain pointer; the receiver has to take ownership.
    auto* data = new QMimeData;
    BREpisodeDragItem::writeItems(items, data);
    return data;
}

QList<CDEpisode*> BRPlayerUpNextViewController::draggedEpisodes(const QMimeData* data) const {
    // Stays empty without a context, and validateDrop() then refuses the drop.
    QList<CDEpisode*> episodes;
    ManagedObjectContext* objectContext = context();
    if (!objectContext)
        return episodes;
    // An item whose episode no longer resolves (deleted, of another store) counts as nothing.
    for (const BREpisodeDragItem& item : BREpisodeDragItem::readItems(data, objectContext)) {
        if (item.objectID().isNull())
            continue;
        // The dynamic cast passes over an identifier that finds nothing or belongs to another kind
        // of object. A deleted episode can still be found, hence the extra check.
        if (auto* episode = dynamic_cast<CDEpisode*>(objectContext->existingObjectWithID(item.objectID()));
            episode && !episode->isDeleted())
            episodes << episode;
    }
    return episodes;
}
