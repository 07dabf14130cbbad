// The frog's looks: which of its nodes show when each effect starts, warns
// of its end and ends; the unbeatable bubble and the damage blinking; the
// end of the jump item keeping the arc and of the slow item restarting the
// fall; the stored consumables and the requests they refuse.

#include "engine/particles/ParticleSystem.h"
#include "engine/media/Sprite.h"
#include "play_scene_support.h"

using namespace playtest;

namespace {

// Puts a running play scene into a quiet state, triggers one effect at a time and compares what
// the frog's node tree shows. A test starts or ends a look through the scene, the item manager or
// the kernel, lets frames pass, then reads a snapshot of visibility flags, an animation name or an
// opacity. Time moves in two ways: frames() runs the skeletons and node actions, while
// effectFrames() also steps the two managers' clocks, so waiting for an effect to near its end
// needs the second. The managers are singletons that outlive a case, which is why the loops stop
// effects between cases.
class Looks : public PlayScene {
public:
    // The tests fill this by position, and its fields are all bool, so a changed order would still
    // compile and quietly compare the wrong nodes. Keep the order in step with shown() and with
    // the brace lists.
    struct Shown {
        bool frog, blow, slow, bounce, bubble, prince, magnet;
        // EXPECT_EQ on snapshots goes through this; a field added to the struct but left out here
        // would never be compared.
        bool operator==(const Shown& o) const {
            return frog == o.frog && blow == o.blow && slow == o.slow && bounce == o.bounce && bubble == o.bubble &&
                   prince == o.prince && magnet == o.magnet;
        }
    };

protected:
    void SetUp() override {
        startLaunchedRun();
        parkField();
        // The frog waits below the screen: only the skeletons' time runs in frames.
        scene->placeFrogForTesting(engine::Vec2(320.f, 300.f));
        scene->setFrogDownForTesting(true);
        // The mark normally lasts until the apex of the launch's rise. The frog is held down here
        // and never gets there, so the mark is cleared by hand.
        GameKernel::getInstance()->setIfHasJustBeenShot(false);
        clearAudio();
    }
    // The prince is read from his layer and the magnet from a sprite; the other five flags come
    // from skeletons.
    Shown shown() const {
        return Shown{scene->getFrogAnim()->isVisible(),    scene->getBlowBalloonAnim()->isVisible(),
                     scene->getSlowBalloonAnim()->isVisible(), scene->getBounceAnim()->isVisible(),
                     scene->getBubbleAnim()->isVisible(),   scene->getPrinceLayer()->isVisible(),
                     scene->getMagnetSprite()->isVisible()};
    }
    // Advances the item manager's and the kernel's clocks with the frames.
    void effectFrames(int n) {
        // One frame and one kDt step of both clocks alternate, so a timer and the animation it
        // starts stay in step to within a frame.
        for (int i = 0; i < n; ++i) {
            frames(1);
            ItemManager::getInstance()->checkEffect(kDt);
            GameKernel::getInstance()->update(kDt);
        }
    }
};

// Lets a failed comparison print the flags by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Looks::Shown& s) {
    return os << "frog " << s.frog << " blow " << s.blow << " slow " << s.slow << " bounce " << s.bounce
              << " bubble " << s.bubble << " prince " << s.prince << " magnet " << s.magnet;
}

TEST_F(Looks, TheFrogsNodeTreeStartsWithOnlyThePlainFrog) {
    engine::Node* frog = scene->getFrog();
    EXPECT_EQ(frog->getParent(), scene->getFrontLayer());
    EXPECT_EQ(frog->getLocalZOrder(), 3);
    EXPECT_EQ(shown(), (Shown{true, false, false, false, false, false, false}));
    EXPECT_FALSE(scene->getTransformAnim()->isVisible());
    // The balloon hangs above the frog's middle by half the frog's height plus 88: for a frog 100
    // high that is 138.
    EXPECT_EQ(scene->getSlowBalloonAnim()->getPosition(), engine::Vec2(0.f, scene->getFrogSize().height / 2.f + 88.f));
    EXPECT_EQ(scene->getBubbleAnim()->getLocalZOrder(), 2) << "the bubble is drawn behind the frog";
    EXPECT_EQ(scene->getTransformAnim()->getLocalZOrder(), 4);
    EXPECT_EQ(scene->getPrinceAnim()->getParent(), scene->getPrinceLayer());
    // No particle exists at the start; the consumables test below finds one after a rush item has
    // been spent.
    EXPECT_EQ(scene->getRushParticle(), nullptr);
    EXPECT_GT(scene->getFrogSize().width, 20.f);
}

