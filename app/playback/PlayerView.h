#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class MediaBackend;
class MpvVideoRenderer;

// The view that shows the engine's moving video, drawn by libmpv's software renderer into the
// view. The renderer attaches to the media engine when the player is set, before any item opens
// (libmpv needs it to start an item's video). Black where there is no picture.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    MediaBackend* player() const { return m_player; }
    // The same player again keeps the renderer it has.
    void setPlayer(MediaBackend* player);
    bool hasRenderer() const { return m_renderer != nullptr; }
    // The last picture drawn (tests, screenshots).
    QImage lastFrame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void frameReady();
    QPointer<MediaBackend> m_player;
    std::unique_ptr<MpvVideoRenderer> m_renderer;
    QImage m_frame;
};
