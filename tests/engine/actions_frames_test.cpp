// Action timing through the real frame loop: the Director steps the action
// manager at 60 fps; the first step of an action applies t = 0 and consumes no
// time, so an action of d seconds run between frames completes on the first
// step at which (steps - 1) frames of 1/60 s add up to d.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/actions/Actions.h"
#include "engine/platform/MainThreadQueue.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

constexpr float kDt = 1.0f / 60;

// A node that reports its death and can run a per-frame hook.
class Probe : public Node {
public:
    static Probe* create(bool* died = nullptr) {
        Probe* p = new Probe();
        p->m_pDied = died;
        p->autorelease();
        return p;
    }
    ~Probe() override {
        if (m_pDied) *m_pDied = true;
    }
    void update(float dt) override {
        if (onUpdate) onUpdate(dt);
    }
    std::function<void(float)> onUpdate;

private:
    bool* m_pDied = nullptr;
};

class ActionFrames : public ::testing::Test {
protected:
    void SetUp() override {
        director()->reset();
        m_pScene = Scene::create();
        director()->runWithScene(m_pScene);
        director()->mainLoop(kDt);  // the first frame (dt = 0): the scene enters
        ASSERT_TRUE(m_pScene->isRunning());
        m_nStep = 0;
    }
    void TearDown() override { director()->reset(); }

    static Director* director() { return Director::getInstance(); }
    // One frame; steps are counted from 1 after SetUp.
    void frame() {
        ++m_nStep;
        director()->mainLoop(kDt);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    Probe* addProbe(Node* parent = nullptr, bool* died = nullptr) {
        Probe* p = Probe::create(died);
        (parent ? parent : m_pScene)->addChild(p);
        return p;
    }

    Scene* m_pScene = nullptr;
    int m_nStep = 0;
};

// ---- stated timings ------------------------------------------------------------

struct DelayCase {
    const char* name;
    float delay;
    int expectedStep;  // the step (1 = the action's first step) whose action phase fires the call
};

TEST_F(ActionFrames, DelayThenCallFiresOnTheExactStep) {
    const DelayCase cases[] = {
        {"automatic shot 2.15 s", 2.15f, 130},  // 129 frames = 2.15 s
        {"cannon rise 1.0 s", 1.0f, 61},
        {"full frog 0.8 s", 0.8f, 49},
        {"knock-away 0.5 s", 0.5f, 31},
        {"logo 2.88 s", 2.88f, 174},  // 172.8 frames: the 173rd frame of time reaches it
        {"wait 0 s", 0.f, 1},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Probe* node = addProbe();
        int firedAt = 0;
        int calls = 0;
        node->runAction(Sequence::create(DelayTime::create(c.delay), CallFunc::create([&] {
                                             firedAt = m_nStep;
                                             ++calls;
                                         })));
        while (firedAt == 0 && m_nStep < 400) frame();
        EXPECT_EQ(c.expectedStep, firedAt);
        frames(5);
        EXPECT_EQ(1, calls);
        EXPECT_EQ(0u, node->getNumberOfRunningActions());
    }
}

TEST_F(ActionFrames, ActionRunBeforeTheFirstFrameStepsOnceTheSceneHasEntered) {
    director()->reset();
    Scene* scene = Scene::create();
    Node* node = Node::create();
    scene->addChild(node);
    director()->runWithScene(scene);
    uint64_t firedInFrame = 0;
    node->runAction(Sequence::create(DelayTime::create(2.15f),
                                     CallFunc::create([&] { firedInFrame = director()->getTotalFrames(); })));
    // Frame 1 (dt = 0) enters the scene after its action phase; frame 2 is the
    // action's first step, and its 130th step is frame 131.
    for (int i = 0; i < 200 && firedInFrame == 0; ++i) director()->mainLoop(kDt);
    EXPECT_EQ(131u, firedInFrame);
}

TEST_F(ActionFrames, CountdownOfThreeSecondsResetsEachStageInItsOwnStep) {
    Probe* label = addProbe();
    label->setOpacity(0);
    std::vector<int> stageSteps;
    std::vector<uint8_t> opacityAtCall;
    auto stage = [&] { return Spawn::create(FadeIn::create(1.0f), ScaleTo::create(1.0f, 1.2f)); };
    auto next = [&] {
        return CallFunc::create([&] {
            stageSteps.push_back(m_nStep);
            opacityAtCall.push_back(label->getOpacity());
            label->setOpacity(0);
            label->setScale(1.f);
        });
    };
    label->runAction(Sequence::create({stage(), next(), stage(), next(), stage(), next()}));
    frames(200);
    EXPECT_EQ((std::vector<int>{61, 121, 181}), stageSteps);
    // Each call sees the finished fade, and the next stage starts after it.
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255}), opacityAtCall);
}

