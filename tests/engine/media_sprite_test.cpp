// Sprite sheets (parsing, the frame cache's held-sheet rule, purge then
// re-add) and sprites (content size from the untrimmed frame, trimmed and
// rotated frames drawn right, flips, cascaded colour and opacity in the
// emitted vertices, empty sprites).

#include <gtest/gtest.h>

#include <cmath>

#include "MediaTestSupport.h"
#include "engine/media/Plist.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Node.h"

using namespace engine;

namespace {

// These fixtures serve the tests that work through the shared caches, textures and nodes. The
// parser tests use plain TEST because they only call free functions on text.
class SheetTest : public mediatest::MediaTest {};
class SpriteTest : public mediatest::MediaTest {};

// The frame entries go inside the frames dict, while metadata is placed after it as a sibling. A
// caller that wants metadata must therefore pass its key element along with the dict.
std::string sheetXml(const std::string& framesBody, const std::string& metadata) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>frames</key><dict>" + framesBody +
           "</dict>" + metadata + "</dict></plist>";
}

TEST(SheetParse, ReadsTheFixtureSheet) {
    SheetInfo sheet;
    std::string error;
    ASSERT_TRUE(parseSpriteSheet(mediatest::readFile(mediatest::mediaDir() + "/sheet.plist"), sheet, error)) << error;
    EXPECT_EQ(sheet.format, 2);
    EXPECT_EQ(sheet.textureFileName, "sheet.png");
    // Stops the test here on a wrong count, since the references below index both frames.
    ASSERT_EQ(sheet.frames.size(), 2u);
    const SheetFrameInfo& trim = sheet.frames[0];
    EXPECT_EQ(trim.name, "trim.png");
    // The rectangle is the 4x3 area kept in the picture, while originalSize is the 8x7 picture
    // before trimming.
    EXPECT_EQ(trim.rect, Rect(0, 0, 4, 3));
    EXPECT_FALSE(trim.rotated);
    EXPECT_EQ(trim.offset, Vec2(1, -1));
    EXPECT_EQ(trim.originalSize, Size(8, 7));
    const SheetFrameInfo& turn = sheet.frames[1];
    EXPECT_EQ(turn.name, "turn.png");
    // A rotated frame keeps its upright size here, 3 wide and 5 high, although it covers 5x3
    // texels of the sheet.
    EXPECT_EQ(turn.rect, Rect(4, 0, 3, 5));
    EXPECT_TRUE(turn.rotated);
    EXPECT_EQ(turn.originalSize, Size(3, 5));
}

