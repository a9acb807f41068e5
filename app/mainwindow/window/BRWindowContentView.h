#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

class BRWindowChrome;

// The main window's content view. It knows whether the video area is shown; the window
// controller lays out its children in its frame on every resize. In full screen the frame is
// taller than the view while video shows (the title bar's upper part goes past the top edge) and
// shorter while it does not (a band stays free above the title bar); the frame keeps the view's
// bottom edge.
class BRWindowContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFullScreenVideoExtraHeight = 14;
    static constexpr int kFullScreenTopBand = 22;

    explicit BRWindowContentView(QWidget* parent = nullptr);

    bool showsVideo() const { return m_showsVideo; }
    // A change lays the frame out anew for the window's current size.
    void setShowsVideo(bool shows);
    void setController(BRWindowChrome* controller) { m_controller = controller; }

    // Takes a size for the frame: in full screen the height grows by 14 points while video
    // shows and shrinks by 22 while it does not; outside full screen the size stands.
    void setFrameSize(const QSize& size);
    QSize frameSize() const { return m_frameSize; }
    // The frame in the view's coordinates, on the view's bottom edge.
    QRect frameRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isInFullScreen() const;

    bool m_showsVideo = false;
    QSize m_frameSize;
    BRWindowChrome* m_controller = nullptr;
};
