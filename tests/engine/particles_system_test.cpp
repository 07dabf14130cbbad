// Particle systems in a running scene: emission counts, duration and
// finishing, auto-remove, seeded repeatability, hidden systems, both emitter
// kinds, embedded pictures, position types, drawing, and malformed files.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "engine/media/Plist.h"
#include "engine/media/Texture2D.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

const std::string kDir = std::string(RIBBO_TEST_DATA_DIR) + "/particles/";
// An eighth of a second is exact in binary, so steps add up without rounding: 2 steps are exactly
// 0.25 s and 8 exactly 1 s. The frame counts in the tests rely on this.
constexpr float kStep = 0.125f;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test gets a fresh director, a fixed random seed and an empty running scene. The zero-length
// frame in SetUp() comes before any system is added, so time for the systems starts with the first
// step().
class ParticleTest : public testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        Random::getInstance().seed(7);
        m_pScene = Scene::create();
        Director::getInstance()->runWithScene(m_pScene);
        Director::getInstance()->mainLoop(0.f);
    }
    void TearDown() override { Director::getInstance()->reset(); }
    // Takes a file name inside the particle directory and adds the system to the scene unless
    // another parent is given. A system needs to be in the running scene for step() to move it on.
    ParticleSystem* add(const std::string& file, Node* parent = nullptr) {
        ParticleSystem* p = ParticleSystem::create(kDir + file);
        EXPECT_NE(p, nullptr);
        if (p) (parent ? parent : m_pScene)->addChild(p);
        return p;
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) Director::getInstance()->mainLoop(kStep);
    }
    Scene* m_pScene = nullptr;
};

}  // namespace

TEST_F(ParticleTest, EmitsMaxOverLifespanPerSecondAndNeverMoreThanMax) {
    ParticleSystem* p = add("steady.plist");  // 8 particles, 2 s: one every 0.25 s
    // The rate is the cap divided by the lifespan: 8 / 2 s = 4 per second.
    EXPECT_FLOAT_EQ(p->getEmissionRate(), 4.f);
    EXPECT_TRUE(p->getTexture() != nullptr);
    for (int frame = 1; frame <= 16; ++frame) {
        step();
        // One particle is due every second frame, and the whole-number division follows that:
        // frame 1 gives 0, frames 2 and 3 give 1, and frame 16 gives 8.
        EXPECT_EQ(p->getParticleCount(), frame / 2) << "frame " << frame;
    }
    // Full: the oldest die after 2 s, and new ones replace them.
    int lowest = 8;
    for (int frame = 17; frame <= 120; ++frame) {
        step();
        EXPECT_LE(p->getParticleCount(), 8);
        lowest = std::min(lowest, p->getParticleCount());
    }
    // Deaths and births need not balance in every frame, so the count may dip a little below the
    // cap, but by no more than two.
    EXPECT_GE(lowest, 6);
    EXPECT_TRUE(p->isActive());
}

TEST_F(ParticleTest, DurationStopsEmissionAndTheSystemFinishesOrRemovesItself) {
    for (bool autoRemove : {false, true}) {
        SCOPED_TRACE(autoRemove);
        // In the second pass the system takes itself out of the scene. This reference keeps it
        // alive for the checks that follow.
        RefPtr<ParticleSystem> p(
            add("timed.plist"));  // emits for 1 s, particles live 0.5 s; kept to inspect after removal
        p->setAutoRemoveOnFinish(autoRemove);
        // Eight steps are exactly 1 s, and the system is still active at that point; the ninth, at
        // 1.125 s, ends the emission.
        step(8);
        EXPECT_TRUE(p->isActive());
        EXPECT_GT(p->getParticleCount(), 0);
        step();
        EXPECT_FALSE(p->isActive());
        EXPECT_GT(p->getParticleCount(), 0);
        // Being finished takes more than having stopped: the particles still alive have to die
        // first.
        EXPECT_FALSE(p->isFinished());
        step(4);  // the last ones, born at 1 s, are gone by 1.5 s
        EXPECT_TRUE(p->isFinished());
        EXPECT_EQ(m_pScene->getChildrenCount(), autoRemove ? 0u : 1u);
        // Both passes use the same scene, so the system left from the first must go before the
        // second one counts children.
        m_pScene->removeAllChildren();
    }
}

