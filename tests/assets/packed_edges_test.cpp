// Linear filtering at the edge of a packed picture reads one texel beyond it. The pipeline
// fills that ring so the edge never mixes with the page's clear padding (a dark or faded
// line where two background pictures meet, a fringe around frames):
//  - on every sheet and skeleton page, the ring around each packed picture carries the
//    picture's edge (its own pixel where the picture ends, its colour at alpha 0 where
//    trimming cut clear pixels away) and never reaches into a neighbour;
//  - through the GL renderer, the two pictures of every background layer stacked as the
//    play scene stacks them, moved by a fraction of a pixel, look exactly like the same
//    stack at a whole pixel moved by that fraction: no row at the join is darker.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/media/Image.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/skeleton/Atlas.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

const std::string kAssets = RIBBO_ASSET_DIR;
const std::string kPictures = kAssets + "/images/1136x640/";

std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::shared_ptr<cJSON> manifest() {
    return std::shared_ptr<cJSON>(cJSON_Parse(readText(RIBBO_ASSET_SOURCE_DIR "/manifest.json").c_str()), cJSON_Delete);
}
const cJSON* get(const cJSON* o, const char* k) { return cJSON_GetObjectItemCaseSensitive(o, k); }

struct Packed {
    std::string name;
    int x, y, w, h;
    // Sides where the packed pixels end the picture (the others were trimmed off).
    bool left = true, top = true, right = true, bottom = true;
};

