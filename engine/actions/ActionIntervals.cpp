/*
 * Changes one node's position, scale, rotation or opacity over time, or just waits. A create()
 * call allocates without throwing, has an init check the arguments before any are stored, and
 * hands the outcome to autoreleaseIfInitialised. startWithTarget() then captures the node's
 * current state, and update(t) computes each value from that capture and t, so a start must come
 * before the first update. Relative kinds work out their result from the state found at each
 * start, so clone() and reverse() pass on construction arguments only and copy no running state.
 */
#include "engine/actions/ActionIntervals.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/scene/Node.h"

namespace engine {

bool isValidActionDuration(float duration) {
    // Zero passes, for an action that ends at once. NaN and infinity fail the first test, so the
    // comparison only has to reject negative values.
    return std::isfinite(duration) && duration >= 0.f;
}

namespace {

bool checkDuration(float duration, const char* kind) {
    if (isValidActionDuration(duration)) return true;
    std::fprintf(stderr, "engine: %s with an invalid duration %g; not created\n", kind,
                 static_cast<double>(duration));
    return false;
}

bool finite(const Vec2& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

}  // namespace

// ---- MoveBy / MoveTo ----------------------------------------------------------

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
    // A failed allocation gives null here; the && below then skips init, and the helper receives
    // null together with false.
    MoveBy* p = new (std::nothrow) MoveBy();
    return autoreleaseIfInitialised(p, p && p->initWithDuration(duration, delta));
}

bool MoveBy::initWithDuration(float duration, const Vec2& delta) {
    // The duration is tested first and is the only argument whose rejection is logged; a
    // non-finite delta fails silently. Nothing has been stored at this point.
    if (!checkDuration(duration, "MoveBy") || !finite(delta)) return false;
    // Qualified because the two-argument initWithDuration of this class hides the inherited one.
    ActionInterval::initWithDuration(duration);
    m_vDelta = delta;
    return true;
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    // The start and the last written position begin equal, so the first update() sees no outside
    // change unless the node really moved in between.
    m_vPrevious = target->getPosition();
    m_dStartX = m_vPrevious.x;
    m_dStartY = m_vPrevious.y;
}

void MoveBy::update(float t) {
    if (!m_pTarget) return;
    // Whatever moved the node since our last write moves our start too.
    const Vec2& now = m_pTarget->getPosition();
    // Example on x: start 100, delta 50, t 0.5 writes 125. If scrolling then shifts the node to
    // 115, the next step at t 0.6 moves the start to 90 and writes 90 + 30 = 120, so the shift of
    // -10 is kept.
    m_dStartX += static_cast<double>(now.x) - m_vPrevious.x;
    m_dStartY += static_cast<double>(now.y) - m_vPrevious.y;
    // Computed from the start and the whole delta, not added to the last position, so rounding
    // does not build up from step to step and t = 1 lands on start + delta.
    Vec2 next(static_cast<float>(m_dStartX + static_cast<double>(m_vDelta.x) * t),
              static_cast<float>(m_dStartY + static_cast<double>(m_vDelta.y) * t));
    m_pTarget->setPosition(next);
    // Read back instead of copied from next: if the node holds a slightly different value than it
    // was given, the difference must not count as an outside move in the next step.
    m_vPrevious = m_pTarget->getPosition();
}

MoveBy* MoveBy::clone() const {
    return MoveBy::create(m_fDuration, m_vDelta);
}

MoveBy* MoveBy::reverse() const {
    return MoveBy::create(m_fDuration, -m_vDelta);
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
    MoveTo* p = new (std::nothrow) MoveTo();
    return autoreleaseIfInitialised(p, p && p->initWithDuration(duration, position));
}

bool MoveTo::initWithDuration(float duration, const Vec2& position) {
    if (!checkDuration(duration, "MoveTo") || !finite(position)) return false;
    ActionInterval::initWithDuration(duration);
    m_vEnd = position;
    return true;
}

void MoveTo::startWithTarget(Node* target) {
    MoveBy::startWithTarget(target);
    // Recomputed at each start, so a second run still heads for the same end. From x = 10 to x =
    // 100 the delta is 90; an outside shift of 5 on the way makes the move finish at 105, not 100.
    if (target) m_vDelta = m_vEnd - target->getPosition();
}

MoveTo* MoveTo::clone() const {
    // Copies the end position, not m_vDelta, which only fits the place where this action last
    // started.
    return MoveTo::create(m_fDuration, m_vEnd);
}

// ---- ScaleTo / ScaleBy ----------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float scale) {
    return create(duration, scale, scale);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    ScaleTo* p = new (std::nothrow) ScaleTo();
    return autoreleaseIfInitialised(p, p && p->initWithDuration(duration, scaleX, scaleY));
}

