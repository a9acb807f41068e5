#pragma once

#include <QImage>
#include <QLineEdit>

// The title bar's search field: always 140 by 21 points, its "WindowSearchField" background (a
// white capsule with a magnifier) drawn at the field's origin under the text, the clear button a
// point higher than a plain field has it, and a rounded focus ring.
class BRWindowSearchFieldCell : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int kWidth = 140;
    static constexpr int kHeight = 21;

    explicit BRWindowSearchFieldCell(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kWidth, kHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The background: the image resource of that name, else drawn.
    static QImage backgroundImage();

protected:
    void paintEvent(QPaintEvent* event) override;
};
