#pragma once
// Shared set-up of the play-scene tests: a per-process data folder, the built
// assets under the game's search paths, the Director headless on a 640 x 960
// view with a fixed frame time, input as engine events, and the audio log.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/core/Ref.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Widget.h"
#include "game/play/GameKernel.h"

namespace runparts {

constexpr float kDt = 1.f / 60.f;

inline void prepareProcess() {
    static bool s_bDone = false;
    if (s_bDone) return;
    s_bDone = true;
    char pattern[] = "/tmp/ribbo_play_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    engine::setDataDirectory(pattern);
    engine::FileUtils& files = engine::FileUtils::getInstance();
    files.setDefaultResourceRootPath(RIBBO_ASSET_DIR);
    files.setSearchPaths({"audio", "images/1136x640"});
    GameKernel::getInstance();
    engine::AutoreleasePool::getInstance().clear();
}

inline engine::Director* director() { return engine::Director::getInstance(); }

// A fresh Director (resetting it drains the auto-release pool, so scenes are
// made afterwards).
inline void resetDirector() {
    engine::Director* d = director();
    d->reset();
    d->setFrameSize(engine::Size(640, 960));
    d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::SHOW_ALL);
}

// `scene` running, entered by one frame of dt 0.
inline void runScene(engine::Scene* scene) {
    director()->runWithScene(scene);
    director()->mainLoop(0.f);
}

inline void frames(int n, float dt = kDt) {
    for (int i = 0; i < n; ++i) director()->mainLoop(dt);
}

// A tap (began and ended) delivered at the start of the next frame.
inline void queueTap(const engine::Vec2& at) {
    director()->queueTouch(engine::TouchPhase::BEGAN, at);
    director()->queueTouch(engine::TouchPhase::ENDED, at);
}

// The centre of a widget in world space.
inline engine::Vec2 centreOf(engine::Node* node) {
    const engine::Size s = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
}

inline void tapWidget(engine::Node* node) {
    queueTap(centreOf(node));
    director()->mainLoop(kDt);
}

// The effects and music started since the log was last cleared, by file name.
inline std::vector<std::string> playedEffects() {
    std::vector<std::string> out;
    for (const engine::AudioCall& c : engine::AudioEngine::getInstance()->getLog())
        if (c.kind == engine::AudioCall::Kind::PLAY_EFFECT) out.push_back(c.path);
    return out;
}

inline int countPlayed(const std::string& file) {
    int n = 0;
    for (const std::string& p : playedEffects()) n += p == file ? 1 : 0;
    return n;
}

}  // namespace runparts
