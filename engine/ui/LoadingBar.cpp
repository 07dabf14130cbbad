/*
 * Draws a picture cut off at a fill edge set by a percentage. Loading a picture makes it the
 * widget's renderer and updates the size from it, and a size change refits the picture to the box.
 * Drawing then takes the picture's quad and submits the filled part.
 */
#include "engine/ui/LoadingBar.h"

#include <algorithm>

#include "engine/media/Sprite.h"
#include "engine/render/DrawList.h"
#include "engine/ui/Picture.h"

namespace engine {
namespace ui {
namespace {

// Moves position and texture coordinates together, so a cut crops the image without squeezing it.
// The other vertex fields come from `a`.
Vertex lerp(const Vertex& a, const Vertex& b, float t) {
    Vertex v = a;
    v.pos = a.pos + (b.pos - a.pos) * t;
    v.u = a.u + (b.u - a.u) * t;
    v.v = a.v + (b.v - a.v) * t;
    return v;
}

}  // namespace

LoadingBar* LoadingBar::create(const std::string& picture, float percent) {
    LoadingBar* bar = create();
    if (bar) {
        bar->loadTexture(picture);
        bar->setPercent(percent);
    }
    return bar;
}

void LoadingBar::loadTexture(const std::string& picture) {
    if (m_pPicture) removeRenderer(m_pPicture);
    m_pPicture = loadPicture(picture);
    if (m_pPicture) addRenderer(m_pPicture);
    // Must follow the assignment, because getRendererSize() reads the new picture. If loading
    // failed, it returns the current size.
    updateSizeFromRenderer();
}

void LoadingBar::setPercent(float percent) {
    // NaN is the one value unequal to itself. It would pass through the min and max below
    // unchanged.
    if (!(percent == percent)) percent = 0.f;
    m_fPercent = std::min(std::max(percent, 0.f), 100.f);
}

Size LoadingBar::getRendererSize() const { return m_pPicture ? m_pPicture->getContentSize() : getContentSize(); }

void LoadingBar::onSizeChanged() { fitPicture(m_pPicture, getContentSize()); }

void LoadingBar::draw(DrawList& list, const VisitState& state) {
    if (!m_pPicture || !m_pPicture->isVisible() || m_fPercent <= 0.f) return;
    // The picture's quad, cut at the fill edge. The quad covers only the
    // frame's trimmed pixels, so the edge is found in the picture's own space.
    VisitState pictureState = state;
    // The quad is submitted directly, so the picture's own transform, opacity and colour must be
    // combined with the widget's here. Opacities of 128 and 128 give 64.
    pictureState.transform = state.transform.concat(m_pPicture->getNodeToParentTransform());
    pictureState.opacity = static_cast<uint8_t>(m_pPicture->getOpacity() * state.opacity / 255u);
    const Color3B& pc = m_pPicture->getColor();
    pictureState.color = Color3B(static_cast<uint8_t>(pc.r * state.color.r / 255u),
                                 static_cast<uint8_t>(pc.g * state.color.g / 255u),
                                 static_cast<uint8_t>(pc.b * state.color.b / 255u));
    Vertex q[4];
    if (!m_pPicture->computeQuad(pictureState, q)) return;
    const float width = m_pPicture->getContentSize().width;
    const Rect trimmed(m_pPicture->getOffsetPosition(), m_pPicture->getTextureRect().size);
    if (!(trimmed.size.width > 0.f) || !(width > 0.f)) return;
    // Example: a picture 100 wide whose trimmed pixels start at 10 and span 80, at 30 percent, has
    // its edge at 30. LEFT keeps 0 to (30 - 10) / 80 = 0.25; RIGHT keeps (100 - 30 - 10) / 80 =
    // 0.75 to 1.
    const float edge = width * m_fPercent / 100.f;  // filled span from the start side
    // q: 0 BL, 1 BR, 2 TL, 3 TR along the picture's x axis.
    float from = 0.f, to = 1.f;  // fractions of the trimmed quad kept
    if (m_direction == Direction::LEFT) {
        to = (edge - trimmed.getMinX()) / trimmed.size.width;
    } else {
        from = (width - edge - trimmed.getMinX()) / trimmed.size.width;
    }
    // An edge in the transparent margin gives a fraction outside 0..1. At 5 percent the example
    // yields -0.0625, clamped to 0, and nothing is drawn.
    from = std::min(std::max(from, 0.f), 1.f);
    to = std::min(std::max(to, 0.f), 1.f);
    if (to <= from) return;
    Vertex cut[4] = {lerp(q[0], q[1], from), lerp(q[0], q[1], to), lerp(q[2], q[3], from), lerp(q[2], q[3], to)};
    list.addQuad(m_pPicture->getTexture(), m_pPicture->getBlendFunc(), cut);
}

}  // namespace ui
}  // namespace engine
