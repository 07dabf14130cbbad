// Items, gold and monsters: item rows, the item chance and its one-per-mark
// rule, placement by kind, kind draws (spring and thorn rules, the draw cap),
// gap filling, taking items and gold, and the removals. Sizes come from the
// built item sheet (pickups 50 x 50, spring 48 x 40, thorn 96 x 28, bomb
// 56 x 56, gold 36 x 40; the monster skeleton reports no content size).

#include <gtest/gtest.h>

#include "engine/core/Random.h"
#include "ladder_test_support.h"

using namespace fieldtest;

namespace {

// Each test drives the real LadderManager, ItemManager and GameKernel singletons and checks what
// they tell the RecordingScene. Random outcomes are scripted: while a DrawTable is in scope its
// numbers are handed out in order, so a test states both the result and how many draws it may
// cost. Because the managers outlive a test, state left in them reaches the next one unless SetUp
// or TearDown puts it back.
class Items : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareProcess({}, false); }

    // Starts a new run first, then installs one ladder row and one item row with a single non-zero
    // weight each, so a test that sets no rates of its own has a predictable table. The scene is
    // attached before any ladder or item is generated, since the tests read its recorded calls.
    void SetUp() override {
        kernel = GameKernel::getInstance();
        kernel->startANewGame();
        lm = LadderManager::getInstance();
        im = ItemManager::getInstance();
        lm->setLadderRates({ladderRow(1e6f, {1})}, {});
        im->setItemRates({itemRow(0, {1})}, {});
        lm->setGameScene(&scene);
        im->setGameScene(&scene);
        lm->refreshLadderRate();
    }
    // The scene is a member of the fixture and dies with it, while the managers live on. Their
    // pointers are cleared here so that none of them keeps the address of a destroyed scene.
    void TearDown() override {
        lm->setGameScene(nullptr);
        im->setGameScene(nullptr);
        kernel->setGameScene(nullptr);
        drainPool();
    }

    // Builds a row in which kind t has weight 1 and every other listed kind keeps its default. The
    // pointer array is indexed by the enum value, so its order must follow ItemType from ITEM_BLOW
    // to ITEM_BOMB. It has no slot for gold or monsters, and passing either would read past its
    // end.
    static ItemRate only(ItemType t) {
        ItemRate r;
        float* w[] = {&r.blow, &r.recovery, &r.jump, &r.magnet, &r.slow, &r.unbeatable, &r.spring, &r.thorn, &r.bomb};
        *w[t] = 1.f;
        return r;
    }

    // A new plain line whose ladder gets an item of kind t.
    void lineWith(ItemType t) {
        im->setItemRates({only(t)}, {});
        // The one-per-mark flag is still set from the previous call. Without clearing it, the
        // second lineWith in a test would add a ladder but no item.
        im->setHasGenerateAnItem(false);
        // The line and its item together take exactly five draws. If the generator starts to use
        // fewer, the check below fails here and not as a puzzling item list later. An ASSERT
        // leaves only this helper, so the calling test still runs on after the failure.
        DrawTable draws{0, 0, 0, 0, 50};
        lm->generateLadderForPerLine();
        ASSERT_EQ(draws.remaining(), 0u);
    }

    // Kinds in list order, oldest first, so a test can compare the whole list in one expression.
    std::vector<ItemType> itemTypes() const {
        std::vector<ItemType> out;
        for (const Item& i : im->getItems()) out.push_back(i.type);
        return out;
    }
    // The hasItem flag of each ladder in list order. Every lineWith call adds one ladder, so entry
    // n belongs to the nth call of the test.
    std::vector<bool> marks() const {
        std::vector<bool> out;
        for (const Ladder& l : lm->getLadders()) out.push_back(l.hasItem);
        return out;
    }

    GameKernel* kernel = nullptr;
    LadderManager* lm = nullptr;
    ItemManager* im = nullptr;
    RecordingScene scene;
};

// These sizes feed the positions checked further down: half of 50 lifts a pickup by 25, half of 28
// lifts a thorn by 14, and a gold's width of 36 puts its centre 18 from the left edge.
TEST_F(Items, SizesAreMeasuredFromTheSheetAndTheMonsterSkeleton) {
    EXPECT_EQ(im->getItemSize(ITEM_BLOW), engine::Size(50, 50));
    EXPECT_EQ(im->getItemSize(ITEM_RECOVERY), engine::Size(50, 50));
    EXPECT_EQ(im->getItemSize(ITEM_THORN), engine::Size(96, 28));
    EXPECT_EQ(im->getItemSize(ITEM_GOLD), engine::Size(36, 40));
    EXPECT_EQ(im->getItemSize(ITEM_MONSTER), engine::Size(0, 0));
}

