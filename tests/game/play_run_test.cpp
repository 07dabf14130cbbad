// A run of the real play scene around the motion: the cannon's automatic and
// tapped shot, the second jump, boost ladders, the gauge and super mode, the
// end of lives and both kinds of revival with the countdown, the HUD buttons,
// pausing (button and back key) and the pause layer's three ways out.

#include <cmath>
#include <string>
#include <vector>

#include "engine/label/Label.h"
#include "engine/platform/UserDefault.h"
#include "engine/ui/Button.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/MusicManager.h"
#include "game/screens/PauseLayer.h"
#include "play_scene_support.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using namespace playtest;

namespace {

// Looks only at the scene's direct children and returns the first whose dynamic type is T or
// derives from it, or null if there is none. The tests also use the null result as proof that a
// layer has gone.
template <class T>
T* overlay(engine::Node* scene) {
    for (engine::Node* child : scene->getChildren())
        if (T* t = dynamic_cast<T*>(child)) return t;
    return nullptr;
}

// Finds the revival countdown simply as the first Label that is a direct child of the scene, so a
// second Label added straight to the scene would confuse the countdown tests.
engine::Label* countdownLabel(engine::Node* scene) { return overlay<engine::Label>(scene); }

class Run : public PlayScene {
protected:
    void SetUp() override {
        startRun();
        kernel = GameKernel::getInstance();
    }
    // Read through the current scene at each call, because some tests call startRun() a second
    // time and a panel kept from the first run would belong to the wrong scene.
    PlayerInfoPanel& hud() { return scene->getPlayerInfoPanel(); }
    // Half the content size is the middle in the node's own space; converting it to world space
    // takes in the offsets of its parents, which a nested HUD or pause widget needs.
    engine::Vec2 centre(engine::Node* n) {
        const engine::Size s = n->getContentSize();
        return n->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
    }
    // The tap is only queued at first; the one frame that follows delivers it, so callers can
    // check its effect straight away.
    void tapWidget(engine::Node* n) {
        queueTap(centre(n));
        frames(1);
    }
    // Frames until the frog passes its apex (the just-shot mark goes then).
    void toApex() {
        // A start speed of zero is the sign that the rise is over. The limit of 300 frames turns a
        // frog that keeps rising into a failed assertion instead of an endless loop.
        for (int i = 0; i < 300 && scene->getStartSpeed() > 0.f; ++i) frames(1);
        ASSERT_FLOAT_EQ(scene->getStartSpeed(), 0.f);
    }
    // The controls back after the shot, the field parked and the frog bouncing
    // on one low ladder (below the scroll line: no scrolling, no fall-out).
    void settle() {
        // The firing pose takes 0.4 s, which is 24 frames at 60 a second, so 30 frames are enough
        // for the HUD buttons to be usable again.
        frames(30);
        // Parking comes before placing, so that ladder 0 keeps the position given to it last.
        parkField();
        placeLadder(0, 320.f, 40.f);
        scene->placeFrogForTesting(engine::Vec2(320.f, topOf(0) + 5.f));
        frames(1);
    }
    // A boost ladder whose line lies `above` pixels above the frog, under it in
    // x. The pass is tested after the frame's move, against the next one.
    void boostLadderAbove(float above) {
        parkField();
        // With the frog at y 300, a frog height of 80 and `above` 60, the ladder goes to 300 + 60
        // + 40 = 400.
        const float y = frogPos().y + above + frogH() / 2.f;
        placeLadder(0, frogPos().x, y);
    }
    GameKernel* kernel = nullptr;
};

TEST_F(Run, WithoutATapTheCannonShootsExactly215SecondsAfterItArrives) {
    EXPECT_TRUE(scene->getIsFrogDown());
    EXPECT_FALSE(hud().getPauseButton()->isVisible());
    EXPECT_FALSE(hud().getBloodNumberText()->isVisible());
    int arrived = -1, shot = -1;
    // Both marks hold -1 until their event is seen, then the frame number counted from the start
    // of the run. The loop ends at the shot, or after 400 frames if none comes, and then the
    // checks below fail.
    for (int f = 1; f <= 400 && shot < 0; ++f) {
        frames(1);
        if (arrived < 0 && scene->getIsInCannon()) arrived = f;
        if (!scene->getIsFrogDown()) shot = f;
    }
    // One second is 60 frames, and the frame that starts the action adds no time, hence 61.
    EXPECT_EQ(arrived, 61) << "one second up; an action's first frame takes no time";
    // 2.15 × 60 = 129. Taking the difference keeps the length of the rise out of this check.
    EXPECT_EQ(shot - arrived, 129) << "2.15 s at 60 frames a second";
    EXPECT_FALSE(scene->getIsInCannon());
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), GameScene::s_fCANNON_SPEED);
    EXPECT_TRUE(kernel->getIfHasJustBeenShot());
    EXPECT_EQ(played("music/game_scene_shoot.mp3"), 1);
    // The controls come back when the firing pose has played (0.4 s), and the
    // cannon is back below the screen 1 s later.
    frames(20);
    // Twenty frames after the shot is about 0.33 s, still inside the 0.4 s pose; the ten frames
    // that follow bring it to 0.5 s, past its end.
    EXPECT_FALSE(hud().getPauseButton()->isVisible());
    frames(10);
    EXPECT_TRUE(hud().getPauseButton()->isVisible());
    EXPECT_TRUE(hud().getSprintButton()->isEnabled());
    EXPECT_TRUE(hud().getBloodNumberText()->isVisible());
    // This makes 92 frames since the shot, a little over 1.5 s, while the pose and the way down
    // together need 1.4 s, or 84 frames.
    frames(62);
    EXPECT_NEAR(scene->getCannonLayer()->getPositionY(), CannonLauncher::hiddenPoint(0.f).y, 1e-3);
}

