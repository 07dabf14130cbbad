#pragma once
// A text label rendered from a TrueType font.
//
// The label owns its pictures: every text change rasterises the whole string
// into two textures of the same size, the fill (white, alpha = glyph
// coverage) and, when an outline or a shadow is on, the effects (shadow, then
// outline over it, in their own colours). The effects quad is drawn first,
// then the fill quad, tinted by the label's colour and text colour. So the
// node colour tints only the fill; outline and shadow keep their colours and
// only take the opacity (and the colour cascading from the parents).
//
// The content size follows the text: the widest line plus the outline on both
// sides, by the number of lines times the line height plus the outline. A
// shadow is drawn outside that box. Lines break at '\n' only; the horizontal
// alignment places shorter lines within the widest one. Setting the same
// string again costs nothing.

#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/scene/Node.h"

namespace engine {

class FontFreeType;
class Texture2D;

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

class Label : public Node {
public:
    // Rasterised pictures are capped at this many pixels on a side; longer
    // text is cut off (with a message).
    static constexpr int kMaxTextureSide = 4096;

    // Auto-released. A missing or unreadable font still gives a label (with a
    // logged reason) that shows nothing, so screens keep working.
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size::ZERO,
                                TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    static Label* create() { return createWithTTF("", "", 24.f); }
    bool initWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                     const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment);
    ~Label() override;

    void setString(const std::string& text);
    const std::string& getString() const { return m_sText; }

    // Another font file or size; true when the font could be opened.
    bool setTTF(const std::string& fontFile, float fontSize);
    const std::string& getFontFile() const { return m_sFontFile; }
    void setFontSize(float fontSize);
    float getFontSize() const { return m_fFontSize; }
    bool hasFont() const { return m_pFont != nullptr; }

    // The fill's own colour; multiplied with the node colour. Outline and
    // shadow are not affected.
    void setTextColor(const Color4B& color) { m_textColor = color; }
    const Color4B& getTextColor() const { return m_textColor; }

    // Outline around every glyph, `width` pixels wide (0 turns it off).
    void enableOutline(const Color4B& color, int width);
    void disableOutline() { enableOutline(m_outlineColor, 0); }
    int getOutlineWidth() const { return m_nOutline; }
    const Color4B& getOutlineColor() const { return m_outlineColor; }
    // A hard shadow at `offset` (y up). Only blur 0 is drawn; a larger blur
    // is treated as 0 with a message.
    void enableShadow(const Color4B& color, const Size& offset, int blur = 0);
    void disableShadow();
    bool isShadowEnabled() const { return m_bShadow; }
    Size getShadowOffset() const { return m_shadowOffset; }
    const Color4B& getShadowColor() const { return m_shadowColor; }

    // Multi-line placement. With zero dimensions the box is the text's own,
    // so the vertical alignment changes nothing; a fixed box places the text
    // inside it (text beyond the box is cut off).
    void setAlignment(TextHAlignment h, TextVAlignment v);
    void setHorizontalAlignment(TextHAlignment h) { setAlignment(h, m_vAlign); }
    void setVerticalAlignment(TextVAlignment v) { setAlignment(m_hAlign, v); }
    TextHAlignment getHorizontalAlignment() const { return m_hAlign; }
    TextVAlignment getVerticalAlignment() const { return m_vAlign; }
    void setDimensions(float width, float height);
    Size getDimensions() const { return m_dimensions; }

    // ---- what was rendered (tests, tools) -----------------------------------
    // Null when there is nothing to draw (empty text, no font).
    Texture2D* getFillTexture() const { return m_pFillTexture; }
    // Null when neither outline nor shadow is on.
    Texture2D* getEffectsTexture() const { return m_pEffectsTexture; }
    // Where both textures sit in node space (may reach outside the content
    // box on the shadow's side).
    const Rect& getTextureRect() const { return m_textureRect; }
    int getLineCount() const { return m_nLines; }
    // Code points the font has no glyph for, in the current text.
    int getMissingGlyphCount() const { return m_nMissingGlyphs; }

    void visit(DrawList& list, const VisitState& parentState) override;
    void draw(DrawList& list, const VisitState& state) override;

protected:
    Label() = default;
    void updateContent();
    void releaseTextures();

    std::string m_sText;
    std::string m_sFontFile;
    float m_fFontSize = 24.f;
    FontFreeType* m_pFont = nullptr;  // retained
    Color4B m_textColor = Color4B::WHITE;
    int m_nOutline = 0;
    Color4B m_outlineColor = Color4B::BLACK;
    bool m_bShadow = false;
    Size m_shadowOffset;
    Color4B m_shadowColor = Color4B::BLACK;
    TextHAlignment m_hAlign = TextHAlignment::LEFT;
    TextVAlignment m_vAlign = TextVAlignment::TOP;
    Size m_dimensions;

    Texture2D* m_pFillTexture = nullptr;     // retained
    Texture2D* m_pEffectsTexture = nullptr;  // retained
    Rect m_textureRect;
    int m_nLines = 0;
    int m_nMissingGlyphs = 0;
    Color3B m_parentColor = Color3B::WHITE;  // cascaded colour of the parent, for the effects
};

}  // namespace engine
