/*
 * Sizes scenes and layers to the Director's visible rectangle and draws a coloured layer as one
 * quad. The fill is stored as node colour and opacity, so it reaches draw with the ancestors'
 * values multiplied in.
 */
#include "engine/scene/Scene.h"

#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"

namespace engine {

bool Scene::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.f, 0.f));
    setContentSize(Director::getInstance()->getVisibleSize());
    return true;
}

bool Layer::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.f, 0.f));
    setContentSize(Director::getInstance()->getVisibleSize());
    return true;
}

LayerColor* LayerColor::create(const Color4B& color) {
    Size s = Director::getInstance()->getVisibleSize();
    return create(color, s.width, s.height);
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
    auto* p = new (std::nothrow) LayerColor();
    // The p && test keeps a failed nothrow allocation from being initialised.
    return autoreleaseIfInitialised(p, p && p->initWithColor(color, width, height));
}

// Layer::init applies the full visible size, so the requested size must be set after it.
bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
    if (!Layer::init()) return false;
    setContentSize(Size(width, height));
    setColor(Color3B(color.r, color.g, color.b));
    setOpacity(color.a);
    return true;
}

void LayerColor::draw(DrawList& list, const VisitState& state) {
    const Size& s = getContentSize();
    Color4B c(state.color, state.opacity);
    Vertex q[4];
    // Corners go bottom-left, bottom-right, top-left, top-right, already in world space.
    q[0].pos = state.transform.apply({0.f, 0.f});
    q[1].pos = state.transform.apply({s.width, 0.f});
    q[2].pos = state.transform.apply({0.f, s.height});
    q[3].pos = state.transform.apply({s.width, s.height});
    for (auto& v : q) v.color = c;
    list.addQuad(nullptr, BlendFunc::ALPHA, q);
}

}  // namespace engine
