// Seeded mutation runs against the sheet plist reader and the PNG decoder:
// for a bounded time, damaged variants of good files go through the readers.
// Nothing may crash or trip the sanitizers; a rejected input must come with
// a message; an accepted one must give consistent results.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "engine/core/Random.h"
#include "engine/media/Image.h"
#include "engine/media/Plist.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"

using namespace engine;

namespace {

using Clock = std::chrono::steady_clock;

// Draws from the shared seeded generator. Callers use the result as an index below n, so n must
// not be zero.
uint32_t pick(uint32_t n) { return Random::getInstance().uniform(n); }

// One random edit: flip, insert, delete, duplicate, truncate or splice a token.
std::string mutate(const std::string& in, const std::vector<std::string>& tokens) {
    std::string s = in;
    int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
        // The position is drawn again for each edit because earlier edits change the length. An
        // empty string gives 0, which insert, erase, substr and resize all accept.
        uint32_t at = s.empty() ? 0 : pick(static_cast<uint32_t>(s.size()));
        // Values 0 to 5 have their own case and 6 falls to the default, so each kind of edit has
        // the same chance.
        switch (pick(7)) {
            case 0:
                if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1u << pick(8)));
                break;
            case 1: s.insert(s.begin() + at, static_cast<char>(pick(256))); break;
            case 2: s.erase(at, 1 + pick(16)); break;
            case 3: {
                uint32_t len = 1 + pick(64);
                std::string piece = s.substr(at, len);
                // The piece is a copy, cut short by substr at the end of the string. The extra 1
                // lets it also land after the last character.
                s.insert(pick(static_cast<uint32_t>(s.size()) + 1), piece);
                break;
            }
            // The position is below the current size, or 0 when the string is empty, so this can
            // shorten the string but not grow it.
            case 4: s.resize(at); break;
            case 5: s.insert(at, tokens[pick(static_cast<uint32_t>(tokens.size()))]); break;
            default:
                // The literal has 19 characters, so the draw stays off its terminating zero.
                // Digits and punctuation tend to bend numbers and tags instead of wrecking the
                // whole document.
                if (!s.empty()) s[at] = "0123456789-.e{},<>/"[pick(19)];
                break;
        }
    }
    return s;
}

TEST(Robustness, SheetPlistReaderSurvivesDamagedInput) {
    mediatest::resetEngine();
    // The seed fixes the order of the draws; the clock below decides how far into that order a run
    // gets.
    Random::getInstance().seed(20251223);
    // The starting sheets use different frame layouts, with rectangles as text or as separate
    // numbers, so mutations reach more than one reading path.
    const std::vector<std::string> seeds = {
        mediatest::readFile(mediatest::mediaDir() + "/sheet.plist"),
        "<plist><dict><key>frames</key><dict><key>a</key><dict><key>textureRect</key><string>{{1,1},{4,3}}</string>"
        "<key>textureRotated</key><true/><key>spriteOffset</key><string>{1,0}</string><key>spriteSourceSize</key>"
        "<string>{6,5}</string><key>aliases</key><array><string>b</string></array></dict></dict><key>metadata</key>"
        "<dict><key>format</key><integer>3</integer></dict></dict></plist>",
        "<plist><dict><key>frames</key><dict><key>a</key><dict><key>x</key><integer>0</integer><key>y</key>"
        "<integer>0</integer><key>width</key><real>3</real><key>height</key><integer>2</integer></dict></dict>"
        "<key>metadata</key><dict><key>format</key><integer>0</integer></dict></dict></plist>",
    };
    const std::vector<std::string> tokens = {
        "<dict>", "</dict>", "<array>", "</array>", "<key>frame</key>", "<key>frames</key>", "<string>",
        "</string>", "{{", "}}", "{-1,-1}", "{1e38,1e38}", "{{0,0},{99999,99999}}", "<true/>", "<false/>",
        "<integer>3</integer>", "<real>nan</real>", "<data>!!</data>", "<data>aGk=</data>", "&amp;", "&#0;",
        "<![CDATA[{{0,0},{1,1}}]]>", "<!-- x -->", "<?pi?>", std::string(200, '<') + "dict>", "\xff\xfe",
        "<key>rotated</key><true/>", "<key>textureFileName</key><string>../../x.png</string>"};
    Texture2D* texture = TextureCache::getInstance()->addImage("sheet.png");
    ASSERT_NE(texture, nullptr);
    // The test takes its own reference because each round removes frames and drains the pool while
    // this pointer stays in use. The release after the loop balances it.
    texture->retain();

    size_t tried = 0, accepted = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(2500);
    while (Clock::now() < end) {
        std::string input = mutate(seeds[tried % seeds.size()], tokens);
        // Deep nesting now and then, past the reader's limit.
        if (pick(64) == 0) {
            std::string deep;
            // The arrays are left unclosed and go into the middle of the text, so the reader meets
            // the depth partway through a document.
            for (int i = 0; i < 5000; ++i) deep += "<array>";
            input.insert(input.size() / 2, deep);
        }
        ++tried;
        SheetInfo sheet;
        std::string error;
        if (!parseSpriteSheet(input, sheet, error)) {
            ASSERT_FALSE(error.empty()) << "rejected without a message";
            continue;
        }
        ++accepted;
        for (const SheetFrameInfo& f : sheet.frames) {
            // A comparison with NaN is false, so this also catches a width or height that is not a
            // number.
            ASSERT_TRUE(f.rect.size.width >= 0.f && f.rect.size.height >= 0.f);
            ASSERT_TRUE(std::isfinite(f.offset.x) && std::isfinite(f.offset.y));
        }
        // Accepted sheets go all the way: frames in the cache and drawn quads.
        SpriteFrameCache* cache = SpriteFrameCache::getInstance();
        // Text the parser accepted must load here too, even when some of its frames do not fit the
        // texture.
        ASSERT_TRUE(cache->addSpriteFramesWithFileContent(input, texture));
        for (const SheetFrameInfo& f : sheet.frames) {
            SpriteFrame* frame = cache->findSpriteFrame(f.name);
            // The cache leaves out frames that reach outside the picture, so a missing name is a
            // normal result here.
            if (!frame) continue;
            Sprite* s = Sprite::createWithSpriteFrame(frame);
            Vertex quad[4];
            if (s && s->computeQuad(VisitState(), quad)) {
                for (const Vertex& v : quad) ASSERT_TRUE(v.u >= 0.f && v.u <= 1.f && v.v >= 0.f && v.v <= 1.f);
            }
        }
        // Removing the frames and then draining the pool lets go of this round's objects.
        // Otherwise they would pile up for the whole run, and old frames could answer for names in
        // the next sheet.
        cache->removeSpriteFrames();
        AutoreleasePool::getInstance().clear();
    }
    texture->release();
    std::printf("sheet plist mutation run: %zu inputs tried, %zu accepted\n", tried, accepted);
    EXPECT_GT(tried, 100u);
    EXPECT_GT(accepted, 0u) << "the mutations never produced a readable sheet; the run tests only the front door";
    mediatest::resetEngine();
}

