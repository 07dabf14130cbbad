/*
 * Draws a text as textured quads: a white fill texture tinted at draw time, and an optional
 * effects texture with shadow and outline in their own colours. The setters compare against the
 * stored state and call updateContent only on a change. It decodes the text, places glyphs on
 * lines, sizes the box, blends the glyphs into canvases and uploads them. draw() then only maps
 * the finished textures onto m_textureRect. The label retains its font and both textures.
 */
#include "engine/label/Label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/label/FontFreeType.h"
#include "engine/media/Texture2D.h"
#include "engine/render/DrawList.h"

namespace engine {
namespace {

// Tested once before a layout, so a single long text may still push the cache above it.
constexpr std::size_t kGlyphCacheLimit = 4096;

// Gives a whole size from 1 up to the font limit: 0.4 becomes 1, 23.5 becomes 24 and 1000 becomes
// 512.
int toPixelSize(float fontSize) {
    if (!(fontSize == fontSize)) return 24;  // NaN
    long v = std::lround(std::min(std::max(fontSize, 1.f), static_cast<float>(FontFreeType::kMaxPixelSize)));
    return static_cast<int>(v);
}

int clampInt(float v, int lo, int hi) {
    // NaN fails every comparison and would pass through the clamp, so it is caught first.
    if (!(v == v)) return 0;
    v = std::min(std::max(v, static_cast<float>(lo)), static_cast<float>(hi));
    return static_cast<int>(std::lround(v));
}

// The room may be negative when the text is larger than its box; the text then sticks out on both
// sides when centred, or at the start when aligned to the end.
int alignOffset(int room, int alignIndex) {  // 0 = start, 1 = centre, 2 = end
    if (alignIndex == 1) return room / 2;
    if (alignIndex == 2) return room;
    return 0;
}

// Max-blends a glyph's coverage into a canvas, clipped to it.
void blit(std::vector<uint8_t>& canvas, int cw, int ch, const GlyphBitmap& g, int x0, int y0) {
    // Only the part inside the canvas (text cut at the size cap costs nothing).
    const int xBegin = std::max(0, -x0), xEnd = std::min(g.width, cw - x0);
    // A glyph wholly outside the canvas gives an end at or before the begin, and the loops do
    // nothing.
    const int yBegin = std::max(0, -y0), yEnd = std::min(g.height, ch - y0);
    for (int y = yBegin; y < yEnd; ++y) {
        // Taking the maximum keeps overlapping glyphs from adding up past 255 or showing a darker
        // seam.
        uint8_t* dst = &canvas[static_cast<std::size_t>(y0 + y) * cw];
        const uint8_t* src = &g.coverage[static_cast<std::size_t>(y) * g.width];
        for (int x = xBegin; x < xEnd; ++x) dst[x0 + x] = std::max(dst[x0 + x], src[x]);
    }
}

// Straight-alpha "over": a layer of one colour with per-pixel alpha onto dst.
void composite(uint8_t* dst, const Color4B& color, unsigned coverage) {
    const unsigned srcA = coverage * color.a / 255u;
    if (srcA == 0) return;
    const unsigned dstA = dst[3];
    // Half coverage over an opaque pixel: srcA 128 and dstA 255 give outA 255. A channel of 200
    // over 100 then becomes (25600 + 12700) / 255 = 150.
    const unsigned outA = srcA + dstA * (255u - srcA) / 255u;
    if (outA == 0) return;
    const uint8_t src[3] = {color.r, color.g, color.b};
    for (int c = 0; c < 3; ++c) {
        // Divides by the resulting alpha because the stored colour is not premultiplied.
        const unsigned v = (src[c] * srcA + dst[c] * dstA * (255u - srcA) / 255u) / outA;
        dst[c] = static_cast<uint8_t>(std::min(v, 255u));
    }
    dst[3] = static_cast<uint8_t>(outA);
}

struct Placed {
    // Points into the font's glyph cache, so it is valid only until the next trimGlyphCache().
    const GlyphInfo* glyph;
    int line;
    // Distance from the start of the line, with kerning applied and alignment not yet added.
    int pen;
};

}  // namespace

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    auto* label = new (std::nothrow) Label();
    return autoreleaseIfInitialised(label, label && label->initWithTTF(text, fontFile, fontSize, dimensions, hAlignment, vAlignment));
}

