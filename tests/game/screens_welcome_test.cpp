// The welcome scene and the settings layer on the real Director, layouts and
// skeletons of the built assets: entrance and pulse, hideWidgets both ways,
// each menu button's action and sounds, the frog's tap box, the settings
// switches acting on the sound front at once, modality and closing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Button.h"
#include "flow_test_support.h"
#include "game/play/GameScene.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/SceneFlow.h"
#include "game/screens/SettingLayer.h"
#include "game/screens/ShoppingLayer.h"
#include "game/screens/VisibleRect.h"
#include "game/screens/WelcomeScene.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using namespace flow_test;
using engine::AudioCall;
using engine::Vec2;
using Kind = engine::AudioCall::Kind;

namespace {

// Steps the welcome scene and the settings layer frame by frame, taps them at world positions and
// compares node positions, the audio log and the reports with what is expected. The Welcome
// fixture hands over a scene whose entrance has already finished, so the entrance itself has a
// separate test without the fixture. The Settings fixture puts the layer into a bare host scene
// with a listener underneath that counts the touches the layer lets through. Tests that count
// sounds clear the audio log right before the action, because the log keeps earlier calls too.
constexpr float kTolerance = 0.01f;

// Compares positions in the space of the node's parent. The ASSERT leaves just this helper when
// the node is null; the calling test goes on.
void expectAt(const engine::Node* node, const Vec2& expected, const char* what) {
    ASSERT_NE(node, nullptr) << what;
    EXPECT_NEAR(node->getPosition().x, expected.x, kTolerance) << what;
    EXPECT_NEAR(node->getPosition().y, expected.y, kTolerance) << what;
}

// With the design height of 960, y 775 lies 185 below the top edge, and docking to the top keeps
// that distance.
Vec2 titleShown() { return VisibleRect::pointFromDockPosition(320.f, 775.f, HDOCK_CENTER, VDOCK_TOP, false); }
// Y 1500 is 540 above the top edge of a 960 high design, far enough to be out of sight.
Vec2 titleHidden() { return VisibleRect::pointFromDockPosition(320.f, 1500.f, HDOCK_CENTER, VDOCK_TOP, false); }

template <class T>
T* childOf(engine::Node* parent) {
    for (engine::Node* child : parent->getChildren())
        if (auto* t = dynamic_cast<T*>(child)) return t;
    return nullptr;
}

class Welcome : public ::testing::Test {
protected:
    void SetUp() override {
        setUpPackage();
        resetEngine();
        events.clear();
        // Reports are flattened to "name=value" for simple comparison. The lambda holds this
        // fixture's address, so TearDown has to put the former sink back before the fixture is
        // gone.
        previousSink = QXTalkingDataHandle::setSink([this](const QXTalkingDataHandle::Report& r) {
            events.push_back(r.name + "=" + r.value);
        });
        scene = WelcomeScene::create();
        ASSERT_NE(scene, nullptr);
        director()->runWithScene(scene);
        frames(70);  // the entrance (0.8 s) is over
        panelHeight = scene->getPanel()->getContentSize().height;
    }
    void TearDown() override {
        QXTalkingDataHandle::setSink(previousSink);
        resetEngine();
    }
    // Rest and away are both measured from the laid-out position, not from one another. For a
    // panel laid out at y 300 with a height of 200, rest is 290 and away is 100.
    Vec2 panelRest() const { return scene->getPanelPosition() - Vec2(0.f, 10.f); }
    Vec2 panelAway() const { return scene->getPanelPosition() - Vec2(0.f, panelHeight); }
    engine::ui::Button* button(const char* name) const {
        return engine::ui::findWidgetByName<engine::ui::Button>(scene->getLayout(), name);
    }

