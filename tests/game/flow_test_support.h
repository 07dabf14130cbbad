#pragma once
// The screens' test bench: the built assets as the package root with the
// game's search paths, stored settings in a private folder, a 640 x 960
// frame, the headless audio log, and frame helpers that drive the real
// Director (and wait for the texture loader when a load is in flight).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "engine/audio/AudioEngine.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/ui/Widget.h"
#include "game/play/GameKernel.h"
#include "game/screens/MusicManager.h"

namespace flow_test {

inline void setUpPackage() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string data = std::string(::testing::TempDir()) + "ribbo_screens_" + std::to_string(::getpid());
    std::system(("rm -rf '" + data + "' && mkdir -p '" + data + "'").c_str());
    ::setenv("RIBBO_DATA_DIR", data.c_str(), 1);
    engine::UserDefault::getInstance().reload();
    engine::FileUtils::getInstance().setDefaultResourceRootPath(RIBBO_ASSET_DIR);
    engine::FileUtils::getInstance().setSearchPaths({"audio", "images/1136x640"});
    GameKernel::getInstance();
}

inline engine::Director* director() { return engine::Director::getInstance(); }

inline void resetEngine() {
    director()->reset();
    director()->setFrameSize(engine::Size(640.f, 960.f));
    director()->setDesignResolutionSize(640.f, 960.f, engine::ResolutionPolicy::FIXED_WIDTH);
    MusicManager* music = MusicManager::getInstance();
    music->setIsPlayMusic(true);
    music->setIsPlayBackGroundMusic(true);
    music->setCurrentSceneId(MusicManager::s_nScene_ID_WELCOME);
    engine::AudioEngine::getInstance()->reset();
}

constexpr float kDt = 1.f / 60.f;

// One frame; while a texture load is in flight, first gives the loader a
// moment, so frame counts do not depend on the machine's speed.
inline void frame() {
    for (int i = 0; i < 2000 && engine::TextureCache::getInstance()->getPendingAsyncCount() > 0; ++i) {
        engine::TextureCache::getInstance()->processAsyncCompletions();
        if (engine::TextureCache::getInstance()->getPendingAsyncCount() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    director()->mainLoop(kDt);
}

inline void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
}

// Frames until `done` holds (checked after each frame); false after `limit`.
inline bool runUntil(const std::function<bool()>& done, int limit = 2000) {
    for (int i = 0; i < limit; ++i) {
        frame();
        if (done()) return true;
    }
    return false;
}

inline engine::Vec2 worldCentre(const engine::Node* node) {
    const engine::Size s = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(s.width / 2.f, s.height / 2.f));
}

// A tap (touch down and up at one point), delivered in the next frame.
inline void tap(const engine::Vec2& worldPoint) {
    director()->queueTouch(engine::TouchPhase::BEGAN, worldPoint);
    director()->queueTouch(engine::TouchPhase::ENDED, worldPoint);
    frame();
}

inline const std::vector<engine::AudioCall>& audioLog() { return engine::AudioEngine::getInstance()->getLog(); }

inline int countAudio(engine::AudioCall::Kind kind, const std::string& path = "") {
    int n = 0;
    for (const engine::AudioCall& c : audioLog())
        if (c.kind == kind && (path.empty() || c.path == path)) ++n;
    return n;
}

// The index of the first matching call at or after `from`, or -1.
inline int findAudio(engine::AudioCall::Kind kind, const std::string& path = "", int from = 0) {
    const auto& log = audioLog();
    for (int i = from; i < static_cast<int>(log.size()); ++i)
        if (log[static_cast<std::size_t>(i)].kind == kind &&
            (path.empty() || log[static_cast<std::size_t>(i)].path == path))
            return i;
    return -1;
}

}  // namespace flow_test
