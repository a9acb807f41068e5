#pragma once

#include <QLabel>

class QPainter;

// The count "pill" of a subscription row: white text on a stretchable rounded image, at least 20
// points wide and always 16 high.
class BRSourcesNumberTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit BRSourcesNumberTextFieldCell(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // A horizontally stretchable image: the end caps as they are, the middle tiled between them.
    static void drawThreePartImage(QPainter& painter, const QImage& image, int capWidth, const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

    // The pill for an active window or one drawn as inactive; the extra width and the least width.
    virtual QString imageName(bool inBackground) const;
    virtual int extraWidth() const { return 6; }
    virtual int minimumWidth() const { return 20; }
};