TEST_F(ActionFrames, NextStageStartsFromTheCallbacksStateInTheSameStep) {
    Probe* label = addProbe();
    label->setOpacity(0);
    auto reset = CallFunc::create([&] { label->setOpacity(0); });
    label->runAction(Sequence::create(FadeIn::create(1.0f), reset, FadeIn::create(1.0f)));
    frames(61);
    EXPECT_EQ(0, label->getOpacity());  // reset, and the second fade is at its start
    frame();
    EXPECT_EQ(4, label->getOpacity());  // 255 / 60 = 4.25, truncated
    frames(59);
    EXPECT_EQ(255, label->getOpacity());
    EXPECT_EQ(0u, label->getNumberOfRunningActions());
}

TEST_F(ActionFrames, FallingBombFollowsTheWorldScroll) {
    Probe* bomb = addProbe();
    bomb->setPosition(100.f, 3000.f);
    int scrolls = 0;
    bomb->onUpdate = [&](float) {
        // The world scrolls every item down one unit per frame, after the actions.
        bomb->setPositionY(bomb->getPositionY() - 1.f);
        ++scrolls;
    };
    bomb->scheduleUpdate();
    int landedAt = 0;
    bomb->runAction(Sequence::create(DelayTime::create(1.0f), MoveBy::create(10.0f, Vec2(0.f, -2500.f)),
                                     CallFunc::create([&] { landedAt = m_nStep; })));
    frames(61);  // the wait ends; the fall starts with no time left over
    EXPECT_NEAR(3000.f - 61.f, bomb->getPositionY(), 0.01f);
    frames(300);  // half-way: 5 s of 250 units/s
    EXPECT_NEAR(3000.f - 1250.f - 361.f, bomb->getPositionY(), 0.01f);
    while (landedAt == 0 && m_nStep < 1000) frame();
    EXPECT_EQ(661, landedAt);
    EXPECT_EQ(661, scrolls);
    EXPECT_NEAR(3000.f - 2500.f - scrolls, bomb->getPositionY(), 0.01f);
    EXPECT_FLOAT_EQ(100.f, bomb->getPositionX());
    frames(10);
    EXPECT_NEAR(3000.f - 2500.f - scrolls, bomb->getPositionY(), 0.01f);
}

TEST_F(ActionFrames, KnockAwayRemovesItselfWhileSpinning) {
    Node* layer = Layer::create();
    m_pScene->addChild(layer);
    bool died = false;
    Probe* monster = addProbe(layer, &died);
    monster->setPosition(100.f, 100.f);
    monster->runAction(Sequence::create(EaseSineInOut::create(MoveTo::create(0.5f, Vec2(400.f, 800.f))),
                                        RemoveSelf::create()));
    monster->runAction(RepeatForever::create(RotateBy::create(0.5f, 360.f)));
    frames(30);
    ASSERT_FALSE(died);
    EXPECT_EQ(1u, layer->getChildrenCount());
    EXPECT_NEAR(348.f, monster->getRotation(), 0.01f);  // 29 frames of 30
    EXPECT_LT(monster->getPositionX(), 400.f);
    frame();  // 0.5 s: the move ends and the node removes itself
    EXPECT_TRUE(died);
    EXPECT_EQ(0u, layer->getChildrenCount());
    frames(5);  // the spin went with it
}

// ---- fades -------------------------------------------------------------------------

