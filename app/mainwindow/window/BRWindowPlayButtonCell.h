#pragma once

#include <QColor>
#include <QToolButton>

// The title bar's player button: a titled button two points wider than the platform makes it, its
// title set two points in from the left, and greyed while its window is drawn as inactive (half
// transparent as well when the button is off).
class BRWindowPlayButtonCell : public QToolButton {
    Q_OBJECT
public:
    explicit BRWindowPlayButtonCell(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The title's colour: its own in an active window, grey (white 0.5) in an inactive one, at
    // full opacity when enabled and half when not.
    static QColor titleColor(const QColor& own, bool enabled, bool windowInactive);
    // The title's rectangle in a frame: moved two points right and made two points narrower.
    static QRect titleRect(const QRect& frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
