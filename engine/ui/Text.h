#pragma once
// A text widget: a TTF label as its renderer. Without a given size the box
// follows the text; with one, the text is placed in the box by the
// horizontal and vertical alignment. The widget's colour tints only the
// glyphs' fill, never an outline.

#include <string>

#include "engine/label/Label.h"
#include "engine/ui/Widget.h"

namespace engine {
namespace ui {

class Text : public Widget {
public:
    static constexpr WidgetKind kKind = WidgetKind::TEXT;
    static constexpr const char* kDefaultFont = "fonts/zh_CN.ttf";
    ENGINE_CREATE_FUNC(Text)
    static Text* create(const std::string& text, const std::string& fontFile, float fontSize);
    bool init() override;
    WidgetKind getKind() const override { return kKind; }

    // The same string again costs nothing.
    void setString(const std::string& text);
    const std::string& getString() const;
    void setFontName(const std::string& fontFile);
    const std::string& getFontName() const { return m_sFontFile; }
    void setFontSize(float size);
    float getFontSize() const { return m_fFontSize; }
    void setTextColor(const Color4B& color);
    void setColor(const Color3B& color) override;
    void enableOutline(const Color4B& color, int width);
    void enableShadow(const Color4B& color, const Size& offset, int blur = 0);
    void setTextHorizontalAlignment(TextHAlignment h);
    void setTextVerticalAlignment(TextVAlignment v);
    TextHAlignment getTextHorizontalAlignment() const { return m_hAlign; }
    TextVAlignment getTextVerticalAlignment() const { return m_vAlign; }
    Label* getLabel() const { return m_pLabel; }

    void draw(DrawList& list, const VisitState& state) override;

protected:
    Text() = default;
    void onSizeChanged() override;
    Size getRendererSize() const override;

    Label* m_pLabel = nullptr;  // renderer
    std::string m_sFontFile = kDefaultFont;
    float m_fFontSize = 24.f;
    TextHAlignment m_hAlign = TextHAlignment::CENTER;
    TextVAlignment m_vAlign = TextVAlignment::CENTER;
    bool m_bFontTried = false;
};

}  // namespace ui
}  // namespace engine
