// The scene-change rows that leave a run (the pause and results layers call
// them): what happens before leaving, in order, on the audio log and the
// stored progress; through the loading scene with a cross-fade or straight
// into a new play scene; and where each ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/scene/Scene.h"
#include "flow_test_support.h"
#include "game/play/GameScene.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/SceneFlow.h"
#include "game/screens/WelcomeScene.h"

using namespace flow_test;
using Kind = engine::AudioCall::Kind;

namespace {

struct Row {
    const char* name;
    std::function<void(engine::Node* layer)> leave;
    std::vector<Kind> before;  // the audio calls of the step itself
    int musicScene;
    bool throughLoading;  // else a new play scene at once
    bool layerRemoved;
};

class SceneFlowRows : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        setUpPackage();
        resetEngine();
    }
    void TearDown() override { resetEngine(); }
};

// Built on first use inside the function. The audio kinds are listed in the exact order expected,
// so swapping two calls in a step fails its row even if the result sounds the same.
const std::vector<Row>& rows() {
    static const std::vector<Row> r = {
        {"home from pause", [](engine::Node*) { SceneFlow::homeFromPause(); },
         {Kind::STOP_MUSIC, Kind::STOP_ALL_EFFECTS, Kind::PLAY_EFFECT}, 0, true, false},
        {"again from pause", [](engine::Node*) { SceneFlow::againFromPause(); },
         {Kind::STOP_ALL_EFFECTS, Kind::STOP_MUSIC, Kind::PLAY_MUSIC}, 1, false, false},
        {"home from results", [](engine::Node* layer) { SceneFlow::homeFromResults(layer); },
         {Kind::STOP_MUSIC, Kind::STOP_ALL_EFFECTS, Kind::SET_MUSIC_VOLUME, Kind::PLAY_EFFECT}, 0, true, true},
        {"again from results", [](engine::Node*) { SceneFlow::againFromResults(); },
         {Kind::STOP_ALL_EFFECTS, Kind::STOP_MUSIC, Kind::PLAY_MUSIC, Kind::PLAY_EFFECT, Kind::SET_MUSIC_VOLUME}, 1,
         false, false},
    };
    return r;
}

TEST_P(SceneFlowRows, StepsInOrderThenTheTarget) {
    const Row& row = rows()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(row.name);
    // A run is on: the play music family, a layer over the scene.
    engine::Scene* run = engine::Scene::create();
    engine::Layer* layer = engine::Layer::create();
    run->addChild(layer, 100);
    // The step may take the layer off its scene, and the layer is still read afterwards. This
    // extra reference keeps it alive until the matching release.
    layer->retain();
    director()->runWithScene(run);
    frame();
    MusicManager::getInstance()->setCurrentSceneId(MusicManager::s_nScene_ID_GAME_SCENE);
    GameKernel* kernel = GameKernel::getInstance();
    const std::string key = GameKernel::s_sPLAYER_GOLD;
    // Makes the stored gold differ from the kernel's total by 23, so the later comparison can only
    // pass if leaving wrote the total. With a total of 100, 123 is stored here and 100 must be
    // found after the step.
    engine::UserDefault::getInstance().setIntegerForKey(key, kernel->getPlayerTotalGold() + 23);
    engine::AudioEngine::getInstance()->clearLog();

    row.leave(layer);

    std::vector<Kind> calls;
    for (const engine::AudioCall& c : audioLog()) calls.push_back(c.kind);
    // Compares the whole list, so an extra, missing or reordered call fails.
    EXPECT_EQ(calls, row.before) << engine::AudioEngine::getInstance()->describeLog();
    for (const engine::AudioCall& c : audioLog()) {
        if (c.kind == Kind::PLAY_EFFECT) {
            EXPECT_EQ(c.path, "music/button.mp3");
        }
        if (c.kind == Kind::SET_MUSIC_VOLUME) {
            EXPECT_FLOAT_EQ(c.volume, 1.f);
        }
    }
    EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), row.musicScene);
    EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(key), kernel->getPlayerTotalGold())
        << "progress saved before leaving";
    EXPECT_EQ(layer->getParent() == nullptr, row.layerRemoved);
    if (row.layerRemoved) {
        EXPECT_FALSE(layer->isVisible());
    }
    layer->release();

    // The checks above read what the step did at once; the new scene is looked for only after this
    // frame.
    frame();
    if (row.throughLoading) {
        EXPECT_NE(dynamic_cast<LoadingScene*>(director()->getRunningScene()), nullptr);
        EXPECT_TRUE(director()->isInTransition()) << "a 0.3 s cross-fade";
        // Cleared so that the welcome music found below must have started during the loading, not
        // in the step.
        engine::AudioEngine::getInstance()->clearLog();
        ASSERT_TRUE(runUntil([] { return dynamic_cast<WelcomeScene*>(director()->getRunningScene()) != nullptr; },
                             300));
        EXPECT_GE(findAudio(Kind::PLAY_MUSIC, "music/bgm_welcome.mp3"), 0) << "the music starts at the end";
        EXPECT_FALSE(director()->isInTransition()) << "the loading scene goes without a transition";
    } else {
        EXPECT_NE(dynamic_cast<GameScene*>(director()->getRunningScene()), nullptr);
        EXPECT_FALSE(director()->isInTransition());
        EXPECT_EQ(kernel->getScore(), 0) << "a new game";
    }
}

// The upper bound is exclusive, so this runs rows 0 to 3. A row added to the table is not tested
// until the bound is raised.
INSTANTIATE_TEST_SUITE_P(EveryRow, SceneFlowRows, ::testing::Range(0, 4));

TEST(SceneFlowLists, TheGameListEndsWithTheFourSingleFiles) {
    setUpPackage();
    const std::vector<std::string> list = SceneFlow::gamePreloadList();
    // Must stop the test on a short list, because stepping back four from its end would leave the
    // list.
    ASSERT_GE(list.size(), 4u);
    const std::vector<std::string> tail(list.end() - 4, list.end());
    const std::vector<std::string> expected = {
        "images/1136x640/background/scene1.png", "images/1136x640/items/items.png",
        "images/1136x640/ladders/ladders.png", "images/1136x640/background/scene3.png"};
    // Only the last four entries and their order are fixed here; what comes before them may change
    // freely.
    EXPECT_EQ(tail, expected);
}

}  // namespace
