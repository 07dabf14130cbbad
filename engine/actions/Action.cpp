/*
 * Keeps the clock behind timed and instant actions: step() turns frame times into t and passes it
 * to update(), and startWithTarget() resets the clock or the done flag so the same object can run
 * again.
 */
#include "engine/actions/Action.h"

namespace engine {

void Action::startWithTarget(Node* target) {
    m_pOriginalTarget = target;
    m_pTarget = target;
}

void Action::stop() { m_pTarget = nullptr; }

bool ActionInterval::initWithDuration(float duration) {
    setDuration(duration);
    m_dElapsed = 0.0;
    m_bFirstTick = true;
    return true;
}

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_dElapsed = 0.0;
    m_bFirstTick = true;
}

void ActionInterval::step(float dt) {
    if (m_bFirstTick) {
        m_bFirstTick = false;
        m_dElapsed = 0.0;
    } else {
        m_dElapsed += dt;
    }
    // A zero duration goes straight to 1 instead of dividing by zero.
    double t = m_fDuration > 0.f ? m_dElapsed / m_fDuration : 1.0;
    if (t > 1.0) t = 1.0;
    if (t < 0.0) t = 0.0;
    update(static_cast<float>(t));
}

void ActionInstant::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    m_bDone = false;
}

void ActionInstant::step(float) { update(1.f); }

void ActionInstant::update(float) {
    if (m_bDone) return;
    // Set before execute(), so a nested update() returns at once.
    m_bDone = true;
    execute();
}

}  // namespace engine
