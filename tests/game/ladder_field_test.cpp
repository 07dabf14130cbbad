// Ladder field: kind draws, line placement with the fake rule, initial fill,
// drops and refill, Normal rows, Special stretches, gap widening and the
// pairing of ladders with their items. Sizes come from the field fixture
// sheet (a 101-wide plain ladder, a 60-wide fake one).

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Random.h"
#include "ladder_test_support.h"

using namespace fieldtest;

namespace {

// The ladder manager, the item manager and the kernel are shared by the process, so SetUp starts a
// new run and then replaces the rate tables with a neutral pair: plain ladders only and no items.
// Tests that need more put their own tables over these.
class LadderField : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareProcess({}, true); }

    void SetUp() override {
        GameKernel::getInstance()->startANewGame();
        lm = LadderManager::getInstance();
        im = ItemManager::getInstance();
        // A height of a million lies far beyond what these tests climb, so this row stays in force
        // until a test replaces it.
        lm->setLadderRates({ladderRow(1e6f, {1})}, {});
        im->setItemRates({}, {});
        lm->setGameScene(&scene);
        im->setGameScene(&scene);
        // Setting the tables does not yet put a row in force. This call does, so the first ladder
        // drawn already uses the weights above.
        lm->refreshLadderRate();
    }
    void TearDown() override {
        // The scene belongs to the fixture and is destroyed with it, while the managers live on.
        // They must not keep its address.
        lm->setGameScene(nullptr);
        im->setGameScene(nullptr);
        drainPool();
    }

    // One row of weights in force, row index back to 0.
    void useWeights(std::initializer_list<float> weights) {
        // The reset comes first and the scene is set again after it. Installing a table without
        // the reset would continue at the old row index.
        lm->onInit();
        lm->setGameScene(&scene);
        lm->setLadderRates({ladderRow(1e6f, weights)}, {});
        lm->refreshLadderRate();
    }

    std::vector<LadderType> types() const {
        std::vector<LadderType> out;
        for (const Ladder& l : lm->getLadders()) out.push_back(l.type);
        return out;
    }

    LadderManager* lm = nullptr;
    ItemManager* im = nullptr;
    RecordingScene scene;
};

TEST_F(LadderField, SizesAreMeasuredFromTheSheetFrames) {
    EXPECT_EQ(lm->getLadderSize(LADDER_NORMAL), engine::Size(101, 20));
    EXPECT_EQ(lm->getLadderSize(LADDER_MOVE), engine::Size(101, 20));  // sized by "normal.png"
    EXPECT_EQ(lm->getLadderSize(LADDER_BOOST), engine::Size(120, 28));
    EXPECT_EQ(lm->getLadderSize(LADDER_FAKE), engine::Size(60, 10));
    EXPECT_EQ(lm->getLadderSize(LADDER_SINK), engine::Size(120, 28));
}

