// The frame loop's contract: phase order, scene changes, cross-fades, halting,
// dt after a restart, resolution policies and object lifetimes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/core/Ref.h"
#include "engine/events/EventDispatcher.h"
#include "engine/platform/MainThreadQueue.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

using namespace engine;

namespace {

// Steps the shared Director by hand, frame by frame, and checks what each frame did, mostly by
// comparing an ordered list of log strings. Scenes and actions write through a free function into
// whichever vector the global pointer names, and the fixture points it at the current test's own
// vector. A typical test sets up a scene, runs one frame so that it enters, clears the log, makes
// its requests and runs more frames. The Director is a singleton, so the fixture resets it on both
// sides of each test.
constexpr float kDt = 1.0f / 60;

// Null outside a test, which makes logLine drop the string instead of writing to a vector that is
// gone.
std::vector<std::string>* g_log = nullptr;
void logLine(const std::string& s) {
    if (g_log) g_log->push_back(s);
}

// An action that logs each step, to see where the action phase runs.
class LogAction : public ActionInterval {
public:
    static LogAction* create(std::string tag) {
        auto* a = new LogAction();
        // 100 s is 6000 frames at kDt, so the action cannot finish during a test and logs on each
        // step it gets.
        a->initWithDuration(100.f);
        a->m_sTag = std::move(tag);
        a->autorelease();
        return a;
    }
    void update(float) override { logLine(m_sTag); }
    Action* clone() const override { return nullptr; }
    Action* reverse() const override { return nullptr; }

private:
    std::string m_sTag;
};

class LoggingScene : public Scene {
public:
    static LoggingScene* create(std::string name) {
        auto* s = new LoggingScene();
        s->m_sName2 = std::move(name);
        // The name is set before init, so even the failure path logs a named ".destroyed". That
        // path deletes directly because the object is not in the autorelease pool yet.
        if (!s->init()) {
            delete s;
            return nullptr;
        }
        s->autorelease();
        return s;
    }
    ~LoggingScene() override { logLine(m_sName2 + ".destroyed"); }
    void onEnter() override {
        Scene::onEnter();
        logLine(m_sName2 + ".enter");
    }
    void onEnterTransitionDidFinish() override {
        Scene::onEnterTransitionDidFinish();
        logLine(m_sName2 + ".enterDone");
    }
    // Logs before the base call, the reverse of onEnter, so ".exit" stands ahead of whatever the
    // base class does while leaving.
    void onExit() override {
        logLine(m_sName2 + ".exit");
        Scene::onExit();
    }
    // Runs only for scenes that called scheduleUpdate; a scene that never did leaves no ".update"
    // line, whatever the tick does.
    void update(float) override { logLine(m_sName2 + ".update"); }
    std::string m_sName2;
};

class DirectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before the log is connected, so objects left from earlier work cannot write
        // into this test's log.
        Director::getInstance()->reset();
        g_log = &log;
    }
    void TearDown() override {
        // Reset destroys the scene while g_log still points at a living vector, because the
        // destructors log. The pointer is cleared only afterwards, before the fixture and its
        // vector go away.
        Director::getInstance()->reset();
        g_log = nullptr;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) Director::getInstance()->mainLoop(kDt);
    }
    std::vector<std::string> log;
};

TEST_F(DirectorTest, FrameRunsTasksInputActionsUpdatesTimersInOrder) {
    auto* scene = LoggingScene::create("s");
    Director* d = Director::getInstance();
    d->runWithScene(scene);
    frames(1);  // the scene enters
    log.clear();

    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [](Touch*, Event*) {
        logLine("touch");
        return true;
    };
    d->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);
    scene->scheduleUpdate();
    scene->schedule([](float) { logLine("timer"); }, 0.f, "t");
    scene->runAction(LogAction::create("action"));
    // The task and the touch are queued last but expected first: the order in the log comes from
    // the frame's phases, not from the order of these calls.
    MainThreadQueue::getInstance().post([] { logLine("task"); });
    d->queueTouch(TouchPhase::BEGAN, Vec2(10, 10));
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"task", "touch", "action", "s.update", "timer"}));
}

