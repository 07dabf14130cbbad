// Golden pictures: a few scenes rendered offscreen by the GL renderer (EGL on
// Mesa, no display) and compared with stored PNGs within a small tolerance.
// Sprites under rotation, scale, opacity and tint; labels with outline and
// shadow in Latin and Chinese; clipping (threshold, inverted, nested); a
// seeded particle system after 45 frames; a skeleton at a known pose.
//
// To regenerate on purpose: RIBBO_UPDATE_GOLDEN=1 present_golden_test
// (tests/present/update_golden.sh does it), then look at the pictures and
// commit them. A failing comparison writes the frame and a difference picture
// into the test's working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/actions/ActionIntervals.h"
#include "engine/core/Random.h"
#include "engine/core/Ref.h"
#include "engine/label/Label.h"
#include "engine/media/ClippingNode.h"
#include "engine/media/Image.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/TextureCache.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/platform/FileUtils.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "golden_compare.h"

using namespace engine;

namespace {

// Design space is 640 x 960, so one frame pixel covers two design units each way and design x 320
// lands on pixel column 160. A changed frame size no longer matches the stored pictures, so they
// have to be regenerated together with it.
constexpr int kFrameW = 320, kFrameH = 480;  // half the design size: small pictures
constexpr const char* kSystemFont = "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf";

// RIBBO_TEST_DATA_DIR is a macro the build has to define as a string. The golden pictures and the
// resource root set in SetUp both hang off it.
std::string dataDir() { return RIBBO_TEST_DATA_DIR; }
std::string goldenPath(const std::string& name) { return dataDir() + "/present/golden/" + name + ".png"; }

// fonts/zh_CN.ttf for the labels: a link to the system font in a folder of
// this process (test programs run in parallel).
const std::string& fontDir() {
    // The lambda runs once per process, on the first call; later tests reuse the folder. The rm
    // -rf clears what an earlier process with the same id may have left, because ln -s fails when
    // the link already exists.
    static const std::string dir = [] {
        std::string d = ::testing::TempDir() + "ribbo_golden_fonts_" + std::to_string(getpid());
        std::string cmd = "rm -rf '" + d + "' && mkdir -p '" + d + "/fonts' && ln -s '" + kSystemFont + "' '" + d +
                          "/fonts/zh_CN.ttf'";
        // ADD_FAILURE records the failure and goes on; the ASSERT macros need a function returning
        // void and would not compile here. ln -s also succeeds when its target does not exist, so
        // a font that is not installed passes this check and comes up later, when a label loads
        // it.
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << d;
        return d;
    }();
    return dir;
}

// A test builds a scene and hands it to expectGolden, which runs it through the Director into the
// offscreen frame, captures the last frame and compares or stores it. The Director, the sprite and
// texture caches, the file lookup and the random generator are shared by the whole process, so
// SetUp brings them to a known state; otherwise a picture could depend on the tests that ran
// before it.
class GoldenTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director* d = Director::getInstance();
        d->reset();
        std::string why;
        m_pOut = OffscreenRenderer::create(kFrameW, kFrameH, &why);
        // The skip returns from SetUp. gtest then leaves out the test body but still runs
        // TearDown, which therefore has to work with an empty m_pOut.
        if (!m_pOut) GTEST_SKIP() << "no offscreen GL context: " << why;
        m_pOut->attachToDirector();
        // Both axes give a scale of 0.5 (320 / 640 and 480 / 960), so the design fills the frame
        // without bars.
        d->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
        auto& files = FileUtils::getInstance();
        files.setDefaultResourceRootPath(dataDir());
        // The labels' "fonts/zh_CN.ttf" is looked for in this process's font folder first, then
        // under present/. The purge follows the path changes so that a name resolved under earlier
        // paths is searched again.
        files.setSearchPaths({fontDir() + "/", "present/"});
        files.purgeCachedEntries();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->reset();
        // Seeding before each test body keeps the particle picture the same whether the test runs
        // alone or after others.
        Random::getInstance().seed(20240601);
    }
    // The scene goes first, then the caches, then the objects waiting in the pool, and the
    // renderer last: textures that die on the way can still give back their GL objects while the
    // context exists.
    void TearDown() override {
        Director::getInstance()->reset();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->reset();
        AutoreleasePool::getInstance().clear();
        m_pOut.reset();
    }

    // Runs the scene for `frames` frames at 1/60 s and checks the last one.
    void expectGolden(const std::string& name, Scene* scene, int frames) {
        // The ASSERT macros in this helper leave the helper, not the test that called it. The
        // caller goes on with its next statement, so checks placed after expectGolden run even
        // when the picture could not be compared.
        ASSERT_NE(scene, nullptr);
        Director::getInstance()->runWithScene(scene);
        // The first frame has dt = 0, so N frames move the scene forward by N - 1 steps: 45 frames
        // are 44/60 s.
        m_pOut->runFrames(frames);
        Image got;
        ASSERT_TRUE(m_pOut->capture(got));
        ASSERT_EQ(got.getWidth(), kFrameW);
        // The presence of the variable counts, not its value: RIBBO_UPDATE_GOLDEN=0 rewrites the
        // picture too. Nothing is compared in this mode, and the draw call check at the end is
        // passed over as well.
        if (std::getenv("RIBBO_UPDATE_GOLDEN")) {
            ASSERT_TRUE(got.saveToFile(goldenPath(name))) << goldenPath(name);
            std::printf("wrote %s\n", goldenPath(name).c_str());
            return;
        }
        Image want;
        ASSERT_TRUE(want.initWithImageFile(goldenPath(name)))
            << "missing golden picture " << goldenPath(name) << " (RIBBO_UPDATE_GOLDEN=1 makes it)";
        Image diff;
        const golden::Difference d = golden::compare(got, want, &diff);
        ASSERT_FALSE(d.sizeDiffers) << name;
        // Fetched for the failure message alone; the verdict comes from withinTolerance, which
        // gets the whole Difference and not just the pixel count.
        const int allowed = golden::allowedPixelsOff(d);
        const bool ok = golden::withinTolerance(d);
        if (!ok) {
            got.saveToFile(name + ".got.png");
            diff.saveToFile(name + ".diff.png");
        }
        EXPECT_TRUE(ok) << name << ": " << d.pixelsOff << " pixels off (allowed " << allowed << "), mean difference "
                        << d.meanAbs << "; wrote " << name << ".got.png and " << name << ".diff.png";
        // The renderer drew something: a blank frame would match nothing.
        EXPECT_GT(m_pOut->renderer().getLastFrameStats().drawCalls, 0u);
    }

    // Order -10 puts the background under children added with the default order, whenever they are
    // added.
    static Scene* sceneWithBackground(Color4B color) {
        Scene* s = Scene::create();
        s->addChild(LayerColor::create(color), -10);
        return s;
    }

    std::unique_ptr<OffscreenRenderer> m_pOut;
};

