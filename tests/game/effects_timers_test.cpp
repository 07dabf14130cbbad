// Item effect timers: durations by upgrade level, the values handed to the
// kernel, ending warnings and their precedence, exact expiry, stopping, and
// the stored-item rush. Levels stored for this process: jump 3, slow 1,
// blow 2, magnet 5, unbeatable 4.

#include <gtest/gtest.h>

#include "ladder_test_support.h"

using namespace fieldtest;

namespace {

// Runs the item effects without a real scene: a test starts an effect on the ItemManager
// singleton, moves it on by hand with checkEffect(dt) or addHeight, then compares the kernel's
// values, the manager's state and the calls noted by the RecordingScene. The call lists are
// compared whole, so both order and argument count. Kernel and manager are shared between tests,
// while the scene belongs to one fixture object and has to be attached before an effect starts.
class Effects : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The expected durations below rest on these levels: jump 7 s, slow 6 s, blow 6.5 s,
        // magnet 8 s and unbeatable 7.5 s.
        prepareProcess({{GameKernel::s_sPLAYER_ITEM_LEVEL_JUMP, 3},
                        {GameKernel::s_sPLAYER_ITEM_LEVEL_SLOW, 1},
                        {GameKernel::s_sPLAYER_ITEM_LEVEL_BLOW, 2},
                        {GameKernel::s_sPLAYER_ITEM_LEVEL_MAGNET, 5},
                        {GameKernel::s_sPLAYER_ITEM_LEVEL_UNBEATABLE, 4}},
                       false);
    }
    void SetUp() override {
        kernel = GameKernel::getInstance();
        kernel->startANewGame();
        im = ItemManager::getInstance();
        im->setGameScene(&scene);
    }
    void TearDown() override {
        // The manager outlives this fixture, so it must let go of the scene before the member is
        // destroyed.
        im->setGameScene(nullptr);
        drainPool();
    }

    // Frames of dt until the first one that gives a call named `name`; -1 if none within `limit`.
    int framesUntil(const std::string& name, float dt, int limit) {
        // Calls already recorded are the baseline, so only a new one ends the loop. Frames count
        // from 1.
        const size_t before = scene.count(name);
        for (int f = 1; f <= limit; ++f) {
            im->checkEffect(dt);
            if (scene.count(name) > before) return f;
        }
        return -1;
    }

    GameKernel* kernel = nullptr;
    ItemManager* im = nullptr;
    RecordingScene scene;
};

TEST_F(Effects, DurationFollowsTheUpgradeLevelAndOtherLevelsCountAsOne) {
    // Levels 1 to 5 give 6 s plus half a second for each level above the first: level 3 gives 6 +
    // 2 * 0.5 = 7. Anything outside that range gets the 6 s of level 1.
    const std::pair<int, float> table[] = {{-1, 6.f}, {0, 6.f}, {1, 6.f}, {2, 6.5f},
                                           {3, 7.f},  {4, 7.5f}, {5, 8.f}, {6, 6.f}};
    for (const auto& row : table) EXPECT_EQ(ItemManager::durationForLevel(row.first), row.second) << row.first;
    ASSERT_EQ(kernel->getJumpItemLevel(), 3);
    im->startJumpEffect();
    EXPECT_EQ(im->getEffectDuration(), 7.f);
    // The slot has to be freed first, since a different kind can't start while one is running.
    im->stopEffect();
    im->startMagnetEffect();
    EXPECT_EQ(im->getEffectDuration(), 8.f);
    im->stopEffect();
    im->startBlowingEffect();
    EXPECT_EQ(im->getEffectDuration(), 6.5f);
}