TEST_F(DirectorTest, SceneReplacementTakesEffectAfterTheTickAndLastRequestWins) {
    Director* d = Director::getInstance();
    d->runWithScene(LoggingScene::create("a"));
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a.enter", "a.enterDone"}));
    log.clear();

    Director::getInstance()->getRunningScene()->scheduleUpdate();
    d->replaceScene(LoggingScene::create("b"));
    // Replaces the pending "b". The autorelease pool still holds "b" until the frame ends, which
    // is why "b.destroyed" is logged last, while "a", whose pool reference went in an earlier
    // frame, dies as soon as it exits.
    d->replaceScene(LoggingScene::create("c"));
    frames(1);
    // The outgoing scene still gets this frame's tick; "b" is never shown.
    EXPECT_EQ(log, (std::vector<std::string>{"a.update", "a.exit", "a.destroyed", "c.enter", "c.enterDone",
                                             "b.destroyed"}));
}

TEST_F(DirectorTest, CrossFadeRunsBothScenesAndBlocksInput) {
    Director* d = Director::getInstance();
    auto* a = LoggingScene::create("a");
    d->runWithScene(a);
    frames(1);
    auto* listener = EventListenerTouchOneByOne::create();
    int touches = 0;
    listener->onTouchBegan = [&](Touch*, Event*) {
        ++touches;
        return true;
    };
    d->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, a);
    a->scheduleUpdate();
    log.clear();

    auto* b = LoggingScene::create("b");
    b->scheduleUpdate();
    d->replaceSceneWithCrossFade(b, 0.3f);
    frames(1);
    // "b" has its update scheduled but logs none here, since it enters after this frame's tick.
    // "b.enterDone" is missing too: it waits for the end of the fade.
    EXPECT_EQ(log, (std::vector<std::string>{"a.update", "b.enter"}));
    EXPECT_TRUE(d->isInTransition());
    log.clear();
    d->queueTouch(TouchPhase::BEGAN, Vec2(5, 5));
    frames(1);
    EXPECT_EQ(touches, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a.update", "b.update"}));
    // 0.3 s at 1/60: the fade counts dt from the frame after it started, so
    // it ends on the 18th frame after that one.
    frames(16);
    // One fade frame ran with the touch above and 16 more here, so 17/60 = 0.283 s have passed,
    // just short of 0.3 s. The next frame reaches 18/60 = 0.3 s.
    EXPECT_TRUE(d->isInTransition());
    log.clear();
    frames(1);
    EXPECT_FALSE(d->isInTransition());
    EXPECT_EQ(log, (std::vector<std::string>{"a.update", "b.update", "a.exit", "a.destroyed", "b.enterDone"}));
}

TEST_F(DirectorTest, HaltStopsTheTickButNotDrawingOrSceneChanges) {
    Director* d = Director::getInstance();
    auto* a = LoggingScene::create("a");
    d->runWithScene(a);
    a->scheduleUpdate();
    frames(2);
    log.clear();
    d->haltSceneUpdates();
    d->replaceScene(LoggingScene::create("b"));
    frames(3);
    // "a" has its update scheduled, so the missing "a.update" is what proves the halt. "b" never
    // schedules one, so its silence proves nothing about the tick.
    EXPECT_EQ(log, (std::vector<std::string>{"a.exit", "a.destroyed", "b.enter", "b.enterDone"}));
}

TEST_F(DirectorTest, FramesWithRenderingOffTickAndBuildTheListButReachNoBackend) {
    Director* d = Director::getInstance();
    CountingBackend backend(Size(640, 960));
    d->setRenderBackend(&backend);
    auto* a = LoggingScene::create("a");
    // Gives the scene something to draw, so the checks for a non-empty draw list and command count
    // have a command to find.
    a->addChild(LayerColor::create(Color4B(10, 20, 30, 255)));
    d->runWithScene(a);
    a->scheduleUpdate();
    frames(1);
    EXPECT_EQ(backend.framesRendered(), 1u);

    d->setRenderingEnabled(false);
    log.clear();
    frames(3);
    EXPECT_EQ(log, (std::vector<std::string>{"a.update", "a.update", "a.update"}));
    EXPECT_EQ(backend.framesRendered(), 1u) << "no frame may reach the backend while rendering is off";
    EXPECT_GT(d->getLastDrawList().commands().size(), 0u) << "the draw list is still built";

    d->setRenderingEnabled(true);
    frames(1);
    EXPECT_EQ(backend.framesRendered(), 2u);
    EXPECT_GT(backend.lastCommandCount(), 0u);

    d->setRenderingEnabled(false);
    d->reset();
    EXPECT_TRUE(d->isRenderingEnabled()) << "reset turns rendering back on";
    // The backend is a local of this test, and TearDown uses the Director after the body has
    // returned, so the pointer has to be dropped here.
    d->setRenderBackend(nullptr);
}