TEST_F(GoldenTest, SpritesUnderRotationScaleOpacityAndTint) {
    // Sprites are created by frame name, so the sheet has to be loaded first. SetUp empties the
    // frame cache, which is why the clipping test loads the same sheet again.
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("present/critters.plist"));
    Scene* s = sceneWithBackground(Color4B(40, 44, 70, 255));
    struct Placement {
        const char* frame;
        float x, y, rotation, scaleX, scaleY;
        uint8_t opacity;
        Color3B tint;
    };
    // The rows differ so that a mistake in one property shows in at least one sprite. Blue at -45
    // degrees with scales 3 and 1.5 fixes the order of scaling and rotation: with equal scales
    // both orders look alike, with unequal ones the wrong order skews the sprite.
    const Placement placements[] = {
        {"critter_white.png", 120, 800, 0, 2, 2, 255, Color3B::WHITE},
        {"critter_orange.png", 320, 800, 30, 2, 2, 255, Color3B::WHITE},
        {"critter_blue.png", 520, 800, -45, 3, 1.5f, 255, Color3B::WHITE},
        {"critter_green.png", 120, 560, 0, 2.5f, 2.5f, 255, Color3B::WHITE},  // stored turned in the sheet
        {"critter_white.png", 320, 560, 90, 2, 2, 128, Color3B::WHITE},
        {"critter_white.png", 520, 560, 0, 2, 2, 255, Color3B(255, 60, 60)},
        {"critter_orange.png", 160, 300, 180, 4, 4, 200, Color3B::WHITE},
        {"critter_blue.png", 420, 300, 15, -3, 3, 90, Color3B(255, 255, 0)},  // mirrored, faint, tinted
    };
    for (const Placement& p : placements) {
        Sprite* sp = Sprite::createWithSpriteFrameName(p.frame);
        ASSERT_NE(sp, nullptr) << p.frame;
        sp->setPosition(p.x, p.y);
        sp->setRotation(p.rotation);
        sp->setScaleX(p.scaleX);
        sp->setScaleY(p.scaleY);
        sp->setOpacity(p.opacity);
        sp->setColor(p.tint);
        s->addChild(sp);
    }
    // Opacity cascades: a half-transparent parent dims its child.
    Node* group = Node::create();
    // 100 / 255 is about 39 %. The child keeps its own opacity untouched, so its dimming in the
    // picture comes from the parent alone.
    group->setOpacity(100);
    group->setPosition(520, 120);
    // No null check is needed here: the loop above has already created a sprite from the green
    // frame.
    Sprite* child = Sprite::createWithSpriteFrameName("critter_green.png");
    child->setScale(3);
    group->addChild(child);
    s->addChild(group);
    expectGolden("sprites", s, 2);
    // Nine sprites and a background in at most three calls. A draw call per sprite would give the
    // same picture, so the golden comparison could not notice lost batching.
    EXPECT_LE(m_pOut->renderer().getLastFrameStats().drawCalls, 3u) << "sprites of one sheet batch together";
}

