/*
 * Draws the player's video through libmpv, on the GPU where possible and in software otherwise.
 * setPlayer releases the old drawing state and picks the way; from then on the renderer's
 * frameReady signal drives the work. With OpenGL, a private context renders into a framebuffer
 * texture, and a child widget blits it when it repaints, through the shared context group. In
 * software, a new frame only schedules a repaint, and paintEvent does the rendering. m_drawing
 * tells the two ways apart, and release returns everything to the empty state before another
 * start.
 */
#include "PlayerView.h"

#include "MediaBackend.h"
#include "MpvVideoRenderer.h"
#include "PlaybackLogging.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// Shows the texture libmpv drew, over the whole widget.
class PlayerVideoSurface : public QOpenGLWidget {
public:
    explicit PlayerVideoSurface(PlayerView* view) : QOpenGLWidget(view), m_view(view) {
        // Mouse events pass through to the view beneath, as if this child were not there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ~PlayerVideoSurface() override {
        // The blitter's GL objects can only be freed while their context is current.
        makeCurrent();
        m_blitter.destroy();
        doneCurrent();
    }

protected:
    void initializeGL() override {
        // Moving to another window gives the widget a new context: the blitter goes with the old.
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            m_blitter.destroy();
            doneCurrent();
        });
        m_blitter.create();
    }
    void paintGL() override {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        const QOpenGLFramebufferObject* texture = m_view->m_texture.get();
        // Without a texture or a working blitter the cleared black background stays.
        if (!texture || !m_blitter.isCreated())
            return;
        // libmpv draws its first row at the texture's start: the picture's top.
        m_blitter.bind();
        // The identity matrix spans the whole viewport, so the texture fills the widget.
        m_blitter.blit(texture->texture(), QMatrix4x4(), QOpenGLTextureBlitter::OriginTopLeft);
        m_blitter.release();
    }

private:
    PlayerView* m_view;
    QOpenGLTextureBlitter m_blitter;
};

namespace {
void* procAddress(void* context, const char* name) {
    // The context pointer is the one startOpenGL hands to createOpenGL along with this function.
    return reinterpret_cast<void*>(static_cast<QOpenGLContext*>(context)->getProcAddress(name));
}
} // namespace

QPainterPath BRPlayerVideoMaskLayer::path(const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    constexpr double r = 5;
    QPainterPath path;
    // Starts at the top centre; arcTo first adds a line to the arc's start at (5, 0), then sweeps
    // 90 degrees counterclockwise to (0, 5). The right corner runs from (w, 5) up to (w - 5, 0),
    // and closing the path returns along the top edge.
    path.moveTo(w / 2, 0);
    path.arcTo(QRectF(0, 0, 2 * r, 2 * r), 90, 90);
    path.lineTo(0, h);
    path.lineTo(w, h);
    path.lineTo(w, r);
    path.arcTo(QRectF(w - 2 * r, 0, 2 * r, 2 * r), 0, 90);
    path.closeSubpath();
    return path;
}

PlayerView::PlayerView(QWidget* parent) : QWidget(parent) {
    // Promises Qt that paintEvent covers every pixel, so Qt does not erase the background first;
    // the black fill there keeps that promise.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName(QStringLiteral("playerView"));
}

PlayerView::~PlayerView() {
    release();
}

bool PlayerView::openGLAvailable() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    // The texture is drawn by the window's context: both must share their objects.
    return QOpenGLContext::globalShareContext() != nullptr;
}

void PlayerView::setPlayer(MediaBackend* player) {
    if (player == m_player)
        return;
    // Must come before the new start, since the starting methods expect no renderer, context or
    // surface left over.
    release();
    m_player = player;
    // Software is the fallback for both a missing platform ability and a failed start. A null
    // player starts neither, and the view stays black.
    if (player && !(openGLAvailable() && startOpenGL(player)))
        startSoftware(player);
    update();
}

void PlayerView::setMaskLayer(std::shared_ptr<const BRPlayerVideoMaskLayer> mask) {
    if (mask == m_mask)
        return;
    m_mask = std::move(mask);
    applyMask();
}

void PlayerView::applyMask() {
    if (!m_mask) {
        clearMask();
        if (m_videoSurface)
            m_videoSurface->clearMask();
        return;
    }
    // The mask is a region of whole pixels for one size, so it has to be built again after each
    // resize. The video child gets the same region because it covers the view.
    const QRegion region(m_mask->path(QSizeF(size())).toFillPolygon().toPolygon());
    setMask(region);
    if (m_videoSurface)
        m_videoSurface->setMask(region);
}

void PlayerView::release() {
    // The renderer and the texture own GL objects of this context, so it has to be current while
    // they are destroyed, and they must go before the context does. The renderer goes first, as it
    // draws into the texture.
    if (m_context && m_context->isValid())
        makeContextCurrent();
    m_renderer.reset();
    m_texture.reset();
    if (m_context && QOpenGLContext::currentContext() == m_context.get())
        m_context->doneCurrent();
    delete m_videoSurface;
    m_videoSurface = nullptr;
    m_context.reset();
    m_surface.reset();
    m_frame = QImage();
    m_drawing = Drawing::None;
}

