// When work registered at some point of a frame first runs. Registration
// before the tick (host tasks, keys) joins the same frame's tick; anything
// registered inside the tick - from an action callback, from a per-frame
// update, from a timer - first runs in the next tick, whatever the kind of
// work (a node's per-frame update, a short timer).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/actions/Actions.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/platform/MainThreadQueue.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

using namespace engine;

namespace {

constexpr float kDt = 1.0f / 60;
constexpr uint64_t kNever = ~uint64_t{0};

Director* director() { return Director::getInstance(); }
uint64_t frameNow() { return director()->getTotalFrames(); }

class Plain : public Ref {};

// A node that notes the frame of its first update and can run a hook in it.
class Probe : public Node {
public:
    static Probe* create() {
        auto* p = new Probe();
        p->autorelease();
        return p;
    }
    void update(float) override {
        if (firstUpdate == kNever) firstUpdate = frameNow();
        if (onUpdate) {
            auto hook = std::move(onUpdate);
            onUpdate = nullptr;
            hook();
        }
    }
    uint64_t firstUpdate = kNever;
    std::function<void()> onUpdate;
};

enum class Source { HostTask, KeyPress, ActionCallback, CallbackAfterMove, Update, Timer };
enum class Work { NewNodeWithUpdate, ShortTimer, NodeUpdateSwitchedOn };

struct Case {
    const char* name;
    Source source;
    Work work;
    uint64_t framesLater;  // first run, counted from the frame of registration
};

class SchedulerRegistration : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        director()->reset();
        m_pScene = Scene::create();
        director()->runWithScene(m_pScene);
        director()->mainLoop(kDt);  // enters the scene
        m_pHost = Probe::create();
        m_pScene->addChild(m_pHost);
        m_pHost->scheduleUpdate();
        director()->mainLoop(kDt);
    }
    void TearDown() override { director()->reset(); }

    // Registers the work (noting the frame) and answers where its first run
    // will be noted.
    void registerWork(Work work) {
        registeredAt = frameNow();
        switch (work) {
            case Work::NewNodeWithUpdate: {
                Probe* p = Probe::create();
                p->scheduleUpdate();
                m_pScene->addChild(p);
                m_pFirstRun = &p->firstUpdate;
                break;
            }
            case Work::NodeUpdateSwitchedOn: {
                Probe* p = Probe::create();
                m_pScene->addChild(p);
                p->scheduleUpdate();
                m_pFirstRun = &p->firstUpdate;
                break;
            }
            case Work::ShortTimer:
                m_pHost->schedule(
                    [this](float) {
                        if (m_timerFirst == kNever) m_timerFirst = frameNow();
                    },
                    0.01f, "short");
                m_pFirstRun = &m_timerFirst;
                break;
        }
    }

    Scene* m_pScene = nullptr;
    Probe* m_pHost = nullptr;
    uint64_t registeredAt = kNever;
    uint64_t m_timerFirst = kNever;
    uint64_t* m_pFirstRun = nullptr;
};

TEST_P(SchedulerRegistration, FirstRunsInTheFrameTheRuleGives) {
    const Case& c = GetParam();
    auto doRegister = [this, work = c.work] { registerWork(work); };
    switch (c.source) {
        case Source::HostTask:
            MainThreadQueue::getInstance().post(doRegister);
            break;
        case Source::KeyPress: {
            auto* l = EventListenerKeyboard::create();
            l->onKeyPressed = [doRegister](KeyCode, Event*) { doRegister(); };
            director()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, m_pHost);
            director()->queueKeyPressed(KeyCode::KEY_ENTER);
            break;
        }
        case Source::ActionCallback:
            m_pHost->runAction(CallFunc::create(doRegister));
            break;
        case Source::CallbackAfterMove:
            m_pHost->runAction(Sequence::create({MoveBy::create(0.1f, Vec2(10.f, 0.f)), CallFunc::create(doRegister)}));
            break;
        case Source::Update:
            m_pHost->onUpdate = doRegister;
            break;
        case Source::Timer:
            m_pHost->scheduleOnce([doRegister](float) { doRegister(); }, 0.f, "register");
            break;
    }
    for (int i = 0; i < 30 && m_pFirstRun == nullptr; ++i) director()->mainLoop(kDt);
    ASSERT_NE(m_pFirstRun, nullptr) << "the registering hook never ran";
    for (int i = 0; i < 3; ++i) director()->mainLoop(kDt);
    ASSERT_NE(*m_pFirstRun, kNever) << "the registered work never ran";
    EXPECT_EQ(*m_pFirstRun - registeredAt, c.framesLater);
}

const Case kCases[] = {
    {"HostTaskNewNode", Source::HostTask, Work::NewNodeWithUpdate, 0},
    {"HostTaskTimer", Source::HostTask, Work::ShortTimer, 0},
    {"KeyNewNode", Source::KeyPress, Work::NewNodeWithUpdate, 0},
    {"KeyTimer", Source::KeyPress, Work::ShortTimer, 0},
    {"ActionNewNode", Source::ActionCallback, Work::NewNodeWithUpdate, 1},
    {"ActionNodeSwitchedOn", Source::ActionCallback, Work::NodeUpdateSwitchedOn, 1},
    {"ActionTimer", Source::ActionCallback, Work::ShortTimer, 1},
    {"AfterMoveNewNode", Source::CallbackAfterMove, Work::NewNodeWithUpdate, 1},
    {"AfterMoveTimer", Source::CallbackAfterMove, Work::ShortTimer, 1},
    {"UpdateNewNode", Source::Update, Work::NewNodeWithUpdate, 1},
    {"UpdateTimer", Source::Update, Work::ShortTimer, 1},
    {"TimerNewNode", Source::Timer, Work::NewNodeWithUpdate, 1},
    {"TimerTimer", Source::Timer, Work::ShortTimer, 1},
};

INSTANTIATE_TEST_SUITE_P(Sources, SchedulerRegistration, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The rule holds for the scheduler's own tick as well, and what a tick
// registers and then removes never runs.
TEST(SchedulerTick, RegisteredThenRemovedInsideATickNeverRuns) {
    director()->reset();
    Scene* scene = Scene::create();
    director()->runWithScene(scene);
    director()->mainLoop(kDt);
    Probe* host = Probe::create();
    scene->addChild(host);
    int ran = 0;
    host->runAction(CallFunc::create([&] {
        host->schedule([&](float) { ++ran; }, 0.f, "gone");
        host->unschedule("gone");
        Probe* p = Probe::create();
        p->scheduleUpdate();
        scene->addChild(p);
        p->removeFromParent();
    }));
    for (int i = 0; i < 5; ++i) director()->mainLoop(kDt);
    EXPECT_EQ(ran, 0);

    // A standalone scheduler tick: work registered by an update waits a tick.
    Scheduler s;
    auto* a = new Plain();
    int timerRuns = 0;
    s.scheduleUpdate(a, 0, [&](float) {
        if (!s.isScheduled("t", a)) s.schedule([&](float) { ++timerRuns; }, a, 0.f, Scheduler::REPEAT_FOREVER, 0.f, false, "t");
    });
    s.update(kDt);
    EXPECT_EQ(timerRuns, 0);
    s.update(kDt);
    EXPECT_EQ(timerRuns, 1);
    s.unscheduleAll();
    a->release();
    director()->reset();
}

}  // namespace
