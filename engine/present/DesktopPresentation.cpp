/*
 * Opens the desktop outputs that AppHost runs frames through and tears them down again: a visible
 * SDL window, or a framebuffer with no window. For a window, beginFrame drains the SDL events into
 * the input mapper, the Director then draws through the GlRenderer, and endFrame swaps and sleeps
 * until the next frame is due. The renderer's count of finished frames, compared with the count at
 * the last swap, decides whether there is something to swap or capture, so a capture belongs
 * between drawing and endFrame. Both destructors detach their renderer from the Director and make
 * the GL context current before GL objects are released.
 */
#include "engine/present/DesktopPresentation.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/audio/AudioEngine.h"
#include "engine/media/Image.h"
#include "engine/present/SdlAudioBackend.h"
#include "engine/scene/Director.h"

namespace engine {

// ---- offscreen ----------------------------------------------------------------

std::unique_ptr<OffscreenRenderer> OffscreenRenderer::create(int width, int height, std::string* why) {
    // Held in a unique_ptr from the start, so each early return below runs the destructor, which
    // copes with a context that was never made.
    std::unique_ptr<OffscreenRenderer> r(new OffscreenRenderer());
    r->m_pContext = OffscreenContext::create(width, height, why);
    if (!r->m_pContext) return nullptr;
    r->m_renderer.setFramebuffer(r->m_pContext->getFramebuffer());
    r->m_renderer.setFlushEachFrame(true);
    if (!r->m_renderer.init(why)) return nullptr;
    r->m_renderer.setFrameSize(Size(static_cast<float>(width), static_cast<float>(height)));
    r->m_renderer.setTargetSize(width, height);
    return r;
}

// Members are destroyed in reverse order, so m_renderer goes before m_pContext. Making the context
// current here lets the renderer release its GL objects in the right one. The backend is cleared
// only if it is still this renderer, so one installed later stays in place.
OffscreenRenderer::~OffscreenRenderer() {
    Director* director = Director::getInstance();
    if (director->getRenderBackend() == &m_renderer) director->setRenderBackend(nullptr);
    if (m_pContext) m_pContext->makeCurrent();
}

void OffscreenRenderer::attachToDirector() {
    Director* director = Director::getInstance();
    director->setFrameSize(m_renderer.getFrameSize());
    director->setRenderBackend(&m_renderer);
}

// Calls the Director directly, with no event polling, swap or pacing, so game time depends only on
// the arguments: 60 frames at the default dt advance it by one second however long they take. Call
// attachToDirector first, or the frames do not go to this renderer.
void OffscreenRenderer::runFrames(int frames, float dt) {
    Director* director = Director::getInstance();
    for (int i = 0; i < frames; ++i) director->mainLoop(dt);
}

// The framebuffer is never swapped away, so the last frame can be read repeatedly; before the
// first one there is nothing to read.
bool OffscreenRenderer::capture(Image& out) {
    if (m_renderer.getFramesRendered() == 0) return false;
    return m_renderer.readPixels(out);
}

namespace {
void rendererFigures(const GlRenderer& renderer, PresentFigures& out) {
    const GlRenderer::Stats& st = renderer.getLastFrameStats();
    out.drawCalls = st.drawCalls;
    out.vertices = st.vertices;
    out.textures = static_cast<uint32_t>(renderer.getUploadedTextureCount());
    out.textureBytes = renderer.getTextureBytes();
}
}  // namespace

bool OffscreenRenderer::getFigures(PresentFigures& out) const {
    rendererFigures(m_renderer, out);
    out.presentSeconds = 0.0;  // nothing to swap: the frame stays in the framebuffer
    out.waitSeconds = 0.0;
    return true;
}

bool OffscreenRenderer::saveScreenshot(const std::string& path) {
    Image image;
    return capture(image) && image.saveToFile(path);
}

// ---- window -------------------------------------------------------------------

namespace {

constexpr const char* kTitle = "Ribbo Jump";

// SDL uses these values when it creates the window as well as the context, so they must be set
// before SDL_CreateWindow. The reset clears what an earlier attempt left. Asks for ES 2.0, or for
// desktop GL 2.1 in the compatibility profile.
void setContextAttributes(bool es) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// The icon is decoration: a missing or broken file leaves the system's default.
void setWindowIcon(SDL_Window* window, const std::string& path) {
    if (path.empty()) return;
    Image icon;
    if (!icon.initWithImageFile(path)) {
        std::fprintf(stderr, "engine: window icon %s not used: %s\n", path.c_str(), icon.getLastError().c_str());
        return;
    }
    // The surface borrows the icon's pixels instead of copying them, so icon must outlive it. The
    // pitch is four bytes per pixel: a row of an icon 32 wide takes 128 bytes.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.getMutableData().data(), icon.getWidth(),
                                                              icon.getHeight(), 32, icon.getWidth() * 4,
                                                              SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

}  // namespace

std::unique_ptr<WindowPresentation> WindowPresentation::create(const HostConfig& config, std::string* why) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as unset. Returning here leaves SDL untouched, so
    // there is nothing to undo.
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        if (why) *why = "no display (DISPLAY is not set)";
        return nullptr;
    }
    // The host process (a JVM) keeps its own signal handling.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = std::string("cannot open the display: ") + SDL_GetError();
        return nullptr;
    }
    // From here on the destructor undoes whatever has been set up, so the failure paths below
    // simply return null.
    std::unique_ptr<WindowPresentation> w(new WindowPresentation());
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);  // optional: tilt from a stick

    // The configured size, shrunk (keeping the aspect) to fit the screen.
    int width = std::max(64, config.nWidth), height = std::max(64, config.nHeight);
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        // The cap of 1.0 means a window is never enlarged, and 0.95 leaves a margin. For example,
        // 720x1280 on a usable area of 1920x1000 gives fit = 950 / 1280 = 0.742, so the window
        // opens at 534x950. The floor of 64 wins over the aspect for extreme shapes.
        const double fit = std::min({1.0, 0.95 * usable.w / width, 0.95 * usable.h / height});
        width = std::max(64, static_cast<int>(width * fit));
        height = std::max(64, static_cast<int>(height * fit));
    }
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN;
    SDL_GLContext context = nullptr;
    // Tries ES first, then desktop GL. The window is made anew for each attempt because its pixel
    // format follows the attributes in force at its creation. Clearing m_pWindow after a failed
    // attempt keeps the destructor from destroying the same window twice.
    for (bool es : {true, false}) {
        setContextAttributes(es);
        w->m_pWindow = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
        if (!w->m_pWindow) continue;
        context = SDL_GL_CreateContext(w->m_pWindow);
        if (context) break;
        SDL_DestroyWindow(w->m_pWindow);
        w->m_pWindow = nullptr;
    }
    if (!w->m_pWindow || !context) {
        if (why) *why = std::string("cannot create an OpenGL window: ") + SDL_GetError();
        return nullptr;
    }
    w->m_pContext = context;
    setWindowIcon(w->m_pWindow, config.sWindowIcon);
    SDL_GL_MakeCurrent(w->m_pWindow, context);
    w->m_bVsync = SDL_GL_SetSwapInterval(1) == 0;

    // The drawable is measured in pixels and can be larger than the window size on a high-density
    // screen.
    int drawW = 0, drawH = 0;
    SDL_GL_GetDrawableSize(w->m_pWindow, &drawW, &drawH);
    w->m_pRenderer.reset(new GlRenderer());
    if (!w->m_pRenderer->init(why)) return nullptr;
    // The frame is the drawable as opened; it stays the frame afterwards.
    w->m_pRenderer->setFrameSize(Size(static_cast<float>(drawW), static_cast<float>(drawH)));
    // Needs the frame size set just above, since the input scale is computed from it.
    w->updateTargetSize();
    std::fprintf(stderr, "engine: window %dx%d (%dx%d pixels), %s, vsync %s\n", width, height, drawW, drawH,
                 w->m_pRenderer->getRendererName().c_str(), w->m_bVsync ? "on" : "off");
    // Unset, empty or starting with 0 means off; anything else, such as 1, turns the statistics
    // on.
    const char* stats = std::getenv("RIBBO_RENDER_STATS");
    w->m_bPrintStats = stats && *stats && *stats != '0';
    // Comes after the last step that can fail, so a window that could not be completed never
    // replaces the audio backend.
    installDesktopAudio();
    w->m_bAudioInstalled = true;
    return w;
}