TEST_F(Items, ItemRowsSwitchOnlyOnStrictComparisons) {
    im->setItemRates({itemRow(0, {1}), itemRow(100, {0, 1}), itemRow(200, {0, 0, 1})}, {});
    // The height adds up over the calls, so the five steps below stand at 50, 100, 150, 200 and
    // 201. A height that equals a row's limit leaves the index as it was; 150 lies strictly
    // between 100 and 200 and picks row 1, and 201 is the first height above the last limit.
    auto step = [&](float dy) {
        kernel->dealWithHeightAndScore(dy);
        im->refreshItemRate();
        return im->getItemRateIndex();
    };
    EXPECT_EQ(step(50.f), 0);
    EXPECT_EQ(step(50.f), 0);  // 100 equals row 1's height: nothing chosen
    EXPECT_EQ(step(50.f), 1);
    EXPECT_EQ(im->getItemWeights()[ITEM_RECOVERY], 1.f);
    EXPECT_EQ(step(50.f), 1);  // 200 equals the last row's height
    EXPECT_EQ(step(1.f), 2);
    EXPECT_EQ(im->getItemWeights()[ITEM_JUMP], 1.f);

    // A single row is never chosen, whatever the height.
    im->setItemRates({itemRow(50, {0, 1})}, {});
    // The index was 2 before the table was replaced. The 0 shows that the old index does not
    // survive into a table with fewer rows.
    EXPECT_EQ(step(1000.f), 0);
}

TEST_F(Items, OnlyDrawsBelow80TryAndOneItemIsPlacedPerMark) {
    const engine::Vec2 top(300, 500);
    {
        // A draw of 80 is the first that fails the chance. It costs one draw and leaves the mark
        // unset, so a later ladder may still try.
        DrawTable draws{80};
        EXPECT_FALSE(im->generateAItemForPerLadder(top, LADDER_NORMAL, false));
        EXPECT_FALSE(im->getHasGenerateAnItem());
        EXPECT_EQ(draws.consumed(), 1u);
    }
    {
        // 79 is the highest draw that passes; the second number is the kind draw.
        DrawTable draws{79, 0};
        EXPECT_TRUE(im->generateAItemForPerLadder(top, LADDER_NORMAL, false));
        EXPECT_TRUE(im->getHasGenerateAnItem());
    }
    {
        // The chance is drawn even though the mark already has its item. Only then is the ladder
        // refused, so one number is used and the kind draw never happens.
        DrawTable draws{0, 0};
        EXPECT_FALSE(im->generateAItemForPerLadder(top, LADDER_NORMAL, false));
        EXPECT_EQ(draws.consumed(), 1u);
    }
    EXPECT_EQ(im->getItems().size(), 1u);

    // Refused in super mode, while blowing or with the high jump: the mark stays set.
    for (int why = 0; why < 3; ++why) {
        // A new run per round drops the state set by the round before, so each of the three
        // reasons is tested alone.
        kernel->startANewGame();
        im->setGameScene(&scene);
        im->setItemRates({itemRow(0, {1})}, {});
        if (why == 0) kernel->activateSuperMode();
        if (why == 1) im->setIsBlowing(true);
        if (why == 2) im->setIsJumpHigh(true);
        // The first 0 passes the chance and sets the mark, then the refusal comes before the kind
        // draw and the second 0 stays unused. With the mark set, the following ladders are refused
        // as well until it is cleared.
        DrawTable draws{0, 0};
        EXPECT_FALSE(im->generateAItemForPerLadder(top, LADDER_NORMAL, false)) << why;
        EXPECT_TRUE(im->getHasGenerateAnItem()) << why;
        EXPECT_TRUE(im->getItems().empty()) << why;
        EXPECT_EQ(draws.consumed(), 1u) << why;
    }
}