TEST_F(ParticleTest, StopAndResetControlEmission) {
    ParticleSystem* p = add("steady.plist");
    step(4);
    p->stopSystem();
    // Forty steps are 5 s, well beyond the 2 s a particle lives, so none is left.
    step(40);
    EXPECT_TRUE(p->isFinished());
    p->resetSystem();
    step(4);
    // Four steps are 0.5 s at 4 per second, hence 2 particles: the emission starts over and has no
    // backlog from the time it was stopped.
    EXPECT_EQ(p->getParticleCount(), 2);
}

TEST_F(ParticleTest, SeededRunsRepeatExactly) {
    // The trace holds the particle count of each of the 45 frames, followed by the x and y of each
    // particle left at the end. Index 44 is therefore the count after the last frame.
    auto run = [&](uint64_t seed) {
        // Seeding comes before the system is created, so that its creation and its run both draw
        // from the same starting point.
        Random::getInstance().seed(seed);
        ParticleSystem* p = add("varied.plist");
        std::vector<float> trace;
        for (int frame = 0; frame < 45; ++frame) {
            step();
            trace.push_back(static_cast<float>(p->getParticleCount()));
        }
        for (int i = 0; i < p->getParticleCount(); ++i) {
            trace.push_back(p->getParticleWorldPosition(i).x);
            trace.push_back(p->getParticleWorldPosition(i).y);
        }
        // The system is removed before the next run because all systems draw from the same
        // generator, and a second one in the scene would use up some of its numbers.
        p->removeFromParent();
        return trace;
    };
    const std::vector<float> a = run(1234), b = run(1234), c = run(99);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // 50 in 1 +- 0.5 s: the system is busy but not over its cap.
    EXPECT_GT(a[44], 20.f);
    EXPECT_LE(a[44], 50.f);
}

TEST_F(ParticleTest, GravityModeMovesParticlesAlongTheirAngle) {
    ParticleSystem* p = add("steady.plist");  // straight up at 16 units/s
    p->setPosition(100.f, 50.f);
    step(2);  // one particle, born and moved in frame 2
    ASSERT_EQ(p->getParticleCount(), 1);
    step(8);  // 1.125 s of life in all
    Vec2 w = p->getParticleWorldPosition(0);
    EXPECT_NEAR(w.x, 100.f, 1e-3f);
    // The particle has moved in 9 frames, the one it was born in and 8 more: 16 * 9 * 0.125 = 18,
    // so y is 68.
    EXPECT_NEAR(w.y, 50.f + 16.f * 9 * kStep, 1e-3f);
}

TEST_F(ParticleTest, TheFilesSourcePositionIsOnlyTheNodesStartingPlace) {
    std::string text = readFile(kDir + "steady.plist");
    // The match includes the line break and the tab, so it depends on the layout of the file. The
    // assertion below stops the test if that changes, rather than letting it run on unedited text.
    const std::string from = "<key>sourcePositionx</key>\n\t<real>0.0</real>";
    ASSERT_NE(text.find(from), std::string::npos);
    text.replace(text.find(from), from.size(), "<key>sourcePositionx</key>\n\t<real>160.0</real>");
    ParticleSystem* p = ParticleSystem::createWithString(text, kDir + "steady.plist");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getPosition(), Vec2(160.f, 0.f));
    // Replaces the position taken from the file. The particle is then found at x = 0, which shows
    // that the 160 is not added a second time when particles are born.
    p->setPosition(0.f, -35.f);
    m_pScene->addChild(p);
    step(2);
    ASSERT_EQ(p->getParticleCount(), 1);
    EXPECT_NEAR(p->getParticleWorldPosition(0).x, 0.f, 1e-3f);
    // One frame of movement at 16 units per second: 16 * 0.125 = 2.
    EXPECT_NEAR(p->getParticleWorldPosition(0).y, -35.f + 2.f, 1e-3f);
}

TEST_F(ParticleTest, RadiusModeWithAnEmbeddedPicture) {
    ParticleSystem* p = add("embedded.plist");  // 4 per second, radius 40 -> 0 over 1 s, 90 deg/s
    ASSERT_NE(p->getTexture(), nullptr);
    EXPECT_EQ(p->getTexture()->getPixelsWide(), 2);
    EXPECT_EQ(p->getTexture()->getPixelRGBA(0, 0), 0xFF0000FFu);
    step(2);
    ASSERT_EQ(p->getParticleCount(), 1);
    // The particle also aged in the frame it was born in, so 4 frames of 0.125 s make 0.5 s. That
    // is half its life, and the radius has gone from 40 to 20.
    step(3);  // age 0.5 s: radius 20, turned from 90 to 135 degrees
    Vec2 w = p->getParticleWorldPosition(0);
    const float a = degreesToRadians(135.f);
    // The offset is the negated cosine and sine times the radius. At 135 degrees this gives about
    // x = 14.1 and y = -14.1.
    EXPECT_NEAR(w.x, -std::cos(a) * 20.f, 1e-3f);
    EXPECT_NEAR(w.y, -std::sin(a) * 20.f, 1e-3f);
}

