#pragma once
// An OpenGL ES 2.0 context with no window: EGL on Mesa's surfaceless
// platform (no display server needed), or a pbuffer on the default EGL
// display when surfaceless is unavailable. Drawing goes into a framebuffer
// object of the requested size with an RGBA8 colour buffer and an 8-bit
// stencil, which stays readable after the frame (screenshots).

#include <memory>
#include <string>

namespace engine {

class OffscreenContext {
public:
    // Null (with the reason in `why`) when no context can be made.
    static std::unique_ptr<OffscreenContext> create(int width, int height, std::string* why = nullptr);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    bool makeCurrent();
    unsigned int getFramebuffer() const { return m_uFramebuffer; }
    int getWidth() const { return m_nWidth; }
    int getHeight() const { return m_nHeight; }
    // "surfaceless" or "pbuffer".
    const char* getKind() const { return m_bSurfaceless ? "surfaceless" : "pbuffer"; }

private:
    OffscreenContext() = default;
    bool initFramebuffer(std::string* why);

    void* m_pDisplay = nullptr;
    void* m_pContext = nullptr;
    void* m_pSurface = nullptr;
    bool m_bSurfaceless = false;
    unsigned int m_uFramebuffer = 0;
    unsigned int m_uColor = 0;
    unsigned int m_uStencil = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

}  // namespace engine