bool Label::initWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                        const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment) {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    m_sText = text;
    m_hAlign = hAlignment;
    m_vAlign = vAlignment;
    m_dimensions = Size(std::max(0.f, dimensions.width), std::max(0.f, dimensions.height));
    if (!(m_dimensions.width == m_dimensions.width)) m_dimensions.width = 0.f;
    if (!(m_dimensions.height == m_dimensions.height)) m_dimensions.height = 0.f;
    // The result of setTTF is not used: a font that fails to load leaves an empty label, and the
    // init still succeeds.
    if (!fontFile.empty()) setTTF(fontFile, fontSize);
    else {
        m_fFontSize = static_cast<float>(toPixelSize(fontSize));
        updateContent();
    }
    return true;
}

Label::~Label() {
    releaseTextures();
    if (m_pFont) m_pFont->release();
}

void Label::releaseTextures() {
    if (m_pFillTexture) m_pFillTexture->release();
    if (m_pEffectsTexture) m_pEffectsTexture->release();
    m_pFillTexture = nullptr;
    m_pEffectsTexture = nullptr;
}

void Label::setString(const std::string& text) {
    if (text == m_sText) return;
    m_sText = text;
    updateContent();
}

bool Label::setTTF(const std::string& fontFile, float fontSize) {
    FontFreeType* font = FontFreeType::getFont(fontFile);
    // Takes the new reference before dropping the old one, as both may be the same font. When
    // loading fails the old font is dropped too, and the label goes blank.
    if (font) font->retain();
    if (m_pFont) m_pFont->release();
    m_pFont = font;
    m_sFontFile = fontFile;
    m_fFontSize = static_cast<float>(toPixelSize(fontSize));
    updateContent();
    return font != nullptr;
}

void Label::setFontSize(float fontSize) {
    // Compares the rounded size, so going from 24 to 24.2 does not rebuild anything.
    const float size = static_cast<float>(toPixelSize(fontSize));
    if (size == m_fFontSize) return;
    m_fFontSize = size;
    updateContent();
}

void Label::enableOutline(const Color4B& color, int width) {
    // A width of 0 switches the outline off.
    width = std::min(std::max(width, 0), FontFreeType::kMaxOutline);
    if (width == m_nOutline && color == m_outlineColor) return;
    m_nOutline = width;
    m_outlineColor = color;
    updateContent();
}

void Label::enableShadow(const Color4B& color, const Size& offset, int blur) {
    if (blur != 0) std::fprintf(stderr, "label: shadow blur %d is not supported; drawn without blur\n", blur);
    // Kept to whole pixels within 256 either way, which bounds how far a shadow can enlarge the
    // textures.
    const Size clamped(static_cast<float>(clampInt(offset.width, -256, 256)),
                       static_cast<float>(clampInt(offset.height, -256, 256)));
    if (m_bShadow && clamped == m_shadowOffset && color == m_shadowColor) return;
    m_bShadow = true;
    m_shadowOffset = clamped;
    m_shadowColor = color;
    updateContent();
}

void Label::disableShadow() {
    if (!m_bShadow) return;
    m_bShadow = false;
    updateContent();
}

void Label::setAlignment(TextHAlignment h, TextVAlignment v) {
    if (h == m_hAlign && v == m_vAlign) return;
    m_hAlign = h;
    m_vAlign = v;
    updateContent();
}

