/*
 * Keeps up to three pictures and an optional title as renderers, and draws one picture at a time
 * with the title over it. Loading a normal picture measures the button again through
 * getRendererSize, while a new pressed or disabled picture just refits. Refits, press changes and
 * zoom settings meet in onSizeChanged, which places and scales the whole face. The title is
 * created on first need, so its pointer may be null.
 */
#include "engine/ui/Button.h"

#include <cmath>

#include "engine/label/Label.h"
#include "engine/media/Sprite.h"
#include "engine/ui/Picture.h"

namespace engine {
namespace ui {

Button* Button::create(const std::string& normal, const std::string& pressed, const std::string& disabled) {
    Button* b = create();
    if (b) b->loadTextures(normal, pressed, disabled);
    return b;
}

bool Button::init() {
    if (!Widget::init()) return false;
    setTouchEnabled(true);
    return true;
}

// The slot is taken by reference and overwritten straight after the old sprite is removed, so it
// never keeps a detached one; a failed load leaves it null.
void Button::setPicture(Sprite*& slot, const std::string& name) {
    if (slot) removeRenderer(slot);
    slot = loadPicture(name);
    if (slot) addRenderer(slot);
}

void Button::loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled) {
    setPicture(m_pNormal, normal);
    setPicture(m_pPressed, pressed);
    setPicture(m_pDisabled, disabled);
    updateSizeFromRenderer();
}

void Button::loadTextureNormal(const std::string& normal) {
    setPicture(m_pNormal, normal);
    updateSizeFromRenderer();
}

void Button::loadTexturePressed(const std::string& pressed) {
    setPicture(m_pPressed, pressed);
    onSizeChanged();
}

void Button::loadTextureDisabled(const std::string& disabled) {
    setPicture(m_pDisabled, disabled);
    onSizeChanged();
}

// With neither a normal picture nor a title, the current size comes back, so measuring changes
// nothing.
Size Button::getRendererSize() const {
    if (m_pNormal) return m_pNormal->getContentSize();
    if (m_pTitle) return m_pTitle->getContentSize();
    return getContentSize();
}

void Button::ensureTitle() {
    if (m_pTitle) return;
    m_pTitle = Label::createWithTTF("", m_sTitleFont, m_fTitleSize, Size::ZERO, TextHAlignment::CENTER,
                                    TextVAlignment::CENTER);
    if (!m_pTitle) return;
    // The title always draws after the pictures.
    addRenderer(m_pTitle);
}

void Button::setTitleText(const std::string& text) {
    if (!m_pTitle && text.empty()) return;
    ensureTitle();
    if (!m_pTitle) return;
    m_pTitle->setString(text);
    // Without a normal picture the title sets the button's size, so new text means measuring
    // again.
    if (!m_pNormal) updateSizeFromRenderer();
    else onSizeChanged();
}

std::string Button::getTitleText() const { return m_pTitle ? m_pTitle->getString() : std::string(); }

void Button::setTitleFontName(const std::string& fontFile) {
    m_sTitleFont = fontFile;
    if (m_pTitle) {
        m_pTitle->setTTF(fontFile, m_fTitleSize);
        onSizeChanged();
    }
}

void Button::setTitleFontSize(float size) {
    m_fTitleSize = size;
    if (m_pTitle) {
        m_pTitle->setFontSize(size);
        onSizeChanged();
    }
}

void Button::setTitleColor(const Color3B& color) {
    ensureTitle();
    if (m_pTitle) m_pTitle->setColor(color);
}

void Button::setPressedActionEnabled(bool enabled) {
    m_bPressedActionEnabled = enabled;
    onSizeChanged();
}

void Button::setZoomScale(float scale) {
    // NaN or infinity becomes 0, which leaves the face at scale 1 when pressed.
    m_fZoomScale = std::isfinite(scale) ? scale : 0.f;
    onSizeChanged();
}

Sprite* Button::getShownPicture() const {
    // A disabled button skips the pressed picture even if highlighted; lacking a disabled one, it
    // shows the normal.
    if (!isEnabled() && m_pDisabled) return m_pDisabled;
    if (isEnabled() && isHighlighted() && m_pPressed) return m_pPressed;
    return m_pNormal;
}

void Button::onPressStateChanged() { onSizeChanged(); }

void Button::onSizeChanged() {
    const Size& size = getContentSize();
    const bool zoomed = isEnabled() && isHighlighted() && m_bPressedActionEnabled;
    // A zoom scale of -0.1 gives 0.9; -1.5 would give -0.5 and mirror the face, so it stops at 0.
    const float zoom = zoomed ? std::max(0.f, 1.f + m_fZoomScale) : 1.f;
    for (Sprite* s : {m_pNormal, m_pPressed, m_pDisabled}) fitPicture(s, size, zoom);
    if (m_pTitle) {
        m_pTitle->setPosition(Vec2(size.width / 2.f, size.height / 2.f));
        m_pTitle->setScale(zoom);
    }
}

void Button::draw(DrawList& list, const VisitState& state) {
    // Several pictures can be attached at once, so just the chosen one is visited.
    if (Sprite* shown = getShownPicture()) shown->visit(list, state);
    if (m_pTitle) m_pTitle->visit(list, state);
}

}  // namespace ui
}  // namespace engine