TEST_F(ActionFrames, FadesWriteTruncatedOpacityOnKnownSteps) {
    Probe* up = addProbe();
    up->setOpacity(0);
    up->runAction(FadeTo::create(1.0f, 255));
    Probe* down = addProbe();
    down->runAction(FadeTo::create(1.0f, 0));
    // The twinkling ladder: 0 and 255, one second each, forever.
    Probe* twinkle = addProbe();
    twinkle->runAction(
        RepeatForever::create(Sequence::create(FadeTo::create(1.0f, 0), FadeTo::create(1.0f, 255))));

    std::vector<int> upAt{0}, downAt{0}, twinkleAt{0};
    for (int i = 0; i < 200; ++i) {
        frame();
        upAt.push_back(up->getOpacity());
        downAt.push_back(down->getOpacity());
        twinkleAt.push_back(twinkle->getOpacity());
    }
    struct Row {
        int step;
        int up, down, twinkle;
    };
    const Row rows[] = {
        {1, 0, 255, 255},   // the first step changes nothing
        {2, 4, 250, 250},   // 4.25 and 250.75, truncated
        {5, 17, 238, 238},  // exact integers stay exact
        {12, 46, 208, 208},
        {13, 51, 204, 204},  // 0.2 s: exactly 51, the first step at which the ladder holds
        {49, 204, 51, 51},   // 0.8 s: still 51 on the way down
        {50, 208, 46, 46},   // then 46: the frog passes
        {61, 255, 0, 0},
        {73, 255, 0, 51},  // the second pass rises through 51 after 0.2 s
        {121, 255, 0, 255},
        {169, 255, 0, 51},  // the next cycle keeps the same steps
        {170, 255, 0, 46},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.step);
        EXPECT_EQ(r.up, upAt[r.step]);
        EXPECT_EQ(r.down, downAt[r.step]);
        EXPECT_EQ(r.twinkle, twinkleAt[r.step]);
    }
}

TEST_F(ActionFrames, TwentyBlinkFadesEndAtFullOpacity) {
    Probe* frog = addProbe();
    std::vector<FiniteTimeAction*> fades;
    for (int i = 0; i < 20; ++i) fades.push_back(FadeTo::create(0.1f, i % 2 == 0 ? 77 : 255));
    frog->runAction(Sequence::create(fades));
    const std::pair<int, int> expected[] = {{4, 166}, {7, 77}, {10, 166}, {13, 255}, {115, 77}, {121, 255}};
    std::size_t next = 0;
    for (int s = 1; s <= 121; ++s) {
        frame();
        if (next < std::size(expected) && expected[next].first == s) {
            EXPECT_EQ(expected[next].second, frog->getOpacity()) << "step " << s;
            ++next;
        }
        if (s == 120) {
            EXPECT_EQ(1u, frog->getNumberOfRunningActions());
        }
    }
    EXPECT_EQ(0u, frog->getNumberOfRunningActions());
    EXPECT_EQ(255, frog->getOpacity());
}

// ---- manager behaviour -----------------------------------------------------------

TEST_F(ActionFrames, ActionsRunDuringTheTickStartNextFrame) {
    enum class From { HOST_TASK, CALLFUNC, UPDATE };
    struct Case {
        const char* name;
        From from;
        int expectedStep;  // added around step 3; a 0.1 s delay then call
    };
    const Case cases[] = {
        {"host task (phase 1) steps in the same frame", From::HOST_TASK, 3 + 6},
        {"a CallFunc in the action phase", From::CALLFUNC, 3 + 7},
        {"a per-frame update", From::UPDATE, 3 + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Probe* node = addProbe();
        int firedAt = 0;
        auto start = [&] {
            node->runAction(
                Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { firedAt = m_nStep; })));
        };
        frames(2);
        switch (c.from) {
            case From::HOST_TASK:
                MainThreadQueue::getInstance().post(start);
                break;
            case From::CALLFUNC:
                node->runAction(CallFunc::create(start));
                break;
            case From::UPDATE:
                node->onUpdate = [&](float) {
                    node->onUpdate = nullptr;
                    start();
                };
                node->scheduleUpdate();
                break;
        }
        frames(12);
        EXPECT_EQ(c.expectedStep, firedAt);
    }
}