    // A plain pointer without a reference of its own. It must not be used once the Director has
    // moved on to another scene or the engine has been reset.
    WelcomeScene* scene = nullptr;
    float panelHeight = 0.f;
    std::vector<std::string> events;
    QXTalkingDataHandle::Sink previousSink;
};

TEST_F(Welcome, EntranceLayoutAndMusic) {
    ASSERT_NE(scene->getPanel(), nullptr);
    ASSERT_NE(scene->getTitleAnim(), nullptr);
    ASSERT_NE(scene->getFrog(), nullptr);
    expectAt(scene->getPanel(), panelRest(), "the panel rests 10 below its laid-out position");
    expectAt(scene->getTitleAnim(), titleShown(), "the title ends 185 below the top");
    expectAt(scene->getFrog(), VisibleRect::pointFromDockPosition(157.f, 620.f, HDOCK_LEFT, VDOCK_BOTTOM, false),
             "the frog");
    EXPECT_FLOAT_EQ(scene->getFrog()->getScaleX(), 1.f) << "the skeleton's own scale is in its data";
    // The frog and the title hang in different parents, so their positions are not in the same
    // space; the frog's has to be converted through the content layer.
    EXPECT_EQ(scene->getFrog()->getParent(), scene->getContentLayer());
    EXPECT_EQ(scene->getTitleAnim()->getParent(), scene->getLayout());
    EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), MusicManager::s_nScene_ID_WELCOME);
    // The helper gives the place of the call in the log, so 0 is already a hit.
    EXPECT_GE(findAudio(Kind::PLAY_MUSIC, "music/bgm_welcome.mp3"), 0);
    EXPECT_EQ(scene->getGamePreloadList().size(), 4u) << "without the host only the four single files";
    EXPECT_EQ(scene->getGamePreloadList().back(), "images/1136x640/background/scene3.png");
}

// A plain TEST, because the Welcome fixture would have run the entrance to its end before the body
// starts.
TEST(WelcomeEntrance, ThePanelAppearsOneHeightBelowAndRisesTo10BelowItsPlace) {
    setUpPackage();
    resetEngine();
    WelcomeScene* scene = WelcomeScene::create();
    ASSERT_NE(scene, nullptr);
    const float h = scene->getPanel()->getContentSize().height;
    EXPECT_FALSE(scene->getPanel()->isVisible());
    expectAt(scene->getTitleAnim(), titleHidden(), "the title starts far above");
    director()->runWithScene(scene);
    bool seen = false;
    // Stops at the first frame that shows the panel, since the start position can be seen there
    // and the panel rises afterwards. The limit of 60 frames keeps a panel that stays hidden from
    // looping forever.
    for (int i = 0; i < 60 && !seen; ++i) {
        frame();
        if (scene->getPanel()->isVisible()) {
            seen = true;
            expectAt(scene->getPanel(), scene->getPanelPosition() - Vec2(0.f, h), "first shown");
        }
    }
    EXPECT_TRUE(seen);
    // There is no fixture to tidy up, so the running scene is dropped here.
    resetEngine();
}

TEST_F(Welcome, TheStartButtonPulsesAboutEveryTwoSeconds) {
    engine::ui::Button* start = scene->getStartButton();
    ASSERT_NE(start, nullptr);
    std::vector<int> pulseStarts;
    bool pulsing = false;
    for (int i = 0; i < 400; ++i) {
        frame();
        // The small threshold keeps rounding in the scale from counting as movement.
        const bool away = std::fabs(start->getScaleX() - 1.f) > 1e-4f;
        // One pulse passes through scale 1 half-way: a start is the first
        // change after at least half a second at rest.
        if (away && !pulsing && (pulseStarts.empty() || i - pulseStarts.back() > 30)) pulseStarts.push_back(i);
        // Remembers the state of this frame, so that a pulse counts when it begins and not on each
        // frame it lasts. With a start at frame 100, passing scale 1 and leaving it again at 110
        // is only 10 frames on and is ignored.
        pulsing = away;
    }
    ASSERT_GE(pulseStarts.size(), 3u);
    // Allows two and a half frames of drift. Starts at frames 100 and 221 are 121 frames or about
    // 2.017 s apart, which is within 0.042 s of two seconds.
    for (std::size_t i = 1; i < pulseStarts.size(); ++i)
        EXPECT_NEAR((pulseStarts[i] - pulseStarts[i - 1]) * kDt, 2.0, 2.5 * kDt);
}

