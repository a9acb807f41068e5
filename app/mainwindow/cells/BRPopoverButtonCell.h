#pragma once

#include <QPushButton>

class QPainter;

// The buttons at the foot of the downloads popover: a light rounded bezel with a white edge below
// it, a grey 11-point title in its middle, and a soft shadow inside its upper edge while pressed.
// It is 20 points wider than its title and 32 points high.
class BRPopoverButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit BRPopoverButtonCell(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The title's font: the system font at 11 points.
    static QFont titleFont();
    // The rounded rectangles of a frame: the filled bezel and the stroked outline (half a point
    // further in, so that a one-point line covers whole pixels).
    static QRectF fillRect(const QRectF& frame);
    static QRectF strokeRect(const QRectF& frame);
    // Where the title is drawn in a frame: centred, two points wider on each side and one point
    // lower, on whole points.
    QRectF titleRect(const QRectF& frame) const;

    void drawBezel(QPainter* painter, const QRectF& frame) const;
    QRectF drawTitle(QPainter* painter, const QRectF& frame) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
