#pragma once
// The entry points a host (the Java desktop host through JNI, or a plain native
// main) uses to drive the engine: start it, run one frame at a time, inject
// input, end it. Nothing above the engine knows whether it runs windowed or
// headless.

#include <functional>
#include <string>

namespace engine {

struct HostConfig {
    std::string sAssetRoot;      // the package root of the search paths
    std::string sDataDir;        // stored settings folder; empty = XDG default
    bool bHeadless = true;       // no window; fixed frame time
    double fFixedDt = 1.0 / 60;  // frame time when headless
    int nWidth = 540;            // window (frame) size in pixels
    int nHeight = 810;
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
};

}  // namespace engine
