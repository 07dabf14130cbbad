#pragma once
// Input events and listeners: a single touch (the desktop mouse), keys, and
// accelerometer samples (the desktop tilt).

#include <functional>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {

class Node;

// Touch locations are in world (design) space, y up.
class Touch : public Ref {
public:
    Touch() = default;
    int getId() const { return m_nId; }
    Vec2 getLocation() const { return m_vLocation; }
    Vec2 getPreviousLocation() const { return m_vPrevious; }
    Vec2 getStartLocation() const { return m_vStart; }
    Vec2 getDelta() const { return m_vLocation - m_vPrevious; }
    void setTouchInfo(int id, const Vec2& location, bool isStart);

private:
    int m_nId = 0;
    Vec2 m_vLocation, m_vPrevious, m_vStart;
};

// Key codes; the back key is 6 and backspace 7 (Escape maps to back on the desktop).
enum class KeyCode : int {
    KEY_NONE = 0,
    KEY_BACK = 6,
    KEY_BACKSPACE = 7,
    KEY_ENTER = 35,
    KEY_SPACE = 59,
    KEY_LEFT_ARROW = 26,
    KEY_RIGHT_ARROW = 27,
    KEY_UP_ARROW = 28,
    KEY_DOWN_ARROW = 29,
};

// One accelerometer sample, in units of g.
struct Acceleration {
    double x = 0, y = 0, z = 0;
    double timestamp = 0;
};

class Event {
public:
    enum class Type { TOUCH, KEYBOARD, ACCELERATION };
    explicit Event(Type type) : m_type(type) {}
    Type getType() const { return m_type; }
    // A listener may stop the event from reaching the listeners after it.
    void stopPropagation() { m_bStopped = true; }
    bool isStopped() const { return m_bStopped; }
    // The node of the listener being called.
    Node* getCurrentTarget() const { return m_pCurrentTarget; }
    void setCurrentTarget(Node* node) { m_pCurrentTarget = node; }

private:
    Type m_type;
    bool m_bStopped = false;
    Node* m_pCurrentTarget = nullptr;
};

class EventListener : public Ref {
public:
    enum class Type { TOUCH_ONE_BY_ONE, KEYBOARD, ACCELERATION };
    Type getListenerType() const { return m_type; }
    void setEnabled(bool enabled) { m_bEnabled = enabled; }
    bool isEnabled() const { return m_bEnabled; }
    // The node whose draw order gives the priority (scene-graph listeners), or null.
    Node* getAssociatedNode() const { return m_pNode; }
    int getFixedPriority() const { return m_nFixedPriority; }
    bool isRegistered() const { return m_bRegistered; }

protected:
    explicit EventListener(Type type) : m_type(type) {}
    friend class EventDispatcher;
    Type m_type;
    bool m_bEnabled = true;
    bool m_bRegistered = false;
    Node* m_pNode = nullptr;  // not retained: listeners go away with their node's cleanup
    int m_nFixedPriority = 0;
};

class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();
    // Answers whether the listener claims the touch; a claimed touch's moved,
    // ended and cancelled go to this listener.
    std::function<bool(Touch*, Event*)> onTouchBegan;
    std::function<void(Touch*, Event*)> onTouchMoved;
    std::function<void(Touch*, Event*)> onTouchEnded;
    std::function<void(Touch*, Event*)> onTouchCancelled;
    // A claiming listener that swallows hides the touch from every listener below it.
    void setSwallowTouches(bool swallow) { m_bSwallowTouches = swallow; }
    bool isSwallowTouches() const { return m_bSwallowTouches; }

protected:
    EventListenerTouchOneByOne() : EventListener(Type::TOUCH_ONE_BY_ONE) {}
    bool m_bSwallowTouches = false;
};

class EventListenerKeyboard : public EventListener {
public:
    static EventListenerKeyboard* create();
    std::function<void(KeyCode, Event*)> onKeyPressed;
    std::function<void(KeyCode, Event*)> onKeyReleased;

protected:
    EventListenerKeyboard() : EventListener(Type::KEYBOARD) {}
};

class EventListenerAcceleration : public EventListener {
public:
    static EventListenerAcceleration* create(std::function<void(Acceleration*, Event*)> callback);
    std::function<void(Acceleration*, Event*)> onAcceleration;

protected:
    EventListenerAcceleration() : EventListener(Type::ACCELERATION) {}
};

}  // namespace engine
