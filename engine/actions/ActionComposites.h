#pragma once
// Actions made of other actions: Sequence, Spawn, Repeat, RepeatForever.
//
// Sequence, Spawn and Repeat lay their children on a timeline of absolute
// seconds. Driven with update(t) they work at T = t x duration, so easing a
// whole sequence eases its timeline and its instant children still fire in
// order. Stepped with dt (or driven by a parent composite) they use the
// elapsed time in double directly, so long chains land on the exact frame.
//
// Composites retain their children. Every child gets its final update(1) and
// its stop() before the next one starts, in the same step; leftover time goes
// to the next child. A child's callback may remove the target or stop this
// action: the composite notices and touches nothing further.
//
// A child's duration is read when the composite is created; a custom child
// that changes its own duration later keeps its original place on the timeline.

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "engine/actions/Action.h"

namespace engine {

// An interval action whose update works on absolute time.
class TimedComposite : public ActionInterval {
public:
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;
    // Applies `seconds` since the start (0..duration); `atEnd` completes everything.
    virtual void updateTime(double seconds, bool atEnd) = 0;

protected:
    struct Child {
        FiniteTimeAction* action = nullptr;  // retained
        TimedComposite* timed = nullptr;     // the same action when it is a composite
        double start = 0.0;                  // seconds from the composite's start
        double duration = 0.0;
    };
    static Child makeChild(FiniteTimeAction* action, double start);
    static void appendArgument(std::vector<FiniteTimeAction*>& v, FiniteTimeAction* a) { v.push_back(a); }
    static void appendArgument(std::vector<FiniteTimeAction*>&, std::nullptr_t) {}
    // Applies `local` seconds since the child's start; completes it when the
    // time reaches its end (or atEnd).
    static void driveChild(const Child& child, double local, bool atEnd);
    static bool childReachedEnd(const Child& child, double local, bool atEnd) {
        return atEnd || local >= child.duration;
    }
    // Rejects null children and children that never end.
    static bool acceptChild(const FiniteTimeAction* action, const char* kind);
    void retainChildren();
    void releaseChildren();

    ~TimedComposite() override;

    std::vector<Child> m_vChildren;
    // Changes whenever the action is started or stopped, so a loop over the
    // children can tell that a child's callback stopped (or restarted) it.
    unsigned int m_uRunId = 0;
};

class Sequence : public TimedComposite {
public:
    // Null when the list is empty or holds a null or endless action.
    static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
    static Sequence* create(std::initializer_list<FiniteTimeAction*> actions) {
        return create(std::vector<FiniteTimeAction*>(actions));
    }
    // A literal nullptr among the arguments is skipped (so the older
    // null-terminated list style also works); a null action is refused.
    template <class... A>
    static Sequence* create(FiniteTimeAction* first, A... rest) {
        std::vector<FiniteTimeAction*> actions{first};
        (appendArgument(actions, rest), ...);
        return create(actions);
    }
    bool initWithActions(const std::vector<FiniteTimeAction*>& actions);

    void startWithTarget(Node* target) override;
    void stop() override;
    void updateTime(double seconds, bool atEnd) override;
    Sequence* clone() const override;
    // The reversed children in reverse order; null if any child has no reverse.
    Sequence* reverse() const override;

protected:
    Sequence() = default;
    std::size_t m_uCurrent = 0;  // children before it are done
    bool m_bCurrentStarted = false;
};

class Spawn : public TimedComposite {
public:
    static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
    static Spawn* create(std::initializer_list<FiniteTimeAction*> actions) {
        return create(std::vector<FiniteTimeAction*>(actions));
    }
    // A literal nullptr among the arguments is skipped (so the older
    // null-terminated list style also works); a null action is refused.
    template <class... A>
    static Spawn* create(FiniteTimeAction* first, A... rest) {
        std::vector<FiniteTimeAction*> actions{first};
        (appendArgument(actions, rest), ...);
        return create(actions);
    }
    bool initWithActions(const std::vector<FiniteTimeAction*>& actions);

    void startWithTarget(Node* target) override;
    void stop() override;
    void updateTime(double seconds, bool atEnd) override;
    Spawn* clone() const override;
    Spawn* reverse() const override;

protected:
    Spawn() = default;
    std::vector<bool> m_vDone;
};

// Runs its action `times` times in a row.
class Repeat : public TimedComposite {
public:
    // Null for a null or endless action or times == 0.
    static Repeat* create(FiniteTimeAction* action, unsigned int times);
    bool initWithAction(FiniteTimeAction* action, unsigned int times);

    void startWithTarget(Node* target) override;
    void stop() override;
    void updateTime(double seconds, bool atEnd) override;
    Repeat* clone() const override;
    Repeat* reverse() const override;

    unsigned int getTimes() const { return m_uTimes; }

protected:
    Repeat() = default;
    unsigned int m_uTimes = 1;
    unsigned int m_uCompleted = 0;
    bool m_bInnerStarted = false;
};

// Runs its action again and again; never done. When the action completes
// within a step it restarts at once with the leftover time. An action of zero
// length runs exactly once per step. It has no timeline of its own, so it
// cannot be placed inside a Sequence, Spawn, Repeat or ease.
class RepeatForever : public TimedComposite {
public:
    static RepeatForever* create(FiniteTimeAction* action);
    bool initWithAction(FiniteTimeAction* action);

    void startWithTarget(Node* target) override;
    void stop() override;
    bool isDone() const override { return false; }
    void step(float dt) override;
    void update(float) override {}
    void updateTime(double, bool) override {}
    RepeatForever* clone() const override;
    RepeatForever* reverse() const override;

    FiniteTimeAction* getInnerAction() const {
        return m_vChildren.empty() ? nullptr : m_vChildren.front().action;
    }

protected:
    RepeatForever() = default;
    double m_dInnerElapsed = 0.0;
    bool m_bInnerRunning = false;
};

}  // namespace engine
