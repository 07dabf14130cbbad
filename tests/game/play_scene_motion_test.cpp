// The frog's motion through the real play scene: rises and falls in the
// kernel's units, the camera rule, tilt steering and wrap-around, landings on
// every ladder kind, moving ladders and the fall-out below the screen.

#include <cmath>

#include "engine/actions/Actions.h"
#include "play_scene_support.h"

using namespace playtest;

namespace {

// Places the frog, starts a rise or a fall and compares where it ends up with the arithmetic of
// the arc or with the scene's state. A vertical offset is 100 * (v * t - a * t * t / 2) from the
// jump origin, with the start speed above zero in a rise and zero in a fall; the first frame of
// either is at t = 0 and moves nothing. Some tests run real frames, while most landing tests set
// the frog's last and present positions by hand and call the ladder check directly. Ladders, items
// and lives sit in singleton managers, so the tests begin with a fresh run.
class Motion : public PlayScene {};

TEST_F(Motion, ARunStartsWithTheFrogShotUpFromTheBottomEdge) {
    startLaunchedRun();
    launch();
    EXPECT_FALSE(scene->getIsFrogDown());
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), GameScene::s_fCANNON_SPEED);
    EXPECT_TRUE(GameKernel::getInstance()->getIfHasJustBeenShot());
    EXPECT_EQ(played("music/game_scene_shoot.mp3"), 1);
    EXPECT_GT(LadderManager::getInstance()->getLadders().size(), 5u);
    // The just-shot mark lasts until the apex of that rise.
    // A rise at 27 decelerating at 17 lasts about 1.6 s and climbs about 2144 px;
    // above the scroll line the world scrolls and the climb is scored.
    int n = 0;
    // The start speed drops to zero at the apex and ends the loop; the limit of 200 keeps a rise
    // that never ends from hanging the test.
    while (scene->getStartSpeed() > 0.f && n < 200) {
        EXPECT_TRUE(GameKernel::getInstance()->getIfHasJustBeenShot());
        frames(1);
        ++n;
    }
    // 27 / 17 s is 95.3 frames, rounded up to 96. The loop counts 95 of them, as the rise is
    // already one frame old when it begins.
    EXPECT_EQ(n + 1, static_cast<int>(std::ceil((27.0 / 17.0) / kDt)));
    EXPECT_FALSE(GameKernel::getInstance()->getIfHasJustBeenShot());
    EXPECT_LE(frogPos().y, scene->getScrollLineY() + 30.f) << "the frog stays at the scroll line while the world scrolls";
    // 100 * 27 * 27 / (2 * 17) is 2144. The part above 480 counts a second time, which gives 2144
    // + 1664 = 3808.
    EXPECT_NEAR(GameKernel::getInstance()->getCurrentHeight(), 2144.f + (2144.f - 480.f), 40.f)
        << "the first rise of a scene reports its climb twice above the scroll line";
}

TEST_F(Motion, AnOrdinaryRisePeaksAbout389AboveItsOriginInTheFrameThatReachesTheApexTime) {
    startLaunchedRun();
    launch();
    parkField();
    // Low enough that the whole rise stays below the scroll line.
    scene->placeFrogForTesting(engine::Vec2(320.f, 50.f));
    scene->frogStepAndJump(11.5f);
    float peak = 0.f;
    int frame = 0;
    float lastY = frogPos().y;
    double time = 0.0;
    // Runs until the scene itself ends the rise; the frame limit is a guard against an endless
    // loop.
    while (scene->getStartSpeed() > 0.f && frame < 100) {
        frames(1);
        ++frame;
        time += kDt;
        // Measured from the starting height of 50, and kept as a maximum because the apex can fall
        // between two frames.
        peak = std::max(peak, frogPos().y - 50.f);
        if (frame == 1) {
            EXPECT_FLOAT_EQ(frogPos().y, lastY) << "the first frame of a rise does not move the frog";
        }
    }
    // The rise ends on the first frame whose advanced time reaches 11.5 / 17.
    EXPECT_EQ(frame, static_cast<int>(std::ceil((11.5 / 17.0) / kDt - 1e-6)));
    // 100 * 132.25 / 34 is 389; the tolerance of one pixel covers the distance between the true
    // apex and the nearest frame.
    EXPECT_NEAR(peak, 100.0 * 11.5 * 11.5 / (2 * 17.0), 1.0);
    // At the apex the fall begins as a new arc, with its clock at zero and its origin where the
    // frog is.
    EXPECT_FLOAT_EQ(scene->getJumpTime(), 0.f);
    EXPECT_EQ(scene->getJumpOrigin(), frogPos());
}

}  // namespace