// The result says whether the ladder should be marked as carrying an item, not whether an item was
// made. A bomb returns false and is still added to the list, as the size check shows.
TEST_F(Items, PlacementDependsOnTheKindAndOnlyBombsLeaveTheLadderUnmarked) {
    struct Case {
        ItemType type;
        float y;
        bool result;
    };
    // With the ladder's top at 500, a pickup's centre is at 500 + 25 = 525, a spring's y stays at
    // 500, and a thorn is at 500 + 14 - 5 = 509, sunk 5 into the ladder. The bomb ignores the
    // ladder's height and takes only its x.
    const float topY = 500.f;
    const Case cases[] = {
        {ITEM_BLOW, topY + 25.f, true},         {ITEM_UNBEATABLE, topY + 25.f, true},
        {ITEM_SPRING, topY, true},              {ITEM_THORN, topY + 14.f - 5.f, true},
        {ITEM_BOMB, 1136.f, false},
    };
    for (const Case& c : cases) {
        // Clears both the list and the one-per-mark flag. Otherwise the second case would be
        // refused and entry 0 would still be the first case's item.
        im->onInit();
        im->setItemRates({only(c.type)}, {});
        scene.clear();
        DrawTable draws{0, 0};
        EXPECT_EQ(im->generateAItemForPerLadder(engine::Vec2(123, topY), LADDER_MOVE, true), c.result);
        ASSERT_EQ(im->getItems().size(), 1u);
        const Item it = im->getItems()[0];
        EXPECT_EQ(it.type, c.type);
        EXPECT_EQ(it.x, 123.f);
        EXPECT_EQ(it.y, c.y) << c.type;
        EXPECT_TRUE(it.onMoveLadder);
        // The recorded number is 0 for an entry of the item list; the gap test below sees 1 for
        // entries of the gold list.
        EXPECT_EQ(scene.named("generateAItemInScene"), (std::vector<Call>{{"generateAItemInScene", 0}}));
    }
}

// Weights are added up in ItemType order and the first kind whose sum, times 100, is strictly
// above the draw wins. With 0.5 and 0.5, a draw of 49 is below 50 and gives blow, while 50 is not
// below 50 and moves on to recovery.
TEST_F(Items, KindDrawNeedsASumAboveTheDrawAndKeepsThePreviousAttemptOtherwise) {
    struct Case {
        ItemRate row;
        LadderType ladder;
        std::initializer_list<uint32_t> draws;
        ItemType expected;
    };
    // In the boost case recovery reaches 30 and spring 60. The draw 40 picks the spring, which is
    // refused; 90 is above both sums, so the spring is kept and refused again; 10 finally gives
    // recovery. All three draws must be used.
    const Case cases[] = {
        {itemRow(0, {0.5f, 0.5f}), LADDER_NORMAL, {50}, ITEM_RECOVERY},
        {itemRow(0, {0.5f, 0.5f}), LADDER_NORMAL, {49}, ITEM_BLOW},
        {itemRow(0, {0, 0.3f}), LADDER_NORMAL, {50}, ITEM_BLOW},  // no kind on the first attempt
        // spring refused on a boost ladder; the next draw reaches nothing and the spring stands again
        {itemRow(0, {0, 0.3f, 0, 0, 0, 0, 0.3f}), LADDER_BOOST, {40, 90, 10}, ITEM_RECOVERY},
        {itemRow(0, {0, 0, 0, 0, 0, 0, 1}), LADDER_MOVE, {0}, ITEM_SPRING},
        {itemRow(0, {0, 0, 0, 0, 0, 0, 0, 1}), LADDER_NORMAL, {0}, ITEM_THORN},
        {itemRow(0, {0, 0, 0, 0, 0, 0, 0, 0, 1}), LADDER_FAKE, {0}, ITEM_BOMB},
    };
    for (const Case& c : cases) {
        im->onInit();
        im->setItemRates({c.row}, {});
        DrawTable draws(c.draws);
        const Item it = im->generateANewItem(c.ladder);
        EXPECT_EQ(it.type, c.expected);
        EXPECT_EQ(draws.remaining(), 0u);
        EXPECT_FALSE(draws.exhausted());
        // The item comes back with its kind and size but without a place: -1 stands in both
        // coordinates until generateAItemForPerLadder sets them.
        EXPECT_EQ(it.x, -1.f);
        EXPECT_EQ(it.y, -1.f);
        EXPECT_EQ(engine::Size(it.width, it.height), im->getItemSize(c.expected));
    }
}