void Label::setDimensions(float width, float height) {
    // Negative values and NaN become 0. Unless both sides are above 0, the box takes its size from
    // the text.
    Size d(width == width ? std::max(0.f, width) : 0.f, height == height ? std::max(0.f, height) : 0.f);
    if (d == m_dimensions) return;
    m_dimensions = d;
    updateContent();
}

// Rebuilds layout, content size and textures from the current state. Whatever changes the text,
// font, size, box, outline or shadow has to end here.
void Label::updateContent() {
    m_nMissingGlyphs = 0;
    m_nLines = 0;
    const bool fixedBox = m_dimensions.width > 0.f && m_dimensions.height > 0.f;
    if (!m_pFont || m_sText.empty()) {
        releaseTextures();
        m_textureRect = Rect();
        setContentSize(fixedBox ? m_dimensions : Size::ZERO);
        return;
    }
    // Must come before the first getGlyph: placed keeps pointers into the cache, and trimming
    // later would leave them dangling.
    m_pFont->trimGlyphCache(kGlyphCacheLimit);
    const int size = static_cast<int>(m_fFontSize);
    const int o = m_nOutline;
    const FontMetrics metrics = m_pFont->getMetrics(size);

    // Lay the glyphs out on their lines.
    std::vector<Placed> placed;
    // Starts with one line, so there is always a maximum to take; a trailing newline adds an empty
    // line that counts towards the height.
    std::vector<int> lineWidths(1, 0);
    unsigned int previous = 0;
    uint32_t firstMissing = 0;
    for (uint32_t cp : decodeUtf8(m_sText)) {
        if (cp == '\n') {
            lineWidths.push_back(0);
            // No kerning across a line break.
            previous = 0;
            continue;
        }
        // Dropped, so that CR LF counts as a single break.
        if (cp == '\r') continue;
        const GlyphInfo& g = m_pFont->getGlyph(cp, size, o);
        if (!g.found) {
            if (m_nMissingGlyphs == 0) firstMissing = cp;
            ++m_nMissingGlyphs;
        }
        // The line's width so far doubles as its pen position. After a glyph with advance 10, a
        // kerning of -1 puts the next one at 9.
        int& pen = lineWidths.back();
        pen += m_pFont->getKerning(previous, g.index, size);
        placed.push_back({&g, static_cast<int>(lineWidths.size()) - 1, pen});
        pen += g.advance;
        previous = g.index;
    }
    if (m_nMissingGlyphs > 0) {
        std::fprintf(stderr, "label: %s has no glyph for U+%04X (%d missing in \"%s\")\n", m_sFontFile.c_str(),
                     static_cast<unsigned>(firstMissing), m_nMissingGlyphs, m_sText.c_str());
    }
    m_nLines = static_cast<int>(lineWidths.size());
    const int textW = *std::max_element(lineWidths.begin(), lineWidths.end());
    // The outline needs its width on both sides of the text.
    const int innerW = textW + 2 * o;
    const int innerH = m_nLines * metrics.lineHeight + 2 * o;
    const int hIndex = m_hAlign == TextHAlignment::LEFT ? 0 : (m_hAlign == TextHAlignment::CENTER ? 1 : 2);
    const int vIndex = m_vAlign == TextVAlignment::TOP ? 0 : (m_vAlign == TextVAlignment::CENTER ? 1 : 2);

    int boxW = innerW, boxH = innerH, alignW = textW, blockTop = 0;
    if (fixedBox) {
        // The cap keeps the value within int range for the sums that follow.
        boxW = static_cast<int>(std::ceil(std::min(m_dimensions.width, 1e6f)));
        boxH = static_cast<int>(std::ceil(std::min(m_dimensions.height, 1e6f)));
        // In a box 200 wide with outline 2, a centred line of 100 has 196 - 100 = 96 to spare and
        // starts at 2 + 48 = 50, leaving 50 on the right as well.
        alignW = boxW - 2 * o;
        blockTop = alignOffset(boxH - innerH, vIndex);
    }
    auto lineX = [&](int line) { return o + alignOffset(alignW - lineWidths[line], hIndex); };
    // Counted in rows downwards from the top of the box. With outline 2, line height 30 and
    // ascender 22, the second line's baseline is at 2 + 30 + 22 = 54.
    auto baseline = [&](int line) { return blockTop + o + line * metrics.lineHeight + metrics.ascender; };

    // Ink that pokes out of the advance box grows a free-sized box, so nothing is cut.
    int shiftX = 0, shiftY = 0;
    if (!fixedBox) {
        // Starts from the advance box, so the box can only grow. Ink reaching 3 pixels left of it
        // gives minX -3, and everything shifts right by 3.
        int minX = 0, minY = 0, maxX = boxW, maxY = boxH;
        for (const Placed& p : placed) {
            for (const GlyphBitmap* b : {&p.glyph->fill, &p.glyph->outline}) {
                if (b->width == 0 || b->height == 0) continue;
                const int x = lineX(p.line) + p.pen + b->left;
                const int y = baseline(p.line) - b->top;
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x + b->width);
                maxY = std::max(maxY, y + b->height);
            }
        }
        shiftX = -minX;
        shiftY = -minY;
        boxW = maxX - minX;
        boxH = maxY - minY;
    }
    setContentSize(Size(static_cast<float>(boxW), static_cast<float>(boxH)));

    // The canvas holds the box and, shifted by the shadow offset, its shadow.
    const int sx = m_bShadow ? static_cast<int>(m_shadowOffset.width) : 0;
    const int sy = m_bShadow ? -static_cast<int>(m_shadowOffset.height) : 0;  // rows grow downwards
    // The canvas origin relative to the box, zero or negative. For a 100 x 40 box with shadow
    // offset (-4, -3), sx is -4 and sy is 3, so the origin is (-4, 0) and the canvas is 104 x 43.
    const int canvasX0 = std::min(0, sx), canvasY0 = std::min(0, sy);
    int cw = std::max(boxW, boxW + sx) - canvasX0;
    int ch = std::max(boxH, boxH + sy) - canvasY0;
    if (cw > kMaxTextureSide || ch > kMaxTextureSide) {
        std::fprintf(stderr, "label: text \"%.40s\" needs %d x %d pixels; cut to %d\n", m_sText.c_str(), cw, ch,
                     kMaxTextureSide);
        // The origin stays where it is, so the right and bottom parts are lost.
        cw = std::min(cw, kMaxTextureSide);
        ch = std::min(ch, kMaxTextureSide);
    }
    if (cw <= 0 || ch <= 0) {
        releaseTextures();
        m_textureRect = Rect();
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(cw) * ch;
    // One byte of coverage per pixel; colours come in only when the textures are built.
    std::vector<uint8_t> fill(pixels, 0), grown;
    if (o > 0) grown.assign(pixels, 0);
    for (const Placed& p : placed) {
        // Turns box positions into canvas positions by removing the canvas origin and adding the
        // shift for overhanging ink.
        const int x = -canvasX0 + shiftX + lineX(p.line) + p.pen;
        const int y = -canvasY0 + shiftY + baseline(p.line);
        blit(fill, cw, ch, p.glyph->fill, x + p.glyph->fill.left, y - p.glyph->fill.top);
        if (o > 0) blit(grown, cw, ch, p.glyph->outline, x + p.glyph->outline.left, y - p.glyph->outline.top);
    }

    std::vector<uint8_t> rgba(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        // White with the coverage as alpha: draw() supplies the colour, so a new text colour needs
        // no new texture.
        rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = fill[i];
    }
    if (m_pFillTexture) m_pFillTexture->updateWithData(rgba.data(), cw, ch);
    else if ((m_pFillTexture = Texture2D::createWithData(rgba.data(), cw, ch))) m_pFillTexture->retain();

    if (o > 0 || m_bShadow) {
        std::fill(rgba.begin(), rgba.end(), 0);
        // With an outline the shadow follows the grown shape, otherwise the bare glyphs.
        const std::vector<uint8_t>& silhouette = o > 0 ? grown : fill;
        if (m_bShadow) {
            for (int y = 0; y < ch; ++y) {
                // Each target pixel looks back by the shadow offset; sources outside the canvas
                // hold no ink.
                const int srcY = y - sy;
                if (srcY < 0 || srcY >= ch) continue;
                for (int x = 0; x < cw; ++x) {
                    const int srcX = x - sx;
                    if (srcX < 0 || srcX >= cw) continue;
                    composite(&rgba[(static_cast<std::size_t>(y) * cw + x) * 4], m_shadowColor,
                              silhouette[static_cast<std::size_t>(srcY) * cw + srcX]);
                }
            }
        }
        // Comes after the shadow so that the outline covers it.
        if (o > 0) {
            for (std::size_t i = 0; i < pixels; ++i) composite(&rgba[i * 4], m_outlineColor, grown[i]);
        }
        if (m_pEffectsTexture) m_pEffectsTexture->updateWithData(rgba.data(), cw, ch);
        else if ((m_pEffectsTexture = Texture2D::createWithData(rgba.data(), cw, ch))) m_pEffectsTexture->retain();
    } else if (m_pEffectsTexture) {
        // draw() goes by the pointer alone, so a leftover texture would keep showing effects that
        // are switched off.
        m_pEffectsTexture->release();
        m_pEffectsTexture = nullptr;
    }
    // Node space is y up: the canvas's top row sits at the box's top plus the canvas's overhang.
    m_textureRect = Rect(static_cast<float>(canvasX0), static_cast<float>(boxH + (-canvasY0) - ch),
                         static_cast<float>(cw), static_cast<float>(ch));
}

