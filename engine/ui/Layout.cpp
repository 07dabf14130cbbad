/*
 * Draws a box filled with an optional colour, then its renderers, among them an optional
 * background image fitted to the box. With clipping on, visit wraps the base visit in a stencil
 * shaped like that box. The fill and the mask both get their corners from boxQuad and the content
 * size.
 */
#include "engine/ui/Layout.h"

#include "engine/media/Sprite.h"
#include "engine/render/DrawList.h"
#include "engine/ui/Picture.h"

namespace engine {
namespace ui {
namespace {

// Transforming each corner separately keeps the box right under rotation or skew.
void boxQuad(const AffineTransform& t, const Size& s, const Color4B& c, Vertex q[4]) {
    q[0].pos = t.apply({0.f, 0.f});
    q[1].pos = t.apply({s.width, 0.f});
    q[2].pos = t.apply({0.f, s.height});
    q[3].pos = t.apply({s.width, s.height});
    for (int i = 0; i < 4; ++i) q[i].color = c;
}

}  // namespace

bool Layout::init() {
    if (!Widget::init()) return false;
    setAnchorPoint(Vec2::ZERO);
    return true;
}

void Layout::setBackGroundColor(const Color3B& color) {
    m_bHasBackgroundColor = true;
    m_backgroundColor = color;
}

void Layout::setBackGroundImage(const std::string& picture) {
    if (m_pBackgroundImage) removeRenderer(m_pBackgroundImage);
    m_pBackgroundImage = loadPicture(picture);
    if (m_pBackgroundImage) addRenderer(m_pBackgroundImage);
    updateSizeFromRenderer();
}

Size Layout::getRendererSize() const {
    return m_pBackgroundImage ? m_pBackgroundImage->getContentSize() : getContentSize();
}

void Layout::onSizeChanged() { fitPicture(m_pBackgroundImage, getContentSize()); }

void Layout::visit(DrawList& list, const VisitState& parentState) {
    // A hidden layout takes the plain path, so no stencil is opened for it.
    if (!m_bClipping || !isVisible()) {
        Widget::visit(list, parentState);
        return;
    }
    // The panel's box is the mask: a solid quad, no alpha test.
    Vertex q[4];
    // The state passed in is the parent's, so the node's own transform has to be applied here.
    boxQuad(parentState.transform.concat(getNodeToParentTransform()), getContentSize(), Color4B::WHITE, q);
    list.beginStencil(1.f, false);
    list.addQuad(nullptr, BlendFunc::ALPHA, q);
    // The mask must be complete before this call; what the base visit then draws, background
    // included, is cut to the box.
    list.beginStencilContent();
    Widget::visit(list, parentState);
    list.endStencil();
}

void Layout::draw(DrawList& list, const VisitState& state) {
    if (m_bHasBackgroundColor) {
        // Integer tinting rounds down: 128 * 128 / 255 gives 64, while a factor of 255 leaves a
        // channel unchanged.
        const Color4B c(static_cast<uint8_t>(m_backgroundColor.r * state.color.r / 255u),
                        static_cast<uint8_t>(m_backgroundColor.g * state.color.g / 255u),
                        static_cast<uint8_t>(m_backgroundColor.b * state.color.b / 255u),
                        static_cast<uint8_t>(m_nBackgroundOpacity * state.opacity / 255u));
        Vertex q[4];
        boxQuad(state.transform, getContentSize(), c, q);
        list.addQuad(nullptr, BlendFunc::ALPHA, q);
    }
    drawRenderers(list, state);
}

}  // namespace ui
}  // namespace engine
