// The pause layer over a run: modal, the two switches with their pictures,
// continue and again through the play scene's callbacks followed by the click,
// home through the loading scene to the welcome scene with the progress saved.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/ui/Button.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/MusicManager.h"
#include "game/screens/PauseLayer.h"
#include "play_test_support.h"

using namespace runparts;
using engine::ui::findWidgetByName;

namespace {

// Puts the pause layer over a scene that counts the touches reaching it, then works the layer
// through taps on its widgets. What a tap did is read from the sound manager's switches, from the
// pictures shown, from the audio log and from the callbacks. The layer goes in above the counting
// listener and gets one frame before the log is cleared, so each test begins with a layer in place
// and no sounds counted. The sound manager is shared by the whole process, so its switches are set
// before each test and put back after it.
class PauseLayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareProcess(); }
    void SetUp() override {
        resetDirector();
        MusicManager* music = MusicManager::getInstance();
        music->setIsPlayMusic(true);
        music->setIsPlayBackGroundMusic(true);
        music->setCurrentSceneId(MusicManager::s_nScene_ID_GAME_SCENE);
        scene = engine::Scene::create();
        // Something under the layer that wants every touch.
        engine::EventListenerTouchOneByOne* under = engine::EventListenerTouchOneByOne::create();
        // Answers true to claim every touch it is offered, so the count goes up whenever the layer
        // lets one through.
        under->onTouchBegan = [this](engine::Touch*, engine::Event*) {
            ++touchesUnder;
            return true;
        };
        director()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(under, scene);
        runScene(scene);
        layer = PauseLayer::create();
        ASSERT_NE(layer, nullptr);
        scene->addChild(layer, 100);
        frames(1);
        engine::AudioEngine::getInstance()->reset();
    }
    void TearDown() override {
        // The tests switch sound and music off and on, and a failed check may leave either one off
        // for the tests that follow.
        MusicManager::getInstance()->setIsPlayMusic(true);
        MusicManager::getInstance()->setIsPlayBackGroundMusic(true);
        director()->reset();
    }
    // Names are those of the layout. The result is used without a null check, so a name has to
    // exist there.
    engine::ui::Widget* widget(const char* name) { return findWidgetByName(layer->getLayout(), name); }
    bool shown(const char* name) { return widget(name)->isVisible(); }

    engine::Scene* scene = nullptr;
    PauseLayer* layer = nullptr;
    int touchesUnder = 0;
};

TEST_F(PauseLayerTest, SwallowsEveryTouchAndFocusesOnce) {
    // One tap near a corner and one further inside: the layer must hold touches over its whole
    // area, not just on its buttons.
    queueTap(engine::Vec2(5.f, 5.f));
    queueTap(engine::Vec2(320.f, 900.f));
    frames(1);
    EXPECT_EQ(touchesUnder, 0);
    // The layer has its focus already, so asking for it again must not add a second listener.
    const std::size_t listeners = director()->getEventDispatcher()->getListenerCount();
    layer->setFocus(true);
    EXPECT_EQ(director()->getEventDispatcher()->getListenerCount(), listeners);
    layer->setFocus(false);
    EXPECT_FALSE(layer->hasFocus());
}

TEST_F(PauseLayerTest, SwitchesShowTheirStateAndActOnTheSound) {
    // The steps run in order on one layer, each toggling what the one before left: music off,
    // music on, sound off, sound on. The first slider must leave the sound switch alone and the
    // second the music switch.
    struct Case {
        const char* slider;
        bool musicOn, soundOn;
    } steps[] = {{"slider_1", false, true}, {"slider_1", true, true}, {"slider_2", true, false},
                 {"slider_2", true, true}};
    EXPECT_TRUE(shown("button_2"));
    EXPECT_FALSE(shown("button_1"));
    for (const Case& c : steps) {
        SCOPED_TRACE(c.slider);
        engine::AudioEngine::getInstance()->clearLog();
        tapWidget(widget(c.slider));
        MusicManager* music = MusicManager::getInstance();
        EXPECT_EQ(music->getIsPlayBackGroundMusic(), c.musicOn);
        EXPECT_EQ(music->getIsPlayMusic(), c.soundOn);
        // Each state has two pictures, and exactly one set of them shows: button_2 with music_on,
        // or button_1 with music_off. The sound switch does the same with its four pictures.
        EXPECT_EQ(shown("button_2"), c.musicOn);
        EXPECT_EQ(shown("music_on"), c.musicOn);
        EXPECT_EQ(shown("button_1"), !c.musicOn);
        EXPECT_EQ(shown("music_off"), !c.musicOn);
        EXPECT_EQ(shown("button_4"), c.soundOn);
        EXPECT_EQ(shown("volume_on"), c.soundOn);
        EXPECT_EQ(shown("button_3"), !c.soundOn);
        EXPECT_EQ(shown("volume_off"), !c.soundOn);
    }
    // Music back on with the run's music scene: the theme music starts again.
    GameKernel::getInstance()->setGameSceneId(2);
    // The music is turned off on the manager itself and not by a tap, so the single tap below
    // turns it on again.
    MusicManager::getInstance()->setIsPlayBackGroundMusic(false);
    engine::AudioEngine::getInstance()->clearLog();
    tapWidget(widget("slider_1"));
    // Searches the whole log, since other entries may stand beside the music start. Theme 2 in the
    // run's music scene means the universe tune.
    bool themeStarted = false;
    for (const engine::AudioCall& c : engine::AudioEngine::getInstance()->getLog())
        themeStarted |= c.kind == engine::AudioCall::Kind::PLAY_MUSIC && c.path == "music/bgm_universe.mp3";
    EXPECT_TRUE(themeStarted);
}

