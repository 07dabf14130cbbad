// Media figures:
// - SheetLoad: load and parse a 256-frame sheet from disk (plist read and
//   parse, picture decode, 256 frames into the frame cache), caches emptied
//   between runs; SheetParse: the plist parse alone, from memory.
// - DrawList2000: visit a scene of 2,000 sprites (sheet frames, some trimmed
//   or rotated, nested under containers, with opacity) into a draw list, as
//   the draw phase does each frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/media/Image.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Generates a sprite sheet on disk, then times loading it, parsing its plist and visiting a scene
// built from its frames. writeSheet has to run before the benchmarks, since it creates the files
// and points FileUtils at their folder. SheetLoad and DrawList2000 share the singleton frame and
// texture caches, and both empty them so that nothing carries over. A reporter in main copies the
// measured times into the g_d globals, which are printed after the normal table.
constexpr int kFrames = 256;
constexpr int kCell = 32;  // 16 x 16 cells of 32 px: a 512 x 512 picture
constexpr int kSprites = 2000;

std::string g_sDir;
std::string g_sPlist;

void writeSheet() {
    g_sDir = "/tmp/ribbo_media_bench";
    std::system(("rm -rf " + g_sDir + " && mkdir -p " + g_sDir).c_str());
    std::vector<uint8_t> rgba(512 * 512 * 4);
    // Mixing in i >> 9 keeps the rows from repeating exactly: byte 0 is 0, but byte 512 is 0 ^ 1 =
    // 1. A flat picture would compress far better and change the decode cost that SheetLoad
    // measures.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
    Image picture;
    picture.initWithRawData(rgba.data(), 512, 512);
    picture.saveToFile(g_sDir + "/bench.png");

    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n  <key>frames</key>\n  <dict>\n";
    char buf[640];
    for (int i = 0; i < kFrames; ++i) {
        // Frames fill the grid row by row: frame 17 sits at (32,32), and frame 255 at (480,480),
        // whose cell ends exactly at the picture's edge.
        int x = (i % 16) * kCell, y = (i / 16) * kCell;
        bool rotated = i % 5 == 0;
        // Widths run from 24 to 30 and heights from 24 to 28, so a frame stays inside its 32 px
        // cell even with its sides swapped by rotation. Frame 17 is 27 x 26.
        int w = 30 - i % 7, h = 28 - i % 5;
        // The source size is 2 wider and 4 taller than the frame, so each frame counts as trimmed,
        // and the offsets cycle through -1, 0 and 1.
        std::snprintf(buf, sizeof buf,
                      "    <key>frame_%03d.png</key>\n    <dict>\n"
                      "      <key>frame</key><string>{{%d,%d},{%d,%d}}</string>\n"
                      "      <key>offset</key><string>{%d,%d}</string>\n"
                      "      <key>rotated</key><%s/>\n"
                      "      <key>sourceColorRect</key><string>{{1,2},{%d,%d}}</string>\n"
                      "      <key>sourceSize</key><string>{%d,%d}</string>\n    </dict>\n",
                      i, x, y, w, h, i % 3 - 1, 1 - i % 3, rotated ? "true" : "false", w, h, w + 2, h + 4);
        xml += buf;
    }
    xml += "  </dict>\n  <key>metadata</key>\n  <dict>\n    <key>format</key><integer>2</integer>\n"
           "    <key>realTextureFileName</key><string>bench.png</string>\n"
           "    <key>textureFileName</key><string>bench.png</string>\n  </dict>\n</dict>\n</plist>\n";
    g_sPlist = g_sDir + "/bench.plist";
    std::ofstream(g_sPlist, std::ios::binary) << xml;
    // Lets the benchmarks name the sheet as plain "bench.plist".
    FileUtils::getInstance().setDefaultResourceRootPath(g_sDir);
    FileUtils::getInstance().setSearchPaths({});
}

// Written by Collector in main. A benchmark that a command-line filter leaves out keeps its 0 in
// the closing lines.
double g_dLoadMs = 0, g_dParseMs = 0, g_dDrawUs = 0, g_dDrawNsPerSprite = 0;