TEST_F(Run, ATapInTheCannonShootsAtOnceIsNoSecondJumpAndCancelsTheAutomaticShot) {
    // A tap while the cannon still rises does nothing at all.
    frames(30);
    // Thirty frames is half of the rise, so the cannon is not yet in place. Were this tap
    // remembered or taken as a second jump, the two checks after the next frame would show it.
    queueTap();
    frames(1);
    EXPECT_TRUE(scene->getIsFrogDown());
    EXPECT_FALSE(kernel->getHasUsedJump());
    launch();
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), GameScene::s_fCANNON_SPEED);
    EXPECT_FALSE(kernel->getHasUsedJump());
    EXPECT_EQ(played("music/game_scene_second_jump.mp3"), 0);
    EXPECT_FALSE(scene->getCannon().isAutoShotPending());
    // Five seconds is well beyond the 2.15 s wait, so an automatic shot left pending would have
    // played the shooting sound a second time by now.
    frames(300);
    EXPECT_EQ(played("music/game_scene_shoot.mp3"), 1);
}

TEST_F(Run, OneSecondJumpPerLandingOrBoost) {
    // Starts a second run over the one from SetUp, this time with boost ladders. The scene must be
    // read again after this, while the kernel pointer goes on being used.
    startRun(LADDER_BOOST);
    launch();
    toApex();
    frames(5);
    queueTap();
    frames(1);
    EXPECT_TRUE(kernel->getHasUsedJump());
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), kernel->getJumpSpeed());
    EXPECT_EQ(played("music/game_scene_second_jump.mp3"), 1);
    EXPECT_EQ(scene->getFrogAnim()->getCurrent(0)->getAnimationName(), "2duantiao");
    // Again in the air: nothing (with nothing near to land on or pass).
    parkField();
    frames(10);
    // An accepted jump would restart the jump clock, so a time that has grown after the tap shows
    // that the tap changed nothing.
    const float time = scene->getJumpTime();
    queueTap();
    frames(1);
    EXPECT_GT(scene->getJumpTime(), time);
    EXPECT_EQ(played("music/game_scene_second_jump.mp3"), 1);
    // A boost ladder passed from below gives the jump back.
    boostLadderAbove(60.f);
    // Stops in the very frame that gives the jump back, so the start speed read next is the one
    // set by the boost.
    for (int i = 0; i < 30 && kernel->getHasUsedJump(); ++i) frames(1);
    EXPECT_FALSE(kernel->getHasUsedJump());
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), GameScene::s_fBOOST_SPEED);
    queueTap();
    frames(1);
    EXPECT_EQ(played("music/game_scene_second_jump.mp3"), 2);
}