TEST_F(LadderField, KindDrawTakesTheFirstRunningSumAtOrAboveTheDraw) {
    struct Case {
        // The position in the list is the kind: plain, boost, move, twinkling, broken, fake, sink.
        // A shorter list leaves the remaining kinds at weight 0.
        std::initializer_list<float> weights;
        uint32_t draw;
        LadderType expected;
    };
    const Case cases[] = {
        {{1}, 99, LADDER_NORMAL},
        {{0.1f, 0.2f}, 10, LADDER_NORMAL},
        {{0.1f, 0.2f}, 11, LADDER_BOOST},
        {{0.1f, 0.2f}, 30, LADDER_BOOST},  // equal to the running sum: that kind
        {{0, 0.5f}, 49, LADDER_BOOST},
        {{0, 0.5f}, 51, LADDER_NORMAL},  // weights short of the draw: plain
        {{0, 0.5f}, 99, LADDER_NORMAL},
        {{0, 0, 0, 0, 0, 0, 1}, 0, LADDER_NORMAL},  // 0 already reaches the first sum
        {{0, 0, 0, 0, 0, 0, 1}, 1, LADDER_SINK},
        {{0, 0, 0, 0, 0, 0, 0}, 0, LADDER_NORMAL},
        {{0, 0, 0, 0, 0, 0, 0}, 77, LADDER_NORMAL},
        {{0, 0, 0, 0.5f, 0, 0.5f}, 100 + 60, LADDER_FAKE},  // the draw is reduced modulo 100
    };
    for (const Case& c : cases) {
        useWeights(c.weights);
        // Scripted draws take the place of random numbers. With weights 0.1 and 0.2 the running
        // sums are 0.1 and 0.3, so a draw of 10 still gives the first kind, while 11 to 30 give
        // the second.
        DrawTable draws{c.draw};
        const Ladder l = lm->generateARandomLadder();
        EXPECT_EQ(l.type, c.expected) << "draw " << c.draw;
        EXPECT_EQ(engine::Size(l.width, l.height), lm->getLadderSize(c.expected));
        // A ladder that was only drawn carries no marks and no node yet. The node is there once
        // the whole line has been generated.
        EXPECT_FALSE(l.hasBeenGenerate || l.hasItem || l.hasStanded != 0.f);
        EXPECT_TRUE(l.isMovingLeftWard);
        EXPECT_EQ(l.node, nullptr);
        // Choosing a kind takes exactly one draw. The scripted tables below rely on this when they
        // line up the draws of a whole line.
        EXPECT_EQ(draws.remaining(), 0u);
    }
}

TEST_F(LadderField, A101WideLadderIsCentredBetween50And589) {
    // Per line: gap, kind, x, item chance (99: no item; no gold rows).
    DrawTable draws{0, 0, 0, 99,          // x = 0 + 50
                    19, 0, 539, 99,       // gap 99; x = 589
                    0, 0, 540, 0, 1129, 99};  // 590 fails: kind and x drawn again, 1129 % 590 + 50 = 589
    for (int i = 0; i < 3; ++i) lm->generateLadderForPerLine();
    const auto ladders = lm->getLadders();
    ASSERT_EQ(ladders.size(), 3u);
    // Half the width is 101 / 2 = 50 in whole numbers, and a centre has to lie below 640 - 50 =
    // 590. So a draw of 539 gives 589 and is accepted, while 540 gives 590 and is drawn again.
    EXPECT_EQ(ladders[0].x, 50.f);
    EXPECT_EQ(ladders[1].x, 589.f);
    EXPECT_EQ(ladders[2].x, 589.f);
    // Each line lies 80 plus the gap draw above the last: 80, then 80 + 99 = 179, then 179 + 80 =
    // 259. The rejected placement on the third line did not draw a new gap.
    EXPECT_EQ(ladders[0].y, 80.f);
    EXPECT_EQ(ladders[1].y, 179.f);
    EXPECT_EQ(ladders[2].y, 259.f);
    EXPECT_EQ(lm->getCurrentHeight(), 259.f);
    EXPECT_EQ(draws.remaining(), 0u);
    EXPECT_FALSE(draws.exhausted());
    EXPECT_EQ(scene.count("generateALadderInScene"), 3u);
}

TEST_F(LadderField, FakeLinesNeverFollowEachOtherAlsoAfterARejectedPlacement) {
    useWeights({0.5f, 0, 0, 0, 0, 0.5f});  // draws 0-50 plain, 51-99 fake
    DrawTable draws{0, 60, 0, 99,                 // fake at x 30
                    0, 0, 540, 60, 60, 0, 0, 99,  // plain rejected; fake redrawn twice, then plain
                    0, 60, 0, 99};                // a fake may follow the plain line
    // On the second line the sequence is gap, plain, a failing x, then two fakes that are refused
    // before any x is drawn, then plain with its x and the item chance. That makes eight draws
    // instead of four.
    for (int i = 0; i < 3; ++i) lm->generateLadderForPerLine();
    EXPECT_EQ(types(), (std::vector<LadderType>{LADDER_FAKE, LADDER_NORMAL, LADDER_FAKE}));
    EXPECT_TRUE(lm->getLastIsFake());
    EXPECT_EQ(draws.remaining(), 0u);

    // A rejected fake placement does not leave the fake mark behind.
    useWeights({0.5f, 0, 0, 0, 0, 0.5f});
    DrawTable again{0, 0, 0, 99,           // plain
                    0, 60, 580, 0, 0, 99,  // fake at 610 fails; plain accepted
                    0, 60, 0, 99};         // fake allowed
    // Half of the 60-wide fake ladder is 30, so the draw of 580 puts it at 610, which is not below
    // 640 - 30. The line ends up plain, and that has to allow the fake on the next one.
    for (int i = 0; i < 3; ++i) lm->generateLadderForPerLine();
    EXPECT_EQ(types(), (std::vector<LadderType>{LADDER_NORMAL, LADDER_NORMAL, LADDER_FAKE}));
    EXPECT_EQ(again.remaining(), 0u);
}