void SheetLoad(benchmark::State& state) {
    for (auto _ : state) {
        bool ok = SpriteFrameCache::getInstance()->addSpriteFramesWithFile("bench.plist");
        if (!ok || SpriteFrameCache::getInstance()->getSpriteFrameCount() != kFrames) state.SkipWithError("load failed");
        // The cleanup is kept off the clock, yet must happen in each pass: with the caches still
        // full, the next load would not have to do the whole work again.
        state.PauseTiming();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->removeAllTextures();
        // No main loop runs here to drain the pool, so objects autoreleased by the load are let go
        // by hand.
        AutoreleasePool::getInstance().clear();
        state.ResumeTiming();
    }
}

void SheetParse(benchmark::State& state) {
    // Read once before the loop, so that disk time stays out of the parse figure.
    const std::string xml = FileUtils::getInstance().getStringFromFile(g_sPlist);
    for (auto _ : state) {
        SheetInfo sheet;
        std::string error;
        if (!parseSpriteSheet(xml, sheet, error) || sheet.frames.size() != kFrames) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(sheet);
    }
}

void DrawList2000(benchmark::State& state) {
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("bench.plist");
    Scene* scene = Scene::create();
    // The pool is cleared before the timed loop, so the scene needs a reference of its own; the
    // release after the loop gives it back. Sprites and holders are kept alive by their parents.
    scene->retain();
    // 20 containers of 100 sprites, like the game's layers of ladders and items.
    for (int c = 0; c < 20; ++c) {
        Node* holder = Node::create();
        holder->setPosition(static_cast<float>(c * 30), static_cast<float>(c * 40));
        // Opacity runs from 155 to 250 over the 20 holders, so it fits a uint8_t and stays below
        // fully opaque.
        holder->setOpacity(static_cast<uint8_t>(155 + c * 5));
        scene->addChild(holder, c % 3);
        for (int i = 0; i < kSprites / 20; ++i) {
            char name[32];
            // There are more sprites than frames, so the index wraps: holder 2 with i = 56 gives
            // 256 % 256, which is frame_000 again.
            std::snprintf(name, sizeof name, "frame_%03d.png", (c * 100 + i) % kFrames);
            Sprite* s = Sprite::createWithSpriteFrameName(name);
            s->setPosition(static_cast<float>(i * 6 % 640), static_cast<float>(i * 9 % 960));
            s->setRotation(static_cast<float>(i % 4) * 15.f);
            s->setScale(0.5f + 0.01f * static_cast<float>(i % 50));
            s->setFlippedX(i % 7 == 0);
            holder->addChild(s, i % 5);
        }
    }
    AutoreleasePool::getInstance().clear();
    DrawList list;
    for (auto _ : state) {
        // The list is reused between passes. Without the clear, the second pass would hold 4,000
        // quads and fail the count check below.
        list.clear();
        scene->visit(list, VisitState());
        if (list.quadCount() != kSprites) state.SkipWithError("wrong quad count");
        benchmark::DoNotOptimize(list.vertices().data());
    }
    state.counters["sprites"] = kSprites;
    scene->release();
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    TextureCache::getInstance()->removeAllTextures();
}

}  // namespace

BENCHMARK(SheetLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(SheetParse)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawList2000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    writeSheet();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Extends the console reporter, so the usual table is still printed by the base call while the
    // figures are picked out of the same runs.
    class Collector : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                // The adjusted time is per iteration, in the unit the benchmark was registered
                // with, so it is scaled back to nanoseconds: 2.5 in milliseconds becomes
                // 2,500,000.
                const double ns = r.GetAdjustedRealTime() *
                                  (r.time_unit == benchmark::kMillisecond ? 1e6 : r.time_unit == benchmark::kMicrosecond ? 1e3 : 1.0);
                // The match is exact, so aggregate rows such as "SheetLoad_mean" are passed over;
                // with repetitions, the last one reported stays.
                const std::string name = r.benchmark_name();
                if (name == "SheetLoad") g_dLoadMs = ns / 1e6;
                if (name == "SheetParse") g_dParseMs = ns / 1e6;
                if (name == "DrawList2000") {
                    g_dDrawUs = ns / 1e3;
                    g_dDrawNsPerSprite = ns / kSprites;
                }
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nmedia figures:\n");
    std::printf("  256-frame sheet load+parse (file, picture decode, frames): %.3f ms\n", g_dLoadMs);
    std::printf("  256-frame sheet plist parse alone:                         %.3f ms\n", g_dParseMs);
    std::printf("  draw list for 2,000 sprites: %.1f us per frame, %.1f ns per sprite\n", g_dDrawUs, g_dDrawNsPerSprite);
    return 0;
}