// The cases run in one scene without a restart, so each also depends on the case before it having
// brought the plain frog back.
TEST_F(Looks, EachEffectShowsItsLookAndEndingItRestoresThePlainFrog) {
    struct Case {
        ItemType kind;
        Shown during;
        const char* anim;  // on the look that shows
    };
    // The blow and jump looks replace the plain frog, so its flag is false there. Magnet, slow and
    // bubble are shown together with it.
    const Case cases[] = {
        {ITEM_BLOW, {false, true, false, false, false, false, false}, "balloon_1"},
        {ITEM_JUMP, {false, false, false, true, false, false, false}, "tantiaocaitaijie"},
        {ITEM_MAGNET, {true, false, false, false, false, false, true}, ""},
        {ITEM_SLOW, {true, false, true, false, false, false, false}, "zhengchang"},
        {ITEM_UNBEATABLE, {true, false, false, false, true, false, false}, "zhengchangzhuangtai"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        scene->removeItemWithEffect(c.kind);
        EXPECT_EQ(shown(), c.during);
        ItemManager* im = ItemManager::getInstance();
        EXPECT_TRUE(im->getIsInEffect());
        EXPECT_EQ(im->getEffectType(), c.kind);
        // Stays null for the magnet, whose look is a sprite with no animation to compare.
        engine::SkeletonAnimation* look = nullptr;
        if (c.kind == ITEM_BLOW) look = scene->getBlowBalloonAnim();
        if (c.kind == ITEM_JUMP) look = scene->getBounceAnim();
        if (c.kind == ITEM_SLOW) look = scene->getSlowBalloonAnim();
        if (c.kind == ITEM_UNBEATABLE) look = scene->getBubbleAnim();
        if (look) {
            EXPECT_EQ(currentAnim(look), c.anim);
        }
        // Ends the effect at once, without waiting for its duration to run out.
        im->stopEffect();
        effectFrames(40);  // the bubble's burst plays out
        EXPECT_EQ(shown(), (Shown{true, false, false, false, false, false, false}));
        EXPECT_FALSE(im->getIsInEffect());
    }
    // The rush balloon loops "balloon_2" once "balloon_1" has played.
    scene->removeItemWithEffect(ITEM_BLOW);
    // One second of frames, during which the effect goes on running, as the last check confirms.
    effectFrames(60);
    EXPECT_EQ(currentAnim(scene->getBlowBalloonAnim()), "balloon_2");
    EXPECT_TRUE(ItemManager::getInstance()->getIsBlowing());
}

// Super mode is switched on first, then both ways of changing a look are tried: starting an item
// and resetting after one.
TEST_F(Looks, NoLookChangesDuringSuperMode) {
    GameKernel::getInstance()->activateSuperMode();
    scene->removeItemWithEffect(ITEM_JUMP);
    scene->resetSceneNormalStatus(ITEM_MAGNET, false);
    EXPECT_EQ(shown(), (Shown{true, false, false, false, false, false, false}));
    // The item is refused as a whole, not just its look: the manager has no effect running either.
    EXPECT_FALSE(ItemManager::getInstance()->getIsInEffect());
}

TEST_F(Looks, TheUnbeatableBubbleBurstsOneSecondBeforeTheSpellEnds) {
    ItemManager* im = ItemManager::getInstance();
    scene->removeItemWithEffect(ITEM_UNBEATABLE);
    // Read from the manager rather than written as a number, so the frame counts below follow the
    // real duration.
    const float spell = im->getEffectDuration();
    ASSERT_GE(spell, 6.f);
    // Stops two frames short of the last second. With a spell of 6 s that is 5 * 60 - 2 = 298
    // frames, and the four frames run later reach 302, just past the mark at 300. The margin
    // absorbs rounding in the float clocks.
    const int beforeWarning = static_cast<int>((spell - 1.f) / kDt) - 2;
    effectFrames(beforeWarning);
    EXPECT_EQ(currentAnim(scene->getBubbleAnim()), "");
    EXPECT_TRUE(scene->getBubbleAnim()->isVisible());
    effectFrames(4);
    EXPECT_EQ(currentAnim(scene->getBubbleAnim()), "paopaoxiaoshi");
    // For a 6 s spell this makes 352 frames of 360, so the bubble is gone before the spell itself
    // is over.
    effectFrames(50);
    EXPECT_FALSE(scene->getBubbleAnim()->isVisible());
    EXPECT_TRUE(scene->getFrogAnim()->isVisible());
}

TEST_F(Looks, DamageMakesTheFrogBlinkWithTwentyFadesOfATenthOfASecond) {
    GameKernel::getInstance()->activateUnbeatableMode(GameKernel::s_fAFTER_DAMAGE_UNBEATABLE_TIME, true);
    EXPECT_EQ(currentAnim(scene->getFrogAnim()), "qingwashoushang");
    EXPECT_TRUE(scene->getBubbleAnim()->isVisible());
    engine::Node* frog = scene->getFrog();
    frames(1);  // the sequence starts (t = 0)
    // Odd fades go down to 77 and even ones back up to 255.
    const int expected[] = {77, 255, 77, 255};
    for (int fade = 0; fade < 4; ++fade) {
        // Six frames are one fade of a tenth of a second, so the opacity is read just as the fade
        // reaches its end value.
        frames(6);
        EXPECT_EQ(frog->getOpacity(), expected[fade]) << "after fade " << fade + 1;
    }
    // Four fades are done, which leaves 16 of six frames each: 24 + 96 = 120 frames, or two
    // seconds. An even number of fades leaves the frog fully opaque.
    frames(16 * 6);
    EXPECT_EQ(frog->getOpacity(), 255);
    EXPECT_EQ(frog->getNumberOfRunningActions(), 0u) << "twenty fades, two seconds in all";
}

TEST_F(Looks, EndingTheJumpItemKeepsTheArcAndEndingTheSlowItemRestartsTheFall) {
    // SetUp holds the frog down; this test needs it to move again.
    scene->setFrogDownForTesting(false);
    // A high jump, low on the screen so the frog itself moves.
    scene->placeFrogForTesting(engine::Vec2(320.f, 20.f));
    scene->removeItemWithEffect(ITEM_JUMP);
    scene->frogStepAndJump(18.f);
    frames(11);
    const double t = 11.0 * kDt;  // the rise's clock (the frog shows the offset of the frame before)
    // A rise loses 17 units of speed per second: after 11 frames, t is 0.183 and the speed 18 -
    // 3.12 = 14.88.
    const double speedNow = 18.0 - 17.0 * t;
    const engine::Vec2 at = frogPos();
    scene->resetSceneNormalStatus(ITEM_JUMP, false);
    EXPECT_NEAR(scene->getStartSpeed(), speedNow, 1e-3) << "the speed it has now, not the normal 11.5";
    // Origin, time and start speed are replaced together. The arc is computed from these three, so
    // changing one alone would make the frog jump to another height.
    EXPECT_EQ(scene->getJumpOrigin(), at);
    EXPECT_FLOAT_EQ(scene->getJumpTime(), 0.f);
    EXPECT_FALSE(scene->getBounceAnim()->isVisible());
    // The rise goes on from here at that speed, decelerating at 17.
    frames(6);
    // Six frames give five steps of movement, because the first frame after a restart is at t = 0.
    // The climb is 100 * (14.88 * 0.0833 - 8.5 * 0.0833 * 0.0833), about 118 px.
    const double t2 = 5.0 * kDt;
    EXPECT_NEAR(frogPos().y, at.y + 100.0 * (speedNow * t2 - 0.5 * 17.0 * t2 * t2), 0.01);

    // A slow fall from the apex, then the slow item ends.
    ItemManager::getInstance()->stopEffect();
    scene->removeItemWithEffect(ITEM_SLOW);
    // A fall normally accelerates at 20, the value used in the last check of this test.
    EXPECT_FLOAT_EQ(GameKernel::getInstance()->getDownAcceleration(), 3.f);
    scene->placeFrogForTesting(engine::Vec2(320.f, 400.f));
    scene->frogStepAndJump(0.f);
    frames(21);
    const engine::Vec2 falling = frogPos();
    EXPECT_LT(falling.y, 400.f);
    ItemManager::getInstance()->stopEffect();  // the item's end, as on expiry
    EXPECT_FALSE(scene->getSlowBalloonAnim()->isVisible());
    // The restart matters because the acceleration changes in mid-fall. After 20 steps the slow
    // fall has dropped about 17 px; applying 20 to the same elapsed time would put the frog 111 px
    // down in a single frame.
    EXPECT_FLOAT_EQ(scene->getJumpTime(), 0.f);
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), 0.f);
    EXPECT_EQ(scene->getJumpOrigin(), falling);
    // Ten steps of normal fall after the still first frame: 100 * 0.5 * 20 * (1/6) * (1/6), about
    // 28 px.
    frames(11);
    EXPECT_NEAR(frogPos().y, falling.y - 100.0 * 0.5 * 20.0 * (10.0 * kDt) * (10.0 * kDt), 0.5)
        << "the normal fall starts from where the frog was";
}