namespace {

class Landing : public PlayScene {
protected:
    // Ladder 0 alone at (x, 300); the frog's feet go from `above` over its top to `at` (both relative to the top).
    void arrange(LadderType kind, float x = 320.f) {
        // The kind goes into the run's setup, so ladder 0 is built as that kind; it is put in
        // place last, after the rest of the field has been parked.
        startLaunchedRun(kind);
        parkField();
        placeLadder(0, x, 300.f);
    }
    // placeFrogForTesting also sets the position the check remembers from last time, while
    // setPosition moves just the node. The check thus sees one step: with the top at 310, before 4
    // and after -3, the feet go from 314 to 307.
    void crossTop(float frogX, float before, float after) {
        const float top = topOf(0);
        scene->placeFrogForTesting(engine::Vec2(frogX, top + before));
        scene->getFrog()->setPosition(frogX, top + after);
        scene->checkIfStandAtLadder();
    }
};

TEST_F(Landing, EveryLadderKindAnswersAFallOntoItsTop) {
    struct Case {
        const char* name;
        LadderType kind;
        int opacity;      // -1: leave as built
        bool stoodOnBefore;
        bool jumps;
        const char* sound;  // null: none
        const char* ladderAnim;
        bool markCleared;
        bool stoodOnAfter;
        float sink;
    };
    // Opacity 51 holds the frog and 50 does not, so the pair pins the limit of a twinkling ladder.
    // Broken and fake ladders appear twice because their answer depends on whether they have been
    // crossed before.
    const Case cases[] = {
        {"normal", LADDER_NORMAL, -1, false, true, "music/ladder_effect1.mp3", "common", true, false, 0.f},
        {"boost from above", LADDER_BOOST, -1, false, true, "music/ladder_effect2.mp3", "zhutuitaijie", true, false, 0.f},
        {"moving", LADDER_MOVE, -1, false, true, "music/ladder_effect1.mp3", "common", true, false, 0.f},
        {"twinkling at 51 holds", LADDER_TWINKLING, 51, false, true, "music/ladder_effect1.mp3", "", true, false, 0.f},
        {"twinkling at 50 lets through", LADDER_TWINKLING, 50, false, false, nullptr, "", true, false, 0.f},
        {"broken, first time", LADDER_BROKEN, -1, false, true, "music/ladder_effect2.mp3", "yicixingtaijie", true, true, 0.f},
        {"broken, already stood on", LADDER_BROKEN, -1, true, false, nullptr, "", true, true, 0.f},
        {"fake, first time", LADDER_FAKE, -1, false, false, "music/ladder_fake.mp3", "duanleitaijie", false, true, 0.f},
        {"fake, already crossed", LADDER_FAKE, -1, true, false, nullptr, "", false, true, 0.f},
        {"sinking", LADDER_SINK, -1, false, true, "music/ladder_effect1.mp3", "xiazhuitaijie", true, false, 35.f},
    };
    const char* const sounds[] = {"music/ladder_effect1.mp3", "music/ladder_effect2.mp3", "music/ladder_fake.mp3"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(c.kind);
        // A copy taken before the crossing, needed below to measure how far the ladder sank.
        const Ladder before = ladder(0);
        if (c.opacity >= 0) {
            // Running actions would go on changing the opacity, so they are stopped before the
            // value is set.
            before.node->stopAllActions();
            before.node->setOpacity(static_cast<uint8_t>(c.opacity));
        }
        if (c.stoodOnBefore) LadderManager::getInstance()->setHasStanded(0);
        // Set to true beforehand so that a landing which clears it can be told from one that
        // leaves it alone.
        GameKernel::getInstance()->setHasUsedJump(true);
        // Start speed zero means falling; it also makes the new speed after a landing easy to
        // recognise.
        scene->frogStepAndJump(0.f);
        clearAudio();
        crossTop(320.f, 4.f, -3.f);

        const Ladder after = ladder(0);
        EXPECT_EQ(scene->getStartSpeed() == GameKernel::getInstance()->getJumpSpeed(), c.jumps);
        if (c.jumps) {
            // The new arc starts at the frog's own position, here 3 px below the ladder's former
            // top; the frog is not moved up onto it.
            EXPECT_EQ(scene->getJumpOrigin(), frogPos());
        }
        // All three sounds are counted for every kind, so a wrong or additional sound fails as
        // well as a missing one.
        for (const char* s : sounds) EXPECT_EQ(played(s), c.sound && std::string(c.sound) == s ? 1 : 0) << s;
        if (after.skeleton) {
            EXPECT_EQ(currentAnim(after.skeleton), c.ladderAnim);
        }
        // The mark is cleared even where the frog does not jump, by a faded twinkling ladder or a
        // broken one already used. The two fake cases leave it set.
        EXPECT_EQ(!GameKernel::getInstance()->getHasUsedJump(), c.markCleared);
        EXPECT_EQ(after.hasStanded != 0.f, c.stoodOnAfter);
        // A sinking ladder goes down 35 px when landed on, and its node must follow the stored y.
        EXPECT_FLOAT_EQ(before.y - after.y, c.sink);
        EXPECT_FLOAT_EQ(after.node->getPositionY(), after.y);
        if (c.jumps) {
            EXPECT_EQ(currentAnim(scene->getFrogAnim()), "caitaijie");
        }
    }
}

TEST_F(Landing, TheFeetLineMustCrossTheTopFromAbove) {
    struct Case {
        const char* name;
        float before, after;  // relative to the top
        bool lands;
    };
    // A landing needs the feet strictly above the top before and at or below it now. Starting
    // exactly on the top does not count, so 0 to -5 falls through, while 5 to 0 lands.
    const Case cases[] = {
        {"lands exactly on the top", 5.f, 0.f, true},
        {"crosses below the top", 5.f, -12.f, true},
        {"was exactly on the top last frame", 0.f, -5.f, false},
        {"still above", 9.f, 1.f, false},
        {"already below", -2.f, -8.f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        arrange(LADDER_NORMAL);
        scene->frogStepAndJump(0.f);
        crossTop(320.f, c.before, c.after);
        EXPECT_EQ(scene->getStartSpeed() > 0.f, c.lands);
    }
}

TEST_F(Landing, HorizontalReachIsTheFrogsWidthNowOrAtTheLastTest) {
    arrange(LADDER_NORMAL, 320.f);
    // Half of each width, the distance between centres at which the two just touch: a ladder 120
    // wide and a frog 60 wide give 90.
    const float reach = ladder(0).width / 2.f + frogW() / 2.f;
    struct Case {
        const char* name;
        float lastX, x;
        bool lands;
    };
    // The limit itself still lands, and half a pixel beyond it does not. In the third case the
    // frog is now 40 px out of reach and lands because it was over the ladder at the last test.
    const Case cases[] = {
        {"right end on the left edge", 320.f - reach, 320.f - reach, true},
        {"just beyond the left edge", 320.f - reach - 0.5f, 320.f - reach - 0.5f, false},
        {"was over it at the last test", 320.f, 320.f + reach + 40.f, true},
        {"left end on the right edge", 320.f + reach, 320.f + reach, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ladder is arranged once for all cases, so the speed left by a landing must go back
        // to zero before the next verdict.
        scene->frogStepAndJump(0.f);
        const float top = topOf(0);
        scene->placeFrogForTesting(engine::Vec2(c.lastX, top + 3.f));
        scene->getFrog()->setPosition(c.x, top - 3.f);
        scene->checkIfStandAtLadder();
        EXPECT_EQ(scene->getStartSpeed() > 0.f, c.lands);
    }
}

TEST_F(Landing, TwoOverlappingLaddersCrossedInOneFrameBothAnswerAndTheFrogJumpsOnce) {
    arrange(LADDER_NORMAL);
    placeLadder(1, 340.f, 302.f);
    // The step is measured from the higher top. The second ladder is 2 px higher, so the feet go
    // from 4 above its top to 6 below, which is also 4 below the lower one.
    const float top = std::max(topOf(0), topOf(1));
    scene->frogStepAndJump(0.f);
    clearAudio();
    scene->placeFrogForTesting(engine::Vec2(330.f, top + 4.f));
    scene->getFrog()->setPosition(330.f, top - 6.f);
    scene->checkIfStandAtLadder();
    EXPECT_EQ(played("music/ladder_effect1.mp3"), 2);
    EXPECT_EQ(currentAnim(ladder(0).skeleton), "common");
    EXPECT_EQ(currentAnim(ladder(1).skeleton), "common");
    // Both landings set the same speed; it is not added up to 23.
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), 11.5f);
    EXPECT_EQ(scene->getJumpOrigin(), frogPos());
}

TEST_F(Landing, AFakeLadderAnswersOnceAndTheFrogFallsThrough) {
    arrange(LADDER_FAKE);
    scene->frogStepAndJump(0.f);
    clearAudio();
    crossTop(320.f, 3.f, -3.f);
    // The frog keeps falling; the next frames take it further down past the same ladder again.
    crossTop(320.f, 3.f, -3.f);
    // The first crossing marks the ladder, and the mark silences the second one although the feet
    // make the same step.
    EXPECT_EQ(played("music/ladder_fake.mp3"), 1);
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), 0.f);
}

