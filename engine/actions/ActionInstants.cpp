#include "engine/actions/ActionInstants.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/scene/Node.h"

namespace engine {

CallFunc* CallFunc::create(std::function<void()> func) {
    CallFunc* p = new (std::nothrow) CallFunc();
    return autoreleaseIfInitialised(p, p && p->initWithFunction(std::move(func)));
}

bool CallFunc::initWithFunction(std::function<void()> func) {
    if (!func) {
        std::fprintf(stderr, "engine: CallFunc without a function; not created\n");
        return false;
    }
    m_fnCallback = std::move(func);
    return true;
}

CallFunc* CallFunc::clone() const {
    return CallFunc::create(m_fnCallback);
}

void CallFunc::execute() {
    // The closure may drop the last outside reference to this action (stopping
    // the actions of a node driven outside the manager); keep it until we return.
    retain();
    m_fnCallback();
    release();
}

Show* Show::create() {
    return autoreleaseIfInitialised(new (std::nothrow) Show(), true);
}
ActionInstant* Show::reverse() const {
    return Hide::create();
}
void Show::execute() {
    if (m_pTarget) m_pTarget->setVisible(true);
}

Hide* Hide::create() {
    return autoreleaseIfInitialised(new (std::nothrow) Hide(), true);
}
ActionInstant* Hide::reverse() const {
    return Show::create();
}
void Hide::execute() {
    if (m_pTarget) m_pTarget->setVisible(false);
}

Place* Place::create(const Vec2& position) {
    Place* p = new (std::nothrow) Place();
    return autoreleaseIfInitialised(p, p && p->initWithPosition(position));
}

bool Place::initWithPosition(const Vec2& position) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return false;
    m_vPosition = position;
    return true;
}

void Place::execute() {
    if (m_pTarget) m_pTarget->setPosition(m_vPosition);
}

RemoveSelf* RemoveSelf::create() {
    return autoreleaseIfInitialised(new (std::nothrow) RemoveSelf(), true);
}

void RemoveSelf::execute() {
    // Cleanup stops every action of the target, this one included, so nothing
    // of this action is touched after the call.
    if (m_pTarget) m_pTarget->removeFromParentAndCleanup(true);
}

}  // namespace engine
