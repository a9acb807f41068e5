#include "BRListedEpisodesViewController.h"

#include "BREpisodeDragItem.h"
#include "BREpisodeFilteringArrayController.h"
#include "BREpisodeServices.h"
#include "BREpisodeTableCellView.h"
#include "BREpisodeTableView.h"
#include "BRFilterBar.h"
#include "BRManagedObjectContext.h"
#include "BRTableSortHeaderView.h"
#include "BRToolbar.h"
#include "CDEpisode.h"
#include "CDPlaylist.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "HVTableView.h"
#include "Localization.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "ObjectsChange.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTimer>

namespace {
QList<CDEpisode*> episodesOf(const QList<ManagedObject*>& objects) {
    QList<CDEpisode*> episodes;
    episodes.reserve(objects.size());
    for (ManagedObject* o : objects)
        episodes << static_cast<CDEpisode*>(o);
    return episodes;
}
} // namespace

BRListedEpisodesViewController::BRListedEpisodesViewController(const BRWindowPorts& ports, QObject* parent)
    : BREpisodesViewController(ports, parent) {
    setObjectName(QStringLiteral("BRListedEpisodesViewController"));
}

BRListedEpisodesViewController::~BRListedEpisodesViewController() = default;

QList<SortDescriptor> BRListedEpisodesViewController::listSortDescriptors() const {
    if (const auto* smart = dynamic_cast<const CDSmartPlaylist*>(m_list); smart && smart->hasSmartPredicate())
        return {smart->sortDescriptor()};
    return {};
}

ArrayController* BRListedEpisodesViewController::createArrayController() {
    auto* controller = new BREpisodeFilteringArrayController(ports().episodes, this);
    controller->setSortDescriptors(listSortDescriptors());
    controller->setAutomaticallyPreparesContent(false);
    controller->setAvoidsEmptySelection(false);
    controller->setAutomaticallyRearrangesObjects(true);
    if (ManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext()) {
        // The shown list tells when its episodes changed; the table reads them once per turn.
        connect(context, &ManagedObjectContext::objectValueChanged, this,
                [this](ManagedObject* object, const QString& key) {
                    if (object && object == m_list && key == QLatin1String("sortedEpisodes"))
                        scheduleReload();
                });
        // A smart list given another kind or order in its sheet shows its new episodes and sort.
        connect(context, &ManagedObjectContext::objectsDidChange, this, [this](const ObjectsChange& change) {
            auto* smart = dynamic_cast<CDSmartPlaylist*>(m_list);
            if (!smart || m_userAction ||
                !change.changedKeysFor(smart).contains(QStringLiteral("smartPredicate_")))
                return;
            const QList<SortDescriptor> order = listSortDescriptors();
            m_userAction = true;
            if (episodesArrayController()->sortDescriptors() != order)
                episodesArrayController()->setSortDescriptors(order);
            m_userAction = false;
            scheduleReload();
        });
    }
    return controller;
}

QWidget* BRListedEpisodesViewController::loadView() {
    QWidget* view = BREpisodesViewController::loadView();
    ArrayController* controller = episodesArrayController();
    auto* table = static_cast<BREpisodeTableView*>(tableView());
    // 1. Both dividers; 2. the context menu (the base's, on request).
    if (toolbar()) {
        toolbar()->setLeftDividerVisible(true);
        toolbar()->setRightDividerVisible(true);
    }
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // 3. Rows go anywhere inside the application; episodes dropped here are handled below.
    table->setModel(controller);
    // A list mixes feeds: every row shows its episode's artwork, in rows tall enough for it.
    table->setItemDelegate(new BREpisodeTableCellView(true, ports(), table));
    table->verticalHeader()->setDefaultSectionSize(BREpisodeTableCellView::kImageRowHeight);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->viewport()->installEventFilter(this);
    table->setDeleteHandler([this](const QList<int>& rows) { tableViewShouldDeleteItemAtRowIndexes(rows); });
    table->setDoubleClickHandler([this](int row) { tableViewDoubleClickedRowAtIndex(row); });

    bindTableToArrayController();

    // 6. A sort chosen in the header is kept by the smart list.
    QPointer<BRListedEpisodesViewController> self(this);
    connect(controller, &ArrayController::sortDescriptorsChanged, this, [self, controller] {
        if (!self || self->m_userAction)
            return;
        auto* smart = dynamic_cast<CDSmartPlaylist*>(self->m_list);
        if (smart && !controller->sortDescriptors().isEmpty())
            smart->setSortDescriptor(controller->sortDescriptors().first());
    });

    // The list was set before the view existed: the header learns its kind now.
    CDList* shown = std::exchange(m_list, nullptr);
    setList(shown);
    return view;
}

