#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>

class MediaBackend;
class MpvMediaBackend;
struct mpv_render_context;

// The picture of a libmpv player drawn by the application: into the current OpenGL context's
// framebuffer, or in software into memory where there is no OpenGL (headless). Made for a player
// whose video output is left to the application; it lets go of libmpv before the player does.
// frameReady arrives on the main thread whenever a new picture can be drawn.
class MpvVideoRenderer : public QObject {
    Q_OBJECT
public:
    using GetProcAddress = void* (*)(void* context, const char* name);

    // Nothing when the player is not a libmpv player or libmpv refuses. The OpenGL context must be
    // current while the renderer is made and whenever it draws; makeCurrent makes it current
    // again before libmpv lets go of it, whoever ends the renderer.
    static std::unique_ptr<MpvVideoRenderer> createOpenGL(MediaBackend* player, GetProcAddress getProcAddress,
                                                          void* context, std::function<void()> makeCurrent);
    static std::unique_ptr<MpvVideoRenderer> createSoftware(MediaBackend* player);
    ~MpvVideoRenderer() override;

    bool isValid() const { return m_context != nullptr; }
    // Draws into the framebuffer object of the current context (flipped for a window's
    // framebuffer, whose origin is at the bottom).
    void renderOpenGL(int framebuffer, int width, int height, bool flipY);
    // Draws 32-bit "rgb0" pixels (red first, one unused byte); false when nothing could be drawn.
    bool renderSoftware(void* pixels, int width, int height, std::size_t stride);

Q_SIGNALS:
    void frameReady();

private:
    explicit MpvVideoRenderer(MpvMediaBackend* player);
    void release();
    void update();
    static void updateCallback(void* self);

    QPointer<MpvMediaBackend> m_player;
    mpv_render_context* m_context = nullptr;
    std::function<void()> m_makeCurrent;
};