TEST_F(ParticleTest, PositionTypesDecideWhatParticlesFollow) {
    // FREE stays in the world, RELATIVE follows the emitter's parent only,
    // GROUPED follows the emitter itself.
    Node* holder = Node::create();
    m_pScene->addChild(holder);
    ParticleSystem* freeSys = add("steady.plist", holder);
    ParticleSystem* relative = add("steady.plist", holder);
    relative->setPositionType(ParticleSystem::PositionType::RELATIVE);
    ParticleSystem* grouped = add("steady.plist", holder);
    grouped->setPositionType(ParticleSystem::PositionType::GROUPED);
    step(2);
    const Vec2 start = freeSys->getParticleWorldPosition(0);
    // All three start at the same place with nothing moved, so the differences further down come
    // from the moves alone.
    EXPECT_EQ(relative->getParticleWorldPosition(0), start);
    EXPECT_EQ(grouped->getParticleWorldPosition(0), start);
    // Move the emitters by 50 and their parent by 300.
    for (ParticleSystem* p : {freeSys, relative, grouped}) p->setPosition(50.f, 0.f);
    holder->setPosition(300.f, 0.f);
    EXPECT_EQ(freeSys->getParticleWorldPosition(0), start);
    // The relative system gets the parent's 300 but not the emitter's own 50, while the grouped
    // one gets both, 350.
    EXPECT_NEAR(relative->getParticleWorldPosition(0).x, start.x + 300.f, 1e-3f);
    EXPECT_NEAR(grouped->getParticleWorldPosition(0).x, start.x + 350.f, 1e-3f);
    // What is drawn agrees.
    DrawList list;
    m_pScene->visit(list, VisitState());
    ASSERT_EQ(list.quadCount(), 3u);
    // Takes the middle between two opposite corners of a quad. Each system has one particle and
    // draws in the order it was added, so command 0 is the free system, 1 the relative and 2 the
    // grouped one.
    auto centreX = [&](std::size_t cmd) {
        const Vertex* v = &list.vertices()[list.commands()[cmd].firstVertex];
        return (v[0].pos.x + v[3].pos.x) / 2.f;
    };
    EXPECT_NEAR(centreX(0), start.x, 1e-3f);
    EXPECT_NEAR(centreX(1), start.x + 300.f, 1e-3f);
    EXPECT_NEAR(centreX(2), start.x + 350.f, 1e-3f);
}

TEST_F(ParticleTest, DrawsATintedQuadPerParticleAndKeepsEmittingWhileHidden) {
    ParticleSystem* p = add("steady.plist");
    p->setPosition(100.f, 50.f);
    step(4);
    p->setVisible(false);
    DrawList list;
    m_pScene->visit(list, VisitState());
    EXPECT_EQ(list.quadCount(), 0u);
    step(4);
    // Eight steps make 1 s at 4 per second. Four particles therefore mean that none was missed
    // during the four hidden frames.
    EXPECT_EQ(p->getParticleCount(), 4);
    p->setVisible(true);
    VisitState faded;
    // The opacity is handed in from above the scene and has to reach the particles through the
    // cascade.
    faded.opacity = 128;
    list.clear();
    m_pScene->visit(list, faded);
    ASSERT_EQ(list.quadCount(), 4u);
    EXPECT_EQ(list.commands()[0].texture, p->getTexture());
    EXPECT_EQ(list.commands()[0].blendFunc, BlendFunc::ALPHA);
    // Each quad is the particle's size (8), centred on it; alpha fades from 1
    // to 0 over the 2 s life and takes the cascaded opacity.
    for (std::size_t q = 0; q < 4; ++q) {
        const Vertex* v = &list.vertices()[list.commands()[q].firstVertex];
        EXPECT_NEAR(v[1].pos.x - v[0].pos.x, 8.f, 1e-3f);
        EXPECT_NEAR(v[2].pos.y - v[0].pos.y, 8.f, 1e-3f);
        // The ages run from 0.125 s to 0.875 s of a 2 s life, so alpha lies between 128 * 0.9375 =
        // 120 and 128 * 0.5625 = 72.
        EXPECT_LT(v[0].color.a, 128);
        EXPECT_GT(v[0].color.a, 64);
    }
    // The first vertex is the lower-left corner and takes v = 1, so v grows downwards over the
    // quad.
    EXPECT_FLOAT_EQ(list.vertices()[0].u, 0.f);
    EXPECT_FLOAT_EQ(list.vertices()[0].v, 1.f);

    // An additive file written for premultiplied pictures draws with SRC_ALPHA, ONE.
    ParticleSystem* additive = add("varied.plist");
    step(2);
    list.clear();
    // Only this system is visited, not the scene, so command 0 can't belong to the first system,
    // which blends differently.
    additive->visit(list, VisitState());
    ASSERT_GT(list.quadCount(), 0u);
    EXPECT_EQ(list.commands()[0].blendFunc, BlendFunc::ADDITIVE);
}