void BRListedEpisodesViewController::setList(CDList* list) {
    if (list == m_list)
        return;
    auto* controller = static_cast<BREpisodeFilteringArrayController*>(episodesArrayController());
    m_list = list;
    m_userAction = true;
    // A manual list is shown only in its own order.
    offerSortAttributes(dynamic_cast<CDSmartPlaylist*>(list) != nullptr);
    controller->setDragContainer(list ? list->objectID() : ObjectID());
    controller->setSortDescriptors(listSortDescriptors());
    reloadContent();
    m_userAction = false;
}

void BRListedEpisodesViewController::scheduleReload() {
    // A manual list's episodes are at hand: at once. A smart list is asked of the store once per
    // turn of the event loop, however many changes it announced.
    if (dynamic_cast<CDPlaylist*>(m_list)) {
        reloadContent();
        return;
    }
    if (m_reloadPending)
        return;
    m_reloadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_reloadPending = false;
        reloadContent();
    });
}

std::optional<QList<ManagedObject*>>
BRListedEpisodesViewController::orderedContent(const QList<SortDescriptor>& order) {
    auto* smart = dynamic_cast<CDSmartPlaylist*>(m_list);
    ManagedObjectContext* context = smart ? smart->managedObjectContext() : nullptr;
    if (!context || order.size() != 1)
        return std::nullopt;
    std::optional<FetchRequest> request = smart->episodesFetchRequest();
    // A short list (the newest 25) is picked by its own order and re-sorted in memory.
    if (!request || request->fetchLimit() != 0)
        return std::nullopt;
    const SortDescriptor& sort = order.first();
    const EntityDescription* episode =
        context->model() ? context->model()->entity(QStringLiteral("Episode")) : nullptr;
    if (!episode || !episode->attribute(sort.key()))
        return std::nullopt;
    // The filter bar's conditions narrow the list in the store as well, so that the table does not
    // read every episode of a large list; it still applies them itself to what comes back. A
    // search is left out: the table asks the store for its matches off the main thread, and the
    // list read once serves every query typed.
    const auto* controller = static_cast<BREpisodeFilteringArrayController*>(episodesArrayController());
    const BRFilterBar* bar = controller->filterBar();
    const Predicate conditions = bar && bar->searchQuery().isEmpty() ? bar->episodeConditions() : Predicate();
    const QString key = sort.key() + (sort.ascending() ? QStringLiteral(":a|") : QStringLiteral(":d|")) +
                        (conditions.isNull() ? QString() : conditions.toString());
    if (auto known = m_orderedContent.constFind(key); known != m_orderedContent.cend())
        return *known;
    if (!conditions.isNull())
        request->setPredicate(Predicate::andPredicate({request->predicate(), conditions}));
    request->setSortDescriptors(order);
    request->setReturnsObjectsAsFaults(true);
    Error error;
    QList<ManagedObject*> objects = context->executeFetchRequest(*request, &error);
    if (error)
        return std::nullopt;
    if (m_orderedContent.size() >= 4) // earlier searches and orders are not coming back soon
        m_orderedContent.clear();
    m_orderedContent.insert(key, objects);
    return objects;
}

void BRListedEpisodesViewController::reloadContent() {
    auto* controller = static_cast<BREpisodeFilteringArrayController*>(episodesArrayController());
    m_orderedContent.clear();
    if (!m_list) {
        controller->setOrderedContentProvider({});
        controller->setContent({});
        return;
    }
    QPointer<BRListedEpisodesViewController> self(this);
    std::optional<QList<ManagedObject*>> content;
    if (dynamic_cast<CDSmartPlaylist*>(m_list)) {
        controller->setOrderedContentProvider([self](const QList<SortDescriptor>& order) {
            return self ? self->orderedContent(order) : std::nullopt;
        });
        content = orderedContent(controller->sortDescriptors());
    } else {
        controller->setOrderedContentProvider({});
    }
    if (!content) {
        content.emplace();
        for (CDEpisode* episode : m_list->sortedEpisodes())
            content->append(episode);
    }
    controller->setContent(*content);
}

// ---- deleting and playing ----

void BRListedEpisodesViewController::removeEpisodes(const QList<CDEpisode*>& episodes) {
    if (dynamic_cast<CDSmartPlaylist*>(m_list)) {
        archiveEpisodes(episodes);
        return;
    }
    auto* playlist = dynamic_cast<CDPlaylist*>(m_list);
    if (!playlist)
        return;
    const QList<CDEpisode*> copy = episodes;
    for (CDEpisode* episode : copy)
        playlist->removeEpisode(episode);
    if (BREpisodeServices* services = ports().episodes)
        services->save();
}

void BRListedEpisodesViewController::tableViewShouldDeleteItemAtRowIndexes(const QList<int>& rows) {
    if (tableView())
        HVTableView::poofRowIndexes(tableView(), rows);
    removeEpisodes(episodesOf(episodesArrayController()->selectedObjects()));
}

void BRListedEpisodesViewController::deleteSelection(QAction* sender) {
    removeEpisodes(representedEpisodes(sender));
}

// ---- drops: reordering a manual list ----

