/*
 * Turns PNG bytes into tightly packed RGBA8 rows and back through libpng, using memory buffers in
 * both directions. Loading goes from the file reader to the signature check and then to decode,
 * whose result reaches the picture only if it succeeded. Saving goes the other way: encode fills a
 * byte vector, which is then written out in one go. libpng reports failure by jumping, so both
 * routines set a jump target first, and pngError leaves its text in an ErrorSink owned by their
 * caller.
 */
#include "engine/media/Image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "engine/platform/FileUtils.h"

namespace engine {

namespace {

// pos never passes length: pngRead checks the remainder before it copies, so length - pos cannot
// wrap around.
struct ReadCursor {
    const uint8_t* data;
    std::size_t length;
    std::size_t pos;
};

struct ErrorSink {
    char message[256];
};

// libpng requires an error handler that does not return. The text is copied into the sink first;
// control then resumes at the setjmp in decode or encode with a nonzero result.
void pngError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
    if (sink) std::snprintf(sink->message, sizeof(sink->message), "%s", msg ? msg : "png error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t count) {
    auto* cur = static_cast<ReadCursor*>(png_get_io_ptr(png));
    // With length 100 and pos 90, a request for 12 bytes fails because only 10 are left. png_error
    // jumps away, so the copy below is not reached.
    if (count > cur->length - cur->pos) {
        png_error(png, "truncated data");
        return;
    }
    std::memcpy(out, cur->data + cur->pos, count);
    cur->pos += count;
}

void pngWrite(png_structp png, png_bytep data, png_size_t count) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// pngWrite appends straight to the vector, so there is nothing to flush.
void pngFlush(png_structp) {}

// The decode proper; kept free of C++ objects with destructors between
// setjmp and any longjmp, as libpng requires.
bool decode(const uint8_t* data, std::size_t length, int& width, int& height, std::vector<uint8_t>& pixels,
            ErrorSink& sink) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    ReadCursor cursor{data, length, 0};
    // The pointer is not changed after setjmp, so it is still defined after a jump and the delete
    // below serves both paths.
    std::vector<png_bytep>* rows = new std::vector<png_bytep>();
    // Changed after setjmp and read after a possible longjmp: without volatile its value would be
    // indeterminate then.
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &cursor, pngRead);
        // Makes png_read_info fail on a header with a side above the limit, before any pixel
        // memory is allocated.
        png_set_user_limits(png, Image::kMaxDimension, Image::kMaxDimension);
        png_read_info(png, info);
        png_uint_32 w = 0, h = 0;
        int bitDepth = 0, colorType = 0;
        png_get_IHDR(png, info, &w, &h, &bitDepth, &colorType, nullptr, nullptr, nullptr);
        // The limit is 16777216 pixels: 16384 x 1024 just fits, while 16384 x 1025 is refused
        // although each side is within its own limit.
        if (static_cast<uint64_t>(w) * h > Image::kMaxPixels) png_error(png, "picture too large");
        // These requests bring each colour type to four 8-bit channels. A palette picture, for
        // example, is expanded to RGB and then gets its alpha from a tRNS chunk or, without one,
        // from the opaque filler.
        if (bitDepth == 16) png_set_strip_16(png);
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        // Applies the requests above, so the row size reported next is the converted one: 400
        // bytes for a width of 100. The row pointers step by that amount, so a mismatch must stop
        // the decode before a row is written.
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * 4) png_error(png, "unexpected row size");
        pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
        rows->resize(h);
        for (png_uint_32 y = 0; y < h; ++y) (*rows)[y] = pixels.data() + static_cast<std::size_t>(y) * w * 4;
        png_read_image(png, rows->data());
        png_read_end(png, nullptr);
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        ok = w > 0 && h > 0;
    }
    delete rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// Expects width * height * 4 bytes in pixels. On false, out may hold the part of the stream
// written before the error.
bool encode(const uint8_t* pixels, int width, int height, std::vector<uint8_t>& out, ErrorSink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_bytep>* rows = new std::vector<png_bytep>(static_cast<std::size_t>(height));
    volatile bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, pngWrite, pngFlush);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        for (int y = 0; y < height; ++y)
            (*rows)[static_cast<std::size_t>(y)] =
                const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * width * 4);
        png_set_rows(png, info, rows->data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        ok = true;
    }
    delete rows;
    png_destroy_write_struct(&png, &info);
    return ok;
}

}  // namespace

// The length test comes before png_sig_cmp, which reads 8 bytes and returns 0 on a match.
bool Image::isPNG(const uint8_t* data, std::size_t length) {
    return data && length >= 8 && png_sig_cmp(const_cast<png_bytep>(data), 0, 8) == 0;
}

// The old picture is dropped before the input is checked, so a failed call leaves this one empty.
bool Image::initWithImageData(const uint8_t* data, std::size_t length) {
    m_vPixels.clear();
    m_nWidth = m_nHeight = 0;
    m_sError.clear();
    if (!isPNG(data, length)) {
        m_sError = "not a PNG picture";
        return false;
    }
    // Zeroed, so an empty message after a failure means pngError was not called.
    ErrorSink sink{};
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    if (!decode(data, length, w, h, pixels, sink)) {
        m_sError = std::string("PNG decode failed: ") + (sink.message[0] ? sink.message : "unknown error");
        return false;
    }
    m_nWidth = w;
    m_nHeight = h;
    m_vPixels.swap(pixels);
    return true;
}

bool Image::initWithImageFile(const std::string& path) {
    std::vector<uint8_t> bytes = FileUtils::getInstance().getDataFromFile(path);
    // An unreadable file and an empty one look the same here and get the same message.
    if (bytes.empty()) {
        m_vPixels.clear();
        m_nWidth = m_nHeight = 0;
        m_sError = "cannot read " + path;
        return false;
    }
    if (!initWithImageData(bytes.data(), bytes.size())) {
        m_sError = path + ": " + m_sError;
        return false;
    }
    return true;
}

// A refused call changes only the error text and keeps the earlier picture, unlike
// initWithImageData.
bool Image::initWithRawData(const uint8_t* rgba, int width, int height) {
    m_sError.clear();
    if (!rgba || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) {
        m_sError = "bad raw picture size";
        return false;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_vPixels.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
    return true;
}

uint32_t Image::getPixelRGBA(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
    // In a picture 10 wide, (3, 2) is pixel 23 and starts at byte 92. Bytes 11 22 33 44 (hex) give
    // 0x11223344 whatever the machine's byte order.
    const uint8_t* p = m_vPixels.data() + (static_cast<std::size_t>(y) * m_nWidth + x) * 4;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool Image::encodePNG(std::vector<uint8_t>& out) const {
    out.clear();
    if (m_vPixels.empty()) return false;
    ErrorSink sink{};
    return encode(m_vPixels.data(), m_nWidth, m_nHeight, out, sink);
}

bool Image::saveToFile(const std::string& path) const {
    std::vector<uint8_t> bytes;
    if (!encodePNG(bytes)) {
        std::fprintf(stderr, "image: nothing to write to %s\n", path.c_str());
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "image: cannot open %s for writing\n", path.c_str());
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out buffered data and can fail too, so its result counts. It stands first in
    // the condition so that the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) std::fprintf(stderr, "image: write of %s failed\n", path.c_str());
    return ok;
}

}  // namespace engine
