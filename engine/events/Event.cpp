/*
 * Updates touch positions and creates listeners, which are returned auto-released and not yet
 * registered. Whoever keeps a listener must retain it.
 */
#include "engine/events/Event.h"

namespace engine {

void Touch::setTouchInfo(int id, const Vec2& location, bool isStart) {
    m_nId = id;
    // Must run before m_vLocation is overwritten. A starting touch has no past, so both are equal
    // and getDelta() is zero; moving from (10, 10) to (14, 10) gives (4, 0).
    m_vPrevious = isStart ? location : m_vLocation;
    m_vLocation = location;
    if (isStart) m_vStart = location;
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    auto* l = new (std::nothrow) EventListenerTouchOneByOne();
    if (l) l->autorelease();
    return l;
}

EventListenerKeyboard* EventListenerKeyboard::create() {
    auto* l = new (std::nothrow) EventListenerKeyboard();
    if (l) l->autorelease();
    return l;
}

EventListenerAcceleration* EventListenerAcceleration::create(std::function<void(Acceleration*, Event*)> callback) {
    auto* l = new (std::nothrow) EventListenerAcceleration();
    if (!l) return nullptr;
    l->onAcceleration = std::move(callback);
    l->autorelease();
    return l;
}

}  // namespace engine
