// Skeleton data: the atlas reader (both region syntaxes, rotation, trimming),
// the JSON reader (both skin shapes, every curve form, rejection of malformed
// files), Bezier curves, bone world transforms and animation poses.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/media/Image.h"
#include "engine/skeleton/AnimationState.h"
#include "engine/skeleton/Atlas.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/skeleton/SkeletonData.h"

using namespace engine;
using namespace engine::skeleton;

namespace {

// Ends in a slash because the tests append bare file names to it.
const std::string kDir = std::string(RIBBO_TEST_DATA_DIR) + "/skeleton/";

// Binary mode hands the parsers the bytes exactly as stored, line endings included. A file that
// cannot be opened gives an empty string, so a missing fixture shows up as a parse failure in the
// caller.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a void function; after a
// failure the test carries on with whatever was parsed. Callers keep the result in a local that
// outlives the skeleton data, since attachments hold pointers to the atlas's own regions.
Atlas loadAtlas() {
    Atlas atlas;
    std::string error;
    EXPECT_TRUE(Atlas::parse(readFile(kDir + "hero.atlas"), atlas, error)) << error;
    return atlas;
}

// The returned data refers to regions inside the given atlas, so never pass a temporary. A scale
// of 1 keeps the file's own units; DataScaleScalesPositionsSizesAndTranslations passes 0.5.
std::shared_ptr<SkeletonData> loadData(const Atlas& atlas, const std::string& file, float scale = 1.f) {
    auto data = std::make_shared<SkeletonData>();
    std::string error;
    EXPECT_TRUE(parseSkeletonJson(readFile(kDir + file), atlas, scale, *data, error)) << error;
    return data;
}

}  // namespace

// ---- atlas --------------------------------------------------------------------------

TEST(SkeletonAtlas, ReadsBothPagesAndBothRegionSyntaxes) {
    Atlas atlas = loadAtlas();
    ASSERT_EQ(atlas.getPages().size(), 2u);
    EXPECT_EQ(atlas.getPages()[0].name, "hero1.png");
    EXPECT_EQ(atlas.getPages()[0].width, 64);
    EXPECT_FALSE(atlas.getPages()[0].premultipliedAlpha);
    EXPECT_EQ(atlas.getPages()[1].name, "hero2.png");
    EXPECT_EQ(atlas.getPages()[1].height, 64);
    EXPECT_TRUE(atlas.getPages()[1].premultipliedAlpha);

    struct Row {
        const char* name;
        int page, x, y, w, h, origW, origH, offX, offY, degrees;
    };
    // Width and height are those of the upright picture, even for a turned region: hand_alt is
    // listed as 25 x 5 at 90 degrees although it covers 5 x 25 pixels on its page. The original
    // size and offset differ from the packed values when transparent borders were trimmed, as with
    // gem: 8 x 6 packed out of 10 x 10.
    const Row rows[] = {
        {"body", 0, 0, 0, 20, 30, 20, 30, 0, 0, 0},
        {"hand", 0, 30, 2, 24, 4, 25, 5, 1, 1, 0},
        {"hand_alt", 1, 2, 4, 25, 5, 25, 5, 0, 0, 90},
        {"gem", 1, 10, 40, 8, 6, 10, 10, 1, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const AtlasRegion* reg = atlas.findRegion(r.name);
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->page, r.page);
        EXPECT_EQ(reg->x, r.x);
        EXPECT_EQ(reg->y, r.y);
        EXPECT_EQ(reg->width, r.w);
        EXPECT_EQ(reg->height, r.h);
        EXPECT_EQ(reg->originalWidth, r.origW);
        EXPECT_EQ(reg->originalHeight, r.origH);
        EXPECT_EQ(reg->offsetX, r.offX);
        EXPECT_EQ(reg->offsetY, r.offY);
        EXPECT_EQ(reg->degrees, r.degrees);
    }
    // An unknown name must give null, not a fallback region; the skeleton reader's missing region
    // case also ends in a null pointer.
    EXPECT_EQ(atlas.findRegion("missing"), nullptr);
}

