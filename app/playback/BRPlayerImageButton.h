#pragma once

#include <QAbstractButton>
#include <QImage>

// A button that shows artwork: the image's largest centred square with the player's bezel over
// it, dimmed while disabled or while its window is in the background.
class BRPlayerImageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BRPlayerImageButton(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // 0.5 disabled, else 0.7 in a background window, else 1.
    double drawingOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
