#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class MediaBackend;
class MpvVideoRenderer;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class PlayerVideoSurface;
class QPainterPath;

// The shape that rounds a video's two top corners (radius 5) and leaves the bottom ones square.
class BRPlayerVideoMaskLayer {
public:
    virtual ~BRPlayerVideoMaskLayer() = default;
    virtual QPainterPath path(const QSizeF& size) const;
};

// The view that shows the engine's moving video. libmpv draws it with OpenGL into a texture that
// a QOpenGLWidget inside the view shows; where OpenGL cannot start (headless platforms, no share
// context, a driver that refuses) libmpv's software renderer draws into the view instead. The
// renderer attaches to the media engine when the player is set, before any item opens (libmpv
// needs it to start an item's video), so the choice is made then. Black where there is no picture.
class PlayerView : public QWidget {
    Q_OBJECT
public:
    enum class Drawing { None, OpenGL, Software };

    explicit PlayerView(QWidget* parent = nullptr);
    ~PlayerView() override;

    MediaBackend* player() const { return m_player; }
    // The same player again keeps the renderer it has.
    void setPlayer(MediaBackend* player);
    bool hasRenderer() const { return m_renderer != nullptr; }
    // The view's shape follows the mask at every size; without one the whole picture shows.
    void setMaskLayer(std::shared_ptr<const BRPlayerVideoMaskLayer> mask);
    const BRPlayerVideoMaskLayer* maskLayer() const { return m_mask.get(); }
    Drawing drawing() const { return m_drawing; }
    // Whether this platform can give the view an OpenGL context that shares with the windows'.
    static bool openGLAvailable();
    // The last picture drawn in software (tests, screenshots); OpenGL pictures stay on the GPU.
    QImage lastFrame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PlayerVideoSurface;
    bool startOpenGL(MediaBackend* player);
    void startSoftware(MediaBackend* player);
    void release();
    void frameReady();
    // Draws the current picture into the texture at the view's size (small while hidden).
    void renderOpenGL();
    bool makeContextCurrent();
    void applyMask();

    QPointer<MediaBackend> m_player;
    Drawing m_drawing = Drawing::None;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLFramebufferObject> m_texture;
    PlayerVideoSurface* m_videoSurface = nullptr;
    std::unique_ptr<MpvVideoRenderer> m_renderer;
    QImage m_frame;
    std::shared_ptr<const BRPlayerVideoMaskLayer> m_mask;
};
