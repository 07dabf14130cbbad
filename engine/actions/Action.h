#pragma once
// Action base classes. Timing rule: an action works on normalised time
// t = elapsed / duration in [0, 1]. The first step applies t = 0 and consumes
// no time; every later step adds that frame's dt; the action is done once
// elapsed >= duration, after it has been updated with t = 1. Elapsed time is
// kept in double so long waits land on the expected frame.
//
// Composite actions drive their children through startWithTarget() and
// update(t) directly; only the outermost action is stepped with dt.

#include "engine/core/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
public:
    static constexpr int INVALID_TAG = -1;

    // Called when the action starts on a node (or is restarted by a repeat).
    virtual void startWithTarget(Node* target);
    // Called once when the action ends or is stopped; the target is forgotten.
    virtual void stop();
    virtual bool isDone() const = 0;
    // Advances the action by dt seconds (the action manager's entry point).
    virtual void step(float dt) = 0;
    // Applies normalised time t.
    virtual void update(float t) {}

    // Copies and reversals; kinds that cannot provide one answer null.
    virtual Action* clone() const = 0;
    virtual Action* reverse() const = 0;

    Node* getTarget() const { return m_pTarget; }
    Node* getOriginalTarget() const { return m_pOriginalTarget; }
    void setTag(int tag) { m_nTag = tag; }
    int getTag() const { return m_nTag; }

protected:
    Action() = default;
    Node* m_pTarget = nullptr;          // not retained; the action manager keeps it alive while stepping
    Node* m_pOriginalTarget = nullptr;
    int m_nTag = INVALID_TAG;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return m_fDuration; }
    // May be set again (a custom action can stretch itself while running).
    void setDuration(float duration) { m_fDuration = duration < 0.f ? 0.f : duration; }

protected:
    float m_fDuration = 0.f;
};

// Base of every action with a duration.
class ActionInterval : public FiniteTimeAction {
public:
    bool initWithDuration(float duration);
    void startWithTarget(Node* target) override;
    bool isDone() const override { return m_dElapsed >= m_fDuration; }
    void step(float dt) override;
    double getElapsed() const { return m_dElapsed; }

protected:
    double m_dElapsed = 0.0;
    bool m_bFirstTick = true;
};

// Base of actions that happen at once (duration 0): they act in update(t).
class ActionInstant : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    bool isDone() const override { return m_bDone; }
    void step(float dt) override;
    // Subclasses do their work in execute(); update(t) runs it once per start.
    void update(float t) override;

protected:
    virtual void execute() = 0;
    bool m_bDone = false;
};

}  // namespace engine