TEST_F(PauseLayerTest, ContinueAndAgainRunTheirCallbackBeforeTheClick) {
    for (const char* name : {"continue", "again"}) {
        SCOPED_TRACE(name);
        int clicksBefore = -1;
        // Notes how many clicks had played when the callback ran. The log is cleared just before
        // the tap, so 0 means the callback came before the click, and -1 would mean it never ran.
        auto callback = [&]() { clicksBefore = countPlayed("music/button.mp3"); };
        layer->setResumeGameCallBack(callback);
        layer->setRestartGameCallBack(callback);
        engine::AudioEngine::getInstance()->clearLog();
        tapWidget(widget(name));
        EXPECT_EQ(clicksBefore, 0);
        EXPECT_EQ(countPlayed("music/button.mp3"), 1);
    }
    // Without callbacks the buttons only click.
    layer->setResumeGameCallBack(nullptr);
    engine::AudioEngine::getInstance()->clearLog();
    tapWidget(widget("continue"));
    EXPECT_EQ(countPlayed("music/button.mp3"), 1);
    // The button does not take the layer away by itself; that is left to the callback.
    EXPECT_EQ(layer->getParent(), scene);
}

TEST_F(PauseLayerTest, ContinueMayRemoveTheLayer) {
    // The callback removes the layer while its own button is still being handled, and the click
    // follows the callback, so the handler has to get through that removal.
    layer->setResumeGameCallBack([this]() { layer->removeFromParent(); });
    tapWidget(widget("continue"));
    frames(1);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    queueTap(engine::Vec2(5.f, 5.f));
    frames(1);
    // With the layer gone its hold on touches is gone too, and the same corner tap now reaches the
    // listener underneath.
    EXPECT_EQ(touchesUnder, 1);
}

TEST_F(PauseLayerTest, HomeSavesSilencesAndGoesThroughLoading) {
    GameKernel* kernel = GameKernel::getInstance();
    // The stored gold is set 77 off the kernel's total on purpose. Were both equal from the start,
    // the check below would pass even if the home button saved nothing.
    engine::UserDefault::getInstance().setIntegerForKey(GameKernel::s_sPLAYER_GOLD, kernel->getPlayerTotalGold() + 77);
    tapWidget(widget("home"));
    EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(GameKernel::s_sPLAYER_GOLD),
              kernel->getPlayerTotalGold());
    EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), MusicManager::s_nScene_ID_WELCOME);
    EXPECT_EQ(countPlayed("music/button.mp3"), 1);
    // Looks for both kinds of stop anywhere in the log, as their order against each other and the
    // click does not matter.
    bool musicStopped = false, effectsStopped = false;
    for (const engine::AudioCall& c : engine::AudioEngine::getInstance()->getLog()) {
        musicStopped |= c.kind == engine::AudioCall::Kind::STOP_MUSIC;
        effectsStopped |= c.kind == engine::AudioCall::Kind::STOP_ALL_EFFECTS;
    }
    EXPECT_TRUE(musicStopped);
    EXPECT_TRUE(effectsStopped);
    // The scene change takes effect on the next frame, so the running scene is looked at only
    // after it.
    frames(1);
    EXPECT_NE(dynamic_cast<LoadingScene*>(director()->getRunningScene()), nullptr);
}

}  // namespace