bool PlayerView::makeContextCurrent() {
    return m_context && m_surface && m_context->makeCurrent(m_surface.get());
}

bool PlayerView::startOpenGL(MediaBackend* player) {
    m_context = std::make_unique<QOpenGLContext>();
    // Sharing takes effect only when set before create; without it the child widget's context
    // could not read the texture.
    m_context->setShareContext(QOpenGLContext::globalShareContext());
    m_context->setFormat(QOpenGLContext::globalShareContext()->format());
    m_surface = std::make_unique<QOffscreenSurface>();
    m_surface->setFormat(m_context->format());
    m_surface->create();
    if (!m_context->create() || !m_surface->isValid() || !makeContextCurrent()) {
        qCWarning(lcPlayback) << "OpenGL could not start for the video; it is drawn in software";
        m_context.reset();
        m_surface.reset();
        return false;
    }
    // The callback can be called when the view is already gone; the guarded pointer then turns it
    // into a no-op.
    QPointer<PlayerView> self(this);
    m_renderer = MpvVideoRenderer::createOpenGL(player, &procAddress, m_context.get(), [self] {
        if (self)
            self->makeContextCurrent();
    });
    m_context->doneCurrent();
    if (!m_renderer) {
        qCWarning(lcPlayback) << "libmpv could not draw with OpenGL; the video is drawn in software";
        m_context.reset();
        m_surface.reset();
        return false;
    }
    m_drawing = Drawing::OpenGL;
    connect(m_renderer.get(), &MpvVideoRenderer::frameReady, this, &PlayerView::frameReady);
    m_videoSurface = new PlayerVideoSurface(this);
    m_videoSurface->setGeometry(rect());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_videoSurface->show();
    applyMask();
    return true;
}

void PlayerView::startSoftware(MediaBackend* player) {
    m_renderer = MpvVideoRenderer::createSoftware(player);
    // With no renderer at all, m_drawing stays None and paintEvent paints only black.
    if (!m_renderer)
        return;
    m_drawing = Drawing::Software;
    connect(m_renderer.get(), &MpvVideoRenderer::frameReady, this, &PlayerView::frameReady);
}

void PlayerView::frameReady() {
    if (m_drawing == Drawing::OpenGL) {
        renderOpenGL();
        return;
    }
    if (isVisible() && !size().isEmpty()) {
        update();
        return;
    }
    // libmpv waits for each frame to be taken: while hidden it is taken at a small size.
    QImage frame(QSize(64, 36), QImage::Format_RGBX8888);
    if (m_renderer &&
        m_renderer->renderSoftware(frame.bits(), frame.width(), frame.height(), size_t(frame.bytesPerLine())))
        m_frame = frame;
}

void PlayerView::renderOpenGL() {
    if (!m_renderer || !makeContextCurrent())
        return;
    // The texture is sized in device pixels: a view of 640 by 360 at ratio 2 needs 1280 by 720.
    const bool shown = isVisible() && !size().isEmpty();
    // libmpv waits for each frame to be taken: while hidden it is taken at a small size.
    const QSize pixels = shown ? (QSizeF(size()) * devicePixelRatioF()).toSize() : QSize(64, 36);
    // The texture is kept from frame to frame and replaced only when the size differs, which
    // includes switching between hidden and shown.
    if (!m_texture || m_texture->size() != pixels) {
        m_texture = std::make_unique<QOpenGLFramebufferObject>(pixels);
        // Black until libmpv has a picture.
        m_texture->bind();
        m_context->functions()->glClearColor(0, 0, 0, 1);
        m_context->functions()->glClear(GL_COLOR_BUFFER_BIT);
        m_texture->release();
    }
    m_renderer->renderOpenGL(int(m_texture->handle()), pixels.width(), pixels.height(), false);
    // The window's context reads the texture next: the drawing must have reached it.
    m_context->functions()->glFlush();
    m_context->doneCurrent();
    if (shown && m_videoSurface)
        m_videoSurface->update();
}

void PlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_mask)
        applyMask();
    if (m_videoSurface) {
        m_videoSurface->setGeometry(rect());
        // Draws at the new size right away, because a paused video may send no frame that would
        // trigger it.
        renderOpenGL();
    }
}

void PlayerView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::black);
    if (m_drawing != Drawing::Software || !isVisible())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    QImage frame(pixels, QImage::Format_RGBX8888);
    // m_renderer needs no check: Software is set only once a renderer exists, and release clears
    // both together.
    if (!m_renderer->renderSoftware(frame.bits(), pixels.width(), pixels.height(),
                                    size_t(frame.bytesPerLine())))
        return;
    // With the ratio set, 1280 image pixels at ratio 2 cover 640 logical units, so the picture
    // fits the view exactly.
    frame.setDevicePixelRatio(ratio);
    m_frame = frame;
    painter.drawImage(QPoint(0, 0), frame);
}
