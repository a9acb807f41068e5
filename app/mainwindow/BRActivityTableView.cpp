/*
 * Keeps one pair of widgets, a row view with its cell inside, for each activity it is given. A new
 * list first trims or extends the pairs to its length, then hands each cell its activity and
 * places the rows. Nothing here uses a Qt layout, so a resize must place the rows again.
 */
#include "BRActivityTableView.h"
#include "HVWindow.h"

#include "BRActivityRowView.h"
#include "BRActivityTableCellView.h"

#include <QPaintEvent>
#include <QPainter>

BRActivityTableView::BRActivityTableView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void BRActivityTableView::setActivities(const QList<BRActivityPtr>& activities) {
    // Rows are reused in place; only their activities change.
    while (m_rows.size() > activities.size()) {
        Row row = m_rows.takeLast();
        // The cell is a child of the row view and must go first: deleting the row view would
        // destroy it too, and the second delete would hit freed memory.
        row.cell->setParent(nullptr);
        delete row.cell;
        delete row.rowView;
    }
    while (m_rows.size() < activities.size()) {
        auto* rowView = new BRActivityRowView(this);
        auto* cell = new BRActivityTableCellView(rowView);
        rowView->show();
        cell->show();
        m_rows.append({rowView, cell});
    }
    for (qsizetype i = 0; i < activities.size(); ++i)
        m_rows[i].cell->setObjectValue(activities[i]);
    layoutRows();
}

BRActivityTableCellView* BRActivityTableView::cellAtRow(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].cell : nullptr;
}

BRActivityRowView* BRActivityTableView::rowViewAtRow(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows[row].rowView : nullptr;
}

void BRActivityTableView::layoutRows() {
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Row 2 starts at y = 60. The cell's position is relative to its row view, so it stays at
        // 0, 0.
        m_rows[i].rowView->setGeometry(0, int(i) * kRowHeight, width(), kRowHeight);
        m_rows[i].cell->setGeometry(0, 0, width(), kRowHeight);
    }
}

void BRActivityTableView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRows();
}

void BRActivityTableView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const bool inBackground = HVWindowIsInBackground(this);
    painter.fillRect(event->rect(), inBackground ? QColor::fromRgbF(0.93f, 0.93f, 0.93f)
                                                 : QColor::fromRgbF(0.867f, 0.886f, 0.914f));
    BRActivityRowView::drawSourceListDivider(painter, width(), height());
}