// When the table offers nothing the ladder accepts, the redraw would never end. It stops after
// 1000 draws and falls back to blow, which may stand on any ladder in this list.
TEST_F(Items, SpringsAndThornsNeverStandOnOtherLaddersAndTheDrawGivesUpOnBlow) {
    for (LadderType ladder : {LADDER_BOOST, LADDER_TWINKLING, LADDER_BROKEN, LADDER_FAKE, LADDER_SINK}) {
        for (ItemType kind : {ITEM_SPRING, ITEM_THORN}) {
            im->onInit();
            im->setItemRates({only(kind)}, {});
            DrawTable draws;
            EXPECT_EQ(im->generateANewItem(ladder).type, ITEM_BLOW) << ladder << " " << kind;
            EXPECT_EQ(draws.consumed(), 1000u);
        }
    }
    // Only thorns in the table after a thorn: no endless redraw either.
    im->onInit();
    im->setItemRates({only(ITEM_THORN)}, {});
    DrawTable draws;
    EXPECT_EQ(im->generateANewItem(LADDER_NORMAL).type, ITEM_THORN);
    EXPECT_TRUE(im->getLastIsThorn());
    // The second thorn in a row is refused until the cap is reached. The blow that comes out
    // clears the last-thorn flag, so the third call may give a thorn again.
    EXPECT_EQ(im->generateANewItem(LADDER_NORMAL).type, ITEM_BLOW);
    EXPECT_FALSE(im->getLastIsThorn());
    EXPECT_EQ(im->generateANewItem(LADDER_NORMAL).type, ITEM_THORN);
}

TEST_F(Items, TwoThornsNeverFollowEachOther) {
    im->setItemRates({itemRow(0, {0.5f, 0, 0, 0, 0, 0, 0, 0.5f})}, {});  // 0-49 blow, 50-99 thorn
    // One number is used by the first call, three by the second (60, 70, 10) and one by the third.
    // The 99 is accepted as a thorn because the blow before it cleared the flag.
    DrawTable draws{60, 60, 70, 10, 99};
    EXPECT_EQ(im->generateANewItem(LADDER_NORMAL).type, ITEM_THORN);
    EXPECT_EQ(im->generateANewItem(LADDER_NORMAL).type, ITEM_BLOW);  // 60 and 70 refused
    EXPECT_FALSE(im->getLastIsThorn());
    EXPECT_EQ(im->generateANewItem(LADDER_NORMAL).type, ITEM_THORN);
    EXPECT_EQ(draws.remaining(), 0u);
}

TEST_F(Items, GapsPickTheLastGoldRowNotAboveTheirLength) {
    // Rows told apart by what they place: 100 and 400 monsters, 250 crystals.
    im->setItemRates({itemRow(0, {1})}, {goldRow(100, 1, 0), goldRow(250, 1, 1), goldRow(400, 1, 0)});
    {
        DrawTable draws;
        im->generateGoldsForPerGap(1000.f, 90.f);
        im->generateGoldsForPerGap(1000.f, 99.9f);
        // A gap shorter than the smallest row's length, even by 0.1, matches no row and returns
        // before any random number is taken.
        EXPECT_EQ(draws.consumed(), 0u);
        EXPECT_TRUE(im->getGolds().empty());
    }
    // Length 300: the 250 row. Slot draws: fill, kind, offset, x.
    DrawTable draws{0, 0, 10, 0,     // y 1020, next 1020 + 10 + 40 + 20
                    0, 0, 5, 603,    // y 1090, next 1155
                    0, 0, 150};      // 1155 + 150 reaches the top 1300: stop
    im->generateGoldsForPerGap(1000.f, 300.f);
    EXPECT_EQ(draws.remaining(), 0u);
    EXPECT_FALSE(draws.exhausted());
    // This is a copy, so it is unaffected when the manager's own list is cleared further down.
    const auto golds = im->getGolds();
    ASSERT_EQ(golds.size(), 2u);
    EXPECT_EQ(golds[0].type, ITEM_GOLD);
    // The first centre lies half a crystal above the start of the gap: 1000 + 40 / 2.
    EXPECT_EQ(golds[0].y, 1020.f);
    // The x draw counts from the left edge and half the crystal's width is added: 0 + 18 here and
    // 603 + 18 = 621 for the second, which keeps the whole picture within the 640 wide field.
    EXPECT_EQ(golds[0].x, 18.f);
    EXPECT_EQ(golds[1].y, 1090.f);
    EXPECT_EQ(golds[1].x, 621.f);
    EXPECT_EQ(scene.named("generateAItemInScene"),
              (std::vector<Call>{{"generateAItemInScene", 1}, {"generateAItemInScene", 1}}));

    // Length exactly 100 uses the first row: monsters.
    im->onInit();
    DrawTable more{0, 0, 79, 639, 0, 0, 0};  // span 100 - 99 leaves 1: the second slot stops
    im->generateGoldsForPerGap(0.f, 100.f);
    ASSERT_EQ(im->getGolds().size(), 1u);
    EXPECT_EQ(im->getGolds()[0].type, ITEM_MONSTER);
    // A monster has width 0, so nothing is added to its x and the draw of 639 is used as it is.
    EXPECT_EQ(im->getGolds()[0].x, 639.f);
}

