#pragma once

#include "BRWindowPlaybackSource.h"

#include <QObject>
#include <QPointer>

class BRMainSplitView;
class BRWindowContentView;
class QRect;
class QToolButton;
class QWidget;

// The main window's video area: it takes the split view's place while the engine plays moving
// video, holds the engine's player view and a button that hides it again.
class BRWindowVideo : public QObject {
    Q_OBJECT
public:
    explicit BRWindowVideo(QObject* parent = nullptr);
    ~BRWindowVideo() override;

    // The engine that the video area follows; set before the area is built.
    void setPlaybackSource(BRWindowPlaybackSource* source) { m_playback = source; }
    // Makes the area (out of the window until video shows) in place of the split view, and
    // follows the engine from here on.
    void build(BRWindowContentView* contentView, BRMainSplitView* splitView);
    QWidget* frameView() const { return m_frameView; }
    QToolButton* hideButton() const { return m_hideButton; }
    bool isShowing() const { return m_showing; }
    // Pauses, and a tenth of a second later shows the split view again.
    void hide();
    // Places the area and the player view in the split view's frame while video shows.
    void layout(const QRect& splitFrame);
    // A closing window pauses moving video.
    void pauseMovingVideo();

Q_SIGNALS:
    void showingChanged(bool showing);
    // Moving video started playing while the window is hidden.
    void windowWanted();

private:
    void update();
    void show(bool show);

    QPointer<BRWindowPlaybackSource> m_playback;
    BRWindowContentView* m_contentView = nullptr;
    BRMainSplitView* m_splitView = nullptr;
    QPointer<QWidget> m_frameView;
    QToolButton* m_hideButton = nullptr;
    bool m_showing = false;
};