TEST_F(Effects, JumpAtLevelThreeWarnsBelow083AndEndsOnTheFrameAfterSevenSeconds) {
    im->startJumpEffect();
    EXPECT_EQ(kernel->getJumpSpeed(), 18.f);
    EXPECT_TRUE(im->getIsJumpHigh());
    // Quarter-second frames: 6.0 s leaves 1.0, 6.25 s leaves 0.75.
    EXPECT_EQ(framesUntil("playDisappearAnim", 0.25f, 40), 25);
    EXPECT_EQ(scene.named("playDisappearAnim"), (std::vector<Call>{{"playDisappearAnim", ITEM_JUMP}}));
    // Frames 26 to 28 bring the time to 28 * 0.25 = 7. Quarters add up exactly in a float, so this
    // hits the boundary itself; expiry needs a time above the duration.
    for (int f = 26; f <= 28; ++f) im->checkEffect(0.25f);
    EXPECT_EQ(im->getEffectTime(), 7.f);  // exactly 7 s: still running
    EXPECT_TRUE(im->getIsInEffect());
    EXPECT_EQ(kernel->getJumpSpeed(), 18.f);
    EXPECT_EQ(scene.count("resetSceneNormalStatus"), 0u);
    im->checkEffect(0.25f);
    EXPECT_FALSE(im->getIsInEffect());
    EXPECT_FALSE(im->getIsJumpHigh());
    EXPECT_EQ(kernel->getJumpSpeed(), 11.5f);
    EXPECT_EQ(scene.named("resetSceneNormalStatus"), (std::vector<Call>{{"resetSceneNormalStatus", ITEM_JUMP}}));
    EXPECT_EQ(scene.count("playDisappearAnim"), 1u);
    im->checkEffect(10.f);  // nothing runs any more
    // One warning and one reset in the whole run, though several frames fell below the warning
    // threshold.
    EXPECT_EQ(scene.m_vCalls.size(), 2u);
}

TEST_F(Effects, OneSlotAnotherKindWaitsTheSameKindRestarts) {
    im->startJumpEffect();
    im->checkEffect(3.f);
    im->startMagnetEffect();
    EXPECT_FALSE(im->getIsMagnetEffecting());
    EXPECT_EQ(im->getEffectType(), ITEM_JUMP);
    EXPECT_EQ(im->getEffectTime(), 3.f);
    im->startJumpEffect();
    EXPECT_EQ(im->getEffectTime(), 0.f);
    // Without the restart the time would be 3 + 6.5 = 9.5 s, past the 7 s duration.
    im->checkEffect(6.5f);  // 6.5 s after the restart: still on
    EXPECT_TRUE(im->getIsJumpHigh());
}

TEST_F(Effects, SlowWarnsOnceAndOnlyAsSlowEvenWhenPastTheJumpThreshold) {
    im->startSlowEffect();
    EXPECT_EQ(kernel->getDownAcceleration(), 3.f);
    EXPECT_EQ(im->getEffectDuration(), 6.f);
    im->checkEffect(5.f);
    EXPECT_EQ(scene.count("playDisappearAnim"), 0u);  // 1.0 left: not below 1.0
    im->checkEffect(0.5f);  // 0.5 left: below both thresholds
    im->checkEffect(0.25f);
    EXPECT_EQ(scene.named("playDisappearAnim"), (std::vector<Call>{{"playDisappearAnim", ITEM_SLOW}}));
    // The total is now 6.25 s, past the 6 s duration.
    im->checkEffect(0.5f);
    EXPECT_EQ(kernel->getDownAcceleration(), 20.f);
    EXPECT_EQ(scene.named("resetSceneNormalStatus"), (std::vector<Call>{{"resetSceneNormalStatus", ITEM_SLOW}}));
}

TEST_F(Effects, RushAndMagnetExpiry) {
    im->startBlowingEffect();
    // With the flag set here, finding it false at the end shows that expiry clears it.
    im->setIsBlowing(true);
    im->checkEffect(6.37f);  // 0.13 left: not yet
    EXPECT_EQ(scene.count("playDisappearAnim"), 0u);
    // 6.39 s leaves 0.11, so the rush's warning threshold lies between 0.11 and 0.13.
    im->checkEffect(0.02f);
    EXPECT_EQ(scene.named("playDisappearAnim"), (std::vector<Call>{{"playDisappearAnim", ITEM_BLOW}}));
    scene.clear();
    im->checkEffect(0.2f);
    // The frog's picture is restored before the scene is told to reset.
    EXPECT_EQ(scene.m_vCalls, (std::vector<Call>{{"setFrogImageAndAnim", 0}, {"resetSceneNormalStatus", ITEM_BLOW}}));
    EXPECT_FALSE(im->getIsBlowing());

    scene.clear();
    im->startMagnetEffect();
    EXPECT_TRUE(im->getIsMagnetEffecting());
    im->checkEffect(7.99f);
    EXPECT_TRUE(scene.m_vCalls.empty());  // no warning for the magnet
    im->checkEffect(0.02f);
    EXPECT_FALSE(im->getIsMagnetEffecting());
    EXPECT_EQ(scene.m_vCalls, (std::vector<Call>{{"resetSceneNormalStatus", ITEM_MAGNET}}));
}