WindowPresentation::~WindowPresentation() {
    // N swaps span N - 1 intervals: 601 swaps over 10.0 s print 60.0 frames/s. With fewer than two
    // there is no interval to measure.
    if (m_uSwaps > 1) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_firstSwap).count();
        std::fprintf(stderr, "engine: %llu frames shown in %.1f s (%.1f frames/s)\n",
                     static_cast<unsigned long long>(m_uSwaps), seconds, (m_uSwaps - 1) / seconds);
    }
    Director* director = Director::getInstance();
    if (m_pRenderer && director->getRenderBackend() == m_pRenderer.get()) director->setRenderBackend(nullptr);
    // The mixer goes with SDL; the engine keeps a silent backend.
    if (m_bAudioInstalled) AudioEngine::getInstance()->setBackend(std::make_unique<HeadlessAudioBackend>());
    // The renderer is created only after the context is stored, so without a context there is no
    // renderer to release. GL objects go first, then the context, then the window it was made for,
    // and the SDL subsystems last.
    if (m_pContext) {
        SDL_GL_MakeCurrent(m_pWindow, m_pContext);
        m_pRenderer.reset();
        SDL_GL_DeleteContext(m_pContext);
    }
    if (m_pWindow) SDL_DestroyWindow(m_pWindow);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Brings the renderer and the input mapper to the current window size together; if only one were
