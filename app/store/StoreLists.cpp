/*
 * Keeps three live, sorted collections over the manager's context and edits lists and bookmarks in
 * it. The getters go through setUpControllers(), which makes the missing controllers once the
 * manager gives a context; until then they stay null and the collections come back empty. Edits
 * follow one order: change or delete the objects, have the controller arrange again, then save
 * through the manager. addBookmark() differs, as it just posts a notification.
 */
#include "StoreLists.h"

#include "ArrayController.h"
#include "BRManagedObjectContext.h"
#include "CDBookmark.h"
#include "CDFeed.h"
#include "CDList.h"
#include "DatabaseManager.h"
#include "NotificationCenter.h"
#include "StoreLogging.h"

namespace {

// An entity-mode controller on the context: fetched right away, fetched again whenever the
// context announces changes to objects of its entity.
ArrayController* makeStoreListController(BRManagedObjectContext* context, const QString& entity,
                                         const Predicate& predicate, const QString& sortKey,
                                         bool avoidsEmptySelection, QObject* parent) {
    auto* controller = new ArrayController(parent);
    controller->setManagedObjectContext(context);
    controller->setEntityName(entity);
    controller->setFetchPredicate(predicate);
    controller->setSortDescriptors({SortDescriptor(sortKey)});
    controller->setAvoidsEmptySelection(avoidsEmptySelection);
    controller->setAutomaticallyPreparesContent(true);
    Error error;
    // A failed fetch is only logged: the controller is returned all the same, so the caller keeps
    // it and does not make another.
    if (!controller->fetch(&error))
        qCWarning(lcStore).noquote()
            << QStringLiteral("error fetching %1 objects: %2").arg(entity, error.toString());
    return controller;
}

// The cast is not checked: T must be the class of the controller's entity or a base of it. A null
// controller gives an empty list.
template <class T> QList<T*> arrangedStoreObjects(const ArrayController* controller) {
    QList<T*> list;
    if (!controller)
        return list;
    list.reserve(controller->arrangedObjects().size());
    for (ManagedObject* o : controller->arrangedObjects())
        list << static_cast<T*>(o);
    return list;
}

} // namespace

StoreLists::StoreLists(DatabaseManager& manager) : m_manager(manager) {}

// Before the controller exists there is nothing to do, as its first fetch sorts by rank anyway.
void StoreLists::rearrangeFeeds() {
    if (m_feedsController)
        m_feedsController->rearrangeObjects();
}

// Can be called again at any time: a controller that exists is kept, and after a call without a
// context the next one tries again.
void StoreLists::setUpControllers() {
    BRManagedObjectContext* context = m_manager.objectContext();
    if (!context)
        return;
    if (!m_feedsController)
        m_feedsController =
            makeStoreListController(context, QStringLiteral("Feed"),
                                    Predicate::fromFormat(QStringLiteral("subscribed == %@"), {true}),
                                    QStringLiteral("rank"), false, this);
    if (!m_bookmarksController)
        m_bookmarksController = makeStoreListController(context, QStringLiteral("Bookmark"), Predicate(),
                                                        QStringLiteral("position"), false, this);
    if (!m_listsController)
        m_listsController = makeStoreListController(context, QStringLiteral("List"), Predicate(),
                                                    QStringLiteral("rank"), true, this);
}

ArrayController* StoreLists::feedsController() {
    setUpControllers();
    return m_feedsController;
}

ArrayController* StoreLists::bookmarksController() {
    setUpControllers();
    return m_bookmarksController;
}

ArrayController* StoreLists::listsController() {
    setUpControllers();
    return m_listsController;
}

QList<CDFeed*> StoreLists::feeds() {
    return arrangedStoreObjects<CDFeed>(feedsController());
}

QList<CDFeed*> StoreLists::visibleFeeds() {
    QList<CDFeed*> visible;
    for (CDFeed* feed : feeds())
        if (!feed->parked())
            visible << feed;
    return visible;
}

QList<CDList*> StoreLists::lists() {
    return arrangedStoreObjects<CDList>(listsController());
}

QList<CDBookmark*> StoreLists::bookmarks() {
    return arrangedStoreObjects<CDBookmark>(bookmarksController());
}

// A list's rank becomes its place in the argument, so three lists get 0, 1 and 2. Pass all the
// lists: one left out keeps its old rank, which may then equal another's. Saving is left to the
// caller.
void StoreLists::_updateListOrderNums(const QList<CDList*>& lists) {
    for (qsizetype i = 0; i < lists.size(); ++i)
        lists[i]->setRank(qint32(i));
    // The context announces no changes of an object whose insertion it announced before the
    // object was first saved: the controller is told of its own edits directly.
    if (m_listsController)
        m_listsController->rearrangeObjects();
}

void StoreLists::addList(CDList* list) {
    if (!list)
        return;
    QList<CDList*> ordered = lists();
    // The controller takes a new list in only when the context processes its changes; should it
    // already show it, it still goes last and only once.
    ordered.removeAll(list);
    ordered << list;
    _updateListOrderNums(ordered);
    m_manager.save();
}

// The remaining ranks keep a gap, such as 0 and 2 after removing 1. The order still holds, and the
// next addList() or reorder numbers them anew.
void StoreLists::removeList(CDList* list) {
    BRManagedObjectContext* context = m_manager.objectContext();
    if (!list || !context)
        return;
    context->deleteObject(list);
    // Deleted objects leave the arrangement (also one that was never saved, whose deletion the
    // context does not announce).
    if (m_listsController)
        m_listsController->rearrangeObjects();
    m_manager.save();
}

void StoreLists::reorderListFromIndex(qint64 from, qint64 to) {
    QList<CDList*> ordered = lists();
    if (from < 0 || to < 0 || from >= ordered.size() || to >= ordered.size())
        return;
    // The second index is the place the list has afterwards: moving 0 to 2 in A, B, C, D gives B,
    // C, A, D.
    ordered.move(from, to);
    _updateListOrderNums(ordered);
    m_manager.save();
}

// The manager is posted as the sender and the bookmark is not passed on, so the notification does
// not tell which one was added.
void StoreLists::addBookmark(CDBookmark* bookmark) {
    Q_UNUSED(bookmark);
    NotificationCenter::defaultCenter().post(DatabaseManager::DidAddBookmarkNotification, &m_manager);
}

// Unlike lists, bookmarks are not ranked by their place: they sort by a position of their own,
// which this leaves alone.
void StoreLists::removeBookmark(CDBookmark* bookmark) {
    BRManagedObjectContext* context = m_manager.objectContext();
    if (!bookmark || !context)
        return;
    context->deleteObject(bookmark);
    if (m_bookmarksController)
        m_bookmarksController->rearrangeObjects();
    m_manager.save();
}