// The page picture holds hand_alt turned counter-clockwise, with coloured
// corner pixels of the original picture: each quad corner must sample its own
// corner's colour.
TEST(SkeletonAtlas, RotatedRegionCornersSampleTheOriginalCorners) {
    Atlas atlas = loadAtlas();
    Image page;
    ASSERT_TRUE(page.initWithImageFile(kDir + "hero2.png")) << page.getLastError();
    const AtlasRegion* reg = atlas.findRegion("hand_alt");
    ASSERT_NE(reg, nullptr);
    // Stored area: 5 wide, 25 high.
    const int x0 = reg->x, y0 = reg->y, x1 = reg->x + reg->height - 1, y1 = reg->y + reg->width - 1;
    // Corner order is bottom-left, bottom-right, top-left, top-right, the same order as the u and
    // v arrays. Colours are packed with red in the highest byte and alpha in the lowest.
    const uint32_t expected[4] = {0xFFFFFFFFu /*BL white*/, 0x0000FFFFu /*BR blue*/, 0xFF0000FFu /*TL red*/,
                                  0x00FF00FFu /*TR green*/};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Texture coordinates name the edges of pixels, so a right or bottom edge falls one pixel
        // past the region. With x = 2 and a stored width of 5, the right edge gives pixel 7, and
        // the clamp below brings it back to x1 = 6. Swapped corners would still be caught, because
        // they land on another corner's colour.
        int px = static_cast<int>(std::floor(reg->u[k] * page.getWidth()));
        int py = static_cast<int>(std::floor(reg->v[k] * page.getHeight()));
        px = std::min(std::max(px, x0), x1);
        py = std::min(std::max(py, y0), y1);
        EXPECT_EQ(page.getPixelRGBA(px, py), expected[k]) << "pixel " << px << "," << py;
    }
    // An unrotated region maps straight: bottom-left is (left, bottom).
    const AtlasRegion* body = atlas.findRegion("body");
    // Index 0 is bottom-left and index 3 top-right, with v growing downwards from the top of the
    // page. The region starts at (0, 0) and is 20 x 30, so its bottom edge is at 30/32 and its
    // right edge at 20/64.
    EXPECT_FLOAT_EQ(body->u[0], 0.f);
    EXPECT_FLOAT_EQ(body->v[0], 30.f / 32.f);
    EXPECT_FLOAT_EQ(body->u[3], 20.f / 64.f);
    EXPECT_FLOAT_EQ(body->v[3], 0.f);
}

TEST(SkeletonAtlas, AByteOrderMarkIsNotPartOfThePageName) {
    Atlas atlas;
    std::string error;
    // The text also uses CRLF line ends, so the exact matches on "p.png" and "r" below prove that
    // the carriage return is dropped too. When editing the literal, keep a character that is not a
    // hex digit right after \xBF, or the escape would swallow it.
    ASSERT_TRUE(
        Atlas::parse("\xEF\xBB\xBFp.png\r\nsize: 4,4\r\nr\r\n  xy: 0, 0\r\n  size: 2, 2\r\n", atlas, error))
        << error;
    EXPECT_EQ(atlas.getPages()[0].name, "p.png");
    ASSERT_NE(atlas.findRegion("r"), nullptr);
    SkeletonData d;
    // The JSON reader has to skip the mark as well, since it is not part of the JSON grammar.
    EXPECT_TRUE(parseSkeletonJson("\xEF\xBB\xBF{\"bones\":[{\"name\":\"root\"}]}", atlas, 1.f, d, error))
        << error;
}

