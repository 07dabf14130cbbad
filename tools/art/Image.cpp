/*
 * Converts pictures between SVG text, PNG data and straight-alpha RGBA buffers, and copies,
 * measures and pads parts of them. For packing, opaqueBounds finds the part worth keeping, blit
 * copies it onto a page, and bordersOf tells extrudeEdges which sides continue as solid edges and
 * which turn clear. extrudeEdges has to run after blit, because it takes its colours from pixels
 * already on the page. writeIfChanged can then store the bytes from encodePng. Nothing here keeps
 * state between calls.
 */
#include "tools/art/Image.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace art {

// A parse failure leaves out untouched; a render failure still replaces it with whatever was drawn
// before the error, and returns false.
bool renderSvg(const std::string& svg, int w, int h, Image& out, std::string& err) {
    GError* gerr = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerr);
    if (!handle) {
        err = std::string("svg parse: ") + (gerr ? gerr->message : "?");
        if (gerr) g_error_free(gerr);
        return false;
    }
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surf);
    RsvgRectangle vp{0, 0, double(w), double(h)};
    bool ok = rsvg_handle_render_document(handle, cr, &vp, &gerr);
    if (!ok) {
        err = std::string("svg render: ") + (gerr ? gerr->message : "?");
        if (gerr) g_error_free(gerr);
    }
    cairo_destroy(cr);
    // Cairo requires a flush before its pixel memory is read directly, so that pending drawing has
    // landed.
    cairo_surface_flush(surf);
    out = Image(w, h);
    const unsigned char* data = cairo_image_surface_get_data(surf);
    // Cairo chooses the row length and may pad it, so rows are found by stride and not by w * 4.
    int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = row[x];
            // ARGB32 is a native-endian 32-bit word with alpha on top, so shifts pick the channels
            // on either byte order.
            uint8_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            uint8_t* o = out.at(x, y);
            if (a == 0) { o[0] = o[1] = o[2] = o[3] = 0; continue; }
            // Cairo's colours are premultiplied; dividing by alpha with a / 2 added rounds to
            // nearest. For a = 128 and r = 64 this is (16320 + 64) / 128 = 128.
            o[0] = uint8_t((r * 255 + a / 2) / a);
            o[1] = uint8_t((g * 255 + a / 2) / a);
            o[2] = uint8_t((b * 255 + a / 2) / a);
            o[3] = a;
        }
    }
    cairo_surface_destroy(surf);
    g_object_unref(handle);
    return ok;
}

namespace {
void pngWrite(png_structp png, png_bytep data, png_size_t len) {
    auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    v->insert(v->end(), data, data + len);
}
// The vector needs no flushing, but a null callback would make libpng use its default, which
// treats the io pointer as a FILE.
void pngFlush(png_structp) {}
}  // namespace

std::vector<uint8_t> encodePng(const Image& img) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on an error in the calls below, and the caller sees an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, img.w, img.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < img.h; ++y) png_write_row(png, const_cast<png_bytep>(img.at(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool decodePng(const std::string& path, Image& out) {
    png_image im;
    std::memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) return false;
    // libpng converts grey, palette or 16-bit files to this format, so four bytes per pixel match
    // the buffer allocated next.
    im.format = PNG_FORMAT_RGBA;
    out = Image(int(im.width), int(im.height));
    if (!png_image_finish_read(&im, nullptr, out.px.data(), 0, nullptr)) {
        png_image_free(&im);
        return false;
    }
    return true;
}

// Overwrites all four channels without blending. Clipping is per pixel and keeps the offset: with
// r.x = -2 and dx = 0, columns 0 and 1 are skipped and source column 0 lands at 2.
void blit(Image& dst, const Image& src, const Rect& r, int dx, int dy) {
    for (int y = 0; y < r.h; ++y) {
        int sy = r.y + y, ty = dy + y;
        if (sy < 0 || sy >= src.h || ty < 0 || ty >= dst.h) continue;
        for (int x = 0; x < r.w; ++x) {
            int sx = r.x + x, tx = dx + x;
            if (sx < 0 || sx >= src.w || tx < 0 || tx >= dst.w) continue;
            std::memcpy(dst.at(tx, ty), src.at(sx, sy), 4);
        }
    }
}

void extrudeEdges(Image& page, int x, int y, int w, int h, const Borders& borders) {
    // An empty area has no edge pixel to copy, and std::clamp below needs its low bound not to
    // exceed its high one.
    if (w <= 0 || h <= 0) return;
    for (int ty = y - 1; ty <= y + h; ++ty) {
        if (ty < 0 || ty >= page.h) continue;
        const int sy = std::clamp(ty, y, y + h - 1);
        const bool above = ty < y, below = ty >= y + h;
        for (int tx = x - 1; tx <= x + w; ++tx) {
            if (tx < 0 || tx >= page.w) continue;
            const bool before = tx < x, after = tx >= x + w;
            if (!above && !below && !before && !after) {
                tx = x + w - 1;  // the area itself stays as it is
                continue;
            }
            const int sx = std::clamp(tx, x, x + w - 1);
            uint8_t* dst = page.at(tx, ty);
            std::memcpy(dst, page.at(sx, sy), 4);
            // A corner lies beyond two sides and stays solid only if both are borders.
            const bool border = (!above || borders.top) && (!below || borders.bottom) && (!before || borders.left) &&
                                (!after || borders.right);
            if (!border) dst[3] = 0;
        }
    }
}

// Example: {0, 2, 10, 6} in a 10 x 8 picture touches left, right and bottom (2 + 6 = 8), but not
// the top.
Borders bordersOf(const Rect& packed, int w, int h) {
    return {packed.x == 0, packed.y == 0, packed.x + packed.w == w, packed.y + packed.h == h};
}

Rect opaqueBounds(const Image& img) {
    int x0 = img.w, y0 = img.h, x1 = -1, y1 = -1;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.at(x, y)[3]) {
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
                if (y < y0) y0 = y;
                if (y > y1) y1 = y;
            }
    // A fully clear picture gives one clear pixel, so the size is never zero.
    if (x1 < 0) return {0, 0, 1, 1};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool writeIfChanged(const std::string& path, const std::string& data, std::string& err) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (old == data) return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // The temporary file sits beside the target, so the rename stays within one directory. The
    // inner block closes the stream before that rename.
    std::string tmp = path + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        if (!o) { err = "cannot write " + path; return false; }
        o.write(data.data(), std::streamsize(data.size()));
        if (!o) { err = "cannot write " + path; return false; }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) { err = "cannot replace " + path + ": " + ec.message(); return false; }
    return true;
}

bool writeIfChanged(const std::string& path, const std::vector<uint8_t>& data, std::string& err) {
    return writeIfChanged(path, std::string(data.begin(), data.end()), err);
}

}  // namespace art
