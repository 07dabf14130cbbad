#pragma once
// Custom actions on the engine's action system: two curved moves, a cubic
// Bezier easing, a callback that runs as an interval, and a container that
// runs several actions on several targets at once. None of them can be
// copied or reversed (clone() and reverse() answer null).

#include <functional>
#include <vector>

#include "engine/actions/ActionEase.h"
#include "engine/actions/Action.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {
class Node;
}

// Moves right by the width while rising and falling back by the height on a
// half sine: level with the start at both ends.
class MoveInSinCurve : public engine::ActionInterval {
public:
    static MoveInSinCurve* create(float duration);
    void setParameter(float height, float width);
    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    MoveInSinCurve* clone() const override { return nullptr; }
    MoveInSinCurve* reverse() const override { return nullptr; }

protected:
    MoveInSinCurve() = default;
    float m_fHeight = 0.f;
    float m_fWidth = 0.f;
    engine::Vec2 m_startPosition;
};

// Half an ellipse from the start to `width` to the right, `height` high.
class MoveEclipse : public engine::ActionInterval {
public:
    static MoveEclipse* create(float duration, float width, float height);
    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    MoveEclipse* clone() const override { return nullptr; }
    MoveEclipse* reverse() const override { return nullptr; }

protected:
    MoveEclipse() = default;
    float m_fWidth = 0.f;
    float m_fHeight = 0.f;
    engine::Vec2 m_startPosition;
};

// The curve from (0, 0) through two control points to (1, 1).
class CubicBezier {
public:
    // The search for a parameter gives up after this many halvings.
    static constexpr int s_nMAX_SEARCH_STEPS = 64;

    CubicBezier();
    CubicBezier(const engine::Vec2& p1, const engine::Vec2& p2);
    void setControlPoint(const engine::Vec2& p1, const engine::Vec2& p2);
    static engine::Vec2 linearInterplolation(const engine::Vec2& a, const engine::Vec2& b, float t);
    engine::Vec2 caculatePointAt(float t);
    // y of the curve where its x is `x`. Inputs outside [0, 1] are clamped
    // (NaN reads as 0), and the search always ends.
    float get_Y_at(float x);
    engine::Vec2 getLastPoint() const { return m_lastPoint; }
    int getLastSearchSteps() const { return m_nLastSearchSteps; }

private:
    engine::Vec2 m_controlPoint1;
    engine::Vec2 m_controlPoint2;
    engine::Vec2 m_lastPoint;
    int m_nLastSearchSteps = 0;
};

// Eases its inner action along a cubic Bezier curve (linear by default).
class EaseBezier : public engine::ActionEase {
public:
    static EaseBezier* create(engine::ActionInterval* action);
    void setControlPoint(const engine::Vec2& p1, const engine::Vec2& p2);
    void update(float t) override;
    EaseBezier* clone() const override { return nullptr; }
    EaseBezier* reverse() const override { return nullptr; }

protected:
    EaseBezier() = default;
    CubicBezier m_bezier;
};

// Calls its callback once when started; lasts no time. An empty callback does nothing.
class EventAction : public engine::ActionInterval {
public:
    static EventAction* create(std::function<void()> callback);
    void startWithTarget(engine::Node* target) override;
    void update(float) override {}
    EventAction* clone() const override { return nullptr; }
    EventAction* reverse() const override { return nullptr; }

protected:
    EventAction() = default;
    std::function<void()> m_fnCallback;
};

// Runs each added action on its own target, all from the same start, each
// at its own pace; lasts as long as the longest.
class ActionScript : public engine::ActionInterval {
public:
    static ActionScript* create();
    void addAction(engine::ActionInterval* action, engine::Node* target);
    void startWithTarget(engine::Node* target) override;
    void update(float t) override;
    ActionScript* clone() const override { return nullptr; }
    ActionScript* reverse() const override { return nullptr; }
    std::size_t getActionCount() const { return m_vActions.size(); }
    ~ActionScript() override;

protected:
    ActionScript() = default;
    std::vector<engine::ActionInterval*> m_vActions;  // retained until each ends
    // Targets are held while their action is in the list, so a target removed
    // from the scene in the meantime is never reached after it died.
    std::vector<engine::RefPtr<engine::Node>> m_vTargets;
};
