/*
 * Builds the common view of a source pane and ties its table, array controller and menus together.
 * buildPaneView() has to run first, because setUpSortHeader() and showCountInBottomBar() use the
 * widgets and the controller it stores. Selection changes travel both ways between table and
 * controller, and m_syncingSelection stops one side's update from coming back as a new one. The
 * subclass's menu() can ask clickedRows() what it applies to, and finishMenu() passes the chosen
 * item to performAction().
 */
#include "BRSourceListViewController.h"

#include "ArrayController.h"
#include "BRActivitySplitView.h"
#include "BRActivityViewController.h"
#include "BRBottomBarLabelValueTransformer.h"
#include "BRBottomBarTextFieldCell.h"
#include "BRTableSortHeaderView.h"
#include "BRToolbar.h"
#include "CommandRouter.h"
#include "ContextMenu.h"
#include "HVTableView.h"
#include "Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The height fits the bottom bar exactly: 23 less a margin of 1 above and below leaves 21. The
// width of 26 is counted on again where the bar's right end is spaced.
QToolButton* bottomBarButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    button->setFixedSize(26, 21);
    return button;
}

} // namespace

BRSourceListViewController::BRSourceListViewController(QObject* parent) : BRMainViewController(parent) {}

BRSourceListViewController::~BRSourceListViewController() = default;

// The view is made without a parent, so the caller has to take ownership of it. The table and the
// controller are stored first because the handlers connected below work through those members.
QWidget* BRSourceListViewController::buildPaneView(const QString& name, BRSubscriptionTableView* table,
                                                   ArrayController* objects, const QString& addToolTip) {
    m_table = table;
    m_objects = objects;
    auto* view = new QWidget;
    view->setObjectName(name);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sortHeaderView = new BRTableSortHeaderView(view);
    m_sortHeaderView->setObjectName(QStringLiteral("sortHeaderView"));
    m_sortHeaderView->setFixedHeight(22);
    layout->addWidget(m_sortHeaderView);

    m_activitySplitView = new BRActivitySplitView(view);
    m_activitySplitView->setObjectName(QStringLiteral("activitySplitView"));
    m_activitySplitView->addWidget(table);
    layout->addWidget(m_activitySplitView, 1);

    // The bottom bar: add and tools buttons, the count.
    auto* bar = new BRToolbar(view);
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setFixedHeight(23);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 1, 8, 1);
    barLayout->setSpacing(2);
    m_addButton = bottomBarButton(QStringLiteral("addButton"), QStringLiteral("+"), bar);
    m_addButton->setToolTip(addToolTip);
    m_toolsButton = bottomBarButton(QStringLiteral("toolsButton"), QStringLiteral("\u2699"), bar);
    auto* label = new BRBottomBarTextFieldCell(bar);
    label->setObjectName(QStringLiteral("bottomBarLabel"));
    label->setAlignment(Qt::AlignCenter);
    m_bottomBarLabel = label;
    barLayout->addWidget(m_addButton);
    barLayout->addWidget(m_toolsButton);
    barLayout->addWidget(m_bottomBarLabel, 1);
    // Leaves as much room at the right as the two buttons of 26 take at the left, so the centred
    // count sits near the middle of the bar.
    barLayout->addSpacing(2 * 26);
    layout->addWidget(bar);
    setToolbar(bar);
    connect(m_toolsButton, &QToolButton::clicked, this, [this] { tools(m_toolsButton); });
    bar->setRightDividerVisible(true);
    CommandRouter::setResponder(view, this);

    // The activity pane under the table.
    m_activityViewController = BRActivityViewController::viewController(this);
    m_activityViewController->setActivitySplitView(m_activitySplitView);
    m_activitySplitView->setDelegate(m_activityViewController);
    m_activityViewController->view();

    // The table: its context menu, drags through the pane, the arranged objects.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& point) { showContextMenu(point); });
    table->setTableDelegate(this);
    table->setDataSource(this);
    table->setModel(objects);
    // Setting a model gives the table a new selection model, so this connection has to come after
    // setModel(); made earlier, it would not hear the selection changes of the new one.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_syncingSelection)
            return;
        // Setting the controller's indexes can emit its selectionChanged, which calls
        // syncTableSelection(); the raised flag makes that call return at once instead of writing
        // the selection back into the table.
        m_syncingSelection = true;
        m_objects->setSelectionIndexes(m_table->selectedRowIndexes());
        m_syncingSelection = false;
    });
    connect(objects, &ArrayController::selectionChanged, this,
            &BRSourceListViewController::syncTableSelection);
    // The controller may already hold a selection that no later signal will report, so it is
    // copied to the table once here.
    syncTableSelection();
    return view;
}

