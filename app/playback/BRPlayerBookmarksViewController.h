#pragma once

#include "BRPlayerListViewController.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <QPointer>

class ArrayController;
#include "AudioSession.h"
class BRPlayerBookmarksTableView;
class BRPlayerObjectListModel;
class CDBookmark;
class DatabaseManager;
#include "ManagedObjectContext.h"

// The bookmarks of the session's episode, earliest first. A double click plays the episode from
// a bookmark, Delete removes bookmarks (saved once, as one change), and a title can be edited in
// place (saved when the edit ends).
class BRPlayerBookmarksViewController : public BRPlayerListViewController {
    Q_OBJECT
public:
    explicit BRPlayerBookmarksViewController(AudioSession* session = nullptr, QObject* parent = nullptr);
    ~BRPlayerBookmarksViewController() override;
    static BRPlayerBookmarksViewController* viewController(QObject* parent = nullptr) {
        return new BRPlayerBookmarksViewController(nullptr, parent);
    }

    DatabaseManager* dataManager() const;
    AudioSession* audioSession() const { return m_session; }
    ArrayController* itemsArrayController() const { return m_items; }
    BRPlayerBookmarksTableView* bookmarksTableView();

    // "episodeHash == <the session episode's hash>"; nothing matches without an episode.
    Predicate filterPredicate() const;
    QList<SortDescriptor> sortDescriptors() const {
        return {SortDescriptor(QStringLiteral("position"), true)};
    }
    QList<CDBookmark*> arrangedBookmarks() const;

    void doubleClickedRowAtIndex(int row);
    void shouldDeleteItemAtRowIndexes(const QList<int>& rows);
    void bookmarkTitleChanged();
    // Starts editing the bookmark's title in its row; nothing when it is not listed.
    void startEditingBookmark(CDBookmark* bookmark);

Q_SIGNALS:
    void filterPredicateChanged();

protected:
    QTableView* makeTableView(QWidget* parent) override;
    void viewDidLoad() override;

private:
    void sessionEpisodeChanged();
    void rearranged();

    QPointer<AudioSession> m_session;
    ArrayController* m_items = nullptr;
    BRPlayerObjectListModel* m_model = nullptr;
};
