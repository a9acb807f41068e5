#pragma once

#include "HVToolbarView.h"

// The bottom bar of a pane: a light gradient with a top line, and a divider image at each edge
// where the pane meets another one. Its background moves the window.
class BRToolbar : public HVToolbarView {
    Q_OBJECT
public:
    explicit BRToolbar(QWidget* parent = nullptr);

    // The colours of the bar: gradient bottom and top while active, and the top line.
    static QColor gradientBottomColor() { return QColor::fromRgbF(0.827f, 0.827f, 0.827f); }
    static QColor gradientTopColor() { return QColor::fromRgbF(0.925f, 0.925f, 0.925f); }
    static QColor lineColor() { return QColor::fromRgbF(0.71f, 0.71f, 0.71f); }

    QSize sizeHint() const override { return QSize(200, 23); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