TEST_F(Welcome, HideWidgetsBothWays) {
    int calls = 0;
    scene->hideWidgets(true, [&] { ++calls; });
    frames(16);  // 0.2 s and the frame the moves start in
    expectAt(scene->getTitleAnim(), titleHidden(), "title hidden");
    expectAt(scene->getPanel(), panelAway(), "panel hidden");
    EXPECT_EQ(calls, 1);

    // The same counter is passed again, so a call made while showing would raise it to 2.
    scene->hideWidgets(false, [&] { ++calls; });
    frames(55);  // 0.8 s
    expectAt(scene->getTitleAnim(), titleShown(), "title back");
    expectAt(scene->getPanel(), panelRest(), "panel back");
    EXPECT_EQ(calls, 1) << "the callback is not used when showing";
}

TEST_F(Welcome, StartStopsTheMusicAtOnceAndPlaysTheRunsMusicOnlyAfterLoading) {
    engine::AudioEngine::getInstance()->clearLog();
    ASSERT_NE(scene->getStartButton(), nullptr);
    // Taken once before the first tap, so both taps land on the same spot although the first one
    // sets the widgets moving.
    const Vec2 at = worldCentre(scene->getStartButton());
    tap(at);
    tap(at);  // a second tap while the widgets leave does nothing more
    const int stopped = findAudio(Kind::STOP_MUSIC);
    const int click = findAudio(Kind::PLAY_EFFECT, "music/button.mp3");
    ASSERT_GE(stopped, 0);
    // Both values are places in the log, so the larger one came later: the music stops first and
    // the click follows.
    EXPECT_GT(click, stopped) << engine::AudioEngine::getInstance()->describeLog();
    EXPECT_EQ(countAudio(Kind::PLAY_EFFECT, "music/button.mp3"), 1);

    std::vector<LoadingScene*> loadings;
    bool gameMusicBeforePlay = false;
    for (int i = 0; i < 600 && !dynamic_cast<GameScene*>(director()->getRunningScene()); ++i) {
        frame();
        auto* loading = dynamic_cast<LoadingScene*>(director()->getRunningScene());
        // The same loading scene runs for many frames, so it is added when it differs from the
        // last one seen. A second loading scene would make the list longer than one.
        if (loading && (loadings.empty() || loadings.back() != loading)) loadings.push_back(loading);
        // Looks at the music while the play scene is not yet running; music that starts in the
        // very frame the play scene appears is allowed. Either of the two tracks may be the run's
        // music, so their counts are added.
        if (!dynamic_cast<GameScene*>(director()->getRunningScene()) &&
            (countAudio(Kind::PLAY_MUSIC, "music/bgm_forest.mp3") + countAudio(Kind::PLAY_MUSIC, "music/bgm_universe.mp3")) > 0)
            gameMusicBeforePlay = true;
    }
    ASSERT_EQ(loadings.size(), 1u) << "one loading scene";
    EXPECT_TRUE(dynamic_cast<GameScene*>(director()->getRunningScene()) != nullptr);
    EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), MusicManager::s_nScene_ID_GAME_SCENE);
    EXPECT_EQ(countAudio(Kind::PLAY_MUSIC, "music/bgm_forest.mp3") + countAudio(Kind::PLAY_MUSIC, "music/bgm_universe.mp3"),
              1);
    EXPECT_FALSE(gameMusicBeforePlay) << "the run's music starts in the finish step, with the play scene";
}