bool ScaleTo::initWithDuration(float duration, float scaleX, float scaleY) {
    if (!checkDuration(duration, "ScaleTo") || !std::isfinite(scaleX) || !std::isfinite(scaleY)) return false;
    ActionInterval::initWithDuration(duration);
    m_fEndScaleX = scaleX;
    m_fEndScaleY = scaleY;
    return true;
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    m_fStartScaleX = target->getScaleX();
    m_fStartScaleY = target->getScaleY();
}

void ScaleTo::update(float t) {
    if (!m_pTarget) return;
    // The end is written directly because start + (end - start) can miss it by a float rounding.
    // This also stops a t above 1 from overshooting. Unlike moves, each step overwrites scale
    // changes made by others.
    if (t >= 1.f) {
        m_pTarget->setScale(m_fEndScaleX, m_fEndScaleY);
        return;
    }
    m_pTarget->setScale(m_fStartScaleX + (m_fEndScaleX - m_fStartScaleX) * t,
                        m_fStartScaleY + (m_fEndScaleY - m_fStartScaleY) * t);
}

ScaleTo* ScaleTo::clone() const {
    return ScaleTo::create(m_fDuration, m_fEndScaleX, m_fEndScaleY);
}

ScaleBy* ScaleBy::create(float duration, float scale) {
    return create(duration, scale, scale);
}

ScaleBy* ScaleBy::create(float duration, float scaleX, float scaleY) {
    ScaleBy* p = new (std::nothrow) ScaleBy();
    // The inherited init stores the factors as end scales. Those are placeholders until
    // startWithTarget() replaces them, which is why the factors also need fields of their own.
    const bool ok = p && p->initWithDuration(duration, scaleX, scaleY);
    if (ok) {
        p->m_fFactorX = scaleX;
        p->m_fFactorY = scaleY;
    }
    return autoreleaseIfInitialised(p, ok);
}

void ScaleBy::startWithTarget(Node* target) {
    // Must run first, since it captures the start scale the products below use. A node at scale 2
    // with factor 1.5 gets the end scale 3, and a restart multiplies again from whatever scale it
    // then has.
    ScaleTo::startWithTarget(target);
    m_fEndScaleX = m_fStartScaleX * m_fFactorX;
    m_fEndScaleY = m_fStartScaleY * m_fFactorY;
}

ScaleBy* ScaleBy::clone() const {
    return ScaleBy::create(m_fDuration, m_fFactorX, m_fFactorY);
}

ScaleBy* ScaleBy::reverse() const {
    // A factor of 2 reverses to 0.5. A factor so tiny that its inverse overflows to infinity also
    // answers null, because init refuses it.
    if (m_fFactorX == 0.f || m_fFactorY == 0.f) return nullptr;
    return ScaleBy::create(m_fDuration, 1.f / m_fFactorX, 1.f / m_fFactorY);
}

// ---- RotateTo / RotateBy ----------------------------------------------------------

RotateTo* RotateTo::create(float duration, float degrees) {
    RotateTo* p = new (std::nothrow) RotateTo();
    return autoreleaseIfInitialised(p, p && p->initWithDuration(duration, degrees));
}

bool RotateTo::initWithDuration(float duration, float degrees) {
    if (!checkDuration(duration, "RotateTo") || !std::isfinite(degrees)) return false;
    ActionInterval::initWithDuration(duration);
    m_fEndAngle = degrees;
    return true;
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    m_fStartAngle = target->getRotation();
    // The shorter way: the difference folded into (-180, 180].
    float diff = std::fmod(m_fEndAngle - m_fStartAngle, 360.f);
    // fmod leaves a value strictly between -360 and 360, so one correction is enough and at most
    // one of these two lines applies. From 350 to 10 the difference -340 becomes 20; from 10 to
    // 350 it is 340 and becomes -20. A half turn either way ends up as +180.
    if (diff > 180.f) diff -= 360.f;
    if (diff <= -180.f) diff += 360.f;
    m_fDiffAngle = diff;
}

void RotateTo::update(float t) {
    if (!m_pTarget) return;
    if (t >= 1.f) {
        // Same heading as start + diff; the exact target reads back cleanly.
        m_pTarget->setRotation(m_fEndAngle);
        return;
    }
    // May pass outside 0..360 on the way: from 350 to 10 the midpoint is written as 360.
    m_pTarget->setRotation(m_fStartAngle + m_fDiffAngle * t);
}