int BRListedEpisodesViewController::proposedDropRow(const QPoint& viewportPoint) const {
    QTableView* table = tableView();
    const int count = int(const_cast<BRListedEpisodesViewController*>(this)
                              ->episodesArrayController()
                              ->arrangedObjects()
                              .size());
    const int row = table ? table->rowAt(viewportPoint.y()) : -1;
    if (row < 0)
        return viewportPoint.y() < 0 ? 0 : count;
    return viewportPoint.y() - table->rowViewportPosition(row) > table->rowHeight(row) / 2 ? row + 1 : row;
}

Qt::DropAction BRListedEpisodesViewController::validateDrop(const QMimeData* data, int& row) const {
    if (!dynamic_cast<CDPlaylist*>(m_list) || !BREpisodeDragItem::offersEpisodes(data))
        return Qt::IgnoreAction;
    const int count = int(const_cast<BRListedEpisodesViewController*>(this)
                              ->episodesArrayController()
                              ->arrangedObjects()
                              .size());
    row = std::clamp(row, 0, count);
    return Qt::MoveAction;
}

bool BRListedEpisodesViewController::acceptDrop(const QMimeData* data, int row) {
    ArrayController* controller = episodesArrayController();
    controller->setSelectedObjects({});
    auto* playlist = dynamic_cast<CDPlaylist*>(m_list);
    ManagedObjectContext* context = playlist ? playlist->managedObjectContext() : nullptr;
    if (!playlist || !context || !BREpisodeDragItem::offersEpisodes(data))
        return true;
    // The drop row counts shown rows; the list's own positions are what the list moves by. While
    // a filter hides episodes of the list, the shown row before which the drop falls names the
    // list position.
    const QList<ManagedObject*> shown = controller->arrangedObjects();
    const QList<CDEpisode*> order = playlist->sortedEpisodes();
    qsizetype position = order.size();
    if (row >= 0 && row < shown.size())
        position = order.indexOf(static_cast<CDEpisode*>(shown.at(row)));
    else if (!shown.isEmpty())
        position = order.indexOf(static_cast<CDEpisode*>(shown.last())) + 1;
    if (position < 0)
        position = order.size();
    bool moved = false;
    for (const BREpisodeDragItem& item : BREpisodeDragItem::readItems(data, context)) {
        auto* episode = dynamic_cast<CDEpisode*>(context->existingObjectWithID(item.objectID()));
        // An episode that is gone or not in this list (from Up Next, another table) has no
        // place to move from.
        const QList<CDEpisode*> current = playlist->sortedEpisodes();
        const qsizetype from = episode ? current.indexOf(episode) : -1;
        if (from < 0)
            continue;
        qsizetype to = from < position ? position - 1 : position;
        to = std::clamp<qsizetype>(to, 0, current.size() - 1);
        playlist->reorderEpisodeFromIndex(from, to);
        position = to + 1;
        moved = true;
    }
    if (moved)
        if (BREpisodeServices* services = ports().episodes)
            services->save();
    return true;
}

void BRListedEpisodesViewController::showDropLine(int row) {
    QTableView* table = tableView();
    if (!table)
        return;
    if (row < 0) {
        if (m_dropLine)
            m_dropLine->hide();
        return;
    }
    if (!m_dropLine) {
        m_dropLine = new QWidget(table->viewport());
        m_dropLine->setObjectName(QStringLiteral("dropLine"));
        m_dropLine->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_dropLine->setStyleSheet(QStringLiteral("background: rgb(60, 110, 200);"));
    }
    const int count = int(episodesArrayController()->arrangedObjects().size());
    int y = 0;
    if (row < count)
        y = table->rowViewportPosition(row);
    else if (count > 0)
        y = table->rowViewportPosition(count - 1) + table->rowHeight(count - 1);
    m_dropLine->setGeometry(4, std::max(0, y - 1), table->viewport()->width() - 8, 2);
    m_dropLine->show();
    m_dropLine->raise();
}

bool BRListedEpisodesViewController::eventFilter(QObject* watched, QEvent* event) {
    QTableView* table = tableView();
    if (!table || watched != table->viewport())
        return BREpisodesViewController::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        int row = proposedDropRow(drag->position().toPoint());
        if (validateDrop(drag->mimeData(), row) == Qt::IgnoreAction) {
            showDropLine(-1);
            drag->ignore();
        } else {
            showDropLine(row);
            drag->setDropAction(Qt::MoveAction);
            drag->accept();
        }
        return true;
    }
    case QEvent::DragLeave:
        showDropLine(-1);
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        showDropLine(-1);
        int row = proposedDropRow(drop->position().toPoint());
        if (validateDrop(drop->mimeData(), row) == Qt::IgnoreAction) {
            drop->ignore();
            return true;
        }
        acceptDrop(drop->mimeData(), row);
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    default:
        return BREpisodesViewController::eventFilter(watched, event);
    }
}
