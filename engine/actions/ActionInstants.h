#pragma once
// Instant actions: they act once per start, in the step that reaches them.

#include <functional>

#include "engine/actions/Action.h"
#include "engine/core/Math.h"

namespace engine {

// Calls a closure. The closure may remove the target or any ancestor of it,
// and may run or stop actions; it stays alive until it returns.
class CallFunc : public ActionInstant {
public:
    // Null for an empty closure.
    static CallFunc* create(std::function<void()> func);
    bool initWithFunction(std::function<void()> func);

    CallFunc* clone() const override;
    // Calling back is its own reverse.
    CallFunc* reverse() const override { return clone(); }

protected:
    CallFunc() = default;
    void execute() override;
    std::function<void()> m_fnCallback;
};

class Show : public ActionInstant {
public:
    static Show* create();
    bool init() { return true; }
    Show* clone() const override { return create(); }
    ActionInstant* reverse() const override;

protected:
    Show() = default;
    void execute() override;
};

class Hide : public ActionInstant {
public:
    static Hide* create();
    bool init() { return true; }
    Hide* clone() const override { return create(); }
    ActionInstant* reverse() const override;

protected:
    Hide() = default;
    void execute() override;
};

// Sets the position.
class Place : public ActionInstant {
public:
    static Place* create(const Vec2& position);
    bool initWithPosition(const Vec2& position);
    Place* clone() const override { return create(m_vPosition); }
    Place* reverse() const override { return nullptr; }

protected:
    Place() = default;
    void execute() override;
    Vec2 m_vPosition;
};

// Removes the target from its parent, with cleanup: every other action of the
// target stops too. The target stays alive until the current step returns.
class RemoveSelf : public ActionInstant {
public:
    static RemoveSelf* create();
    bool init() { return true; }
    RemoveSelf* clone() const override { return create(); }
    RemoveSelf* reverse() const override { return nullptr; }

protected:
    RemoveSelf() = default;
    void execute() override;
};

}  // namespace engine
