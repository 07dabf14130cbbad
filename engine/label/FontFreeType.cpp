/*
 * Loads scalable font files through FreeType and turns code points into coverage bitmaps, advances
 * and kerning. getFont resolves a name to a full path and shares one face per path; getGlyph and
 * getMetrics then render or measure on demand and remember the results per size. A face has one
 * current pixel size at a time, so every query that depends on size goes through selectSize first.
 * decodeUtf8 supplies the code points that getGlyph takes.
 */
#include "engine/label/FontFreeType.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "engine/platform/FileUtils.h"

namespace engine {
namespace {

FT_Library library() {
    // Started once, on first use. A failure is remembered as null and not tried again, so
    // initWithFile then fails for every font. The library is not shut down here, so faces released
    // at exit can still use it.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) {
            std::fprintf(stderr, "label: FreeType failed to start; no text will be drawn\n");
            return static_cast<FT_Library>(nullptr);
        }
        return l;
    }();
    return lib;
}

// Faces by resolved full path; the cache holds one reference to each and
// drops it at exit (labels still alive then keep their own).
struct FaceCache {
    std::map<std::string, FontFreeType*> faces;
    ~FaceCache() {
        for (auto& entry : faces) entry.second->release();
    }
};
std::map<std::string, FontFreeType*>& faceCache() {
    static FaceCache cache;
    return cache.faces;
}

int clampSize(int pixelSize) {
    return std::min(std::max(pixelSize, FontFreeType::kMinPixelSize), FontFreeType::kMaxPixelSize);
}

void copyBitmap(const FT_Bitmap& src, int left, int top, GlyphBitmap& out) {
    out.left = left;
    out.top = top;
    out.width = static_cast<int>(src.width);
    out.height = static_cast<int>(src.rows);
    // Zero-filled first, so a bitmap without a buffer still has coverage of the right size.
    out.coverage.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    if (!src.buffer || out.width == 0 || out.height == 0) return;
    const int pitch = src.pitch;
    for (int y = 0; y < out.height; ++y) {
        // A negative pitch means the rows are stored bottom-up.
        const unsigned char* row = pitch >= 0 ? src.buffer + static_cast<std::ptrdiff_t>(y) * pitch
                                              : src.buffer + static_cast<std::ptrdiff_t>(out.height - 1 - y) * -pitch;
        for (int x = 0; x < out.width; ++x) {
            uint8_t v;
            if (src.pixel_mode == FT_PIXEL_MODE_MONO) {
                // One bit per pixel, leftmost in the high bit: x = 10 reads byte 1 with mask 0x20.
                v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else if (src.pixel_mode == FT_PIXEL_MODE_GRAY) {
                v = row[x];
            } else {
                v = 0;  // colour bitmaps (emoji fonts) are not used
            }
            out.coverage[static_cast<std::size_t>(y) * out.width + x] = v;
        }
    }
}

}  // namespace

