#pragma once
// The desktop presentations the host loop (AppHost) runs frames through.
//
// - WindowPresentation: an SDL2 window with an OpenGL ES 2.0 context (a
//   desktop context with the same shaders when ES is not offered), the GL
//   renderer, the SDL2_mixer audio and the input mapper. The window shows the
//   frame at the configured size, shrunk to fit the screen, and keeps that
//   size (F11 toggles fullscreen; the frame is then letterboxed into the
//   screen and the design layout is kept). Vsync where available, and frames
//   paced at the Director's animation interval either way. Losing the focus
//   sends the program to the background (the frame loop stops), getting it
//   back brings it to the foreground (the next frame has dt = 0). Closing the
//   window ends the program at the end of the frame.
// - OffscreenRenderer: an EGL context with no window and the GL renderer
//   drawing into a framebuffer object. Installs itself as the Director's
//   backend; tests render frames through it and read them back.
//
// installDesktopPresentation() makes AppHost use them: a window when the run
// is windowed and a display can be opened (otherwise headless, with a message
// saying so), the offscreen renderer when a headless run asks for a screenshot
// or for offscreen frames (HostConfig::bOffscreen).

#include <chrono>
#include <memory>
#include <string>

#include "engine/platform/AppHost.h"
#include "engine/present/GlRenderer.h"
#include "engine/present/InputMapper.h"
#include "engine/present/OffscreenContext.h"

struct SDL_Window;

namespace engine {

class Image;

class OffscreenRenderer : public Presentation {
public:
    // Null (with the reason) when no offscreen context can be made.
    static std::unique_ptr<OffscreenRenderer> create(int width, int height, std::string* why = nullptr);
    ~OffscreenRenderer() override;

    GlRenderer& renderer() { return m_renderer; }
    OffscreenContext& context() { return *m_pContext; }
    // Sets this renderer as the Director's backend and the Director's frame size.
    void attachToDirector();
    // Runs `frames` frames of the Director with a fixed dt.
    void runFrames(int frames, float dt = 1.f / 60);
    bool saveScreenshot(const std::string& path);

    RenderBackend* getRenderBackend() override { return &m_renderer; }
    bool capture(Image& out) override;
    bool getFigures(PresentFigures& out) const override;

private:
    OffscreenRenderer() = default;
    std::unique_ptr<OffscreenContext> m_pContext;  // destroyed after the renderer
    GlRenderer m_renderer;
};

class WindowPresentation : public Presentation {
public:
    // Null (with the reason) when no window can be opened (no display).
    static std::unique_ptr<WindowPresentation> create(const HostConfig& config, std::string* why = nullptr);
    ~WindowPresentation() override;

    RenderBackend* getRenderBackend() override { return m_pRenderer.get(); }
    bool beginFrame() override;
    void endFrame() override;
    bool capture(Image& out) override;
    bool getFigures(PresentFigures& out) const override;

    void toggleFullscreen();
    bool isFullscreen() const { return m_bFullscreen; }
    InputMapper& input() { return m_input; }
    GlRenderer& renderer() { return *m_pRenderer; }
    bool hasVsync() const { return m_bVsync; }

private:
    WindowPresentation() = default;
    void updateTargetSize();

    SDL_Window* m_pWindow = nullptr;
    void* m_pContext = nullptr;  // SDL_GLContext
    std::unique_ptr<GlRenderer> m_pRenderer;  // released while the context is current
    InputMapper m_input;
    bool m_bVsync = false;
    bool m_bFullscreen = false;
    bool m_bHadFocus = false;
    bool m_bInBackground = false;
    uint64_t m_uPresented = 0;  // renderer frames already swapped
    std::chrono::steady_clock::time_point m_lastTick;
    std::chrono::steady_clock::time_point m_nextFrame;
    bool m_bTicked = false;
    std::chrono::steady_clock::time_point m_firstSwap;
    uint64_t m_uSwaps = 0;
    double m_fLastSwapSeconds = 0.0;  // the last frame's swap
    double m_fLastWaitSeconds = 0.0;  // and its pacing wait
    // RIBBO_RENDER_STATS=1: a line of frame statistics every second.
    bool m_bPrintStats = false;
    bool m_bAudioInstalled = false;
    std::chrono::steady_clock::time_point m_statsSince;
    uint64_t m_uStatsSwaps = 0;
};

// Installs the factory above into AppHost.
void installDesktopPresentation();

}  // namespace engine