TEST_F(Run, ALandingGivesTheSecondJumpBack) {
    launch();
    settle();
    // In the air above the low ladder: one second jump, then nothing until it lands.
    for (int i = 0; i < 40 && scene->getStartSpeed() > 0.f; ++i) frames(1);
    // The loop above ends at the apex or after 40 frames, whichever comes first; this tap uses up
    // the one second jump of this flight.
    queueTap();
    frames(1);
    ASSERT_TRUE(kernel->getHasUsedJump());
    clearAudio();
    // Taps in each frame of the fall, the landing frame included. None may jump: a jump would be
    // heard in the log cleared above, and one in the landing frame would set the mark again.
    for (int i = 0; i < 200 && kernel->getHasUsedJump(); ++i) {
        queueTap();
        frames(1);
    }
    EXPECT_FALSE(kernel->getHasUsedJump()) << "landed";
    EXPECT_EQ(played("music/game_scene_second_jump.mp3"), 0);
    EXPECT_EQ(played("music/ladder_effect1.mp3"), 1);
    queueTap();
    frames(1);
    EXPECT_TRUE(kernel->getHasUsedJump());
    EXPECT_EQ(played("music/game_scene_second_jump.mp3"), 1);
}

TEST_F(Run, ABoostLadderDuringTheCannonsRiseThrowsAt15) {
    startRun(LADDER_BOOST);
    launch();
    frames(3);
    // The current speed is the start speed minus 17 times the jump time, so 0.05 s costs 0.85. The
    // frog must still be faster than 15 here, or the test would not show that the boost also
    // replaces a faster rise with a slower one.
    ASSERT_GT(scene->getStartSpeed() - 17.f * scene->getJumpTime(), 15.f);
    boostLadderAbove(60.f);
    for (int i = 0; i < 10 && scene->getStartSpeed() != GameScene::s_fBOOST_SPEED; ++i) frames(1);
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), GameScene::s_fBOOST_SPEED);
    // The boost restarts the jump clock as well as the speed. Less than two frames on the clock
    // means that it began again at the pass, not at the shot.
    EXPECT_LT(scene->getJumpTime(), 2 * kDt);
}

