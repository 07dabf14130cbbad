/*
 * Reads atlas text line by line into pages and regions, works out each region's texture
 * coordinates and finds regions by name. The parser remembers which block it is in, and properties
 * go to the newest page or region. A block is checked when a name, a blank line or the end of the
 * text closes it, because its properties may come in varying order. Everything is built in a local
 * atlas that replaces the caller's object on success.
 */
#include "engine/skeleton/Atlas.h"

#include <cmath>
#include <cstdlib>

namespace engine {
namespace skeleton {

namespace {

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Gives at least one part, even for an empty value. In "1,,2" the middle part is empty, which
// toInt() then rejects.
std::vector<std::string> splitValues(const std::string& value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = value.find(',', start);
        out.push_back(
            trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Pixel figures: whole numbers within a sane range (pages are at most a few
// thousand pixels; anything far outside is a damaged file, not a picture).
bool toInt(const std::string& token, int& out) {
    if (token.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    // Trailing characters, as in "12px", fail here. The range check must come before the
    // conversion, since an oversized double does not fit an int.
    if (end == token.c_str() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
    out = static_cast<int>(std::lround(v));
    return true;
}

bool toInts(const std::string& value, std::size_t count, int* out) {
    std::vector<std::string> parts = splitValues(value);
    // The count must match exactly. On a later failure `out` may be partly filled, so callers read
    // it only after success.
    if (parts.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!toInt(parts[i], out[i])) return false;
    return true;
}

void computeTexCoords(const AtlasPage& page, AtlasRegion& r) {
    // A quarter turn swaps the sides of the stored area: a 30 x 10 picture turned by 90 degrees
    // takes up 10 x 30 page pixels.
    const bool sideways = r.degrees == 90 || r.degrees == 270;
    const float sw = static_cast<float>(sideways ? r.height : r.width);
    const float sh = static_cast<float>(sideways ? r.width : r.height);
    const float W = static_cast<float>(page.width), H = static_cast<float>(page.height);
    const float x0 = r.x / W, x1 = (r.x + sw) / W, y0 = r.y / H, y1 = (r.y + sh) / H;
    // Corners of the stored area, clockwise from the top left.
    const float au[4] = {x0, x1, x1, x0};
    const float av[4] = {y0, y0, y1, y1};
    // Turning the picture counter-clockwise moves each of its corners one
    // place back in that clockwise list per quarter turn.
    const int k = r.degrees / 90;
    // Adding 4 before the second % keeps the index non-negative. At 90 degrees k is 1, so the
    // original top-left, corner 0, gives -1 and then 3: it is stored at the bottom left. The
    // original bottom-left, corner 3, is stored at corner 2, the bottom right.
    auto stored = [&](int originalCorner) { return ((originalCorner - k) % 4 + 4) % 4; };
    // Original corners: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
    const int order[4] = {3, 2, 0, 1};  // BL, BR, TL, TR
    for (int i = 0; i < 4; ++i) {
        int s = stored(order[i]);
        r.u[i] = au[s];
        r.v[i] = av[s];
    }
}

}  // namespace

bool Atlas::parse(const std::string& text, Atlas& out, std::string& error) {
    out = Atlas();
    Atlas atlas;
    // Some editors start text files with a UTF-8 byte order mark.
    std::size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int lineNo = 0;
    bool expectPage = true;
    enum class Block { None, Page, Region } block = Block::None;
    bool haveSize = false;
    // Returns false so callers can write `return fail(...)`. Problems found when a block closes
    // carry the number of the line that closed it, not of the faulty property.
    auto fail = [&](const std::string& why) {
        error = "atlas line " + std::to_string(lineNo) + ": " + why;
        return false;
    };

    // Does nothing outside a region, so it can be called at every possible block end. It leaves
    // `block` unchanged; the caller must move on to the next state.
    auto finishRegion = [&]() -> bool {
        if (block != Block::Region) return true;
        AtlasRegion& r = atlas.m_vRegions.back();
        const AtlasPage& page = atlas.m_vPages[r.page];
        // Without original size figures the picture counts as untrimmed.
        if (r.originalWidth == 0 && r.originalHeight == 0) {
            r.originalWidth = r.width;
            r.originalHeight = r.height;
        }
        const bool sideways = r.degrees == 90 || r.degrees == 270;
        const int sw = sideways ? r.height : r.width, sh = sideways ? r.width : r.height;
        if (r.width < 0 || r.height < 0 || r.originalWidth < 0 || r.originalHeight < 0)
            return fail("region '" + r.name + "' has a negative size");
        // Uses the turned sides, since these are what the page holds. toInt() limits each figure
        // to a million, so the sums cannot overflow a 32-bit int.
        if (r.x < 0 || r.y < 0 || r.x + sw > page.width || r.y + sh > page.height)
            return fail("region '" + r.name + "' lies outside its page '" + page.name + "'");
        computeTexCoords(page, r);
        // The first region of a name wins the lookup; later ones stay reachable through
        // getRegions(). An index is stored because pointers would break when m_vRegions grows.
        if (!atlas.m_mRegionByName.count(r.name)) atlas.m_mRegionByName[r.name] = atlas.m_vRegions.size() - 1;
        return true;
    };
    auto finishPage = [&]() -> bool {
        if (block == Block::Page && !haveSize)
            return fail("page '" + atlas.m_vPages.back().name + "' has no size");
        return true;
    };

    // The end is marked by size + 1, so a last line without a newline is still read. Empty text
    // counts as one blank line and fails later for having no pages.
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        ++lineNo;
        std::string line = trim(raw);
        if (line.empty()) {
            if (!finishRegion() || !finishPage()) return false;
            if (block != Block::None) expectPage = true;
            block = Block::None;
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            // A name: a page after a blank line (or at the start), a region otherwise.
            if (!finishRegion()) return false;
            if (expectPage) {
                AtlasPage page;
                page.name = line;
                atlas.m_vPages.push_back(page);
                block = Block::Page;
                haveSize = false;
                expectPage = false;
            } else {
                // The page must have its size before its first region, because computeTexCoords()
                // divides by it.
                if (!finishPage()) return false;
                if (atlas.m_vPages.empty()) return fail("region '" + line + "' before any page");
                AtlasRegion r;
                r.name = line;
                r.page = static_cast<int>(atlas.m_vPages.size()) - 1;
                atlas.m_vRegions.push_back(r);
                block = Block::Region;
            }
            continue;
        }
        if (block == Block::None) return fail("a property outside any page or region");
        std::string key = trim(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        int n[4];
        if (block == Block::Page) {
            AtlasPage& page = atlas.m_vPages.back();
            if (key == "size") {
                if (!toInts(value, 2, n) || n[0] <= 0 || n[1] <= 0 || n[0] > 65536 || n[1] > 65536)
                    return fail("page size must be two positive whole numbers");
                page.width = n[0];
                page.height = n[1];
                haveSize = true;
            } else if (key == "pma") {
                page.premultipliedAlpha = value == "true";
            }
            // format, filter, repeat, scale: nothing to do for our renderer.
            continue;
        }
        AtlasRegion& r = atlas.m_vRegions.back();
        // Angles are brought into 0 to 270: -90 becomes 270 and 450 becomes 90, while 45 is
        // refused.
        if (key == "rotate") {
            if (value == "true")
                r.degrees = 90;
            else if (value == "false")
                r.degrees = 0;
            else if (toInt(value, n[0]) && n[0] % 90 == 0)
                r.degrees = ((n[0] % 360) + 360) % 360;
            else
                return fail("rotate must be true, false or a multiple of 90 degrees");
        } else if (key == "xy") {
            if (!toInts(value, 2, n)) return fail("xy needs two numbers");
            r.x = n[0];
            r.y = n[1];
        } else if (key == "size") {
            if (!toInts(value, 2, n)) return fail("size needs two numbers");
            r.width = n[0];
            r.height = n[1];
        } else if (key == "orig") {
            if (!toInts(value, 2, n)) return fail("orig needs two numbers");
            r.originalWidth = n[0];
            r.originalHeight = n[1];
        } else if (key == "offset") {
            if (!toInts(value, 2, n)) return fail("offset needs two numbers");
            r.offsetX = n[0];
            r.offsetY = n[1];
        } else if (key == "bounds") {
            // Fills the same fields as xy and size together, so if a region has both forms the
            // later line wins.
            if (!toInts(value, 4, n)) return fail("bounds needs four numbers");
            r.x = n[0];
            r.y = n[1];
            r.width = n[2];
            r.height = n[3];
        } else if (key == "offsets") {
            if (!toInts(value, 4, n)) return fail("offsets needs four numbers");
            r.offsetX = n[0];
            r.offsetY = n[1];
            r.originalWidth = n[2];
            r.originalHeight = n[3];
        } else if (key == "index") {
            if (!toInt(value, n[0])) return fail("index must be a number");
            r.index = n[0];
        }
        // split, pad and unknown keys: nine-patch data and future additions we do not draw.
    }
    // Closes the last block when no blank line follows it; after a trailing newline both calls
    // find nothing to do.
    if (!finishRegion() || !finishPage()) return false;
    if (atlas.m_vPages.empty()) {
        error = "atlas has no pages";
        return false;
    }
    out = std::move(atlas);
    return true;
}

// The pointer refers into m_vRegions, so it is valid only until this atlas is destroyed or parsed
// into again. Unknown names give null.
const AtlasRegion* Atlas::findRegion(const std::string& name) const {
    auto it = m_mRegionByName.find(name);
    return it == m_mRegionByName.end() ? nullptr : &m_vRegions[it->second];
}

}  // namespace skeleton
}  // namespace engine
