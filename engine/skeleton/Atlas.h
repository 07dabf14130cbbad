#pragma once
// Texture atlases in the line-based libgdx style that skeleton exports come
// with: one or more pages (a picture each), each followed by its regions.
//
// Both region syntaxes are read:
//   old:  rotate: true|false, xy: x, y, size: w, h, orig: w, h, offset: x, y, index: n
//   new:  bounds: x, y, w, h, offsets: x, y, origW, origH, rotate: degrees
// A rotated region is stored turned counter-clockwise by its angle (90 for
// "true"); its size is given as the picture's own, unrotated size. Offsets are
// measured from the bottom left of the untrimmed original.

#include <string>
#include <unordered_map>
#include <vector>

namespace engine {
class Texture2D;

namespace skeleton {

struct AtlasPage {
    std::string name;  // the picture's file name as written, relative to the atlas
    int width = 0;
    int height = 0;
    bool premultipliedAlpha = false;
    Texture2D* texture = nullptr;  // filled in by whoever loads the pictures
};

struct AtlasRegion {
    std::string name;
    int page = 0;
    int x = 0, y = 0;           // top-left of the stored (possibly rotated) area, in page pixels
    int width = 0, height = 0;  // packed picture size, unrotated
    int originalWidth = 0, originalHeight = 0;
    int offsetX = 0, offsetY = 0;
    int degrees = 0;  // 0, 90, 180 or 270, counter-clockwise
    int index = -1;
    // Texture coordinates of the unrotated picture's corners in the order
    // bottom-left, bottom-right, top-left, top-right (v = 0 at the page's top).
    float u[4] = {0, 0, 0, 0};
    float v[4] = {0, 0, 0, 0};
};

class Atlas {
public:
    // Parses atlas text. On failure answers false with a message naming the
    // line and the problem, and leaves `out` empty.
    static bool parse(const std::string& text, Atlas& out, std::string& error);

    const AtlasRegion* findRegion(const std::string& name) const;
    const std::vector<AtlasPage>& getPages() const { return m_vPages; }
    std::vector<AtlasPage>& getPages() { return m_vPages; }
    const std::vector<AtlasRegion>& getRegions() const { return m_vRegions; }

private:
    std::vector<AtlasPage> m_vPages;
    std::vector<AtlasRegion> m_vRegions;
    std::unordered_map<std::string, std::size_t> m_mRegionByName;
};

}  // namespace skeleton
}  // namespace engine
