#include "engine/ui/Text.h"

namespace engine {
namespace ui {

Text* Text::create(const std::string& text, const std::string& fontFile, float fontSize) {
    Text* t = create();
    if (!t) return nullptr;
    t->m_sFontFile = fontFile;
    t->m_fFontSize = fontSize;
    t->m_bFontTried = true;
    t->m_pLabel->setTTF(fontFile, fontSize);
    t->setString(text);
    t->updateSizeFromRenderer();
    return t;
}

bool Text::init() {
    if (!Widget::init()) return false;
    // The font opens on first use, so a Text made only to be configured does not read one.
    m_pLabel = Label::createWithTTF("", "", m_fFontSize, Size::ZERO, m_hAlign, m_vAlign);
    if (!m_pLabel) return false;
    addRenderer(m_pLabel);
    return true;
}

void Text::setString(const std::string& text) {
    if (text == m_pLabel->getString()) return;
    // The font opens with the first text; a font that failed is not tried again
    // for every new string (until the font is set again).
    if (!m_pLabel->hasFont() && !text.empty() && !m_bFontTried) {
        m_bFontTried = true;
        m_pLabel->setTTF(m_sFontFile, m_fFontSize);
    }
    m_pLabel->setString(text);
    updateSizeFromRenderer();
}

const std::string& Text::getString() const { return m_pLabel->getString(); }

void Text::setFontName(const std::string& fontFile) {
    if (fontFile == m_sFontFile && m_pLabel->hasFont()) return;
    m_sFontFile = fontFile;
    m_bFontTried = true;
    m_pLabel->setTTF(fontFile, m_fFontSize);
    updateSizeFromRenderer();
}

void Text::setFontSize(float size) {
    m_fFontSize = size;
    m_pLabel->setFontSize(size);
    updateSizeFromRenderer();
}

void Text::setTextColor(const Color4B& color) { m_pLabel->setTextColor(color); }

void Text::setColor(const Color3B& color) {
    Widget::setColor(color);
    m_pLabel->setColor(color);
}

void Text::enableOutline(const Color4B& color, int width) {
    m_pLabel->enableOutline(color, width);
    updateSizeFromRenderer();
}

void Text::enableShadow(const Color4B& color, const Size& offset, int blur) {
    m_pLabel->enableShadow(color, offset, blur);
    updateSizeFromRenderer();
}

void Text::setTextHorizontalAlignment(TextHAlignment h) {
    m_hAlign = h;
    m_pLabel->setHorizontalAlignment(h);
    onSizeChanged();
}

void Text::setTextVerticalAlignment(TextVAlignment v) {
    m_vAlign = v;
    m_pLabel->setVerticalAlignment(v);
    onSizeChanged();
}

Size Text::getRendererSize() const { return m_pLabel->getContentSize(); }

void Text::onSizeChanged() {
    // The label sits in the box by the alignment (centred when the box is its own size).
    const Size& box = getContentSize();
    const Size& text = m_pLabel->getContentSize();
    float x = box.width / 2.f, y = box.height / 2.f;
    if (m_hAlign == TextHAlignment::LEFT) x = text.width / 2.f;
    if (m_hAlign == TextHAlignment::RIGHT) x = box.width - text.width / 2.f;
    if (m_vAlign == TextVAlignment::TOP) y = box.height - text.height / 2.f;
    if (m_vAlign == TextVAlignment::BOTTOM) y = text.height / 2.f;
    m_pLabel->setAnchorPoint(Vec2(0.5f, 0.5f));
    m_pLabel->setPosition(Vec2(x, y));
}

void Text::draw(DrawList& list, const VisitState& state) {
    // The widget's own colour reaches the label as its fill colour (setColor),
    // so the label is handed the parents' colour only.
    VisitState labelState = state;
    labelState.color = m_parentColor;
    m_pLabel->visit(list, labelState);
}

}  // namespace ui
}  // namespace engine
