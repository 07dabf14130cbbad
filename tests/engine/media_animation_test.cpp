// Frame animations: which frame shows when (0.07 s per frame), the restore
// option at the end of a pass, inside RepeatForever and on a stop, empty
// sprites, delay units and loops.

#include <gtest/gtest.h>

#include <cmath>

#include "MediaTestSupport.h"
#include "engine/actions/ActionComposites.h"
#include "engine/media/Animation.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Steps frame animations with fixed time slices and asks the sprite which frame it shows after
// each one. SetUp cuts a 2x2 picture into four one-pixel frames and lets a scene enter, so that
// actions run on nodes in it advance with the Director's main loop. Tests build an animation from
// those frames, run it on a node and call frame() to move time on; shown() turns the sprite's
// current frame back into an index. The timeline test instead calls startWithTarget, update and
// stop itself, which gives it exact normalised times.
class AnimationTest : public mediatest::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        Texture2D* t = TextureCache::getInstance()->addImage("rgba_2x2.png");
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < 4; ++i) {
            // The integer division and remainder must happen before the casts: i = 3 gives column
            // 1, row 1, and i = 2 gives column 0, row 1.
            SpriteFrame* f = SpriteFrame::createWithTexture(t, Rect(static_cast<float>(i % 2), static_cast<float>(i / 2), 1, 1));
            // The vector holds bare pointers, so each frame needs its own reference to last until
            // TearDown, even when a test empties the autorelease pool.
            f->retain();
            frames.push_back(f);
        }
        scene = Scene::create();
        Director::getInstance()->runWithScene(scene);
        Director::getInstance()->mainLoop(0.f);  // the scene enters
    }
    void TearDown() override {
        for (SpriteFrame* f : frames) f->release();
        frames.clear();
        MediaTest::TearDown();
    }
    // Index of the animation frame the sprite shows, -1 for none of them.
    int shown(Sprite* s) const {
        // A frame from outside the vector, such as the sprite's original picture, matches nothing
        // and gives -1.
        for (size_t i = 0; i < frames.size(); ++i)
            if (s->isFrameDisplayed(frames[i])) return static_cast<int>(i);
        return -1;
    }
    Animation* makeAnimation(float delay, bool restore) {
        // All four frames go in with one unit each, so a delay of 0.07 makes a pass of 0.28 s.
        Animation* a = Animation::createWithSpriteFrames(frames, delay);
        a->setRestoreOriginalFrame(restore);
        return a;
    }
    void frame(float dt) { Director::getInstance()->mainLoop(dt); }

    std::vector<SpriteFrame*> frames;
    Scene* scene = nullptr;
};

TEST_F(AnimationTest, EachFrameShowsForItsDelayAndTheFirstFrameReturns) {
    const float dt = 0.013f;  // keeps every sample away from the 0.07 s boundaries
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "with restore" : "without restore");
        Sprite* s = Sprite::create("gray_3x1.png");
        scene->addChild(s);
        SpriteFrame* original = s->getSpriteFrame();
        // The animation replaces the sprite's frame while it runs, so the test keeps its own
        // reference to compare against at the end.
        original->retain();
        Animate* animate = Animate::create(makeAnimation(0.07f, restore));
        ASSERT_NEAR(animate->getDuration(), 0.28f, 1e-6f);
        animate->retain();  // the action manager lets go of it when it ends
        s->runAction(animate);

        frame(dt);  // first step: t = 0, frame 0
        EXPECT_EQ(shown(s), 0);
        EXPECT_EQ(s->getContentSize(), Size(1, 1));
        int steps = 0;
        // The limit of 100 steps ends the loop if the action never finishes; the step count below
        // then fails.
        while (!animate->isDone() && steps < 100) {
            frame(dt);
            ++steps;
            double elapsed = animate->getElapsed();
            // On the finishing step the restore may already have put the original frame back, so
            // the index is checked only while the action still runs.
            if (animate->isDone()) break;
            // After 11 steps elapsed is 0.143, and 0.143 / 0.07 floors to 2, so frame 2 is due.
            // The cap at 3 keeps rounding near the end from asking for a fifth frame.
            int expected = std::min(3, static_cast<int>(std::floor(elapsed / 0.07)));
            EXPECT_EQ(shown(s), expected) << "at " << elapsed << " s";
        }
        // 21 steps reach 0.273 s, still short of 0.28, and the 22nd reaches 0.286. The first call
        // before the loop counts as time zero and is not among them.
        EXPECT_EQ(steps, 22) << "0.28 s in steps of 0.013 s";
        if (restore) {
            EXPECT_TRUE(s->isFrameDisplayed(original));
            EXPECT_EQ(s->getContentSize(), Size(3, 1));
        } else {
            EXPECT_EQ(shown(s), 3);
        }
        original->release();
        animate->release();
        s->removeFromParent();
    }
}

