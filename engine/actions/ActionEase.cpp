/*
 * Bends the time of one inner action along a sine curve. The clock of ActionInterval calls
 * update(t), the curve class maps t to a new fraction, and updateInner() passes it to the inner
 * action, as seconds if that is a composite. The ease starts and stops the inner action along with
 * itself and holds a reference to it from init to destruction.
 */
#include "engine/actions/ActionEase.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/actions/ActionComposites.h"

namespace engine {

namespace {
constexpr double kPi = 3.14159265358979323846;

template <class T>
T* makeEase(T* p, ActionInterval* action) {
    return autoreleaseIfInitialised(p, p && p->initWithAction(action));
}

template <class T>
T* easeOfCopy(Action* copy) {
    // A null copy and a copy that is not an interval action both end as null here, so the caller
    // gets no ease.
    auto* inner = dynamic_cast<ActionInterval*>(copy);
    return inner ? T::create(inner) : nullptr;
}
}  // namespace

ActionEase::~ActionEase() {
    if (m_pInner) m_pInner->release();
}

bool ActionEase::initWithAction(ActionInterval* action) {
    if (!action) {
        std::fprintf(stderr, "engine: ease without an action; not created\n");
        return false;
    }
    if (dynamic_cast<RepeatForever*>(action)) {
        std::fprintf(stderr, "engine: an endless action cannot be eased; not created\n");
        return false;
    }
    ActionInterval::initWithDuration(action->getDuration());
    // Retained before the old one is released, so setting the same action again cannot destroy it.
    action->retain();
    if (m_pInner) m_pInner->release();
    m_pInner = action;
    m_pTimedInner = dynamic_cast<TimedComposite*>(action);
    return true;
}

void ActionEase::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (m_pInner) m_pInner->startWithTarget(target);
}

void ActionEase::stop() {
    // The target is null before a start and after a stop, so a second stop() does not reach the
    // inner action.
    if (m_pInner && m_pTarget) m_pInner->stop();
    ActionInterval::stop();
}

void ActionEase::updateInner(double t) {
    if (!m_pInner || !m_pTarget) return;
    if (t >= 1.0) t = 1.0;
    if (t <= 0.0) t = 0.0;
    if (m_pTimedInner) {
        const double duration = m_pTimedInner->getDuration();
        // Composites need the end flag as well as the time, as it completes their remaining
        // children.
        m_pTimedInner->updateTime(t * duration, t >= 1.0);
        return;
    }
    m_pInner->update(static_cast<float>(t));
}

// ---- sine curves ----------------------------------------------------------------

EaseSineIn* EaseSineIn::create(ActionInterval* action) {
    return makeEase(new (std::nothrow) EaseSineIn(), action);
}
// Starts slowly: t = 0.5 gives 1 - cos(45 degrees), about 0.29. The end is set to exactly 1 so
// that completion does not depend on rounding.
void EaseSineIn::update(float t) {
    updateInner(t >= 1.f ? 1.0 : 1.0 - std::cos(static_cast<double>(t) * kPi / 2.0));
}
EaseSineIn* EaseSineIn::clone() const {
    return m_pInner ? easeOfCopy<EaseSineIn>(m_pInner->clone()) : nullptr;
}
// Playing a slow start backwards gives a slow end, so the reversed inner action is wrapped in the
// opposite curve.
ActionEase* EaseSineIn::reverse() const {
    return m_pInner ? easeOfCopy<EaseSineOut>(m_pInner->reverse()) : nullptr;
}

EaseSineOut* EaseSineOut::create(ActionInterval* action) {
    return makeEase(new (std::nothrow) EaseSineOut(), action);
}
// Starts fast and slows down: t = 0.5 already gives about 0.71.
void EaseSineOut::update(float t) {
    updateInner(t >= 1.f ? 1.0 : std::sin(static_cast<double>(t) * kPi / 2.0));
}
EaseSineOut* EaseSineOut::clone() const {
    return m_pInner ? easeOfCopy<EaseSineOut>(m_pInner->clone()) : nullptr;
}
ActionEase* EaseSineOut::reverse() const {
    return m_pInner ? easeOfCopy<EaseSineIn>(m_pInner->reverse()) : nullptr;
}

EaseSineInOut* EaseSineInOut::create(ActionInterval* action) {
    return makeEase(new (std::nothrow) EaseSineInOut(), action);
}
// Slow at both ends: t = 0.25 gives about 0.15 and t = 0.5 gives 0.5.
void EaseSineInOut::update(float t) {
    updateInner(t >= 1.f ? 1.0 : (1.0 - std::cos(static_cast<double>(t) * kPi)) / 2.0);
}
EaseSineInOut* EaseSineInOut::clone() const {
    return m_pInner ? easeOfCopy<EaseSineInOut>(m_pInner->clone()) : nullptr;
}
// The curve is symmetric about its middle, so only the inner action has to be reversed.
EaseSineInOut* EaseSineInOut::reverse() const {
    return m_pInner ? easeOfCopy<EaseSineInOut>(m_pInner->reverse()) : nullptr;
}

}  // namespace engine
