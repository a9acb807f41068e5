#pragma once

#include "BRActivity.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class BRActivityManager;
class BRActivityRowView;
class BRActivityTableCellView;

// The table of the activity pane: one 30-point row per activity, top down in the list's order.
// It never scrolls, never selects and never takes the keyboard focus. Since it never scrolls, only
// the rows that fit its height are ever seen: it makes those and no more, so a change of a long
// list costs the rows on screen, not the whole list.
class BRActivityTableView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;

    explicit BRActivityTableView(QWidget* parent = nullptr);

    // The list shown; reloadData() follows its changes.
    void setActivityManager(BRActivityManager* activityManager);
    void reloadData();

    // The rows of the list, shown or not.
    int numberOfRows() const;
    // The views of a row on screen; none for a row below the table's height.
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

    QPointer<BRActivityManager> m_activityManager;
    QList<Row> m_rows; // the rows on screen, from the top
};
