#pragma once

#include <string>

namespace engine {
class Label;
}

// The game's standard text label.
class UIUtil {
public:
    static const char* const s_sLABEL_FONT;

    // Auto-released TTF label in the game font, left/top aligned, with a black
    // outline of 2 and a black hard shadow one step below.
    static engine::Label* createLabel(const std::string& text, float size);
};