TEST_F(Run, TwentyCrystalsFillTheGaugeAndSuperModeRunsFiveSeconds) {
    launch();
    clearAudio();
    for (int i = 0; i < 20; ++i) kernel->gainAGold(true);
    ASSERT_FLOAT_EQ(kernel->getPowerGauge(), GameKernel::s_fFULL_ENERGY_VALUE);
    int started = -1;
    // The kernel's gauge is full already, but the bar follows the scene's own displayed value, so
    // the two are compared in each frame until super mode starts.
    for (int f = 1; f <= 120 && started < 0; ++f) {
        frames(1);
        if (kernel->getIsOnsuperMode()) started = f;
        else
            EXPECT_FLOAT_EQ(hud().getPowerBar()->getPercent(), scene->getDisplayedPowerGauge());
    }
    ASSERT_GT(started, 0);
    EXPECT_LE(started, 101);
    EXPECT_FLOAT_EQ(kernel->getPowerGauge(), 0.f);
    EXPECT_FLOAT_EQ(scene->getDisplayedPowerGauge(), 0.f);
    EXPECT_TRUE(scene->getPrinceLayer()->isVisible());
    EXPECT_FALSE(scene->getFrogAnim()->isVisible());
    EXPECT_TRUE(scene->getTransformAnim()->isVisible());
    EXPECT_EQ(scene->getPrinceAnim()->getCurrent(0)->getAnimationName(), "wangzichongci");
    EXPECT_EQ(played("music/game_scene_rush_01.mp3"), 1);
    EXPECT_EQ(played("music/game_scene_rush_02.mp3"), 1);
    EXPECT_NE(MusicManager::getInstance()->getSuperModeEffectId(), 0u);

    // Constant-speed flight, the bar draining with the time left.
    const float heightAtStart = kernel->getCurrentHeight();
    frames(60);
    // 1500 px in 60 frames is 25 px a frame, so the tolerance of 40 allows for an offset of one
    // frame but not of two.
    EXPECT_NEAR(kernel->getCurrentHeight() - heightAtStart, 1500.f, 40.f);
    // One of the five seconds has gone, which leaves 4/5, or 80 percent.
    EXPECT_NEAR(hud().getPowerBar()->getPercent(), 80.f, 1.f);
    int ended = -1;
    for (int f = 1; f <= 300 && ended < 0; ++f) {
        frames(1);
        // Sixty frames of super mode were already run for the height check, so they are added to
        // this loop's own count.
        if (!kernel->getIsOnsuperMode()) ended = f + 60;
    }
    EXPECT_NEAR(ended, 300, 2) << "five seconds";
    // The kernel's end resets the scene, the next HUD step brings the frog back.
    bool stopped = false;
    // A stop counts only if it names the id of the looping super mode effect. The id is asked for
    // after the mode has ended, so the music manager has to keep it until then.
    for (const auto& c : engine::AudioEngine::getInstance()->getLog())
        stopped |= c.kind == engine::AudioCall::Kind::STOP_EFFECT &&
                   c.id == MusicManager::getInstance()->getSuperModeEffectId();
    EXPECT_TRUE(stopped);
    frames(1);
    EXPECT_FALSE(scene->getPrinceLayer()->isVisible());
    EXPECT_TRUE(scene->getFrogAnim()->isVisible());
    EXPECT_GT(scene->getStartSpeed(), 0.f);
    EXPECT_LE(scene->getStartSpeed(), 15.f);
}

// The end of lives and the revival, for the two ways of losing the last life.
TEST_F(Run, LastLifeLostByDamageFreezesTheRunAndARevivalBouncesTheFrogUp) {
    launch();
    toApex();
    frames(3);
    // lifeChange takes a difference, not a new value: minus the current number of lives brings
    // them to zero.
    kernel->lifeChange(-kernel->getPlayerBlood());
    frames(1);
    EXPECT_TRUE(scene->getIsGameOver());
    EXPECT_TRUE(scene->getIsPaused());
    EXPECT_FALSE(hud().isVisible());
    GameOverLayer* offer = overlay<GameOverLayer>(scene);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->getLocalZOrder(), 100);
    EXPECT_EQ(offer->getGameScene(), static_cast<GameSceneDelegate*>(scene));
    const engine::Vec2 frozen = frogPos();
    frames(60);
    EXPECT_EQ(frogPos(), frozen);
    EXPECT_EQ(overlay<GameOverLayer>(scene), offer) << "one offer only";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(hud().getLifeIcon(i)->isVisible());

    scene->rebirth();
    // The label must exist as soon as rebirth() returns, since no frame has run in between.
    engine::Label* label = countdownLabel(scene);
    ASSERT_NE(label, nullptr);
    scene->rebirth();  // asked again during the countdown: one revival
    int labels = 0;
    for (engine::Node* child : scene->getChildren()) labels += dynamic_cast<engine::Label*>(child) ? 1 : 0;
    EXPECT_EQ(labels, 1);
    std::vector<std::string> shown;
    int resumed = -1;
    for (int f = 1; f <= 240 && resumed < 0; ++f) {
        frames(1);
        // The resume check comes before the label is read, because the label leaves the scene when
        // the run resumes and the pointer could no longer be used.
        if (!scene->getIsPaused()) {
            resumed = f;
            break;
        }
        // Records a text only when it differs from the last one, so the long countdown shrinks to
        // its three steps.
        if (shown.empty() || shown.back() != label->getString()) shown.push_back(label->getString());
        EXPECT_EQ(frogPos(), frozen);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1"}));
    // The first frame adds no time, as with the cannon's rise, so the run resumes in frame 181 and
    // 180 frames make the 3.0 s.
    EXPECT_EQ(resumed - 1, 180) << "3.0 s after the revival was asked for";
    EXPECT_EQ(countdownLabel(scene), nullptr);
    EXPECT_FALSE(scene->getIsGameOver());
    EXPECT_EQ(kernel->getPlayerBlood(), 3);
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), GameScene::s_fBOUNCE_SPEED);
    EXPECT_EQ(scene->getJumpOrigin(), frozen);
}