// updated, touches would land away from what is drawn.
void WindowPresentation::updateTargetSize() {
    int drawW = 0, drawH = 0, winW = 0, winH = 0;
    SDL_GL_GetDrawableSize(m_pWindow, &drawW, &drawH);
    SDL_GetWindowSize(m_pWindow, &winW, &winH);
    m_pRenderer->setTargetSize(drawW, drawH);
    m_input.setWindowSize(winW, winH);
    // A window 800 wide with a drawable of 1600 gives 2. A width of zero falls back to 1 instead
    // of dividing by it.
    m_input.setPixelRatio(winW > 0 ? static_cast<float>(drawW) / winW : 1.f);
    int vx, vy, vw, vh;
    m_pRenderer->getFrameViewport(vx, vy, vw, vh);
    const float frameW = std::max(1.f, m_pRenderer->getFrameSize().width);
    // The viewport's y counts from the bottom, as in OpenGL, while input counts from the top. With
    // drawH 1200, vy 100 and vh 900 the top edge is at 200. The scale is screen pixels per frame
    // unit: a frame 720 wide shown 1080 wide gives 1.5.
    m_input.setFrameViewport(Vec2(static_cast<float>(vx), static_cast<float>(drawH - vy - vh)), vw / frameW);
}

// The flag is flipped first because it selects the mode asked for, and flipped back if SDL
// refuses, so isFullscreen keeps matching the window.
void WindowPresentation::toggleFullscreen() {
    m_bFullscreen = !m_bFullscreen;
    if (SDL_SetWindowFullscreen(m_pWindow, m_bFullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        std::fprintf(stderr, "engine: fullscreen toggle failed: %s\n", SDL_GetError());
        m_bFullscreen = !m_bFullscreen;
    }
    updateTargetSize();
}

// The measured dt goes only to the input mapper and is 0 on the first call. A request to close
// does not cut the loop short: the remaining events are still handled, and the false answer comes
// at the end.
bool WindowPresentation::beginFrame() {
    const auto now = std::chrono::steady_clock::now();
    const float dt = m_bTicked ? std::chrono::duration<float>(now - m_lastTick).count() : 0.f;
    m_lastTick = now;
    m_bTicked = true;
    bool keepGoing = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            keepGoing = false;
            continue;
        }
        // Auto-repeat is ignored, so holding F11 toggles once. The key press is consumed either
        // way and does not reach the input mapper.
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11) {
            if (!e.key.repeat) toggleFullscreen();
            continue;
        }
        if (e.type == SDL_WINDOWEVENT) {
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    keepGoing = false;
                    break;
                // The foreground call is made only to match an earlier background call, so the
                // first focus after opening just records that focus was had.
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    m_bHadFocus = true;
                    if (m_bInBackground) {
                        m_bInBackground = false;
                        AppHost::willEnterForeground();
                    }
                    break;
                // Input hears of the loss before the host goes to the background. The continue
                // then skips the common handleEvent below, which would deliver the event twice.
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Without a window manager (a bare X server) the focus may
                    // never arrive: only a focus we had can be lost.
                    m_input.handleEvent(e);
                    if (m_bHadFocus && !m_bInBackground) {
                        m_bInBackground = true;
                        AppHost::didEnterBackground();
                    }
                    continue;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    updateTargetSize();
                    break;
                default:
                    break;
            }
        }
        m_input.handleEvent(e);
    }
    // Runs after the queue is drained, so the tick works on this frame's input.
    m_input.tick(dt);
    return keepGoing;
}

