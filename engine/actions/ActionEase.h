#pragma once
// Easing: an ease action wraps one interval action and maps its time through
// a curve. Easing a Sequence maps the sequence's whole timeline; the curves
// used here rise monotonically, so instants inside still fire in order.

#include "engine/actions/Action.h"

namespace engine {

class TimedComposite;

// Base of every ease. Custom eases derive from it and override update(t),
// calling updateInner(curve(t)).
class ActionEase : public ActionInterval {
public:
    // Refuses a null or endless inner action (create() then answers null).
    bool initWithAction(ActionInterval* action);

    void startWithTarget(Node* target) override;
    void stop() override;
    // No curve: the inner action runs at the ease's own time.
    void update(float t) override { updateInner(t); }

    ActionInterval* getInnerAction() const { return m_pInner; }

protected:
    ActionEase() = default;
    ~ActionEase() override;
    // Drives the inner action at eased time `t` (0..1), in double for
    // composites so their instants fire where the curve reaches them.
    void updateInner(double t);

    ActionInterval* m_pInner = nullptr;  // retained
    TimedComposite* m_pTimedInner = nullptr;
};

// f(t) = 1 - cos(pi t / 2)
class EaseSineIn : public ActionEase {
public:
    static EaseSineIn* create(ActionInterval* action);
    void update(float t) override;
    EaseSineIn* clone() const override;
    ActionEase* reverse() const override;

protected:
    EaseSineIn() = default;
};

// f(t) = sin(pi t / 2)
class EaseSineOut : public ActionEase {
public:
    static EaseSineOut* create(ActionInterval* action);
    void update(float t) override;
    EaseSineOut* clone() const override;
    ActionEase* reverse() const override;

protected:
    EaseSineOut() = default;
};

// f(t) = (1 - cos(pi t)) / 2
class EaseSineInOut : public ActionEase {
public:
    static EaseSineInOut* create(ActionInterval* action);
    void update(float t) override;
    EaseSineInOut* clone() const override;
    EaseSineInOut* reverse() const override;

protected:
    EaseSineInOut() = default;
};

}  // namespace engine