// A scene that keeps every ladder in the order it was generated.
class OrderScene : public RecordingScene {
public:
    void generateALadderInScene() override {
        RecordingScene::generateALadderInScene();
        // Relies on the manager putting the ladder into its list before it calls the scene. A copy
        // is kept because the record disappears once the ladder drops off the screen.
        m_vGenerated.push_back(LadderManager::getInstance()->getLadders().back());
    }
    std::vector<Ladder> m_vGenerated;
};

TEST_F(LadderField, SeededLongClimbKeepsTheFakeRuleTheRangeAndTheGapBounds) {
    OrderScene order;
    useWeights({0.3f, 0.1f, 0, 0, 0, 0.4f, 0.2f});
    lm->setGameScene(&order);
    // A fixed seed makes the climb repeatable, so a failing line can be found again.
    engine::Random::getInstance().seed(20261223);
    lm->onInitgenerateLadders();
    // Each pass stands for one frame of a climb of 50 units, 200000 in all. The ladders move down
    // first and the drop and refill come last, so the indices from the copied list stay valid
    // during the inner loop.
    for (int frame = 0; frame < 4000; ++frame) {
        auto ladders = lm->getLadders();
        for (size_t i = 0; i < ladders.size(); ++i)
            lm->updateLadderPosition(ladders[i].x, ladders[i].y - 50.f, static_cast<int>(i));
        // The front of the field has to come down together with the ladders. If it stayed above
        // 2500, no new lines would be generated and the field would run empty.
        lm->reduceCurrentHight(50.f);
        // The kernel's height is not advanced in this loop, so its limit on widening is not
        // reached and the gaps keep growing.
        lm->refreshGap(50.f);
        lm->vectorPop();
    }
    const auto& gen = order.m_vGenerated;
    ASSERT_GT(gen.size(), 500u);
    unsigned minGap = LadderManager::s_nMIN_INIT_VERTICAL_GAP;
    for (size_t i = 0; i < gen.size(); ++i) {
        // Halved in whole numbers, just as the placement does it; 101 / 2 = 50.5 would shift the
        // bounds by half a unit.
        const int half = static_cast<int>(gen[i].width) / 2;
        EXPECT_GE(gen[i].x, static_cast<float>(half));
        EXPECT_LT(gen[i].x, static_cast<float>(640 - half));
        if (i > 0) {
            EXPECT_FALSE(gen[i].type == LADDER_FAKE && gen[i - 1].type == LADDER_FAKE) << "line " << i;
        }
    }
    // The field neither grows nor empties.
    EXPECT_LT(lm->getLadders().size(), 40u);
    EXPECT_GE(lm->getLadders().size(), 2u);
    EXPECT_GT(lm->getMaxGap(), LadderManager::s_nMAX_INIT_VERTICAL_GAP);
    EXPECT_GE(lm->getMinGap(), minGap);
    // The other scene is local to this test and is about to be destroyed.
    lm->setGameScene(&scene);
}