void WindowPresentation::endFrame() {
    m_fLastSwapSeconds = m_fLastWaitSeconds = 0.0;
    // Swaps only if the renderer finished a frame since the last swap; otherwise the back buffer
    // has no new picture and the shown one stays. The timings then remain 0.
    if (m_pRenderer->getFramesRendered() != m_uPresented) {
        const auto swapStart = std::chrono::steady_clock::now();
        SDL_GL_SwapWindow(m_pWindow);
        m_fLastSwapSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - swapStart).count();
        m_uPresented = m_pRenderer->getFramesRendered();
        // The first swap starts both clocks, so time spent loading before it does not lower the
        // reported rates.
        if (m_uSwaps++ == 0) m_firstSwap = m_statsSince = std::chrono::steady_clock::now();
        if (m_bPrintStats) {
            const auto now = std::chrono::steady_clock::now();
            const double seconds = std::chrono::duration<double>(now - m_statsSince).count();
            if (seconds >= 1.0) {
                const GlRenderer::Stats& st = m_pRenderer->getLastFrameStats();
                std::fprintf(stderr, "render: %.1f frames/s, %u draw calls, %u vertices, %.2f ms submit\n",
                             (m_uSwaps - m_uStatsSwaps) / seconds, st.drawCalls, st.vertices, st.submitSeconds * 1e3);
                m_statsSince = now;
                m_uStatsSwaps = m_uSwaps;
            }
        }
    }
    // Pace at the Director's interval whether or not the swap waits for the
    // display (no vsync under a virtual X server, or a faster screen).
    double interval = Director::getInstance()->getAnimationInterval();
    // Written as a negated comparison so that NaN is caught along with zero and negatives. An
    // interval above one second also becomes 1/60; exactly one second is kept.
    if (!(interval > 0.0) || interval > 1.0) interval = 1.0 / 60;
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(interval));
    const auto now = std::chrono::steady_clock::now();
    // A zero time point marks the first call, which then waits one full step from now.
    if (m_nextFrame.time_since_epoch().count() == 0) m_nextFrame = now;
    // Steps from the previous target, not from the wake-up time, so small oversleeps do not add
    // up. With a 16 ms step and a last target of 100 ms, finishing at 110 sleeps until 116;
    // finishing at 130 does not sleep, and the schedule restarts from 130.
    auto target = m_nextFrame + step;
    if (target < now) target = now;  // behind: never run frames to catch up
    std::this_thread::sleep_until(target);
    m_nextFrame = target;
    m_fLastWaitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - now).count();
}

bool WindowPresentation::getFigures(PresentFigures& out) const {
    rendererFigures(*m_pRenderer, out);
    out.presentSeconds = m_fLastSwapSeconds;
    out.waitSeconds = m_fLastWaitSeconds;
    return true;
}

// Also answers false before the first frame, when both counts are 0.
bool WindowPresentation::capture(Image& out) {
    // After the swap the back buffer holds nothing of the frame.
    if (m_pRenderer->getFramesRendered() == m_uPresented) return false;
    return m_pRenderer->readPixels(out);
}

// ---- factory ------------------------------------------------------------------

void installDesktopPresentation() {
    // The config is taken by reference so that the fallback to headless below is seen by the
    // caller too.
    AppHost::setPresentationFactory([](HostConfig& config) -> std::unique_ptr<Presentation> {
        std::string why;
        if (!config.bHeadless) {
            if (auto window = WindowPresentation::create(config, &why)) return window;
            std::fprintf(stderr, "engine: cannot open a window (%s); running headless\n", why.c_str());
            config.bHeadless = true;
        }
        // Reached by headless runs and by windowed runs whose window failed, so the latter can
        // still produce a requested screenshot. Null means running without a presentation.
        if (config.sScreenshotPath.empty() && !config.bOffscreen) return nullptr;
        if (auto offscreen = OffscreenRenderer::create(config.nWidth, config.nHeight, &why)) {
            std::fprintf(stderr, "engine: offscreen %dx%d (%s), %s\n", config.nWidth, config.nHeight,
                         offscreen->context().getKind(), offscreen->renderer().getRendererName().c_str());
            return offscreen;
        }
        std::fprintf(stderr, "engine: no offscreen renderer (%s)\n", why.c_str());
        return nullptr;
    });
}

}  // namespace engine