TEST_F(DirectorTest, FirstFrameAndFirstFrameAfterRestartHaveZeroDt) {
    Director* d = Director::getInstance();
    d->runWithScene(Scene::create());
    // A large step on purpose: if the first frame passed its argument through, the delta would be
    // 0.5 instead of 0.
    d->mainLoop(0.5f);
    EXPECT_EQ(d->getDeltaTime(), 0.f);
    d->mainLoop(kDt);
    EXPECT_FLOAT_EQ(d->getDeltaTime(), kDt);
    d->stopAnimation();
    uint64_t before = d->getTotalFrames();
    d->mainLoop(kDt);
    EXPECT_EQ(d->getTotalFrames(), before);  // no frames while stopped
    d->startAnimation();
    d->mainLoop(30.f);  // the whole absence must not become one step
    EXPECT_EQ(d->getDeltaTime(), 0.f);
}

TEST_F(DirectorTest, ResolutionPolicies) {
    Director* d = Director::getInstance();
    // Fixed width scales by frame width / 640 and lets the height follow: 540 / 640 = 0.84375, and
    // 810 / 0.84375 = 960. Show-all takes the smaller of the two ratios: for 768x1024 these are
    // 1.2 and 1.0667, so 1.0667 wins and the whole design area stays visible.
    struct Case {
        Size frame;
        ResolutionPolicy policy;
        Size visible;
        float scale;
    } cases[] = {
        {{540, 810}, ResolutionPolicy::FIXED_WIDTH, {640, 960}, 540.f / 640},
        {{640, 1136}, ResolutionPolicy::FIXED_WIDTH, {640, 1136}, 1.f},
        {{320, 568}, ResolutionPolicy::FIXED_WIDTH, {640, 1136}, 0.5f},
        {{768, 1024}, ResolutionPolicy::SHOW_ALL, {640, 960}, 1024.f / 960},
        {{1280, 960}, ResolutionPolicy::SHOW_ALL, {640, 960}, 1.f},
    };
    for (const auto& c : cases) {
        d->setFrameSize(c.frame);
        d->setDesignResolutionSize(640, 960, c.policy);
        EXPECT_NEAR(d->getVisibleSize().width, c.visible.width, 1e-3);
        EXPECT_NEAR(d->getVisibleSize().height, c.visible.height, 1e-3);
        EXPECT_NEAR(d->getContentScale(), c.scale, 1e-5);
        EXPECT_EQ(d->getVisibleOrigin(), Vec2::ZERO);
    }
    // Show-all with bars: the frame's top-left maps outside the design area (unclamped).
    d->setFrameSize({1280, 960});
    d->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
    // The scale is 1, so the 640-wide picture sits centred in 1280 with a bar of 320 on each side,
    // and frame x 0 becomes -320. The y axis flips: the top of the frame, y 0, is design y 960.
    Vec2 p = d->convertFrameToDesign({0, 0});
    EXPECT_NEAR(p.x, -320, 1e-3);
    EXPECT_NEAR(p.y, 960, 1e-3);
    Vec2 c = d->convertFrameToDesign({640, 480});
    EXPECT_NEAR(c.x, 320, 1e-3);
    EXPECT_NEAR(c.y, 480, 1e-3);
    // The Director outlives this test, so the frame size goes back to the design size.
    d->setFrameSize({640, 960});
}

class Tracked : public Node {
public:
    // The destructor writes through this pointer, so the flag has to outlive the node.
    explicit Tracked(bool* alive) : m_pAlive(alive) { *alive = true; }
    ~Tracked() override { *m_pAlive = false; }
    bool* m_pAlive;
};