void BRSourceListViewController::setUpSortHeader(const QList<std::pair<QString, QString>>& keysAndTitles,
                                                 const QString& nameKey) {
    m_sortHeaderView->setSourceListStyle(true);
    m_sortHeaderView->setBackgroundColor(QColor(236, 238, 239));
    m_sortHeaderView->setSeparatorColor(QColor(197, 201, 209));
    // The list keeps the order in which the keys were given, which the hash of titles cannot do.
    QStringList keys;
    QHash<QString, QString> titles;
    for (const auto& [key, title] : keysAndTitles) {
        keys << key;
        titles.insert(key, ls(title));
    }
    m_sortHeaderView->setAttributes(keys);
    m_sortHeaderView->setLocalizedTitlesForAttributes(titles);
    m_sortHeaderView->setCustomSortAttribute(QStringLiteral("rank"));
    m_sortHeaderView->setCustomSortSelectors({{nameKey, QStringLiteral("naturalCaseInsensitiveCompare:")}});
    m_sortHeaderView->bind(QStringLiteral("sortDescriptors"), m_objects, QStringLiteral("sortDescriptors"));
}

void BRSourceListViewController::showCountInBottomBar(const QString& format, const QString& one) {
    // The format and the single text are captured by value, because the connected handler runs
    // long after this call has returned.
    auto updateCount = [this, format, one] {
        const qsizetype count = m_objects->arrangedObjects().size();
        // Only a count of exactly 1 takes the single text; 0, like 2 and more, goes through the
        // format.
        if (count == 1) {
            m_bottomBarLabel->setText(ls(one));
            return;
        }
        const auto transformer = BRBottomBarLabelValueTransformer::withLocalizedFormat(format);
        m_bottomBarLabel->setText(transformer.transformedValue(qint64(count)).toString());
    };
    connect(m_objects, &ArrayController::arrangedObjectsChanged, this, updateCount);
    updateCount();
}

// Does nothing while a selection is already being carried over, or once the table is destroyed,
// when the QPointer has become null.
void BRSourceListViewController::syncTableSelection() {
    if (m_syncingSelection || !m_table)
        return;
    m_syncingSelection = true;
    m_table->selectRowIndexes(m_objects->selectionIndexes());
    m_syncingSelection = false;
}

// A click point decides the rows while one is set; otherwise the selection counts, as when the
// tools button opens the menu. Without a table there are no rows.
QList<int> BRSourceListViewController::clickedRows() const {
    if (!m_table)
        return {};
    if (m_clickedPoint)
        return HVTableView::clickedRows(m_table, *m_clickedPoint);
    return m_table->selectedRowIndexes();
}

// A row for which the controller has no object is skipped, so the result can be shorter than the
// list of rows and its positions need not match theirs.
QVariantList BRSourceListViewController::objectsAtRows(const QList<int>& rows) const {
    QVariantList objects;
    for (int row : rows)
        if (ManagedObject* object = m_objects->arrangedObjectAt(row))
            objects.append(QVariant::fromValue<ManagedObject*>(object));
    return objects;
}

// Call this after the menu is filled: items are validated once, here, and one added later would
// keep whatever enabled state it was given.
void BRSourceListViewController::finishMenu(QMenu* menu) {
    for (QAction* item : menu->actions())
        if (!item->isSeparator())
            item->setEnabled(validateMenuItem(item));
    connect(menu, &QMenu::triggered, this, [this](QAction* item) {
        if (item->isEnabled())
            performAction(CommandRouter::actionOf(item), item);
    });
}

void BRSourceListViewController::showContextMenu(const QPoint& viewportPoint) {
    // The point is set only while menu() builds the items. By the time one is chosen,
    // clickedRows() answers with the selection again, so whatever a command needs from the click
    // must already be stored in its item, as targetsOf() expects to find it.
    m_clickedPoint = viewportPoint;
    QMenu* contextMenu = menu();
    m_clickedPoint.reset();
    ContextMenu::popUp(contextMenu, viewportPoint, m_table->viewport());
}

void BRSourceListViewController::popUpAbove(QMenu* menu, QWidget* sender) {
    // The bar sits at the window's bottom edge: the menu opens upwards.
    ContextMenu::popUp(menu, ContextMenu::pointAbove(sender, menu), sender->parentWidget());
}

// The parent is checked because popUpAbove() places the menu relative to it. This path sets no
// click point of its own, so the menu normally applies to the selection.
void BRSourceListViewController::tools(QWidget* sender) {
    if (!sender || !sender->parentWidget())
        return;
    popUpAbove(menu(), sender);
}
