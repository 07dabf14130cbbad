#pragma once
// Shared set-up of the overlay-screen tests: the built assets under the
// game's search paths, a scratch data folder for the stored progress, the
// Director headless at the design size, and a running play-scene stand-in
// that records the revivals the rebirth offer asks for.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/core/Ref.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/play/GameKernel.h"
#include "game/play/GameSceneDelegate.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

namespace screentest {

// Once per process: data folder, asset root and search paths as the game sets
// them (after `firstPath` when given), then the kernel, which reads the tables.
inline void prepareProcess(const std::string& firstPath = std::string()) {
    static bool s_bDone = false;
    if (s_bDone) return;
    s_bDone = true;
    char pattern[] = "/tmp/ribbo_screens_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    engine::setDataDirectory(pattern);
    engine::FileUtils& files = engine::FileUtils::getInstance();
    files.setDefaultResourceRootPath(RIBBO_ASSET_DIR);
    std::vector<std::string> paths{"audio", "images/1136x640"};
    if (!firstPath.empty()) paths.insert(paths.begin(), firstPath);
    files.setSearchPaths(paths);
    GameKernel::getInstance();
    QXTalkingDataHandle::setLogging(false);
}

// The stored progress the kernel reloads: crystals, levels, counts.
inline void setProgress(const std::map<std::string, int>& keys) {
    engine::UserDefault& store = engine::UserDefault::getInstance();
    for (const auto& kv : keys) store.setIntegerForKey(kv.first, kv.second);
    GameKernel::getInstance()->initData();
}

inline void setCrystals(int n) {
    setProgress({{GameKernel::s_sPLAYER_GOLD, n}});
}

// A scene standing in for the play scene: the rebirth offer calls it back.
class PlayStandIn : public engine::Scene, public GameSceneDelegate {
public:
    ENGINE_CREATE_FUNC(PlayStandIn)
    void removeLadderInScene(engine::Node*) override {}
    void removeItemInScene(engine::Node*) override {}
    void playItemAnim(engine::Node*) override {}
    void removeItemWithEffect(ItemType) override {}
    void generateALadderInScene() override {}
    void generateAItemInScene(bool) override {}
    void setFrogImageAndAnim(int) override {}
    void resetSceneNormalStatus(ItemType, bool) override {}
    void rebirth() override { ++rebirths; }
    void playDisappearAnim(ItemType) override {}
    void refreshUI() override {}
    void stopRushingParticle() override {}
    int rebirths = 0;

protected:
    PlayStandIn() = default;
};

// Headless Director at 640 x 960 with one running stand-in scene.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepareProcess();
        engine::Director* director = engine::Director::getInstance();
        director->reset();
        director->setFrameSize(engine::Size(640, 960));
        director->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::FIXED_WIDTH);
        scene = PlayStandIn::create();
        director->runWithScene(scene.get());
        frame();
        engine::AudioEngine::getInstance()->reset();
        previousSink = QXTalkingDataHandle::setSink(
            [this](const QXTalkingDataHandle::Report& r) { reports.push_back(r); });
    }
    void TearDown() override {
        QXTalkingDataHandle::setSink(previousSink);
        engine::Director::getInstance()->reset();
        scene = nullptr;
        engine::AutoreleasePool::getInstance().clear();
    }

    void frame() { engine::Director::getInstance()->mainLoop(1.f / 60.f); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    // A tap at the centre of the node, as the player's finger gives it.
    void tap(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        const engine::Size size = node->getContentSize();
        const engine::Vec2 at = node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
        tapAt(at);
    }
    void tapAt(const engine::Vec2& at) {
        engine::Director* director = engine::Director::getInstance();
        director->queueTouch(engine::TouchPhase::BEGAN, at);
        director->queueTouch(engine::TouchPhase::ENDED, at);
        frame();
    }

    static engine::ui::Widget* widget(engine::Node* root, const std::string& name) {
        return engine::ui::findWidgetByName(root, name);
    }
    static std::string text(engine::Node* root, const std::string& name) {
        engine::ui::Text* t = engine::ui::findWidgetByName<engine::ui::Text>(root, name);
        return t ? t->getString() : std::string("<no ") + name + ">";
    }

    // How often an effect or the music named `path` was started since the last reset.
    static int played(const std::string& path) {
        const auto& log = engine::AudioEngine::getInstance()->getLog();
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const engine::AudioCall& c) {
            return c.kind == engine::AudioCall::Kind::PLAY_EFFECT && c.path == path;
        }));
    }
    static float musicVolume() { return engine::AudioEngine::getInstance()->getBackgroundMusicVolume(); }

    std::vector<std::string> events(QXTalkingDataHandle::ReportKind kind) const {
        std::vector<std::string> out;
        for (const auto& r : reports)
            if (r.kind == kind) out.push_back(r.name + (r.value.empty() ? "" : "=" + r.value));
        return out;
    }

    engine::RefPtr<PlayStandIn> scene;
    std::vector<QXTalkingDataHandle::Report> reports;
    QXTalkingDataHandle::Sink previousSink;
};

}  // namespace screentest