TEST_F(DirectorTest, AutoreleasedObjectsDieAtTheEndOfTheFrameRemovedNodesAtOnce) {
    Director* d = Director::getInstance();
    auto* scene = Scene::create();
    d->runWithScene(scene);
    bool looseAlive = false, childAlive = false, keptAlive = false;
    auto* loose = new Tracked(&looseAlive);
    loose->autorelease();
    auto* child = new Tracked(&childAlive);
    child->autorelease();
    scene->addChild(child);
    // Draining the pool at the end of the frame kills the loose node, whose only reference was
    // there. The child keeps the tree's reference, now its last, so the removal below destroys it
    // at once.
    frames(1);
    EXPECT_FALSE(looseAlive);
    EXPECT_TRUE(childAlive);
    child->removeFromParent();
    EXPECT_FALSE(childAlive);

    auto* kept = new Tracked(&keptAlive);
    kept->autorelease();
    scene->addChild(kept);
    frames(1);
    // This extra reference carries the node past its removal from the tree; the release below
    // gives up the last one.
    kept->retain();
    kept->removeFromParent();
    EXPECT_TRUE(keptAlive);
    kept->release();
    EXPECT_FALSE(keptAlive);
}

TEST_F(DirectorTest, TimersFireAtMostOncePerFrameAndDropTheOvershoot) {
    Director* d = Director::getInstance();
    auto* scene = Scene::create();
    d->runWithScene(scene);
    // The entering frame has a zero dt; running it before the timers are scheduled keeps it out of
    // their counts.
    frames(1);
    int fast = 0, slow = 0;
    scene->schedule([&](float) { ++fast; }, 0.01f, "fast");   // shorter than a frame
    scene->schedule([&](float) { ++slow; }, 0.05f, "slow");   // every third frame at 60 fps
    frames(1);
    EXPECT_EQ(fast, 1);
    frames(59);
    // One second holds 100 intervals of 0.01 s, but a timer fires once per frame, so 60 frames
    // give 60 calls; the rest are dropped, not saved up.
    EXPECT_EQ(fast, 60);
    EXPECT_EQ(slow, 20);
    scene->unschedule("fast");
    frames(3);
    EXPECT_EQ(fast, 60);
}

TEST_F(DirectorTest, UpdatesRunByPriorityAndRegistrationsDuringATickStartNextTick) {
    Director* d = Director::getInstance();
    auto* scene = Scene::create();
    d->runWithScene(scene);
    frames(1);
    Scheduler* s = d->getScheduler();
    auto* late = Node::create();
    scene->addChild(late);
    s->scheduleUpdate(scene, 0, [&](float) {
        logLine("game");
        // The check keeps "game" from registering the node again on later ticks. At priority -5
        // "late" sorts ahead of "game", yet it has to wait for the next tick because this one is
        // already under way.
        if (!s->isUpdateScheduled(late)) s->scheduleUpdate(late, -5, [](float) { logLine("late"); });
    });
    auto* engineSide = Node::create();
    scene->addChild(engineSide);
    // Registered last but expected first, so lower priorities run earlier and this constant has to
    // sort before -5.
    s->scheduleUpdate(engineSide, Scheduler::PRIORITY_ENGINE_ANIMATION, [](float) { logLine("engine"); });
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"engine", "game"}));
    log.clear();
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"engine", "late", "game"}));
}

TEST_F(DirectorTest, NodesOutsideTheRunningTreeGetNoUpdatesUntilTheyEnter) {
    Director* d = Director::getInstance();
    auto* scene = Scene::create();
    d->runWithScene(scene);
    frames(1);
    // The node is in no tree while the first frames run, so without this reference the pool would
    // destroy it before it is added.
    RefPtr<Node> n(Node::create());
    int updates = 0;
    d->getScheduler()->scheduleUpdate(n.get(), 0, [&](float) { ++updates; });
    frames(2);
    EXPECT_EQ(updates, 0);
    scene->addChild(n.get());
    frames(2);
    // Exactly two calls, one per frame since entering: the frames missed while outside the tree
    // are not made up.
    EXPECT_EQ(updates, 2);
}

TEST_F(DirectorTest, EndExitsTheSceneAtTheEndOfTheFrame) {
    Director* d = Director::getInstance();
    d->runWithScene(LoggingScene::create("a"));
    frames(1);
    log.clear();
    // Posting the call makes end() run inside a frame, in its task phase, instead of between
    // frames. The scene is gone once that frame is over, and later mainLoop calls no longer count
    // as frames.
    MainThreadQueue::getInstance().post([] { Director::getInstance()->end(); });
    frames(1);
    EXPECT_TRUE(d->hasEnded());
    EXPECT_EQ(log, (std::vector<std::string>{"a.exit", "a.destroyed"}));
    uint64_t n = d->getTotalFrames();
    frames(1);
    EXPECT_EQ(d->getTotalFrames(), n);
}

}  // namespace
