/*
 * Drives the engine one frame at a time for a host: init() sets up storage, search paths, renderer
 * and the first scene, frame() is called until it answers false, and exit() tears everything down.
 * The static methods share one HostState, so there is a single run at a time, though a new init()
 * may follow exit(). In each frame, window events and scripted input come first, then the
 * director's main loop, then the screenshot, then presenting and pacing, and last the statistics.
 * Handlers and the presentation factory have to be installed before init(), which uses them.
 */
#include "engine/platform/AppHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/media/Image.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/FrameStats.h"
#include "engine/platform/InputScript.h"
#include "engine/platform/UserDefault.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"

namespace engine {
namespace {

// Handlers and the factory stay in place across exit(), while init() resets the per-run fields. At
// most one of presentation and backend is set during a run, and the director holds only a raw
// pointer to the renderer in use.
struct HostState {
    AppHost::LaunchHandler launch;
    AppHost::LifecycleHandler enterBackground;
    AppHost::LifecycleHandler enterForeground;
    AppHost::PresentationFactory presentationFactory;
    HostConfig config;
    std::unique_ptr<Presentation> presentation;
    std::unique_ptr<RenderBackend> backend;
    // Counts only frames run with a presentation; without one it stays 0.
    long framesRun = 0;
    bool screenshotTaken = false;
    bool screenshotOk = true;
    Image lastPicture;  // kept when the screenshot is of the last frame
    bool running = false;
    std::chrono::steady_clock::time_point lastFrame;
    bool haveLastFrame = false;
    InputScript input;  // RIBBO_INPUT_SCRIPT, replayed frame by frame
    FrameStats stats;   // RIBBO_FRAME_STATS
};

// Built on first use, so a handler can be installed before init(), even from a static initializer.
HostState& state() {
    static HostState s;
    return s;
}

// Windowed frames measure dt; a long stall (a debugger, a slow load) is capped
// so it cannot turn into one giant step.
constexpr double kMaxWindowedDt = 0.1;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double epochSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The frame that just ran, for the frame statistics.
void recordFrame(HostState& s, double started) {
    Director* director = Director::getInstance();
    FrameStats::Frame f;
    const DrawList& list = director->getLastDrawList();
    f.commands = static_cast<uint32_t>(list.commands().size());
    f.quads = static_cast<uint32_t>(list.quadCount());
    PresentFigures shown;
    if (s.presentation && s.presentation->getFigures(shown)) {
        f.presentSeconds = shown.presentSeconds;
        f.waitSeconds = shown.waitSeconds;
        f.drawCalls = shown.drawCalls;
        f.vertices = shown.vertices;
        f.textures = shown.textures;
        f.textureBytes = shown.textureBytes;
    }
    const double now = steadySeconds();
    // The pacing wait is idle time and is taken out: 16 ms since the start with 10 ms of waiting
    // leaves 6 ms busy. The clamp keeps a wait longer than the measured span from giving a
    // negative time.
    f.busySeconds = std::max(0.0, now - started - f.waitSeconds);
    // Presented when the wait began: before now by the wait.
    s.stats.endFrame(*director, f, epochSeconds() - f.waitSeconds);
}

}  // namespace

void AppHost::setLaunchHandler(LaunchHandler handler) { state().launch = std::move(handler); }

void AppHost::setPresentationFactory(PresentationFactory factory) {
    state().presentationFactory = std::move(factory);
}

// Borrowed pointer: null when the run has no presentation, and dangling once exit() has destroyed
// it.
Presentation* AppHost::presentation() { return state().presentation.get(); }

// Leaves screenshotOk alone, so a program's own failed picture doesn't count against the
// configured one; frame() stores the result itself.
bool AppHost::saveScreenshot(const std::string& path) {
    HostState& s = state();
    Image image;
    if (!s.presentation || !s.presentation->capture(image)) {
        std::fprintf(stderr, "engine: no drawn frame to write to %s\n", path.c_str());
        return false;
    }
    if (!image.saveToFile(path)) {
        std::fprintf(stderr, "engine: cannot write the screenshot %s\n", path.c_str());
        return false;
    }
    std::fprintf(stderr, "engine: screenshot %s (%dx%d)\n", path.c_str(), image.getWidth(), image.getHeight());
    return true;
}

bool AppHost::screenshotOk() { return state().screenshotOk; }

// Each handler replaces the default stop or restart of the animation, so it must do that itself if
// wanted. An empty handler brings the default back.
void AppHost::setBackgroundHandlers(LifecycleHandler enterBackground, LifecycleHandler enterForeground) {
    state().enterBackground = std::move(enterBackground);
    state().enterForeground = std::move(enterForeground);
}

bool AppHost::init(const HostConfig& config) {
    HostState& s = state();
    if (s.running) {
        std::fprintf(stderr, "engine: already started\n");
        return false;
    }
    // A copy, because the factory and the headless fallback below may change it; config() then
    // reports what is really in effect.
    s.config = config;
    // The folder must be set before the reload, so that the settings are read from it and the
    // launch handler already sees them.
    if (!config.sDataDir.empty()) {
        setDataDirectory(config.sDataDir);
        UserDefault::getInstance().reload();
    }
    FileUtils::getInstance().setDefaultResourceRootPath(config.sAssetRoot.empty() ? "." : config.sAssetRoot);

    Director* director = Director::getInstance();
    s.framesRun = 0;
    s.screenshotTaken = false;
    s.screenshotOk = true;
    s.lastPicture = Image();
    // A headless run needs a presentation only when it has pictures to draw.
    if ((!s.config.bHeadless || !s.config.sScreenshotPath.empty() || s.config.bOffscreen) && s.presentationFactory)
        s.presentation = s.presentationFactory(s.config);
    // Tested on s.config after the factory ran, since the factory may itself have switched to
    // headless. The switch also makes frame() use the fixed time step.
    if (!s.config.bHeadless && !s.presentation) {
        std::fprintf(stderr, "engine: no window backend in this build; running headless\n");
        s.config.bHeadless = true;
    }
    if (s.presentation) {
        RenderBackend* backend = s.presentation->getRenderBackend();
        const Size frame = backend->getFrameSize();
        // The size really obtained replaces the requested one.
        s.config.nWidth = static_cast<int>(frame.width);
        s.config.nHeight = static_cast<int>(frame.height);
        director->setFrameSize(frame);
        director->setRenderBackend(backend);
    } else {
        if (!s.config.sScreenshotPath.empty() || s.config.bOffscreen) {
            std::fprintf(stderr, "engine: no offscreen renderer; no screenshot will be written\n");
            s.screenshotOk = false;
        }
        director->setFrameSize(Size(static_cast<float>(config.nWidth), static_cast<float>(config.nHeight)));
        s.backend.reset(new CountingBackend(director->getFrameSize()));
        director->setRenderBackend(s.backend.get());
    }
    // Set before the launch handler runs: exit() returns at once when not running, so a failed
    // launch would otherwise skip the cleanup.
    s.running = true;
    s.haveLastFrame = false;
    s.input = InputScript();
    if (const char* statsPath = std::getenv("RIBBO_FRAME_STATS"); statsPath && *statsPath) {
        std::string why;
        if (s.stats.open(statsPath, &why)) {
            director->setMeasureFrameTimes(true);
            std::fprintf(stderr, "engine: frame statistics into %s\n", statsPath);
        } else {
            std::fprintf(stderr, "engine: no frame statistics: %s\n", why.c_str());
        }
    }
    if (const char* script = std::getenv("RIBBO_INPUT_SCRIPT"); script && *script) {
        std::string why;
        if (s.input.load(script, &why))
            std::fprintf(stderr, "engine: replaying %zu input steps from %s\n", s.input.steps().size(), script);
        else
            std::fprintf(stderr, "engine: input script refused: %s\n", why.c_str());
    }
    if (s.launch && !s.launch()) {
        std::fprintf(stderr, "engine: the program failed to start\n");
        exit();
        return false;
    }
    return true;
}

bool AppHost::frame() {
    HostState& s = state();
    if (!s.running) return false;
    Director* director = Director::getInstance();
    // Read once, so the begin and end calls of the statistics stay paired within a frame.
    const bool measuring = s.stats.isOpen();
    const double started = measuring ? steadySeconds() : 0.0;
    if (measuring) s.stats.beginFrame(started);
    // Events first: a return to the foreground among them restarts the
    // measured time from this frame.
    if (s.presentation && !s.presentation->beginFrame()) {
        // The window was closed: end like the program asked to.
        director->end();
    }
    s.input.deliverNextFrame(director);
    double dt = s.config.fFixedDt;
    if (!s.config.bHeadless) {
        auto now = std::chrono::steady_clock::now();
        // The first windowed frame has no predecessor and gets 0. Later, 0.25 s between frames is
        // passed on as 0.1.
        dt = s.haveLastFrame ? std::chrono::duration<double>(now - s.lastFrame).count() : 0.0;
        if (dt > kMaxWindowedDt) dt = kMaxWindowedDt;
        s.lastFrame = now;
        s.haveLastFrame = true;
    }
    director->mainLoop(static_cast<float>(dt));
    if (s.presentation) {
        // Counted after the main loop, so nScreenshotFrame = 1 means the first frame drawn.
        ++s.framesRun;
        if (!s.config.sScreenshotPath.empty() && !s.screenshotTaken) {
            if (s.config.nScreenshotFrame > 0 && s.framesRun == s.config.nScreenshotFrame) {
                // Marked before the result is known: a failed write is not tried again, and exit()
                // leaves the outcome as it is.
                s.screenshotTaken = true;
                s.screenshotOk = saveScreenshot(s.config.sScreenshotPath);
            } else if (s.config.nScreenshotFrame <= 0) {
                // The last frame is only known at exit; a window's back buffer
                // is gone after the swap, so keep a copy.
                s.presentation->capture(s.lastPicture);
            }
        }
        s.presentation->endFrame();
    }
    // Has to follow endFrame(), which does the swap and the wait that the figures describe.
    if (measuring) recordFrame(s, started);
    return !director->hasEnded();
}

// Does nothing when not running, so a second call is harmless.
void AppHost::exit() {
    HostState& s = state();
    if (!s.running) return;
    // Reached for a last-frame screenshot, or when the chosen frame never came, such as frame 100
    // in a run of 40; the last picture is then written instead.
    if (!s.config.sScreenshotPath.empty() && !s.screenshotTaken && s.presentation) {
        s.screenshotTaken = true;
        // The run ended before the chosen frame: an offscreen target still
        // holds the last frame it drew.
        if (s.lastPicture.isEmpty()) s.presentation->capture(s.lastPicture);
        if (s.lastPicture.isEmpty()) {
            std::fprintf(stderr, "engine: the run ended before frame %ld was drawn; no screenshot written\n",
                         s.config.nScreenshotFrame > 0 ? s.config.nScreenshotFrame : 1L);
            s.screenshotOk = false;
        } else if (!s.lastPicture.saveToFile(s.config.sScreenshotPath)) {
            std::fprintf(stderr, "engine: cannot write the screenshot %s\n", s.config.sScreenshotPath.c_str());
            s.screenshotOk = false;
        } else {
            std::fprintf(stderr, "engine: screenshot %s (%dx%d)\n", s.config.sScreenshotPath.c_str(),
                         s.lastPicture.getWidth(), s.lastPicture.getHeight());
        }
    }
    if (s.stats.isOpen()) s.stats.finish();
    Director* director = Director::getInstance();
    director->setMeasureFrameTimes(false);
    // The scene goes first, while its renderer still exists. The director's pointer is cleared
    // next, and only then are the presentation and backend destroyed, so it never points at a
    // freed renderer.
    director->reset();
    director->setRenderBackend(nullptr);
    s.presentation.reset();
    s.backend.reset();
    s.lastPicture = Image();
    s.running = false;
    // Comes last so that settings changed while the scene was torn down are saved too.
    UserDefault::getInstance().flush();
}

bool AppHost::isRunning() { return state().running; }

const HostConfig& AppHost::config() { return state().config; }

void AppHost::didEnterBackground() {
    HostState& s = state();
    if (s.enterBackground)
        s.enterBackground();
    else
        Director::getInstance()->stopAnimation();
    // The process may be ended while in the background: put the progress on disk.
    UserDefault::getInstance().flush();
}

void AppHost::willEnterForeground() {
    HostState& s = state();
    // When this is called from the presentation's beginFrame(), the frame in progress already gets
    // dt = 0.
    s.haveLastFrame = false;  // the time away is not one frame
    if (s.enterForeground)
        s.enterForeground();
    else
        Director::getInstance()->startAnimation();
}

}  // namespace engine
