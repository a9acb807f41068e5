#pragma once

#include <QAbstractButton>
#include <QImage>

// The artwork button of the show-notes pane: the image's centred square, filling the button.
class BRShowNotesImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BRShowNotesImageButton(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    // The centred square of an image of that size.
    static QRectF sourceSquare(const QSizeF& imageSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
