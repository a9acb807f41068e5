#pragma once

#include <QImage>
#include <QWidget>

// The borderless player window; it takes keyboard focus like any window.
class BRPlayerWindow : public QWidget {
    Q_OBJECT
public:
    explicit BRPlayerWindow(QWidget* parent = nullptr);
    bool canBecomeKeyWindow() const { return true; }

Q_SIGNALS:
    // The window is about to close, however it closes.
    void willClose();
    // Mouse movements while the window tracks them, and the pointer entering or leaving it.
    void mouseMoved();
    void mouseInside(bool inside);

protected:
    void closeEvent(QCloseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint m_dragOffset;
    bool m_dragging = false;
};

// The drawn background of the player's 60-point control strip, from the strip images: their ends
// with rounded or square corners at the top and bottom, their tiled middle, the normal or the
// full-screen (HUD) look, and a line along the bottom edge while the contents panel lies below.
class BRPlayerControllerBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit BRPlayerControllerBackgroundView(QWidget* parent = nullptr);
    bool roundedTop() const { return m_roundedTop; }
    bool roundedBottom() const { return m_roundedBottom; }
    bool hudStyle() const { return m_hudStyle; }
    // Stored only: the window changes them right before it resizes, which redraws.
    void setRoundedTop(bool rounded) { m_roundedTop = rounded; }
    void setRoundedBottom(bool rounded) { m_roundedBottom = rounded; }
    void setHudStyle(bool hud);
    QImage patternImage() const { return m_patternImage; }
    QImage patternImageHud() const { return m_patternImageHud; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_roundedTop = false;
    bool m_roundedBottom = false;
    bool m_hudStyle = false;
    // 64 × 64 tiles of the strip's middle, normal and HUD.
    QImage m_patternImage;
    QImage m_patternImageHud;
};

// The player window's content: it takes dragged episodes so that the panel opens on Up Next, and
// refuses drops itself (the Up Next list under the pointer takes real drops).
class BRPlayerWindowContentView : public QWidget {
    Q_OBJECT
public:
    static const QString kEpisodeType; // "com.halvenor.brimlet.pasteboard.episode.objectid"
    explicit BRPlayerWindowContentView(QWidget* parent = nullptr);

Q_SIGNALS:
    // An episode is dragged over the window, and the drag left it by a drop.
    void draggingEntered();
    void draggingExited();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// A frame drawn from an 11 × 11 image: its 5-point corners unscaled at the view's corners, its
// one-point edge slices stretched along the edges between them. The middle stays empty.
class BRStretchableImageView : public QWidget {
    Q_OBJECT
public:
    explicit BRStretchableImageView(QWidget* parent = nullptr);
    QImage image() const { return m_image; }
    // A null image draws nothing.
    void setImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};
