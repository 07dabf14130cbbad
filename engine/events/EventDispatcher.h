#pragma once
// Delivers input to listeners.
//
// Scene-graph listeners are offered an event in reverse draw order: the
// listener whose node is drawn last (topmost) first. Fixed-priority listeners
// with a negative priority come before all scene-graph ones, those with a
// positive priority after them (lower value first). Only listeners of running
// nodes get events. Listeners added or removed while an event is being
// dispatched take effect after that dispatch: a removed one gets nothing more,
// a new one only sees later events. The dispatcher retains its listeners.

#include <vector>

#include "engine/events/Event.h"

namespace engine {

class Node;

class EventDispatcher {
public:
    EventDispatcher() = default;
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // priority must not be 0 (0 is the scene-graph band).
    void addEventListenerWithFixedPriority(EventListener* listener, int priority);
    // Harmless for a listener that is already gone.
    void removeEventListener(EventListener* listener);
    // Removes the node's listeners (and its descendants' when recursive).
    void removeEventListenersForTarget(Node* node, bool recursive = false);
    void removeAllEventListeners();

    // While disabled nothing is delivered (the Director disables input during
    // a cross-fade).
    void setEnabled(bool enabled) { m_bEnabled = enabled; }
    bool isEnabled() const { return m_bEnabled; }

    // Input entry points for the frame loop's input phase. One touch at a time.
    void dispatchTouchBegan(const Vec2& worldPoint);
    void dispatchTouchMoved(const Vec2& worldPoint);
    void dispatchTouchEnded(const Vec2& worldPoint);
    void dispatchTouchCancelled(const Vec2& worldPoint);
    void dispatchKeyPressed(KeyCode code);
    void dispatchKeyReleased(KeyCode code);
    void dispatchAcceleration(const Acceleration& sample);

    std::size_t getListenerCount() const;

private:
    using TouchHandler = std::function<void(Touch*, Event*)> EventListenerTouchOneByOne::*;
    void deliverToClaimers(const Vec2& worldPoint, TouchHandler handler, bool endsTouch);
    // node = null for fixed-priority listeners.
    void registerListener(EventListener* listener, Node* node, int fixedPriority);
    struct Impl;
    Impl* m_pImpl = nullptr;
    Impl& impl();
    bool m_bEnabled = true;
};

}  // namespace engine