// Each reason is a fragment searched for in the error text, so the wording around it may change
// without breaking the test.
TEST(SkeletonAtlas, RejectsMalformedAtlasesWithAReason) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // The bounds cases sit just past the limit: x = 4 plus width 5 reaches 9 on a page 8 wide, and
    // the turned 2 x 9 region needs 9 pixels across.
    const Case cases[] = {
        {"", "no pages"},
        {"size: 4,4\n", "outside any page"},
        {"p.png\nformat: RGBA8888\nr\n  xy: 0, 0\n  size: 1, 1\n", "has no size"},
        {"p.png\nsize: 8,8\nr\n  xy: 4, 4\n  size: 5, 1\n", "outside its page"},
        {"p.png\nsize: 8,8\nr\n  rotate: 45\n", "multiple of 90"},
        {"p.png\nsize: 8,8\nr\n  xy: a, 1\n", "xy needs two numbers"},
        {"p.png\nsize: -8,8\n", "page size"},
        {"p.png\nsize: 8,8\nr\n  bounds: 0, 0, 9\n", "bounds needs four numbers"},
        {"p.png\nsize: 8,8\nr\n  rotate: true\n  xy: 0, 0\n  size: 2, 9\n", "outside its page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Atlas atlas;
        std::string error;
        EXPECT_FALSE(Atlas::parse(c.text, atlas, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Several cases fail after a valid page header has been read, so this checks that a failed
        // parse leaves no half-read pages behind.
        EXPECT_TRUE(atlas.getPages().empty());
    }
}

// ---- JSON -----------------------------------------------------------------------------

TEST(SkeletonJson, BothSkinShapesGiveTheSameAttachments) {
    Atlas atlas = loadAtlas();
    auto fresh = loadData(atlas, "hero.json");
    auto old = loadData(atlas, "hero_oldskins.json");
    // The same checks run on both files, so any difference between the two skin readers fails for
    // one of them.
    for (const auto* d : {fresh.get(), old.get()}) {
        ASSERT_EQ(d->bones.size(), 2u);
        ASSERT_EQ(d->slots.size(), 2u);
        ASSERT_EQ(d->skins.size(), 2u);
        // Skins and attachments are reached by index, so each lookup result is checked for being
        // non-negative before it is used as a subscript.
        ASSERT_GE(d->defaultSkin, 0);
        EXPECT_EQ(d->slots[1].blendMode, BlendMode::Additive);
        // Six hex digits: alpha defaults to opaque.
        EXPECT_FLOAT_EQ(d->slots[1].color.g, 128.f / 255.f);
        EXPECT_FLOAT_EQ(d->slots[1].color.a, 1.f);
        int hand = d->skins[d->defaultSkin].find(1, "hand");
        ASSERT_GE(hand, 0);
        // Compares addresses, not contents: the attachment must point at the atlas's own region.
        EXPECT_EQ(d->attachments[hand].region, atlas.findRegion("hand"));
        // The lookup key is the slot index plus the attachment name. Both skins use the name
        // "hand", but the alt one carries its own path, and it is the path that selects the
        // region.
        int alt = d->skins[d->findSkin("alt")].find(1, "hand");
        ASSERT_GE(alt, 0);
        EXPECT_EQ(d->attachments[alt].path, "hand_alt");
        EXPECT_EQ(d->attachments[alt].region, atlas.findRegion("hand_alt"));
        EXPECT_FLOAT_EQ(d->attachments[alt].color.g, 0.f);
    }
    EXPECT_EQ(fresh->version, "3.8.99");
    EXPECT_EQ(old->version, "3.6.53");
}

TEST(SkeletonJson, ReadsEveryCurveForm) {
    Atlas atlas = loadAtlas();
    auto d = loadData(atlas, "hero.json");
    const Animation* swing = d->findAnimation("swing");
    const Animation* move = d->findAnimation("move");
    const Animation* fade = d->findAnimation("fade");
    ASSERT_TRUE(swing && move && fade);
    EXPECT_FLOAT_EQ(swing->duration, 1.f);
    // A key's curve shapes the span from that key to the next one, so keys[1] being stepped
    // affects the time after it, not before.
    EXPECT_EQ(swing->boneTimelines[0].keys[0].curve.type, Curve::Type::Linear);
    EXPECT_EQ(swing->boneTimelines[0].keys[1].curve.type, Curve::Type::Stepped);
    ASSERT_EQ(move->boneTimelines.size(), 2u);
    // The array lists cx1, cy1, cx2, cy2 in that order.
    const Curve& arrayForm = move->boneTimelines[0].keys[0].curve;
    EXPECT_EQ(arrayForm.type, Curve::Type::Bezier);
    EXPECT_FLOAT_EQ(arrayForm.cx1, 0.25f);
    EXPECT_FLOAT_EQ(arrayForm.cx2, 0.75f);
    // These handles are the ones AnimationsPoseBonesAndSlotsAtKnownTimes rebuilds with
    // sampledBezier for the scale of "move", so a change to the fixture must be made there too.
    const Curve& numberForm = move->boneTimelines[1].keys[0].curve;
    EXPECT_EQ(numberForm.type, Curve::Type::Bezier);
    EXPECT_FLOAT_EQ(numberForm.cx1, 0.5f);
    EXPECT_FLOAT_EQ(numberForm.cy2, 1.f);
    const Curve& memberForm = fade->colorTimelines[0].keys[0].curve;
    EXPECT_EQ(memberForm.type, Curve::Type::Bezier);
    EXPECT_FLOAT_EQ(memberForm.cx1, 0.25f);
    ASSERT_EQ(fade->attachmentTimelines.size(), 1u);
    // A key without an attachment name clears the slot; the pose test sees this as attachment
    // index -1.
    EXPECT_TRUE(fade->attachmentTimelines[0].keys[1].name.empty());
}

TEST(SkeletonJson, CurveArraysFollowTheExportVersion) {
    // The same four numbers: handle fractions up to 3.x, per-channel handles in
    // time and value units from 4.0 (not modelled: played linearly).
    for (const char* version : {"3.8.99", "4.1.17"}) {
        SCOPED_TRACE(version);
        std::string json = std::string(R"({"skeleton":{"spine":")") + version +
                           R"("},"bones":[{"name":"b"}],"animations":{"a":{"bones":{"b":{"rotate":[
            {"time":0,"angle":0,"curve":[0.25,0,0.75,1]},{"time":1,"angle":90}]}}}}})";
        // An empty atlas is enough here because the skeleton has no attachments to look up.
        Atlas atlas;
        SkeletonData d;
        std::string error;
        ASSERT_TRUE(parseSkeletonJson(json, atlas, 1.f, d, error)) << error;
        const Curve& c = d.animations[0].boneTimelines[0].keys[0].curve;
        // The first digit of the version string picks the expected type: 3 gives Bezier, 4 gives
        // Linear, from identical key data.
        EXPECT_EQ(c.type, version[0] == '3' ? Curve::Type::Bezier : Curve::Type::Linear);
    }
}

