// Action kinds driven directly (startWithTarget, then step(dt) or update(t)),
// the way composite and custom actions drive their children, outside the
// action manager.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/actions/Actions.h"
#include "engine/scene/Node.h"

using namespace engine;

namespace {

// Drives actions by hand on a single node and compares the node's state with values worked out
// from the durations. Each test starts an action on its target, then feeds it either seconds
// through step or a fraction of its duration through update, and reads position, opacity, scale,
// rotation or a callback counter. Starting has to come first, since relative moves and turns take
// their origin from the node at that moment. No manager steps anything here, so an action advances
// only when a test says so. The two small action classes near the end check that the base classes
// can carry custom timing.
class ActionKinds : public ::testing::Test {
protected:
    void SetUp() override { m_node = Node::create(); }
    void TearDown() override {
        // Actions and nodes made by a test can still sit in the autorelease pool, so it is emptied
        // here and they do not linger into the next test.
        m_node.reset();
        AutoreleasePool::getInstance().clear();
    }
    // Starts `action` on the node and runs `steps` steps of dt (the first one
    // applies time 0).
    static void run(Action* action, Node* node, float dt, int steps) {
        action->startWithTarget(node);
        // Because the first step consumes no time, n steps reach (n - 1) * dt: three steps of 0.25
        // s stand at 0.5 s.
        for (int i = 0; i < steps; ++i) action->step(dt);
    }
    Node* node() { return m_node.get(); }

