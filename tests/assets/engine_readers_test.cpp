// The built assets read through the engine's own readers: sheets, skeletons with their
// atlases, particles and layouts load without complaint and hold what the game looks up.
// The completeness test checks the files independently; this one catches drift between
// what the pipeline writes and what the engine accepts.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/media/Plist.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/platform/FileUtils.h"
#include "engine/skeleton/Atlas.h"
#include "engine/skeleton/SkeletonData.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"

namespace fs = std::filesystem;

namespace {

// Both strings are built at start-up from a compile-time path; kPictures reads kAssets, so their
// order here matters.
const std::string kAssets = RIBBO_ASSET_DIR;
const std::string kPictures = kAssets + "/images/1136x640/";

// Reads in binary so the bytes arrive unchanged. A file that cannot be opened yields an empty
// string and no error here.
std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The pointer owns the whole tree and is null when the JSON does not parse, hence the check at the
// start of each test. Nodes found through get() are borrowed from it, so it must outlive the
// loops.
std::shared_ptr<cJSON> manifest() {
    return std::shared_ptr<cJSON>(cJSON_Parse(readText(RIBBO_ASSET_SOURCE_DIR "/manifest.json").c_str()), cJSON_Delete);
}
// Gives null for an absent key, and cJSON_ArrayForEach runs zero times over null, so a layout
// entry may leave out a list such as startHidden.
const cJSON* get(const cJSON* o, const char* k) { return cJSON_GetObjectItemCaseSensitive(o, k); }

TEST(EngineReaders, SheetsParseWithTheirFrameSizes) {
    auto m = manifest();
    ASSERT_TRUE(m);
    const cJSON* sh;
    // The macro walks the members of an object as well as array items; here each member's key is
    // the sheet's path below kPictures.
    cJSON_ArrayForEach(sh, get(m.get(), "sheets")) {
        SCOPED_TRACE(sh->string);
        engine::SheetInfo info;
        std::string err;
        ASSERT_TRUE(engine::parseSpriteSheet(readText(kPictures + sh->string), info, err)) << err;
        EXPECT_EQ(info.format, 2);
        // The texture name is resolved against the sheet's own folder, not against kPictures.
        EXPECT_TRUE(fs::exists(fs::path(kPictures + sh->string).parent_path() / info.textureFileName));
        const cJSON* fr;
        cJSON_ArrayForEach(fr, get(sh, "frames")) {
            // The search runs from manifest to sheet: a listed frame must exist, while extra
            // frames in the sheet go unnoticed.
            bool found = false;
            for (auto& f : info.frames) {
                if (f.name != fr->string) continue;
                found = true;
                // The manifest stores width then height as whole numbers, so an entry of [64, 32]
                // must match 64 and 32 exactly.
                EXPECT_EQ(f.originalSize.width, float(cJSON_GetArrayItem(fr, 0)->valueint)) << f.name;
                EXPECT_EQ(f.originalSize.height, float(cJSON_GetArrayItem(fr, 1)->valueint)) << f.name;
            }
            EXPECT_TRUE(found) << fr->string;
        }
    }
}

TEST(EngineReaders, SkeletonsParseWithEveryRegionAndAnimation) {
    auto m = manifest();
    ASSERT_TRUE(m);
    const cJSON* s;
    cJSON_ArrayForEach(s, get(m.get(), "skeletons")) {
        SCOPED_TRACE(s->string);
        std::string base = kPictures + s->string;
        engine::skeleton::Atlas atlas;
        std::string err;
        // The atlas has to be parsed first, because the skeleton parser takes it as input.
        ASSERT_TRUE(engine::skeleton::Atlas::parse(readText(base + ".atlas"), atlas, err)) << err;
        engine::skeleton::SkeletonData data;
        ASSERT_TRUE(engine::skeleton::parseSkeletonJson(readText(base + ".json"), atlas, 1.f, data, err)) << err;
        // The streamed message is evaluated only on failure, so front() is not called on an empty
        // list.
        EXPECT_TRUE(data.missingRegions.empty()) << "the atlas lacks " << data.missingRegions.front();
        const cJSON* a;
        cJSON_ArrayForEach(a, s) {
            const engine::skeleton::Animation* an = data.findAnimation(a->string);
            // A fatal check, because the next line dereferences the pointer.
            ASSERT_NE(an, nullptr) << a->string;
            EXPECT_GT(an->duration, 0.f) << a->string;
        }
    }
}

TEST(EngineReaders, ParticlesParseAndNameTheirTexture) {
    auto m = manifest();
    ASSERT_TRUE(m);
    const cJSON* p;
    cJSON_ArrayForEach(p, get(m.get(), "particles")) {
        SCOPED_TRACE(p->string);
        engine::PlistValue root;
        engine::ParticleConfig config;
        std::string err;
        // Parsing takes two steps: text to a generic plist tree, then that tree to a particle
        // config.
        ASSERT_TRUE(engine::parsePlist(readText(kPictures + p->string), root, err)) << err;
        ASSERT_TRUE(engine::parseParticleConfig(root, config, err)) << err;
        EXPECT_TRUE(fs::exists(fs::path(kPictures + p->string).parent_path() / config.textureFileName));
    }
}

TEST(EngineReaders, LayoutsLoadWithoutWarningsAndHoldTheirWidgets) {
    auto m = manifest();
    ASSERT_TRUE(m);
    // These settings live on the shared FileUtils instance, so they outlast this test.
    engine::FileUtils::getInstance().setDefaultResourceRootPath(kAssets);
    engine::FileUtils::getInstance().setSearchPaths({"audio", "images/1136x640"});
    const cJSON* l;
    cJSON_ArrayForEach(l, get(m.get(), "layouts")) {
        SCOPED_TRACE(l->string);
        // A fresh reader for each layout keeps its error and warnings apart from those of the
        // previous one.
        engine::ui::LayoutReader reader;
        reader.setVisibleSize(engine::Size(640, 1136));
        engine::ui::Widget* root = reader.readString(readText(kPictures + l->string), l->string);
        ASSERT_NE(root, nullptr) << reader.getError();
        // Each warning is its own non-fatal failure, so one run lists them all even though the
        // layout loaded.
        for (auto& w : reader.getWarnings()) ADD_FAILURE() << w;
        const cJSON* want;
        cJSON_ArrayForEach(want, get(l, "widgets")) {
            engine::ui::Widget* w = engine::ui::findWidgetByName(root, want->string);
            ASSERT_NE(w, nullptr) << want->string;
            // Compares the characters of the kind names, not their addresses.
            EXPECT_STREQ(engine::ui::widgetKindName(w->getKind()), want->valuestring) << want->string;
        }
        const cJSON* n;
        // Here the widget name is the item's value, whereas under "widgets" it is the key.
        cJSON_ArrayForEach(n, get(l, "startTransparent")) {
            EXPECT_EQ(engine::ui::findWidgetByName(root, n->valuestring)->getOpacity(), 0) << n->valuestring;
        }
        // Visibility is checked apart from opacity: a widget at opacity 0 can still count as
        // visible.
        cJSON_ArrayForEach(n, get(l, "startHidden")) {
            EXPECT_FALSE(engine::ui::findWidgetByName(root, n->valuestring)->isVisible()) << n->valuestring;
        }
    }
}

}  // namespace
