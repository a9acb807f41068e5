#pragma once

#include <QList>
#include <QObject>
#include <QString>

class ArrayController;
class CDBookmark;
class CDFeed;
class CDList;
class DatabaseManager;

// The store's live collections (subscribed feeds, lists, bookmarks) as controllers fetched again
// whenever the context announces changes, and the operations on lists and bookmarks. Owned by the
// store manager, whose context and saving it uses.
class StoreLists : public QObject {
    Q_OBJECT
public:
    explicit StoreLists(DatabaseManager& manager);

    // Subscribed feeds by rank, and all bookmarks by position.
    ArrayController* feedsController();
    ArrayController* bookmarksController();
    // The subscribed feeds by rank (parked ones included), and those that are not parked.
    QList<CDFeed*> feeds();
    QList<CDFeed*> visibleFeeds();
    // Manual and smart lists by rank.
    QList<CDList*> lists();
    QList<CDBookmark*> bookmarks();
    // Ranks the list (already inserted) after every other list and saves.
    void addList(CDList* list);
    void removeList(CDList* list);
    void reorderListFromIndex(qint64 from, qint64 to);
    void _updateListOrderNums(const QList<CDList*>& lists);
    // Announces a bookmark the caller inserted (and saves itself).
    void addBookmark(CDBookmark* bookmark);
    void removeBookmark(CDBookmark* bookmark);

    // Sets up and fetches the feeds, bookmarks and lists controllers (once the store is open).
    void setUpControllers();
    // The subscriptions list's order changed: the feeds controller arranges its objects again.
    void rearrangeFeeds();

private:
    ArrayController* listsController();

    DatabaseManager& m_manager;
    ArrayController* m_feedsController = nullptr;
    ArrayController* m_bookmarksController = nullptr;
    ArrayController* m_listsController = nullptr;
};
