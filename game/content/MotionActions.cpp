/*
 * Implements timed actions that move a node along an arc, bend another action's timing, fire a
 * callback or run several actions side by side. The create functions return an auto-released
 * object, or go through the same helper with a failed flag. Movement is computed from the position
 * stored in startWithTarget, so update depends on t alone and skipped frames add no drift.
 * EaseBezier passes its progress through CubicBezier, and ActionScript drives its children itself.
 */
#include "game/content/MotionActions.h"

#include <cmath>
#include <new>

#include "engine/scene/Node.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// ---- MoveInSinCurve ----

MoveInSinCurve* MoveInSinCurve::create(float duration) {
    auto* a = new (std::nothrow) MoveInSinCurve();
    return engine::autoreleaseIfInitialised(a, a && std::isfinite(duration) && duration >= 0.f &&
                                                   a->initWithDuration(duration));
}

void MoveInSinCurve::setParameter(float height, float width) {
    m_fHeight = height;
    m_fWidth = width;
}

void MoveInSinCurve::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    if (target) m_startPosition = target->getPosition();
}

void MoveInSinCurve::update(float t) {
    if (!m_pTarget) return;
    // With height 50 and width 100, t = 0.5 gives the offset (50, 50) and t = 1 gives (100, 0) up
    // to rounding: even speed sideways, one arch upwards.
    const engine::Vec2 offset(m_fWidth * t, static_cast<float>(m_fHeight * std::sin(kPi * t)));
    m_pTarget->setPosition(m_startPosition + offset);
}

// ---- MoveEclipse ----

MoveEclipse* MoveEclipse::create(float duration, float width, float height) {
    auto* a = new (std::nothrow) MoveEclipse();
    const bool ok = a && std::isfinite(duration) && duration >= 0.f && a->initWithDuration(duration);
    if (ok) {
        a->m_fWidth = width;
        a->m_fHeight = height;
    }
    return engine::autoreleaseIfInitialised(a, ok);
}

void MoveEclipse::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    if (target) m_startPosition = target->getPosition();
}

void MoveEclipse::update(float t) {
    if (!m_pTarget) return;
    const float a = static_cast<float>(kPi * t);
    // Traces half an ellipse, slow sideways at both ends: with width 100, x is about 14.6 at t =
    // 0.25, 50 at 0.5 and 100 at 1. A negative height bends the path downwards.
    const engine::Vec2 offset(static_cast<float>((m_fWidth * 0.5) * (1.0 - std::cos(static_cast<double>(a)))),
                              static_cast<float>(m_fHeight * std::sin(static_cast<double>(a))));
    m_pTarget->setPosition(m_startPosition + offset);
}

// ---- CubicBezier ----

CubicBezier::CubicBezier() : m_controlPoint1(0.f, 0.f), m_controlPoint2(1.f, 1.f) {}

CubicBezier::CubicBezier(const engine::Vec2& p1, const engine::Vec2& p2) : m_controlPoint1(p1), m_controlPoint2(p2) {}

void CubicBezier::setControlPoint(const engine::Vec2& p1, const engine::Vec2& p2) {
    m_controlPoint1 = p1;
    m_controlPoint2 = p2;
}