TEST(SheetParse, ReadsTheOtherFormatVersions) {
    // Each case is one sheet with a single frame entry, listed with the values that must come out
    // whichever keys its format uses.
    struct Case {
        const char* what;
        std::string xml;
        // The sources differ: format 3 reads textureRect, format 0 four separate numbers, and
        // format 1 a frame string with spaces between its parts.
        Rect rect;
        // Format 3 takes this from textureRotated. The format 1 entry says rotated is true and
        // still expects false, because that format has no rotation.
        bool rotated;
        Vec2 offset;
        // Format 0 gives a height of -9, which must come out as 9. Format 1 gives no original
        // size, so the rectangle's own 2x3 is used.
        Size original;
    } cases[] = {
        {"format 3 with an alias",
         sheetXml("<key>a.png</key><dict><key>aliases</key><array><string>b.png</string></array>"
                  "<key>spriteOffset</key><string>{2,3}</string><key>spriteSize</key><string>{5,6}</string>"
                  "<key>spriteSourceSize</key><string>{9,10}</string><key>textureRect</key>"
                  "<string>{{1,2},{5,6}}</string><key>textureRotated</key><true/></dict>",
                  "<key>metadata</key><dict><key>format</key><integer>3</integer></dict>"),
         Rect(1, 2, 5, 6), true, Vec2(2, 3), Size(9, 10)},
        {"format 0 numbers",
         sheetXml("<key>a.png</key><dict><key>x</key><integer>4</integer><key>y</key><integer>5</integer>"
                  "<key>width</key><integer>6</integer><key>height</key><integer>7</integer>"
                  "<key>offsetX</key><real>0.5</real><key>offsetY</key><real>-1</real>"
                  "<key>originalWidth</key><integer>8</integer><key>originalHeight</key><integer>-9</integer></dict>",
                  "<key>metadata</key><dict><key>format</key><integer>0</integer></dict>"),
         Rect(4, 5, 6, 7), false, Vec2(0.5f, -1), Size(8, 9)},
        {"format 1 without rotation, no metadata, no original size",
         sheetXml("<key>a.png</key><dict><key>frame</key><string> { {0, 1} , {2,3} } </string>"
                  "<key>offset</key><string>{0,0}</string><key>rotated</key><true/></dict>",
                  "<key>metadata</key><dict><key>format</key><integer>1</integer></dict>"),
         Rect(0, 1, 2, 3), false, Vec2(0, 0), Size(2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SheetInfo sheet;
        std::string error;
        ASSERT_TRUE(parseSpriteSheet(c.xml, sheet, error)) << error;
        // The alias b.png in the format 3 case must not add a second entry to the frame list.
        ASSERT_EQ(sheet.frames.size(), 1u);
        EXPECT_EQ(sheet.frames[0].rect, c.rect);
        EXPECT_EQ(sheet.frames[0].rotated, c.rotated);
        EXPECT_EQ(sheet.frames[0].offset, c.offset);
        EXPECT_EQ(sheet.frames[0].originalSize, c.original);
    }
}

TEST(SheetParse, RejectsMalformedSheetsWithAReason) {
    // The "no frames" case starts from a good sheet and renames the first match of "frames", which
    // is the key itself, to another six-letter word. The two format cases keep the frames dict
    // empty, so only the metadata can be at fault.
    const std::pair<const char*, std::string> cases[] = {
        {"not xml", "frames = {}"},
        {"not a plist", "<dict><key>frames</key><dict/></dict>"},
        {"no frames", sheetXml("", "").replace(sheetXml("", "").find("frames"), 6, "framez")},
        {"frames is an array", "<plist><dict><key>frames</key><array/></dict></plist>"},
        {"frame without a rectangle", sheetXml("<key>a</key><dict><key>offset</key><string>{0,0}</string></dict>", "")},
        {"rectangle of the wrong shape", sheetXml("<key>a</key><dict><key>frame</key><string>{1,2,3,4}</string></dict>", "")},
        {"negative size", sheetXml("<key>a</key><dict><key>frame</key><string>{{0,0},{-2,3}}</string></dict>", "")},
        {"non-number", sheetXml("<key>a</key><dict><key>frame</key><string>{{0,x},{2,3}}</string></dict>", "")},
        {"key without value", sheetXml("<key>a</key>", "")},
        {"unknown element", sheetXml("<key>a</key><thing/>", "")},
        {"unsupported format", sheetXml("", "<key>metadata</key><dict><key>format</key><integer>7</integer></dict>")},
        {"bad integer", sheetXml("", "<key>metadata</key><dict><key>format</key><integer>two</integer></dict>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        SheetInfo sheet;
        std::string error;
        EXPECT_FALSE(parseSpriteSheet(c.second, sheet, error));
        EXPECT_FALSE(error.empty());
    }
}

// The geometry strings must match from first to last character: missing braces, trailing text,
// empty parts, nan and numbers too large for a float all fail.
TEST(PlistGeometry, ParsesPointsAndRectanglesStrictly) {
    float x, y, w, h;
    // A space after the comma is allowed, and 2e1 is read as 20.
    EXPECT_TRUE(parsePlistPoint("{-1.5, 2e1}", x, y));
    EXPECT_EQ(x, -1.5f);
    EXPECT_EQ(y, 20.f);
    for (const char* bad : {"", "{1}", "{1,2", "1,2", "{1,2}x", "{nan,1}", "{1,,2}", "{1e99,1}"})
        EXPECT_FALSE(parsePlistPoint(bad, x, y)) << bad;
    EXPECT_TRUE(parsePlistRect("{{1,2},{3,4}}", x, y, w, h));
    EXPECT_EQ(Rect(x, y, w, h), Rect(1, 2, 3, 4));
    // In turn these lack the last brace, lack the comma between the pairs, lack the inner braces,
    // and have one brace too many.
    for (const char* bad : {"{{1,2},{3,4}", "{{1,2}{3,4}}", "{1,2,3,4}", "{{1,2},{3,4}}}"})
        EXPECT_FALSE(parsePlistRect(bad, x, y, w, h)) << bad;
    std::vector<uint8_t> bytes;
    // The line break falls between two groups of four: aGVs gives "hel" and bG8= gives "lo".
    EXPECT_TRUE(decodeBase64("aGVs\nbG8=", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
    EXPECT_FALSE(decodeBase64("aGV*", bytes));
    // Here a data character follows the padding, which is refused even though each character is
    // valid base64 on its own.
    EXPECT_FALSE(decodeBase64("aG=x", bytes));
}

// Follows one sheet through load, repeated load, partial purge, reload and full purge. The order
// matters, since each step relies on what the one before left in the caches.
TEST_F(SheetTest, ReAddingAHeldSheetDoesNothingAndAPurgeLetsItReload) {
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    TextureCache* textures = TextureCache::getInstance();
    ASSERT_TRUE(frames->addSpriteFramesWithFile("sheet.plist"));
    SpriteFrame* trim = frames->getSpriteFrameByName("trim.png");
    SpriteFrame* turn = frames->getSpriteFrameByName("turn.png");
    ASSERT_TRUE(trim && turn);
    // The frame must share the texture stored in the texture cache under the picture's name, not
    // hold a second copy of it.
    EXPECT_EQ(trim->getTexture(), textures->getTextureForKey("sheet.png"));
    EXPECT_EQ(trim->getTexture()->getPath(), mediatest::mediaDir() + "/sheet.png");
    EXPECT_TRUE(frames->isSpriteFramesWithFileLoaded("media/sheet.plist"));

    // Held: a second add (under either spelling) keeps the same frame objects.
    ASSERT_TRUE(frames->addSpriteFramesWithFile("media/sheet.plist"));
    // Equal pointers show that the second add did not build new frames.
    EXPECT_EQ(frames->getSpriteFrameByName("trim.png"), trim);

    // A sprite keeps one frame alive; the purge takes the other and the sheet
    // stops counting as held.
    Sprite* user = Sprite::createWithSpriteFrame(turn);
    // The sprite comes back held only by the pool, so without this the drain below would destroy
    // it, and its hold on the turn frame with it.
    user->retain();
    // The pool still holds both new frames up to here, so a purge before the drain would find none
    // unused.
    AutoreleasePool::getInstance().clear();
    frames->removeUnusedSpriteFrames();
    EXPECT_EQ(frames->findSpriteFrame("trim.png"), nullptr);
    EXPECT_EQ(frames->findSpriteFrame("turn.png"), turn);
    // Losing one of its two frames is enough; if the sheet still counted as held, the add below
    // would do nothing and trim.png would stay missing.
    EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded("sheet.plist"));

    ASSERT_TRUE(frames->addSpriteFramesWithFile("sheet.plist"));
    // Looked up again because the earlier trim pointer belonged to the purged frame and must not
    // be used any more.
    SpriteFrame* reloaded = frames->getSpriteFrameByName("trim.png");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->getOriginalSize(), Size(8, 7));
    EXPECT_TRUE(frames->isSpriteFramesWithFileLoaded("sheet.plist"));
    // With the sprite gone, no user is left for the turn frame, so the next purge can take the
    // whole sheet.
    user->release();
    AutoreleasePool::getInstance().clear();  // frames made this frame are pool-held until the drain

    // Frames first, then textures: a texture held only by purged frames goes
    // in the same round.
    purgeUnusedSpriteFramesAndTextures();
    EXPECT_EQ(frames->getSpriteFrameCount(), 0u);
    // This lookup does not load anything, so null means the texture has left the cache.
    EXPECT_EQ(textures->getTextureForKey("sheet.png"), nullptr);
    ASSERT_TRUE(frames->addSpriteFramesWithFile("sheet.plist"));
    EXPECT_EQ(frames->getSpriteFrameCount(), 2u);
}

// Removal by name or by sheet takes frames out even while the pool holds them, so unlike the purge
// it needs no drain first.
TEST_F(SheetTest, RemovingOneFrameByNameOrTheSheetAlsoForgetsTheSheet) {
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    ASSERT_TRUE(frames->addSpriteFramesWithFile("sheet.plist"));
    frames->removeSpriteFrameByName("turn.png");
    // The sheet is now incomplete and must stop counting as held, so that the next add reads it
    // again and brings turn.png back.
    EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded("sheet.plist"));
    ASSERT_TRUE(frames->addSpriteFramesWithFile("sheet.plist"));
    EXPECT_NE(frames->findSpriteFrame("turn.png"), nullptr);
    frames->removeSpriteFramesFromFile("sheet.plist");
    EXPECT_EQ(frames->getSpriteFrameCount(), 0u);
    EXPECT_FALSE(frames->isSpriteFramesWithFileLoaded("sheet.plist"));
}

TEST_F(SheetTest, ThePictureIsFoundBesideTheSheetAndMayNotLeaveItsFolder) {
    std::string dir = mediatest::scratchDir("sheet");
    std::string sub = dir + "/pack";
    // The -p switch makes mkdir succeed when the folder is already there from an earlier run.
    ASSERT_EQ(std::system(("mkdir -p '" + sub + "'").c_str()), 0);
    std::string picture = mediatest::readFile(mediatest::mediaDir() + "/sheet.png");
    std::string xml = mediatest::readFile(mediatest::mediaDir() + "/sheet.plist");
    mediatest::writeFile(sub + "/pack.png", picture);
    // Builds a copy of the fixture sheet that names another picture. The name must not be
    // sheet.png itself, or the loop would keep finding its own replacement.
    auto withName = [&](const std::string& name) {
        std::string s = xml;
        // The angle brackets limit the match to whole element texts, and 11 is the length of
        // ">sheet.png<" with both of them.
        for (size_t at = s.find(">sheet.png<"); at != std::string::npos; at = s.find(">sheet.png<"))
            s.replace(at, 11, ">" + name + "<");
        return s;
    };
    mediatest::writeFile(sub + "/good.plist", withName("pack.png"));
    // This path leads back to the picture that exists, so the refusal has to come from leaving the
    // folder and not from a missing file. The absolute path below works the same way.
    mediatest::writeFile(sub + "/escape.plist", withName("../pack/pack.png"));
    mediatest::writeFile(sub + "/absolute.plist", withName(sub + "/pack.png"));
    mediatest::writeFile(sub + "/nopicture.plist", withName("absent.png"));
    // The search path is the parent of pack, so the sheets are found as pack/... while the picture
    // must be looked for beside them.
    FileUtils::getInstance().setSearchPaths({dir + "/"});

    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    ASSERT_TRUE(frames->addSpriteFramesWithFile("pack/good.plist"));
    EXPECT_EQ(frames->getSpriteFrameByName("trim.png")->getTexture()->getPath(), sub + "/pack.png");
    // Empties the cache so that the final count of zero speaks only for the refused sheets.
    frames->removeSpriteFrames();
    EXPECT_FALSE(frames->addSpriteFramesWithFile("pack/escape.plist"));
    EXPECT_FALSE(frames->addSpriteFramesWithFile("pack/absolute.plist"));
    EXPECT_FALSE(frames->addSpriteFramesWithFile("pack/nopicture.plist"));
    EXPECT_FALSE(frames->addSpriteFramesWithFile("pack/none.plist"));
    // None of the refused sheets may leave frames behind, including those whose text parsed well.
    EXPECT_EQ(frames->getSpriteFrameCount(), 0u);
}

TEST_F(SheetTest, FramesOutsideTheirPictureAreSkipped) {
    Texture2D* texture = TextureCache::getInstance()->addImage("sheet.png");  // 10 x 5
    ASSERT_NE(texture, nullptr);
    // The picture is 10 wide, so "inside" ends at 6 + 4 = 10 and fits, while "wide" ends at 11.
    // Rotation swaps the sides in the picture: "turned" covers 4x5 and ends at 10, "turnedout"
    // covers 5x4 and ends at 11.
    std::string xml = sheetXml(
        "<key>inside</key><dict><key>frame</key><string>{{6,0},{4,5}}</string></dict>"
        "<key>wide</key><dict><key>frame</key><string>{{7,0},{4,5}}</string></dict>"
        "<key>turned</key><dict><key>frame</key><string>{{6,0},{5,4}}</string><key>rotated</key><true/></dict>"
        "<key>turnedout</key><dict><key>frame</key><string>{{6,0},{4,5}}</string><key>rotated</key><true/></dict>",
        "<key>metadata</key><dict><key>format</key><integer>2</integer></dict>");
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    // The add still succeeds when some frames are left out, so callers have to look up a frame to
    // know that it is there.
    ASSERT_TRUE(frames->addSpriteFramesWithFileContent(xml, texture));
    EXPECT_NE(frames->findSpriteFrame("inside"), nullptr);
    EXPECT_NE(frames->findSpriteFrame("turned"), nullptr);
    EXPECT_EQ(frames->findSpriteFrame("wide"), nullptr);
    EXPECT_EQ(frames->findSpriteFrame("turnedout"), nullptr);
}

// ---- sprites -----------------------------------------------------------------

struct Drawn {
    // Kept in the order the sprite emits them, which the corner names below rely on as indexes.
    Vertex v[4];
    Texture2D* texture;
};

// Visits the node with a fresh list and copies out its quad. It suits only nodes that yield a
// single command of four vertices.
Drawn drawOnce(Node* node, const VisitState& state = VisitState()) {
    DrawList list;
    node->visit(list, state);
    Drawn d{};
    EXPECT_EQ(list.commands().size(), 1u);
    // The fatal gtest checks need a void function, so this returns by hand and avoids indexing an
    // empty list. The caller then gets zeroed vertices and a null texture.
    if (list.commands().size() != 1u) return d;
    const DrawCommand& c = list.commands()[0];
    EXPECT_EQ(c.vertexCount, 4u);
    // Vertices of all commands share one array, so the command's own start has to be added.
    for (int i = 0; i < 4; ++i) d.v[i] = list.vertices()[c.firstVertex + static_cast<uint32_t>(i)];
    d.texture = c.texture;
    return d;
}

// Texel colour a little inside the given corner (uv of a corner is a texel edge).
uint32_t sampleNearCorner(const Drawn& d, int corner) {
    // The average of the four corners is the middle of the quad's texture area, whichever way the
    // frame is turned or flipped.
    float cu = 0.f, cv = 0.f;
    for (const Vertex& v : d.v) {
        cu += v.u / 4.f;
        cv += v.v / 4.f;
    }
    const Vertex& c = d.v[corner];
    // Moves a fifth of the way to the middle. For u from 0 to 0.4 in a picture 10 wide, the ends
    // become 0.04 and 0.36, which truncate to texels 0 and 3 instead of 0 and 4.
    float u = c.u + (cu - c.u) * 0.2f, v = c.v + (cv - c.v) * 0.2f;
    return d.texture->getPixelRGBA(static_cast<int>(u * d.texture->getPixelsWide()),
                                   static_cast<int>(v * d.texture->getPixelsHigh()));
}

// The values must follow the emission order of the vertices, from the corner with the lowest x and
// y to the one with the highest.
enum { BL, BR, TL, TR };

TEST_F(SpriteTest, ContentSizeAndBoundingBoxFollowAnchorAndScale) {
    Sprite* s = Sprite::create("rgba_2x2.png");
    ASSERT_NE(s, nullptr);
    EXPECT_NE(dynamic_cast<Sprite*>(static_cast<Node*>(s)), nullptr);
    EXPECT_EQ(s->getContentSize(), Size(2, 2));
    EXPECT_EQ(s->getAnchorPoint(), Vec2(0.5f, 0.5f));
    s->setPosition(10, 20);
    s->setScale(3.f);
    // The 2x2 picture scaled by 3 is 6x6, and the centred anchor puts its corner 3 below the
    // position on each axis: 10 - 3 = 7 and 20 - 3 = 17.
    EXPECT_EQ(s->getBoundingBox(), Rect(7, 17, 6, 6));
    s->setAnchorPoint(Vec2(0, 0));
    EXPECT_EQ(s->getBoundingBox(), Rect(10, 20, 6, 6));
    s->setScaleY(0.5f);
    // Only the height follows the new scale, 2 * 0.5 = 1; the width keeps the factor 3.
    EXPECT_EQ(s->getBoundingBox(), Rect(10, 20, 6, 1));

    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
    Sprite* trimmed = Sprite::createWithSpriteFrameName("trim.png");
    ASSERT_NE(trimmed, nullptr);
    EXPECT_EQ(trimmed->getContentSize(), Size(8, 7)) << "the untrimmed size, not the 4x3 pixels";
    trimmed->setPosition(100, 100);
    // Half of the untrimmed 8x7 is taken off the position: 100 - 4 = 96 and 100 - 3.5 = 96.5.
    EXPECT_EQ(trimmed->getBoundingBox(), Rect(96, 96.5f, 8, 7));
    Sprite* turned = Sprite::createWithSpriteFrameName("turn.png");
    EXPECT_EQ(turned->getContentSize(), Size(3, 5));

    // A missing frame or picture gives null and not an empty sprite, so callers must check the
    // result.
    EXPECT_EQ(Sprite::createWithSpriteFrameName("no-such-frame.png"), nullptr);
    EXPECT_EQ(Sprite::create("no-such-picture.png"), nullptr);
}

TEST_F(SpriteTest, TrimmedFramesSitAtTheirOffsetAndFlipsMirrorThem) {
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
    Sprite* s = Sprite::createWithSpriteFrameName("trim.png");
    // With the anchor at zero and no position set, vertex positions can be read directly as places
    // in the 8x7 box.
    s->setAnchorPoint(Vec2(0, 0));
    struct Case {
        bool flipX, flipY;
        // The frame is centred and then moved by its offset (1,-1): x = (8 - 4) / 2 + 1 = 3 and y
        // = (7 - 3) / 2 - 1 = 1. A flip reverses the offset on its axis, giving x = 1 or y = 3.
        Rect box;        // where the 4x3 pixels land in the 8x7 box
        int redCorner;   // the red top-left texel shows near this corner
    } cases[] = {
        {false, false, Rect(3, 1, 4, 3), TL},
        {true, false, Rect(1, 1, 4, 3), TR},
        {false, true, Rect(3, 3, 4, 3), BL},
        {true, true, Rect(1, 3, 4, 3), BR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flipX " << c.flipX << " flipY " << c.flipY);
        // The same sprite is used for all cases, so both flags are set each time to clear what the
        // last case left.
        s->setFlippedX(c.flipX);
        s->setFlippedY(c.flipY);
        Drawn d = drawOnce(s);
        // Corner positions keep their order under a flip; the mirroring shows in the texture
        // coordinates, which the colour samples below check.
        EXPECT_EQ(d.v[BL].pos, c.box.origin);
        EXPECT_EQ(d.v[TR].pos, Vec2(c.box.getMaxX(), c.box.getMaxY()));
        EXPECT_EQ(d.v[BR].pos, Vec2(c.box.getMaxX(), c.box.getMinY()));
        for (int corner : {BL, BR, TL, TR})
            EXPECT_EQ(sampleNearCorner(d, corner), corner == c.redCorner ? 0xff0000ffu : 0x808080ffu)
                << "corner " << corner;
    }
}

// The four corners of this frame have different colours, so a turn in the wrong direction or a
// mirrored picture would show.
TEST_F(SpriteTest, RotatedFramesAreDrawnUpright) {
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
    Sprite* s = Sprite::createWithSpriteFrameName("turn.png");
    s->setAnchorPoint(Vec2(0, 0));
    Drawn d = drawOnce(s);
    EXPECT_EQ(d.v[BL].pos, Vec2(0, 0));
    // The quad is 3 wide and 5 high even though the frame lies on its side in the sheet.
    EXPECT_EQ(d.v[TR].pos, Vec2(3, 5));
    EXPECT_EQ(sampleNearCorner(d, BL), 0xff0000ffu);
    EXPECT_EQ(sampleNearCorner(d, TL), 0x00ff00ffu);
    EXPECT_EQ(sampleNearCorner(d, BR), 0x0000ffffu);
    EXPECT_EQ(sampleNearCorner(d, TR), 0xffff00ffu);
    s->setFlippedX(true);
    d = drawOnce(s);
    // The flip swaps left and right after the frame is upright: the lower left now shows the
    // former lower right, and the upper right the former upper left.
    EXPECT_EQ(sampleNearCorner(d, BL), 0x0000ffffu);
    EXPECT_EQ(sampleNearCorner(d, TR), 0x00ff00ffu);
}

// Two plain nodes stand above the sprite, so the values have to pass through a level that draws
// nothing.
TEST_F(SpriteTest, CascadedColourAndOpacityReachTheVertices) {
    Node* parent = Node::create();
    Node* middle = Node::create();
    Sprite* s = Sprite::create("rgba_2x2.png");
    parent->addChild(middle);
    middle->addChild(s);
    parent->setOpacity(128);
    middle->setOpacity(128);
    s->setOpacity(255);
    parent->setColor(Color3B(255, 0, 255));
    s->setColor(Color3B(255, 255, 128));
    s->setBlendFunc(BlendFunc::ADDITIVE);
    parent->setPosition(50, 60);
    parent->setRotation(90.f);  // clockwise: +x turns to -y

    DrawList list;
    parent->visit(list, VisitState());
    ASSERT_EQ(list.commands().size(), 1u);
    EXPECT_EQ(list.commands()[0].blendFunc, BlendFunc::ADDITIVE);
    const Vertex& bl = list.vertices()[0];
    // Colours multiply per channel, so (255,0,255) with (255,255,128) gives (255,0,128). Opacity
    // does the same: 128 * 128 / 255 is about 64, and the sprite's own 255 leaves it there.
    EXPECT_EQ(bl.color, Color4B(255, 0, 128, 64));
    // The sprite's centre sits at the parent's origin; its (-1,-1) corner turns to (-1, +1).
    EXPECT_NEAR(bl.pos.x, 49.f, 1e-4f);
    // The corner lands at (50 - 1, 60 + 1). The small tolerance is there because the turn goes
    // through floating-point sine and cosine.
    EXPECT_NEAR(bl.pos.y, 61.f, 1e-4f);

    middle->setCascadeOpacityEnabled(false);
    // Without clearing, index 0 would still be the vertex from the first visit.
    list.clear();
    parent->visit(list, VisitState());
    EXPECT_EQ(list.vertices()[0].color.a, 255) << "below a non-cascading node only the sprite's own opacity counts";
}

TEST_F(SpriteTest, EmptySpritesDrawNothingUntilGivenAFrame) {
    Sprite* s = Sprite::create();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getContentSize(), Size(0, 0));
    EXPECT_EQ(s->getTexture(), nullptr);
    EXPECT_EQ(s->getSpriteFrame(), nullptr);
    // The list is reused further down without clearing, so the later count of one command also
    // depends on this visit adding none.
    DrawList list;
    s->visit(list, VisitState());
    EXPECT_TRUE(list.commands().empty());

    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("sheet.plist"));
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName("trim.png");
    s->setSpriteFrame(frame);
    EXPECT_EQ(s->getContentSize(), Size(8, 7));
    EXPECT_TRUE(s->isFrameDisplayed(frame));
    // A sprite given a frame returns that same object and does not build a new one.
    EXPECT_EQ(s->getSpriteFrame(), frame);
    s->visit(list, VisitState());
    EXPECT_EQ(list.commands().size(), 1u);

    // A file sprite answers a frame describing what it shows.
    Sprite* file = Sprite::create("rgba_2x2.png");
    SpriteFrame* f = file->getSpriteFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getRect(), Rect(0, 0, 2, 2));
    EXPECT_TRUE(file->isFrameDisplayed(f));
    // The check has to tell frames apart by what they show, so a frame from another picture is
    // refused.
    EXPECT_FALSE(file->isFrameDisplayed(frame));
    // setTexture also takes a file name, so the cast picks the texture version for a null
    // argument.
    file->setTexture(static_cast<Texture2D*>(nullptr));
    EXPECT_EQ(file->getContentSize(), Size(0, 0));
}

TEST_F(SpriteTest, FramesAndSpritesRetainTheirTexture) {
    Texture2D* t = TextureCache::getInstance()->addImage("rgba_2x2.png");
    ASSERT_NE(t, nullptr);
    // Taken after the load, so references held by the cache do not matter and only the changes
    // below count.
    unsigned base = t->getReferenceCount();
    SpriteFrame* f = SpriteFrame::createWithTexture(t, Rect(0, 0, 1, 1));
    EXPECT_EQ(t->getReferenceCount(), base + 1);
    Sprite* s = Sprite::createWithSpriteFrame(f);
    // The sprite takes a reference of its own besides the one its frame holds.
    EXPECT_EQ(t->getReferenceCount(), base + 2);
    s->setTexture("gray_3x1.png");
    // Switching pictures gives up the sprite's reference at once; what remains above the base is
    // the frame's.
    EXPECT_EQ(t->getReferenceCount(), base + 1);
    // The pool holds the new frame and sprite, so the drain destroys them and the frame's
    // reference goes too.
    AutoreleasePool::getInstance().clear();
    EXPECT_EQ(t->getReferenceCount(), base);
}

}  // namespace
