#pragma once

#include <QPixmap>
#include <QWidget>

// An image drawn over the whole view: at full opacity while its window is active, at half
// opacity while it is in the background. It takes no mouse input.
class HVWindowImageView : public QWidget {
    Q_OBJECT
public:
    explicit HVWindowImageView(QWidget* parent = nullptr);

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image);
    static double opacity(bool windowActive) { return windowActive ? 1.0 : 0.5; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPixmap m_image;
};
