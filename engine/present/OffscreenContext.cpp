/*
 * Brings up EGL step by step, then builds the framebuffer object that takes the place of a window.
 * create() stores each handle in the new object as soon as it exists, so a failure at a later step
 * just returns null and the destructor releases what was made so far. GL calls need a current
 * context, so makeCurrent() comes before initFramebuffer(), and the destructor makes the context
 * current again before it deletes GL names.
 */
#include "engine/present/OffscreenContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>

namespace engine {
namespace {

// Matches whole words in a space-separated list. A bare strstr would find EGL_KHR_image in a list
// that holds only EGL_KHR_image_base, so a hit counts only between spaces or the ends of the list;
// otherwise the search goes on behind it. A null list counts as empty.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// eglGetError reports on the latest EGL call of this thread and resets the error, so call this
// directly after the failing call, before any other EGL function.
std::string eglError(const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

}  // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::create(int width, int height, std::string* why) {
    std::string reason;
    // Checked before EGL is touched: 16384 passes, 16385 does not. A size in range that the driver
    // still cannot allocate shows up later as an incomplete framebuffer.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        if (why) *why = "bad offscreen size";
        return nullptr;
    }
    std::unique_ptr<OffscreenContext> ctx(new OffscreenContext());
    ctx->m_nWidth = width;
    ctx->m_nHeight = height;

    EGLDisplay display = EGL_NO_DISPLAY;
    // Asking without a display gives the client extensions. EGL implementations without that
    // feature answer null, which leads to the default display below.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            // A display that does not initialise is dropped again, so the default display gets its
            // turn and m_bSurfaceless stays false.
            if (display != EGL_NO_DISPLAY && !eglInitialize(display, nullptr, nullptr)) display = EGL_NO_DISPLAY;
            ctx->m_bSurfaceless = display != EGL_NO_DISPLAY;
        }
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
            if (why) *why = eglError("no EGL display: eglInitialize");
            return nullptr;
        }
    }
    ctx->m_pDisplay = display;
    // eglCreateContext makes a context for the API bound to this thread, so OpenGL ES has to be
    // bound first.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        if (why) *why = eglError("eglBindAPI(OpenGL ES)");
        return nullptr;
    }
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // A failed call is treated like a call that matched nothing.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count)) count = 0;
    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    // Going on without a configuration works only in surfaceless mode with the extension. The
    // pbuffer path needs a real one for eglCreatePbufferSurface, so there a count of 0 ends the
    // attempt.
    if (count == 0 && !(ctx->m_bSurfaceless && hasExtension(displayExtensions, "EGL_KHR_no_config_context"))) {
        if (why) *why = "no EGL configuration for OpenGL ES 2.0";
        return nullptr;
    }
    if (count == 0) config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        if (why) *why = eglError("eglCreateContext(OpenGL ES 2.0)");
        return nullptr;
    }
    ctx->m_pContext = context;
    if (!ctx->m_bSurfaceless) {
        // The pbuffer is only there to make the context current; drawing goes
        // into the framebuffer object.
        const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
        if (surface == EGL_NO_SURFACE) {
            if (why) *why = eglError("eglCreatePbufferSurface");
            return nullptr;
        }
        ctx->m_pSurface = surface;
    }
    if (!ctx->makeCurrent()) {
        if (why) *why = eglError("eglMakeCurrent");
        return nullptr;
    }
    if (!ctx->initFramebuffer(why)) return nullptr;
    return ctx;
}

// Expects the context to be current and leaves the new framebuffer bound. Names go straight into
// the members, so after a false return the destructor still deletes them.
bool OffscreenContext::initFramebuffer(std::string* why) {
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const bool rgba8 = hasExtension(extensions, "GL_OES_rgb8_rgba8");
    const bool packed = hasExtension(extensions, "GL_OES_packed_depth_stencil");
    glGenFramebuffers(1, &m_uFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_uFramebuffer);
    glGenRenderbuffers(1, &m_uColor);
    glBindRenderbuffer(GL_RENDERBUFFER, m_uColor);
    glRenderbufferStorage(GL_RENDERBUFFER, rgba8 ? GL_RGBA8_OES : GL_RGBA4, m_nWidth, m_nHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_uColor);
    glGenRenderbuffers(1, &m_uStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, m_uStencil);
    if (packed) {
        // One packed buffer serves both the depth and the stencil attachment. Without the
        // extension only a stencil buffer is attached and there is no depth.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, m_nWidth, m_nHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_uStencil);
    } else {
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, m_nWidth, m_nHeight);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_uStencil);
    // Storage the driver refused is also noticed here, since an attachment without valid storage
    // makes the framebuffer incomplete.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        if (why) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "offscreen framebuffer incomplete (0x%04x)", static_cast<unsigned>(status));
            *why = buf;
        }
        return false;
    }
    return true;
}

// In surfaceless mode m_pSurface is null and the context is bound with no surface at all. The
// framebuffer binding belongs to the context, so it is not set again here.
bool OffscreenContext::makeCurrent() {
    return eglMakeCurrent(m_pDisplay, m_pSurface ? m_pSurface : EGL_NO_SURFACE,
                          m_pSurface ? m_pSurface : EGL_NO_SURFACE, m_pContext) == EGL_TRUE;
}

OffscreenContext::~OffscreenContext() {
    // glDelete calls act on whichever context is current. If ours cannot be made current they are
    // skipped, or they could hit the same numbers in another context.
    if (m_pContext && makeCurrent()) {
        if (m_uFramebuffer) glDeleteFramebuffers(1, &m_uFramebuffer);
        if (m_uColor) glDeleteRenderbuffers(1, &m_uColor);
        if (m_uStencil) glDeleteRenderbuffers(1, &m_uStencil);
    }
    if (m_pDisplay) {
        // A context or surface that is still current is only marked for deletion, so it is
        // released first. The calling thread has no current context afterwards.
        eglMakeCurrent(m_pDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_pSurface) eglDestroySurface(m_pDisplay, m_pSurface);
        if (m_pContext) eglDestroyContext(m_pDisplay, m_pContext);
        // The display stays initialised: EGL displays are shared per process,
        // and terminating one would pull the rug from another context.
    }
}

}  // namespace engine