RotateTo* RotateTo::clone() const {
    return RotateTo::create(m_fDuration, m_fEndAngle);
}

RotateBy* RotateBy::create(float duration, float deltaDegrees) {
    RotateBy* p = new (std::nothrow) RotateBy();
    return autoreleaseIfInitialised(p, p && p->initWithDuration(duration, deltaDegrees));
}

bool RotateBy::initWithDuration(float duration, float deltaDegrees) {
    if (!checkDuration(duration, "RotateBy") || !std::isfinite(deltaDegrees)) return false;
    ActionInterval::initWithDuration(duration);
    m_fDeltaAngle = deltaDegrees;
    return true;
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) m_fStartAngle = target->getRotation();
}

void RotateBy::update(float t) {
    // The angle is not folded, so a delta of 720 makes two full turns. Rotation set by others
    // during the action is overwritten.
    if (m_pTarget) m_pTarget->setRotation(m_fStartAngle + m_fDeltaAngle * t);
}

RotateBy* RotateBy::clone() const {
    return RotateBy::create(m_fDuration, m_fDeltaAngle);
}

RotateBy* RotateBy::reverse() const {
    return RotateBy::create(m_fDuration, -m_fDeltaAngle);
}

// ---- FadeTo / FadeIn / FadeOut ----------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    FadeTo* p = new (std::nothrow) FadeTo();
    return autoreleaseIfInitialised(p, p && p->initWithDuration(duration, opacity));
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity) {
    // Every uint8_t is a valid opacity, so only the duration can be refused.
    if (!checkDuration(duration, "FadeTo")) return false;
    ActionInterval::initWithDuration(duration);
    m_nToOpacity = opacity;
    return true;
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) m_nFromOpacity = target->getOpacity();
}

void FadeTo::update(float t) {
    if (!m_pTarget) return;
    if (t >= 1.f) {
        m_pTarget->setOpacity(m_nToOpacity);
        return;
    }
    const double from = m_nFromOpacity;
    // Going from 0 to 255 at t = 0.79999995 gives about 203.99999. Plain truncation would write
    // 203; with the allowance below it becomes 204, the exact value for 0.8. Double also keeps the
    // difference signed for fades downwards.
    const double value = from + (static_cast<double>(m_nToOpacity) - from) * t;
    // Frame times are float sums: 48 frames of 1/60 s may read as 0.79999995 of
    // a second. The small allowance keeps exact integers exact before truncating.
    double truncated = std::floor(value + 1e-3);
    // A t below 0 extrapolates past the start: from 200 to 0 at t = -0.5 gives 300. Converting a
    // value outside 0..255 to uint8_t is undefined, so it is clamped before the cast.
    if (truncated < 0.0) truncated = 0.0;
    if (truncated > 255.0) truncated = 255.0;
    m_pTarget->setOpacity(static_cast<uint8_t>(truncated));
}

FadeTo* FadeTo::clone() const {
    return FadeTo::create(m_fDuration, m_nToOpacity);
}

FadeIn* FadeIn::create(float duration) {
    FadeIn* p = new (std::nothrow) FadeIn();
    // Goes through FadeTo's init, so a refused duration is logged under the name FadeTo.
    return autoreleaseIfInitialised(p, p && p->initWithDuration(duration, 255));
}

FadeIn* FadeIn::clone() const {
    return FadeIn::create(m_fDuration);
}

FadeTo* FadeIn::reverse() const {
    // Ends at 0 whatever opacity the fade in began with, since the starting value is not carried
    // over.
    return FadeOut::create(m_fDuration);
}

FadeOut* FadeOut::create(float duration) {
    FadeOut* p = new (std::nothrow) FadeOut();
    return autoreleaseIfInitialised(p, p && p->initWithDuration(duration, 0));
}

FadeOut* FadeOut::clone() const {
    return FadeOut::create(m_fDuration);
}

FadeTo* FadeOut::reverse() const {
    return FadeIn::create(m_fDuration);
}

// ---- DelayTime ------------------------------------------------------------------

DelayTime* DelayTime::create(float duration) {
    DelayTime* p = new (std::nothrow) DelayTime();
    // DelayTime has no init of its own, so the duration check sits in create(), after the null
    // test and before the inherited init.
    return autoreleaseIfInitialised(p, p && checkDuration(duration, "DelayTime") && p->initWithDuration(duration));
}

DelayTime* DelayTime::clone() const {
    return DelayTime::create(m_fDuration);
}

DelayTime* DelayTime::reverse() const {
    // Waiting is the same in both directions, so the reverse is a plain copy.
    return DelayTime::create(m_fDuration);
}

}  // namespace engine
