// Custom motion actions: the two curved moves at their key points, the Bezier
// easing and its parameter search (which always ends), the callback action
// (an empty callback is harmless), and the container that runs actions of
// different lengths on different targets, each ending exactly once.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/actions/Actions.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/content/MotionActions.h"

namespace {

// Tests the motion actions in two ways. Some are started on a node and given a progress value from
// 0 to 1 directly, which checks the shape of the motion without any clock. Others are run by a
// node while the director is stepped, which also checks when they end and that they are taken off
// the node. In stepped runs the first frame applies progress 0, so n frames of 1/60 s stand for n
// - 1 frames of motion.
class MotionActions : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Director* d = engine::Director::getInstance();
        d->reset();
        root = engine::Scene::create();
        d->runWithScene(root);
        // A frame of zero length lets the director take up the new scene without moving time
        // forward for the test.
        d->mainLoop(0.f);
    }
    void TearDown() override { engine::Director::getInstance()->reset(); }
    // The scene holds the node, so the returned pointer stays usable as long as the node is a
    // child of it.
    engine::Node* addNode(float x, float y) {
        engine::Node* n = engine::Node::create();
        n->setPosition(x, y);
        root->addChild(n);
        return n;
    }
    void frames(int n, float dt) {
        for (int i = 0; i < n; ++i) engine::Director::getInstance()->mainLoop(dt);
    }
    engine::Scene* root = nullptr;
};

TEST_F(MotionActions, CurvedMovesPassTheirKeyPoints) {
    struct Case {
        const char* name;
        float t;
        engine::Vec2 offset;
    };
    // The first parameter is the height and the second the distance: with 50 and 100 the node is
    // at its highest, 50 up, halfway along at x 50, and back at its starting height at x 100.
    const Case sine[] = {{"start", 0.f, {0, 0}}, {"half", 0.5f, {50, 50}}, {"end", 1.f, {100, 0}}};
    for (const Case& c : sine) {
        // Each row gets its own node and action, started away from the origin, so the offsets are
        // shown to count from where the node stood at the start.
        engine::Node* n = addNode(10.f, 20.f);
        MoveInSinCurve* a = MoveInSinCurve::create(1.f);
        ASSERT_NE(a, nullptr);
        a->setParameter(50.f, 100.f);
        a->startWithTarget(n);
        a->update(c.t);
        EXPECT_NEAR(n->getPositionX() - 10.f, c.offset.x, 1e-4) << "sine " << c.name;
        EXPECT_NEAR(n->getPositionY() - 20.f, c.offset.y, 1e-4) << "sine " << c.name;
    }
    const Case ellipse[] = {{"start", 0.f, {0, 0}}, {"half", 0.5f, {50, 50}}, {"end", 1.f, {100, 0}}};
    for (const Case& c : ellipse) {
        engine::Node* n = addNode(-5.f, 7.f);
        // Duration, then width, then height: the reverse of the sine move, which takes the height
        // first. The progress passed to update() is a share of the duration, so 0.5 is the middle
        // of these 2 s too.
        MoveEclipse* a = MoveEclipse::create(2.f, 100.f, 50.f);
        ASSERT_NE(a, nullptr);
        a->startWithTarget(n);
        a->update(c.t);
        EXPECT_NEAR(n->getPositionX() + 5.f, c.offset.x, 1e-4) << "ellipse " << c.name;
        EXPECT_NEAR(n->getPositionY() - 7.f, c.offset.y, 1e-4) << "ellipse " << c.name;
    }
}