TEST(SkeletonJson, DataScaleScalesPositionsSizesAndTranslations) {
    Atlas atlas = loadAtlas();
    auto d = loadData(atlas, "hero.json", 0.5f);
    // At scale 1 the arm sits at (10, 20) with length 50, and body is 40 wide with its centre at y
    // = 30. Each of those lengths is halved here, as is the 100 unit translation of "move" further
    // down.
    EXPECT_FLOAT_EQ(d->bones[1].x, 5.f);
    EXPECT_FLOAT_EQ(d->bones[1].y, 10.f);
    EXPECT_FLOAT_EQ(d->bones[1].length, 25.f);
    int body = d->skins[d->defaultSkin].find(0, "body");
    EXPECT_FLOAT_EQ(d->attachments[body].width, 20.f);
    EXPECT_FLOAT_EQ(d->attachments[body].y, 15.f);
    const Animation* move = d->findAnimation("move");
    EXPECT_FLOAT_EQ(move->boneTimelines[0].keys[1].value[0], 50.f);
    // Scale keys are factors, not lengths.
    EXPECT_FLOAT_EQ(move->boneTimelines[1].keys[1].value[0], 2.f);
}

TEST(SkeletonJson, RejectsMalformedSkeletonsWithAReason) {
    const std::string bones = R"("bones":[{"name":"root"}])";
    struct Case {
        std::string text;
        const char* reason;
    };
    // Some cases sit close to valid input: "12345" is one digit short, "zz0000" has the right
    // length but the wrong characters, and 1e999 is well-formed JSON syntax whose value overflows
    // a double.
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[]", "must be an object"},
        {"{}", "no 'bones' array"},
        {R"({"bones":[{"name":"a","parent":"b"}]})", "not defined before it"},
        {R"({"bones":[{"name":"a"},{"name":"a"}]})", "defined twice"},
        {R"({"bones":[{"name":"a","x":"1"}]})", "'x' must be a number"},
        {R"({"bones":[{"name":"a","transform":"sideways"}]})", "unknown transform mode"},
        {"{" + bones + R"(,"slots":[{"name":"s","bone":"nope"}]})", "bone 'nope' is not defined"},
        {"{" + bones + R"(,"slots":[{"name":"s","bone":"root","color":"12345"}]})", "RRGGBB"},
        {"{" + bones + R"(,"slots":[{"name":"s","bone":"root","color":"zz0000"}]})", "hexadecimal"},
        {"{" + bones + R"(,"slots":[{"name":"s","bone":"root","blend":"glow"}]})", "unknown blend mode"},
        {"{" + bones + R"(,"skins":{"default":{"ghost":{}}}})", "slot 'ghost' is not defined"},
        {"{" + bones + R"(,"skins":5})", "array or an object"},
        {"{" + bones + R"(,"animations":{"a":{"bones":{"ghost":{}}}}})", "bone 'ghost' is not defined"},
        {"{" + bones + R"(,"animations":{"a":{"bones":{"root":{"rotate":[{"time":1},{"time":0.5}]}}}}})",
         "not in time order"},
        {"{" + bones + R"(,"animations":{"a":{"bones":{"root":{"rotate":[{"time":-1}]}}}}})",
         "negative key time"},
        {"{" + bones + R"(,"animations":{"a":{"bones":{"root":{"rotate":[{"time":0,"curve":"wobbly"}]}}}}})",
         "unknown curve"},
        {"{" + bones + R"(,"animations":{"a":{"bones":{"root":{"rotate":[{"time":0,"angle":1e999}]}}}}})",
         "must be a number"},
        {"{" + bones + R"(,"animations":{"a":{"bones":{"root":{"rotate":{"time":0}}}}}})", "array of keys"},
    };
    Atlas atlas = loadAtlas();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SkeletonData d;
        std::string error;
        EXPECT_FALSE(parseSkeletonJson(c.text, atlas, 1.f, d, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // Most cases carry a valid bones array and fail later, in slots, skins or animations, so
        // an empty list shows that failure leaves no partly read skeleton in the output.
        EXPECT_TRUE(d.bones.empty());
    }
}

