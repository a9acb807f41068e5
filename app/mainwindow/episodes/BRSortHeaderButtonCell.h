#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QFont;
class QPainter;

// How the sort bar's button measures and draws itself: its title and a small downward triangle,
// grey on the bar, white on a rounded grey pill while the mouse is over it.
class BRSortHeaderButtonCell {
public:
    static QFont titleFont();
    // The title's width plus 25 points (8 each side, the triangle and its spacing); 14 high.
    static QSize cellSize(const QString& title);
    static void drawWithFrame(QPainter& painter, const QRect& frame, const QString& title, bool mouseInside,
                              bool highlighted);
    static void drawDisclosureInRect(QPainter& painter, const QRectF& rect);
};
