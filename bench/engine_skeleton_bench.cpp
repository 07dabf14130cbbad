// Skeleton figures, for a generated 30-bone skeleton (a tree of bones, one
// slot and region each) with 10 animations that key rotate, translate and
// scale on every bone (5 Bezier keys each) and the colour of every slot:
// - SkeletonParse: atlas and skeleton JSON parsed from memory.
// - SkeletonLoad: both read from disk and parsed, page picture from the
//   texture cache (decoded once) - what creating an uncached node costs.
// - SkeletonUpdate: one frame of a playing node: advance the track, pose the
//   bones and slots, world transforms, bounds.
// - SkeletonUpdateAndDraw: the same plus emitting its 30 quads into a draw list.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/media/Image.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/DrawList.h"
#include "engine/skeleton/Atlas.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/skeleton/SkeletonData.h"

using namespace engine;

namespace {

// Builds an atlas, a skeleton JSON and a page picture, then times parsing them from memory,
// loading them from disk and playing one animation. writeFiles has to run first: SkeletonParse
// reads the strings it leaves in g_sJson and g_sAtlas, while the other benchmarks read the files
// written from those same strings. A skeleton that fails to parse or load ends its benchmark with
// an error instead of a time.
constexpr int kBones = 30;
constexpr int kAnimations = 10;
constexpr int kKeys = 5;

std::string g_sDir = "/tmp/ribbo_skeleton_bench";
std::string g_sJson, g_sAtlas;

void writeFiles() {
    std::system(("rm -rf " + g_sDir + " && mkdir -p " + g_sDir).c_str());
    std::vector<uint8_t> rgba(256 * 256 * 4, 200);
    Image picture;
    picture.initWithRawData(rgba.data(), 256, 256);
    picture.saveToFile(g_sDir + "/bench.png");

    char buf[512];
    g_sAtlas = "\nbench.png\nsize: 256,256\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
    for (int i = 0; i < kBones; ++i) {
        // Regions lie on a 40 px grid, six to a row: part29 is at (200,160). At 30 x 20, or 20 x
        // 30 when rotated, each fits its cell, and the last row ends inside the 256 px page. The
        // orig size of 32 x 22 with offset 1, 1 describes a trimmed border of one pixel.
        std::snprintf(buf, sizeof buf,
                      "part%d\n  rotate: %s\n  xy: %d, %d\n  size: 30, 20\n  orig: 32, 22\n  offset: 1, 1\n  "
                      "index: -1\n",
                      i, i % 3 == 0 ? "true" : "false", (i % 6) * 40, (i / 6) * 40);
        g_sAtlas += buf;
    }
    std::string bones, slots, atts;
    for (int i = 0; i < kBones; ++i) {
        // Bone 0 is the root and names no parent. Bone i hangs from bone (i - 1) / 2, which makes
        // a binary tree in which a parent is listed before its children: bone 29 hangs from bone
        // 14.
        if (i == 0)
            std::snprintf(buf, sizeof buf, "{\"name\":\"b0\"}");
        else
            std::snprintf(
                buf, sizeof buf,
                "{\"name\":\"b%d\",\"parent\":\"b%d\",\"length\":20,\"x\":%d,\"y\":%d,\"rotation\":%d}", i,
                (i - 1) / 2, 10 + i, 5 - i % 7, i * 11 % 90);
        bones += (i ? "," : "") + std::string(buf);
        std::snprintf(buf, sizeof buf, "{\"name\":\"s%d\",\"bone\":\"b%d\",\"attachment\":\"part%d\"}", i, i,
                      i);
        slots += (i ? "," : "") + std::string(buf);
        // The part name has to agree in three places: the atlas region, the slot's attachment and
        // this skin entry. Width and height repeat the region's orig size, not its trimmed size.
        std::snprintf(buf, sizeof buf, "\"s%d\":{\"part%d\":{\"x\":10,\"y\":2,\"width\":32,\"height\":22}}",
                      i, i);
        atts += (i ? "," : "") + std::string(buf);
    }
    std::string anims;
    for (int a = 0; a < kAnimations; ++a) {
        std::string boneTl, slotTl;
        for (int i = 0; i < kBones; ++i) {
            std::string rot, tr, sc, col;
            for (int k = 0; k < kKeys; ++k) {
                // Five keys at 0, 0.25, 0.5, 0.75 and 1 give each animation a length of one
                // second, or 60 updates of the playing node.
                const float t = k * 0.25f;
                const char* sep = k ? "," : "";
                // Angles stay between -30 and 29, and shift with bone and animation so that the
                // timelines differ: k = 4, i = 29, a = 9 gives 106 % 60 - 30 = 16.
                std::snprintf(buf, sizeof buf, "%s{\"time\":%g,\"angle\":%d,\"curve\":[0.25,0,0.75,1]}", sep,
                              t, (k * 17 + i + a) % 60 - 30);
                rot += buf;
                // The curve is spelled here as curve, c2, c3 and c4, while the rotate keys use a
                // four-number array, so the parser has to read both notations.
                std::snprintf(
                    buf, sizeof buf,
                    "%s{\"time\":%g,\"x\":%d,\"y\":%d,\"curve\":0.3,\"c2\":0.1,\"c3\":0.7,\"c4\":0.9}", sep,
                    t, k - 2, (k * 3) % 5);
                tr += buf;
                std::snprintf(buf, sizeof buf, "%s{\"time\":%g,\"x\":%g,\"y\":1}", sep, t, 1.0 + 0.05 * k);
                sc += buf;
                // The last two hex digits are alpha, which falls by 20 per key from ff to af
                // (175); the colour itself stays white.
                std::snprintf(buf, sizeof buf, "%s{\"time\":%g,\"color\":\"ffffff%02x\"}", sep, t,
                              255 - k * 20);
                col += buf;
            }
            boneTl += (i ? "," : "") + std::string("\"b") + std::to_string(i) + "\":{\"rotate\":[" + rot +
                      "],\"translate\":[" + tr + "],\"scale\":[" + sc + "]}";
            slotTl +=
                (i ? "," : "") + std::string("\"s") + std::to_string(i) + "\":{\"color\":[" + col + "]}";
        }
        anims += (a ? "," : "") + std::string("\"anim") + std::to_string(a) + "\":{\"bones\":{" + boneTl +
                 "},\"slots\":{" + slotTl + "}}";
    }
    g_sJson = "{\"skeleton\":{\"hash\":\"bench\",\"spine\":\"3.8.99\"},\"bones\":[" + bones +
              "],\"slots\":[" + slots + "],\"skins\":[{\"name\":\"default\",\"attachments\":{" + atts +
              "}}],\"animations\":{" + anims + "}}";
    std::ofstream(g_sDir + "/bench.json") << g_sJson;
    std::ofstream(g_sDir + "/bench.atlas") << g_sAtlas;
}

void SkeletonParse(benchmark::State& state) {
    for (auto _ : state) {
        skeleton::Atlas atlas;
        skeleton::SkeletonData data;
        std::string error;
        // The atlas is parsed first because the skeleton parser takes it as input; the || skips
        // the second parse if the first fails.
        if (!skeleton::Atlas::parse(g_sAtlas, atlas, error) ||
            !skeleton::parseSkeletonJson(g_sJson, atlas, 0.5f, data, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(data.animations.data());
    }
    // Counts the JSON only; the atlas text is parsed in the same time but not included.
    state.counters["json_kB"] = g_sJson.size() / 1024.0;
}

void SkeletonLoad(benchmark::State& state) {
    for (auto _ : state) {
        std::string error;
        // The handle goes out of scope at the end of each pass, so letting go of the asset is part
        // of the measured time.
        auto asset =
            skeleton::loadSkeletonAsset(g_sDir + "/bench.json", g_sDir + "/bench.atlas", 0.5f, error);
        if (!asset) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(asset.get());
    }
}

// The node is in no scene, so nothing else advances it: the loop calls update itself, and visit
// only when draw is set. The RefPtr holds it for the whole benchmark.
void SkeletonUpdate(benchmark::State& state, bool draw) {
    RefPtr<SkeletonAnimation> node(
        SkeletonAnimation::createWithJsonFile(g_sDir + "/bench.json", g_sDir + "/bench.atlas", 0.5f));
    if (!node) {
        state.SkipWithError("skeleton did not load");
        return;
    }
    // Looping matters: the animation is over after about 60 updates, and later passes would
    // otherwise time a finished track.
    node->setAnimation(0, "anim3", true);
    DrawList list;
    for (auto _ : state) {
        node->update(1.f / 60);
        if (draw) {
            // Keeps the list at one frame's quads instead of letting it grow with each pass.
            list.clear();
            node->visit(list, VisitState());
        }
        benchmark::DoNotOptimize(node->getPoseBounds());
    }
}

}  // namespace

BENCHMARK(SkeletonParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(SkeletonLoad)->Unit(benchmark::kMicrosecond);
// Both captures run the same function, so the difference between their times is the cost of
// filling the draw list.
BENCHMARK_CAPTURE(SkeletonUpdate, pose, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SkeletonUpdate, pose_and_draw, true)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    writeFiles();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
