// TTF labels rendered with the system's CJK font: metrics of Latin and
// Chinese text, the outline and shadow pictures, colour on the fill only,
// text changes, a missing font, and UTF-8 decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/label/FontFreeType.h"
#include "engine/label/Label.h"
#include "engine/media/Texture2D.h"
#include "engine/render/DrawList.h"

using namespace engine;

namespace {

constexpr const char* kFont = "fonts/zh_CN.ttf";

struct Ink {
    int pixels = 0;  // alpha > 0
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
};

Ink inkOf(const Texture2D* t) {
    Ink ink;
    if (!t) return ink;
    for (int y = 0; y < t->getPixelsHigh(); ++y)
        for (int x = 0; x < t->getPixelsWide(); ++x)
            if (t->getAlphaAt(x, y) > 0) {
                ++ink.pixels;
                ink.minX = std::min(ink.minX, x);
                ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y);
                ink.maxY = std::max(ink.maxY, y);
            }
    return ink;
}

class LabelTest : public uitest::UiTest {};

TEST_F(LabelTest, WidthFollowsLatinAndChineseText) {
    struct Case {
        const char* text;
        float minWidthPerSize;  // width / font size bounds for the whole string
        float maxWidthPerSize;
    };
    const Case cases[] = {
        {"1", 0.3f, 0.9f},
        {"12345", 2.0f, 4.0f},
        {"Hello", 1.8f, 4.0f},
        {"文字", 1.6f, 2.4f},  // CJK glyphs are about one em wide
        {"游戏结束", 3.4f, 4.6f},
    };
    const float size = 40.f;
    for (const Case& c : cases) {
        Label* l = Label::createWithTTF(c.text, kFont, size);
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->hasFont());
        const Size s = l->getContentSize();
        EXPECT_GE(s.width, c.minWidthPerSize * size) << c.text;
        EXPECT_LE(s.width, c.maxWidthPerSize * size) << c.text;
        EXPECT_GE(s.height, size) << c.text;
        EXPECT_LE(s.height, 2.f * size) << c.text;
        EXPECT_EQ(l->getMissingGlyphCount(), 0) << c.text;
        const Ink ink = inkOf(l->getFillTexture());
        EXPECT_GT(ink.pixels, 20) << c.text << ": glyphs present";
        EXPECT_EQ(l->getAnchorPoint(), Vec2(0.5f, 0.5f));
    }
    // Growing text grows the box; the height of one line stays.
    Label* l = Label::createWithTTF("", kFont, size);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getContentSize(), Size(0, 0));
    EXPECT_EQ(l->getFillTexture(), nullptr);
    float width = 0.f, height = 0.f;
    for (const char* text : {"9", "99", "999", "9999", "9999文"}) {
        l->setString(text);
        EXPECT_GT(l->getContentSize().width, width) << text;
        if (height > 0.f) {
            EXPECT_EQ(l->getContentSize().height, height) << text;
        }
        width = l->getContentSize().width;
        height = l->getContentSize().height;
    }
    // A second line doubles the height (line height apart).
    l->setString("99\n99");
    EXPECT_EQ(l->getLineCount(), 2);
    EXPECT_NEAR(l->getContentSize().height, 2.f * height, 2.f);
}

TEST_F(LabelTest, AlignmentPlacesShorterLines) {
    auto inkStart = [](TextHAlignment h) {
        Label* l = Label::createWithTTF("WWWWWW\n1", kFont, 30.f, Size::ZERO, h, TextVAlignment::TOP);
        // The bottom line's ink: scan the lower half of the picture.
        const Texture2D* t = l->getFillTexture();
        int minX = 1 << 30;
        for (int y = t->getPixelsHigh() / 2 + 2; y < t->getPixelsHigh(); ++y)
            for (int x = 0; x < t->getPixelsWide(); ++x)
                if (t->getAlphaAt(x, y) > 0) minX = std::min(minX, x);
        return std::make_pair(minX, t->getPixelsWide());
    };
    const auto left = inkStart(TextHAlignment::LEFT);
    const auto centre = inkStart(TextHAlignment::CENTER);
    const auto right = inkStart(TextHAlignment::RIGHT);
    EXPECT_LT(left.first, 15);
    EXPECT_NEAR(centre.first, centre.second / 2, 15);
    EXPECT_GT(right.first, right.second - 30);
}

TEST_F(LabelTest, OutlineWidensAndShadowHangsBelow) {
    Label* plain = Label::createWithTTF("Go", kFont, 50.f);
    Label* outlined = Label::createWithTTF("Go", kFont, 50.f);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(outlined, nullptr);
    outlined->enableOutline(Color4B(0, 0, 0, 255), 2);
    EXPECT_EQ(plain->getEffectsTexture(), nullptr);
    ASSERT_NE(outlined->getEffectsTexture(), nullptr);

    const Size a = plain->getContentSize(), b = outlined->getContentSize();
    EXPECT_NEAR(b.width, a.width + 4.f, 1.f);
    EXPECT_NEAR(b.height, a.height + 4.f, 1.f);
    // The outline's ink reaches about two pixels past the fill's on each side.
    const Ink fill = inkOf(outlined->getFillTexture());
    const Ink edge = inkOf(outlined->getEffectsTexture());
    EXPECT_GT(edge.pixels, fill.pixels);
    EXPECT_NEAR(fill.minX - edge.minX, 2, 1);
    EXPECT_NEAR(edge.maxX - fill.maxX, 2, 1);
    // The outline picture is black where it has ink.
    const Texture2D* e = outlined->getEffectsTexture();
    EXPECT_EQ(e->getPixelRGBA(edge.minX, (edge.minY + edge.maxY) / 2) & 0xFFFFFF00u, 0u);

    // A (0, -2) shadow: the pictures reach 2 below the unchanged box.
    const Size before = outlined->getContentSize();
    outlined->enableShadow(Color4B(0, 0, 0, 255), Size(0, -2), 0);
    EXPECT_EQ(outlined->getContentSize(), before);
    const Rect r = outlined->getTextureRect();
    EXPECT_EQ(r.origin, Vec2(0, -2));
    EXPECT_EQ(r.size, Size(before.width, before.height + 2));
    const Ink shadowed = inkOf(outlined->getEffectsTexture());
    EXPECT_EQ(shadowed.maxY, edge.maxY + 2);
    EXPECT_EQ(shadowed.minY, edge.minY);
    outlined->disableShadow();
    EXPECT_EQ(outlined->getTextureRect().origin, Vec2(0, 0));
    outlined->disableOutline();
    EXPECT_EQ(outlined->getEffectsTexture(), nullptr);
    EXPECT_EQ(outlined->getContentSize(), a);
}

