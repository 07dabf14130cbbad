#include "engine/platform/AppHost.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"

namespace engine {
namespace {

struct HostState {
    AppHost::LaunchHandler launch;
    AppHost::LifecycleHandler enterBackground;
    AppHost::LifecycleHandler enterForeground;
    HostConfig config;
    std::unique_ptr<RenderBackend> backend;
    bool running = false;
    std::chrono::steady_clock::time_point lastFrame;
    bool haveLastFrame = false;
};

HostState& state() {
    static HostState s;
    return s;
}

// Windowed frames measure dt; a long stall (a debugger, a slow load) is capped
// so it cannot turn into one giant step.
constexpr double kMaxWindowedDt = 0.1;

}  // namespace

void AppHost::setLaunchHandler(LaunchHandler handler) { state().launch = std::move(handler); }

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
    s.config = config;
    if (!config.sDataDir.empty()) {
        setDataDirectory(config.sDataDir);
        UserDefault::getInstance().reload();
    }
    FileUtils::getInstance().setDefaultResourceRootPath(config.sAssetRoot.empty() ? "." : config.sAssetRoot);

    Director* director = Director::getInstance();
    director->setFrameSize(Size(static_cast<float>(config.nWidth), static_cast<float>(config.nHeight)));
    if (!config.bHeadless) {
        std::fprintf(stderr, "engine: no window backend in this build; running headless\n");
        s.config.bHeadless = true;
    }
    s.backend.reset(new CountingBackend(director->getFrameSize()));
    director->setRenderBackend(s.backend.get());
    s.running = true;
    s.haveLastFrame = false;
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
    double dt = s.config.fFixedDt;
    if (!s.config.bHeadless) {
        auto now = std::chrono::steady_clock::now();
        dt = s.haveLastFrame ? std::chrono::duration<double>(now - s.lastFrame).count() : 0.0;
        if (dt > kMaxWindowedDt) dt = kMaxWindowedDt;
        s.lastFrame = now;
        s.haveLastFrame = true;
    }
    director->mainLoop(static_cast<float>(dt));
    return !director->hasEnded();
}

void AppHost::exit() {
    HostState& s = state();
    if (!s.running) return;
    Director* director = Director::getInstance();
    director->reset();
    director->setRenderBackend(nullptr);
    s.backend.reset();
    s.running = false;
}

bool AppHost::isRunning() { return state().running; }

const HostConfig& AppHost::config() { return state().config; }

void AppHost::didEnterBackground() {
    HostState& s = state();
    if (s.enterBackground)
        s.enterBackground();
    else
        Director::getInstance()->stopAnimation();
}

void AppHost::willEnterForeground() {
    HostState& s = state();
    s.haveLastFrame = false;  // the time away is not one frame
    if (s.enterForeground)
        s.enterForeground();
    else
        Director::getInstance()->startAnimation();
}

}  // namespace engine