struct Pixel {
    uint8_t r, g, b, a;
};
Pixel pixel(const Image& img, int x, int y) {
    const uint32_t v = img.getPixelRGBA(x, y);
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Checks the ring around every packed picture of one page; answers the number of bad pixels.
int checkRing(const std::string& pageName, const Image& page, const std::vector<Packed>& parts) {
    int bad = 0;
    auto inside = [](const Packed& p, int x, int y) { return x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h; };
    for (const Packed& p : parts) {
        int wrong = 0, intruding = 0;
        std::string first;
        for (int y = p.y - 1; y <= p.y + p.h; ++y) {
            for (int x = p.x - 1; x <= p.x + p.w; ++x) {
                if (inside(p, x, y) || x < 0 || y < 0 || x >= page.getWidth() || y >= page.getHeight()) continue;
                for (const Packed& o : parts)
                    if (&o != &p && inside(o, x, y)) ++intruding;
                const int ex = std::clamp(x, p.x, p.x + p.w - 1), ey = std::clamp(y, p.y, p.y + p.h - 1);
                const Pixel ring = pixel(page, x, y), edge = pixel(page, ex, ey);
                const bool border = (x >= p.x || p.left) && (x < p.x + p.w || p.right) && (y >= p.y || p.top) &&
                                    (y < p.y + p.h || p.bottom);
                // Where the edge shows, the ring has its colour: a clear black ring darkens it.
                bool ok = edge.a == 0 || (ring.r == edge.r && ring.g == edge.g && ring.b == edge.b);
                ok = ok && ring.a == (border ? edge.a : 0);
                if (!ok && wrong++ == 0) {
                    char buf[160];
                    std::snprintf(buf, sizeof buf, "(%d,%d) is %02x%02x%02x%02x beside edge %02x%02x%02x%02x", x, y,
                                  ring.r, ring.g, ring.b, ring.a, edge.r, edge.g, edge.b, edge.a);
                    first = buf;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << pageName << " " << p.name << ": " << wrong << " ring pixels off, first " << first;
        EXPECT_EQ(intruding, 0) << pageName << " " << p.name << ": its ring covers another picture";
        bad += wrong + intruding;
    }
    return bad;
}

TEST(PackedEdges, EverySheetFrameIsRingedByItsOwnEdge) {
    auto m = manifest();
    ASSERT_TRUE(m);
    int sheets = 0, trimmedSides = 0;
    const cJSON* sh;
    cJSON_ArrayForEach(sh, get(m.get(), "sheets")) {
        const std::string plist = kPictures + sh->string;
        SheetInfo info;
        std::string err;
        ASSERT_TRUE(parseSpriteSheet(readText(plist), info, err)) << sh->string << ": " << err;
        Image page;
        const std::string pagePath = (fs::path(plist).parent_path() / info.textureFileName).string();
        ASSERT_TRUE(page.initWithImageFile(pagePath)) << pagePath;
        std::vector<Packed> parts;
        for (const SheetFrameInfo& f : info.frames) {
            ASSERT_FALSE(f.rotated) << f.name;
            Packed p{f.name, int(f.rect.origin.x), int(f.rect.origin.y), int(f.rect.size.width),
                     int(f.rect.size.height)};
            // Where the trimmed pixels sat in the original (offset: centre to centre, y up).
            const double left = (f.originalSize.width - p.w) / 2.0 + f.offset.x;
            const double top = (f.originalSize.height - p.h) / 2.0 - f.offset.y;
            p.left = std::lround(left) == 0;
            p.top = std::lround(top) == 0;
            p.right = std::lround(left) + p.w == std::lround(f.originalSize.width);
            p.bottom = std::lround(top) + p.h == std::lround(f.originalSize.height);
            trimmedSides += !p.left + !p.top + !p.right + !p.bottom;
            parts.push_back(p);
        }
        checkRing(sh->string, page, parts);
        ++sheets;
    }
    EXPECT_GT(sheets, 0);
    EXPECT_GT(trimmedSides, 0) << "the background sheets are trimmed: both kinds of side are checked";
}

TEST(PackedEdges, EverySkeletonRegionIsRingedByItsOwnEdge) {
    auto m = manifest();
    ASSERT_TRUE(m);
    int skeletons = 0;
    const cJSON* s;
    cJSON_ArrayForEach(s, get(m.get(), "skeletons")) {
        const std::string atlasPath = kPictures + s->string + ".atlas";
        skeleton::Atlas atlas;
        std::string err;
        ASSERT_TRUE(skeleton::Atlas::parse(readText(atlasPath), atlas, err)) << s->string << ": " << err;
        for (std::size_t pi = 0; pi < atlas.getPages().size(); ++pi) {
            const std::string pagePath = (fs::path(atlasPath).parent_path() / atlas.getPages()[pi].name).string();
            Image page;
            ASSERT_TRUE(page.initWithImageFile(pagePath)) << pagePath;
            std::vector<Packed> parts;
            for (const skeleton::AtlasRegion& r : atlas.getRegions()) {
                if (r.page != int(pi)) continue;
                ASSERT_EQ(r.degrees, 0) << r.name;
                parts.push_back({r.name, r.x, r.y, r.width, r.height});
            }
            checkRing(pagePath, page, parts);
        }
        ++skeletons;
    }
    EXPECT_GT(skeletons, 0);
}

// ---- through the renderer ---------------------------------------------------------------

constexpr int kW = 640, kH = 64;

class BackgroundJoin : public ::testing::Test {
protected:
    void SetUp() override {
        Director* d = Director::getInstance();
        d->reset();
        std::string why;
        m_pOut = OffscreenRenderer::create(kW, kH, &why);
        if (!m_pOut) GTEST_SKIP() << "no offscreen GL context: " << why;
        m_pOut->attachToDirector();
        d->setDesignResolutionSize(kW, kH, ResolutionPolicy::SHOW_ALL);
        auto& files = FileUtils::getInstance();
        files.setDefaultResourceRootPath(kAssets);
        files.setSearchPaths({"images/1136x640/"});
        files.purgeCachedEntries();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->reset();
    }
    void TearDown() override {
        Director::getInstance()->reset();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->reset();
        AutoreleasePool::getInstance().clear();
        m_pOut.reset();
    }

    // Mean brightness of every row (top first) of `lower` with `upper` stacked on it as the
    // play scene stacks them (one pixel of overlap), the join `lift` pixels above the middle.
    std::vector<double> rowMeans(const std::string& lower, const std::string& upper, float lift) {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(Color4B(70, 110, 150, 255)), -1);
        Sprite* a = Sprite::createWithSpriteFrameName(lower);
        Sprite* b = Sprite::createWithSpriteFrameName(upper);
        if (!a || !b) {
            ADD_FAILURE() << "missing " << lower << " or " << upper;
            return {};
        }
        const float ah = a->getContentSize().height, bh = b->getContentSize().height;
        a->setPosition(a->getContentSize().width / 2.f, kH / 2.f + lift - ah / 2.f);
        b->setPosition(b->getContentSize().width / 2.f, a->getPositionY() + ah / 2.f + bh / 2.f - 1.f);
        s->addChild(a);
        s->addChild(b);
        Director::getInstance()->runWithScene(s);
        m_pOut->runFrames(1);
        Image img;
        if (!m_pOut->capture(img)) {
            ADD_FAILURE() << "no frame";
            return {};
        }
        std::vector<double> rows(kH, 0.0);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const Pixel p = pixel(img, x, y);
                rows[y] += 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
            }
            rows[y] /= kW;
        }
        return rows;
    }

    std::unique_ptr<OffscreenRenderer> m_pOut;
};

TEST_F(BackgroundJoin, StackedPicturesShowNoLineAtAFractionalScroll) {
    auto m = manifest();
    ASSERT_TRUE(m);
    int opaqueJoins = 0;
    const cJSON* t;
    cJSON_ArrayForEach(t, get(m.get(), "tiling")) {
        const std::string sheet = cJSON_GetStringValue(get(t, "sheet"));
        const std::string prefix = cJSON_GetStringValue(get(t, "prefix"));
        ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheet)) << sheet;
        const int layers = get(t, "layers")->valueint;
        for (int l = 1; l <= layers; ++l) {
            const std::string one = prefix + "_layer" + std::to_string(l) + "_01.png";
            const std::string two = prefix + "_layer" + std::to_string(l) + "_02.png";
            for (const auto& [lower, upper] : {std::make_pair(one, two), std::make_pair(two, one)}) {
                // At a whole pixel every pixel centre meets a texel centre: nothing outside a
                // picture is read, so this is the reference.
                const std::vector<double> ref = rowMeans(lower, upper, 0.f);
                ASSERT_EQ(ref.size(), std::size_t(kH));
                for (float f : {0.25f, 0.5f, 0.75f}) {
                    const std::vector<double> got = rowMeans(lower, upper, f);
                    ASSERT_EQ(got.size(), std::size_t(kH));
                    // Moved up by f, row r shows (1 - f) of the reference's row r and f of r + 1.
                    double worst = 0;
                    int worstRow = 0;
                    for (int r = 1; r + 2 < kH; ++r) {
                        const double want = (1 - f) * ref[r] + f * ref[r + 1];
                        if (want - got[r] > worst) worst = want - got[r], worstRow = r;
                    }
                    EXPECT_LT(worst, 1.5) << lower << " under " << upper << " moved by " << f << ": row " << worstRow
                                          << " is darker by " << worst;
                }
            }
            // Layers whose pictures are drawn across the join (not clear there) are what the
            // check is about; the farthest one always is.
            const std::vector<double> base = rowMeans(one, two, 0.f);
            const double backdrop = 0.299 * 70 + 0.587 * 110 + 0.114 * 150;
            if (std::abs(base[kH / 2] - backdrop) > 3 || std::abs(base[kH / 2 - 1] - backdrop) > 3) ++opaqueJoins;
        }
    }
    EXPECT_GE(opaqueJoins, 2) << "too few layers draw across their join for the check to mean anything";
}

}  // namespace