TEST_F(LadderField, InitialFillStartsBelow100AndEndsOnTheFirstLineAt2500OrAbove) {
    engine::Random::getInstance().seed(7);
    lm->onInitgenerateLadders();
    const auto ladders = lm->getLadders();
    ASSERT_GE(ladders.size(), 2u);
    EXPECT_GE(ladders.front().y, 80.f);
    EXPECT_LE(ladders.front().y, 99.f);
    EXPECT_GE(ladders.back().y, 2500.f);
    // The line before the last is still below the limit, so the fill stops right after the first
    // line that reaches it and adds no second one.
    EXPECT_LT(ladders[ladders.size() - 2].y, 2500.f);
    for (size_t i = 1; i < ladders.size(); ++i) {
        const float gap = ladders[i].y - ladders[i - 1].y;
        EXPECT_GE(gap, 80.f);
        EXPECT_LT(gap, 100.f);
    }
    EXPECT_EQ(scene.count("generateALadderInScene"), ladders.size());
}

TEST_F(LadderField, ThreeLaddersDroppedInOneFrameAreReplacedByOneLine) {
    engine::Random::getInstance().seed(11);
    lm->onInitgenerateLadders();
    // Sets only the height at which the next line builds. The ladder records are moved separately
    // through updateLadderPosition.
    lm->reduceCurrentHight(lm->getCurrentHeight() - 2500.f);  // front exactly 2500: still generates
    auto before = lm->getLadders();
    // Dropped when y is not above height/2 - 300 = -290.
    lm->updateLadderPosition(before[0].x, -400.f, 0);
    // Exactly on the limit of 20 / 2 - 300 = -290 is already dropped, while the fourth ladder at
    // -289.5 stays and becomes the front of the list.
    lm->updateLadderPosition(before[1].x, -290.f, 1);
    lm->updateLadderPosition(before[2].x, -1000.f, 2);
    lm->updateLadderPosition(before[3].x, -289.5f, 3);
    before = lm->getLadders();
    scene.clear();
    lm->vectorPop();
    const auto after = lm->getLadders();
    // Three ladders go and one comes: a call drops as many as are due but refills with a single
    // line.
    ASSERT_EQ(after.size(), before.size() - 3 + 1);
    EXPECT_EQ(after.front().y, -289.5f);
    const auto removed = scene.named("removeLadderInScene");
    ASSERT_EQ(removed.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(removed[static_cast<size_t>(i)].node, before[static_cast<size_t>(i)].node);
    EXPECT_EQ(scene.count("generateALadderInScene"), 1u);
    // The new line sits one gap of 80 to 99 above the front at 2500.
    EXPECT_GE(after.back().y, 2580.f);
    EXPECT_LT(after.back().y, 2600.f);

    // Nothing below the screen: nothing dropped, nothing generated.
    scene.clear();
    lm->vectorPop();
    EXPECT_TRUE(scene.m_vCalls.empty());
}

TEST_F(LadderField, AFrontAbove2500GeneratesNoLineUntilItIsBroughtDown) {
    engine::Random::getInstance().seed(5);
    lm->onInitgenerateLadders();
    // Half a unit above the limit, so dropping a ladder brings no replacement, and a direct
    // request for a line is refused as well.
    lm->reduceCurrentHight(lm->getCurrentHeight() - 2500.5f);
    const size_t n = lm->getLadders().size();
    lm->updateLadderPosition(0, -500.f, 0);
    scene.clear();
    lm->vectorPop();
    EXPECT_EQ(lm->getLadders().size(), n - 1);
    EXPECT_EQ(scene.count("removeLadderInScene"), 1u);
    EXPECT_EQ(scene.count("generateALadderInScene"), 0u);
    lm->generateLadderForPerLine();
    EXPECT_EQ(lm->getLadders().size(), n - 1);

    // Brings the front down to exactly 2500, where a line may be generated again.
    lm->reduceCurrentHight(0.5f);
    lm->generateLadderForPerLine();
    EXPECT_EQ(lm->getLadders().size(), n);
}

TEST_F(LadderField, NormalRowsApplyInTurnByNormalHeightAndTheLastStays) {
    GameKernel* kernel = GameKernel::getInstance();
    lm->onInit();
    lm->setGameScene(&scene);
    lm->setLadderRates({ladderRow(100, {0, 1}), ladderRow(200, {0, 0, 1}), ladderRow(0, {0, 0, 0, 0, 0, 0, 1}),
                        ladderRow(50, {0, 0, 0, 1})},
                       {});
    auto weight = [&](LadderType t) { return lm->getLadderWeights()[t]; };
    lm->refreshLadderRate();
    EXPECT_EQ(weight(LADDER_BOOST), 1.f);
    kernel->dealWithHeightAndScore(99.5f);
    lm->refreshLadderRate();
    EXPECT_EQ(weight(LADDER_BOOST), 1.f);
    // The climb since the start is now 100, which completes the first row; 99.5 was not enough.
    // The second row then needs another 200.
    kernel->dealWithHeightAndScore(0.5f);
    lm->refreshLadderRate();
    EXPECT_EQ(weight(LADDER_MOVE), 1.f);
    EXPECT_EQ(weight(LADDER_BOOST), 0.f);
    kernel->dealWithHeightAndScore(200.f);
    lm->refreshLadderRate();
    EXPECT_EQ(weight(LADDER_SINK), 1.f);
    // A row of height 0 is replaced on the following frame.
    lm->refreshLadderRate();
    EXPECT_EQ(weight(LADDER_TWINKLING), 1.f);
    // The index counts the rows already taken, so with four rows it stops at 4. A further climb of
    // 1000, well past the last row's 50, changes nothing.
    EXPECT_EQ(lm->getNormalRateIndex(), 4u);
    kernel->dealWithHeightAndScore(1000.f);
    lm->refreshLadderRate();
    EXPECT_EQ(weight(LADDER_TWINKLING), 1.f);
    EXPECT_EQ(lm->getNormalRateIndex(), 4u);
}

TEST_F(LadderField, SpecialStretchesChooseByRateRunTheirHeightAndGiveTheNormalWeightsBack) {
    lm->setLadderRates({ladderRow(1e6f, {1})},
                       {ladderRow(0, {0, 0, 0, 0, 0, 0, 1}, 0.3f), ladderRow(100, {0, 0, 0, 0, 1}, 0.7f)});
    auto weight = [&](LadderType t) { return lm->getLadderWeights()[t]; };

    // A zero-height stretch ends in the call that starts it.
    {
        // The first rate of 0.3 covers draws up to and including 30, the second takes the rest.
        DrawTable draws{30};
        lm->triggerASpecial(5.f);
    }
    EXPECT_EQ(lm->getSpecialRateIndex(), 0);
    EXPECT_EQ(weight(LADDER_SINK), 1.f);
    EXPECT_FALSE(lm->getIfInSpecial());
    // The stretch is over, but its weights stay in force until the next refreshLadderRate sees
    // this flag and puts the Normal row back.
    EXPECT_TRUE(lm->getNeedRestoreRate());
    EXPECT_EQ(lm->getSpecialHeight(), 0.f);
    lm->refreshLadderRate();
    EXPECT_EQ(weight(LADDER_NORMAL), 1.f);
    EXPECT_EQ(weight(LADDER_SINK), 0.f);
    EXPECT_FALSE(lm->getNeedRestoreRate());

    // Draw 31 takes the second row; the stretch counts its climb until 100.
    {
        DrawTable draws{31};
        lm->triggerASpecial(60.f);
        EXPECT_EQ(draws.remaining(), 0u);
    }
    EXPECT_TRUE(lm->getIfInSpecial());
    EXPECT_EQ(weight(LADDER_BROKEN), 1.f);
    lm->refreshLadderRate();  // no Normal row while the stretch runs
    EXPECT_EQ(weight(LADDER_BROKEN), 1.f);
    {
        DrawTable none;  // a running stretch draws nothing
        lm->triggerASpecial(60.f);
        // The call that takes the count to 120, past the row's 100, still leaves the stretch
        // running. The call after it ends the stretch and sets the count back to 0.
        EXPECT_EQ(lm->getSpecialHeight(), 120.f);
        EXPECT_TRUE(lm->getIfInSpecial());
        lm->triggerASpecial(1.f);
        EXPECT_EQ(none.consumed(), 0u);
    }
    EXPECT_FALSE(lm->getIfInSpecial());
    EXPECT_EQ(lm->getSpecialHeight(), 0.f);
    lm->refreshLadderRate();
    EXPECT_EQ(weight(LADDER_NORMAL), 1.f);

    // Rates short of the draw keep the previous row.
    lm->setLadderRates({ladderRow(1e6f, {1})},
                       {ladderRow(0, {0, 1}, 0.1f), ladderRow(0, {0, 0, 1}, 0.2f)});
    {
        // The rates add up to 0.3. A draw of 15 falls to the second row, while 50 lies above the
        // sum and matches none, so the row chosen before is used again.
        DrawTable draws{15, 50};
        lm->triggerASpecial(1.f);
        EXPECT_EQ(lm->getSpecialRateIndex(), 1);
        // Puts the plain weights back in between, so the move weight checked at the end can only
        // come from the second stretch.
        lm->refreshLadderRate();
        lm->triggerASpecial(1.f);
        EXPECT_EQ(lm->getSpecialRateIndex(), 1);
        EXPECT_EQ(weight(LADDER_MOVE), 1.f);
    }
}

TEST_F(LadderField, AnEmptyNormalTableSurvivesTheRestoreAfterAStretch) {
    lm->onInit();
    lm->setLadderRates({}, {ladderRow(0, {0, 0, 0, 0, 0, 0, 1}, 1.f)});
    lm->refreshLadderRate();
    DrawTable draws{0};
    lm->triggerASpecial(10.f);
    EXPECT_TRUE(lm->getNeedRestoreRate());
    lm->refreshLadderRate();
    EXPECT_FALSE(lm->getNeedRestoreRate());
    // There is no Normal row to go back to, so the flag is cleared and the weights of the stretch
    // simply stay. The row index must not move past the empty table.
    EXPECT_EQ(lm->getLadderWeights()[LADDER_SINK], 1.f);
    lm->refreshLadderRate();
    EXPECT_EQ(lm->getNormalRateIndex(), 0u);
}

TEST_F(LadderField, AnEmptySpecialTableNeverStartsAStretch) {
    GameKernel* kernel = GameKernel::getInstance();
    DrawTable none;
    // The climb of 20000 units goes well past the 8000 at which the kernel would start a stretch.
    // With no special rows it starts none, and the whole climb counts as normal height.
    for (int i = 0; i < 200; ++i) {
        kernel->dealWithHeightAndScore(100.f);
        lm->refreshLadderRate();
        ASSERT_FALSE(lm->getIfInSpecial());
    }
    EXPECT_EQ(none.consumed(), 0u);
    EXPECT_EQ(lm->getLadderWeights()[LADDER_NORMAL], 1.f);
    EXPECT_FALSE(lm->getNeedRestoreRate());
    EXPECT_EQ(kernel->getCurrentNormalHeight(), 20000.f);
}

TEST_F(LadderField, GapBoundsGrowOnlyOnceTheirProgressPassesOne) {
    // The upper bound gains one unit once more than 200 units have been climbed. Exactly 200 is
    // not enough; the extra half unit is.
    lm->refreshGap(200.f);
    EXPECT_EQ(lm->getMaxGap(), 100u);
    lm->refreshGap(0.5f);
    EXPECT_EQ(lm->getMaxGap(), 101u);
    EXPECT_EQ(lm->getMinGap(), 80u);

    lm->onInit();
    // The lower bound grows much more slowly and is still at 80 after 1428 units. The upper one
    // has progress for seven steps by then but takes only one.
    lm->refreshGap(1428.f);
    EXPECT_EQ(lm->getMinGap(), 80u);
    EXPECT_EQ(lm->getMaxGap(), 101u);  // one step at most per call
    lm->refreshGap(1.f);
    EXPECT_EQ(lm->getMinGap(), 81u);

    // Past the kernel's 50000 gap-extension tag the bounds stay.
    GameKernel::getInstance()->dealWithHeightAndScore(50001.f);
    lm->onInit();
    // Without the kernel's limit these two climbs would be long enough to widen both bounds.
    lm->refreshGap(300.f);
    lm->refreshGap(2000.f);
    EXPECT_EQ(lm->getMaxGap(), 100u);
    EXPECT_EQ(lm->getMinGap(), 80u);
}

TEST_F(LadderField, TakingAnItemClearsOnlyTheMarkOfItsOwnLadder) {
    // Kinds: draws 0-29 blow, 30-59 recovery, 60-99 bomb.
    im->setItemRates({itemRow(0, {0.3f, 0.3f, 0, 0, 0, 0, 0, 0, 0.4f})}, {});
    DrawTable draws{0, 0, 0, 0, 10,   // blow on line 0
                    0, 0, 0, 0, 70,   // bomb on line 1: no mark
                    0, 0, 0, 0, 40,   // recovery on line 2
                    0, 0, 0, 99};     // nothing on line 3
    for (int i = 0; i < 4; ++i) {
        // While an item is marked as generated, no further one is placed. Clearing the mark by
        // hand spares the test the climb that would normally do it.
        im->setHasGenerateAnItem(false);
        lm->generateLadderForPerLine();
    }
    EXPECT_EQ(draws.remaining(), 0u);
    auto marks = [&] {
        std::vector<bool> out;
        for (const Ladder& l : lm->getLadders()) out.push_back(l.hasItem);
        return out;
    };
    ASSERT_EQ(im->getItems().size(), 3u);
    EXPECT_EQ(im->getItems()[1].type, ITEM_BOMB);
    EXPECT_EQ(im->getItems()[1].y, 1136.f);
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, true, false}));

    lm->gainAnItemFromLadder(0);
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, true, false}));
    lm->gainAnItemFromLadder(2);
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, false}));
    lm->gainAnItemFromLadder(7);  // outside the list: nothing
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(LadderField, DroppingAMarkedLadderDropsTheOldestItem) {
    im->setItemRates({itemRow(0, {1})}, {});
    DrawTable draws{0, 0, 0, 0, 0, 0, 0, 0, 99};
    lm->generateLadderForPerLine();  // blow on line 0
    im->setHasGenerateAnItem(false);
    lm->generateLadderForPerLine();  // nothing on line 1
    ASSERT_EQ(im->getItems().size(), 1u);
    // Remembered now, because the record is gone after the drop and the removal call has to be
    // compared with it.
    engine::Node* itemNode = im->getItems()[0].node;
    lm->reduceCurrentHight(1000.f);
    // Below the drop limit of -290, so the next vectorPop removes this ladder and, because it is
    // marked, its item too.
    lm->updateLadderPosition(50, -300.f, 0);
    scene.clear();
    // The first table is used up by the two lines above. This one feeds the line that vectorPop
    // generates in place of the dropped ladder.
    DrawTable refill{0, 0, 0, 99};
    lm->vectorPop();
    EXPECT_TRUE(im->getItems().empty());
    const auto removedItems = scene.named("removeItemInScene");
    ASSERT_EQ(removedItems.size(), 1u);
    EXPECT_EQ(removedItems[0].node, itemNode);
    EXPECT_EQ(scene.count("removeLadderInScene"), 1u);
}