TEST_F(GoldenTest, LabelsWithOutlineAndShadowInLatinAndChinese) {
    Scene* s = sceneWithBackground(Color4B(90, 140, 200, 255));
    struct Text {
        const char* text;
        float size, y;
        bool outline, shadow;
        Color3B color;
    };
    // Outline and shadow are switched separately: three rows have both, one the outline alone and
    // one the shadow alone, so a fault in either can be told apart. The last row has a line break,
    // which brings line spacing and the centring of unequal lines into the picture.
    const Text texts[] = {
        {"Ribbo Jump 123", 64, 820, true, true, Color3B::WHITE},
        {"游戏结束", 96, 620, true, true, Color3B(255, 255, 0)},
        {"Outline only", 56, 440, true, false, Color3B::WHITE},
        {"阴影 Shadow", 56, 300, false, true, Color3B(255, 120, 120)},
        {"第二行\nsecond line", 48, 140, true, true, Color3B::WHITE},
    };
    for (const Text& t : texts) {
        Label* l = Label::createWithTTF(t.text, "fonts/zh_CN.ttf", t.size, Size::ZERO, TextHAlignment::CENTER);
        // Stops with a clear cause when the font did not load, instead of a picture that merely
        // differs.
        ASSERT_TRUE(l->hasFont());
        if (t.outline) l->enableOutline(Color4B::BLACK, 2);
        // Design y runs up, so the offset (0, -2) drops the shadow two units below the text, one
        // pixel in the frame.
        if (t.shadow) l->enableShadow(Color4B::BLACK, Size(0, -2), 0);
        l->setColor(t.color);
        l->setPosition(320, t.y);
        s->addChild(l);
    }
    expectGolden("labels", s, 2);
}