    // A counted reference, so the node outlives any clearing of the autorelease pool until
    // TearDown drops it.
    RefPtr<Node> m_node;
};

// ---- Sequence --------------------------------------------------------------------

TEST_F(ActionKinds, SequenceHandsLeftoverTimeToTheNextChildAndRunsInstantsInOrder) {
    // Positions are recorded inside the calls because one step can run past an instant and on into
    // the next move; reading the node after the step would not show the state the call saw. The
    // vector is declared before the sequence, so the captured reference stays valid for as long as
    // the closures exist.
    std::vector<Vec2> seen;
    RefPtr<Sequence> seq(
        Sequence::create({MoveBy::create(0.3f, Vec2(30.f, 0.f)),
                          CallFunc::create([&] { seen.push_back(node()->getPosition()); }),
                          MoveBy::create(0.2f, Vec2(0.f, 20.f)), DelayTime::create(0.f),
                          CallFunc::create([&] { seen.push_back(node()->getPosition()); })}));
    ASSERT_TRUE(seq);
    // Instants and the zero delay add no length: 0.3 + 0 + 0.2 + 0 + 0 = 0.5 s.
    EXPECT_FLOAT_EQ(0.5f, seq->getDuration());
    seq->startWithTarget(node());
    seq->step(0.2f);  // first step: time 0
    EXPECT_EQ(Vec2(0.f, 0.f), node()->getPosition());
    seq->step(0.2f);
    // 0.2 s of the 0.3 s move is two thirds of 30 units.
    EXPECT_NEAR(20.f, node()->getPositionX(), 1e-4f);
    seq->step(0.2f);  // 0.4 s: the first move ends, the call sees its end, 0.1 s goes on
    ASSERT_EQ(1u, seen.size());
    EXPECT_NEAR(30.f, seen[0].x, 1e-4f);
    EXPECT_NEAR(0.f, seen[0].y, 1e-4f);
    // The leftover 0.1 s is half of the second move's 0.2 s, hence 10 of its 20 units within the
    // same step.
    EXPECT_NEAR(10.f, node()->getPositionY(), 1e-4f);
    EXPECT_FALSE(seq->isDone());
    seq->step(0.2f);  // past the end: everything completes in this step
    // The clock would stand at 0.6 s of 0.5 s. The second move is clamped to its end, and the zero
    // delay after it must not push the last call into a further step.
    ASSERT_EQ(2u, seen.size());
    EXPECT_NEAR(20.f, seen[1].y, 1e-4f);
    EXPECT_TRUE(seq->isDone());
}

TEST_F(ActionKinds, ZeroLengthChildrenAtTheStartCompleteInTheFirstStep) {
    // Hidden beforehand, so that the visibility check below can only pass if Show has run.
    node()->setVisible(false);
    RefPtr<Sequence> entrance(Sequence::create({DelayTime::create(0.f), Place::create(Vec2(7.f, -3.f)),
                                                Show::create(), MoveBy::create(1.f, Vec2(10.f, 0.f))}));
    run(entrance.get(), node(), 1.f / 60, 1);
    // The following move is also started in this step, but at time 0, so it adds nothing to the
    // placed position.
    EXPECT_EQ(Vec2(7.f, -3.f), node()->getPosition());
    EXPECT_TRUE(node()->isVisible());
    EXPECT_FALSE(entrance->isDone());

    int calls = 0;
    RefPtr<Sequence> instants(Sequence::create(CallFunc::create([&] { ++calls; }), Hide::create(),
                                               CallFunc::create([&] { ++calls; })));
    run(instants.get(), node(), 1.f / 60, 1);
    EXPECT_EQ(2, calls);
    EXPECT_FALSE(node()->isVisible());
    // A sequence made only of instants has length 0 and is finished after a single step, with its
    // children run in list order.
    EXPECT_TRUE(instants->isDone());
}

TEST_F(ActionKinds, SequenceDrivenByUpdateWorksOnItsWholeTimeline) {
    int calls = 0;
    RefPtr<Sequence> seq(Sequence::create(MoveBy::create(1.f, Vec2(100.f, 0.f)),
                                          CallFunc::create([&] { ++calls; }),
                                          MoveBy::create(3.f, Vec2(0.f, 300.f))));
    seq->startWithTarget(node());
    // The fraction covers all 4 s, not one child: the first move ends at 1 s, the call fires, and
    // the remaining 1 s is a third of the 3 s move, so y is 100 of 300.
    seq->update(0.5f);  // 2 s of 4
    EXPECT_EQ(1, calls);
    EXPECT_NEAR(100.f, node()->getPositionX(), 1e-3f);
    EXPECT_NEAR(100.f, node()->getPositionY(), 1e-3f);
    seq->update(1.f);
    EXPECT_NEAR(300.f, node()->getPositionY(), 1e-3f);
    // Jumping to the end must not run the already completed call a second time.
    EXPECT_EQ(1, calls);
}

TEST_F(ActionKinds, RepeatRunsItsPassesBackToBack) {
    int passes = 0;
    RefPtr<Repeat> rep(Repeat::create(
        Sequence::create(MoveBy::create(0.1f, Vec2(10.f, 0.f)), CallFunc::create([&] { ++passes; })), 3));
    ASSERT_TRUE(rep);
    // The length is one pass times the count, 3 * 0.1 s, which is what lets a Repeat sit inside a
    // sequence.
    EXPECT_NEAR(0.3f, rep->getDuration(), 1e-6f);
    run(rep.get(), node(), 0.15f, 2);  // 0.15 s: one pass ended, the second half-way
    EXPECT_EQ(1, passes);
    EXPECT_NEAR(15.f, node()->getPositionX(), 1e-3f);
    // This one step goes from 0.15 s to 0.3 s, so it ends the second pass and runs the whole
    // third. Each pass moves on from where the previous one stopped, giving 10 + 10 + 10 units.
    rep->step(0.15f);
    EXPECT_EQ(3, passes);
    EXPECT_NEAR(30.f, node()->getPositionX(), 1e-3f);
    EXPECT_TRUE(rep->isDone());
}

// ---- Spawn -----------------------------------------------------------------------

TEST_F(ActionKinds, SpawnLastsAsLongAsItsLongestChild) {
    int calls = 0;
    RefPtr<Spawn> spawn(
        Spawn::create({MoveBy::create(0.5f, Vec2(50.f, 0.f)), FadeTo::create(1.f, 0),
                       Sequence::create(DelayTime::create(0.25f), CallFunc::create([&] { ++calls; }))}));
    ASSERT_TRUE(spawn);
    EXPECT_FLOAT_EQ(1.f, spawn->getDuration());
    // 0.125 s is exact in binary floating point, so the child ends at 0.25 s, 0.5 s and 1 s fall
    // exactly on steps.
    run(spawn.get(), node(), 0.125f, 3);  // 0.25 s
    EXPECT_EQ(1, calls);
    spawn->step(0.125f);
    spawn->step(0.125f);  // 0.5 s: the move has completed at its own time
    EXPECT_NEAR(50.f, node()->getPositionX(), 1e-4f);
    // The node is put back by hand after the move has finished; if the spawn kept updating that
    // child, x would change again in the next step.
    node()->setPositionX(0.f);
    spawn->step(0.125f);
    EXPECT_EQ(0.f, node()->getPositionX());  // a finished child is left alone
    EXPECT_FALSE(spawn->isDone());
    // These three make nine steps in all, which is 8 * 0.125 = 1 s, the length of the fade.
    for (int i = 0; i < 3; ++i) spawn->step(0.125f);
    EXPECT_TRUE(spawn->isDone());
    EXPECT_EQ(0, node()->getOpacity());
    EXPECT_EQ(1, calls);
}

// ---- RepeatForever ---------------------------------------------------------------

TEST_F(ActionKinds, RepeatForeverKeepsTheOvershoot) {
    std::vector<int> firedAt;
    // Declared outside the loop because the closure reads it by reference to record the step in
    // which it fires.
    int stepNo = 0;
    RefPtr<RepeatForever> beat(RepeatForever::create(
        Sequence::create(DelayTime::create(0.25f), CallFunc::create([&] { firedAt.push_back(stepNo); }))));
    Node* mover = Node::create();
    RefPtr<Node> keep(mover);
    RefPtr<RepeatForever> slide(RepeatForever::create(MoveBy::create(0.25f, Vec2(10.f, 0.f))));
    beat->startWithTarget(node());
    slide->startWithTarget(mover);
    for (stepNo = 1; stepNo <= 16; ++stepNo) {
        beat->step(0.1f);
        slide->step(0.1f);
        if (stepNo == 4) {
            // One whole pass gives 10 units and the 0.05 s carried over is a fifth of the next
            // pass, adding 2.
            EXPECT_NEAR(12.f, mover->getPositionX(), 1e-3f);  // 0.3 s
        }
        if (stepNo == 11) {
            // Four whole passes of 0.25 s. Had the overshoot been dropped at each restart, the
            // slide would lag behind this value.
            EXPECT_NEAR(40.f, mover->getPositionX(), 1e-3f);  // 1.0 s
        }
    }
    // Every 0.25 s of accumulated time; restarting from 0 would give 4, 7, 10, 13, 16.
    EXPECT_EQ((std::vector<int>{4, 6, 9, 11, 14, 16}), firedAt);
    EXPECT_FALSE(beat->isDone());
}

// With no length to divide time by, the rule is one pass per step whatever dt is. The steps below
// therefore include 0 s and 0.5 s, and neither may change the count.
TEST_F(ActionKinds, RepeatForeverOfAZeroLengthActionRunsOncePerStep) {
    struct Case {
        const char* name;
        std::function<FiniteTimeAction*(int&)> make;
        int perStep;
    };
    const Case cases[] = {
        {"call", [](int& n) { return CallFunc::create([&n] { ++n; }); }, 1},
        {"wait 0 then call",
         [](int& n) { return Sequence::create(DelayTime::create(0.f), CallFunc::create([&n] { ++n; })); }, 1},
        {"repeat 3 of a call", [](int& n) { return Repeat::create(CallFunc::create([&n] { ++n; }), 3); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the action that captures it, and fresh for each case, so counts do not
        // leak between rows.
        int count = 0;
        RefPtr<RepeatForever> hold(RepeatForever::create(c.make(count)));
        ASSERT_TRUE(hold);
        hold->startWithTarget(node());
        const float dts[] = {1.f / 60, 0.f, 1.f / 60, 0.5f, 0.f};
        for (float dt : dts) hold->step(dt);
        // Five steps each run one pass; a pass of the repeated call counts three times, so that
        // row expects 15.
        EXPECT_EQ(5 * c.perStep, count);
        EXPECT_FALSE(hold->isDone());
    }
}

TEST_F(ActionKinds, RepeatForeverSurvivesAStepFarLongerThanItsAction) {
    int count = 0;
    RefPtr<RepeatForever> fast(RepeatForever::create(
        Sequence::create(DelayTime::create(1e-6f), CallFunc::create([&] { ++count; }))));
    // The second step is worth 1e6 s against a pass of 1e-6 s, or about 1e12 passes. Running them
    // all would hang the program, so the action has to give up most of that time.
    run(fast.get(), node(), 1e6f, 2);
    EXPECT_GE(count, 1);
    // Only a bound is checked; the exact number of passes run in such a step is left open.
    EXPECT_LE(count, 100);
}

// ---- easing ----------------------------------------------------------------------

TEST_F(ActionKinds, SineCurves) {
    struct Case {
        const char* name;
        // A plain function pointer works because the lambdas capture nothing. Their explicit
        // return type is needed, since each would otherwise return its own class and not convert
        // to this type.
        ActionInterval* (*make)(ActionInterval*);
        // Expected curve values: in is 1 - cos(pi t / 2), out is sin(pi t / 2), in-out is (1 -
        // cos(pi t)) / 2. For example in-out at 0.25 is (1 - 0.7071068) / 2 = 0.1464466.
        double at25, at50, at75;
    };
    const Case cases[] = {
        {"in", [](ActionInterval* a) -> ActionInterval* { return EaseSineIn::create(a); }, 0.0761205,
         0.2928932, 0.6173166},
        {"out", [](ActionInterval* a) -> ActionInterval* { return EaseSineOut::create(a); }, 0.3826834,
         0.7071068, 0.9238795},
        {"in-out", [](ActionInterval* a) -> ActionInterval* { return EaseSineInOut::create(a); }, 0.1464466,
         0.5, 0.8535534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one node and the move is relative, so each has to start from 0.
        node()->setPosition(0.f, 0.f);
        RefPtr<ActionInterval> ease(c.make(MoveBy::create(2.f, Vec2(1000.f, 0.f))));
        ASSERT_TRUE(ease);
        EXPECT_FLOAT_EQ(2.f, ease->getDuration());
        ease->startWithTarget(node());
        const std::pair<float, double> points[] = {
            {0.f, 0.0}, {0.25f, c.at25}, {0.5f, c.at50}, {0.75f, c.at75}, {1.f, 1.0}};
        for (const auto& p : points) {
            ease->update(p.first);
            // A distance of 1000 units scales the curve up, so the tolerance of 1e-3 allows an
            // error of one millionth in the eased value.
            EXPECT_NEAR(1000.0 * p.second, node()->getPositionX(), 1e-3) << "t = " << p.first;
        }
    }
}

TEST_F(ActionKinds, EasedSequenceFiresItsInstantsAtTheEasedTime) {
    // Instants at 0.2 s and 0.6 s of a 1 s sequence. Eased in-out, the curve
    // reaches 0.2 at t = acos(0.6)/pi = 0.295 (17.7 frames) and 0.6 at
    // t = acos(-0.2)/pi = 0.564 (33.8 frames).
    struct Case {
        const char* name;
        bool eased;
        std::vector<int> expected;
    };
    // Uneased, 0.2 s, 0.6 s and 1 s are 12, 36 and 60 frames, and the first step takes no time,
    // hence 13, 37 and 61. Eased, 17.7 and 33.8 frames round up to 18 and 34, hence 19 and 35.
    // Both end together because easing keeps the duration.
    const Case cases[] = {{"plain", false, {13, 37, 61}}, {"eased in-out", true, {19, 35, 61}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> firedAt;
        int stepNo = 0;
        // Makes a new instant on each call, so that every place in the sequence gets its own
        // action object.
        auto mark = [&] { return CallFunc::create([&] { firedAt.push_back(stepNo); }); };
        ActionInterval* seq = Sequence::create({DelayTime::create(0.2f), mark(), DelayTime::create(0.4f),
                                                mark(), DelayTime::create(0.4f), mark()});
        RefPtr<ActionInterval> action(c.eased ? EaseSineInOut::create(seq) : seq);
        action->startWithTarget(node());
        // The limit of 70 steps keeps a sequence that never finishes from looping forever.
        for (stepNo = 1; stepNo <= 70 && !action->isDone(); ++stepNo) action->step(1.f / 60);
        EXPECT_EQ(c.expected, firedAt);
    }
}

// ---- moves, scales, rotations --------------------------------------------------------

TEST_F(ActionKinds, MoveToFixesItsChangeAtStartAndKeepsOutsideChanges) {
    node()->setPosition(20.f, 0.f);
    RefPtr<MoveTo> move(MoveTo::create(1.f, Vec2(120.f, 40.f)));
    run(move.get(), node(), 0.25f, 3);  // 0.5 s
    // The change is fixed as (120 - 20, 40 - 0) = (100, 40) at the start, and half of it has been
    // applied.
    EXPECT_NEAR(70.f, node()->getPositionX(), 1e-4f);
    EXPECT_NEAR(20.f, node()->getPositionY(), 1e-4f);
    node()->setPosition(node()->getPosition() + Vec2(10.f, -5.f));  // someone else moves it
    move->step(0.25f);
    // Steps add increments to the current position: 70 + 10 from outside + 25 from this quarter is
    // 105, and y is 20 - 5 + 10 = 25.
    EXPECT_NEAR(105.f, node()->getPositionX(), 1e-4f);
    EXPECT_NEAR(25.f, node()->getPositionY(), 1e-4f);
    move->step(0.25f);
    // The move ends off its nominal target of (120, 40) by exactly the outside change of (10, -5).
    EXPECT_NEAR(130.f, node()->getPositionX(), 1e-4f);
    EXPECT_NEAR(35.f, node()->getPositionY(), 1e-4f);
    EXPECT_TRUE(move->isDone());
}

TEST_F(ActionKinds, TwoMovesOnOneNodeStack) {
    RefPtr<MoveBy> a(MoveBy::create(1.f, Vec2(0.f, -50.f)));
    RefPtr<MoveBy> b(MoveBy::create(1.f, Vec2(0.f, -50.f)));
    a->startWithTarget(node());
    b->startWithTarget(node());
    // The first pass applies time 0 and the other four cover 1 s. The steps are interleaved, so a
    // move that wrote absolute positions would overwrite the other and end at -50.
    for (int i = 0; i < 5; ++i) {
        a->step(0.25f);
        b->step(0.25f);
    }
    EXPECT_NEAR(-100.f, node()->getPositionY(), 1e-4f);
}

TEST_F(ActionKinds, ScaleAndRotateFromTheCurrentState) {
    node()->setScale(2.f, 4.f);
    RefPtr<ScaleTo> scale(ScaleTo::create(1.f, 1.f));
    scale->startWithTarget(node());
    scale->update(0.5f);
    // Each axis is interpolated from its own start: 2 to 1 gives 1.5 at half-way and 4 to 1 gives
    // 2.5.
    EXPECT_FLOAT_EQ(1.5f, node()->getScaleX());
    EXPECT_FLOAT_EQ(2.5f, node()->getScaleY());
    scale->update(1.f);
    EXPECT_FLOAT_EQ(1.f, node()->getScaleY());

    RefPtr<ScaleBy> grow(ScaleBy::create(1.f, 3.f));
    grow->startWithTarget(node());
    grow->update(1.f);
    // The factor multiplies the scale found at the start, here 1 on both axes.
    EXPECT_FLOAT_EQ(3.f, node()->getScaleX());

    struct Turn {
        float from, to, half;
    };
    // RotateTo takes the shorter way round. From 350 to 10 it turns +20, passing 360 at half-way;
    // from 0 to 270 it turns -90, passing -45.
    const Turn turns[] = {{0.f, -40.f, -20.f},
                          {-40.f, 40.f, 0.f},
                          {350.f, 10.f, 360.f},
                          {10.f, 350.f, 0.f},
                          {0.f, 270.f, -45.f}};
    for (const Turn& t : turns) {
        SCOPED_TRACE(t.to);
        node()->setRotation(t.from);
        RefPtr<RotateTo> rot(RotateTo::create(0.3f, t.to));
        rot->startWithTarget(node());
        rot->update(0.5f);
        EXPECT_NEAR(t.half, node()->getRotation(), 1e-3f);
        rot->update(1.f);
        // The end is written as the requested angle and not as start plus change: 350 + 20 would
        // leave 370 where 10 is expected.
        EXPECT_FLOAT_EQ(t.to, node()->getRotation());
    }
    node()->setRotation(30.f);
    RefPtr<RotateBy> spin(RotateBy::create(0.5f, 360.f));
    spin->startWithTarget(node());
    spin->update(1.f);
    // RotateBy does not wrap its result: 30 + 360 stays 390.
    EXPECT_FLOAT_EQ(390.f, node()->getRotation());
}

// ---- creation, clone, reverse ------------------------------------------------------------

TEST_F(ActionKinds, CreateAnswersNullOnBadInput) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        // The base pointer lets one table hold the results of every kind. All the creates run
        // while the array is being initialised.
        Action* action;
    };
    const Case cases[] = {
        {"negative duration", MoveBy::create(-1.f, Vec2(1.f, 1.f))},
        {"NaN duration", DelayTime::create(nan)},
        {"infinite delta", MoveTo::create(1.f, Vec2(INFINITY, 0.f))},
        {"NaN scale", ScaleTo::create(1.f, nan)},
        {"empty closure", CallFunc::create(nullptr)},
        {"empty sequence", Sequence::create(std::vector<FiniteTimeAction*>{})},
        {"sequence with a failed create", Sequence::create(DelayTime::create(1.f), DelayTime::create(-1.f))},
        {"spawn with a null", Spawn::create({DelayTime::create(1.f), nullptr})},
        {"sequence holding an endless action",
         Sequence::create(DelayTime::create(1.f), RepeatForever::create(DelayTime::create(1.f)))},
        {"repeat 0 times", Repeat::create(DelayTime::create(1.f), 0)},
        {"repeat forever of null", RepeatForever::create(nullptr)},
        {"ease of null", EaseSineInOut::create(nullptr)},
        {"ease of an endless action", EaseSineOut::create(RepeatForever::create(DelayTime::create(1.f)))},
    };
    // Failure spreads upwards: a child whose create gave null makes the composite null too, so
    // callers need to check only the outermost result.
    for (const Case& c : cases) EXPECT_EQ(nullptr, c.action) << c.name;

    // A literal nullptr ends a list written in the null-terminated style.
    Sequence* terminated = Sequence::create(DelayTime::create(1.f), DelayTime::create(2.f), nullptr);
    // This differs from the failed child in the table: there the null is a typed action pointer in
    // last place and fails the whole sequence.
    ASSERT_NE(nullptr, terminated);
    EXPECT_FLOAT_EQ(3.f, terminated->getDuration());
}

TEST_F(ActionKinds, CloneRunsIndependentlyAndReverseUndoes) {
    RefPtr<Sequence> seq(Sequence::create(MoveBy::create(1.f, Vec2(10.f, 20.f)), Hide::create()));
    RefPtr<Sequence> copy(seq->clone());
    ASSERT_TRUE(copy);
    RefPtr<Node> other(Node::create());
    // Two steps bring the original to 0.5 s, before its Hide, while three bring the copy to its
    // end. The differing nodes show that they share no progress and no target.
    run(seq.get(), node(), 0.5f, 2);
    run(copy.get(), other.get(), 0.5f, 3);
    EXPECT_NEAR(5.f, node()->getPositionX(), 1e-4f);
    EXPECT_TRUE(node()->isVisible());
    EXPECT_NEAR(10.f, other->getPositionX(), 1e-4f);
    EXPECT_FALSE(other->isVisible());

    // Both the order and the children are reversed: the node is shown first, then moved by (-10,
    // -20), which brings it back to the origin.
    RefPtr<Sequence> back(copy->reverse());
    ASSERT_TRUE(back);
    run(back.get(), other.get(), 1.f, 2);
    EXPECT_TRUE(other->isVisible());
    EXPECT_NEAR(0.f, other->getPositionX(), 1e-4f);
    EXPECT_NEAR(0.f, other->getPositionY(), 1e-4f);

    RefPtr<FadeTo> fadeIn(FadeIn::create(0.5f));
    RefPtr<FadeTo> fadeOut(fadeIn->reverse());
    ASSERT_TRUE(fadeOut);
    // A fade in has a known starting opacity, so unlike a general FadeTo it can be reversed, into
    // a fade to 0.
    EXPECT_EQ(0, fadeOut->getToOpacity());

    // Kinds that cannot know where they came from have no reverse.
    EXPECT_EQ(nullptr, MoveTo::create(1.f, Vec2())->reverse());
    EXPECT_EQ(nullptr, FadeTo::create(1.f, 3)->reverse());
    EXPECT_EQ(nullptr, RemoveSelf::create()->reverse());
    // One child without a reverse leaves the whole sequence without one.
    EXPECT_EQ(nullptr, Sequence::create(MoveBy::create(1.f, Vec2()), MoveTo::create(1.f, Vec2()))->reverse());
}

// ---- hooks for custom actions -----------------------------------------------------------

// Re-initialises itself with a longer duration half-way, and drives a child
// move directly at t squared.
class Stretching : public ActionInterval {
public:
    // Before autorelease the object belongs to this function, so a failed init must delete it by
    // hand. The child's own 1 s never matters, because it is driven by fractions only.
    static Stretching* create(float duration) {
        auto* p = new Stretching();
        if (!p->initWithDuration(duration)) {
            delete p;
            return nullptr;
        }
        p->m_child = MoveBy::create(1.f, Vec2(100.f, 0.f));
        p->autorelease();
        return p;
    }
    void startWithTarget(Node* target) override {
        ActionInterval::startWithTarget(target);
        // The child is driven directly from update, so nothing else would give it a target and a
        // starting position.
        m_child->startWithTarget(target);
    }
    void update(float t) override {
        ++updates;
        // The flag limits this to one doubling; without it the duration would grow again each time
        // progress reached one half.
        if (!m_bStretched && t >= 0.5f) {
            m_bStretched = true;
            setDuration(getDuration() * 2.f);
        }
        // Uses the fraction passed in, even when the duration has just changed. At 0.5 s the child
        // gets 0.25; the next step is 0.75 s of 2 s, a fraction of 0.375, so the move briefly runs
        // backwards.
        m_child->update(t * t);
    }
    Stretching* clone() const override { return nullptr; }
    Stretching* reverse() const override { return nullptr; }
    int updates = 0;

private:
    RefPtr<MoveBy> m_child;
    bool m_bStretched = false;
};

class Squared : public ActionEase {
public:
    static Squared* create(ActionInterval* inner) {
        auto* p = new Squared();
        if (!p->initWithAction(inner)) {
            delete p;
            return nullptr;
        }
        p->autorelease();
        return p;
    }
    // The square is computed in double, so no precision is lost before the value reaches the
    // wrapped action.
    void update(float t) override { updateInner(static_cast<double>(t) * t); }
    Squared* clone() const override { return nullptr; }
    Squared* reverse() const override { return nullptr; }
};

TEST_F(ActionKinds, CustomActionsOnTheBaseClasses) {
    RefPtr<Stretching> stretch(Stretching::create(1.f));
    run(stretch.get(), node(), 0.25f, 3);  // 0.5 s: stretched to 2 s
    EXPECT_FLOAT_EQ(2.f, stretch->getDuration());
    EXPECT_NEAR(25.f, node()->getPositionX(), 1e-3f);  // the child at 0.5 squared
    // Continues from 0.5 s by 5 * 0.25 s to 1.75 s, past the original 1 s, which shows that the
    // new duration decides when it is done.
    for (int i = 0; i < 5; ++i) stretch->step(0.25f);
    EXPECT_FALSE(stretch->isDone());  // 1.75 s
    stretch->step(0.25f);
    EXPECT_TRUE(stretch->isDone());
    EXPECT_NEAR(100.f, node()->getPositionX(), 1e-3f);

    RefPtr<Stretching> instant(Stretching::create(0.f));
    run(instant.get(), node(), 1.f / 60, 1);
    // Doubling a zero duration leaves it zero, so the stretch in that update does not prolong the
    // action.
    EXPECT_TRUE(instant->isDone());  // duration 0 ends on the first update
    EXPECT_EQ(1, instant->updates);

    EXPECT_EQ(nullptr, Squared::create(nullptr));
    node()->setPosition(0.f, 0.f);
    RefPtr<Squared> squared(Squared::create(MoveBy::create(1.f, Vec2(100.f, 0.f))));
    ASSERT_TRUE(squared);
    squared->startWithTarget(node());
    squared->update(0.5f);
    EXPECT_NEAR(25.f, node()->getPositionX(), 1e-3f);
}

TEST_F(ActionKinds, StoppingFromACallbackEndsTheCompositeAtOnce) {
    int after = 0;
    RefPtr<Sequence> seq;
    // The closure captures the pointer variable itself, which is filled by the time the call runs.
    // It is read only during a step, after creation has finished.
    seq.reset(Sequence::create(CallFunc::create([&] { seq->stop(); }), CallFunc::create([&] { ++after; })));
    RefPtr<Spawn> spawn(
        Spawn::create(CallFunc::create([&] { spawn->stop(); }), CallFunc::create([&] { ++after; })));
    // The second step goes to a composite that has already been stopped, and it must not run the
    // remaining call either.
    run(seq.get(), node(), 0.1f, 2);
    run(spawn.get(), node(), 0.1f, 2);
    EXPECT_EQ(0, after);
    // Stopping also clears the target, so the action no longer refers to the node.
    EXPECT_EQ(nullptr, seq->getTarget());
}

}  // namespace