TEST_F(Welcome, SettingsOpenAfterTheHideWithoutAClickAndBringTheWidgetsBackWhenClosed) {
    engine::AudioEngine::getInstance()->clearLog();
    tap(worldCentre(button("set")));
    EXPECT_EQ(countAudio(Kind::PLAY_EFFECT, "music/button.mp3"), 0) << "the settings layer has its own sounds";
    EXPECT_EQ(childOf<SettingLayer>(scene->getContentLayer()), nullptr) << "opens after the hide";
    frames(16);
    SettingLayer* settings = childOf<SettingLayer>(scene->getContentLayer());
    ASSERT_NE(settings, nullptr);
    // The settings layer sits at z 2, the shop at z 1 in the same parent.
    EXPECT_EQ(settings->getLocalZOrder(), 2);
    frames(40);  // the panel has dropped in

    // Modal: a tap on the frog's box reaches nothing below.
    tap(scene->getContentLayer()->convertToWorldSpace(scene->getFrog()->getPosition()));
    // A tap that reached the frog would have left a "welcome video=clicked" report here.
    EXPECT_TRUE(events.empty());

    tap(worldCentre(engine::ui::findWidgetByName(settings->getLayout(), "close")));
    frames(25);
    EXPECT_EQ(childOf<SettingLayer>(scene->getContentLayer()), nullptr);
    // The log was cleared before the settings button was tapped, so this one click belongs to the
    // close button.
    EXPECT_EQ(countAudio(Kind::PLAY_EFFECT, "music/button.mp3"), 1);
    frames(55);
    expectAt(scene->getPanel(), panelRest(), "panel back");
    expectAt(scene->getTitleAnim(), titleShown(), "title back");
    EXPECT_FALSE(scene->isMenuBusy());
}

TEST_F(Welcome, ShopOpensWithAClickAndEveryReturnEndsTenBelow) {
    // Two rounds catch an offset that adds up: a return that moved the panel 10 further down each
    // time would end 20 below its place after the second.
    for (int round = 0; round < 2; ++round) {
        engine::AudioEngine::getInstance()->clearLog();
        tap(worldCentre(button("shop")));
        frames(16);
        ShoppingLayer* shop = childOf<ShoppingLayer>(scene->getContentLayer());
        ASSERT_NE(shop, nullptr) << round;
        EXPECT_EQ(shop->getLocalZOrder(), 1);
        EXPECT_EQ(countAudio(Kind::PLAY_EFFECT, "music/button.mp3"), 1);
        ASSERT_TRUE(shop->getCloseCallBack());
        // The test plays the shop's leaving itself, callback first and removal second, so the
        // result does not depend on the shop's own closing animation.
        shop->getCloseCallBack()();
        shop->removeFromParent();
        frames(55);
        expectAt(scene->getPanel(), panelRest(), "panel back");
        expectAt(scene->getTitleAnim(), titleShown(), "title back");
    }
}

TEST_F(Welcome, TheFrogTapBoxStartsAtTheFrogsLowerLeftCorner) {
    engine::SkeletonAnimation* frog = scene->getFrog();
    ASSERT_NE(frog, nullptr);
    const engine::Rect box = frog->getBoundingBox();
    // The box begins half the skeleton's bounding box to the left of and below the frog's
    // position.
    const Vec2 corner = frog->getPosition() - Vec2(box.size.width / 2.f, box.size.height / 2.f);
    // The offsets bracket a square of 250 from the corner: 1 and 249 are inside, -1 and 251 are
    // outside on each of the four sides. The exact edges are left untested.
    struct Case {
        float dx, dy;
        bool inside;
    } cases[] = {
        {1.f, 1.f, true},     {249.f, 249.f, true},  {125.f, 125.f, true}, {-1.f, 100.f, false},
        {100.f, -1.f, false}, {251.f, 100.f, false}, {100.f, 251.f, false},
    };
    for (const Case& c : cases) {
        events.clear();
        tap(scene->getContentLayer()->convertToWorldSpace(corner + Vec2(c.dx, c.dy)));
        if (c.inside) {
            ASSERT_EQ(events.size(), 1u) << c.dx << "," << c.dy;
            EXPECT_EQ(events[0], "welcome video=clicked");
        } else {
            EXPECT_TRUE(events.empty()) << c.dx << "," << c.dy;
        }
    }
}