TEST_F(AnimationTest, InsideRepeatForeverTheRestoredFrameIsNeverDrawn) {
    Sprite* s = Sprite::create("gray_3x1.png");
    scene->addChild(s);
    SpriteFrame* original = s->getSpriteFrame();
    original->retain();
    s->runAction(RepeatForever::create(Animate::create(makeAnimation(0.07f, true))));
    // This first step only starts the action at time zero, which is why total begins at 0 after
    // it.
    frame(1.f / 60);
    double total = 0.0;
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) {  // about 12 passes
        frame(1.f / 60);
        // Adds the float value of 1/60 widened to double, the same step the loop was given, so the
        // expected time does not drift from the action's.
        total += static_cast<double>(1.f / 60);
        // At the seam between two passes the restore and the next pass's first frame must fall
        // within one main loop step, or the original would be on screen for a frame.
        ASSERT_FALSE(s->isFrameDisplayed(original)) << "frame " << i;
        int k = shown(s);
        double inPass = std::fmod(total, 0.28);
        // Boundaries are hit regularly: 21 steps of 1/60 s make 0.35 s, which is 0.07 s into the
        // second pass. Rounding could pick either neighbour there, so such samples are left out.
        if (std::fabs(inPass - 0.07 * std::round(inPass / 0.07)) > 1e-4) {  // skip samples on a boundary
            EXPECT_EQ(k, std::min(3, static_cast<int>(inPass / 0.07))) << "at " << total;
        }
        // Records changes only. 200 steps cover about 3.33 s, or some 47 changes at 0.07 s each,
        // so 40 leaves some slack.
        if (seen.empty() || seen.back() != k) seen.push_back(k);
    }
    EXPECT_GE(seen.size(), 40u);
    // Stopping puts the original frame back.
    s->stopAllActions();
    EXPECT_TRUE(s->isFrameDisplayed(original));
    original->release();
}

TEST_F(AnimationTest, AnEmptySpriteTakesTheFrameSizeAndIsEmptiedByTheRestore) {
    Sprite* holder = Sprite::create();
    scene->addChild(holder);
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
    Animation* a = Animation::create();
    a->setDelayPerUnit(0.07f);
    a->addSpriteFrameWithName("trim.png");
    a->addSpriteFrameWithName("not-in-any-sheet.png");  // skipped with a log line
    a->addSpriteFrameWithName("turn.png");
    a->addSpriteFrameWithFile("no-such-picture.png");  // skipped too
    a->addSpriteFrameWithFile("rgba_2x2.png");
    // Five adds with two misses leave three frames, and the misses take no time either: 3 x 0.07 =
    // 0.21 s.
    ASSERT_EQ(a->getFrames().size(), 3u);
    EXPECT_NEAR(a->getDuration(), 0.21f, 1e-6f);
    a->setRestoreOriginalFrame(true);
    holder->runAction(Animate::create(a));
    // The first step shows the first frame at time zero whatever its dt, so the eight steps below
    // add up to 0.08 s and land in the second frame.
    frame(0.01f);
    EXPECT_EQ(holder->getContentSize(), Size(8, 7));
    for (int i = 0; i < 8; ++i) frame(0.01f);  // 0.08 s
    EXPECT_EQ(holder->getContentSize(), Size(3, 5));
    for (int i = 0; i < 14; ++i) frame(0.01f);  // past 0.21 s
    EXPECT_EQ(holder->getNumberOfRunningActions(), 0u);
    // The sprite had no picture when the action started, so restoring means taking the texture and
    // the size away again.
    EXPECT_EQ(holder->getTexture(), nullptr);
    EXPECT_EQ(holder->getContentSize(), Size(0, 0));
}

