#pragma once

#include <QWidget>

// A plain view whose background moves the window: a mouse-down on it (not on a child) starts a
// move of the window by the window manager.
class BRWindowView : public QWidget {
    Q_OBJECT
public:
    explicit BRWindowView(QWidget* parent = nullptr);

    bool mouseDownCanMoveWindow() const { return true; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