TEST_F(Effects, StoppingTheShieldClearsTheKernelStateButExpiryLeavesItToTheKernel) {
    im->startUnbeatableEffect();
    EXPECT_TRUE(kernel->getIfUnbeatable());
    EXPECT_EQ(kernel->getUnbeatableTime(), 7.5f);
    // 7.6 s is past the 7.5 s duration, so the slot is freed. The kernel was handed its own
    // unbeatable time, which checkEffect does not run down, so the shield stays on there and the
    // scene hears nothing.
    im->checkEffect(7.6f);
    EXPECT_FALSE(im->getIsInEffect());
    EXPECT_TRUE(kernel->getIfUnbeatable());
    EXPECT_TRUE(scene.m_vCalls.empty());

    im->startUnbeatableEffect();
    im->checkEffect(1.f);
    im->stopEffect();
    EXPECT_FALSE(kernel->getIfUnbeatable());
    EXPECT_FALSE(im->getIsInEffect());
    EXPECT_EQ(im->getEffectTime(), 0.f);
    EXPECT_EQ(scene.m_vCalls, (std::vector<Call>{{"resetSceneNormalStatus", ITEM_UNBEATABLE}}));

    // Stopping a jump undoes it as expiry would.
    scene.clear();
    im->startJumpEffect();
    im->checkEffect(6.5f);  // warned
    im->stopEffect();
    EXPECT_EQ(kernel->getJumpSpeed(), 11.5f);
    // Stopping also clears the warned flag, which the 0.5 s left had set.
    EXPECT_FALSE(im->getHasPlayedDisappearAnim());
    EXPECT_EQ(scene.count("resetSceneNormalStatus"), 1u);
}

TEST_F(Effects, TheStoredRushEndsAt4000AndCountsFromZeroNextTime) {
    im->startUserItemClickedRushEffect();
    EXPECT_TRUE(kernel->getIfUnbeatable());
    EXPECT_TRUE(im->getIsRushing());
    im->addHeight(2000.f);
    im->addHeight(1999.5f);
    EXPECT_TRUE(im->getIsRushing());
    EXPECT_TRUE(scene.m_vCalls.empty());
    // The sum reaches exactly 4000 and the rush ends at once, unlike the timers, which have to go
    // past their duration.
    im->addHeight(0.5f);
    EXPECT_FALSE(im->getIsRushing());
    EXPECT_FALSE(kernel->getIfUnbeatable());
    EXPECT_EQ(im->getRushHeight(), 0.f);
    EXPECT_EQ(scene.m_vCalls, (std::vector<Call>{{"setFrogImageAndAnim", 0},
                                                 {"stopRushingParticle", 0},
                                                 {"resetSceneNormalStatus", ITEM_BLOW}}));
    im->startUserItemClickedRushEffect();
    // Had the first rush's height been kept, this would already be far beyond 4000.
    im->addHeight(3999.f);
    EXPECT_TRUE(im->getIsRushing());
    // Without a scene the rush still ends and the shield goes.
    im->setGameScene(nullptr);
    im->addHeight(1.f);
    EXPECT_FALSE(im->getIsRushing());
    EXPECT_FALSE(kernel->getIfUnbeatable());
}

TEST_F(Effects, TheFrameUpdateAdvancesTheSlot) {
    im->startSlowEffect();
    LadderManager::getInstance()->update(3.f);  // ladder update -> item update -> timers
    // The frame's time is counted once; a second pass through the timers would give 6.
    EXPECT_EQ(im->getEffectTime(), 3.f);
}

}  // namespace