TEST_F(Items, ASlotFillsWhenItsDrawIsAtMostTheRate) {
    im->setItemRates({itemRow(0, {1})}, {goldRow(0, 0.5f, 1)});
    // The rate 0.5 is compared as 50. The first slot draws 51 and stays empty at the cost of one
    // number, the second draws 50 and fills with three more numbers, and the third is empty again.
    DrawTable draws{51, 50, 0, 0, 0, 51};
    im->generateGoldsForPerGap(0.f, 1000.f);
    EXPECT_EQ(draws.remaining(), 0u);
    EXPECT_EQ(im->getGolds().size(), 1u);
}

TEST_F(Items, NoGapEverReceivesMoreThanThreeEntries) {
    im->setItemRates({itemRow(0, {1})}, {goldRow(0, 1, 0.5f), goldRow(120, 1, 0.5f)});
    // No DrawTable is in scope for the loop, so the numbers come from the generator itself. The
    // fixed seed makes a failing round repeatable.
    engine::Random::getInstance().seed(99);
    for (int i = 0; i < 2000; ++i) {
        const size_t before = im->getGolds().size();
        // The lengths run from 0 to 699 and so use both rows, including gaps too short for three
        // entries. The list is never emptied, hence the comparison with the size before each call.
        im->generateGoldsForPerGap(static_cast<float>(i), static_cast<float>(i % 700));
        ASSERT_LE(im->getGolds().size() - before, 3u);
    }
    // Plenty of room and every slot filled: exactly three.
    DrawTable draws{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const size_t before = im->getGolds().size();
    im->generateGoldsForPerGap(0.f, 100000.f);
    EXPECT_EQ(im->getGolds().size() - before, 3u);
    EXPECT_EQ(draws.remaining(), 0u);
}

TEST_F(Items, TakingAPickupPlaysItStartsItsEffectAndClearsEveryPickup) {
    lineWith(ITEM_BLOW);
    lineWith(ITEM_BOMB);
    lineWith(ITEM_SPRING);
    lineWith(ITEM_RECOVERY);
    ASSERT_EQ(itemTypes(), (std::vector<ItemType>{ITEM_BLOW, ITEM_BOMB, ITEM_SPRING, ITEM_RECOVERY}));
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, true, true}));
    // Copied before the call, because the entries that are taken or cleared leave the manager's
    // list and their nodes are compared afterwards.
    const auto before = im->getItems();
    scene.clear();
    im->destroyItem(3);
    // Taking one pickup removes all pickups, here the blow and the recovery. The bomb and the
    // spring are no pickups and stay, and so does the mark on the spring's ladder.
    EXPECT_EQ(itemTypes(), (std::vector<ItemType>{ITEM_BOMB, ITEM_SPRING}));
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, true, false}));
    const auto played = scene.named("playItemAnim");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].node, before[3].node);
    EXPECT_EQ(scene.named("removeItemWithEffect"), (std::vector<Call>{{"removeItemWithEffect", ITEM_RECOVERY}}));
    // The cleared nodes are reported in list order, and the taken item is among them.
    const auto removed = scene.named("removeItemInScene");
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].node, before[0].node);
    EXPECT_EQ(removed[1].node, before[3].node);
    EXPECT_EQ(kernel->getPlayerBlood(), 3);
}

