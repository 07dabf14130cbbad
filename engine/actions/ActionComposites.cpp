/*
 * Runs groups of actions against one clock in seconds. step() and update() both end in
 * updateTime(), which finds the children due at that moment, starts them, passes them their local
 * time through driveChild() and stops those that have reached their end; RepeatForever replaces
 * step() with a loop of its own. Calls into a child can come back and stop or restart the
 * composite, so the loops save m_uRunId on entry and return as soon as it differs. Flags for
 * running children are kept so that stop() reaches only children that were started and not yet
 * stopped.
 */
#include "engine/actions/ActionComposites.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace engine {

namespace {
// Clones (or reverses) every child; null when any of them answers null.
template <class F>
bool mapChildren(const std::vector<FiniteTimeAction*>& in, std::vector<FiniteTimeAction*>& out, F f) {
    out.clear();
    for (FiniteTimeAction* a : in) {
        Action* copy = f(a);
        // The cast of a null pointer is null, so the one test below covers both a missing copy and
        // a copy of the wrong kind. On failure out may hold the copies made so far, and the
        // callers drop it.
        auto* finite = dynamic_cast<FiniteTimeAction*>(copy);
        if (!finite) return false;
        out.push_back(finite);
    }
    return true;
}
}  // namespace

// ---- TimedComposite -------------------------------------------------------------

TimedComposite::~TimedComposite() {
    releaseChildren();
}

// Looks up the composite type and the duration once, so driving a child needs no cast per frame.
// The action must not be null; the init methods run acceptChild() first.
TimedComposite::Child TimedComposite::makeChild(FiniteTimeAction* action, double start) {
    Child c;
    c.action = action;
    c.timed = dynamic_cast<TimedComposite*>(action);
    c.start = start;
    c.duration = action->getDuration();
    return c;
}

// RepeatForever reports a duration of 0, so without the second test it would be taken for an
// instant child and stopped straight after its first update.
bool TimedComposite::acceptChild(const FiniteTimeAction* action, const char* kind) {
    if (!action) {
        std::fprintf(stderr, "engine: %s with a null action; not created\n", kind);
        return false;
    }
    if (dynamic_cast<const RepeatForever*>(action)) {
        std::fprintf(stderr, "engine: %s cannot hold an endless action; not created\n", kind);
        return false;
    }
    return true;
}

void TimedComposite::retainChildren() {
    for (Child& c : m_vChildren) c.action->retain();
}

void TimedComposite::releaseChildren() {
    for (Child& c : m_vChildren) c.action->release();
    // Emptying the list makes a second call harmless, as when an init method runs again or the
    // destructor follows.
    m_vChildren.clear();
}

// A composite child gets seconds in double, which avoids rounding through a float t; other
// children get a fraction. At 0.5 s into a child of 2 s, a composite receives updateTime(0.5) and
// a plain action update(0.25).
void TimedComposite::driveChild(const Child& child, double local, bool atEnd) {
    const bool end = childReachedEnd(child, local, atEnd);
    if (child.timed) {
        child.timed->updateTime(end ? child.duration : std::max(0.0, local), end);
        return;
    }
    // Zero-length children always get 1, which also keeps the division below from dividing by
    // zero.
    if (end || child.duration <= 0.0) {
        child.action->update(1.f);
        return;
    }
    child.action->update(static_cast<float>(std::max(0.0, local) / child.duration));
}

void TimedComposite::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // A loop of the previous run that is still on the call stack now sees a different id and
    // leaves the new run's state alone.
    ++m_uRunId;
}

void TimedComposite::stop() {
    ++m_uRunId;
    ActionInterval::stop();
}

void TimedComposite::step(float dt) {
    if (m_bFirstTick) {
        m_bFirstTick = false;
        m_dElapsed = 0.0;
    } else {
        m_dElapsed += dt;
    }
    const double duration = m_fDuration;
    if (m_dElapsed >= duration) {
        // Passes the duration itself, so a late frame does not overshoot. The float duration is
        // rounded from a double total and may fall just short of the last child's end, which is
        // why atEnd, not the time, decides completion.
        updateTime(duration, true);
    } else {
        updateTime(std::max(0.0, m_dElapsed), false);
    }
}

void TimedComposite::update(float t) {
    const double duration = m_fDuration;
    if (t >= 1.f) {
        updateTime(duration, true);
        return;
    }
    // Half of a 4 s composite, t = 0.5, becomes 2 s on the timeline.
    updateTime(std::max(0.0, static_cast<double>(t) * duration), false);
}

// ---- Sequence -------------------------------------------------------------------

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
    Sequence* p = new (std::nothrow) Sequence();
    // The nothrow new answers null when memory runs out, so p is tested before the init call.
    return autoreleaseIfInitialised(p, p && p->initWithActions(actions));
}