TEST_F(GoldenTest, ClippingByAlphaInvertedAndNested) {
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("present/critters.plist"));
    Scene* s = sceneWithBackground(Color4B(30, 30, 30, 255));
    // Eight bars of alternating colour, counted from the node's left edge: for w = 320 they are 40
    // wide and start at 0, 40, ... 280. The hard edges make a shifted clip or content visible,
    // which one flat colour would hide.
    auto stripes = [](float w, float h) {
        Node* n = Node::create();
        for (int i = 0; i < 8; ++i) {
            auto* bar = LayerColor::create(i % 2 ? Color4B(240, 200, 40, 255) : Color4B(200, 60, 160, 255), w / 8, h);
            bar->setPosition(i * w / 8, 0);
            n->addChild(bar);
        }
        return n;
    };
    // A critter-shaped window onto stripes (threshold 0: the critter's outline).
    {
        Sprite* stencil = Sprite::createWithSpriteFrameName("critter_white.png");
        ASSERT_NE(stencil, nullptr);
        stencil->setScale(7);
        stencil->setPosition(160, 720);
        ClippingNode* clip = ClippingNode::create(stencil);
        // Threshold 0 cuts away the stencil's clear pixels and leaves the critter's shape. With
        // threshold 1 the sprite's whole rectangle would be the window.
        clip->setAlphaThreshold(0.f);
        clip->addChild(stripes(320, 480));
        // The stripes are the one node added with addChild; the stencil was handed to create, so
        // front() is the stripes. They then cover x 0..320, y 480..960, centred on the stencil at
        // (160, 720).
        clip->getChildren().front()->setPosition(0, 480);
        s->addChild(clip);
    }
    // Inverted: the stripes everywhere but the critter.
    {
        Sprite* stencil = Sprite::createWithSpriteFrameName("critter_blue.png");
        stencil->setScale(5);
        stencil->setPosition(480, 720);
        ClippingNode* clip = ClippingNode::create(stencil);
        clip->setAlphaThreshold(0.f);
        clip->setInverted(true);
        Node* st = stripes(300, 400);
        // Covers x 330..630 and y 520..920, centred on the stencil at (480, 720), so stripes
        // remain on all sides of the critter-shaped hole.
        st->setPosition(330, 520);
        clip->addChild(st);
        s->addChild(clip);
    }
    // Nested: a rotated square window inside a critter window.
    {
        Sprite* outerStencil = Sprite::createWithSpriteFrameName("critter_orange.png");
        outerStencil->setScale(9);
        outerStencil->setPosition(320, 240);
        ClippingNode* outer = ClippingNode::create(outerStencil);
        outer->setAlphaThreshold(0.f);
        auto* square = LayerColor::create(Color4B::WHITE, 260, 260);
        // A colour layer is placed by its lower left corner, as the stripes' bars are. Turning
        // that off makes the position refer to the anchor point, so the square sits around (320,
        // 200).
        square->ignoreAnchor(false);
        square->setPosition(320, 200);
        square->setRotation(30);
        ClippingNode* inner = ClippingNode::create(square);  // threshold 1: the whole square
        Node* st = stripes(640, 480);
        inner->addChild(st);
        // Added before the inner clip and therefore under it: blue shows inside the critter but
        // outside the square, which proves that the outer clip holds for content of its own as
        // well as for the nested one.
        outer->addChild(LayerColor::create(Color4B(60, 120, 220, 255), 640, 480));
        outer->addChild(inner);
        s->addChild(outer);
    }
    expectGolden("clipping", s, 2);
    // Four clipping nodes but two levels: the side by side clips need one level each, and only the
    // inner clip sits on top of another.
    EXPECT_EQ(m_pOut->renderer().getLastFrameStats().stencilLevels, 2u);
}

