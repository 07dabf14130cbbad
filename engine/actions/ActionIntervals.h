#pragma once
// Interval actions on one node: moves, scales, rotations, fades and a plain
// delay. Each create() answers an auto-released action, or null when the
// arguments make no sense (negative or non-finite duration or values).
//
// Moves add their own change each step instead of writing an absolute
// position, so a position change made by someone else between two steps
// (the world scrolling the node) is kept.

#include <cstdint>

#include "engine/actions/Action.h"
#include "engine/core/Math.h"

namespace engine {

// Moves by `delta` over the duration, relative to wherever the node is.
class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& delta);
    bool initWithDuration(float duration, const Vec2& delta);

    void startWithTarget(Node* target) override;
    void update(float t) override;
    MoveBy* clone() const override;
    MoveBy* reverse() const override;

    const Vec2& getDelta() const { return m_vDelta; }

protected:
    MoveBy() = default;
    Vec2 m_vDelta;
    // Kept in double: the start collects every outside change over long moves.
    double m_dStartX = 0.0;
    double m_dStartY = 0.0;
    Vec2 m_vPrevious;  // the position this action last wrote
};

// Moves to `position`; the change (end - position at start) is fixed when it
// starts, then applied like MoveBy so outside changes are kept.
class MoveTo : public MoveBy {
public:
    static MoveTo* create(float duration, const Vec2& position);
    bool initWithDuration(float duration, const Vec2& position);

    void startWithTarget(Node* target) override;
    MoveTo* clone() const override;
    // No meaningful reverse without knowing the start.
    MoveTo* reverse() const override { return nullptr; }

protected:
    MoveTo() = default;
    Vec2 m_vEnd;
};

// Scales both axes from the current scale to the target.
class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    bool initWithDuration(float duration, float scaleX, float scaleY);

    void startWithTarget(Node* target) override;
    void update(float t) override;
    ScaleTo* clone() const override;
    ScaleTo* reverse() const override { return nullptr; }

protected:
    ScaleTo() = default;
    float m_fEndScaleX = 1.f;
    float m_fEndScaleY = 1.f;
    float m_fStartScaleX = 1.f;
    float m_fStartScaleY = 1.f;
};

// Multiplies the current scale by the factors over the duration.
class ScaleBy : public ScaleTo {
public:
    static ScaleBy* create(float duration, float scale);
    static ScaleBy* create(float duration, float scaleX, float scaleY);

    void startWithTarget(Node* target) override;
    ScaleBy* clone() const override;
    // Null when a factor is 0 (nothing scales back from 0).
    ScaleBy* reverse() const override;

protected:
    ScaleBy() = default;
    float m_fFactorX = 1.f;
    float m_fFactorY = 1.f;
};

// Turns to an angle in degrees (positive = clockwise) the shorter way.
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float degrees);
    bool initWithDuration(float duration, float degrees);

    void startWithTarget(Node* target) override;
    void update(float t) override;
    RotateTo* clone() const override;
    RotateTo* reverse() const override { return nullptr; }

protected:
    RotateTo() = default;
    float m_fEndAngle = 0.f;
    float m_fStartAngle = 0.f;
    float m_fDiffAngle = 0.f;
};

// Adds an angle in degrees over the duration.
class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float deltaDegrees);
    bool initWithDuration(float duration, float deltaDegrees);

    void startWithTarget(Node* target) override;
    void update(float t) override;
    RotateBy* clone() const override;
    RotateBy* reverse() const override;

protected:
    RotateBy() = default;
    float m_fDeltaAngle = 0.f;
    float m_fStartAngle = 0.f;
};

// Fades the node's own opacity from its value at start to the target. Each
// step writes an integer: the interpolated value truncated (after removing the
// rounding noise of the summed frame times, so a value that is exactly an
// integer in frame time stays that integer).
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    bool initWithDuration(float duration, uint8_t opacity);

    void startWithTarget(Node* target) override;
    void update(float t) override;
    FadeTo* clone() const override;
    FadeTo* reverse() const override { return nullptr; }

    uint8_t getToOpacity() const { return m_nToOpacity; }

protected:
    FadeTo() = default;
    uint8_t m_nToOpacity = 255;
    uint8_t m_nFromOpacity = 255;
};

// FadeTo 255 from the current opacity.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);
    FadeIn* clone() const override;
    FadeTo* reverse() const override;

protected:
    FadeIn() = default;
};

// FadeTo 0 from the current opacity.
class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);
    FadeOut* clone() const override;
    FadeTo* reverse() const override;

protected:
    FadeOut() = default;
};

// Waits; does nothing to the node.
class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);

    void update(float) override {}
    DelayTime* clone() const override;
    DelayTime* reverse() const override;

protected:
    DelayTime() = default;
};

// True for a duration create() accepts (finite, not negative).
bool isValidActionDuration(float duration);

}  // namespace engine
