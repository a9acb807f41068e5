#pragma once

#include "BRSourceListViewController.h"
#include "BRWindowPorts.h"
#include "ManagedObjectContext.h"

#include <QList>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <optional>

template <class Responder> class BRCommandTable;
class BRSubscriptionFilteringArrayController;
class CDFeed;
class ManagedObject;
class ManagedObjectContext;

// The main window's source pane while it shows subscriptions: every subscribed feed that is not
// parked, in the user's own order (rank) or the order chosen with the sort bar, the count in the
// bottom bar, the activity pane under the list, the feeds' context menu, drag reordering and the
// drop of an OPML file.
class BRSubscriptionsViewController : public BRSourceListViewController {
    Q_OBJECT
public:
    explicit BRSubscriptionsViewController(const BRWindowPorts& ports, QObject* parent = nullptr);
    ~BRSubscriptionsViewController() override;

    // The context the feeds come from; the store's context unless set before the view loads.
    void setObjectContext(ManagedObjectContext* context) { m_context = context; }
    ManagedObjectContext* objectContext() const;

    BRSubscriptionTableView* tableView();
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

    QMenu* menu() override;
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
    static const BRCommandTable<BRSubscriptionsViewController>& commands();
    void contentDidChange();

    BRWindowPorts m_ports;
    QPointer<ManagedObjectContext> m_context;
    QPointer<BRSubscriptionTableView> m_tableView;
    BRSubscriptionFilteringArrayController* m_feedArrayController = nullptr;
    QList<ManagedObject*> m_feeds;
    bool m_settingsSheetOpen = false;
    SettingsSheetOpener m_settingsSheetOpener;
    std::function<void(const QString&)> m_opmlImport;
    std::function<void()> m_showDirectory;
};
