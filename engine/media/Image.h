#pragma once
// A decoded picture: RGBA8, straight (not premultiplied) alpha, rows top to
// bottom. Plain value type with no engine state, so the texture loader thread
// can decode into one. PNG in (any colour type and bit depth, converted to
// RGBA8) and PNG out (screenshots, test fixtures).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class Image {
public:
    Image() = default;

    // Decodes PNG bytes. False (with a message in getLastError) when the data is
    // not a complete, valid PNG, is larger than kMaxDimension on a side or has
    // more than kMaxPixels pixels.
    bool initWithImageData(const uint8_t* data, std::size_t length);
    // Reads the file (through FileUtils, so relative names use the search
    // paths) and decodes it.
    bool initWithImageFile(const std::string& path);
    // Copies width * height * 4 bytes of RGBA8.
    bool initWithRawData(const uint8_t* rgba, int width, int height);

    int getWidth() const { return m_nWidth; }
    int getHeight() const { return m_nHeight; }
    bool isEmpty() const { return m_vPixels.empty(); }
    const std::vector<uint8_t>& getData() const { return m_vPixels; }
    std::vector<uint8_t>& getMutableData() { return m_vPixels; }
    // Pixel at (x, y), y = 0 the top row; transparent black outside.
    uint32_t getPixelRGBA(int x, int y) const;  // 0xRRGGBBAA
    const std::string& getLastError() const { return m_sError; }

    // PNG encoding of these pixels.
    bool encodePNG(std::vector<uint8_t>& out) const;
    // Writes a PNG file (a full path, or relative to the working folder).
    bool saveToFile(const std::string& path) const;

    static bool isPNG(const uint8_t* data, std::size_t length);
    static constexpr int kMaxDimension = 16384;
    static constexpr uint64_t kMaxPixels = 4096ull * 4096ull;

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<uint8_t> m_vPixels;
    std::string m_sError;
};

}  // namespace engine