TEST_F(Landing, AFallFromAboveLandsOnALadderThroughRealFrames) {
    arrange(LADDER_NORMAL);
    // A fall of 200 px at 20 takes about 0.45 s, some 28 frames, well below the 40 allowed.
    scene->placeFrogForTesting(engine::Vec2(320.f, topOf(0) + 200.f));
    scene->frogStepAndJump(0.f);
    int n = 0;
    while (scene->getStartSpeed() == 0.f && n < 120) {
        frames(1);
        ++n;
    }
    EXPECT_LT(n, 40);
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), 11.5f);
    EXPECT_LE(frogPos().y, topOf(0));
    // The landing is noticed in the first frame at or below the top. The frog is then falling at
    // about 15 px a frame, so 60 leaves ample room.
    EXPECT_GT(frogPos().y, topOf(0) - 60.f);
}

TEST_F(Landing, MovingLaddersTurnOnlyBeyondTheirEdgeAndCarryTheirItem) {
    arrange(LADDER_MOVE);
    const float w = ladder(0).width;
    struct Case {
        const char* name;
        float x;
        bool leftward;
        float expectedStep;  // per frame at 1/60 s: 160/60
        bool turnsLeftward;
    };
    const float s = 160.f / 60.f;
    // A ladder turns when its centre is strictly past the limit, and it already steps back in that
    // same update. With a width of 120 the limits are 580 and 60: at 580 it still moves right, at
    // 580.5 it moves left.
    const Case cases[] = {
        {"exactly at the right limit keeps going right", 640.f - w / 2.f, false, +s, false},
        {"beyond the right limit turns", 640.f - w / 2.f + 0.5f, false, -s, true},
        {"exactly at the left limit keeps going left", w / 2.f, true, -s, true},
        {"beyond the left limit turns", w / 2.f - 0.5f, true, +s, false},
        {"mid-field to the right", 300.f, false, +s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeLadder(0, c.x, 300.f);
        LadderManager::getInstance()->setIsMovingLeftWard(c.leftward, 0);
        scene->updateMoveLadderPosition(kDt);
        EXPECT_NEAR(ladder(0).x - c.x, c.expectedStep, 1e-3);
        // The stored x and the node's x must agree, as landings and drawing would otherwise
        // disagree.
        EXPECT_FLOAT_EQ(ladder(0).node->getPositionX(), ladder(0).x);
        EXPECT_EQ(ladder(0).isMovingLeftWard, c.turnsLeftward);
    }

    // A moving ladder's item rides along; a bomb later in the item list does not.
    startLaunchedRun(LADDER_MOVE, 1, 12345, ITEM_MAGNET);
    const auto ladders = LadderManager::getInstance()->getLadders();
    int carrier = -1;
    // Keeps the last ladder that carries an item; -1 remains if there is none, and the ASSERT
    // below then stops the test before it is used as an index.
    for (int i = 0; i < static_cast<int>(ladders.size()); ++i)
        if (ladders[static_cast<size_t>(i)].hasItem) carrier = i;
    ASSERT_GE(carrier, 0);
    // Ladders and items are separate lists, so the item's index has to be looked up from the
    // ladder's.
    const int j = GameScene::itemIndexForLadder(ladders, ItemManager::getInstance()->getItems(), carrier);
    ASSERT_GE(j, 0);
    // Spawned before the update, so that an item which belongs to no ladder can be seen to stay
    // where it is.
    const int bomb = spawnItem(ITEM_BOMB, 100.f, 800.f);
    const Item before = item(j);
    const float x = ladder(carrier).x;
    scene->updateMoveLadderPosition(kDt);
    const float step = ladder(carrier).x - x;
    // The ladder may be moving either way, so the size of the step is checked here, and the signed
    // step is then compared with the item's.
    EXPECT_NEAR(std::fabs(step), s, 1e-3);
    EXPECT_NEAR(item(j).x - before.x, step, 1e-3);
    EXPECT_FLOAT_EQ(item(j).node->getPositionX(), item(j).x);
    EXPECT_FLOAT_EQ(item(bomb).x, 100.f);
}

TEST_F(Landing, FallingOutBelowTheScreenCostsExactlyOneLife) {
    startLaunchedRun();
    parkField();
    GameKernel* kernel = GameKernel::getInstance();
    ASSERT_EQ(kernel->getPlayerBlood(), 3);
    // The two positions bracket the limit below the screen: at -149 nothing is lost, at -151 a
    // life goes within one frame.
    scene->placeFrogForTesting(engine::Vec2(320.f, -149.f));
    frames(1);
    EXPECT_EQ(kernel->getPlayerBlood(), 3) << "-149 is still on the playing field's edge";
    scene->placeFrogForTesting(engine::Vec2(320.f, -151.f));
    frames(1);
    EXPECT_EQ(kernel->getPlayerBlood(), 2);
    // A second and a half longer; a loss repeated in every frame out there would have used up the
    // lives.
    frames(90);
    EXPECT_EQ(kernel->getPlayerBlood(), 2);
}

class Steering : public PlayScene {};

TEST_F(Steering, ATiltSampleSetsATargetAndAVelocityOnceThenWrapsAtTheEdges) {
    startLaunchedRun();
    parkField();
    const float w = frogW();
    ASSERT_GT(w, 10.f);
    struct Case {
        const char* name;
        float startX;
        double tilt;
        float expectedX;  // the jump origin's x after one step
    };
    const float dt = kDt;
    // A tilt of 0.3 asks for 30 px over 0.05 s, and a step of 1/60 s covers a third of it, so 300
    // becomes 310. The last two cases start one such step short of the edge and arrive exactly on
    // it: with W = 80 the frog reaches 620 and comes back at 40, or reaches 20 and comes back at
    // 600.
    const Case cases[] = {
        {"no tilt keeps the x", 300.f, 0.0, 300.f},
        {"a right tilt steps a third of the way at 60 fps", 300.f, 0.3, 300.f + 30.f * (dt / 0.05f)},
        {"a left tilt", 300.f, -0.6, 300.f - 60.f * (dt / 0.05f)},
        {"reaching 640 - W/4 comes back at W/2", 640.f - w / 4.f - 10.f * (dt / 0.05f), 0.1, w / 2.f},
        {"reaching W/4 comes back at 640 - W/2", w / 4.f + 10.f * (dt / 0.05f), -0.1, 640.f - w / 2.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene->placeFrogForTesting(engine::Vec2(c.startX, 400.f));
        engine::Acceleration a;
        a.x = c.tilt;
        scene->onAccelerate(&a, nullptr);
        // The target is the present x plus 100 times the tilt, with the height unchanged; it is
        // not limited to the screen.
        EXPECT_FLOAT_EQ(scene->getTiltTarget().x, static_cast<float>(c.startX + c.tilt * 100.0));
        EXPECT_FLOAT_EQ(scene->getTiltTarget().y, 400.f);
        // Stepped by hand rather than by a frame, so gravity and further tilt samples stay out of
        // the result.
        scene->updateCharacterXPosition(dt);
        // Sideways movement goes into the jump origin, from which the arc is computed.
        EXPECT_NEAR(scene->getJumpOrigin().x, c.expectedX, 1e-3);
        if (c.tilt == 0.0) {
            EXPECT_EQ(scene->getTiltVelocity(), engine::Vec2::ZERO);
        }
    }
}

TEST_F(Steering, TiltFromTheEngineMovesTheFrogWhileItFalls) {
    startLaunchedRun();
    parkField();
    scene->placeFrogForTesting(engine::Vec2(300.f, 700.f));
    engine::Acceleration a;
    a.x = 0.5;
    engine::Director::getInstance()->setCurrentAcceleration(a);
    // Twelve frames are 0.2 s, time for about four samples of 50 px: 300 + 200 = 500, inside the
    // bounds below.
    frames(12);
    // Samples every 0.05 s, each asking for 50 px more; the frog follows.
    EXPECT_GT(frogPos().x, 400.f);
    EXPECT_LT(frogPos().x, 560.f);
    a.x = 0.0;
    engine::Director::getInstance()->setCurrentAcceleration(a);
    // A tenth of a second lets a level sample replace the last tilted one before the x is noted.
    frames(6);
    const float x = frogPos().x;
    frames(6);
    EXPECT_NEAR(frogPos().x, x, 0.5f) << "a level phone holds the frog's x";
}

TEST_F(Steering, ClimbingAboveTheScrollLineScrollsTheWorldInstead) {
    startLaunchedRun();
    parkField();
    placeLadder(0, 320.f, 700.f);
    const float line = scene->getScrollLineY();
    // The scene's first rise (the launch) reports its climb twice; after the
    // first fall every rise reports it once.
    for (int rise = 0; rise < 2; ++rise) {
        SCOPED_TRACE(rise == 0 ? "first rise" : "after a fall");
        // The first rise scrolls this ladder down, so it is put back before each pass.
        placeLadder(0, 320.f, 700.f);
        scene->placeFrogForTesting(engine::Vec2(100.f, line + 10.f));
        scene->frogStepAndJump(11.5f);
        frames(1);  // t = 0: no move
        // Noted after the still first frame, so that the ladder's drop and the height gained cover
        // the same ten frames.
        const float ladderY = ladder(0).y;
        const float height = GameKernel::getInstance()->getCurrentHeight();
        frames(10);
        EXPECT_FLOAT_EQ(frogPos().y, line + 10.f);
        // With the frog standing still, the ladder's drop is the climb: 100 * (11.5 / 6 - 8.5 /
        // 36), about 168 px. The height should then grow by about 336 in the first pass and 168 in
        // the second.
        const float climbed = ladderY - ladder(0).y;
        EXPECT_GT(climbed, 100.f);
        EXPECT_NEAR(GameKernel::getInstance()->getCurrentHeight() - height, climbed * (rise == 0 ? 2.f : 1.f), 0.5f);
        EXPECT_EQ(scene->getCountHeightWhileRising(), rise == 0);
        // One frame of falling ends the first-rise bookkeeping.
        scene->frogStepAndJump(0.f);
        frames(1);
    }
}

}  // namespace

namespace {

class Lifetime : public PlayScene {};

TEST_F(Lifetime, ASceneThatGoesLeavesNoDelegateBehindInTheManagers) {
    startRun();
    // Held as the delegate type so that it can be compared with the managers' pointers; after the
    // reset it is not used again.
    GameSceneDelegate* self = scene;
    EXPECT_EQ(GameKernel::getInstance()->getGameScene(), self);
    EXPECT_EQ(LadderManager::getInstance()->getGameScene(), self);
    EXPECT_EQ(ItemManager::getInstance()->getGameScene(), self);
    engine::Director::getInstance()->reset();  // the scene is released
    // The fixture's pointer would otherwise still refer to the released scene.
    scene = nullptr;
    EXPECT_EQ(GameKernel::getInstance()->getGameScene(), nullptr);
    EXPECT_EQ(LadderManager::getInstance()->getGameScene(), nullptr);
    EXPECT_EQ(ItemManager::getInstance()->getGameScene(), nullptr);
    // The managers go on without a scene.
    LadderManager::getInstance()->update(kDt);
    // Nothing is asserted here: the updates pass by returning normally with no delegate set.
    GameKernel::getInstance()->update(kDt);
}

}  // namespace