TEST_F(AnimationTest, DelayUnitsAndLoopsShapeTheTimeline) {
    Animation* a = Animation::create();
    a->setDelayPerUnit(0.1f);
    a->addSpriteFrame(frames[0], 1.f);
    a->addSpriteFrame(frames[1], 3.f);
    a->setLoops(2);
    Animate* animate = Animate::create(a);
    ASSERT_NEAR(animate->getDuration(), 0.8f, 1e-6f);  // (1 + 3) x 0.1 x 2 loops
    Sprite* s = Sprite::create();
    // Started by hand on a sprite outside any scene; no action manager is involved, so the test
    // must also call stop itself.
    animate->startWithTarget(s);
    // Normalised time: each pass is half; frame 0 the first quarter of a pass.
    const std::pair<float, int> samples[] = {{0.f, 0},   {0.1f, 0},  {0.15f, 1}, {0.45f, 1},
                                             {0.55f, 0}, {0.65f, 1}, {0.99f, 1}, {1.f, 1}};
    // A pass lasts 0.4 s and frame 0 holds its first 0.1 s, so the switch comes at 0.125 of the
    // whole. 0.55 is 0.1 into the second pass and shows frame 0 again; 1.0 stays on the last frame
    // instead of wrapping to the first.
    for (const auto& p : samples) {
        animate->update(p.first);
        EXPECT_EQ(shown(s), p.second) << "t = " << p.first;
    }
    animate->stop();

    // The reversed action plays the frames from last to first, so time 0 shows frame 3 and time 1
    // shows frame 0.
    Animate* backwards = static_cast<Animate*>(Animate::create(makeAnimation(0.07f, false))->reverse());
    ASSERT_NE(backwards, nullptr);
    backwards->startWithTarget(s);
    backwards->update(0.f);
    EXPECT_EQ(shown(s), 3);
    backwards->update(1.f);
    EXPECT_EQ(shown(s), 0);
    backwards->stop();
}

TEST_F(AnimationTest, ANonSpriteTargetJustWaits) {
    Node* n = Node::create();
    scene->addChild(n);
    Animate* animate = Animate::create(makeAnimation(0.07f, true));
    n->runAction(animate);
    // 0.4 s is well past the 0.28 s pass: the action runs out its time on a plain node and is then
    // removed as usual.
    for (int i = 0; i < 40; ++i) frame(0.01f);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(Animate::create(nullptr), nullptr);
}

TEST_F(AnimationTest, TheCacheHoldsAnimationsByName) {
    AnimationCache* cache = AnimationCache::getInstance();
    Animation* a = makeAnimation(0.07f, false);
    cache->addAnimation(a, "ring");
    // Drops the reference from creation, so the animation survives only if the cache took one of
    // its own.
    AutoreleasePool::getInstance().clear();
    EXPECT_EQ(cache->getAnimation("ring"), a);
    EXPECT_EQ(a->getFrames().size(), 4u);
    EXPECT_EQ(cache->getAnimation("none"), nullptr);
    // The cache is a shared singleton, so the entry is removed rather than left for later tests.
    cache->removeAll();
}

}  // namespace
