#pragma once

#include "BRPlayerTableRowView.h"

// One bookmark row: the editable title and, dimmed, the time it marks.
class BRPlayerBookmarksRowView : public BRPlayerTableRowView {
    Q_OBJECT
public:
    using BRPlayerTableRowView::BRPlayerTableRowView;

    // Secondary texts of a row: white 1.0 alpha 0.5 on a highlighted row, else white 0.5.
    static QColor dimmedTextColour(bool selectedAndEmphasized);

protected:
    void paintContents(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                       bool selected, bool emphasized) const override;
};