TEST_F(Items, ABombHidesUntilReleasedThenHurtsAndLeavesThePickupsUnmarked) {
    lineWith(ITEM_BLOW);
    lineWith(ITEM_BOMB);
    lineWith(ITEM_RECOVERY);
    // Stands in for a bomb that still waits above the field. While its node is invisible,
    // destroyItem must change nothing: no entry, no call and no blood.
    im->getItems()[1].node->setVisible(false);
    scene.clear();
    im->destroyItem(1);
    EXPECT_EQ(im->getItems().size(), 3u);
    EXPECT_TRUE(scene.m_vCalls.empty());
    EXPECT_EQ(kernel->getPlayerBlood(), 3);

    im->getItems()[1].node->setVisible(true);
    im->destroyItem(1);
    EXPECT_EQ(itemTypes(), (std::vector<ItemType>{ITEM_BLOW, ITEM_RECOVERY}));
    // The blow and the recovery stay in the list, yet their ladders lose the mark too.
    EXPECT_EQ(marks(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(kernel->getPlayerBlood(), 2);
    EXPECT_TRUE(kernel->getIfUnbeatable());
    // A hit starts two seconds of protection, which keeps the next contact from hurting at once.
    EXPECT_EQ(kernel->getUnbeatableTime(), 2.f);
    EXPECT_EQ(scene.count("playItemAnim"), 0u);
    EXPECT_EQ(scene.named("removeItemWithEffect"), (std::vector<Call>{{"removeItemWithEffect", ITEM_BOMB}}));
    EXPECT_EQ(scene.count("removeItemInScene"), 1u);
}

TEST_F(Items, ThornsHurtOnlyAnUnprotectedFrogAndRushesStartNoEffect) {
    struct Case {
        const char* why;
        bool unbeatable, justShot, blowing, rushing;
        bool hurts, startsEffect;
    };
    const Case cases[] = {
        {"plain", false, false, false, false, true, true},
        {"unbeatable", true, false, false, false, false, true},
        {"just shot", false, true, false, false, false, true},
        {"blowing", false, false, true, false, false, false},
        {"rushing", false, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        // Called by hand so that every case starts from a new run with full blood and empty lists;
        // gtest itself calls it only once per test.
        SetUp();
        lineWith(ITEM_BLOW);
        lineWith(ITEM_THORN);
        kernel->setIfUnbeatable(c.unbeatable);
        kernel->setIfHasJustBeenShot(c.justShot);
        im->setIsBlowing(c.blowing);
        im->setIsRushing(c.rushing);
        scene.clear();
        im->destroyItem(1);
        EXPECT_EQ(kernel->getPlayerBlood(), c.hurts ? 2 : 3) << c.why;
        EXPECT_EQ(scene.count("removeItemWithEffect"), c.startsEffect ? 1u : 0u) << c.why;
        EXPECT_EQ(scene.count("playItemAnim"), 0u) << c.why;
        // Touching a thorn clears the pickups, so the blow is gone, but the thorn itself is not
        // used up. This holds in the protected cases as well.
        EXPECT_EQ(itemTypes(), (std::vector<ItemType>{ITEM_THORN})) << c.why;  // the thorn stays
        // The flag lives in the shared kernel, so it is cleared by hand before the next case or
        // test can see it.
        kernel->setIfHasJustBeenShot(false);
    }
}

TEST_F(Items, APickupTakenDuringAnEffectIsPlayedButStartsNothing) {
    lineWith(ITEM_MAGNET);
    // Puts the manager into an effect, so the magnet taken next is played and removed without
    // starting a second one.
    im->startJumpEffect();
    scene.clear();
    im->destroyItem(0);
    EXPECT_EQ(scene.count("playItemAnim"), 1u);
    EXPECT_EQ(scene.count("removeItemWithEffect"), 0u);
    EXPECT_TRUE(im->getItems().empty());
    // The list is empty now. An index of 0 or -1 is out of range and must be ignored without a
    // further call to the scene.
    im->destroyItem(0);
    im->destroyItem(-1);
    EXPECT_EQ(scene.count("playItemAnim"), 1u);
}

TEST_F(Items, TouchingGoldOrAMonster) {
    im->setItemRates({itemRow(0, {1})}, {goldRow(0, 1, 0.5f)});
    DrawTable draws{0, 0, 0, 0, 0, 99, 0, 0, 0, 99, 0, 0};  // a crystal (q 0), then two monsters (q 99)
    im->generateGoldsForPerGap(0.f, 10000.f);
    ASSERT_EQ(im->getGolds().size(), 3u);
    ASSERT_EQ(im->getGolds()[1].type, ITEM_MONSTER);
    const auto golds = im->getGolds();
    scene.clear();
    im->destroyGold(0, true, false);  // crystal: no harm, node left to the caller
    EXPECT_EQ(kernel->getPlayerBlood(), 3);
    EXPECT_EQ(scene.count("removeItemInScene"), 0u);
    // Index 0 again: the crystal's entry is gone and the first monster has moved down into its
    // place.
    im->destroyGold(0, false, true);  // the monster, stomped
    EXPECT_EQ(kernel->getPlayerBlood(), 3);
    ASSERT_EQ(scene.named("removeItemInScene").size(), 1u);
    EXPECT_EQ(scene.named("removeItemInScene")[0].node, golds[1].node);
    EXPECT_EQ(im->getGolds().size(), 1u);
    im->destroyGold(0, true, true);  // a monster that hits
    EXPECT_EQ(kernel->getPlayerBlood(), 2);
    EXPECT_TRUE(kernel->getIfUnbeatable());
    EXPECT_TRUE(im->getGolds().empty());
    // With the list empty the call does nothing, even with both flags set.
    im->destroyGold(0, true, true);
    EXPECT_EQ(kernel->getPlayerBlood(), 2);
}

TEST_F(Items, RemovalsDropEntriesThatScrolledAwayAndTheOldestOnRequest) {
    lineWith(ITEM_BOMB);
    lineWith(ITEM_BLOW);
    lineWith(ITEM_SPRING);
    const auto items = im->getItems();
    scene.clear();
    im->vectorPop();  // the oldest, whatever its kind
    EXPECT_EQ(itemTypes(), (std::vector<ItemType>{ITEM_BLOW, ITEM_SPRING}));
    ASSERT_EQ(scene.count("removeItemInScene"), 1u);
    EXPECT_EQ(scene.m_vCalls[0].node, items[0].node);

    // The limit for items is inclusive: the blow at -1000 goes, while the spring at -999.5 stays.
    im->updateItemPosition(0, -1000.f, 0);
    im->updateItemPosition(0, -999.5f, 1);
    im->checkVectorAndRemove();
    EXPECT_EQ(itemTypes(), (std::vector<ItemType>{ITEM_SPRING}));
    // Index 5 lies outside the one-entry list and is ignored.
    im->vectorDelete(5);
    im->vectorDelete(0);
    im->vectorPop();  // empty: nothing
    EXPECT_TRUE(im->getItems().empty());
    // One call each from the first vectorPop, checkVectorAndRemove and vectorDelete(0); the calls
    // with nothing to remove add none.
    EXPECT_EQ(scene.count("removeItemInScene"), 3u);

    // Crystals go once their y is not above height/2 - 300 (-280), monsters at -300.
    im->setItemRates({itemRow(0, {1})}, {goldRow(0, 1, 0.5f)});
    DrawTable draws{0, 0, 0, 0, 0, 0, 0, 0, 0, 99, 0, 0};
    im->generateGoldsForPerGap(0.f, 10000.f);
    ASSERT_EQ(im->getGolds().size(), 3u);
    // For a crystal 40 / 2 - 300 gives -280, so the first goes and the one at -279 stays. The
    // monster's height is 0, which puts its limit at -300, and -299 is still above it.
    im->updateGoldPosition(0, -280.f, 0);
    im->updateGoldPosition(0, -279.f, 1);
    im->updateGoldPosition(0, -299.f, 2);  // the monster
    im->checkToPopGold();
    ASSERT_EQ(im->getGolds().size(), 2u);
    EXPECT_EQ(im->getGolds()[0].y, -279.f);
    EXPECT_EQ(im->getGolds()[1].type, ITEM_MONSTER);
}

TEST_F(Items, ANewRunEmptiesTheListsAndResetsTheDrawState) {
    im->setItemRates({itemRow(0, {0, 0, 0, 0, 0, 0, 0, 1}), itemRow(10, {1})}, {goldRow(0, 1, 1)});
    lineWith(ITEM_THORN);
    // Both effects are started so that the flags checked below are really set before onInit has to
    // clear them.
    im->startMagnetEffect();
    im->startUserItemClickedRushEffect();
    im->onInit();
    EXPECT_TRUE(im->getItems().empty());
    EXPECT_TRUE(im->getGolds().empty());
    EXPECT_FALSE(im->getHasGenerateAnItem() || im->getLastIsThorn() || im->getIsInEffect() ||
                 im->getIsMagnetEffecting() || im->getIsRushing());
    // This is the item chance: 0.8 means that draws from 0 to 79 try to place an item.
    EXPECT_EQ(im->getGenerateRate(), 0.8f);
    EXPECT_EQ(im->getEffectType(), ITEM_BLOW);
}

}  // namespace
