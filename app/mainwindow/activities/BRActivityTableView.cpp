/*
 * Keeps a small pool of row views matched to the top of the manager's activity list. reloadData()
 * adds or removes rows at the bottom, then hands each cell its activity. Nothing here listens to
 * the manager, so reloadData() must be called after its list changes; a resize calls it too.
 */
#include "BRActivityTableView.h"
#include "HVWindow.h"

#include "BRActivityManager.h"
#include "BRActivityRowView.h"
#include "BRActivityTableCellView.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

BRActivityTableView::BRActivityTableView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void BRActivityTableView::setActivityManager(BRActivityManager* activityManager) {
    // Held through a QPointer, so a destroyed manager reads as null and the table as empty.
    m_activityManager = activityManager;
    reloadData();
}

int BRActivityTableView::numberOfRows() const {
    return m_activityManager ? int(m_activityManager->activities().size()) : 0;
}

void BRActivityTableView::reloadData() {
    // Read in place: a copy of the list would make the manager's next change copy all of it.
    static const QList<BRActivityPtr> none;
    const QList<BRActivityPtr>& activities = m_activityManager ? m_activityManager->activities() : none;
    // Rounds up so that a partly visible row counts: a height of 100 gives (100 + 29) / 30 = 4
    // rows, if the list has that many.
    const qsizetype shown =
        std::min<qsizetype>(activities.size(), (std::max(0, height()) + kRowHeight - 1) / kRowHeight);
    while (m_rows.size() > shown) {
        Row row = m_rows.takeLast();
        // Losing its parent makes the cell drop its connections to the activity before it is
        // deleted.
        row.cell->setParent(nullptr);
        delete row.cell;
        delete row.rowView;
    }
    while (m_rows.size() < shown) {
        auto* rowView = new BRActivityRowView(this);
        auto* cell = new BRActivityTableCellView(rowView);
        // The current size is the new row's index, as the row is appended only afterwards.
        rowView->setGeometry(0, int(m_rows.size()) * kRowHeight, width(), kRowHeight);
        cell->setGeometry(0, 0, width(), kRowHeight);
        rowView->show();
        cell->show();
        m_rows.append({rowView, cell});
    }
    // Rows stay in place; only their activities change.
    for (qsizetype i = 0; i < shown; ++i)
        m_rows[i].cell->setObjectValue(activities[i]);
}

BRActivityTableCellView* BRActivityTableView::cellAtRow(int row) const {
    // A valid list index can still give null here, since only rows within the table's height have
    // views.
    return row >= 0 && row < m_rows.size() ? m_rows[row].cell : nullptr;
}

BRActivityRowView* BRActivityTableView::rowViewAtRow(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].rowView : nullptr;
}

void BRActivityTableView::layoutRows() {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        m_rows[i].rowView->setGeometry(0, int(i) * kRowHeight, width(), kRowHeight);
        m_rows[i].cell->setGeometry(0, 0, width(), kRowHeight);
    }
}

void BRActivityTableView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Fits the existing rows to the new width; reloadData() then adjusts their number to the new
    // height.
    layoutRows();
    reloadData();
}

void BRActivityTableView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const bool inBackground = HVWindowIsInBackground(this);
    // Covers the area below the last row with the same colours as the rows' separator line.
    painter.fillRect(event->rect(), inBackground ? QColor::fromRgbF(0.93f, 0.93f, 0.93f)
                                                 : QColor::fromRgbF(0.867f, 0.886f, 0.914f));
    BRActivityRowView::drawSourceListDivider(painter, width(), height());
}