std::vector<uint32_t> decodeUtf8(const std::string& text) {
    std::vector<uint32_t> out;
    // A code point takes at least one byte, so the result never outgrows this.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // The lead byte gives the number of continuation bytes, and each of those adds six bits.
        // E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
        unsigned char c = s[i];
        uint32_t cp;
        int extra;
        if (c < 0x80) { cp = c; extra = 0; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
        else { out.push_back(0xFFFD); ++i; continue; }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Reject overlong forms, surrogates and values past the Unicode range.
        static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Skips only the lead byte, so decoding picks up again at the next valid start. The
            // overlong pair C0 80 therefore gives two U+FFFD, one for each byte.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

FontFreeType* FontFreeType::getFont(const std::string& fontFile) {
    if (fontFile.empty()) {
        std::fprintf(stderr, "label: no font file given\n");
        return nullptr;
    }
    std::string full = FileUtils::getInstance().fullPathForFilename(fontFile);
    if (full.empty()) {
        std::fprintf(stderr, "label: font file \"%s\" not found\n", fontFile.c_str());
        return nullptr;
    }
    auto& cache = faceCache();
    auto it = cache.find(full);
    // The caller gets no reference of its own and must retain the font to keep it past a
    // purgeUnused().
    if (it != cache.end()) return it->second;
    auto* font = new (std::nothrow) FontFreeType();
    if (!font || !font->initWithFile(full)) {
        // The failed font was never shared, so it is deleted directly. Nothing is cached for the
        // path, and a later call tries the file again.
        delete font;
        return nullptr;
    }
    cache.emplace(full, font);
    return font;
}

void FontFreeType::purgeUnused() {
    auto& cache = faceCache();
    for (auto it = cache.begin(); it != cache.end();) {
        // A count of 1 means that only the cache's own reference is left.
        if (it->second->getReferenceCount() == 1) {
            it->second->release();
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
}

// Fills in a new font; on failure the caller deletes the object, and the destructor frees whatever
// was set up by then.
bool FontFreeType::initWithFile(const std::string& fullPath) {
    FT_Library lib = library();
    if (!lib) return false;
    m_sPath = fullPath;
    // FT_New_Memory_Face does not copy the bytes, so m_vData must stay unchanged for as long as
    // the face exists.
    m_vData = FileUtils::getInstance().getDataFromFile(fullPath);
    if (m_vData.empty()) {
        std::fprintf(stderr, "label: font file \"%s\" is empty or unreadable\n", fullPath.c_str());
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, m_vData.data(), static_cast<FT_Long>(m_vData.size()), 0, &face) != 0) {
        std::fprintf(stderr, "label: \"%s\" is not a font FreeType can read\n", fullPath.c_str());
        return false;
    }
    if (!FT_IS_SCALABLE(face)) {
        std::fprintf(stderr, "label: \"%s\" has no scalable outlines\n", fullPath.c_str());
        // m_pFace is not set yet, so the destructor would not free this face.
        FT_Done_Face(face);
        return false;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    m_pFace = face;
    m_bHasKerning = FT_HAS_KERNING(face);
    FT_Stroker stroker = nullptr;
    // A missing stroker is not an error: glyphs then come without their outline bitmap.
    if (FT_Stroker_New(lib, &stroker) == 0) m_pStroker = stroker;
    return true;
}

FontFreeType::~FontFreeType() {
    // Runs before the members are destroyed, so the face is closed while its bytes in m_vData are
    // still there.
    if (m_pStroker) FT_Stroker_Done(static_cast<FT_Stroker>(m_pStroker));
    if (m_pFace) FT_Done_Face(static_cast<FT_Face>(m_pFace));
}

// Makes pixelSize the face's current size. Callers pass clamped sizes of at least 1, so the
// initial m_nSelectedSize of 0 never matches and the first call always sets the size.
bool FontFreeType::selectSize(int pixelSize) {
    if (!m_pFace) return false;
    if (m_nSelectedSize == pixelSize) return true;
    if (FT_Set_Pixel_Sizes(static_cast<FT_Face>(m_pFace), 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    m_nSelectedSize = pixelSize;
    return true;
}

FontMetrics FontFreeType::getMetrics(int pixelSize) {
    pixelSize = clampSize(pixelSize);
    auto it = m_mMetrics.find(pixelSize);
    if (it != m_mMetrics.end()) return it->second;
    FontMetrics m;
    if (selectSize(pixelSize)) {
        const FT_Size_Metrics& sm = static_cast<FT_Face>(m_pFace)->size->metrics;
        // FreeType reports 1/64 pixels; adding 63 before the shift rounds up, so 1189 (18.6
        // pixels) becomes 19. The descender is negative there and is flipped to a positive
        // distance.
        m.ascender = static_cast<int>((sm.ascender + 63) >> 6);
        m.descender = static_cast<int>((-sm.descender + 63) >> 6);
        m.lineHeight = static_cast<int>((sm.height + 63) >> 6);
        // Some fonts report a line height smaller than their extent.
        m.lineHeight = std::max(m.lineHeight, m.ascender + m.descender);
    }
    m_mMetrics.emplace(pixelSize, m);
    return m;
}

const GlyphInfo& FontFreeType::getGlyph(uint32_t codepoint, int pixelSize, int outline) {
    pixelSize = clampSize(pixelSize);
    outline = std::min(std::max(outline, 0), kMaxOutline);
    // Packs the clamped values into separate bit ranges: outline in bits 0 to 7, size in bits 8 to
    // 19, code point above. Code point 0x41 at size 24 with outline 2 gives 0x4101802. Raising the
    // limits past 255 for outlines or 4095 for sizes would make keys collide.
    const uint64_t key = (static_cast<uint64_t>(codepoint) << 20) | (static_cast<uint64_t>(pixelSize) << 8) |
                         static_cast<uint64_t>(outline);
    auto it = m_mGlyphs.find(key);
    if (it != m_mGlyphs.end()) return it->second;

    GlyphInfo info;
    if (selectSize(pixelSize)) {
        FT_Face face = static_cast<FT_Face>(m_pFace);
        FT_UInt index = FT_Get_Char_Index(face, codepoint);
        // Index 0 is the font's missing-glyph shape; it is still loaded and drawn, only marked as
        // not found.
        info.found = index != 0;
        info.index = index;
        // Outlines only (no embedded bitmaps), so the stroker can grow them.
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) == 0) {
            FT_GlyphSlot slot = face->glyph;
            // Rounds to the nearest pixel: 680/64 is 10.6 and gives 11.
            info.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            if (outline > 0 && m_pStroker && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
                // Works on a copy of the slot's outline and must come before FT_Render_Glyph
                // below, which turns the slot into a bitmap the stroker cannot use.
                FT_Glyph glyph = nullptr;
                if (FT_Get_Glyph(slot, &glyph) == 0) {
                    // The radius is in 1/64 pixels, so an outline of 2 is passed as 128.
                    FT_Stroker_Set(static_cast<FT_Stroker>(m_pStroker), static_cast<FT_Fixed>(outline) * 64,
                                   FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
                    // The outside border of every contour: the glyph grown by the width.
                    if (FT_Glyph_StrokeBorder(&glyph, static_cast<FT_Stroker>(m_pStroker), 0, 1) == 0 &&
                        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
                        auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
                        copyBitmap(bg->bitmap, bg->left, bg->top, info.outline);
                    }
                    // Both calls above replace glyph and free the old one when they succeed, so
                    // this one call frees whichever stage was reached.
                    FT_Done_Glyph(glyph);
                }
            }
            if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
                copyBitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top, info.fill);
            }
        }
    }
    // Failures are stored too, as an empty GlyphInfo. References to map elements survive later
    // inserts, so callers may hold several glyphs at once.
    return m_mGlyphs.emplace(key, std::move(info)).first->second;
}

int FontFreeType::getKerning(unsigned int leftIndex, unsigned int rightIndex, int pixelSize) {
    // Index 0 means there is no left neighbour or the glyph is missing; neither has a kerning
    // pair.
    if (!m_bHasKerning || leftIndex == 0 || rightIndex == 0) return 0;
    if (!selectSize(clampSize(pixelSize))) return 0;
    FT_Vector k{0, 0};
    if (FT_Get_Kerning(static_cast<FT_Face>(m_pFace), leftIndex, rightIndex, FT_KERNING_DEFAULT, &k) != 0) return 0;
    return static_cast<int>(k.x >> 6);
}

void FontFreeType::trimGlyphCache(std::size_t maxGlyphs) {
    // Clears everything instead of picking old entries, so it may only run when no caller still
    // holds a glyph reference.
    if (m_mGlyphs.size() > maxGlyphs) m_mGlyphs.clear();
}

}  // namespace engine
