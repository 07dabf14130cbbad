// Seeded mutation run over the particle file reader: mutated plists must
// never crash or trip a sanitizer; what is refused comes with a reason, and
// what is accepted runs, emits and draws within its particle cap. Embedded
// pictures are inflated and decoded from the mutated data too. Bounded in
// time (RIBBO_FUZZ_SECONDS, default 3); prints how many inputs it tried.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media/Image.h"
#include "engine/media/Plist.h"
#include "engine/media/Texture2D.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"

using namespace engine;

namespace {

const std::string kDir = std::string(RIBBO_TEST_DATA_DIR) + "/particles/";

// Reads in binary mode, so the bytes arrive unchanged. A file that can't be opened yields an empty
// string and no error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// atof() gives 0 for text that isn't a number, so such text, zero and negative values all fall
// back to 3 seconds. A value such as "0.5" is taken as it is.
double fuzzSeconds() {
    const char* env = std::getenv("RIBBO_FUZZ_SECONDS");
    double s = env ? std::atof(env) : 3.0;
    return s > 0 ? s : 3.0;
}

}  // namespace

// Each round takes a seed file, damages it with one to four random edits and parses it. A refusal
// must carry a reason and ends the round; an accepted configuration is run for four frames without
// its own picture, then drawn, and its particle and quad counts are checked.
TEST(ParticleFuzz, MutatedParticleFilesAreRefusedWithAReasonOrRunWithinTheirCap) {
    Director::getInstance()->reset();
    const std::vector<std::string> seeds = {readFile(kDir + "steady.plist"), readFile(kDir + "varied.plist"),
                                            readFile(kDir + "embedded.plist")};
    // The tokens are pieces of markup that upset the nesting and values at the edge of what a
    // number field can take, which edits of single bytes would seldom produce.
    const std::vector<std::string> tokens = {
        "<",        ">",         "</",      "<dict>",  "</dict>", "<key>", "</key>", "<real>",
        "</real>",  "<integer>", "-1",      "1e30",    "nan",     "inf",   "0",      "99999",
        "<string>", "</string>", "<true/>", "<array>", "=",       "&amp;", "\""};
    uint8_t white[4] = {255, 255, 255, 255};
    RefPtr<Texture2D> texture(Texture2D::createWithData(white, 1, 1));
    ASSERT_TRUE(texture);
    // The fixed seed makes each run try the same inputs in the same order; the time limit only
    // decides how far it gets.
    std::mt19937 rng(424242u);
    // Gives an index below n, or 0 for n = 0, where the remainder would divide by zero.
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t(0) : static_cast<std::size_t>(rng() % n); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    long tried = 0, accepted = 0, pictures = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string s = seeds[static_cast<std::size_t>(tried) % seeds.size()];
        ++tried;
        for (int e = 1 + static_cast<int>(pick(4)); e > 0; --e) {
            // An earlier edit in the same round can have emptied the text. Position 0 is still
            // good for inserting, while the cases that need an existing byte check for emptiness
            // themselves.
            std::size_t at = s.empty() ? 0 : pick(s.size());
            switch (pick(6)) {
                case 0:
                    if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1u << pick(8)));
                    break;
                case 1:
                    s.insert(s.begin() + static_cast<long>(at), static_cast<char>(pick(256)));
                    break;
                case 2:
                    // Removes 1 to 24 bytes, but no more than are left: with 3 bytes after the
                    // position it takes 1 to 3.
                    if (!s.empty()) s.erase(at, 1 + pick(std::min<std::size_t>(24, s.size() - at)));
                    break;
                case 3:
                    s.insert(at, tokens[pick(tokens.size())]);
                    break;
                case 4:
                    // Changes the first digit at or after the position, which leaves the markup
                    // whole, so that more inputs get past the parser with an altered number.
                    for (std::size_t i = at; i < s.size(); ++i)
                        if (s[i] >= '0' && s[i] <= '9') {
                            s[i] = static_cast<char>('0' + pick(10));
                            break;
                        }
                    break;
                case 5:
                    s.resize(at);
                    break;
            }
        }
        PlistValue root;
        ParticleConfig config;
        std::string error;
        // The configuration is read only if the plist itself parsed, so the reason comes from
        // whichever step refused the input.
        if (!parsePlist(s, root, error) || !parseParticleConfig(root, config, error)) {
            ASSERT_FALSE(error.empty());
            continue;
        }
        ++accepted;
        if (!config.textureImageData.empty()) {
            std::vector<uint8_t> png;
            Image image;
            // The unpacked picture is limited to 1 MB. A picture that fails to inflate or decode
            // is not an error here; it merely isn't counted.
            if (inflateParticleImage(config.textureImageData, png, 1u << 20, error) &&
                image.initWithImageData(png.data(), png.size()))
                ++pictures;
        }
        // Run it without file look-ups (the picture paths were covered above).
        config.textureFileName.clear();
        config.textureImageData.clear();
        RefPtr<ParticleSystem> p(new ParticleSystem());
        p->release();  // RefPtr holds the only reference
        ASSERT_TRUE(p->initWithConfig(config, "fuzz.plist"));
        // The system has lost its own picture above, and a system without a texture draws nothing,
        // so the quad count below would not match the particle count.
        p->setTexture(texture.get());
        p->setPosition(10.f, 20.f);
        DrawList list;
        for (int frame = 0; frame < 4; ++frame) {
            p->update(1.f / 30);
            ASSERT_LE(p->getParticleCount(), config.maxParticles);
        }
        p->visit(list, VisitState());
        ASSERT_EQ(list.quadCount(), static_cast<std::size_t>(p->getParticleCount()));
        p->cleanup();
    }
    std::printf("particle plist: %ld mutated inputs tried, %ld accepted, %ld embedded pictures decoded\n",
                tried, accepted, pictures);
    std::fflush(stdout);
    // These bounds keep the run from passing when it has tested next to nothing, for example
    // because every input was refused.
    EXPECT_GT(tried, 100);
    EXPECT_GT(accepted, 0);
    Director::getInstance()->reset();
}