TEST(SkeletonJson, ARegionMissingFromTheAtlasStillCountsInBounds) {
    Atlas atlas = loadAtlas();
    SkeletonData d;
    std::string error;
    ASSERT_TRUE(
        parseSkeletonJson(R"({"bones":[{"name":"root"}],"slots":[{"name":"s","bone":"root","attachment":"x"}],
        "skins":{"default":{"s":{"x":{"width":10,"height":4}}}}})",
                          atlas, 1.f, d, error))
        << error;
    ASSERT_EQ(d.attachments.size(), 1u);
    // A missing picture is not a parse error. The region stays null and the name is recorded in
    // missingRegions, which the asset test expects to be empty.
    EXPECT_EQ(d.attachments[0].region, nullptr);
    EXPECT_EQ(d.missingRegions, std::vector<std::string>{"x"});
    // The skeleton gets a copy of d. Its box comes from the width and height in the JSON, 10 x 4,
    // as there is no region to take a size from.
    Skeleton sk(std::make_shared<SkeletonData>(d));
    Rect b = sk.computeBounds();
    EXPECT_FLOAT_EQ(b.size.width, 10.f);
    EXPECT_FLOAT_EQ(b.size.height, 4.f);
}

// ---- curves ------------------------------------------------------------------------

// Reference: walk the parametric curve finely and read y where x reaches t.
static float sampledBezier(float cx1, float cy1, float cx2, float cy2, float t) {
    // The curve runs from (0, 0) to (1, 1). The search relies on x never decreasing, which holds
    // while cx1 and cx2 stay within 0 to 1, so the first sample to reach t is the right one.
    float prevX = 0.f, prevY = 0.f;
    for (int i = 1; i <= 200000; ++i) {
        float s = i / 200000.f, u = 1.f - s;
        // The term for the start point is zero and is left out. For handles (0.25, 0) and (0.75,
        // 1) at s = 0.5, x = 0.09375 + 0.28125 + 0.125 = 0.5 and y = 0.375 + 0.125 = 0.5.
        float x = 3 * u * u * s * cx1 + 3 * u * s * s * cx2 + s * s * s;
        float y = 3 * u * u * s * cy1 + 3 * u * s * s * cy2 + s * s * s;
        // Interpolates between the last two samples; the equality test avoids dividing by zero
        // when both have the same x.
        if (x >= t) return x == prevX ? y : prevY + (y - prevY) * (t - prevX) / (x - prevX);
        prevX = x;
        prevY = y;
    }
    // Not reached for t up to 1, because the last step has s = 1 and therefore x = 1.
    return 1.f;
}

