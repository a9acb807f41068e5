/*
 * Shows a ranked podcast list that is loaded in portions, and opens the information page of a
 * selected row. loadContentFrom() sends a command whose answer appends rows to the model;
 * scrolling on at the end sends the next one. m_command marks a load under way, and m_generation
 * tells its answer from those of replaced commands. beginLoading() and endLoading() have to stay
 * paired, one pair for each command. Alongside are frame calculations for a split view and the
 * opener that the search page uses too.
 */
#include "BRDirectoryListViewController.h"

#include "BRApplication.h"
#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryItem.h"
#include "BRDirectoryItemsModel.h"
#include "HVTableView.h"
#include "OperationQueue.h"

#include <QApplication>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

BRDirectoryListViewController::BRDirectoryListViewController(QWidget* parent) : BRDirectoryPage(parent) {}

BRDirectoryListViewController* BRDirectoryListViewController::viewController(QWidget* parent) {
    return new BRDirectoryListViewController(parent);
}

// Ends the loading that the sheet was told about. The second test covers a cancel() that runs the
// error block at once: that block clears m_command and reports the end itself, which must not
// happen twice.
BRDirectoryListViewController::~BRDirectoryListViewController() {
    if (m_command)
        m_command->cancel();
    if (m_command)
        endLoading();
}

void BRDirectoryListViewController::loadView() {
    setNavigationButtonHidden(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableView = new BRDirectoryTableView(this);
    m_tableView->setObjectName(QStringLiteral("directoryList"));
    m_model = new BRDirectoryItemsModel(true, artwork(), this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new BRDirectoryItemDelegate(m_tableView));
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setUniformItemSizes(true);
    m_tableView->setSpacing(0);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Makes the scroll bar count in pixels, which eventFilter() relies on when it adds the
    // viewport height to the bar's maximum.
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->viewport()->installEventFilter(this);
    layout->addWidget(messageLabel());
    layout->addWidget(m_tableView, 1);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BRDirectoryListViewController::openSelectedEntry);
    loadContentFrom(0);
}

bool BRDirectoryListViewController::eventFilter(QObject* watched, QEvent* event) {
    // Scrolling on at the end of the list asks for the next entries.
    if (m_tableView && watched == m_tableView->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QScrollBar* bar = m_tableView->verticalScrollBar();
        // The bar cannot pass its maximum, so a wheel turn there is reported as one pixel further.
        // With 100 rows of 65 and a viewport of 500, the maximum is 6000 and the call gets 6001,
        // 6500 and 500; 6001 > 6000 then loads more. The event still goes on to the base class.
        if (wheel->angleDelta().y() < 0 && bar->value() >= bar->maximum()) {
            const int visible = m_tableView->viewport()->height();
            const int document = bar->maximum() + visible;
            contentViewBoundsDidChange(bar->value() + 1, document, visible);
        }
    }
    return BRDirectoryPage::eventFilter(watched, event);
}

QString BRDirectoryListViewController::commandPath() const {
    QString path = apiCommand();
    if (path == JCommand::kCategories)
        path += QStringLiteral("/%1/podcasts").arg(m_categoryId);
    return path;
}

