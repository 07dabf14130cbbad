// PNG decoding into RGBA8 (every colour type the pictures may use), rejection
// of damaged data, and encoding back.

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "engine/media/Image.h"
#include "engine/media/Texture2D.h"

using engine::Image;

namespace {

// Feeds PNG bytes to Image and checks the RGBA8 pixels, the error reports and the way back to a
// file, then checks the texture built from raw pixels. Decoding is compared with tables of
// expected colours, while damaged input must fail with a message and leave the image empty. The
// encoding test writes generated pixels and reads them back byte for byte. The texture test also
// follows a texture to its destruction, where a hook receives the backend's handle.
struct DecodeCase {
    const char* file;
    int width, height;
    std::vector<uint32_t> pixels;  // 0xRRGGBBAA, row by row from the top
};

TEST(ImageDecode, ConvertsEveryColourTypeToStraightRGBA8) {
    // Alpha is straight, not multiplied in: the last pixel of rgba_2x2 is fully transparent and
    // still keeps its white. Grey 0x80 spreads to three equal channels, and pictures without alpha
    // come out opaque.
    const DecodeCase cases[] = {
        {"rgba_2x2.png", 2, 2, {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffffff00}},
        {"gray_3x1.png", 3, 1, {0x000000ff, 0x808080ff, 0xffffffff}},
        {"palette_2x1.png", 2, 1, {0xff0000ff, 0x0000ff00}},
        {"rgb16_1x1.png", 1, 1, {0xff8000ff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = mediatest::readFile(mediatest::mediaDir() + "/" + c.file);
        ASSERT_FALSE(bytes.empty());
        Image image;
        ASSERT_TRUE(image.initWithImageData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
            << image.getLastError();
        ASSERT_EQ(image.getWidth(), c.width);
        ASSERT_EQ(image.getHeight(), c.height);
        ASSERT_EQ(image.getData().size(), static_cast<size_t>(c.width * c.height * 4));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(image.getPixelRGBA(x, y), c.pixels[static_cast<size_t>(y * c.width + x)])
                    << "at " << x << "," << y;
    }
}

TEST(ImageDecode, RejectsDamagedDataWithAMessage) {
    std::string good = mediatest::readFile(mediatest::mediaDir() + "/rgba_2x2.png");
    std::string broken = mediatest::readFile(mediatest::mediaDir() + "/broken.png");
    // The first 8 bytes are the PNG signature. A PNG ends in a 12-byte IEND chunk, so dropping 20
    // bytes also cuts 8 from the chunk before it.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", std::string()},
        {"not a png", std::string("GIF89a and then some bytes")},
        {"signature only", good.substr(0, 8)},
        {"truncated in the data", good.substr(0, good.size() - 20)},
        {"garbage after the header", broken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Image image;
        EXPECT_FALSE(image.initWithImageData(reinterpret_cast<const uint8_t*>(c.second.data()), c.second.size()));
        EXPECT_FALSE(image.getLastError().empty());
        // A failed load must not leave a half-decoded picture behind.
        EXPECT_TRUE(image.isEmpty());
    }
}

TEST(ImageDecode, RefusesPicturesLargerThanTheLimitBeforeAllocating) {
    // A valid header announcing 20000 x 20000 pixels, then nothing.
    std::string good = mediatest::readFile(mediatest::mediaDir() + "/rgba_2x2.png");
    // 33 bytes are the 8-byte signature plus the 25-byte IHDR chunk: length, type, 13 bytes of
    // data and checksum.
    std::string huge = good.substr(0, 33);
    // PNG stores numbers with the high byte first, so 20000 (0x4E20) is written as 00 00 4E 20.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    };
    // IHDR data starts at offset 16, after the signature, length and type: the width comes first
    // and the height four bytes later.
    put32(16, 20000);
    put32(20, 20000);
    Image image;
    EXPECT_FALSE(image.initWithImageData(reinterpret_cast<const uint8_t*>(huge.data()), huge.size()));
}

TEST(ImageEncode, RoundTripsThroughAFile) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) {
            // The factors keep each value within a byte over the 5 x 7 grid: red reaches 200,
            // green 180, blue 24, and alpha runs from 255 down to 209. Unequal sides and differing
            // channels expose swapped axes or channel order.
            rgba.push_back(static_cast<uint8_t>(x * 50));
            rgba.push_back(static_cast<uint8_t>(y * 30));
            rgba.push_back(static_cast<uint8_t>(x * y));
            rgba.push_back(static_cast<uint8_t>(255 - x * 10 - y));
        }
    Image image;
    ASSERT_TRUE(image.initWithRawData(rgba.data(), 5, 7));
    std::string path = mediatest::scratchDir("encode") + "/out.png";
    ASSERT_TRUE(image.saveToFile(path));

    Image back;
    ASSERT_TRUE(back.initWithImageFile(path)) << back.getLastError();
    EXPECT_EQ(back.getWidth(), 5);
    EXPECT_EQ(back.getHeight(), 7);
    EXPECT_EQ(back.getData(), rgba);

    Image empty;
    EXPECT_FALSE(empty.saveToFile(path + ".none"));
    EXPECT_FALSE(image.saveToFile("/nonexistent-folder/x.png"));
}

TEST(Texture, KeepsPixelsAndCountsGenerations) {
    const uint8_t px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    engine::Texture2D* t = engine::Texture2D::createWithData(px, 2, 1);
    ASSERT_NE(t, nullptr);
    engine::Texture2D* other = engine::Texture2D::createWithData(px, 2, 1);
    EXPECT_NE(t->getId(), 0u);
    EXPECT_NE(t->getId(), other->getId());
    // The second pixel is bytes 5 to 8, packed with red in the highest byte and alpha in the
    // lowest.
    EXPECT_EQ(t->getPixelRGBA(1, 0), 0x05060708u);
    EXPECT_EQ(t->getAlphaAt(0, 0), 4);
    EXPECT_EQ(t->getAlphaAt(2, 0), 0);  // outside
    uint64_t g = t->getGeneration();
    const uint8_t px2[4] = {9, 9, 9, 9};
    ASSERT_TRUE(t->updateWithData(px2, 1, 1));
    // A changed generation tells holders of the texture that its pixels are new. The update may
    // also change the size, here from 2 x 1 to 1 x 1.
    EXPECT_NE(t->getGeneration(), g);
    EXPECT_EQ(t->getPixelsWide(), 1);
    EXPECT_EQ(engine::Texture2D::createWithData(nullptr, 2, 2), nullptr);
    EXPECT_EQ(engine::Texture2D::createWithData(px, 0, 2), nullptr);

    // The backend's handle is handed back when the texture dies.
    std::vector<void*> released;
    engine::Texture2D::setBackendReleaseHook([&](engine::Texture2D* dying) {
        released.push_back(dying->getBackendHandle());
    });
    int token = 0;
    t->setBackendHandle(&token);
    // Emptying the pool drops the last references, so both textures are destroyed here, while the
    // hook is still set.
    engine::AutoreleasePool::getInstance().clear();
    // The hook captures the local vector by reference, so it is removed before that vector goes
    // out of scope.
    engine::Texture2D::setBackendReleaseHook(nullptr);
    ASSERT_EQ(released.size(), 1u);  // `other` had no handle
    EXPECT_EQ(released[0], &token);
}

}  // namespace