TEST(SkeletonCurve, BezierMatchesTheParametricCurve) {
    struct Case {
        float cx1, cy1, cx2, cy2;
    };
    // The last case has cy2 above 1, so the curve overshoots: at t = 0.8 it is already past 1. An
    // implementation that clamped its result would miss the tolerance.
    const Case cases[] = {{0.25f, 0.f, 0.75f, 1.f},
                          {0.42f, 0.f, 1.f, 1.f},
                          {0.f, 0.f, 0.58f, 1.f},
                          {0.5f, 0.f, 0.5f, 1.f},
                          {0.1f, 0.9f, 0.2f, 1.3f}};
    for (const Case& c : cases) {
        Curve curve;
        curve.type = Curve::Type::Bezier;
        curve.cx1 = c.cx1;
        curve.cy1 = c.cy1;
        curve.cx2 = c.cx2;
        curve.cy2 = c.cy2;
        for (float t : {0.1f, 0.25f, 0.5f, 0.8f, 0.95f}) {
            SCOPED_TRACE(testing::Message()
                         << c.cx1 << "," << c.cy1 << "," << c.cx2 << "," << c.cy2 << " t=" << t);
            EXPECT_NEAR(curve.apply(t), sampledBezier(c.cx1, c.cy1, c.cx2, c.cy2, t), 1e-3f);
        }
    }
    Curve stepped;
    stepped.type = Curve::Type::Stepped;
    // Stepped keeps the start value through the whole span and jumps only at its very end.
    EXPECT_EQ(stepped.apply(0.99f), 0.f);
    EXPECT_EQ(stepped.apply(1.f), 1.f);
}

// ---- poses ---------------------------------------------------------------------------

TEST(SkeletonPose, SetupPoseWorldTransformsAndBounds) {
    Atlas atlas = loadAtlas();
    // World transforms are read without calling updateWorldTransform, so the constructor must
    // already leave the skeleton in its computed setup pose.
    Skeleton sk(loadData(atlas, "hero.json"));
    const Bone& arm = sk.getBones()[1];
    EXPECT_FLOAT_EQ(arm.worldX, 10.f);
    EXPECT_FLOAT_EQ(arm.worldY, 20.f);
    // body: 40 x 60 centred at (0, 30); hand: 50 x 10 from the arm's origin.
    Rect b = sk.computeBounds();
    // Body spans x -20 to 20 and y 0 to 60; the hand spans x 10 to 60 and y 15 to 25. The left,
    // top and bottom of the union come from body, the right side from the hand.
    EXPECT_NEAR(b.getMinX(), -20.f, 1e-4f);
    EXPECT_NEAR(b.getMaxX(), 60.f, 1e-4f);
    EXPECT_NEAR(b.getMinY(), 0.f, 1e-4f);
    EXPECT_NEAR(b.getMaxY(), 60.f, 1e-4f);
    // The hand region is trimmed (24 x 4 of 25 x 5, offset 1, 1): its quad
    // covers only the packed part, at 2 units per pixel.
    Vec2 v[4];
    ASSERT_TRUE(sk.getAttachmentVertices(1, v));
    // The untrimmed hand starts at (10, 15). One trimmed pixel at the left and bottom moves the
    // corner by 2 units each way, to (12, 17). The far corner is unmoved at (60, 25), since offset
    // 1 plus 24 x 4 pixels reaches the full 25 x 5.
    EXPECT_NEAR(v[0].x, 10.f + 2.f, 1e-4f);
    EXPECT_NEAR(v[0].y, 20.f - 3.f, 1e-4f);
    EXPECT_NEAR(v[3].x, 10.f + 50.f, 1e-4f);
    EXPECT_NEAR(v[3].y, 20.f + 5.f, 1e-4f);
}