// CRC-32 as PNG uses it, so mutations can get past the chunk checks.
uint32_t crc32(const unsigned char* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // constant is mixed in without a branch. From c = 2 a step gives 1, and from c = 1 it
        // gives 0xedb88320.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// Walks the chunks from the front and rewrites each checksum in place. It stops at the first chunk
// whose length runs past the end, leaving the rest as it was.
void fixChunkCrcs(std::string& png) {
    size_t pos = 8;
    // A chunk has 12 bytes besides its data: length, type and checksum, 4 each. This test also
    // keeps the subtraction below from wrapping.
    while (pos + 12 <= png.size()) {
        const auto* b = reinterpret_cast<const unsigned char*>(png.data());
        uint32_t len = (uint32_t(b[pos]) << 24) | (uint32_t(b[pos + 1]) << 16) | (uint32_t(b[pos + 2]) << 8) | b[pos + 3];
        // With 60 bytes and pos at 33, 15 are left for data, so a length of 16 ends the walk.
        if (len > png.size() - pos - 12) return;
        // The checksum covers the type and the data but not the length field, hence the start at
        // pos + 4 and the 4 extra bytes.
        uint32_t crc = crc32(b + pos + 4, len + 4);
        for (int i = 0; i < 4; ++i) png[pos + 8 + len + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xff);
        pos += 12 + len;
    }
}

TEST(Robustness, PngDecoderSurvivesDamagedInput) {
    Random::getInstance().seed(77);
    std::vector<std::string> seeds;
    for (const char* f : {"rgba_2x2.png", "gray_3x1.png", "palette_2x1.png", "rgb16_1x1.png", "sheet.png"})
        seeds.push_back(mediatest::readFile(mediatest::mediaDir() + "/" + f));
    {
        // A bigger picture, so mutations land inside compressed rows too.
        std::vector<uint8_t> rgba(48 * 40 * 4);
        // The pattern varies from byte to byte and shifts every 32 bytes: i = 32 gives 224 ^ 1 =
        // 225. That leaves the compressor more to store than a flat picture would.
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
        Image big;
        ASSERT_TRUE(big.initWithRawData(rgba.data(), 48, 40));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(big.encodePNG(bytes));
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    // The explicit lengths are needed because a plain literal would end at its first zero byte.
    // Spliced over a length field, these give zero and very large chunk sizes.
    const std::vector<std::string> tokens = {"IHDR", "IDAT", "IEND", "PLTE", "tRNS", std::string("\0\0\0\0", 4),
                                             std::string("\xff\xff\xff\xff", 4), std::string("\x7f\xff\xff\xff", 4)};
    size_t tried = 0, accepted = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(2000);
    while (Clock::now() < end) {
        std::string input = mutate(seeds[tried % seeds.size()], tokens);
        // Three inputs in four get matching checksums so the damage reaches the code behind that
        // check; the rest exercise the check itself.
        if (pick(4) != 0) fixChunkCrcs(input);
        ++tried;
        Image image;
        if (!image.initWithImageData(reinterpret_cast<const uint8_t*>(input.data()), input.size())) {
            ASSERT_FALSE(image.getLastError().empty());
            // A failed load must leave no pixels behind, whatever was decoded before the error.
            ASSERT_TRUE(image.isEmpty());
            continue;
        }
        ++accepted;
        ASSERT_GT(image.getWidth(), 0);
        ASSERT_GT(image.getHeight(), 0);
        // Four bytes per pixel. The width is widened first so the product is not computed in int,
        // and both sides are already known to be positive.
        ASSERT_EQ(image.getData().size(), static_cast<size_t>(image.getWidth()) * image.getHeight() * 4);
    }
    std::printf("PNG mutation run: %zu inputs tried, %zu decoded\n", tried, accepted);
    EXPECT_GT(tried, 100u);
}

}  // namespace
