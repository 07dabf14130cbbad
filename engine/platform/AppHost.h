#pragma once
// The entry points a host (the Java desktop host through JNI, or a plain native
// main) uses to drive the engine: start it, run one frame at a time, inject
// input, end it. Nothing above the engine knows whether it runs windowed or
// headless.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine {

class Image;
class RenderBackend;

struct HostConfig {
    std::string sAssetRoot;      // the package root of the search paths
    std::string sDataDir;        // stored settings folder; empty = XDG default
    bool bHeadless = true;       // no window; fixed frame time
    double fFixedDt = 1.0 / 60;  // frame time when headless
    int nWidth = 540;            // window (frame) size in pixels
    int nHeight = 810;
    // Write the frame after this many frames as a PNG (0 = the last frame
    // before exit). Empty path = no screenshot.
    std::string sScreenshotPath;
    long nScreenshotFrame = 0;
    // Draw headless frames offscreen even without a screenshot: for a
    // program that writes its own pictures through saveScreenshot(), or to
    // measure the drawing.
    bool bOffscreen = false;
    // A PNG (full path) shown as the window's icon; empty or unreadable = none.
    std::string sWindowIcon;
};

// What a presentation knows of the frame it showed last (frame statistics).
struct PresentFigures {
    uint32_t drawCalls = 0;
    uint32_t vertices = 0;
    uint32_t textures = 0;        // with a live GPU object
    uint64_t textureBytes = 0;    // of those textures' pictures
    double presentSeconds = 0.0;  // showing the frame (the swap)
    double waitSeconds = 0.0;     // pacing: waiting for the next frame's time
};

// What shows the frames: a window (events, swap, pacing) or an offscreen
// target. Installed by a presentation library; without one every run is
// headless with a counting backend.
class Presentation {
public:
    virtual ~Presentation() = default;
    virtual RenderBackend* getRenderBackend() = 0;
    // Before each frame: events and input. False when the user closed the window.
    virtual bool beginFrame() { return true; }
    // After each frame: present it and wait for the next one.
    virtual void endFrame() {}
    // The frame just drawn, top row first. False when it cannot be read.
    virtual bool capture(Image& out) = 0;
    // Figures of the last frame; false when this presentation has none.
    virtual bool getFigures(PresentFigures& out) const {
        (void)out;
        return false;
    }
};

class AppHost {
public:
    // Called once the engine is ready: builds and runs the first scene.
    // Answers false when the program cannot start.
    using LaunchHandler = std::function<bool()>;
    // Lifecycle callbacks for going to the background and coming back.
    using LifecycleHandler = std::function<void()>;

    static void setLaunchHandler(LaunchHandler handler);
    static void setBackgroundHandlers(LifecycleHandler enterBackground, LifecycleHandler enterForeground);
    // Makes the presentation for a windowed run or a run that wants a
    // screenshot. It may switch the configuration to headless (no display)
    // and may answer null (then frames are only counted).
    using PresentationFactory = std::function<std::unique_ptr<Presentation>(HostConfig& config)>;
    static void setPresentationFactory(PresentationFactory factory);
    static Presentation* presentation();

    // Starts the engine: search-path root, stored settings, renderer, then the
    // launch handler. False when anything fails.
    static bool init(const HostConfig& config);
    // Runs one frame. False once the application has asked to end.
    static bool frame();
    // Ends the running scene and shuts the engine down.
    static void exit();
    // The host went to the background / is about to come back. Runs the
    // program's lifecycle handlers; without them, stops and restarts the frame
    // loop (the first frame after the restart has dt = 0).
    static void didEnterBackground();
    static void willEnterForeground();
    static const HostConfig& config();
    static bool isRunning();
    // Writes the last drawn frame as a PNG. False (with a message) without a
    // presentation or when the file cannot be written.
    static bool saveScreenshot(const std::string& path);
    // False when a screenshot was asked for in the configuration and could
    // not be written (known after exit()).
    static bool screenshotOk();
};

}  // namespace engine