TEST(SkeletonPose, AnimationsPoseBonesAndSlotsAtKnownTimes) {
    Atlas atlas = loadAtlas();
    auto data = loadData(atlas, "hero.json");
    struct Case {
        const char* animation;
        float time;
        float armX, armY, armRotation, armScaleX;
    };
    // move: the symmetric ease-in-out is exactly half way at 0.5.
    const float easedQuarter = sampledBezier(0.25f, 0.f, 0.75f, 1.f, 0.25f);
    // Scale runs from 1 to 2, so the eased fraction is added to 1.
    const float scaleQuarter = 1.f + sampledBezier(0.5f, 0.f, 0.5f, 1.f, 0.25f);
    // Translation keys add to the setup position (10, 20). Halfway through "move", half of (100,
    // 50) gives (60, 45). "swing" turns linearly from 0 to 90 degrees by 0.5, so 0.25 gives 45.
    const Case cases[] = {
        {"swing", 0.f, 10, 20, 0, 1},
        {"swing", 0.25f, 10, 20, 45, 1},
        {"swing", 0.5f, 10, 20, 90, 1},
        {"swing", 0.75f, 10, 20, 90, 1},  // stepped: holds until the next key
        {"swing", 1.f, 10, 20, 180, 1},
        {"swing", 5.f, 10, 20, 180, 1},  // past the end: the last key
        {"move", 0.5f, 60, 45, 0, 1.5f},
        {"move", 0.25f, 10 + 100 * easedQuarter, 20 + 50 * easedQuarter, 0, scaleQuarter},
        {"move", 1.f, 110, 70, 0, 2.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.animation << " @ " << c.time);
        // A new skeleton for each case keeps one pose from leaking into the next.
        Skeleton sk(data);
        applyAnimation(*data->findAnimation(c.animation), sk, c.time);
        // Applying an animation sets the local pose; the world values read below are up to date
        // only after this call.
        sk.updateWorldTransform();
        const Bone& arm = sk.getBones()[1];
        EXPECT_NEAR(arm.worldX, c.armX, 1e-2f);
        EXPECT_NEAR(arm.worldY, c.armY, 1e-2f);
        float rot = arm.getWorldRotationX();
        // 180 and -180 degrees are the same direction, and rounding can yield either, so values
        // near -180 are moved up to match the expected 180.
        if (rot < -90.f) rot += 360.f;
        EXPECT_NEAR(rot, c.armRotation, 1e-2f);
        // (a, c) is the bone's x axis in world space, so its length is the x scale whatever the
        // rotation.
        EXPECT_NEAR(std::hypot(arm.a, arm.c), c.armScaleX, 1e-3f);
    }

    // Slot timelines: colour eased by the member-form curve, attachment cleared at 0.5.
    Skeleton sk(data);
    const Animation& fade = *data->findAnimation("fade");
    applyAnimation(fade, sk, 0.5f);
    EXPECT_NEAR(sk.getSlots()[1].color.a, 0.5f, 1e-3f);
    EXPECT_EQ(sk.getSlots()[1].attachment, -1);
    // Goes back in time on the same skeleton: the attachment cleared at 0.5 must return, so the
    // pose depends on the time given and not on earlier calls.
    applyAnimation(fade, sk, 0.25f);
    EXPECT_NEAR(sk.getSlots()[1].color.a, 1.f - sampledBezier(0.25f, 0.f, 0.75f, 1.f, 0.25f), 1e-3f);
    EXPECT_GE(sk.getSlots()[1].attachment, 0);
    // The hand gone, the box is the body's alone.
    applyAnimation(fade, sk, 0.9f);
    sk.updateWorldTransform();
    EXPECT_NEAR(sk.computeBounds().getMaxX(), 20.f, 1e-4f);
}

TEST(SkeletonPose, SkinsSwapAttachmentsWithDefaultFallback) {
    Atlas atlas = loadAtlas();
    auto data = loadData(atlas, "hero.json");
    Skeleton sk(data);
    ASSERT_TRUE(sk.setSkin("alt"));
    // A slot stores an index into the data's attachment list. The skin change takes effect at
    // once, without applying an animation.
    EXPECT_EQ(data->attachments[sk.getSlots()[1].attachment].path, "hand_alt");
    // "alt" has no body: it comes from the default skin.
    ASSERT_GE(sk.getSlots()[0].attachment, 0);
    EXPECT_EQ(data->attachments[sk.getSlots()[0].attachment].name, "body");
    EXPECT_FALSE(sk.setSkin("nope"));
}

