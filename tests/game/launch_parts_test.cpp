// The launch and HUD parts of a run on their own: the cannon's rise, its
// automatic shot and its way back; the displayed power gauge and the moment
// super mode starts; the revival countdown; the heads-up display's widgets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/label/Label.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Button.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"
#include "game/play/CannonLauncher.h"
#include "game/play/PlayerInfoPanel.h"
#include "game/play/PowerGaugeDisplay.h"
#include "game/play/RebirthCountdown.h"
#include "game/screens/VisibleRect.h"
#include "play_test_support.h"

using namespace runparts;

namespace {

// Runs each launch and HUD part alone and steps the director by hand, so results are checked at
// exact frame numbers. The fixture gives every test a new running scene and an empty audio log; a
// part is started, its callbacks note the frame they ran on, and the test compares those notes
// with the seconds the part should take. The gauge needs neither scene nor director, so its tests
// are plain ones that call its step directly. The heads-up display tests extend the same fixture
// and hang a loaded panel in the scene.
class LaunchParts : public ::testing::Test {
protected:
    // Runs once per suite, not per test. Hud inherits it, so the preparation is called again for
    // that suite and has to bear being repeated.
    static void SetUpTestSuite() { prepareProcess(); }
    void SetUp() override {
        // The old director state goes before the new scene is made, and the audio log is cleared
        // last, so sounds caused by starting the scene are not counted in a test.
        resetDirector();
        scene = engine::Scene::create();
        runScene(scene);
        engine::AudioEngine::getInstance()->reset();
    }
    void TearDown() override { director()->reset(); }
    // Set by SetUp and not deleted here. It is used only until TearDown resets the director; the
    // next test has its own fixture object.
    engine::Scene* scene = nullptr;
};

TEST_F(LaunchParts, CannonRisesWithTheFrogThenShootsItselfAfterTheWait) {
    CannonLauncher cannon;
    ASSERT_TRUE(cannon.build());
    scene->addChild(cannon.getContainer(), 4);
    engine::Node* frog = engine::Node::create();
    frog->setPosition(cannon.getContainer()->getPosition());
    // The frog stands at x 200 while the cannon waits at x 320, so the check after rise() shows
    // that the cannon moved across to the frog and not the other way round.
    frog->setPositionX(200.f);
    scene->addChild(frog);
    EXPECT_EQ(cannon.getContainer()->getPosition(), CannonLauncher::hiddenPoint(320.f));

    // The callbacks capture these by reference and copy the current frame number when they run; -1
    // means not called yet. The counter lives outside the loop because rise() is called while it
    // is still 0.
    int readyFrame = -1, shotFrame = -1, frame = 0;
    cannon.rise(frog, [&]() { readyFrame = frame; }, [&]() { shotFrame = frame; });
    // Both start at the frog's x, at the cannon's depth.
    EXPECT_FLOAT_EQ(cannon.getContainer()->getPositionX(), 200.f);
    // Stops as soon as the shot has come. The limit of 400 frames is well above the expected 61 +
    // 129 = 190, so a shot that never comes fails the checks below instead of hanging the test.
    for (frame = 1; frame <= 400 && shotFrame < 0; ++frame) director()->mainLoop(kDt);

    // One second up (the first frame of an action takes no time), then 2.15 s
    // in the ready pose: 129 frames of 1/60 s.
    EXPECT_EQ(readyFrame, 61);
    EXPECT_EQ(shotFrame - readyFrame, 129);
    // Frog and cannon both end at the edge point for the frog's x, so the frog rides on the cannon
    // all the way up.
    const engine::Vec2 edge = CannonLauncher::bottomEdgePoint(200.f);
    EXPECT_NEAR(frog->getPositionY(), edge.y, 1e-3);
    EXPECT_NEAR(cannon.getContainer()->getPositionY(), edge.y, 1e-3);
    // The automatic shot is used up once it has been called; nothing is left waiting that could
    // fire a second time.
    EXPECT_FALSE(cannon.isAutoShotPending());

    // Firing: the pose plays out, then the cannon goes back below in 1 s.
    bool fired = false;
    // The pose changes inside the call itself: its name is read before another frame runs. The
    // callback, by contrast, is given time to arrive during the frames that follow.
    cannon.fire([&]() { fired = true; });
    EXPECT_EQ(cannon.getAnim()->getCurrent(0)->getAnimationName(), "kaopao");
    // 240 frames are 4 s, which leaves room for the pose and the 1 s way down.
    frames(240);
    EXPECT_TRUE(fired);
    // Only the height of the hidden point is compared here. The x is checked apart: the cannon
    // sinks where it fired, at 200, and does not slide back to 320.
    EXPECT_NEAR(cannon.getContainer()->getPositionY(), CannonLauncher::hiddenPoint(0.f).y, 1e-3);
    EXPECT_FLOAT_EQ(cannon.getContainer()->getPositionX(), 200.f);
}

TEST_F(LaunchParts, CancelledAutomaticShotNeverComes) {
    CannonLauncher cannon;
    ASSERT_TRUE(cannon.build());
    scene->addChild(cannon.getContainer(), 4);
    engine::Node* frog = engine::Node::create();
    scene->addChild(frog);
    int shots = 0;
    bool ready = false;
    cannon.rise(frog, [&]() { ready = true; }, [&]() { ++shots; });
    // Frame 90 lies inside the wait: the cannon is ready at frame 61 and would shoot at frame 190.
    // Cancelling much earlier or later would not test the pending shot.
    frames(90);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(cannon.isAutoShotPending());
    EXPECT_EQ(cannon.getAnim()->getCurrent(0)->getAnimationName(), "yubei");
    cannon.cancelAutoShot();
    // Runs to frame 490, far past frame 190 where the shot would have come.
    frames(400);
    EXPECT_EQ(shots, 0);
}

TEST_F(LaunchParts, ShotTrailsHangUnderTheFrogForHalfASecond) {
    engine::Node* frog = engine::Node::create();
    scene->addChild(frog);
    CannonLauncher::addShotParticles(frog);
    ASSERT_EQ(frog->getChildrenCount(), 2u);
    // Child positions are relative to the frog, so the two trails sit 35 and 61 units below it and
    // move along with it.
    EXPECT_FLOAT_EQ(frog->getChildren()[0]->getPositionY(), -35.f);
    EXPECT_FLOAT_EQ(frog->getChildren()[1]->getPositionY(), -61.f);
    // The first frame takes no time, so 29 frames are 28/60 s and both trails are still there. Two
    // more make 30/60 s, exactly the half second after which they remove themselves.
    frames(29);
    EXPECT_EQ(frog->getChildrenCount(), 2u);
    frames(2);
    EXPECT_EQ(frog->getChildrenCount(), 0u);
}

// The displayed gauge climbs one unit a frame toward the kernel's; super mode
// starts on the first frame the displayed value has caught up at 100.
TEST(PowerGauge, DisplayedValueClimbsAndStartsSuperModeOnceFull) {
    // A step climbs by one and reports the start only when the shown value was already full
    // beforehand. From 95 the five steps to frame 5 reach 100 and frame 6 starts super mode; from
    // 0 it takes 100 steps and starts on frame 101.
    struct Case {
        const char* name;
        float start;
        float kernel;
        int framesToStart;  // -1: never within 300 frames
        float endShown;
    } cases[] = {
        {"twenty crystals at once", 0.f, 100.f, 101, 100.f},
        {"nearly full", 95.f, 100.f, 6, 100.f},
        {"already full", 100.f, 100.f, 1, 100.f},
        {"half a gauge", 0.f, 50.f, -1, 50.f},
        {"empty", 0.f, 0.f, -1, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerGaugeDisplay gauge;
        gauge.setDisplayed(c.start);
        int startedAt = -1;
        // Rows that never start run through all 300 frames, long enough for the climb to 50 to
        // finish and to show that the value then stays there.
        for (int f = 1; f <= 300 && startedAt < 0; ++f) {
            // The second argument says whether super mode is running, the third is the share of
            // its time left, which matters only while it runs.
            const PowerGaugeDisplay::Step s = gauge.step(c.kernel, false, 0.f);
            if (s.barChanged) {
                EXPECT_FLOAT_EQ(s.barPercent, gauge.getDisplayed());
            }
            if (s.startSuperMode) startedAt = f;
        }
        EXPECT_EQ(startedAt, c.framesToStart);
        // The step that reports the start leaves the shown value at 100; emptying the gauge is up
        // to the caller, through reset().
        EXPECT_FLOAT_EQ(gauge.getDisplayed(), c.endShown);
    }
}

TEST(PowerGauge, CrystalsArrivingOneByOneAreFollowedFrameByFrame) {
    // A crystal every 10 frames adds 5: the display keeps up, never passes
    // the kernel's value, and is full 5 frames after the twentieth crystal.
    PowerGaugeDisplay gauge;
    float kernel = 0.f;
    int started = -1, lastCrystal = -1;
    for (int f = 1; f <= 400 && started < 0; ++f) {
        // Crystals come on frames 1, 11, 21 and so on, the twentieth on frame 191. The display
        // then stands at 95, reaches 100 on frame 195 and reports the start on frame 196, hence
        // the difference of 5.
        if (f % 10 == 1 && kernel < 100.f) {
            kernel += 5.f;
            lastCrystal = f;
        }
        if (gauge.step(kernel, false, 0.f).startSuperMode) started = f;
        EXPECT_LE(gauge.getDisplayed(), kernel);
    }
    EXPECT_EQ(started - lastCrystal, 5);
}

TEST(PowerGauge, DuringSuperModeTheBarDrainsWithTheTimeLeft) {
    PowerGaugeDisplay gauge;
    gauge.setDisplayed(100.f);
    ASSERT_TRUE(gauge.step(100.f, false, 0.f).startSuperMode);
    gauge.reset();  // super mode empties both gauges
    // The kernel's value and the shown one are both 0 here, so the percentage can come only from
    // the time left: 0.75 gives 75.
    for (float rate : {1.f, 0.75f, 0.5f, 0.f}) {
        const PowerGaugeDisplay::Step s = gauge.step(0.f, true, rate);
        EXPECT_FALSE(s.startSuperMode);
        EXPECT_FALSE(s.climbing);
        ASSERT_TRUE(s.barChanged);
        EXPECT_FLOAT_EQ(s.barPercent, rate * 100.f);
    }
    // After it, the first frame outside super mode is a climbing step again.
    EXPECT_TRUE(gauge.step(0.f, false, 0.f).climbing);
}

TEST_F(LaunchParts, CountdownShowsThreeTwoOneASecondEachAndFinishesAtThreeSeconds) {
    // Started before frame 1, which is therefore the frame of the call: the
    // first step of an action takes no time.
    int finishedAt = -1, frame = 0;
    // The finished countdown takes its label out of the scene, so the reference held here keeps
    // the label alive for the checks after the loop.
    engine::RefPtr<engine::Label> label(RebirthCountdown::start(scene, [&]() { finishedAt = frame; }));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->getParent(), scene);
    EXPECT_EQ(label->getLocalZOrder(), 100);
    EXPECT_EQ(label->getPosition(), VisibleRect::center());
    EXPECT_EQ(label->getOpacity(), 0);
    EXPECT_EQ(label->getColor(), engine::Color3B::YELLOW);
    std::vector<std::string> shown;
    for (frame = 1; frame <= 200 && finishedAt < 0; ++frame) {
        director()->mainLoop(kDt);
        // The text is read only while the countdown runs; the frame that finishes it adds nothing
        // to the list.
        if (finishedAt >= 0) break;
        // Adds a text only when it differs from the last one, so some 180 frames shrink to the
        // order in which the numbers appeared.
        if (shown.empty() || shown.back() != label->getString()) shown.push_back(label->getString());
        // Frame 31 is 30/60 s, the middle of the first number's second: the opacity, which began
        // at 0, is at about half of 255.
        if (frame == 31) {
            EXPECT_NEAR(label->getScale(), 1.1f, 0.01f);
            EXPECT_NEAR(label->getOpacity(), 127, 2);
        }
        // Frame 60 is 59/60 s, the last frame of the first number. Frame 61 is exactly 1 s and
        // already shows the next one.
        if (frame == 60) {
            EXPECT_EQ(label->getString(), "3");
        }
        if (frame == 61 || frame == 120) {
            EXPECT_EQ(label->getString(), "2");
        }
        if (frame == 121) {
            EXPECT_EQ(label->getString(), "1");
        }
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1"}));
    // The callback runs on frame 181; without the first frame, which takes no time, that is 180
    // frames or 3 s.
    EXPECT_EQ(finishedAt - 1, 180);
    EXPECT_EQ(label->getParent(), nullptr);
}

// Adds a loaded panel to the scene of the base fixture. The base SetUp has to run first, since the
// panel's root is added to the scene it makes, and a failed load ends the set-up so that no test
// body runs on missing widgets.
class Hud : public LaunchParts {
protected:
    void SetUp() override {
        LaunchParts::SetUp();
        ASSERT_TRUE(hud.load());
        scene->addChild(hud.getRoot(), 3);
    }
    PlayerInfoPanel hud;
};

TEST_F(Hud, FindsEveryWidgetOfTheLayout) {
    EXPECT_NE(hud.getPauseButton(), nullptr);
    EXPECT_NE(hud.getBloodButton(), nullptr);
    EXPECT_NE(hud.getSprintButton(), nullptr);
    EXPECT_NE(hud.getInvincibleButton(), nullptr);
    EXPECT_NE(hud.getScoreText(), nullptr);
    EXPECT_NE(hud.getBloodNumberText(), nullptr);
    EXPECT_NE(hud.getSprintNumberText(), nullptr);
    EXPECT_NE(hud.getInvincibleNumberText(), nullptr);
    EXPECT_NE(hud.getCrystalImage(), nullptr);
    EXPECT_NE(hud.getCrystalPanel(), nullptr);
    EXPECT_NE(hud.getPowerBar(), nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_NE(hud.getLifeIcon(i), nullptr);
    for (engine::ui::Button* b :
         {hud.getPauseButton(), hud.getBloodButton(), hud.getSprintButton(), hud.getInvincibleButton()}) {
        EXPECT_TRUE(b->isPressedActionEnabled());
        EXPECT_FLOAT_EQ(b->getZoomScale(), -0.1f);
    }
}

TEST_F(Hud, LivesShowTheFirstIconsOnly) {
    // The panel shows as many icons as there are lives, counted from index 0: two lives show the
    // first two and hide the third. Counts above three show all of them and negative ones none, so
    // callers need not limit the number.
    struct Case {
        int lives;
        bool shown[3];  // blood_3, blood_2, blood_1
    } cases[] = {{4, {true, true, true}},   {3, {true, true, true}},    {2, {true, true, false}},
                 {1, {true, false, false}}, {0, {false, false, false}}, {-1, {false, false, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lives);
        hud.showLives(c.lives);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(hud.getLifeIcon(i)->isVisible(), c.shown[i]) << i;
    }
}

TEST_F(Hud, CountersAndControls) {
    // Numbers are written as they come, without limits or padding; even -2 appears with its sign.
    hud.updateTexts(12345, 0, 7, -2);
    EXPECT_EQ(hud.getScoreText()->getString(), "12345");
    EXPECT_EQ(hud.getBloodNumberText()->getString(), "0");
    EXPECT_EQ(hud.getSprintNumberText()->getString(), "7");
    EXPECT_EQ(hud.getInvincibleNumberText()->getString(), "-2");
    hud.setGaugePercent(35.f);
    EXPECT_FLOAT_EQ(hud.getPowerBar()->getPercent(), 35.f);

    // Hiding the controls also disables them, and takes the item counts and their badges along.
    // The score is no control and stays visible.
    hud.setControlsShown(false);
    for (engine::ui::Button* b :
         {hud.getPauseButton(), hud.getBloodButton(), hud.getSprintButton(), hud.getInvincibleButton()}) {
        EXPECT_FALSE(b->isVisible());
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_FALSE(hud.getBloodNumberText()->isVisible());
    for (const char* badge : {"blood_badge", "sprint_badge", "invincible_badge"})
        EXPECT_FALSE(engine::ui::findWidgetByName(hud.getRoot(), badge)->isVisible()) << badge;
    EXPECT_TRUE(hud.getScoreText()->isVisible());
    hud.setControlsShown(true);
    EXPECT_TRUE(hud.getPauseButton()->isVisible());
    EXPECT_TRUE(hud.getInvincibleButton()->isEnabled());
    EXPECT_TRUE(hud.getInvincibleNumberText()->isVisible());
    EXPECT_TRUE(engine::ui::findWidgetByName(hud.getRoot(), "sprint_badge")->isVisible());
}

TEST_F(Hud, ButtonsRunTheirActionThenClick) {
    std::vector<std::string> order;
    // The actions are given in a different order from the taps below, so two buttons wired to each
    // other's action would show up in the recorded order.
    hud.setActions([&]() { order.push_back("pause"); }, [&]() { order.push_back("blood"); },
                   [&]() { order.push_back("sprint"); }, [&]() { order.push_back("invincible"); });
    // Each action records how many clicks had played before it.
    for (engine::ui::Button* b :
         {hud.getInvincibleButton(), hud.getBloodButton(), hud.getSprintButton(), hud.getPauseButton()}) {
        // The difference is compared, not the total, because clicks of earlier turns stay in the
        // log.
        const int before = countPlayed("music/button.mp3");
        tapWidget(b);
        EXPECT_EQ(countPlayed("music/button.mp3"), before + 1);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"invincible", "blood", "sprint", "pause"}));
    // A hidden, disabled button takes no tap.
    hud.setControlsShown(false);
    tapWidget(hud.getPauseButton());
    // The tap on the hidden pause button must leave the four recorded actions as they are.
    EXPECT_EQ(order.size(), 4u);
}

}  // namespace