TEST_F(ParticleTest, MalformedFilesAreRejectedWithAReason) {
    const std::string good = readFile(kDir + "steady.plist");
    // Changes the first match only. If the text isn't in the file, the check fails and the
    // unedited file comes back.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        std::size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        return s;
    };
    struct Case {
        std::string text;
        const char* reason;
    };
    // Apart from the first, each case makes one change to a file that is otherwise good, so the
    // refusal can only come from that change. The reason is matched as a part of the message.
    const Case cases[] = {
        {"<plist><array/></plist>", "must hold a dict"},
        {replace("<key>maxParticles</key>", "<key>maxParticlez</key>"), "'maxParticles' is missing"},
        {replace("<integer>8</integer>", "<integer>0</integer>"), "'maxParticles' must be between"},
        {replace("<integer>8</integer>", "<integer>900000000</integer>"), "out of range"},
        {replace("<real>16.0</real>", "<string>fast</string>"), "'speed' must be a number"},
        {replace("<real>16.0</real>", "<dict/>"), "'speed' must be a number"},
        {replace("<key>emitterType</key>\n\t<integer>0</integer>",
                 "<key>emitterType</key>\n\t<integer>3</integer>"),
         "'emitterType'"},
        {replace("<integer>770</integer>", "<integer>12345</integer>"), "GL blend factors"},
        {replace("<real>2.0</real>", "<real>-2.0</real>"), "'particleLifespan' must not be negative"},
        {replace("<string>spark.png</string>", "<array/>"), "'textureFileName' must be a string"},
        {replace("</dict>", "<key>textureImageData</key><string>@@@</string></dict>"), "not base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        PlistValue root;
        ParticleConfig config;
        std::string error;
        bool parsed = parsePlist(c.text, root, error) && parseParticleConfig(root, config, error);
        EXPECT_FALSE(parsed);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The same text must also be refused by the call that builds a system, with null as the
        // result.
        EXPECT_EQ(ParticleSystem::createWithString(c.text, kDir + "bad.plist"), nullptr);
    }
    EXPECT_EQ(ParticleSystem::create(kDir + "missing.plist"), nullptr);

    // Broken embedded pictures: the system runs and draws nothing.
    std::string broken = replace("<string>spark.png</string>",
                                 "<string>none.png</string><key>textureImageData</key><string>AAAA</string>");
    // The picture data is proper base64, so the file is accepted, unlike the "@@@" case above. It
    // just doesn't hold a picture, and the system is created without a texture.
    ParticleSystem* p = ParticleSystem::createWithString(broken, kDir + "broken.plist");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getTexture(), nullptr);
}

TEST(ParticleInflate, RefusesOversizedAndTruncatedData) {
    // 1 MB of zeros compresses to about 1 KB.
    std::vector<uint8_t> zeros(1 << 20, 0), packed(compressBound(zeros.size()));
    // The length goes in as the room in the buffer and comes back as the number of bytes written.
    // The buffer is then cut to it so that only the compressed stream is passed on.
    uLongf len = packed.size();
    ASSERT_EQ(compress(packed.data(), &len, zeros.data(), zeros.size()), Z_OK);
    packed.resize(len);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(inflateParticleImage(packed, out, 2u << 20, error)) << error;
    EXPECT_EQ(out.size(), zeros.size());
    // The data is the same but the limit is now 64 KB against 1 MB of output, so the call has to
    // fail because of the size.
    EXPECT_FALSE(inflateParticleImage(packed, out, 1u << 16, error));
    EXPECT_NE(error.find("more than"), std::string::npos);
    // Half a stream never reaches its end. The limit is large enough again, so the refusal can
    // only be due to the missing data.
    packed.resize(packed.size() / 2);
    EXPECT_FALSE(inflateParticleImage(packed, out, 2u << 20, error));
}
