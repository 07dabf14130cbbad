#pragma once
// Scene: the root of a tree the Director runs. Layer: a full-screen container.
// Both cover the visible rectangle, with the anchor at the bottom-left.

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
public:
    ENGINE_CREATE_FUNC(Scene)
    bool init() override;

protected:
    Scene() = default;
};

class Layer : public Node {
public:
    ENGINE_CREATE_FUNC(Layer)
    bool init() override;

protected:
    Layer() = default;
};

// A layer filled with one colour (dimming backgrounds, the sample scene).
class LayerColor : public Layer {
public:
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);
    bool initWithColor(const Color4B& color, float width, float height);
    void draw(DrawList& list, const VisitState& state) override;
    // Layers anchor at their bottom-left; a coloured block used as a sprite may
    // want its centre instead.
    void ignoreAnchor(bool ignore) { setAnchorPoint(ignore ? Vec2(0.f, 0.f) : Vec2(0.5f, 0.5f)); }

protected:
    LayerColor() = default;
};

}  // namespace engine