TEST_F(Run, LastLifeLostByFallingOutComesBackThroughTheCannonWithThreeLives) {
    launch();
    toApex();
    // Leaves exactly one life: with three lives the change is 1 - 3 = -2. The fall that follows
    // then takes the last one.
    kernel->lifeChange(1 - kernel->getPlayerBlood());
    parkField();
    scene->placeFrogForTesting(engine::Vec2(200.f, -140.f));
    for (int i = 0; i < 60 && !scene->getIsGameOver(); ++i) frames(1);
    ASSERT_TRUE(scene->getIsGameOver());
    EXPECT_TRUE(scene->getIsFrogDown());
    EXPECT_EQ(kernel->getPlayerBlood(), 0);
    EXPECT_FALSE(scene->getCannon().isAutoShotPending()) << "no cannon without a life";

    scene->rebirth();
    int shownFour = 0;
    for (int f = 0; f < 200; ++f) {
        frames(1);
        int icons = 0;
        for (int i = 0; i < 3; ++i) icons += hud().getLifeIcon(i)->isVisible() ? 1 : 0;
        shownFour += kernel->getPlayerBlood() > 3 && icons > 3 ? 1 : 0;
    }
    EXPECT_EQ(shownFour, 0);
    EXPECT_EQ(kernel->getPlayerBlood(), 3);
    EXPECT_FALSE(scene->getIsGameOver());
    EXPECT_TRUE(scene->getIsFrogDown());
    EXPECT_TRUE(scene->getCannon().isAutoShotPending()) << "the cannon comes for the frog";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(hud().getLifeIcon(i)->isVisible());
    // The countdown ended at about frame 181 of the 200 above. Cannon rise and wait take 61 + 129
    // = 190 frames, so the shot comes well inside this loop's limit.
    for (int i = 0; i < 200 && scene->getIsFrogDown(); ++i) frames(1);
    EXPECT_FALSE(scene->getIsFrogDown());
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), GameScene::s_fCANNON_SPEED);
}

TEST_F(Run, ARevivalIsOnlyForARunThatIsOver) {
    launch();
    settle();
    kernel->lifeChange(-1);
    scene->rebirth();
    // 240 frames outlast a countdown of 180, so a wrongly accepted revival would have restored the
    // third life by now.
    frames(240);
    EXPECT_EQ(countdownLabel(scene), nullptr);
    EXPECT_EQ(kernel->getPlayerBlood(), 2);
}