TEST_F(ActionFrames, TapInTheShotsFrameCancelsTheAutomaticShot) {
    Probe* cannon = addProbe();
    int autoShots = 0, tapShots = 0;
    cannon->runAction(Sequence::create(DelayTime::create(2.15f), CallFunc::create([&] { ++autoShots; })));
    frames(129);
    // Input of step 130 runs before that step's actions: the shot never comes.
    MainThreadQueue::getInstance().post([&] {
        cannon->stopAllActions();
        ++tapShots;
    });
    frames(10);
    EXPECT_EQ(0, autoShots);
    EXPECT_EQ(1, tapShots);
    EXPECT_EQ(0u, cannon->getNumberOfRunningActions());
}

TEST_F(ActionFrames, LaterActionWinsAPropertyBothWrite) {
    Probe* frog = addProbe();
    frog->runAction(FadeTo::create(1.0f, 0));
    frog->runAction(FadeTo::create(1.0f, 255));  // from 255 to 255: holds it
    frog->runAction(MoveBy::create(1.0f, Vec2(60.f, 0.f)));
    frog->runAction(MoveBy::create(1.0f, Vec2(0.f, 60.f)));  // moves add up instead
    frames(31);
    EXPECT_EQ(255, frog->getOpacity());
    EXPECT_NEAR(30.f, frog->getPositionX(), 1e-3f);
    EXPECT_NEAR(30.f, frog->getPositionY(), 1e-3f);
}

TEST_F(ActionFrames, StopByTagStopsOnlyThatAction) {
    Probe* bomb = addProbe();
    RepeatForever* hold = RepeatForever::create(Place::create(Vec2(5.f, 5.f)));
    hold->setTag(1);
    Action* spin = RepeatForever::create(RotateBy::create(1.0f, 60.f));
    spin->setTag(2);
    bomb->runAction(hold);
    bomb->runAction(spin);
    bomb->runAction(FadeTo::create(1.0f, 0));
    frames(3);
    bomb->setPosition(50.f, 50.f);
    frame();
    EXPECT_EQ(Vec2(5.f, 5.f), bomb->getPosition());  // the hold puts it back every step
    EXPECT_EQ(hold, bomb->getActionByTag(1));

    bomb->stopActionByTag(1);
    EXPECT_EQ(nullptr, bomb->getActionByTag(1));
    EXPECT_EQ(spin, bomb->getActionByTag(2));
    EXPECT_EQ(2u, bomb->getNumberOfRunningActions());
    const float rotation = bomb->getRotation();
    const uint8_t opacity = bomb->getOpacity();
    bomb->setPosition(50.f, 50.f);
    frame();
    EXPECT_EQ(Vec2(50.f, 50.f), bomb->getPosition());
    EXPECT_GT(bomb->getRotation(), rotation);
    EXPECT_LT(bomb->getOpacity(), opacity);
}

TEST_F(ActionFrames, PauseKeepsStateAndHoldsActionsAddedWhilePaused) {
    Probe* paused = addProbe();
    Probe* other = addProbe();
    paused->runAction(MoveBy::create(1.0f, Vec2(60.f, 0.f)));
    other->runAction(MoveBy::create(1.0f, Vec2(60.f, 0.f)));
    frames(11);  // 10 frames of time: 10 units
    EXPECT_NEAR(10.f, paused->getPositionX(), 1e-3f);

    paused->pauseActions();
    // A bomb released while the offer has paused the bombs: stays put too.
    int released = 0;
    paused->runAction(Sequence::create(DelayTime::create(0.05f), CallFunc::create([&] { ++released; })));
    paused->runAction(FadeTo::create(0.1f, 0));
    frames(20);
    EXPECT_NEAR(10.f, paused->getPositionX(), 1e-3f);
    EXPECT_EQ(255, paused->getOpacity());
    EXPECT_EQ(0, released);
    EXPECT_NEAR(30.f, other->getPositionX(), 1e-3f);
    EXPECT_TRUE(paused->areActionsPaused());

    paused->resumeActions();
    frame();  // the move continues; the new actions take their first step
    EXPECT_NEAR(11.f, paused->getPositionX(), 1e-3f);
    EXPECT_EQ(255, paused->getOpacity());
    frames(3);
    EXPECT_EQ(1, released);
    EXPECT_NEAR(14.f, paused->getPositionX(), 1e-3f);
}