TEST(SkeletonPose, TransformModesInheritTheDocumentedParts) {
    // Parent turned 90 degrees and scaled 2 x 3; child at (10, 0) with no turn of its own.
    struct Case {
        const char* mode;
        float rotation;  // child's world x-axis angle
        float scaleX;    // length of the child's world x axis
        float scaleY;    // length of its y axis
    };
    // In normal mode the child's x axis becomes (0, 2) and its y axis (-3, 0): the parent's turn
    // and both its scales. The other modes drop the turn, the scale or both.
    const Case cases[] = {
        {"normal", 90.f, 2.f, 3.f},
        {"onlyTranslation", 0.f, 1.f, 1.f},
        {"noRotationOrReflection", 0.f, 2.f, 3.f},
        {"noScale", 90.f, 1.f, 1.f},
        {"noScaleOrReflection", 90.f, 1.f, 1.f},
    };
    Atlas atlas;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string json = std::string(R"({"bones":[{"name":"p","rotation":90,"scaleX":2,"scaleY":3},
            {"name":"c","parent":"p","x":10,"transform":")") +
                           c.mode + R"("}]})";
        auto d = std::make_shared<SkeletonData>();
        std::string error;
        ASSERT_TRUE(parseSkeletonJson(json, atlas, 1.f, *d, error)) << error;
        Skeleton sk(d);
        const Bone& child = sk.getBones()[1];
        // The position always follows the parent's full transform: (10, 0) -> (0, 20).
        EXPECT_NEAR(child.worldX, 0.f, 1e-4f);
        EXPECT_NEAR(child.worldY, 20.f, 1e-4f);
        EXPECT_NEAR(child.getWorldRotationX(), c.rotation, 1e-3f);
        EXPECT_NEAR(std::hypot(child.a, child.c), c.scaleX, 1e-4f);
        EXPECT_NEAR(std::hypot(child.b, child.d), c.scaleY, 1e-4f);
    }
    // Older exports: the inherit booleans.
    auto d = std::make_shared<SkeletonData>();
    std::string error;
    ASSERT_TRUE(parseSkeletonJson(
        R"({"bones":[{"name":"p"},{"name":"c","parent":"p","inheritScale":false}]})", atlas, 1.f, *d, error));
    // With inheritScale false and the other flags absent, the child still follows the parent's
    // rotation, which matches NoScale.
    EXPECT_EQ(d->bones[1].transformMode, TransformMode::NoScale);
    // Parses into the same object again. Bone 1 must now show the new mode, so parsing replaces
    // earlier contents instead of appending to them.
    ASSERT_TRUE(
        parseSkeletonJson(R"({"bones":[{"name":"p"},{"name":"c","parent":"p","inherit":"onlyTranslation"}]})",
                          atlas, 1.f, *d, error));
    EXPECT_EQ(d->bones[1].transformMode, TransformMode::OnlyTranslation);
}

TEST(SkeletonPose, ShearTiltsTheYAxis) {
    Atlas atlas;
    auto d = std::make_shared<SkeletonData>();
    std::string error;
    ASSERT_TRUE(parseSkeletonJson(R"({"bones":[{"name":"b"}],"animations":{"s":{"bones":{"b":{"shear":[
        {"time":0,"x":0,"y":0},{"time":1,"x":0,"y":-30}]}}}}})",
                                  atlas, 1.f, *d, error))
        << error;
    Skeleton sk(d);
    applyAnimation(*d->findAnimation("s"), sk, 1.f);
    sk.updateWorldTransform();
    const Bone& b = sk.getBones()[0];
    // (b, d) is the y axis in world space. It normally points at 90 degrees, and a y shear of -30
    // tilts it to 60, while the x axis checked next stays at 0.
    EXPECT_NEAR(radiansToDegrees(std::atan2(b.d, b.b)), 60.f, 1e-3f);
    EXPECT_NEAR(b.getWorldRotationX(), 0.f, 1e-4f);
}
