#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// How a row of the subscriptions list is drawn: the patterned background of an unselected row,
// the selection colour, and a separator line with the divider image at the right edge. The
// window counts as inactive while it is drawn in the background.
class BRSubscriptionTableRowView {
public:
    static void drawBackground(QPainter& painter, const QRect& rect, bool selected, bool inBackground);
    static void drawSelection(QPainter& painter, const QRect& rect, bool inBackground);
    static void drawSeparator(QPainter& painter, const QRect& bounds, bool inBackground);
    // The whole row: background, then selection, then separator.
    static void drawRow(QPainter& painter, const QRect& bounds, bool selected, bool inBackground);

    static QColor selectionColor(bool inBackground);
    // The background pattern: "SourcesBackgroundPattern", or its "D" form when inactive.
    static void fillPattern(QPainter& painter, const QRect& rect, bool inBackground);
    // The divider image "SourceListDividerR", drawn whole into the rect.
    static void drawDivider(QPainter& painter, const QRect& rect);
};