TEST_F(ActionFrames, CallbackRemovingTheLayerOfTheAnimatedNodeIsSafe) {
    bool layerDied = false, panelDied = false;
    Probe* layer = addProbe(nullptr, &layerDied);
    Probe* panel = addProbe(layer, &panelDied);
    Probe* bystander = addProbe();
    int closes = 0;
    panel->runAction(EaseSineInOut::create(
        Sequence::create(MoveBy::create(0.2f, Vec2(0.f, 100.f)), CallFunc::create([&] {
                             ++closes;
                             layer->removeFromParent();  // the last reference to the layer
                         }),
                         MoveBy::create(0.2f, Vec2(0.f, 100.f)), CallFunc::create([&] { ++closes; }))));
    panel->runAction(RepeatForever::create(RotateBy::create(0.1f, 90.f)));
    bystander->runAction(MoveBy::create(1.0f, Vec2(60.f, 0.f)));
    frames(30);
    EXPECT_TRUE(layerDied);
    EXPECT_TRUE(panelDied);
    EXPECT_EQ(1, closes);                         // the rest of the sequence stopped with the node
    EXPECT_EQ(1u, m_pScene->getChildrenCount());  // only the bystander is left
    EXPECT_NEAR(29.f, bystander->getPositionX(), 1e-3f);
}

TEST_F(ActionFrames, RemovalInsideEveryCompositeShapeStopsTheRest) {
    struct Case {
        const char* name;
        std::function<Action*(int& after)> make;
        int diesAt;
    };
    auto tail = [](int& after) { return CallFunc::create([&after] { ++after; }); };
    const Case cases[] = {
        {"sequence",
         [&](int& a) { return Sequence::create(DelayTime::create(0.1f), RemoveSelf::create(), tail(a)); }, 7},
        {"spawn",
         [&](int& a) { return Spawn::create(RemoveSelf::create(), tail(a), MoveBy::create(1.f, Vec2())); },
         1},
        {"repeat",
         [&](int& a) {
             return Repeat::create(Sequence::create(DelayTime::create(0.05f), RemoveSelf::create(), tail(a)),
                                   3);
         },
         4},
        {"repeat forever",
         [&](int& a) {
             return RepeatForever::create(
                 Sequence::create(DelayTime::create(0.1f), RemoveSelf::create(), tail(a)));
         },
         7},
        {"repeat forever of an instant", [&](int&) { return RepeatForever::create(RemoveSelf::create()); },
         1},
        {"eased sequence",
         [&](int& a) {
             return EaseSineOut::create(Sequence::create(DelayTime::create(0.6f), RemoveSelf::create(),
                                                         DelayTime::create(0.4f), tail(a)));
         },
         26},  // sin(pi t / 2) reaches 0.6 at t = 0.4097: 24.6 frames of time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        bool died = false;
        int after = 0;
        Probe* node = addProbe(nullptr, &died);
        node->runAction(RepeatForever::create(RotateBy::create(0.5f, 360.f)));
        node->runAction(c.make(after));
        node->runAction(FadeTo::create(2.f, 0));
        int diedAt = 0;
        for (int i = 0; i < 90 && diedAt == 0; ++i) {
            frame();
            if (died) diedAt = m_nStep;
        }
        EXPECT_EQ(c.diesAt, diedAt);
        frames(3);
        EXPECT_EQ(0, after);
        EXPECT_EQ(0u, m_pScene->getChildrenCount());
    }
}

TEST_F(ActionFrames, RemovedNodeRetainedElsewhereKeepsNoActions) {
    Probe* node = addProbe();
    RefPtr<Probe> keep(node);
    node->runAction(Sequence::create(DelayTime::create(0.1f), RemoveSelf::create()));
    node->runAction(RepeatForever::create(RotateBy::create(1.0f, 60.f)));
    frames(7);
    EXPECT_EQ(nullptr, node->getParent());
    EXPECT_EQ(0u, node->getNumberOfRunningActions());
    const float rotation = node->getRotation();
    frames(3);
    EXPECT_EQ(rotation, node->getRotation());
}

}  // namespace
