// Seeded mutation runs over the skeleton readers: mutated skeleton JSON and
// atlas text must never crash or trip a sanitizer; what is refused comes with
// a reason, and what is accepted can be posed, animated and measured.
// Each run is bounded in time (RIBBO_FUZZ_SECONDS, default 3) and prints how
// many inputs it tried.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/skeleton/AnimationState.h"
#include "engine/skeleton/Atlas.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/skeleton/SkeletonData.h"

using namespace engine;
using namespace engine::skeleton;

namespace {

// Runs two readers on damaged copies of good files, one test for skeleton JSON and one for atlas
// text. In both, a Mutator edits a seed text and the reader parses the result: a refusal must
// leave an error string and an empty container, and an accepted skeleton goes through exercise().
// The JSON test parses one intact atlas and keeps it for the whole run, while the atlas test keeps
// the JSON intact and damages the atlas. Both generators start from fixed numbers, so the inputs
// come in the same order each run and the clock decides how far down that order it gets.
const std::string kDir = std::string(RIBBO_TEST_DATA_DIR) + "/skeleton/";

// A file that cannot be opened gives an empty string, not an error. Binary mode keeps line ends as
// they are on disk.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double fuzzSeconds() {
    const char* env = std::getenv("RIBBO_FUZZ_SECONDS");
    double s = env ? std::atof(env) : 3.0;
    // atof returns 0 for text that is no number, so that case, zero and negative values all end up
    // at 3 seconds.
    return s > 0 ? s : 3.0;
}

// Byte-level and token-level edits, one to four per input.
class Mutator {
public:
    Mutator(uint32_t seed, std::vector<std::string> tokens) : m_rng(seed), m_vTokens(std::move(tokens)) {}
    // Edits pile up on one copy of the input. The position is drawn again for each edit because
    // the one before may have changed the length.
    std::string mutate(const std::string& in) {
        std::string s = in;
        int edits = 1 + static_cast<int>(pick(4));
        for (int e = 0; e < edits; ++e) {
            // An empty text gets position 0, where inserting is still valid; the cases that index
            // or erase test for empty themselves.
            std::size_t at = s.empty() ? 0 : pick(s.size());
            switch (pick(7)) {
                case 0:  // flip bits
                    if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1u << pick(8)));
                    break;
                case 1:  // random byte
                    s.insert(s.begin() + static_cast<long>(at), static_cast<char>(pick(256)));
                    break;
                case 2:  // delete a run
                    // The run stays inside the text: with 10 bytes and at = 7 the draw is 0 to 2,
                    // so 1 to 3 bytes go.
                    if (!s.empty()) s.erase(at, 1 + pick(std::min<std::size_t>(32, s.size() - at)));
                    break;
                case 3: {  // duplicate a run
                    std::size_t len = 1 + pick(64);
                    // substr stops at the end of the text, so len may reach past it. The copy
                    // lands right before the original, giving the same run twice in a row.
                    s.insert(at, s.substr(at, len));
                    break;
                }
                case 4:  // a token of the format
                    s.insert(at, m_vTokens[pick(m_vTokens.size())]);
                    break;
                case 5:  // change a digit
                    // Looks forward from at for the first digit; if there is none, this edit
                    // leaves the text as it was.
                    for (std::size_t i = at; i < s.size(); ++i)
                        if (s[i] >= '0' && s[i] <= '9') {
                            s[i] = static_cast<char>('0' + pick(10));
                            break;
                        }
                    break;
                case 6:  // truncate
                    // at is below the size, so a text that is not empty loses at least one byte
                    // and may lose them all.
                    s.resize(at);
                    break;
            }
        }
        return s;
    }

private:
    // The test for zero guards the modulo, which is undefined for n == 0.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(m_rng() % n); }
    std::mt19937 m_rng;
    std::vector<std::string> m_vTokens;
};

// Uses an accepted skeleton the way the node does: every animation on a
// track, queued, stepped and cleared, with world transforms and bounds.
void exercise(const std::shared_ptr<SkeletonData>& data) {
    Skeleton sk(data);
    Rect b = sk.computeBounds();
    (void)b;
    // Samples the start, a moment in, the middle, the exact end and one second past it, each pose
    // applied over what the last one left.
    for (const Animation& a : data->animations)
        for (float t : {0.f, 0.1f, a.duration * 0.5f, a.duration, a.duration + 1.f}) {
            applyAnimation(a, sk, t);
            sk.updateWorldTransform();
            (void)sk.computeBounds();
        }
    AnimationState state(sk);
    int events = 0;
    state.setListener([&](TrackEntry*, TrackEventType) { ++events; });
    if (!data->animations.empty()) {
        // The first animation loops, then all of them, the first included, are queued behind it on
        // track 0. Index 0 needs the test for an empty list.
        state.setAnimation(0, data->animations[0].name, true);
        for (const Animation& a : data->animations) state.addAnimation(0, a.name, false, 0.f);
        for (int i = 0; i < 8; ++i) {
            state.update(0.1f);
            sk.updateWorldTransform();
            state.deliverEvents();
        }
        state.clearTracks();
    }
    // Skins are switched last, on a skeleton that has already been posed and played.
    for (const Skin& skin : data->skins) sk.setSkin(skin.name);
}

