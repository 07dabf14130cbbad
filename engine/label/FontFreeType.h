#pragma once
// TrueType fonts through FreeType: one face per font file (cached by resolved
// full path, bytes read through FileUtils), glyphs rasterised per pixel size
// and outline width and kept in a per-face cache. Main thread only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

// An 8-bit coverage bitmap placed against the pen: `left` pixels right of the
// pen, `top` pixels above the baseline; rows top to bottom.
struct GlyphBitmap {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};

struct GlyphInfo {
    bool found = false;  // false: the font has no glyph for it (drawn as the font's missing-glyph box)
    int advance = 0;     // pixels
    unsigned int index = 0;
    GlyphBitmap fill;
    GlyphBitmap outline;  // the glyph grown by the outline width (empty when the width is 0)
};

struct FontMetrics {
    int ascender = 0;    // pixels above the baseline
    int descender = 0;   // pixels below the baseline (positive)
    int lineHeight = 0;  // baseline to baseline
};

class FontFreeType : public Ref {
public:
    static constexpr int kMinPixelSize = 1;
    static constexpr int kMaxPixelSize = 512;
    static constexpr int kMaxOutline = 64;

    // The face for a font file (a name through the search paths, or an
    // absolute path). Owned by the cache; null with a logged reason when the
    // file is missing or is not a font.
    static FontFreeType* getFont(const std::string& fontFile);
    // Drops faces nothing else retains.
    static void purgeUnused();

    ~FontFreeType() override;

    // Sizes are clamped to [kMinPixelSize, kMaxPixelSize], outlines to [0, kMaxOutline].
    FontMetrics getMetrics(int pixelSize);
    const GlyphInfo& getGlyph(uint32_t codepoint, int pixelSize, int outline);
    int getKerning(unsigned int leftIndex, unsigned int rightIndex, int pixelSize);
    const std::string& getPath() const { return m_sPath; }
    std::size_t getCachedGlyphCount() const { return m_mGlyphs.size(); }
    // Empties the glyph cache when it holds more than maxGlyphs. References
    // from getGlyph stay valid until this is called.
    void trimGlyphCache(std::size_t maxGlyphs);

private:
    FontFreeType() = default;
    bool initWithFile(const std::string& fullPath);
    bool selectSize(int pixelSize);

    std::string m_sPath;
    std::vector<uint8_t> m_vData;  // FreeType reads the face from this memory
    void* m_pFace = nullptr;       // FT_Face
    void* m_pStroker = nullptr;    // FT_Stroker
    int m_nSelectedSize = 0;
    bool m_bHasKerning = false;
    std::unordered_map<uint64_t, GlyphInfo> m_mGlyphs;
    std::unordered_map<int, FontMetrics> m_mMetrics;
};

// UTF-8 to code points; malformed sequences become U+FFFD.
std::vector<uint32_t> decodeUtf8(const std::string& text);

}  // namespace engine
