// The play scene's pickups: the swept hit tests of crystals, monsters and
// items (a fast frog still takes what its path crossed), the monster's three
// answers, bombs while protected, the magnet's pull, springs and thorns on
// ladders, the pairing of ladders with their items, and the layers the
// managers' new nodes go to.

#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/ImageView.h"
#include "play_scene_support.h"

using namespace playtest;

namespace {

// The tests put one crystal, monster or item at a known place, move the frog along a chosen path
// and call the scene's own check, so a result comes from that one move. The fixture first launches
// a run and parks the generated field far above, which leaves the path clear. What a test reads
// afterwards is the state of the kernel and item manager singletons, the audio log and the scene's
// nodes. Because those singletons outlast a case, loops refill lives, clear flags and park
// leftovers between cases. The StandItems fixture instead keeps a generated ladder with its item
// and drives the landing check.
class Pickups : public PlayScene {
protected:
    void SetUp() override {
        startLaunchedRun();
        parkField();
        // No launch protection and no shield in these tests.
        GameKernel::getInstance()->setIfHasJustBeenShot(false);
        GameKernel::getInstance()->setIfUnbeatable(false);
        // Cleared last, so the sounds of the launch do not count in the tests that never clear the
        // log themselves.
        clearAudio();
    }
    // The frog's path this frame: from `from` (the last test) to `to`.
    void sweep(engine::Vec2 from, engine::Vec2 to, float dy = 0.f) {
        // The order matters: the first call sets where the path starts, the second moves only the
        // frog's node to the end. Swapped, the frog would be left standing at the start.
        scene->placeFrogForTesting(from);
        scene->getFrog()->setPosition(to);
        scene->checkIfGainItem(dy);
    }
    // An item's box grown by half the frog on each side, so the frog can be treated as a point at
    // its centre. With an item 40 wide at x 320 and a frog 60 wide, xL is 270 and xR is 370. The y
    // axis points up, so yTop is the larger value.
    struct Box {
        float xL, xR, yTop, yBot;
    };
    Box boxOf(const Item& it) const {
        return Box{it.x - (it.width / 2 + frogW() / 2), it.x + (it.width / 2 + frogW() / 2),
                   it.y + (it.height / 2 + frogH() / 2), it.y - (it.height / 2 + frogH() / 2)};
    }
};

TEST_F(Pickups, ACrystalIsTakenWhenThePathCrossedItsBoxEvenWithBothEndsOutside) {
    struct Case {
        const char* name;
        int path;  // 0 above, 1 below, 2 right, 3 left, 4 overlap, 5 miss, 6 graze the corner
        bool taken;
    };
    const Case cases[] = {{"from above", 0, true},  {"from below", 1, true},    {"from the right", 2, true},
                          {"from the left", 3, true}, {"overlapping", 4, true}, {"beside it", 5, false},
                          {"passing above it", 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int g = spawnGold(true, 320.f, 400.f);
        // A copy taken before the sweep: once the crystal is taken, index g no longer stands for
        // it in the list.
        const Item crystal = gold(g);
        const Box b = boxOf(crystal);
        const size_t before = ItemManager::getInstance()->getGolds().size();
        const int gained = GameKernel::getInstance()->getPlayerGold();
        clearAudio();
        switch (c.path) {
            // Starts 30 above the box and ends 30 below it, so a test of the end point alone would
            // miss it.
            case 0: sweep({320.f, b.yTop + 30.f}, {320.f, b.yBot - 30.f}); break;
            // Both ends are under the box, 80 and then 10 below its bottom, so the frog's own move
            // does not reach it. This is the one case that passes a dy, and its 40 is more than
            // the 10 still missing.
            case 1: sweep({320.f, b.yBot - 80.f}, {320.f, b.yBot - 10.f}, 40.f); break;
            case 2: sweep({b.xR + 20.f, 400.f}, {b.xL - 20.f, 400.f}); break;
            case 3: sweep({b.xL - 20.f, 400.f}, {b.xR + 20.f, 400.f}); break;
            // A path of zero length must still count when the frog already stands inside the box.
            case 4: sweep({320.f, 400.f}, {320.f, 400.f}); break;
            case 5: sweep({b.xR + 5.f, 400.f}, {b.xR + 25.f, 420.f}); break;
            // Crosses the full width of the box but stays above it, sinking from 5 to 1 over the
            // top edge, so it must miss.
            case 6: sweep({b.xR + 20.f, b.yTop + 5.f}, {b.xL - 20.f, b.yTop + 1.f}); break;
        }
        const bool taken = ItemManager::getInstance()->getGolds().size() == before - 1;
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(GameKernel::getInstance()->getPlayerGold() - gained, c.taken ? 1 : 0);
        EXPECT_EQ(played("music/game_scene_gain_gold.mp3"), c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_EQ(crystal.node->getParent(), nullptr) << "the crystal's node leaves the scene";
        } else {
            // A missed crystal is still in the list at index g, so it is moved off the next case's
            // path.
            placeGold(g, 320.f, kParkY);
        }
    }
}

TEST_F(Pickups, AMonsterIsStompedFromAboveHurtsFromASideAndIsKnockedAwayWhileProtected) {
    struct Case {
        const char* name;
        bool fromAbove;
        bool rushing;
        int livesLost;
        float bounce;  // the frog's new start speed (0: no bounce)
        const char* anim;
    };
    const Case cases[] = {
        {"stomped from above", true, false, 0, 18.f, "guaishou_3"},
        {"touched from the side", false, false, 1, 0.f, "guaishou_3"},
        {"touched while rushing", false, true, 0, 0.f, "guaishou_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameKernel* kernel = GameKernel::getInstance();
        // Every case counts lost lives from 3, so the life lost to the side touch must be given
        // back first.
        kernel->EffectPlayerBlood(LIFE_REFILL);
        kernel->setIfUnbeatable(false);
        kernel->setIfHasJustBeenShot(false);
        ItemManager::getInstance()->setIsRushing(c.rushing);
        const int g = spawnGold(false, 320.f, 400.f);
        const Item monster = gold(g);
        const Box b = boxOf(monster);
        // Sets the start speed to 0, so the 18 read after a stomp can only come from the hit, and
        // 0 means that no bounce happened.
        scene->frogStepAndJump(0.f);
        clearAudio();
        // Both paths end 5 inside the box. Only the edge they cross differs, the top for a stomp
        // and the left side for a touch.
        if (c.fromAbove)
            sweep({320.f, b.yTop + 10.f}, {320.f, b.yTop - 5.f});
        else
            sweep({b.xL - 20.f, 400.f}, {b.xL + 5.f, 400.f});
        EXPECT_EQ(3 - kernel->getPlayerBlood(), c.livesLost);
        EXPECT_FLOAT_EQ(scene->getStartSpeed(), c.bounce);
        EXPECT_EQ(currentAnim(monster.skeleton), c.anim);
        EXPECT_EQ(played("music/game_scene_monster_hit.mp3"), 1);
        EXPECT_NE(monster.node->getParent(), nullptr) << "the monster stays to play its answer";
        ItemManager::getInstance()->setIsRushing(false);
        // Holds a reference while the frames run, because the monster removes itself from its
        // parent and its node is still read afterwards.
        engine::RefPtr<engine::Node> keep(monster.node);
        // At 60 frames a second, 31 frames are just over half a second for the flight and 121 just
        // over two seconds for the other two answers.
        frames(c.rushing ? 31 : 121);
        EXPECT_EQ(monster.node->getParent(), nullptr) << "then it removes itself";
        if (c.rushing) {
            EXPECT_NE(monster.node->getPosition(), engine::Vec2(320.f, 400.f)) << "it flew off";
        }
    }
}

TEST_F(Pickups, ATakenCrystalBurstsSparklesOnTheHudAndFillsTheGauge) {
    const int g = spawnGold(true, 320.f, 400.f);
    const Item crystal = gold(g);
    // Counted after the spawn, so it includes the crystal's own node.
    const size_t front = scene->getFrontLayer()->getChildrenCount();
    engine::Node* hudCrystal = scene->getPlayerInfoPanel().getCrystalImage();
    ASSERT_NE(hudCrystal, nullptr);
    const size_t hud = hudCrystal->getChildrenCount();
    const float gauge = GameKernel::getInstance()->getPowerGauge();
    sweep({320.f, 400.f}, {320.f, 400.f});
    EXPECT_FLOAT_EQ(GameKernel::getInstance()->getPowerGauge() - gauge, 5.f);
    // The burst's holder sits where the crystal was, behind the front layer's items.
    ASSERT_EQ(scene->getFrontLayer()->getChildrenCount(), front);  // the crystal's node left, the holder came
    // The holder has no name to look up, so it is found by its order of -1 and by the crystal's
    // position, taken from the copy made before the sweep.
    engine::Node* holder = nullptr;
    for (engine::Node* n : scene->getFrontLayer()->getChildren())
        if (n->getLocalZOrder() == -1 && n->getPosition() == engine::Vec2(crystal.x, crystal.y)) holder = n;
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->getChildrenCount(), 1u);
    EXPECT_EQ(hudCrystal->getChildrenCount(), hud + 1);
    scene->setFrogDownForTesting(true);
    // Six frames of 0.07 s last 0.42 s, and 27 frames here are 0.45 s, so the sparkle on the HUD
    // has just ended.
    frames(27);  // six frames of 0.07 s
    EXPECT_EQ(hudCrystal->getChildrenCount(), hud);
    frames(6);   // half a second
    // The first count included the crystal. With the burst's holder gone as well, 33 frames after
    // the take, the layer is one child short of it.
    EXPECT_EQ(scene->getFrontLayer()->getChildrenCount(), front - 1);
}

TEST_F(Pickups, FallingBombsStopWhileBombsArePaused) {
    const int j = spawnItem(ITEM_BOMB, 320.f, 900.f);
    engine::Node* bomb = item(j).node;
    scene->setFrogDownForTesting(true);
    // 70 frames are about 1.17 s, which leaves some ten frames of fall after the one second of
    // warning.
    frames(70);  // the warning's second passes and the bomb starts to fall
    ASSERT_TRUE(bomb->isVisible());
    const float y = bomb->getPositionY();
    frames(10);
    EXPECT_LT(bomb->getPositionY(), y - 30.f);
    scene->pauseAllBomb(true);
    const float held = bomb->getPositionY();
    // Three times as many frames as the fall above needed to cover more than 30 pixels, so a bomb
    // that still moved would show.
    frames(30);
    EXPECT_FLOAT_EQ(bomb->getPositionY(), held);
    scene->pauseAllBomb(false);
    frames(10);
    EXPECT_LT(bomb->getPositionY(), held - 30.f);
}

TEST_F(Pickups, FlyPositionsLieBeyondAnEdgeOrCorner) {
    for (int i = 0; i < 64; ++i) {
        const engine::Vec2 p = scene->getARandomFlyPosition();
        // The view is 640 x 960, so a point must be at least 50 outside on one side or more: 690
        // is 640 + 50 and 1010 is 960 + 50.
        const bool outside = p.x <= -50.f || p.x >= 690.f || p.y <= -50.f || p.y >= 1010.f;
        EXPECT_TRUE(outside) << p.x << ", " << p.y;
        // Sideways the point may be at most 149 beyond either edge, as 789 is 640 + 149.
        EXPECT_GE(p.x, -149.f);
        EXPECT_LE(p.x, 789.f);
    }
}

TEST_F(Pickups, BombsAndThornsHurtUnlessProtectedButAlwaysSoundHurt) {
    struct Case {
        const char* name;
        ItemType kind;
        bool unbeatable;
        int livesLost;
    };
    const Case cases[] = {{"bomb", ITEM_BOMB, false, 1},
                          {"bomb while unbeatable", ITEM_BOMB, true, 0},
                          {"thorn from above", ITEM_THORN, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameKernel* kernel = GameKernel::getInstance();
        kernel->EffectPlayerBlood(LIFE_REFILL);
        kernel->setIfUnbeatable(c.unbeatable);
        const int j = spawnItem(c.kind, 320.f, 400.f);
        if (c.kind == ITEM_BOMB) item(j).node->setVisible(true);  // its warning is over
        const Box b = boxOf(item(j));
        clearAudio();
        sweep({320.f, b.yTop + 10.f}, {320.f, b.yTop - 5.f});
        EXPECT_EQ(3 - kernel->getPlayerBlood(), c.livesLost);
        // Both bomb cases expect the sound, even the one that costs no life. The thorn met on a
        // sweep costs a life but expects no sound.
        EXPECT_EQ(played("music/game_scene_hurt.mp3"), c.kind == ITEM_BOMB ? 1 : 0);
        parkField();
    }
}

TEST_F(Pickups, AWaitingBombCannotBeTouched) {
    const int j = spawnItem(ITEM_BOMB, 320.f, 400.f);
    // The test depends on a new bomb being hidden during its warning. If it were visible here, the
    // untouched life below would prove nothing.
    ASSERT_FALSE(item(j).node->isVisible());
    sweep({320.f, 400.f}, {320.f, 400.f});
    EXPECT_EQ(GameKernel::getInstance()->getPlayerBlood(), 3);
    EXPECT_EQ(played("music/game_scene_hurt.mp3"), 0);
}

TEST_F(Pickups, TakingAPickupPlaysItsSoundAndStartsItsEffect) {
    struct Case {
        ItemType kind;
        const char* sound;
    };
    const Case cases[] = {{ITEM_MAGNET, "music/game_scene_magnet_item.mp3"},
                          {ITEM_JUMP, "music/game_scene_gain_item.mp3"},
                          {ITEM_SLOW, "music/game_scene_gain_item.mp3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Ends the effect of the case before, so an effect found running below was started by this
        // pickup.
        ItemManager::getInstance()->stopEffect();
        const int j = spawnItem(c.kind, 320.f, 400.f);
        clearAudio();
        sweep({320.f, 400.f}, {320.f, 400.f});
        EXPECT_EQ(played(c.sound), 1);
        EXPECT_TRUE(ItemManager::getInstance()->getIsInEffect());
        EXPECT_EQ(ItemManager::getInstance()->getEffectType(), c.kind);
        (void)j;
    }
}

TEST_F(Pickups, TakingOnePickupClearsTheOthersAndTheTestLeavesThemAlone) {
    ItemManager::getInstance()->stopEffect();
    // Far from the frog's path, so this one can only vanish because the other was taken.
    const int far = spawnItem(ITEM_SLOW, 100.f, 700.f);
    const int near = spawnItem(ITEM_MAGNET, 320.f, 400.f);
    ASSERT_LT(far, near);
    // The later entry is visited first; taking it drops the earlier one (and its node) too.
    sweep({320.f, 400.f}, {320.f, 400.f});
    // The kinds up to ITEM_UNBEATABLE are the pickups; springs, thorns and bombs come after it and
    // may stay.
    for (const Item& it : ItemManager::getInstance()->getItems()) EXPECT_GT(it.type, ITEM_UNBEATABLE);
    EXPECT_EQ(ItemManager::getInstance()->getEffectType(), ITEM_MAGNET);
    EXPECT_EQ(played("music/game_scene_magnet_item.mp3"), 1);
    // The slow item has this sound when taken, so silence shows that it was dropped and not taken
    // as well.
    EXPECT_EQ(played("music/game_scene_gain_item.mp3"), 0);
}

TEST_F(Pickups, TheMagnetPullsCrystalsWithinItsRadiusTwentyPixelsAFrame) {
    ItemManager::getInstance()->setIsMagnetEffecting(true);
    scene->placeFrogForTesting(engine::Vec2(200.f, 300.f));
    struct Case {
        const char* name;
        bool crystal;
        float dx;
        float after;  // distance after one pull
    };
    // The radius of 200 is inclusive: at 200 the crystal moves 20 closer to 180, at 201 it stays
    // where it is.
    const Case cases[] = {{"at 199", true, 199.f, 179.f},
                          {"at 200", true, 200.f, 180.f},
                          {"at 201", true, 201.f, 201.f},
                          {"a monster is not pulled", false, 150.f, 150.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parkField();
        const int g = spawnGold(c.crystal, 200.f + c.dx, 300.f);
        scene->checkIfMagnetEffecting();
        const Item after = gold(g);
        EXPECT_NEAR(after.x - 200.f, c.after, 1e-3);
        EXPECT_FLOAT_EQ(after.y, 300.f);
        // The list entry and the node hold separate positions, and the pull has to move both.
        EXPECT_EQ(after.node->getPosition(), engine::Vec2(after.x, after.y));
    }
    ItemManager::getInstance()->setIsMagnetEffecting(false);
    scene->checkIfMagnetEffecting();
}

TEST_F(Pickups, PairingSkipsBombsAndGivesEachLadderItsOwnItem) {
    auto L = [](bool hasItem) {
        Ladder l;
        l.hasItem = hasItem;
        return l;
    };
    auto I = [](ItemType t) {
        Item i;
        i.type = t;
        return i;
    };
    // Oldest first, as the managers keep them; the newest ladder pairs with the last non-bomb item.
    const std::vector<Ladder> ladders = {L(true), L(false), L(true), L(true)};
    const std::vector<Item> items = {I(ITEM_SPRING), I(ITEM_THORN), I(ITEM_BOMB), I(ITEM_SPRING), I(ITEM_BOMB)};
    // Ladders 3, 2 and 0 have items, and the non-bomb items sit at 3, 1 and 0. Counting back from
    // the newest, ladder 3 gets 3, ladder 2 skips the bomb and gets 1, and ladder 0 gets 0, since
    // ladder 1 has no item and uses none up.
    EXPECT_EQ(GameScene::itemIndexForLadder(ladders, items, 3), 3);
    EXPECT_EQ(GameScene::itemIndexForLadder(ladders, items, 2), 1);
    EXPECT_EQ(GameScene::itemIndexForLadder(ladders, items, 0), 0);
    EXPECT_EQ(GameScene::itemIndexForLadder(ladders, items, 1), -1);
    EXPECT_EQ(GameScene::itemIndexForLadder(ladders, {I(ITEM_BOMB)}, 3), -1);
}

// Items made by spawnItem belong to no ladder, so these tests take a pair that the run generated.
// There is no common set-up; each test starts its own run.
class StandItems : public PlayScene {
protected:
    // A run whose first item is of `kind`, on its ladder; answers that ladder's index.
    int arrange(ItemType kind) {
        startLaunchedRun(LADDER_NORMAL, 1, 12345, kind);
        GameKernel::getInstance()->setIfHasJustBeenShot(false);
        const auto ladders = LadderManager::getInstance()->getLadders();
        const auto items = ItemManager::getInstance()->getItems();
        for (int i = static_cast<int>(ladders.size()) - 1; i >= 0; --i) {
            if (!ladders[static_cast<size_t>(i)].hasItem) continue;
            const int j = GameScene::itemIndexForLadder(ladders, items, i);
            if (j < 0 || items[static_cast<size_t>(j)].type != kind) continue;
            // Ladder and item together at (320, 300), everything else out of the way.
            const Item it = items[static_cast<size_t>(j)];
            // Measured on the copies before anything is parked, so the item keeps its generated
            // height over the ladder. An item 25 above its ladder ends up at y 325.
            const float itemDy = it.y - ladders[static_cast<size_t>(i)].y;
            parkField();
            placeLadder(i, 320.f, 300.f);
            placeItem(j, 320.f, 300.f + itemDy);
            return i;
        }
        // A fatal assertion cannot be used in a method that returns a value, so this records the
        // failure and the callers stop on the -1.
        ADD_FAILURE() << "no ladder with that item";
        return -1;
    }
    void landOn(int i) {
        const float top = topOf(i);
        // Zeroes the start speed first, so the speed read after the landing was set by that
        // landing. The frog then goes from 4 above the ladder's top line to 4 below it.
        scene->frogStepAndJump(0.f);
        scene->placeFrogForTesting(engine::Vec2(320.f, top + 4.f));
        scene->getFrog()->setPosition(320.f, top - 4.f);
        scene->checkIfStandAtLadder();
    }
};

TEST_F(StandItems, ASpringBouncesTheFrogAtEveryLandingAndIsNeverUsedUp) {
    const int i = arrange(ITEM_SPRING);
    ASSERT_GE(i, 0);
    // The second landing shows that the first did not use the spring up.
    for (int landing = 0; landing < 2; ++landing) {
        SCOPED_TRACE(landing);
        clearAudio();
        landOn(i);
        EXPECT_FLOAT_EQ(scene->getStartSpeed(), 18.f);
        EXPECT_EQ(played("music/game_scene_jump_item.mp3"), 1);
        EXPECT_EQ(played("music/ladder_effect1.mp3"), 0) << "the spring took the landing";
        EXPECT_TRUE(ladder(i).hasItem);
    }
    const int j = GameScene::itemIndexForLadder(LadderManager::getInstance()->getLadders(),
                                                ItemManager::getInstance()->getItems(), i);
    ASSERT_GE(j, 0);
    EXPECT_EQ(currentAnim(item(j).skeleton), "tanhuangtaijie");
}

TEST_F(StandItems, AThornOnALadderHurtsAndTheFrogStillJumpsOff) {
    const int i = arrange(ITEM_THORN);
    ASSERT_GE(i, 0);
    clearAudio();
    landOn(i);
    EXPECT_EQ(GameKernel::getInstance()->getPlayerBlood(), 2);
    EXPECT_EQ(played("music/game_scene_hurt.mp3"), 1);
    // Unlike a spring, a thorn does not replace the landing: the ladder's own sound plays too, and
    // the jump starts at 11.5 and not at 18.
    EXPECT_EQ(played("music/ladder_effect1.mp3"), 1);
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), 11.5f);
}

TEST_F(StandItems, NewNodesGoToTheirLayers) {
    struct Case {
        ItemType kind;
        bool inLadderLayer;
        int order;
    };
    const Case cases[] = {{ITEM_SPRING, true, 0}, {ITEM_THORN, true, 0}, {ITEM_MAGNET, false, 2}, {ITEM_BOMB, false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new run for each kind gives every case fresh layers, and the log is cleared before the
        // spawn because a bomb sounds its warning as soon as it is made.
        startLaunchedRun();
        clearAudio();
        const int j = spawnItem(c.kind, 320.f, 400.f);
        engine::Node* node = item(j).node;
        EXPECT_EQ(node->getParent(), c.inLadderLayer ? static_cast<engine::Node*>(scene->getLadderLayer())
                                                     : static_cast<engine::Node*>(scene->getFrontLayer()));
        EXPECT_EQ(node->getLocalZOrder(), c.order);
        EXPECT_EQ(played("music/game_scene_warning.mp3"), c.kind == ITEM_BOMB ? 1 : 0);
    }
    for (const Ladder& l : LadderManager::getInstance()->getLadders()) {
        EXPECT_EQ(l.node->getParent(), scene->getLadderLayer());
        // Ladders have order 1 in the layer where springs and thorns have 0, so a ladder comes
        // after the item it carries.
        EXPECT_EQ(l.node->getLocalZOrder(), 1);
    }
}

}  // namespace