// ---- settings layer ----------------------------------------------------------

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        setUpPackage();
        resetEngine();
        host = engine::Scene::create();
        // Attached to the host, which lies behind the layer added later, so it sees a touch only
        // if the layer does not swallow it.
        below = engine::EventListenerTouchOneByOne::create();
        below->onTouchBegan = [this](engine::Touch*, engine::Event*) {
            ++touchesBelow;
            return true;
        };
        director()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(below, host);
        director()->runWithScene(host);
        frame();
    }
    void TearDown() override { resetEngine(); }

    SettingLayer* open() {
        SettingLayer* layer = SettingLayer::create();
        EXPECT_NE(layer, nullptr);
        if (layer) host->addChild(layer);
        frames(40);
        return layer;
    }
    // A widget that is missing counts as not shown, so it is the expectation of true that proves a
    // name exists.
    bool shown(SettingLayer* layer, const char* name) const {
        engine::Node* n = engine::ui::findWidgetByName(layer->getLayout(), name);
        return n && n->isVisible();
    }
    // Each switch has two sets of pictures, and exactly one set may be visible. With music on and
    // sound off these are button_2 and music_on, and button_3 and volume_off.
    void expectPictures(SettingLayer* layer, bool music, bool sound) const {
        EXPECT_EQ(shown(layer, "button_2"), music);
        EXPECT_EQ(shown(layer, "music_on"), music);
        EXPECT_EQ(shown(layer, "button_1"), !music);
        EXPECT_EQ(shown(layer, "music_off"), !music);
        EXPECT_EQ(shown(layer, "button_4"), sound);
        EXPECT_EQ(shown(layer, "volume_on"), sound);
        EXPECT_EQ(shown(layer, "button_3"), !sound);
        EXPECT_EQ(shown(layer, "volume_off"), !sound);
    }
    void tapWidget(SettingLayer* layer, const char* name) {
        engine::Node* n = engine::ui::findWidgetByName(layer->getLayout(), name);
        ASSERT_NE(n, nullptr) << name;
        // The centre is worked out at the moment of the tap, so it also fits a panel that is still
        // moving.
        tap(worldCentre(n));
    }

    engine::Scene* host = nullptr;
    engine::EventListenerTouchOneByOne* below = nullptr;
    int touchesBelow = 0;
};

TEST_F(Settings, OpeningShowsTheSwitchesAsTheyAreAndChangesNothing) {
    const bool states[][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& s : states) {
        MusicManager::getInstance()->setIsPlayBackGroundMusic(s[0]);
        MusicManager::getInstance()->setIsPlayMusic(s[1]);
        // Cleared after the switches are set, so that the log holds the calls made by opening the
        // layer and nothing from the setters.
        engine::AudioEngine::getInstance()->clearLog();
        SettingLayer* layer = open();
        ASSERT_NE(layer, nullptr);
        expectPictures(layer, s[0], s[1]);
        EXPECT_TRUE(audioLog().empty()) << engine::AudioEngine::getInstance()->describeLog();
        layer->removeFromParent();
    }
}

