#pragma once

#include "BRMainViewController.h"
#include "BRSubscriptionTableView.h"
#include "BRTableViewDelegate.h"
#include "CommandTarget.h"
#include "ManagedObject.h"

#include <QAction>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QVariant>

#include <optional>
#include <utility>

class ArrayController;
class BRActivitySplitView;
class BRActivityViewController;
class BRTableSortHeaderView;
class QLabel;
class QMenu;
class QToolButton;

// What the two source panes (subscriptions and lists) share: the sort bar over a source-list
// table, the activity pane under the table, the bottom bar with the add and tools buttons and the
// count of the listed objects, the table's selection kept as one with its array controller, and
// menus that act on the clicked rows.
class BRSourceListViewController : public BRMainViewController,
                                   public CommandTarget,
                                   public BRTableViewDelegate,
                                   public BRSubscriptionTableViewDataSource {
    Q_OBJECT
public:
    explicit BRSourceListViewController(QObject* parent = nullptr);
    ~BRSourceListViewController() override;

    BRTableSortHeaderView* sortHeaderView() const { return m_sortHeaderView; }
    BRActivitySplitView* activitySplitView() const { return m_activitySplitView; }
    BRActivityViewController* activityViewController() const { return m_activityViewController; }
    QLabel* bottomBarLabel() const { return m_bottomBarLabel; }
    QToolButton* addButton() const { return m_addButton; }
    QToolButton* toolsButton() const { return m_toolsButton; }

    // The pane's context menu, built anew (the caller owns it) and validated for the clicked rows.
    virtual QMenu* menu() = 0;
    // The point (in the table's viewport) of the click a context menu answers; none: no click.
    void setClickedPoint(std::optional<QPoint> viewportPoint) { m_clickedPoint = viewportPoint; }
    // The rows a command applies to: an unselected row under the click, else the selection.
    QList<int> clickedRows() const;
    // The tools button's menu: the context menu, opening upwards from the bottom bar.
    void tools(QWidget* sender);

protected:
    // Builds the pane's view around the table and its array controller: the sort bar, the table
    // over the activity pane, the bottom bar (the add button with its tooltip, the tools button,
    // the count), the context menu, and the selection kept as one both ways.
    QWidget* buildPaneView(const QString& name, BRSubscriptionTableView* table, ArrayController* objects,
                           const QString& addToolTip);
    // The sort bar offers the keys with their (untranslated) titles besides the own order
    // ("rank"); the name key sorts in natural order.
    void setUpSortHeader(const QList<std::pair<QString, QString>>& keysAndTitles, const QString& nameKey);
    // The bottom bar counts the arranged objects with the format ("%ld Lists"), a single one with
    // its own text ("1 List"), so that the translation gives it the singular.
    void showCountInBottomBar(const QString& format, const QString& one);
    // The table's selection set from the array controller's.
    void syncTableSelection();
    // Validates the menu's items and carries out the one chosen.
    void finishMenu(QMenu* menu);
    // The menu opened upwards from a button of the bottom bar.
    static void popUpAbove(QMenu* menu, QWidget* sender);
    // The objects at the rows, as the represented objects of a menu item.
    QVariantList objectsAtRows(const QList<int>& rows) const;
    template <class T> static QList<T*> targetsOf(const QAction* item);

private:
    void showContextMenu(const QPoint& viewportPoint);

    QPointer<BRSubscriptionTableView> m_table;
    ArrayController* m_objects = nullptr;
    BRTableSortHeaderView* m_sortHeaderView = nullptr;
    BRActivitySplitView* m_activitySplitView = nullptr;
    QLabel* m_bottomBarLabel = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_toolsButton = nullptr;
    BRActivityViewController* m_activityViewController = nullptr;
    std::optional<QPoint> m_clickedPoint;
    bool m_syncingSelection = false;
};

template <class T> QList<T*> BRSourceListViewController::targetsOf(const QAction* item) {
    QList<T*> targets;
    if (!item)
        return targets;
    for (const QVariant& value : item->data().toList())
        if (auto* target = dynamic_cast<T*>(value.value<ManagedObject*>()))
            targets.append(target);
    return targets;
}
