#pragma once

#include "BRActivity.h"

#include <QList>
#include <QWidget>

class BRActivityRowView;
class BRActivityTableCellView;

// The table of the activity pane: one 30-point row per activity, top down in the list's order.
// It never scrolls, never selects and never takes the keyboard focus.
class BRActivityTableView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;

    explicit BRActivityTableView(QWidget* parent = nullptr);

    void setActivities(const QList<BRActivityPtr>& activities);
    int numberOfRows() const { return int(m_rows.size()); }
    BRActivityTableCellView* cellAtRow(int row) const;
    BRActivityRowView* rowViewAtRow(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        BRActivityRowView* rowView;
        BRActivityTableCellView* cell;
    };
    void layoutRows();

    QList<Row> m_rows;
};
