#pragma once

#include "BRMainViewController.h"
#include "BRSubscriptionTableView.h"
#include "BRTableViewDelegate.h"
#include "CommandTarget.h"
#include "ManagedObjectContext.h"

#include <QList>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <optional>

class BRActivitySplitView;
class BRActivityViewController;
class BRSubscriptionFilteringArrayController;
class BRTableSortHeaderView;
class CDFeed;
class ManagedObject;
class ManagedObjectContext;
class QLabel;
class QMenu;
class QToolButton;

// The main window's source pane while it shows subscriptions: every subscribed feed that is not
// parked, in the user's own order (rank) or the order chosen with the sort bar, the count in the
// bottom bar, the activity pane under the list, the feeds' context menu, drag reordering and the
// drop of an OPML file.
class BRSubscriptionsViewController : public BRMainViewController,
                                      public CommandTarget,
                                      public BRTableViewDelegate,
                                      public BRSubscriptionTableViewDataSource {
    Q_OBJECT
public:
    explicit BRSubscriptionsViewController(QObject* parent = nullptr);
    ~BRSubscriptionsViewController() override;

    // The context the feeds come from; the store's context unless set before the view loads.
    void setObjectContext(ManagedObjectContext* context) { m_context = context; }
    ManagedObjectContext* objectContext() const;

    BRSubscriptionTableView* tableView();
    BRTableSortHeaderView* sortHeaderView() const { return m_sortHeaderView; }
    BRActivitySplitView* activitySplitView() const { return m_activitySplitView; }
    BRActivityViewController* activityViewController() const { return m_activityViewController; }
    QLabel* bottomBarLabel() const { return m_bottomBarLabel; }
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* toolsButton() const { return m_toolsButton; }
    BRSubscriptionFilteringArrayController* feedArrayController() const { return m_feedArrayController; }
    // The arranged feeds as they were at the last change of the controller's content.
    QList<ManagedObject*> feeds() const { return m_feeds; }
    bool isSettingsSheetOpen() const { return m_settingsSheetOpen; }

    // Where the outside reaches: the settings sheet of a feed (begun on the window, completion
    // when it ends), the import of a dropped OPML file, the podcast directory.
    using SettingsSheetOpener =
        std::function<void(CDFeed* feed, QWidget* window, std::function<void(bool)> completion)>;
    void setSettingsSheetOpener(SettingsSheetOpener opener) { m_settingsSheetOpener = std::move(opener); }
    void setOPMLImportHandler(std::function<void(const QString& fileURL)> handler) {
        m_opmlImport = std::move(handler);
    }
    // What + and Add Subscription do; without one they are disabled.
    void setShowDirectoryHandler(std::function<void()> handler);

    // The context menu, built anew (the caller owns it) and validated for the clicked rows.
    QMenu* menu();
    // The point (in the list's viewport) of the click a context menu answers; none: no click.
    void setClickedPoint(std::optional<QPoint> viewportPoint) { m_clickedPoint = viewportPoint; }
    // The rows a command applies to: an unselected row under the click, else the selection.
    QList<int> clickedRows() const;
    bool subscriptionsAreCustomSorted() const;
    static bool isDraggingOPMLFile(const QMimeData* data);

    // Commands.
    void renameSelection(const QList<CDFeed*>& targets);
    void reloadSelection(const QList<CDFeed*>& targets);
    void recoverSelection(const QList<CDFeed*>& targets);
    void unsubscribeSelection(const QList<CDFeed*>& targets);
    void copyPodcastURLSelection(const QList<CDFeed*>& targets);
    void settingsSelection(const QList<CDFeed*>& targets);
    void refreshSubscriptions();
    void addSubscription();
    void tools(QWidget* sender);
    void addActivity();
    void removeActivity();
    // After a reorder the list returns to its own order.
    void tableViewAnimationDidFinish();

    // Moves the feed to the drop row (drops go "above" a row) among all subscriptions and
    // renumbers them; answers the feed's new row in the list.
    int moveFeed(CDFeed* feed, int dropRow);

    // CommandTarget.
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // Table delegate and data source.
    bool tableViewShouldDeleteItemAtRowIndexes(QAbstractItemView* tableView, const QList<int>& rows) override;
    QMimeData* pasteboardWriterForRow(int row) override;
    Qt::DropAction validateDrop(const QMimeData* data, int& row, DropOperation& operation) override;
    bool acceptDrop(const QMimeData* data, int row, DropOperation operation) override;

protected:
    QWidget* loadView() override;

private:
    QList<CDFeed*> feedsAtRows(const QList<int>& rows) const;
    static QList<CDFeed*> targetsOf(const QAction* item);
    void contentDidChange();
    void syncTableSelection();
    void showContextMenu(const QPoint& viewportPoint);

    QPointer<ManagedObjectContext> m_context;
    QPointer<BRSubscriptionTableView> m_tableView;
    BRTableSortHeaderView* m_sortHeaderView = nullptr;
    BRActivitySplitView* m_activitySplitView = nullptr;
    QLabel* m_bottomBarLabel = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_toolsButton = nullptr;
    BRSubscriptionFilteringArrayController* m_feedArrayController = nullptr;
    BRActivityViewController* m_activityViewController = nullptr;
    QList<ManagedObject*> m_feeds;
    bool m_settingsSheetOpen = false;
    bool m_syncingSelection = false;
    std::optional<QPoint> m_clickedPoint;
    SettingsSheetOpener m_settingsSheetOpener;
    std::function<void(const QString&)> m_opmlImport;
    std::function<void()> m_showDirectory;
};