TEST_F(Run, ConsumableButtonsAreReportedAndClickEvenWithNothingToUse) {
    launch();
    settle();
    std::vector<std::string> uses;
    // The sink holds a reference to the local `uses`, so the previous sink has to be put back
    // before this test returns.
    QXTalkingDataHandle::Sink previous = QXTalkingDataHandle::setSink([&](const QXTalkingDataHandle::Report& r) {
        if (r.kind == QXTalkingDataHandle::ReportKind::ItemUse) uses.push_back(r.name + "x" + std::to_string(r.count));
    });
    // The member pointer serves twice: it reads the stock of the button's item and tells the loop
    // below which use function empties that stock.
    struct Case {
        engine::ui::Button* button;
        int (GameKernel::*owned)() const;
        const char* report;
    } cases[] = {{hud().getBloodButton(), &GameKernel::getBloodItemNumber, "recoveryx1"},
                 {hud().getSprintButton(), &GameKernel::getRushItemNumber, "rushx1"},
                 {hud().getInvincibleButton(), &GameKernel::getUnbeatableItemNumber, "unbeatablex1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // The stock is emptied through the kernel, not the button. Whatever this reports or plays
        // is cleared afterwards, so that only the tap itself is counted.
        while ((kernel->*c.owned)() > 0) {
            if (c.owned == &GameKernel::getBloodItemNumber) kernel->useABloodItem();
            if (c.owned == &GameKernel::getRushItemNumber) kernel->useARushItem();
            if (c.owned == &GameKernel::getUnbeatableItemNumber) kernel->useAnUnBeatableItem();
        }
        uses.clear();
        clearAudio();
        const int lives = kernel->getPlayerBlood();
        tapWidget(c.button);
        EXPECT_EQ(uses, (std::vector<std::string>{c.report}));
        EXPECT_EQ(played("music/button.mp3"), 1);
        EXPECT_EQ(kernel->getPlayerBlood(), lives);
        EXPECT_FALSE(ItemManager::getInstance()->getIsRushing());
    }
    QXTalkingDataHandle::setSink(previous);
}

TEST_F(Run, HudShowsTheRunsCounters) {
    launch();
    frames(2);
    EXPECT_EQ(hud().getScoreText()->getString(), std::to_string(kernel->getScore()));
    EXPECT_EQ(hud().getSprintNumberText()->getString(), std::to_string(kernel->getRushItemNumber()));
    kernel->gainRushItems(2);
    frames(1);
    EXPECT_EQ(hud().getSprintNumberText()->getString(), std::to_string(kernel->getRushItemNumber()));
    kernel->lifeChange(-1);
    frames(1);
    // The icons count from zero: with two of three lives left, icons 0 and 1 show and icon 2 is
    // hidden.
    EXPECT_TRUE(hud().getLifeIcon(1)->isVisible());
    EXPECT_FALSE(hud().getLifeIcon(2)->isVisible());
}

// Starts each test with the frog bouncing on the low ladder and the controls back, since the pause
// button is hidden until the firing pose has ended. The audio log is cleared last, so sound counts
// begin at zero.
class Pause : public Run {
protected:
    void SetUp() override {
        Run::SetUp();
        launch();
        settle();
        clearAudio();
    }
    PauseLayer* pauseLayer() { return overlay<PauseLayer>(scene); }
    // The pause layer must be open, because its layout is used without a null check. The failed
    // assertion ends only this helper, not the calling test.
    void tapPauseWidget(const char* name) {
        engine::ui::Widget* w = engine::ui::findWidgetByName(pauseLayer()->getLayout(), name);
        ASSERT_NE(w, nullptr);
        tapWidget(w);
    }
};

TEST_F(Pause, PauseFreezesTheRunAndContinueResumesIt) {
    tapWidget(hud().getPauseButton());
    EXPECT_TRUE(scene->getIsPaused());
    ASSERT_NE(pauseLayer(), nullptr);
    EXPECT_EQ(pauseLayer()->getLocalZOrder(), 100);
    EXPECT_EQ(played("music/button.mp3"), 1);
    const engine::Vec2 frozen = frogPos();
    const int score = kernel->getScore();
    // A tap away from the pause widgets: if it reached the scene below, it would be taken as a
    // second jump.
    queueTap(engine::Vec2(20.f, 600.f));
    frames(30);
    EXPECT_EQ(frogPos(), frozen);
    EXPECT_EQ(kernel->getScore(), score);
    EXPECT_FALSE(kernel->getHasUsedJump()) << "touches stop at the pause layer";
    tapPauseWidget("continue");
    EXPECT_FALSE(scene->getIsPaused());
    EXPECT_EQ(pauseLayer(), nullptr);
    EXPECT_EQ(played("music/button.mp3"), 2);
    frames(2);
    EXPECT_NE(frogPos(), frozen);
}

TEST_F(Pause, BackKeyPausesOnlyWhileThePauseButtonCouldBePressed) {
    engine::Director::getInstance()->queueKeyReleased(engine::KeyCode::KEY_BACK);
    frames(1);
    EXPECT_TRUE(scene->getIsPaused());
    ASSERT_NE(pauseLayer(), nullptr);
    // Again while paused: still one layer.
    engine::Director::getInstance()->queueKeyReleased(engine::KeyCode::KEY_BACKSPACE);
    frames(1);
    int layers = 0;
    for (engine::Node* child : scene->getChildren()) layers += dynamic_cast<PauseLayer*>(child) ? 1 : 0;
    EXPECT_EQ(layers, 1);
    tapPauseWidget("continue");
    ASSERT_FALSE(scene->getIsPaused());
    // While the cannon holds the frog the pause button is hidden: no pause.
    parkField();
    // Putting the frog below the screen makes it fall out, which brings the cannon. The 90 frames
    // of the loop cover the rise of 61.
    scene->placeFrogForTesting(engine::Vec2(320.f, -160.f));
    for (int i = 0; i < 90 && !scene->getIsInCannon(); ++i) frames(1);
    ASSERT_TRUE(scene->getIsInCannon());
    engine::Director::getInstance()->queueKeyReleased(engine::KeyCode::KEY_BACK);
    frames(1);
    EXPECT_FALSE(scene->getIsPaused());
}

engine::Scene* running() { return engine::Director::getInstance()->getRunningScene(); }

TEST_F(Pause, AgainSavesAndStartsANewRunAtOnce) {
    tapWidget(hud().getPauseButton());
    // The stored gold is made to differ from the kernel's by 9, so the two can agree afterwards
    // only if "again" really saved.
    engine::UserDefault::getInstance().setIntegerForKey(GameKernel::s_sPLAYER_GOLD, kernel->getPlayerTotalGold() + 9);
    kernel->dealWithHeightAndScore(500.f);
    clearAudio();
    tapPauseWidget("again");
    EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(GameKernel::s_sPLAYER_GOLD), kernel->getPlayerTotalGold());
    EXPECT_EQ(kernel->getScore(), 0) << "a new game in the kernel";
    EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), MusicManager::s_nScene_ID_GAME_SCENE);
    EXPECT_EQ(played("music/button.mp3"), 1);
    bool music = false;
    for (const auto& c : engine::AudioEngine::getInstance()->getLog())
        music |= c.kind == engine::AudioCall::Kind::PLAY_MUSIC;
    EXPECT_TRUE(music) << engine::AudioEngine::getInstance()->describeLog();
    // Only the pointers are compared, as the old scene may be gone already. The single frame of
    // the tap was enough for the change, with no loading scene between.
    EXPECT_NE(running(), scene);
    EXPECT_NE(dynamic_cast<GameScene*>(running()), nullptr);
}

TEST_F(Pause, HomeSavesAndLeavesThroughTheLoadingScene) {
    tapWidget(hud().getPauseButton());
    clearAudio();
    tapPauseWidget("home");
    EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), MusicManager::s_nScene_ID_WELCOME);
    EXPECT_EQ(played("music/button.mp3"), 1);
    // Unlike "again", the way home is checked one frame after the tap, when the loading scene must
    // be running.
    frames(1);
    EXPECT_NE(dynamic_cast<LoadingScene*>(running()), nullptr);
}

}  // namespace