TEST_F(MotionActions, CurvedMoveRunOnANodeEndsLevelWithItsStart) {
    engine::Node* n = addNode(100.f, 100.f);
    MoveInSinCurve* a = MoveInSinCurve::create(1.f);
    a->setParameter(80.f, 200.f);
    n->runAction(a);
    frames(31, 1.f / 60);  // the first frame applies t = 0; 30 more reach t = 0.5
    EXPECT_NEAR(n->getPositionX(), 200.f, 1e-2);
    EXPECT_NEAR(n->getPositionY(), 180.f, 1e-2);
    // 62 frames in all are 61/60 s, just past the end, so the node rests at 100 + 200 = 300 and
    // the action has been removed.
    frames(31, 1.f / 60);
    EXPECT_NEAR(n->getPositionX(), 300.f, 1e-3);
    EXPECT_NEAR(n->getPositionY(), 100.f, 1e-3);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(MotionActions, BezierSearchAnswersEveryInputAndAlwaysEnds) {
    struct Case {
        const char* name;
        engine::Vec2 p1, p2;
        float x;
        float y;
        float tolerance;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The tolerance is 0 where the answer must be exactly 1, and small where a search comes close
    // to it. For the ease-in row, x = 0.25 is met at about t = 0.189, where y = 3t² - 2t³ gives
    // about 0.0935.
    const Case cases[] = {
        {"one, no search", {0, 0}, {1, 1}, 1.f, 1.f, 0.f},
        {"linear half", {0, 0}, {1, 1}, 0.5f, 0.5f, 0.002f},
        {"linear quarter", {0, 0}, {1, 1}, 0.25f, 0.25f, 0.002f},
        {"zero", {0, 0}, {1, 1}, 0.f, 0.f, 0.002f},
        {"above one clamps", {0, 0}, {1, 1}, 2.f, 1.f, 0.f},
        {"below zero clamps", {0, 0}, {1, 1}, -1.f, 0.f, 0.002f},
        {"NaN reads as zero", {0, 0}, {1, 1}, nan, 0.f, 0.002f},
        {"ease-in-out is symmetric at half", {0.42f, 0}, {0.58f, 1}, 0.5f, 0.5f, 0.01f},
        {"ease-in is slow at first", {0.42f, 0}, {1, 1}, 0.25f, 0.0935f, 0.01f},
    };
    for (const Case& c : cases) {
        CubicBezier b(c.p1, c.p2);
        const float y = b.get_Y_at(c.x);
        EXPECT_NEAR(y, c.y, c.tolerance) << c.name;
        // The step limit holds for every row, the NaN one included, where comparisons inside a
        // search could otherwise stay false for good.
        EXPECT_LE(b.getLastSearchSteps(), CubicBezier::s_nMAX_SEARCH_STEPS) << c.name;
    }
    // get_Y_at(1) answers without searching at all.
    CubicBezier plain;
    plain.get_Y_at(1.f);
    EXPECT_EQ(plain.getLastSearchSteps(), 0);
    // Control points far outside the unit square make x(t) fold back on
    // itself; the search gives up after its step limit instead of looping.
    CubicBezier folded(engine::Vec2(3.f, 0.f), engine::Vec2(-2.f, 1.f));
    // Here x(t) climbs to 1 at t = 0.25, falls through 0.5 at t = 0.5 to 0 at t = 0.75, then
    // climbs to 1 again. Three values of t fit x = 0.5, so no particular y is expected, only a
    // finite one within the step limit.
    const float y = folded.get_Y_at(0.5f);
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_LE(folded.getLastSearchSteps(), CubicBezier::s_nMAX_SEARCH_STEPS);
    // The point on the curve: de Casteljau at t = 0.5 with (0,0),(1,1) is the middle.
    EXPECT_EQ(plain.caculatePointAt(0.5f), engine::Vec2(0.5f, 0.5f));
    // A quarter of the way from (0, 10) to (4, 2): x is 0 + 4 / 4 = 1 and y is 10 - 8 / 4 = 8.
    EXPECT_EQ(CubicBezier::linearInterplolation({0, 10}, {4, 2}, 0.25f), engine::Vec2(1.f, 8.f));
}

TEST_F(MotionActions, BezierEaseDrivesItsInnerActionAlongTheCurve) {
    engine::Node* n = addNode(0.f, 0.f);
    // Without control points of its own the ease is linear, so a quarter of the time gives a
    // quarter of the distance, within the small error of the search.
    EaseBezier* linear = EaseBezier::create(engine::MoveBy::create(1.f, engine::Vec2(100.f, 0.f)));
    ASSERT_NE(linear, nullptr);
    n->runAction(linear);
    frames(16, 1.f / 60);  // t = 0.25
    EXPECT_NEAR(n->getPositionX(), 25.f, 0.3f);

    engine::Node* m = addNode(0.f, 0.f);
    EaseBezier* easeIn = EaseBezier::create(engine::MoveBy::create(1.f, engine::Vec2(100.f, 0.f)));
    easeIn->setControlPoint(engine::Vec2(0.42f, 0.f), engine::Vec2(1.f, 1.f));
    m->runAction(easeIn);
    frames(16, 1.f / 60);
    // At the same quarter of the time the ease-in curve has covered only about 9.35 of 100. The
    // limit of 15 separates it clearly from the linear 25.
    EXPECT_LT(m->getPositionX(), 15.f);
    // 76 frames pass the 1 s end. The last position is tight again because progress 1 is answered
    // without a search.
    frames(60, 1.f / 60);
    EXPECT_NEAR(m->getPositionX(), 100.f, 1e-3);

    // An ease needs an inner action that has an end: neither null nor an endless repeat gives one,
    // so create() returns null and callers have to check for it.
    EXPECT_EQ(EaseBezier::create(nullptr), nullptr);
    EXPECT_EQ(EaseBezier::create(engine::RepeatForever::create(engine::RotateBy::create(1.f, 90.f))), nullptr);
}

TEST_F(MotionActions, EventActionCallsOncePerStartAndAnEmptyOneIsHarmless) {
    int calls = 0;
    engine::Node* n = addNode(0.f, 0.f);
    // The first call comes on the first frame, the second once the 0.1 s delay, about 6 frames,
    // has passed. Ten more frames are enough for it, and the count of 2 shows that neither call
    // was repeated.
    n->runAction(engine::Sequence::create(EventAction::create([&] { ++calls; }), engine::DelayTime::create(0.1f),
                                          EventAction::create([&] { ++calls; })));
    frames(1, 1.f / 60);
    EXPECT_EQ(calls, 1);
    frames(10, 1.f / 60);
    EXPECT_EQ(calls, 2);

    EventAction* empty = EventAction::create({});
    ASSERT_NE(empty, nullptr);
    EXPECT_FLOAT_EQ(empty->getDuration(), 0.f);
    // An action of no length still has to be started and then removed by the node, which two
    // frames allow for.
    n->runAction(empty);
    frames(2, 1.f / 60);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(MotionActions, ScriptRunsEachActionOnItsOwnTargetToItsOwnEnd) {
    engine::Node* a = addNode(0.f, 0.f);
    engine::Node* b = addNode(0.f, 0.f);
    engine::Node* owner = addNode(0.f, 0.f);
    ActionScript* script = ActionScript::create();
    ASSERT_NE(script, nullptr);
    EXPECT_FLOAT_EQ(script->getDuration(), 0.f);
    int instant = 0;
    // Each action is added with its own target; the node that runs the script need not be one of
    // the nodes that move.
    script->addAction(engine::MoveBy::create(1.f, engine::Vec2(100.f, 0.f)), a);
    script->addAction(engine::MoveBy::create(2.f, engine::Vec2(0.f, 100.f)), b);
    script->addAction(EventAction::create([&] { ++instant; }), owner);
    // The script lasts as long as its longest action, 2 s, and not the sum of 3 s, because they
    // run side by side.
    EXPECT_FLOAT_EQ(script->getDuration(), 2.f);

    script->startWithTarget(owner);
    EXPECT_EQ(instant, 1) << "starting starts every action";
    script->update(0.f);
    EXPECT_EQ(script->getActionCount(), 2u) << "an action of no length ends on the first update";
    // Progress counts against the script's 2 s, so 0.25 is 0.5 s: half of the 1 s move gives 50
    // and a quarter of the 2 s move gives 25.
    script->update(0.25f);
    EXPECT_NEAR(a->getPositionX(), 50.f, 1e-3);
    EXPECT_NEAR(b->getPositionY(), 25.f, 1e-3);
    script->update(0.5f);
    EXPECT_NEAR(a->getPositionX(), 100.f, 1e-3);
    EXPECT_EQ(script->getActionCount(), 1u) << "the 1 s action got its last update at 1 s and left";
    script->update(0.75f);
    EXPECT_NEAR(a->getPositionX(), 100.f, 1e-3) << "an ended action is not updated again";
    script->update(1.f);
    EXPECT_NEAR(b->getPositionY(), 100.f, 1e-3);
    EXPECT_EQ(script->getActionCount(), 0u);
}

TEST_F(MotionActions, ScriptKeepsItsTargetsAliveWhileTheyAreInUse) {
    engine::Node* owner = addNode(0.f, 0.f);
    engine::Node* target = addNode(0.f, 0.f);
    ActionScript* script = ActionScript::create();
    script->addAction(engine::MoveBy::create(1.f, engine::Vec2(60.f, 0.f)), target);
    owner->runAction(script);
    frames(10, 1.f / 60);
    target->removeFromParent();  // the scene lets go of it mid-way
    frames(60, 1.f / 60);        // the script finishes on it without touching freed memory
    // Only the owner is looked at here. The target has left the scene and may be gone once the
    // script lets go of it, so its pointer must not be used any more.
    EXPECT_EQ(owner->getNumberOfRunningActions(), 0u);
}

TEST_F(MotionActions, NoneCanBeCopiedOrReversed) {
    MoveInSinCurve* sine = MoveInSinCurve::create(1.f);
    MoveEclipse* ellipse = MoveEclipse::create(1.f, 1.f, 1.f);
    EaseBezier* ease = EaseBezier::create(engine::DelayTime::create(1.f));
    EventAction* event = EventAction::create([] {});
    ActionScript* script = ActionScript::create();
    const engine::Action* all[] = {sine, ellipse, ease, event, script};
    for (const engine::Action* a : all) {
        ASSERT_NE(a, nullptr);
        // Both answer null for all five actions, so code that copies or reverses whatever action
        // it is given has to expect null here; a second run needs a newly created action.
        EXPECT_EQ(a->clone(), nullptr);
        EXPECT_EQ(a->reverse(), nullptr);
    }
}

}  // namespace