void BRDirectoryListViewController::loadContentFrom(qint64 start) {
    QVariantMap arguments{{QStringLiteral("start"), start}, {QStringLiteral("limit"), JCommand::kLimit}};
    if (!language().isEmpty())
        arguments.insert(QStringLiteral("languages"), language());
    auto command = std::make_shared<JCommand>(commandPath(), arguments);
    // Raised before the earlier command is cancelled below, so whatever that command still reports
    // is dropped by the blocks. Its endLoading() therefore has to be called there.
    const quint64 generation = ++m_generation;
    QPointer<BRDirectoryListViewController> self(this);
    command->setDidReturnWithObjectBlock([self, generation](const QVariant& answer) {
        // An answer of a command that a reload has replaced is dropped.
        if (!self || generation != self->m_generation)
            return;
        self->setMessage({});
        const QVariantList podcasts = answer.toMap().value(QStringLiteral("podcasts")).toList();
        // Ranks continue from the rows already shown, and answers that are not maps use up no
        // number: after 100 rows, a map, a string and a map become 101 and 102.
        const qint64 shown = self->m_model->rowCount();
        QList<QVariantMap> entries;
        for (int i = 0; i < podcasts.size(); ++i) {
            if (podcasts.at(i).typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap entry = podcasts.at(i).toMap();
            entry.insert(QStringLiteral("index"), shown + 1 + entries.size());
            entries << entry;
        }
        self->m_model->addEntries(entries);
        self->m_command.reset();
        // The block is taken out before it runs, so it can set a new one, and it finds m_command
        // already cleared. It may also delete the page, which is why self is tested again
        // afterwards.
        if (std::function<void()> done = std::exchange(self->m_didFinishLoading, {}))
            done();
        if (self)
            self->endLoading();
    });
    // A failure leaves m_didFinishLoading in place; it then waits for the next successful answer.
    command->setDidReturnWithErrorBlock([self, generation](const Error& error) {
        if (!self || generation != self->m_generation)
            return;
        self->setMessage(directoryUnreachableMessage(error));
        self->m_command.reset();
        self->endLoading();
    });
    if (m_command) {
        // The earlier command's loading ends with it being replaced.
        m_command->cancel();
        endLoading();
    }
    m_command = command;
    beginLoading();
    BRApplication::sharedApplication()->mainQueue()->addOperation(command);
}

void BRDirectoryListViewController::reloadData() {
    if (m_model)
        m_model->removeAll();
    loadContentFrom(0);
}

void BRDirectoryListViewController::contentViewBoundsDidChange(int visibleY, int documentHeight,
                                                               int visibleHeight) {
    if (visibleY > documentHeight - visibleHeight && !m_command)
        loadContentFrom(m_model->rowCount());
}

QList<int> BRDirectoryListViewController::clickedRows() const {
    if (!m_tableView)
        return {};
    return HVTableView::clickedRows(m_tableView, m_tableView->viewport()->mapFromGlobal(QCursor::pos()));
}

namespace {
constexpr double kMinimumPaneHeight = 100;
} // namespace

// For the first divider the proposal is ignored: in a view 500 high it may move between 100 and
// 400.
double BRDirectoryListViewController::splitViewConstrainMinCoordinate(double proposed, int dividerIndex) {
    return dividerIndex == 0 ? kMinimumPaneHeight : proposed;
}

double BRDirectoryListViewController::splitViewConstrainMaxCoordinate(double splitViewHeight, double proposed,
                                                                      int dividerIndex) {
    return dividerIndex == 0 ? splitViewHeight - kMinimumPaneHeight : proposed;
}

std::pair<QRectF, QRectF> BRDirectoryListViewController::splitViewResizeSubviews(const QSizeF& size,
                                                                                 double dividerThickness,
                                                                                 const QRectF& upper,
                                                                                 const QRectF& lower) {
    // With a height of 500, a divider of 10 and a lower pane of 200, the upper pane gets 290 and
    // the lower starts at 300. At a height of 280 the upper would get 70, so it is raised to 100
    // and the lower shrinks to 170, starting at 110. This takes the upper pane to begin at 0.
    QRectF top(upper.topLeft(), QSizeF(size.width(), size.height() - lower.height() - dividerThickness));
    QRectF bottom(lower.topLeft(), QSizeF(size.width(), lower.height()));
    if (top.height() < kMinimumPaneHeight) {
        top.setHeight(kMinimumPaneHeight);
        bottom.setHeight(size.height() - kMinimumPaneHeight - dividerThickness);
    }
    bottom.moveTop(top.height() + dividerThickness);
    return {top, bottom};
}

void BRDirectoryListViewController::openSelectedEntry() {
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    BRDirectoryInfoOpener::open(this, m_tableView, m_model->entryAt(selected.first().row()),
                                m_infoViewController);
}

void BRDirectoryInfoOpener::open(BRNavigationChildViewController* owner, QListView* list,
                                 const QVariantMap& entry, QPointer<BRDirectoryInfoViewController>& current) {
    // The page made for an earlier selection goes unless the stack has taken it.
    if (current && current->parentWidget() == owner)
        current->deleteLater();
    auto* page =
        BRDirectoryInfoViewController::viewControllerWithURL(std::make_unique<BRDirectoryItem>(entry), owner);
    // Set before the page loads, because the block below compares against it and may run during
    // loadViewIfNeeded().
    current = page;
    page->hide();
    page->setTitle(entry.value(QStringLiteral("title")).toString());
    page->setGeometry(0, 0, 300, 300);
    QPointer<BRNavigationChildViewController> self(owner);
    QPointer<BRDirectoryInfoViewController> made(page);
    QPointer<QListView> table(list);
    // Points at the caller's QPointer, which both list pages keep as a member. It may be read only
    // after self has proved the owner alive, so the order of the tests in the block matters.
    QPointer<BRDirectoryInfoViewController>* slot = &current;
    page->setDidFinishLoading([self, made, table, slot](bool finished, const Error&) {
        // Only the page of the current selection is shown.
        if (!self || !made || *slot != made)
            return;
        if (finished && self->navigationController()) {
            // Clearing the selection lets the same row be selected again later. It also triggers
            // the owner's selection handler, which returns at once on an empty selection.
            self->navigationController()->pushViewController(made, true, [table] {
                if (table)
                    table->clearSelection();
            });
        } else {
            QApplication::beep();
            if (table)
                table->clearSelection();
        }
    });
    page->loadViewIfNeeded();
}