TEST_F(LabelTest, ColourTintsOnlyTheFill) {
    Label* l = Label::createWithTTF("3", kFont, 100.f);
    ASSERT_NE(l, nullptr);
    l->enableOutline(Color4B(0, 0, 0, 255), 2);
    l->enableShadow(Color4B(0, 0, 0, 255), Size(0, -2), 0);
    l->setColor(Color3B(255, 255, 0));
    l->setOpacity(128);
    DrawList list;
    l->visit(list, VisitState());
    ASSERT_EQ(list.commands().size(), 2u);
    EXPECT_EQ(list.commands()[0].texture, l->getEffectsTexture());
    EXPECT_EQ(list.commands()[1].texture, l->getFillTexture());
    const auto& v = list.vertices();
    EXPECT_EQ(v[0].color, Color4B(255, 255, 255, 128));  // outline and shadow keep their black
    EXPECT_EQ(v[4].color, Color4B(255, 255, 0, 128));    // the fill turns yellow
    // The quads cover the pictures: the shadow side reaches below the box.
    EXPECT_EQ(v[0].pos, Vec2(-l->getContentSize().width / 2, -l->getContentSize().height / 2 - 2));

    // The fill picture is white; the colour comes from the vertices only.
    const Ink fill = inkOf(l->getFillTexture());
    const Texture2D* t = l->getFillTexture();
    EXPECT_EQ(t->getPixelRGBA((fill.minX + fill.maxX) / 2, (fill.minY + fill.maxY) / 2) >> 8, 0xFFFFFFu);

    // The text colour multiplies into the fill as well.
    l->setTextColor(Color4B(0, 255, 255, 255));
    DrawList again;
    l->visit(again, VisitState());
    EXPECT_EQ(again.vertices()[4].color, Color4B(0, 255, 0, 128));
    EXPECT_EQ(again.vertices()[0].color, Color4B(255, 255, 255, 128));
}

TEST_F(LabelTest, SettingTheSameStringCostsNothing) {
    Label* l = Label::createWithTTF("100", kFont, 32.f);
    ASSERT_NE(l, nullptr);
    Texture2D* t = l->getFillTexture();
    const uint64_t generation = t->getGeneration();
    for (int i = 0; i < 1000; ++i) l->setString("100");
    EXPECT_EQ(t->getGeneration(), generation);
    l->setString("2");
    EXPECT_EQ(l->getFillTexture(), t);  // re-rendered into the same texture
    EXPECT_NE(t->getGeneration(), generation);
    l->setString("");
    EXPECT_EQ(l->getFillTexture(), nullptr);
    EXPECT_EQ(l->getContentSize(), Size(0, 0));
}

TEST_F(LabelTest, MissingFontOrGlyphsLeaveAWorkingLabel) {
    Label* l = Label::createWithTTF("abc", "fonts/none.ttf", 30.f);
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->hasFont());
    EXPECT_EQ(l->getFillTexture(), nullptr);
    DrawList list;
    l->visit(list, VisitState());
    EXPECT_EQ(list.commands().size(), 0u);
    // Not a font at all.
    EXPECT_FALSE(l->setTTF("pictures/icon.png", 30.f));
    // A code point the font lacks is counted (and drawn as the missing-glyph box).
    ASSERT_TRUE(l->setTTF(kFont, 30.f));
    l->setString("a\xEE\x80\x80" "b");  // U+E000, private use
    EXPECT_EQ(l->getMissingGlyphCount(), 1);
    EXPECT_GT(l->getContentSize().width, 0.f);
}

TEST_F(LabelTest, HugeTextIsCappedNotCrashing) {
    std::string text(3000, 'W');
    Label* l = Label::createWithTTF(text, kFont, 200.f);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->getFillTexture(), nullptr);
    EXPECT_LE(l->getFillTexture()->getPixelsWide(), Label::kMaxTextureSide);
    EXPECT_GT(l->getContentSize().width, static_cast<float>(Label::kMaxTextureSide));
}

TEST(Utf8Test, MalformedSequencesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"A\xE6\x96\x87", {0x41, 0x6587}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xE6\x96", {0xFFFD, 0xFFFD}},           // cut short
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},           // overlong '/'
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // surrogate
        {"\xFF" "a", {0xFFFD, 0x61}},
        {"\x80", {0xFFFD}},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeUtf8(c.bytes), c.expected);
}

}  // namespace