TEST_F(Looks, WarningsPlayTheEndingAnimationsAndThenHideTheLook) {
    struct Case {
        ItemType kind;
        // A pointer to the getter, so that one loop body can ask the scene for whichever skeleton
        // the case is about.
        engine::SkeletonAnimation* (GameScene::*look)() const;
        const char* anim;
    };
    const Case cases[] = {{ITEM_SLOW, &GameScene::getSlowBalloonAnim, "qiqiuxiaoshi"},
                          {ITEM_JUMP, &GameScene::getBounceAnim, "tantiaoxiaoshi"},
                          {ITEM_BLOW, &GameScene::getBlowBalloonAnim, "balloon_3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anim);
        // Clears what the previous case left running, and the two frames after it let the scene
        // settle before the next item.
        ItemManager::getInstance()->stopEffect();
        effectFrames(2);
        scene->removeItemWithEffect(c.kind);
        effectFrames(2);
        // Called directly, so the test need not wait for the item's last second.
        scene->playDisappearAnim(c.kind);
        EXPECT_EQ(currentAnim((scene->*c.look)()), c.anim);
        // Plain frames leave the item's clock alone, so it is the end of the animation that hides
        // the look here, not the expiry of the effect.
        frames(90);
        EXPECT_FALSE((scene->*c.look)()->isVisible());
        // Matters most for the jump and blow items, which hid the plain frog when they started.
        EXPECT_TRUE(scene->getFrogAnim()->isVisible());
    }
}

TEST_F(Looks, TheEndOfSuperModeFadesTheFrogBackInWithTheFlash) {
    // With true as the second argument the reset also plays the transformation; the super mode
    // test above passes false.
    scene->resetSceneNormalStatus(ITEM_BLOW, true);
    EXPECT_EQ(scene->getFrogAnim()->getOpacity(), 0);
    EXPECT_TRUE(scene->getTransformAnim()->isVisible());
    EXPECT_EQ(currentAnim(scene->getTransformAnim()), "bianshen");
    // The fade is over within 8 frames, about 0.13 s, while the flash goes on and is hidden by
    // frame 68.
    frames(8);
    EXPECT_EQ(scene->getFrogAnim()->getOpacity(), 255);
    frames(60);
    EXPECT_FALSE(scene->getTransformAnim()->isVisible());
}

TEST_F(Looks, StoredConsumablesSpendOnlyWhenTheyCanBeUsed) {
    GameKernel* kernel = GameKernel::getInstance();
    ItemManager* im = ItemManager::getInstance();
    // Two of each are enough for the table: recovery is spent twice, rush and unbeatable once
    // each.
    kernel->gainRushItems(2);
    kernel->gainUnbeatableItem(2);
    kernel->gainBloodItems(2);
    struct Case {
        const char* name;
        int id;
        int setup;  // 0 nothing, 1 magnet running, 2 three lives, 3 super mode, 4 rushing
        bool spends;
    };
    // A recovery item is spent even with three lives, where it adds nothing. Rush and unbeatable
    // are refused, and stay in stock, while a magnet or a rush is running.
    const Case cases[] = {
        {"rush", GameScene::s_nID_RUSH, 0, true},
        {"rush during a magnet", GameScene::s_nID_RUSH, 1, false},
        {"rush during super mode", GameScene::s_nID_RUSH, 3, false},
        {"rush while rushing", GameScene::s_nID_RUSH, 4, false},
        {"unbeatable", GameScene::s_nID_UNBEATABLE, 0, true},
        {"unbeatable during a magnet", GameScene::s_nID_UNBEATABLE, 1, false},
        {"unbeatable while rushing", GameScene::s_nID_UNBEATABLE, 4, false},
        {"recovery with two lives", GameScene::s_nID_RECOVERY, 0, true},
        {"recovery with three lives", GameScene::s_nID_RECOVERY, 2, true},
    };
    // Any id other than rush and unbeatable counts as recovery.
    auto count = [&](int id) {
        return id == GameScene::s_nID_RUSH        ? kernel->getRushItemNumber()
               : id == GameScene::s_nID_UNBEATABLE ? kernel->getUnbeatableItemNumber()
                                                   : kernel->getBloodItemNumber();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new run per case keeps a magnet or super mode from leaking into the next one. It also
        // means the frog has to be put down again.
        startLaunchedRun();
        scene->setFrogDownForTesting(true);
        im->stopEffect();
        // The rushing mark is cleared separately from the effect, as it is also set on its own for
        // setup 4.
        im->setIsRushing(false);
        // Setup 2 fills the lives up to three; the other setups take one away, leaving two.
        kernel->EffectPlayerBlood(c.setup == 2 ? LIFE_REFILL : LIFE_DECREASE);
        if (c.setup == 1) im->startMagnetEffect();
        if (c.setup == 3) kernel->activateSuperMode();
        if (c.setup == 4) im->setIsRushing(true);
        const int before = count(c.id);
        const int lives = kernel->getPlayerBlood();
        scene->useItemEffect(c.id);
        EXPECT_EQ(before - count(c.id), c.spends ? 1 : 0);
        if (c.id == GameScene::s_nID_RUSH && c.spends) {
            EXPECT_TRUE(im->getIsRushing());
            // An ASSERT, because the next lines dereference the particle.
            ASSERT_NE(scene->getRushParticle(), nullptr);
            EXPECT_TRUE(scene->getRushParticle()->isVisible());
            scene->stopRushingParticle();
            EXPECT_FALSE(scene->getRushParticle()->isVisible());
        }
        if (c.id == GameScene::s_nID_UNBEATABLE && c.spends) {
            EXPECT_TRUE(kernel->getIfUnbeatable());
            EXPECT_TRUE(scene->getBubbleAnim()->isVisible());
        }
        if (c.id == GameScene::s_nID_RECOVERY) {
            // Two lives become three, and three stay three.
            EXPECT_EQ(kernel->getPlayerBlood(), std::min(3, lives + 1));
        }
        im->setIsRushing(false);
    }
}

TEST_F(Looks, ARecoveryItemAddsALifeWithAGlowThatGoesAfterFourAndAHalfSeconds) {
    // Down to two lives first, so that the gain to three can be seen.
    GameKernel::getInstance()->EffectPlayerBlood(LIFE_DECREASE);
    frames(40);  // the launch's exhaust has gone
    // The glow is found by counting the frog's children, so the count must be steady before the
    // item is used.
    const size_t children = scene->getFrog()->getChildrenCount();
    scene->removeItemWithEffect(ITEM_RECOVERY);
    EXPECT_EQ(GameKernel::getInstance()->getPlayerBlood(), 3);
    EXPECT_EQ(scene->getFrog()->getChildrenCount(), children + 1);
    // About 258 frames, at which the glow is still there; the twelve after them bring the total to
    // about 270, which is 4.5 s.
    frames(static_cast<int>(4.3f / kDt));
    EXPECT_EQ(scene->getFrog()->getChildrenCount(), children + 1);
    frames(12);
    EXPECT_EQ(scene->getFrog()->getChildrenCount(), children);
}

}  // namespace
