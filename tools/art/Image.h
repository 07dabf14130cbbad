// RGBA pictures: SVG rasterising, PNG encode/decode, blits and trimming.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace art {

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // straight (not premultiplied) RGBA, rows top to bottom
    Image() = default;
    Image(int W, int H) : w(W), h(H), px(size_t(W) * H * 4, 0) {}
    uint8_t* at(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

struct Rect { int x = 0, y = 0, w = 0, h = 0; };

// Renders SVG text into a w x h picture (the SVG's viewBox is fitted to the canvas).
bool renderSvg(const std::string& svg, int w, int h, Image& out, std::string& err);

// PNG without time or text chunks, so equal pictures give equal bytes.
std::vector<uint8_t> encodePng(const Image& img);
bool decodePng(const std::string& path, Image& out);

void blit(Image& dst, const Image& src, const Rect& srcRect, int dx, int dy);
// Which sides of a packed area are the border of its picture; the others were trimmed away.
struct Borders { bool left = true, top = true, right = true, bottom = true; };
// Fills the one-pixel ring around the area (x, y, w, h) of a page (corners included, clipped
// to the page) with what the sampler should see just outside the picture: beyond a border, a
// copy of the edge pixel (the picture's edge continues, as a texture of its own would clamp);
// beyond a trimmed side, the edge pixel's colour at alpha 0 (the clear pixels trimming cut
// off, without the black that would darken the edge under linear filtering).
void extrudeEdges(Image& page, int x, int y, int w, int h, const Borders& borders = {});
// Where `packed` (a part of a w x h picture) reaches the picture's own border.
Borders bordersOf(const Rect& packed, int w, int h);
Rect opaqueBounds(const Image& img);

// Writes only when the bytes differ, so unchanged outputs keep their time stamps.
bool writeIfChanged(const std::string& path, const std::string& data, std::string& err);
bool writeIfChanged(const std::string& path, const std::vector<uint8_t>& data, std::string& err);

}  // namespace art
