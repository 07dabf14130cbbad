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

protected:
    LayerColor() = default;
};

}  // namespace engine