void report(const char* what, long tried, long accepted) {
    std::printf("%s: %ld mutated inputs tried, %ld accepted\n", what, tried, accepted);
    // Flushed at once, so the counts are not lost in the buffer if the process dies later.
    std::fflush(stdout);
}

}  // namespace

TEST(SkeletonFuzz, MutatedSkeletonJsonIsRefusedWithAReasonOrPlaysSafely) {
    Atlas atlas;
    std::string error;
    ASSERT_TRUE(Atlas::parse(readFile(kDir + "hero.atlas"), atlas, error)) << error;
    const std::vector<std::string> seeds = {readFile(kDir + "hero.json"),
                                            readFile(kDir + "hero_oldskins.json")};
    Mutator m(20261223u, {"{",
                          "}",
                          "[",
                          "]",
                          "\"",
                          ":",
                          ",",
                          "null",
                          "true",
                          "-1",
                          "0",
                          "1e38",
                          "-1e999",
                          "1e999",
                          "\"stepped\"",
                          "\"curve\":",
                          "[0.5,0,0.5,1]",
                          "\"parent\":\"arm\"",
                          "\"transform\":",
                          "\"noScale\"",
                          "\"time\":",
                          "\"angle\":",
                          "\"attachment\":",
                          "\"bones\":",
                          "\"slots\":"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    long tried = 0, accepted = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // tried alternates the two seeds, and the scale below changes on every third input, so six
        // rounds cover each seed at both scales.
        std::string input = m.mutate(seeds[static_cast<std::size_t>(tried) % seeds.size()]);
        ++tried;
        auto data = std::make_shared<SkeletonData>();
        // The string is shared by all rounds; an old reason left in it would let a refusal without
        // one pass.
        error.clear();
        float scale = (tried % 3 == 0) ? 0.3f : 1.f;
        if (parseSkeletonJson(input, atlas, scale, *data, error)) {
            ++accepted;
            exercise(data);
        } else {
            ASSERT_FALSE(error.empty()) << input;
            // A refused parse must not leave half a skeleton behind.
            ASSERT_TRUE(data->bones.empty());
        }
    }
    report("skeleton JSON", tried, accepted);
    EXPECT_GT(tried, 100);
    // Without an accepted input exercise() would not have run, and the test would prove little.
    EXPECT_GT(accepted, 0);
}

TEST(SkeletonFuzz, MutatedAtlasesAreRefusedWithAReasonOrMapInsideTheirPages) {
    const std::string seed = readFile(kDir + "hero.atlas");
    const std::string json = readFile(kDir + "hero.json");
    Mutator m(7u, {"\n",
                   "\n\n",
                   ":",
                   ",",
                   " ",
                   "\t",
                   "rotate: true",
                   "rotate: 90",
                   "rotate: 270",
                   "xy: ",
                   "size: ",
                   "bounds: ",
                   "offsets: ",
                   "orig: ",
                   "offset: ",
                   "index: -1",
                   "pma: true",
                   "-",
                   "999999",
                   "1e9",
                   "hero1.png\nsize: 1,1\n"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    long tried = 0, accepted = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string input = m.mutate(seed);
        ++tried;
        Atlas atlas;
        std::string error;
        if (!Atlas::parse(input, atlas, error)) {
            ASSERT_FALSE(error.empty()) << input;
            ASSERT_TRUE(atlas.getPages().empty());
            continue;
        }
        ++accepted;
        for (const AtlasRegion& r : atlas.getRegions()) {
            ASSERT_GE(r.page, 0);
            ASSERT_LT(static_cast<std::size_t>(r.page), atlas.getPages().size());
            for (int k = 0; k < 4; ++k) {
                // Written as a positive range test, so a NaN coordinate fails it as well.
                ASSERT_TRUE(r.u[k] >= 0.f && r.u[k] <= 1.f) << input;
                ASSERT_TRUE(r.v[k] >= 0.f && r.v[k] <= 1.f) << input;
            }
        }
        auto data = std::make_shared<SkeletonData>();
        // A refusal here is no failure: the damaged atlas may have lost something the JSON asks
        // for. Only an accepted skeleton is exercised.
        if (parseSkeletonJson(json, atlas, 1.f, *data, error)) exercise(data);
    }
    report("atlas", tried, accepted);
    EXPECT_GT(tried, 100);
    EXPECT_GT(accepted, 0);
}