engine::Vec2 CubicBezier::linearInterplolation(const engine::Vec2& a, const engine::Vec2& b, float t) {
    return engine::Vec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

// Repeated interpolation between four points, with the ends fixed at (0, 0) and (1, 1). With the
// default control points, t = 0.5 gives d = (0.25, 0.25), e = (0.75, 0.75) and the result (0.5,
// 0.5).
engine::Vec2 CubicBezier::caculatePointAt(float t) {
    const engine::Vec2 p0(0.f, 0.f), p3(1.f, 1.f);
    const engine::Vec2 a = linearInterplolation(p0, m_controlPoint1, t);
    const engine::Vec2 b = linearInterplolation(m_controlPoint1, m_controlPoint2, t);
    const engine::Vec2 c = linearInterplolation(m_controlPoint2, p3, t);
    const engine::Vec2 d = linearInterplolation(a, b, t);
    const engine::Vec2 e = linearInterplolation(b, c, t);
    return linearInterplolation(d, e, t);
}

// Finds y for a given x by halving the range of t until the curve's x is within 0.001. This needs
// x to rise with t, which holds when both control points have x between 0 and 1.
float CubicBezier::get_Y_at(float x) {
    // Outside [0, 1] (or NaN) the tolerance can never be met; clamp so the
    // search ends with the curve's value at the nearest end.
    if (std::isnan(x) || x < 0.f) x = 0.f;
    if (x > 1.f) x = 1.f;
    m_nLastSearchSteps = 0;
    // Returns exactly 1 so that an eased action ends on its target and not within the search
    // tolerance of it.
    if (std::fabs(1.f - x) < 0.0001f) return 1.f;
    float low = 0.f, high = 1.f, t = 0.5f;
    for (int step = 0; step < s_nMAX_SEARCH_STEPS; ++step) {
        m_nLastSearchSteps = step + 1;
        m_lastPoint = caculatePointAt(t);
        if (std::fabs(m_lastPoint.x - x) < 0.001f) return m_lastPoint.y;
        if (x < m_lastPoint.x)
            high = t;
        else
            low = t;
        t = (low + high) / 2.f;
    }
    // Steep control points can stall the halving in float precision.
    return m_lastPoint.y;
}

// ---- EaseBezier ----

EaseBezier* EaseBezier::create(engine::ActionInterval* action) {
    auto* a = new (std::nothrow) EaseBezier();
    return engine::autoreleaseIfInitialised(a, a && a->initWithAction(action));
}

void EaseBezier::setControlPoint(const engine::Vec2& p1, const engine::Vec2& p2) { m_bezier.setControlPoint(p1, p2); }

void EaseBezier::update(float t) { updateInner(m_bezier.get_Y_at(t)); }

// ---- EventAction ----

EventAction* EventAction::create(std::function<void()> callback) {
    auto* a = new (std::nothrow) EventAction();
    const bool ok = a && a->initWithDuration(0.f);
    if (ok) a->m_fnCallback = std::move(callback);
    return engine::autoreleaseIfInitialised(a, ok);
}

void EventAction::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    // Keep this action alive while the callback runs: it may stop it.
    engine::RefPtr<EventAction> self(this);
    // Fires on start, not in update, so each start runs the callback once.
    if (m_fnCallback) m_fnCallback();
}

// ---- ActionScript ----

ActionScript* ActionScript::create() {
    auto* a = new (std::nothrow) ActionScript();
    return engine::autoreleaseIfInitialised(a, a && a->initWithDuration(0.f));
}

ActionScript::~ActionScript() {
    // Balances the retain in addAction for children that update has not yet finished and released.
    for (engine::ActionInterval* a : m_vActions) a->release();
}

void ActionScript::addAction(engine::ActionInterval* action, engine::Node* target) {
    if (!action || !target) return;
    action->retain();
    // The script lasts as long as its longest child: adding 1 s and 3 s gives 3 s.
    if (action->getDuration() > m_fDuration) initWithDuration(action->getDuration());
    m_vActions.push_back(action);
    m_vTargets.emplace_back(target);
}

void ActionScript::startWithTarget(engine::Node* target) {
    engine::ActionInterval::startWithTarget(target);
    // Children start together, each on the target it was added with; the script's own target is
    // not passed on.
    for (size_t i = 0; i < m_vActions.size(); ++i) m_vActions[i]->startWithTarget(m_vTargets[i].get());
}

void ActionScript::update(float t) {
    // Turns the script's progress back into seconds for the children. In a 3 s script, t = 0.5 is
    // 1.5 s: a 1 s child is finished, a 3 s child gets 0.5.
    const double elapsed = static_cast<double>(t) * m_fDuration;
    for (size_t i = 0; i < m_vActions.size();) {
        engine::ActionInterval* a = m_vActions[i];
        const double d = a->getDuration();
        // Also catches children of duration 0, which keeps the division below from dividing by
        // zero.
        if (elapsed >= d) {
            a->update(1.f);
            a->stop();
            a->release();
            // Both lists are erased at the same place to keep the pairs matched, and i stays
            // because the next child moves into this slot. Finished children are gone, so a second
            // run needs them added again.
            m_vActions.erase(m_vActions.begin() + static_cast<std::ptrdiff_t>(i));
            m_vTargets.erase(m_vTargets.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            a->update(static_cast<float>(elapsed / d));
            ++i;
        }
    }
}
