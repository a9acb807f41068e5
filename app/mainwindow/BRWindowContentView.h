#pragma once

#include <QWidget>

class BRWindowController;

// The main window's content view. It knows whether the video area is shown; the window
// controller lays out its children on every resize.
class BRWindowContentView : public QWidget {
    Q_OBJECT
public:
    explicit BRWindowContentView(QWidget* parent = nullptr);

    bool showsVideo() const { return m_showsVideo; }
    void setShowsVideo(bool shows);
    void setController(BRWindowController* controller) { m_controller = controller; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_showsVideo = false;
    BRWindowController* m_controller = nullptr;
};
