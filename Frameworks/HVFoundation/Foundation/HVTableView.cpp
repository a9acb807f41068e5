/*
 * Plays a short cloud animation over a table row and works out which rows a list command applies
 * to. For the animation, the first visible row is chosen, its rectangle is mapped from the
 * viewport to the table's window, and an overlay is placed there. From then on the overlay runs on
 * its own animation and deletes itself, so the caller holds nothing. The row functions only read
 * the view, its model and its selection.
 */
#include "HVTableView.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kDurationMs = 300;

// A click-through overlay on the table's window that draws the cloud; it deletes itself when
// done. An overlay child, not a window of its own, so that it needs no compositing desktop.
class PoofWindow : public QWidget {
public:
    PoofWindow(int side, QWidget* window) : QWidget(window) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // The finished animation calls close(), which this attribute turns into deletion; without
        // it every effect would leave a hidden child on the window.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(side, side);
        // As a child of the overlay, the animation goes with it, also when the window is destroyed
        // midway.
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setDuration(kDurationMs);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_phase = v.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QWidget::close);
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QPointF centre = QRectF(rect()).center();
        const double side = std::min(width(), height());
        // Five puffs drift outwards, grow and fade.
        const double spread = side * (0.08 + 0.22 * m_phase);
        // With a side of 20, the puffs start 1.6 from the centre with radius 3.2 and end 6 away
        // with radius 5.6, by which time alpha has fallen from 0.85 to 0.
        const double radius = side * (0.16 + 0.12 * m_phase);
        const double alpha = 0.85 * (1.0 - m_phase);
        for (int i = 0; i < 5; ++i) {
            // Five steps of 72 degrees make the full circle; as y grows downwards, -90 puts the
            // first puff at the top.
            const double angle = (i * 72.0 - 90.0) * M_PI / 180.0;
            const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * spread;
            QRadialGradient g(at, radius);
            g.setColorAt(0, QColor::fromRgbF(0.97, 0.97, 0.97, alpha));
            g.setColorAt(0.7, QColor::fromRgbF(0.85, 0.85, 0.85, alpha * 0.8));
            g.setColorAt(1, QColor::fromRgbF(0.8, 0.8, 0.8, 0));
            p.setBrush(g);
            p.drawEllipse(at, radius, radius);
        }
    }

private:
    double m_phase = 0;
};
} // namespace

int HVTableView::rowToPoof(const QAbstractItemView* table, const QList<int>& rows) {
    if (!table || !table->model())
        return -1;
    // Sorting a copy lets callers pass rows in any order and makes the first hit the lowest row
    // number.
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    const QRect visible = table->viewport()->rect();
    for (int row : sorted) {
        const QModelIndex index = table->model()->index(row, 0);
        // Row numbers the model does not have are passed over rather than ending the search.
        if (!index.isValid())
            continue;
        if (table->visualRect(index).intersects(visible))
            return row;
    }
    return -1;
}

int HVTableView::poofRowIndexes(QAbstractItemView* table, const QList<int>& rows) {
    // This also covers a null table or one without a model, so both may be used freely below.
    const int row = rowToPoof(table, rows);
    if (row < 0)
        return -1;
    QRect rect = table->visualRect(table->model()->index(row, 0));
    // The rectangle is that of column 0 alone; stretching it over the viewport centres the cloud
    // on the whole row. In a viewport 400 wide it runs from 0 to 399.
    rect.setLeft(0);
    rect.setRight(table->viewport()->width() - 1);
    const int side = std::max(16, rect.height());
    QWidget* window = table->window();
    // The overlay is a child of the window, so its position must be in window coordinates, not the
    // viewport's.
    const QPoint centre = table->viewport()->mapTo(window, rect.center());
    auto* poof = new PoofWindow(side, window);
    poof->move(centre - QPoint(side / 2, side / 2));
    poof->raise();
    // A child added to a window already on screen stays hidden until it is shown.
    poof->show();
    return row;
}

QList<int> HVTableView::clickedRows(const QAbstractItemView* table, const QPoint& location) {
    if (!table || !table->selectionModel())
        return {};
    const QItemSelectionModel* selection = table->selectionModel();
    const int row = table->indexAt(location).row();
    // With rows 2 and 5 selected, a click on row 3 gives just 3, while a click on row 5 gives 2
    // and 5. Empty space has row -1 and so also leads to the selection.
    if (row >= 0 && !selection->isRowSelected(row, table->rootIndex()) &&
        table->viewport()->rect().contains(location))
        return {row};
    QList<int> rows;
    // selectedRows lists a row only when all its columns are selected.
    for (const QModelIndex& index : selection->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}
