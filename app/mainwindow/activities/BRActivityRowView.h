#pragma once

#include <QWidget>

class QPainter;

// The background of one activity line: light blue-grey with a darker line along its lower edge,
// one flat colour in an inactive window, and the source list's divider at its right edge.
class BRActivityRowView : public QWidget {
    Q_OBJECT
public:
    explicit BRActivityRowView(QWidget* parent = nullptr);

    // The fill and line colours for a window that is active or drawn as inactive.
    static QColor lineColor(bool inBackground);
    static QColor fillColor(bool inBackground);

    // The 1-point divider column of the source list at the right edge, running past both ends.
    static void drawSourceListDivider(QPainter& painter, int width, int height);

protected:
    void paintEvent(QPaintEvent* event) override;
};