void Label::visit(DrawList& list, const VisitState& parentState) {
    // The shadow and outline have colours of their own and are tinted by the parent only. Stored
    // before Node::visit, so that it is in place for any drawing done from there.
    m_parentColor = parentState.color;
    Node::visit(list, parentState);
}

void Label::draw(DrawList& list, const VisitState& state) {
    if (!m_pFillTexture) return;
    // May begin outside the box: a 43-row canvas that reaches 3 rows below a 40-row box has its
    // lower edge at y = -3.
    const Rect& r = m_textureRect;
    Vertex q[4];
    q[0].pos = state.transform.apply({r.getMinX(), r.getMinY()});
    q[1].pos = state.transform.apply({r.getMaxX(), r.getMinY()});
    q[2].pos = state.transform.apply({r.getMinX(), r.getMaxY()});
    q[3].pos = state.transform.apply({r.getMaxX(), r.getMaxY()});
    // The first texture row is the top of the text while node space has y upwards, so the lower
    // corners take v = 1.
    q[0].u = 0.f; q[0].v = 1.f;
    q[1].u = 1.f; q[1].v = 1.f;
    q[2].u = 0.f; q[2].v = 0.f;
    q[3].u = 1.f; q[3].v = 0.f;
    // Queued ahead of the fill, so that shadow and outline lie beneath the letters.
    if (m_pEffectsTexture) {
        const Color4B c(m_parentColor, state.opacity);
        for (auto& v : q) v.color = c;
        list.addQuad(m_pEffectsTexture, BlendFunc::ALPHA, q);
    }
    // Multiplies the two colours as fractions of 255: 200 with 128 gives 100, and 255 leaves the
    // other value unchanged.
    const Color4B fillColor(static_cast<uint8_t>(state.color.r * m_textColor.r / 255u),
                            static_cast<uint8_t>(state.color.g * m_textColor.g / 255u),
                            static_cast<uint8_t>(state.color.b * m_textColor.b / 255u),
                            static_cast<uint8_t>(state.opacity * m_textColor.a / 255u));
    for (auto& v : q) v.color = fillColor;
    list.addQuad(m_pFillTexture, BlendFunc::ALPHA, q);
}

}  // namespace engine