bool Sequence::initWithActions(const std::vector<FiniteTimeAction*>& actions) {
    if (actions.empty()) {
        std::fprintf(stderr, "engine: Sequence without actions; not created\n");
        return false;
    }
    for (const FiniteTimeAction* a : actions)
        if (!acceptChild(a, "Sequence")) return false;
    // Reached only after the whole list has been accepted, so a refused list leaves the present
    // children in place.
    releaseChildren();
    double start = 0.0;
    for (FiniteTimeAction* a : actions) {
        // Each child begins where the one before it ends: durations 1, 0 and 2 give starts 0, 1
        // and 1 and a total of 3.
        m_vChildren.push_back(makeChild(a, start));
        start += m_vChildren.back().duration;
    }
    retainChildren();
    ActionInterval::initWithDuration(static_cast<float>(start));
    return true;
}

void Sequence::startWithTarget(Node* target) {
    TimedComposite::startWithTarget(target);
    m_uCurrent = 0;
    m_bCurrentStarted = false;
}

void Sequence::stop() {
    // Children before m_uCurrent have already been stopped and those after it were never started,
    // so at most one needs stopping.
    if (m_uCurrent < m_vChildren.size() && m_bCurrentStarted) {
        m_bCurrentStarted = false;
        m_vChildren[m_uCurrent].action->stop();
    }
    TimedComposite::stop();
}

// Carries on from m_uCurrent and may pass several children in one call. With durations 1, 0 and 2,
// a jump from 0.9 s to 1.5 s completes the first child, starts and completes the second, then
// starts the third and gives it 0.5 s, a t of 0.25.
void Sequence::updateTime(double seconds, bool atEnd) {
    const unsigned int run = m_uRunId;
    while (m_uCurrent < m_vChildren.size()) {
        if (!m_pTarget) return;
        const Child& child = m_vChildren[m_uCurrent];
        if (!m_bCurrentStarted) {
            // A child starts only once the sequence's time reaches its place.
            if (!atEnd && seconds < child.start) return;
            m_bCurrentStarted = true;
            child.action->startWithTarget(m_pTarget);
            // If the child's start stopped or restarted this sequence, m_uCurrent and the flag
            // belong to another run and must not be changed here.
            if (run != m_uRunId) return;
        }
        const double local = seconds - child.start;
        const bool end = childReachedEnd(child, local, atEnd);
        driveChild(child, local, end);
        if (run != m_uRunId) return;
        if (!end) return;
        // Cleared before the child's stop(), so that Sequence::stop() called from inside it does
        // not stop the same child twice.
        m_bCurrentStarted = false;
        child.action->stop();
        if (run != m_uRunId) return;
        // Advances only after the check above: a restart has set the index back to 0, and adding
        // one would skip the first child.
        ++m_uCurrent;
    }
}

Sequence* Sequence::clone() const {
    std::vector<FiniteTimeAction*> in, out;
    for (const Child& c : m_vChildren) in.push_back(c.action);
    if (!mapChildren(in, out, [](FiniteTimeAction* a) { return a->clone(); })) return nullptr;
    return Sequence::create(out);
}

Sequence* Sequence::reverse() const {
    std::vector<FiniteTimeAction*> in, out;
    for (auto it = m_vChildren.rbegin(); it != m_vChildren.rend(); ++it) in.push_back(it->action);
    if (!mapChildren(in, out, [](FiniteTimeAction* a) { return a->reverse(); })) return nullptr;
    // create() lays out a new timeline. Children of 1 s and 2 s that began at 0 and 1 become 2 s
    // at 0 and 1 s at 2, if their reversals keep their lengths.
    return Sequence::create(out);
}

// ---- Spawn ----------------------------------------------------------------------

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
    Spawn* p = new (std::nothrow) Spawn();
    return autoreleaseIfInitialised(p, p && p->initWithActions(actions));
}

bool Spawn::initWithActions(const std::vector<FiniteTimeAction*>& actions) {
    if (actions.empty()) {
        std::fprintf(stderr, "engine: Spawn without actions; not created\n");
        return false;
    }
    for (const FiniteTimeAction* a : actions)
        if (!acceptChild(a, "Spawn")) return false;
    releaseChildren();
    double longest = 0.0;
    for (FiniteTimeAction* a : actions) {
        // Spawned children share the start 0, so the longest sets the duration: 1 s and 3 s
        // together last 3 s.
        m_vChildren.push_back(makeChild(a, 0.0));
        longest = std::max(longest, m_vChildren.back().duration);
    }
    retainChildren();
    // Done here also means not running, so a stop() before the first start calls no child.
    m_vDone.assign(m_vChildren.size(), true);
    ActionInterval::initWithDuration(static_cast<float>(longest));
    return true;
}

