/*
 * Draws an mpv player's picture through a libmpv render context, either into an OpenGL framebuffer
 * or into a pixel buffer in memory. A factory binds a renderer to the player's handle and
 * registers the update callback; from then on libmpv's wake-ups are queued to the renderer's
 * thread, where a new frame becomes frameReady, and a render call draws it. The context ends with
 * the renderer or with the player's handle, whichever goes first, and rendering after that does
 * nothing.
 */
#include "MpvVideoRenderer.h"

#include "MpvMediaBackend.h"

#include <mpv/render.h>
#include <mpv/render_gl.h>

MpvVideoRenderer::MpvVideoRenderer(MpvMediaBackend* player) : m_player(player) {
    // libmpv must let go of the render context before the player's handle ends.
    connect(player, &MpvMediaBackend::aboutToEnd, this, &MpvVideoRenderer::release, Qt::DirectConnection);
}

MpvVideoRenderer::~MpvVideoRenderer() {
    release();
}

void MpvVideoRenderer::release() {
    // Runs a second time from the destructor when aboutToEnd came first; the null context makes
    // that a no-op.
    if (!m_context)
        return;
    // Freeing the context deletes GL objects, which needs the GL context current. Software
    // renderers leave this function empty.
    if (m_makeCurrent)
        m_makeCurrent();
    // Unhooked before the free, so libmpv no longer calls back with a pointer to this renderer.
    mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
    mpv_render_context_free(m_context);
    m_context = nullptr;
}

void MpvVideoRenderer::updateCallback(void* self) {
    // Called on a libmpv thread: libmpv is asked what changed on the main thread.
    auto* renderer = static_cast<MpvVideoRenderer*>(self);
    QMetaObject::invokeMethod(renderer, &MpvVideoRenderer::update, Qt::QueuedConnection);
}

void MpvVideoRenderer::update() {
    // A queued call can arrive after release, hence the null check. Wake-ups without the frame
    // flag emit nothing.
    if (m_context && (mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME))
        Q_EMIT frameReady();
}

std::unique_ptr<MpvVideoRenderer> MpvVideoRenderer::createOpenGL(MediaBackend* player,
                                                                 GetProcAddress getProcAddress, void* context,
                                                                 std::function<void()> makeCurrent) {
    auto* mpvPlayer = qobject_cast<MpvMediaBackend*>(player);
    if (!mpvPlayer || !mpvPlayer->handle())
        return nullptr;
    std::unique_ptr<MpvVideoRenderer> renderer(new MpvVideoRenderer(mpvPlayer));
    renderer->m_makeCurrent = std::move(makeCurrent);
    // makeCurrent is only stored above, so the caller must already have the GL context current
    // here.
    mpv_opengl_init_params init{getProcAddress, context};
    int advanced = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&renderer->m_context, mpvPlayer->handle(), params) < 0) {
        // With a null context, the renderer's destructor skips release's work on this failed path.
        renderer->m_context = nullptr;
        return nullptr;
    }
    mpv_render_context_set_update_callback(renderer->m_context, &MpvVideoRenderer::updateCallback,
                                           renderer.get());
    return renderer;
}

std::unique_ptr<MpvVideoRenderer> MpvVideoRenderer::createSoftware(MediaBackend* player) {
    auto* mpvPlayer = qobject_cast<MpvMediaBackend*>(player);
    if (!mpvPlayer || !mpvPlayer->handle())
        return nullptr;
    std::unique_ptr<MpvVideoRenderer> renderer(new MpvVideoRenderer(mpvPlayer));
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_create(&renderer->m_context, mpvPlayer->handle(), params) < 0) {
        renderer->m_context = nullptr;
        return nullptr;
    }
    mpv_render_context_set_update_callback(renderer->m_context, &MpvVideoRenderer::updateCallback,
                                           renderer.get());
    return renderer;
}

void MpvVideoRenderer::renderOpenGL(int framebuffer, int width, int height, bool flipY) {
    if (!m_context || width <= 0 || height <= 0)
        return;
    // The final 0 tells libmpv that the framebuffer's internal format is unknown.
    mpv_opengl_fbo fbo{framebuffer, width, height, 0};
    int flip = flipY ? 1 : 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(m_context, params);
}

bool MpvVideoRenderer::renderSoftware(void* pixels, int width, int height, std::size_t stride) {
    if (!m_context || !pixels || width <= 0 || height <= 0)
        return false;
    int size[2] = {width, height};
    // Four bytes per pixel, the last one padding: a row 640 pixels wide needs a stride of at least
    // 2560 bytes, and the buffer must hold height times stride.
    const char* format = "rgb0";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                 {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(format)},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    return mpv_render_context_render(m_context, params) >= 0;
}