TEST_F(Settings, TheSwitchesActOnTheSoundFrontAtOnce) {
    SettingLayer* layer = open();
    ASSERT_NE(layer, nullptr);
    MusicManager* music = MusicManager::getInstance();
    // The steps share one layer and each starts from the state the last one left, so their order
    // matters; the first needs both switches on. Turning the sound off silences the music too,
    // while the music switch keeps its own state.
    struct Step {
        const char* slider;
        bool musicAfter, soundAfter;
        std::vector<Kind> calls;  // the audio calls of the tap, in order
    } steps[] = {
        // Music off: the click, then the music stops.
        {"slider_1", false, true, {Kind::PLAY_EFFECT, Kind::STOP_MUSIC}},
        // Music on again: the click, then the welcome music.
        {"slider_1", true, true, {Kind::PLAY_EFFECT, Kind::PLAY_MUSIC}},
        // Sound off: the click starts, then every effect stops, and the music.
        {"slider_2", true, false, {Kind::PLAY_EFFECT, Kind::STOP_ALL_EFFECTS, Kind::STOP_MUSIC}},
        // Music off while sound is off: nothing to hear, no click.
        {"slider_1", false, false, {Kind::STOP_ALL_EFFECTS, Kind::STOP_MUSIC}},
        // Sound on with music off: no click (asked while sound was off), no music.
        {"slider_2", false, true, {Kind::STOP_ALL_EFFECTS, Kind::STOP_MUSIC}},
        // Music on: the music of the current scene.
        {"slider_1", true, true, {Kind::PLAY_EFFECT, Kind::PLAY_MUSIC}},
    };
    for (const Step& step : steps) {
        engine::AudioEngine::getInstance()->clearLog();
        tapWidget(layer, step.slider);
        std::vector<Kind> calls;
        for (const AudioCall& c : audioLog()) calls.push_back(c.kind);
        EXPECT_EQ(calls, step.calls) << step.slider << "\n" << engine::AudioEngine::getInstance()->describeLog();
        EXPECT_EQ(music->getIsPlayBackGroundMusic(), step.musicAfter);
        EXPECT_EQ(music->getIsPlayMusic(), step.soundAfter);
        expectPictures(layer, step.musicAfter, step.soundAfter);
    }
    EXPECT_EQ(touchesBelow, 0) << "the switches' taps stay in the layer";
}

TEST_F(Settings, ModalPanelEntranceAndClose) {
    SettingLayer* layer = SettingLayer::create();
    ASSERT_NE(layer, nullptr);
    engine::ui::Widget* panel = layer->getPanel();
    ASSERT_NE(panel, nullptr);
    const Vec2 laidOut = panel->getPosition();
    EXPECT_FALSE(panel->isVisible());
    host->addChild(layer);
    bool seen = false;
    for (int i = 0; i < 10 && !seen; ++i) {
        frame();
        if (panel->isVisible()) {
            seen = true;
            expectAt(panel, laidOut + Vec2(0.f, 700.f), "dropped in from 700 above");
        }
    }
    EXPECT_TRUE(seen);
    frames(35);
    expectAt(panel, laidOut, "settled");

    const std::size_t listeners = director()->getEventDispatcher()->getListenerCount();
    // Asking for focus a second time must not register another listener, or one would stay behind
    // and go on swallowing touches after the layer gives up its focus.
    layer->setFocus(true);
    EXPECT_EQ(director()->getEventDispatcher()->getListenerCount(), listeners) << "one modal listener";

    tap(Vec2(5.f, 5.f));
    EXPECT_EQ(touchesBelow, 0) << "the layer swallows touches outside its controls";

    int closed = 0;
    layer->setCloseCallBack([&] { ++closed; });
    // Closing takes the layer out of its parent, so both nodes are retained to be examined
    // afterwards; the releases at the end balance this.
    panel->retain();
    layer->retain();
    engine::AudioEngine::getInstance()->clearLog();
    tapWidget(layer, "close");
    tapWidget(layer, "close");  // a second tap while it leaves
    frames(25);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(layer->getParent(), nullptr);
    EXPECT_FALSE(layer->hasFocus());
    EXPECT_EQ(countAudio(Kind::PLAY_EFFECT, "music/button.mp3"), 1);
    const float h = panel->getContentSize().height;
    // The target is a centre position: for a height of 400 it is 200 + 960 = 1160, which puts the
    // lower edge at 960, the top of the design.
    EXPECT_NEAR(panel->getPosition().y,
                VisibleRect::pointFromDockPosition(laidOut.x, h / 2.f + 960.f, HDOCK_CENTER, VDOCK_TOP, false).y,
                kTolerance)
        << "just above the top edge";
    tap(Vec2(5.f, 5.f));
    // The count goes from 0 to 1 with this tap, so neither of the two taps on the close button got
    // through.
    EXPECT_EQ(touchesBelow, 1) << "touches reach below again";
    panel->release();
    layer->release();
}

}  // namespace