void Spawn::startWithTarget(Node* target) {
    TimedComposite::startWithTarget(target);
    const unsigned int run = m_uRunId;
    m_vDone.assign(m_vChildren.size(), true);
    for (std::size_t i = 0; i < m_vChildren.size(); ++i) {
        // The flag is cleared just before its child starts. If that start stops the whole Spawn,
        // stop() reaches this child and the earlier ones but not those still waiting.
        m_vDone[i] = false;
        m_vChildren[i].action->startWithTarget(target);
        if (run != m_uRunId) return;
    }
}

void Spawn::stop() {
    for (std::size_t i = 0; i < m_vChildren.size(); ++i) {
        if (m_vDone[i]) continue;
        // Marked first, so a nested stop() from the child's own stop() passes over it.
        m_vDone[i] = true;
        m_vChildren[i].action->stop();
    }
    TimedComposite::stop();
}

void Spawn::updateTime(double seconds, bool atEnd) {
    const unsigned int run = m_uRunId;
    for (std::size_t i = 0; i < m_vChildren.size(); ++i) {
        if (!m_pTarget) return;
        if (m_vDone[i]) continue;
        const Child& child = m_vChildren[i];
        // With starts at 0, the composite's seconds are also the child's local time. For children
        // of 1 s and 3 s at 1.2 s, the first gets its final update and is stopped, and the second
        // gets t = 0.4.
        const bool end = childReachedEnd(child, seconds, atEnd);
        driveChild(child, seconds, end);
        if (run != m_uRunId) return;
        if (!end) continue;
        // A shorter child completes at its own time and is left alone afterwards.
        m_vDone[i] = true;
        child.action->stop();
        if (run != m_uRunId) return;
    }
}

Spawn* Spawn::clone() const {
    std::vector<FiniteTimeAction*> in, out;
    for (const Child& c : m_vChildren) in.push_back(c.action);
    if (!mapChildren(in, out, [](FiniteTimeAction* a) { return a->clone(); })) return nullptr;
    return Spawn::create(out);
}

Spawn* Spawn::reverse() const {
    std::vector<FiniteTimeAction*> in, out;
    for (const Child& c : m_vChildren) in.push_back(c.action);
    if (!mapChildren(in, out, [](FiniteTimeAction* a) { return a->reverse(); })) return nullptr;
    return Spawn::create(out);
}

// ---- Repeat ---------------------------------------------------------------------

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
    Repeat* p = new (std::nothrow) Repeat();
    return autoreleaseIfInitialised(p, p && p->initWithAction(action, times));
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times) {
    if (!acceptChild(action, "Repeat")) return false;
    if (times == 0) {
        std::fprintf(stderr, "engine: Repeat of 0 times; not created\n");
        return false;
    }
    releaseChildren();
    m_vChildren.push_back(makeChild(action, 0.0));
    retainChildren();
    m_uTimes = times;
    // An action of 0.5 s repeated 3 times lasts 1.5 s.
    ActionInterval::initWithDuration(static_cast<float>(m_vChildren.front().duration * times));
    return true;
}

void Repeat::startWithTarget(Node* target) {
    TimedComposite::startWithTarget(target);
    m_uCompleted = 0;
    m_bInnerStarted = false;
}

void Repeat::stop() {
    if (m_bInnerStarted && !m_vChildren.empty()) {
        m_bInnerStarted = false;
        m_vChildren.front().action->stop();
    }
    TimedComposite::stop();
}

void Repeat::updateTime(double seconds, bool atEnd) {
    if (m_vChildren.empty()) return;
    const unsigned int run = m_uRunId;
    // A copy, so its start can move from pass to pass while the stored child keeps 0. It takes no
    // reference of its own; m_vChildren holds that.
    Child pass = m_vChildren.front();
    while (m_uCompleted < m_uTimes) {
        if (!m_pTarget) return;
        // Multiplying instead of adding up keeps rounding errors from growing over many passes.
        // With passes of 0.5 s, a jump to 1.2 s completes the first two and gives the third, which
        // starts at 1.0, a local time of 0.2 s.
        pass.start = pass.duration * m_uCompleted;
        if (!m_bInnerStarted) {
            if (!atEnd && seconds < pass.start) return;
            m_bInnerStarted = true;
            pass.action->startWithTarget(m_pTarget);
            if (run != m_uRunId) return;
        }
        const double local = seconds - pass.start;
        const bool end = childReachedEnd(pass, local, atEnd);
        driveChild(pass, local, end);
        if (run != m_uRunId) return;
        if (!end) return;
        m_bInnerStarted = false;
        pass.action->stop();
        if (run != m_uRunId) return;
        // Counted only once the pass has been stopped and the run is unchanged, since a restart
        // sets the count back to 0.
        ++m_uCompleted;
    }
}

