/*
 * Builds a label in the game font with a fixed outline and shadow, so callers choose just the text
 * and size; they get null when the label cannot be created.
 */
#include "game/screens/UIUtil.h"

#include "engine/label/Label.h"

const char* const UIUtil::s_sLABEL_FONT = "fonts/zh_CN.ttf";

engine::Label* UIUtil::createLabel(const std::string& text, float size) {
    engine::Label* label =
        engine::Label::createWithTTF(text, s_sLABEL_FONT, size, engine::Size::ZERO,
                                     engine::TextHAlignment::LEFT, engine::TextVAlignment::TOP);
    if (!label) return nullptr;
    label->setString(text);
    label->enableOutline(engine::Color4B::BLACK, 2);
    label->enableShadow(engine::Color4B::BLACK, engine::Size(0, -2), 0);
    return label;
}