TEST_F(GoldenTest, SeededParticlesAfterFortyFiveFrames) {
    // Lifespans run from 1.2 - 0.3 = 0.9 s, while 45 frames reach 44/60 = 0.73 s, so no particle
    // has died by the compared frame. Adding frames beyond that brings expiry and the reuse of
    // slots into the picture.
    const std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>angle</key><real>90</real><key>angleVariance</key><real>25</real>
<key>blendFuncSource</key><integer>770</integer><key>blendFuncDestination</key><integer>1</integer>
<key>duration</key><real>-1</real><key>emitterType</key><integer>0</integer>
<key>startColorRed</key><real>1</real><key>startColorGreen</key><real>0.6</real><key>startColorBlue</key><real>0.1</real><key>startColorAlpha</key><real>1</real>
<key>startColorVarianceRed</key><real>0</real><key>startColorVarianceGreen</key><real>0.2</real><key>startColorVarianceBlue</key><real>0.1</real><key>startColorVarianceAlpha</key><real>0</real>
<key>finishColorRed</key><real>0.8</real><key>finishColorGreen</key><real>0.1</real><key>finishColorBlue</key><real>0.3</real><key>finishColorAlpha</key><real>0</real>
<key>finishColorVarianceRed</key><real>0</real><key>finishColorVarianceGreen</key><real>0</real><key>finishColorVarianceBlue</key><real>0</real><key>finishColorVarianceAlpha</key><real>0</real>
<key>startParticleSize</key><real>64</real><key>startParticleSizeVariance</key><real>16</real>
<key>finishParticleSize</key><real>16</real><key>finishParticleSizeVariance</key><real>4</real>
<key>gravityx</key><real>30</real><key>gravityy</key><real>-120</real>
<key>maxParticles</key><integer>120</integer>
<key>particleLifespan</key><real>1.2</real><key>particleLifespanVariance</key><real>0.3</real>
<key>radialAcceleration</key><real>0</real><key>radialAccelVariance</key><real>0</real>
<key>tangentialAcceleration</key><real>0</real><key>tangentialAccelVariance</key><real>0</real>
<key>rotationStart</key><real>0</real><key>rotationStartVariance</key><real>0</real><key>rotationEnd</key><real>0</real><key>rotationEndVariance</key><real>0</real>
<key>sourcePositionx</key><real>0</real><key>sourcePositiony</key><real>0</real>
<key>sourcePositionVariancex</key><real>40</real><key>sourcePositionVariancey</key><real>6</real>
<key>speed</key><real>420</real><key>speedVariance</key><real>80</real>
<key>textureFileName</key><string>soft_dot.png</string>
</dict></plist>)";
    Scene* s = sceneWithBackground(Color4B(10, 12, 30, 255));
    ParticleSystem* ps = ParticleSystem::createWithString(plist, dataDir() + "/present/fountain.plist");
    ASSERT_NE(ps, nullptr);
    ps->setPosition(320, 200);
    s->addChild(ps);
    expectGolden("particles", s, 45);
}

TEST_F(GoldenTest, SkeletonAtAKnownPose) {
    Scene* s = sceneWithBackground(Color4B(220, 220, 200, 255));
    struct Pose {
        const char* animation;
        const char* skin;
        float x, y, scale, rotation;
    };
    // After 25 frames (the first has dt = 0) each track is 24/60 s in.
    const Pose poses[] = {{"swing", "default", 170, 640, 4, 0},
                          {"move", "default", 470, 640, 4, 0},
                          {"swing", "alt", 320, 250, 5, -20}};
    for (const Pose& p : poses) {
        SkeletonAnimation* sk = SkeletonAnimation::createWithJsonFile("skeleton/hero.json", "skeleton/hero.atlas");
        ASSERT_NE(sk, nullptr);
        ASSERT_TRUE(sk->setSkin(p.skin));
        // Looping keeps the track running if an animation is shorter than the 0.4 s played. The
        // check stops the test at a wrong animation name rather than at a picture of the setup
        // pose.
        ASSERT_NE(sk->setAnimation(0, p.animation, true), nullptr);
        sk->setPosition(p.x, p.y);
        sk->setScale(p.scale);
        sk->setRotation(p.rotation);
        s->addChild(sk);
    }
    expectGolden("skeleton", s, 25);
}

}  // namespace