Repeat* Repeat::clone() const {
    if (m_vChildren.empty()) return nullptr;
    auto* inner = dynamic_cast<FiniteTimeAction*>(m_vChildren.front().action->clone());
    return inner ? Repeat::create(inner, m_uTimes) : nullptr;
}

Repeat* Repeat::reverse() const {
    if (m_vChildren.empty()) return nullptr;
    auto* inner = dynamic_cast<FiniteTimeAction*>(m_vChildren.front().action->reverse());
    return inner ? Repeat::create(inner, m_uTimes) : nullptr;
}

// ---- RepeatForever ----------------------------------------------------------------

RepeatForever* RepeatForever::create(FiniteTimeAction* action) {
    RepeatForever* p = new (std::nothrow) RepeatForever();
    return autoreleaseIfInitialised(p, p && p->initWithAction(action));
}

bool RepeatForever::initWithAction(FiniteTimeAction* action) {
    if (!acceptChild(action, "RepeatForever")) return false;
    releaseChildren();
    m_vChildren.push_back(makeChild(action, 0.0));
    retainChildren();
    // An endless action has no total length. The 0 does not end it, because isDone() is overridden
    // to answer false and step() reads the inner duration instead.
    ActionInterval::initWithDuration(0.f);
    return true;
}

void RepeatForever::startWithTarget(Node* target) {
    TimedComposite::startWithTarget(target);
    m_dInnerElapsed = 0.0;
    m_bInnerRunning = false;
}

void RepeatForever::stop() {
    if (m_bInnerRunning && !m_vChildren.empty()) {
        m_bInnerRunning = false;
        m_vChildren.front().action->stop();
    }
    TimedComposite::stop();
}

void RepeatForever::step(float dt) {
    if (m_vChildren.empty() || !m_pTarget) return;
    const unsigned int run = m_uRunId;
    const Child& inner = m_vChildren.front();
    // The first step applies time 0 and consumes nothing.
    if (m_bFirstTick) {
        m_bFirstTick = false;
        dt = 0.f;
    }
    if (!m_bInnerRunning) {
        m_bInnerRunning = true;
        m_dInnerElapsed = 0.0;
        inner.action->startWithTarget(m_pTarget);
        if (run != m_uRunId) return;
    }
    if (inner.duration <= 0.0) {
        // Zero length: one complete run per step, never a loop within the step.
        driveChild(inner, 0.0, true);
        if (run != m_uRunId) return;
        // Leaves the inner action marked as not running, so the next step starts it afresh.
        m_bInnerRunning = false;
        inner.action->stop();
        return;
    }
    m_dInnerElapsed += dt;
    // A frame far longer than the action would need many passes; past a few,
    // whole passes are skipped (their effects would be overwritten anyway).
    int passes = 0;
    // Landing exactly on the end also completes the pass, and the new one begins at 0. With an
    // inner action of 1 s at 0.75 s, a frame of 0.5 s reaches 1.25 s: one pass ends, the action
    // restarts and gets 0.25 s.
    while (m_dInnerElapsed >= inner.duration) {
        driveChild(inner, inner.duration, true);
        if (run != m_uRunId) return;
        inner.action->stop();
        if (run != m_uRunId) return;
        m_dInnerElapsed -= inner.duration;
        // The remainder is less than one pass, so the loop ends here at the latest. For an inner
        // action of 0.5 s and a first jump of 100 s, 64 passes use 32 s and the remaining 68 s are
        // reduced to 0.
        if (++passes >= 64) m_dInnerElapsed = std::fmod(m_dInnerElapsed, inner.duration);
        // Restart at once; the leftover time is this pass's first time.
        inner.action->startWithTarget(m_pTarget);
        if (run != m_uRunId) return;
    }
    driveChild(inner, m_dInnerElapsed, false);
}

RepeatForever* RepeatForever::clone() const {
    if (m_vChildren.empty()) return nullptr;
    // The copy starts from the beginning; the elapsed time of a running pass is not carried over.
    auto* inner = dynamic_cast<FiniteTimeAction*>(m_vChildren.front().action->clone());
    return inner ? RepeatForever::create(inner) : nullptr;
}

RepeatForever* RepeatForever::reverse() const {
    if (m_vChildren.empty()) return nullptr;
    auto* inner = dynamic_cast<FiniteTimeAction*>(m_vChildren.front().action->reverse());
    return inner ? RepeatForever::create(inner) : nullptr;
}

}  // namespace engine