TEST_F(LadderField, RecordSettersWriteByIndexAndIgnoreOutsideIndices) {
    DrawTable draws{0, 0, 0, 99};
    lm->generateLadderForPerLine();
    lm->setHasStanded(0);
    lm->setIsMovingLeftWard(false, 0);
    lm->updateLadderPosition(12.f, 34.f, 0);
    lm->setHasBeenGenerate(0);
    // The list holds a single ladder, so 5, -1 and 1 are all outside it. These calls must neither
    // fail nor change the record at index 0.
    lm->setHasStanded(5);
    lm->setHasStanded(-1);
    lm->updateLadderPosition(1.f, 1.f, 1);
    // A copy, so later changes do not show in it; the last check reads the list again for that
    // reason.
    Ladder l = lm->getLadders()[0];
    EXPECT_EQ(l.hasStanded, 1.0f);
    EXPECT_FALSE(l.isMovingLeftWard);
    EXPECT_EQ(l.x, 12.f);
    EXPECT_EQ(l.y, 34.f);
    EXPECT_TRUE(l.hasBeenGenerate);
    EXPECT_NE(l.node, nullptr);
    lm->setSpriteForLadder(nullptr, 0);  // clears only the node
    EXPECT_EQ(lm->getLadders()[0].node, nullptr);
}

}  // namespace
