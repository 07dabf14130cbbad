// The frame loop as the game leans on it: hidden nodes keep ticking, scene
// requests from input or host tasks still give the outgoing scene its tick,
// a retired scene is silent even when something still holds it, a halt from
// start-up freezes only the tick, one tick per frame whatever the frame time,
// timers on plain reference-counted targets, and host tasks posted from other
// threads.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/actions/Actions.h"
#include "engine/events/EventDispatcher.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/MainThreadQueue.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

using namespace engine;

namespace {

constexpr float kDt = 1.0f / 60;
using Log = std::vector<std::string>;

// A node that draws one quad, logs its update and can run a hook in it.
class Probe : public Node {
public:
    // The new probe is autoreleased, so a test must add it to a tree or hold it before the frame's
    // pool drain, or it dies there.
    static Probe* create(Log* log = nullptr, std::string name = "") {
        auto* p = new Probe();
        p->m_pLog = log;
        p->m_sLabel = std::move(name);
        p->autorelease();
        return p;
    }
    void update(float dt) override {
        ++updates;
        lastDt = dt;
        if (m_pLog) m_pLog->push_back(m_sLabel + ".update");
        // The hook runs last, after the counter and the log line, so an update that unschedules
        // itself or another node is still recorded.
        if (onUpdate) onUpdate();
    }
    // Each visit adds one unit square, moved by the visit's transform, with no texture. The quad
    // count of a frame therefore equals the number of probes that were drawn.
    void draw(DrawList& list, const VisitState& s) override {
        Vertex v[4];
        for (auto& x : v) x.color = Color4B(s.color, s.opacity);
        v[0].pos = s.transform.apply({0, 0});
        v[1].pos = s.transform.apply({1, 0});
        v[2].pos = s.transform.apply({0, 1});
        v[3].pos = s.transform.apply({1, 1});
        list.addQuad(nullptr, BlendFunc::ALPHA, v);
    }
    int updates = 0;
    // Starts at a value no frame time has, so an update that did not run cannot pass for one with
    // dt = 0.
    float lastDt = -1.f;
    std::function<void()> onUpdate;

private:
    Log* m_pLog = nullptr;
    std::string m_sLabel;
};

// A scene that logs its life cycle and per-frame update.
class LogScene : public Scene {
public:
    static LogScene* create(Log* log, std::string name) {
        auto* s = new LogScene();
        s->m_pLog = log;
        s->m_sLabel = std::move(name);
        s->init();
        s->autorelease();
        return s;
    }
    // The destructor writes to the log without a null check, so a log is required and must outlive
    // the scene, including scenes that die in a director reset.
    ~LogScene() override { m_pLog->push_back(m_sLabel + ".destroyed"); }
    void onEnter() override {
        Scene::onEnter();
        m_pLog->push_back(m_sLabel + ".enter");
    }
    void onExit() override {
        // Logged before the base class runs, whereas onEnter logs after it. Lines that the base
        // call might cause thus fall outside the span between enter and exit.
        m_pLog->push_back(m_sLabel + ".exit");
        Scene::onExit();
    }
    // Reached only after a test calls scheduleUpdate on the scene. That is why a replacement
    // scene, which does not ask for it, shows an enter line but no update.
    void update(float) override { m_pLog->push_back(m_sLabel + ".update"); }

private:
    Log* m_pLog = nullptr;
    std::string m_sLabel;
};

// An endless action that logs each of its steps.
class StepLogger : public ActionInterval {
public:
    static StepLogger* create(Log* log, std::string line) {
        auto* a = new StepLogger();
        // At 1000 seconds the action cannot finish within the few frames a test runs, so a missing
        // line means it was stopped and not that it ended.
        a->initWithDuration(1000.f);
        a->m_pLog = log;
        a->m_sLine = std::move(line);
        a->autorelease();
        return a;
    }
    void update(float) override { m_pLog->push_back(m_sLine); }
    // It has no copy and no reverse, so it is run directly on a node and must not be put into
    // anything that clones or reverses its parts.
    Action* clone() const override { return nullptr; }
    Action* reverse() const override { return nullptr; }

private:
    Log* m_pLog = nullptr;
    std::string m_sLine;
};

// A reference-counted object that is not a node, like the support library's
// main-thread queue that the scheduler polls.
class Poller : public Ref {
public:
    int polls = 0;
};

class FrameContract : public ::testing::Test {
protected:
    // Tests with a table of cases call this again for each case, so it must also work in the
    // middle of a test, with a scene running and timers registered.
    void SetUp() override {
        director()->reset();
        TextureCache::getInstance()->reset();
        FileUtils::getInstance().setDefaultResourceRootPath(RIBBO_TEST_DATA_DIR);
        FileUtils::getInstance().setSearchPaths({"media"});
    }
    void TearDown() override {
        director()->reset();
        TextureCache::getInstance()->reset();
        // File lookup settings are global to the process, so they are put back for tests that run
        // after this fixture.
        FileUtils::getInstance().setSearchPaths({});
        FileUtils::getInstance().setDefaultResourceRootPath(".");
    }
    static Director* director() { return Director::getInstance(); }
    static EventDispatcher* dispatcher() { return director()->getEventDispatcher(); }
    static void frames(int n, float dt = kDt) {
        // The frame time is passed in rather than measured, so results depend on the number of
        // frames and not on how fast the machine is.
        for (int i = 0; i < n; ++i) director()->mainLoop(dt);
    }
    // A running plain scene; the first frame (dt = 0) has entered it.
    Scene* runPlainScene() {
        Scene* scene = Scene::create();
        director()->runWithScene(scene);
        // This counts as frame number 1 after the reset, which tests that compare frame numbers
        // have to allow for.
        frames(1);
        return scene;
    }
    // Scenes and probes log here; it outlives the reset in TearDown.
    Log log;
    // The counter is held by pointer and must live as long as touches can arrive. The handler does
    // no hit test, so a touch at any position counts, and it returns true to claim the touch.
    static EventListenerTouchOneByOne* touchCounter(int* began, std::function<void()> onBegan = nullptr) {
        auto* l = EventListenerTouchOneByOne::create();
        l->onTouchBegan = [began, onBegan](Touch*, Event*) {
            ++*began;
            if (onBegan) onBegan();
            return true;
        };
        return l;
    }
};

// ---- hidden nodes ---------------------------------------------------------------

TEST_F(FrameContract, HiddenNodesKeepRunningActionsUpdatesTimersAndListeners) {
    enum class Hide { NOTHING, ITSELF, ITS_PARENT, ITS_GRANDPARENT };
    struct Case {
        const char* what;
        Hide hide;
    };
    const Case cases[] = {
        {"visible", Hide::NOTHING},
        {"hidden itself", Hide::ITSELF},
        {"hidden parent", Hide::ITS_PARENT},
        {"hidden grandparent", Hide::ITS_GRANDPARENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Scene* scene = runPlainScene();
        Node* grandparent = Node::create();
        Node* parent = Node::create();
        Probe* node = Probe::create();
        scene->addChild(grandparent);
        grandparent->addChild(parent);
        parent->addChild(node);
        switch (c.hide) {
            case Hide::NOTHING: break;
            case Hide::ITSELF: node->setVisible(false); break;
            case Hide::ITS_PARENT: parent->setVisible(false); break;
            case Hide::ITS_GRANDPARENT: grandparent->setVisible(false); break;
        }
        node->runAction(MoveBy::create(1.0f, Vec2(60.f, 0.f)));
        int called = 0;
        // The call is due after 0.25 s, well inside the half second that the test runs.
        node->runAction(Sequence::create(DelayTime::create(0.25f), CallFunc::create([&] { ++called; })));
        node->scheduleUpdate();
        int fired = 0;
        node->schedule([&](float) { ++fired; }, 0.05f, "blink");
        int touched = 0;
        dispatcher()->addEventListenerWithSceneGraphPriority(touchCounter(&touched), node);

        // Touches are only queued here and delivered by the next frame.
        director()->queueTouch(TouchPhase::BEGAN, Vec2(1.f, 1.f));
        director()->queueTouch(TouchPhase::ENDED, Vec2(1.f, 1.f));
        frames(31);  // 30 frames of time after the action's first step
        // The first step takes no time, so 31 frames give 30/60 = 0.5 s of motion: half of 60
        // points in one second is 30. The tolerance covers the summed rounding of the steps.
        EXPECT_NEAR(node->getPositionX(), 30.f, 1e-3f);
        EXPECT_EQ(called, 1);
        EXPECT_EQ(node->updates, 31);
        // At 60 frames a second, 0.05 s is three frames, and 31 frames hold ten full groups of
        // three.
        EXPECT_EQ(fired, 10);
        EXPECT_EQ(touched, 1) << "listeners of hidden nodes are still offered touches";
        // Only what is drawn depends on visibility.
        EXPECT_EQ(director()->getLastDrawList().quadCount(), c.hide == Hide::NOTHING ? 1u : 0u);
    }
}

// ---- scene changes ----------------------------------------------------------------

TEST_F(FrameContract, SceneRequestedDuringInputStillGivesTheOutgoingSceneItsTick) {
    enum class From { TOUCH, HOST_TASK, KEY };
    struct Case {
        const char* what;
        From from;
    };
    const Case cases[] = {
        {"a touch handler", From::TOUCH},
        {"a host task", From::HOST_TASK},
        {"a key handler", From::KEY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The reset just above can end the scene left by the previous case, which would add its
        // exit and destruction lines to the log.
        log.clear();
        LogScene* a = LogScene::create(&log, "a");
        director()->runWithScene(a);
        frames(1);
        // Drops the line from a's entry, so the comparison below covers a single frame.
        log.clear();
        a->scheduleUpdate();
        a->runAction(StepLogger::create(&log, "a.action"));
        int began = 0;
        // The marker goes in before replaceScene, so the log shows that the request came ahead of
        // the tick it must not cancel.
        auto request = [this] {
            log.push_back("request");
            director()->replaceScene(LogScene::create(&log, "b"));
        };
        switch (c.from) {
            case From::TOUCH:
                dispatcher()->addEventListenerWithSceneGraphPriority(touchCounter(&began, request), a);
                director()->queueTouch(TouchPhase::BEGAN, Vec2(5.f, 5.f));
                break;
            case From::HOST_TASK: MainThreadQueue::getInstance().post(request); break;
            case From::KEY: {
                auto* keys = EventListenerKeyboard::create();
                keys->onKeyReleased = [request](KeyCode, Event*) { request(); };
                dispatcher()->addEventListenerWithSceneGraphPriority(keys, a);
                director()->queueKeyReleased(KeyCode::KEY_BACK);
                break;
            }
        }
        frames(1);
        // Read as one frame: the request, then the tick with actions before updates, then the
        // switch. The old scene is gone before the new one enters, so the two never overlap, and b
        // enters too late for an update.
        EXPECT_EQ(log, (Log{"request", "a.action", "a.update", "a.exit", "a.destroyed", "b.enter"}));
    }
}

TEST_F(FrameContract, TheLastRequestOfAFrameWinsAcrossInputAndTheTick) {
    // A tap asks for one scene; the same frame's animation end asks for another.
    LogScene* logo = LogScene::create(&log, "logo");
    director()->runWithScene(logo);
    frames(1);
    int taps = 0;
    dispatcher()->addEventListenerWithSceneGraphPriority(
        touchCounter(&taps, [this] { director()->replaceScene(LogScene::create(&log, "byTap")); }), logo);
    logo->runAction(Sequence::create(DelayTime::create(0.03f), CallFunc::create([this] {
                                         director()->replaceScene(LogScene::create(&log, "byAnimation"));
                                     })));
    // The first frame steps the action by zero and the second brings it to about 0.017 s. The next
    // one reaches about 0.033 s, past the 0.03 s delay, so the animation ends in the same frame as
    // the tap.
    frames(2);
    log.clear();
    director()->queueTouch(TouchPhase::BEGAN, Vec2(5.f, 5.f));
    frames(1);  // the step in which the animation ends
    EXPECT_EQ(taps, 1);
    // The tap's scene never enters; it dies with the frame's pool drain.
    EXPECT_EQ(log, (Log{"logo.exit", "logo.destroyed", "byAnimation.enter", "byTap.destroyed"}));
}

TEST_F(FrameContract, ARetiredSceneHeldElsewhereGetsNoMoreTicksOrEvents) {
    // The extra reference keeps the scene alive after the director lets go. Silence later on then
    // proves that it was cleaned up, not merely that it was destroyed.
    RefPtr<LogScene> old(LogScene::create(&log, "old"));
    director()->runWithScene(old.get());
    frames(1);
    Probe* child = Probe::create(&log, "child");
    old->addChild(child);
    child->scheduleUpdate();
    old->scheduleUpdate();
    child->runAction(StepLogger::create(&log, "child.action"));
    // Due after 0.1 s, about six frames, so it would fire within the 20 frames below if the action
    // were still running.
    child->runAction(Sequence::create(DelayTime::create(0.1f), CallFunc::create([this] { log.push_back("late call"); })));
    // An interval of 0 fires in each tick, so a surviving timer would show up at once.
    child->schedule([this](float) { log.push_back("child.timer"); }, 0.f, "t");
    int touches = 0;
    dispatcher()->addEventListenerWithSceneGraphPriority(touchCounter(&touches), child);
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyReleased = [this](KeyCode, Event*) { log.push_back("old.key"); };
    dispatcher()->addEventListenerWithSceneGraphPriority(keys, old.get());

    director()->replaceScene(Scene::create());
    frames(1);  // old's last tick, then the switch
    // Old's last tick and its exit are legitimate lines, so they are removed before the silence is
    // measured.
    log.clear();
    director()->queueTouch(TouchPhase::BEGAN, Vec2(0.5f, 0.5f));
    director()->queueKeyReleased(KeyCode::KEY_BACK);
    frames(20);
    EXPECT_EQ(log, Log{}) << "the switch cleaned the old scene up: no actions, updates, timers or events";
    EXPECT_EQ(touches, 0);
    EXPECT_FALSE(old->isRunning());
    EXPECT_FALSE(child->isRunning());
    // Besides the empty log, the bookkeeping must be empty too: a paused action or timer would
    // also be silent but could come back if the node were entered again.
    EXPECT_EQ(child->getNumberOfRunningActions(), 0u);
    EXPECT_FALSE(child->isScheduled("t"));
    EXPECT_FALSE(director()->getScheduler()->isUpdateScheduled(child));
}

// ---- halt ----------------------------------------------------------------------------

TEST_F(FrameContract, HaltFromStartUpFreezesTheTickButNotInputTasksDrawingOrScenes) {
    // The game halts while building its kernel, before the first scene runs.
    director()->haltSceneUpdates();
    Scene* first = Scene::create();
    Probe* node = Probe::create(&log, "node");
    first->addChild(node);
    node->scheduleUpdate();
    node->runAction(MoveBy::create(0.1f, Vec2(10.f, 0.f)));
    node->schedule([this](float) { log.push_back("timer"); }, 0.f, "t");
    RefPtr<Poller> poller(new Poller());
    // Gives up the reference from new, which leaves the RefPtr as the sole owner.
    poller->release();
    director()->getScheduler()->schedule([&](float) { ++poller->polls; }, poller.get(), 0.01f,
                                         Scheduler::REPEAT_FOREVER, 0.f, false, "poll");
    int touches = 0;
    dispatcher()->addEventListenerWithSceneGraphPriority(touchCounter(&touches), node);
    int asyncDone = 0;
    TextureCache::getInstance()->addImageAsync("rgba_2x2.png", [&](Texture2D*) { ++asyncDone; });
    director()->runWithScene(first);

    for (int i = 0; i < 30; ++i) {
        // By the fifth pass the scene has entered, so its listener can receive the touch. A task
        // posted here tests the queue while the halt has been in force for several frames.
        if (i == 5) {
            director()->queueTouch(TouchPhase::BEGAN, Vec2(0.5f, 0.5f));
            MainThreadQueue::getInstance().post([this] { log.push_back("task"); });
        }
        frames(1);
        // Adds up to about 60 ms of real time for loading. Without it a count of zero could just
        // mean that the picture was not ready yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // time for the loader thread
    }
    EXPECT_TRUE(first->isRunning()) << "the first scene enters while halted";
    EXPECT_EQ(director()->getLastDrawList().quadCount(), 1u) << "drawing goes on";
    EXPECT_EQ(touches, 1) << "input goes on";
    EXPECT_EQ(log, Log{"task"}) << "host tasks run; updates and timers do not";
    // Thirty frames are half a second, five times the length of the move, so any progress at all
    // would be visible.
    EXPECT_EQ(node->getPosition(), Vec2::ZERO) << "actions are frozen";
    EXPECT_EQ(poller->polls, 0);
    EXPECT_EQ(asyncDone, 0) << "completions wait for the tick";
    // A picture already cached still completes inside the call.
    TextureCache::getInstance()->addImage("gray_3x1.png");
    int cachedDone = 0;
    // A null texture adds 100 instead of 1, so a total of exactly 1 proves both a single call and
    // a real picture.
    TextureCache::getInstance()->addImageAsync("gray_3x1.png", [&](Texture2D* t) { cachedDone += t ? 1 : 100; });
    EXPECT_EQ(cachedDone, 1);

    // Scene switches go on while halted.
    Scene* second = Scene::create();
    director()->replaceScene(second);
    frames(1);
    EXPECT_EQ(director()->getRunningScene(), second);
    // Changing the scene must not lift the halt by itself.
    EXPECT_TRUE(director()->isSceneUpdatesHalted());
}

// ---- one tick per frame -------------------------------------------------------------

TEST_F(FrameContract, EachFrameRunsExactlyOneTickWhateverItsLength) {
    // At 30 s a 0.01 s timer would be due about 3000 times in one frame, so catching up would be
    // obvious. The long values also show that dt is neither capped nor split.
    const float lengths[] = {kDt, 0.2f, 1.5f, 30.f};
    for (float dt : lengths) {
        SCOPED_TRACE(dt);
        SetUp();
        Scene* scene = runPlainScene();
        Probe* node = Probe::create();
        scene->addChild(node);
        node->scheduleUpdate();
        int fast = 0;
        node->schedule([&](float) { ++fast; }, 0.01f, "fast");
        RefPtr<Poller> poller(new Poller());
        poller->release();
        director()->getScheduler()->schedule([&](float) { ++poller->polls; }, poller.get(), 0.01f,
                                             Scheduler::REPEAT_FOREVER, 0.f, false, "poll");
        for (int i = 1; i <= 4; ++i) {
            director()->mainLoop(dt);
            EXPECT_EQ(node->updates, i);
            EXPECT_FLOAT_EQ(node->lastDt, dt) << "the frame's time is handed over whole";
            EXPECT_EQ(fast, i) << "a timer fires at most once per frame";
            EXPECT_EQ(poller->polls, i);
        }
    }
}

// ---- timers on plain targets -------------------------------------------------------------

TEST_F(FrameContract, TimersOnPlainTargetsAreNotOwnedAndStartOnALaterTick) {
    Scene* scene = runPlainScene();
    Scheduler* s = director()->getScheduler();
    // A raw pointer, because the test counts the references and decides itself when the object
    // dies.
    auto* poller = new Poller();
    const unsigned refs = poller->getReferenceCount();
    s->schedule([poller](float) { ++poller->polls; }, poller, 0.01f, Scheduler::REPEAT_FOREVER, 0.f, false, "poll");
    EXPECT_EQ(poller->getReferenceCount(), refs) << "the scheduler does not retain its targets";
    EXPECT_EQ(poller->polls, 0);
    frames(60);
    EXPECT_EQ(poller->polls, 60) << "0.01 s at 60 fps: once per frame";

    // A timer registered inside a tick first fires in the next one; one that
    // stops itself does so at once.
    Probe* node = Probe::create();
    scene->addChild(node);
    int inner = 0, selfStopping = 0;
    node->schedule(
        [&](float) {
            // These timers are added while the scheduler is walking its timers, so they must
            // neither disturb the walk nor fire in it.
            if (!node->isScheduled("inner")) node->schedule([&](float) { ++inner; }, 0.f, "inner");
            node->schedule(
                [&](float) {
                    ++selfStopping;
                    node->unschedule("self");
                },
                0.f, "self");
            // The timer removes itself while its own callback is running, so this whole set-up
            // happens once.
            node->unschedule("outer");
        },
        0.f, "outer");
    frames(1);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(selfStopping, 0);
    frames(3);
    // The inner timer fires in each of the three later frames, while the other one unschedules
    // itself on its first call and stays at one.
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(selfStopping, 1);

    // Unscheduling what is not scheduled is harmless; unscheduling the poller
    // lets it die without the scheduler noticing.
    s->unschedule("nothing", poller);
    // Must come before the release below. The scheduler holds no reference, so a timer left in
    // place would call into a dead object.
    s->unscheduleAllForTarget(poller);
    s->unscheduleUpdate(poller);
    poller->release();  // dies here
    // The object no longer exists here. The address serves purely as a lookup key, which the
    // scheduler has to search for without dereferencing it.
    s->unschedule("poll", poller);
    frames(3);
}

TEST_F(FrameContract, TimersRestartFromZeroAfterFiring) {
    // Keeping the overshoot would fire 0.04 s timers 25 times a second at
    // 60 fps; restarting from zero fires them every third frame.
    struct Case {
        float interval;
        int gap;  // frames between firings at 60 fps
    };
    // The gap is the smallest number of frames whose time reaches the interval. For 0.04 s, two
    // frames give 0.033 s, which is too short, and three give 0.05 s, so it is 3. For 0.05 s and
    // 0.1 s the sums land on the limit, so they also test rounding.
    const Case cases[] = {{0.01f, 1}, {0.016f, 1}, {0.025f, 2}, {0.04f, 3}, {0.05f, 3}, {0.06f, 4}, {0.1f, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        SetUp();
        Scene* scene = runPlainScene();
        std::vector<uint64_t> firedIn;
        scene->schedule([&](float) { firedIn.push_back(director()->getTotalFrames()); }, c.interval, "t");
        frames(60);
        ASSERT_GE(firedIn.size(), 2u);
        // The frame that entered the scene was number 1, so a gap of 3 means firings in frames 4,
        // 7, 10 and so on.
        EXPECT_EQ(firedIn.front(), 1u + static_cast<uint64_t>(c.gap)) << "the first firing";
        for (std::size_t i = 1; i < firedIn.size(); ++i)
            EXPECT_EQ(firedIn[i] - firedIn[i - 1], static_cast<uint64_t>(c.gap)) << i;
        // The division rounds down, as a group of frames that is not yet full has not fired. Here
        // 60 frames with a gap of 4 give 15 firings.
        EXPECT_EQ(static_cast<int>(firedIn.size()), 60 / c.gap);
    }
}

TEST_F(FrameContract, AnUpdateSwitchedOffInsideATickStopsAtOnce) {
    Scene* scene = runPlainScene();
    Probe* first = Probe::create(&log, "first");
    Probe* second = Probe::create(&log, "second");
    Probe* third = Probe::create(&log, "third");
    for (Probe* p : {first, second, third}) {
        scene->addChild(p);
        p->scheduleUpdate();
    }
    first->onUpdate = [&] { first->unscheduleUpdate(); };   // its own callback
    // Updates run in the order they were scheduled, so second switches third off before its turn
    // in the very first frame.
    second->onUpdate = [&] { third->unscheduleUpdate(); };  // a later one in the same tick
    frames(3);
    // First appears once, second in all three frames, and third not at all. A scheduler working
    // from a copied list would still call third once.
    EXPECT_EQ(log, (Log{"first.update", "second.update", "second.update", "second.update"}));
}

// A node whose own per-frame update or timer removes it from the tree, as
// the last reference, and then still touches its own members.
class SelfRemover : public Node {
public:
    static SelfRemover* create(bool* died) {
        auto* n = new SelfRemover();
        n->m_pDied = died;
        n->autorelease();
        return n;
    }
    // Reports the death through a flag outside the node, because the test cannot ask the node
    // itself once it is gone.
    ~SelfRemover() override { *m_pDied = true; }
    void update(float) override {
        if (++m_nUpdates >= 2) removeAndCount();  // from the second frame on, after the pool's drain
    }
    void removeAndCount() {
        // This drops the tree's reference, and the two lines after it still write to members. That
        // holds only while the caller keeps the node alive until the callback returns, which is
        // the rule under test.
        removeFromParent();
        ++m_nCallsAfterRemoval;
        m_sTrail += "removed;";
    }
    int m_nUpdates = 0;
    int m_nCallsAfterRemoval = 0;
    std::string m_sTrail;

private:
    bool* m_pDied = nullptr;
};

TEST_F(FrameContract, AnUpdateOrTimerMayRemoveItsOwnNode) {
    struct Case {
        const char* what;
        bool fromTimer;
    };
    const Case cases[] = {{"per-frame update", false}, {"timer", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Scene* scene = runPlainScene();
        bool died = false;
        SelfRemover* node = SelfRemover::create(&died);
        scene->addChild(node);
        if (c.fromTimer)
            node->scheduleOnce([node](float) { node->removeAndCount(); }, 0.05f, "close");
        else
            node->scheduleUpdate();
        Probe* after = Probe::create();
        scene->addChild(after);
        after->scheduleUpdate();
        frames(1);  // the pool lets go of the node: only the tree holds it
        // The timer case needs three frames for 0.05 s and the update case two. The limit lets the
        // test fail rather than hang if the node never dies.
        for (int i = 0; i < 5 && !died; ++i) frames(1);
        EXPECT_TRUE(died) << "the node goes when its callback returns";
        EXPECT_EQ(scene->getChildrenCount(), 1u);
        // Taken only now because the two cases need a different number of frames to get here.
        const int afterUpdates = after->updates;
        frames(2);
        EXPECT_EQ(after->updates, afterUpdates + 2) << "the other updates go on";
    }
}

// ---- host tasks -----------------------------------------------------------------------------

TEST_F(FrameContract, TasksPostedFromOtherThreadsRunFirstInTheNextFrameInOrder) {
    Scene* scene = runPlainScene();
    Probe* node = Probe::create(&log, "node");
    scene->addChild(node);
    node->scheduleUpdate();
    int touches = 0;
    dispatcher()->addEventListenerWithSceneGraphPriority(touchCounter(&touches, [&] { log.push_back("touch"); }),
                                                         node);
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, this, mainThread] {
            for (int i = 0; i < 25; ++i)
                MainThreadQueue::getInstance().post([t, i, this, mainThread] {
                    EXPECT_EQ(std::this_thread::get_id(), mainThread);
                    // The log has no lock. It needs none because the posting threads just queue
                    // this lambda, and the push itself happens on the main thread.
                    log.push_back("task " + std::to_string(t) + "." + std::to_string(i));
                });
        });
    }
    // Joining first guarantees that all 100 tasks are queued before the frame starts, so the count
    // below does not depend on thread timing.
    for (auto& th : threads) th.join();
    EXPECT_TRUE(log.empty()) << "nothing runs before the frame";
    director()->queueTouch(TouchPhase::BEGAN, Vec2(0.5f, 0.5f));
    MainThreadQueue::getInstance().post([this] {
        // A task posted by a task waits for the next frame.
        MainThreadQueue::getInstance().post([this] { log.push_back("follow-up"); });
    });
    frames(1);
    // 100 tasks, one touch and one update. The task that posts the follow-up logs nothing itself.
    // The fixed indexes below rely on this size.
    ASSERT_EQ(log.size(), 100u + 2u);
    // Per posting thread the order is kept; all tasks precede the frame's input and tick.
    std::vector<int> next(4, 0);
    for (std::size_t k = 0; k < 100; ++k) {
        // "task " is five characters long, so index 5 holds the thread number, as in "task 2.13".
        // This works for single digits, and there are four threads.
        const int t = log[k][5] - '0';
        // Threads may interleave freely, so each has its own counter: the line must carry the next
        // number for its thread, wherever it stands in the log.
        EXPECT_EQ(log[k], "task " + std::to_string(t) + "." + std::to_string(next[static_cast<std::size_t>(t)]++));
    }
    EXPECT_EQ(log[100], "touch");
    EXPECT_EQ(log[101], "node.update");
    log.clear();
    frames(1);
    // The follow-up runs one frame later and again ahead of the tick. Taking it in the same frame
    // would let a task that keeps reposting itself block the loop.
    EXPECT_EQ(log, (Log{"follow-up", "node.update"}));
}

}  // namespace
