// The GL renderer on an offscreen EGL context (Mesa, no display needed):
// how draw lists become draw calls, texture uploads and their lifetime, and
// the pixels of blending, opacity and stencil clipping (threshold, inverted,
// nested).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/media/Image.h"
#include "engine/media/Texture2D.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"

using namespace engine;

namespace {

// Frame and design have the same size, so one design unit is one pixel and the probes below can
// name exact pixels.
constexpr int kSize = 64;

// Corners go lower left, lower right, upper left, upper right, with design y up. Texture v is 1 at
// the bottom because image rows are stored from the top, so a picture stands upright. A null
// texture gives a plain coloured quad.
void quad(DrawList& list, Texture2D* t, float x0, float y0, float x1, float y1, Color4B c = Color4B::WHITE,
          BlendFunc b = BlendFunc::ALPHA) {
    Vertex v[4];
    v[0].pos = Vec2(x0, y0), v[0].u = 0.f, v[0].v = 1.f;
    v[1].pos = Vec2(x1, y0), v[1].u = 1.f, v[1].v = 1.f;
    v[2].pos = Vec2(x0, y1), v[2].u = 0.f, v[2].v = 0.f;
    v[3].pos = Vec2(x1, y1), v[3].u = 1.f, v[3].v = 0.f;
    for (Vertex& x : v) x.color = c;
    list.addQuad(t, b, v);
}

// A texture of one colour (the left half transparent when `halfClear`).
Texture2D* solid(Color4B c, bool halfClear = false, int w = 8, int h = 8) {
    std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes per pixel in the order red, green, blue, alpha. In the clear half only
            // the alpha becomes 0 while the colour stays, so a result that ignores alpha shows up
            // as solid colour.
            uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = (halfClear && x < w / 2) ? 0 : c.a;
        }
    Texture2D* t = Texture2D::createWithData(px.data(), w, h);
    // Without smoothing, the border between the clear and the opaque half stays sharp when 8
    // texels are stretched over 64 pixels; blended texels there would blur the clip's edge.
    t->setAntiAlias(false);
    // The caller owns this reference and has to release it. The autorelease pool holds another one
    // until it is cleared, so a texture dies after both have gone.
    t->retain();
    return t;
}

// Tests fill a DrawList by hand and give it straight to the renderer, with no scene in between.
// They then read the statistics of that render, the pixels, or both. The statistics describe the
// last render call, so they have to be read before the next one.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director* d = Director::getInstance();
        d->reset();
        d->setFrameSize(Size(kSize, kSize));
        d->setDesignResolutionSize(kSize, kSize, ResolutionPolicy::SHOW_ALL);
        std::string why;
        m_pOut = OffscreenRenderer::create(kSize, kSize, &why);
        if (!m_pOut) GTEST_SKIP() << "no offscreen GL context: " << why;
    }
    void TearDown() override {
        // The renderer goes before the pool is cleared, the reverse of the golden tests. Textures
        // can outlive it because it clears their backend handles as it goes, which one of the
        // tests below checks.
        m_pOut.reset();
        Director::getInstance()->reset();
        AutoreleasePool::getInstance().clear();
    }
    // Fetched anew on every use: one test replaces m_pOut, and a stored reference would then point
    // to the destroyed renderer.
    GlRenderer& gl() { return m_pOut->renderer(); }
    // Pixel at design point (x, y), y up.
    uint32_t at(const Image& img, int x, int y) { return img.getPixelRGBA(x, kSize - 1 - y); }
    Image frame(const DrawList& list) {
        gl().render(list);
        Image img;
        // EXPECT and not ASSERT, since the function returns an image and the fatal macros need a
        // void function.
        EXPECT_TRUE(gl().readPixels(img));
        return img;
    }
    std::unique_ptr<OffscreenRenderer> m_pOut;
};

TEST_F(RendererTest, ConsecutiveCommandsWithTheSameStateShareOneDrawCall) {
    Texture2D* a = solid(Color4B(255, 0, 0, 255));
    Texture2D* b = solid(Color4B(0, 0, 255, 255));
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything and get the textures as
        // arguments.
        void (*build)(DrawList&, Texture2D*, Texture2D*);
        uint32_t drawCalls;
    };
    // Batches join neighbours and do not reorder: A B A stays at three calls because drawing both
    // A quads together would change which quad lies on top. The stencil case counts the quad
    // before, the mask, the two content quads together, and the quad after.
    const Case cases[] = {
        {"ten quads of one texture",
         [](DrawList& l, Texture2D* a, Texture2D*) {
             for (int i = 0; i < 10; ++i) quad(l, a, i, i, i + 4, i + 4);
         },
         1},
        {"textures alternating A B A", [](DrawList& l, Texture2D* a, Texture2D* b) {
             quad(l, a, 0, 0, 4, 4);
             quad(l, b, 0, 0, 4, 4);
             quad(l, a, 0, 0, 4, 4);
         },
         3},
        {"same texture, alpha then additive",
         [](DrawList& l, Texture2D* a, Texture2D*) {
             quad(l, a, 0, 0, 4, 4);
             quad(l, a, 0, 0, 4, 4, Color4B::WHITE, BlendFunc::ADDITIVE);
         },
         2},
        {"untextured quads batch together",
         [](DrawList& l, Texture2D*, Texture2D*) {
             quad(l, nullptr, 0, 0, 4, 4);
             quad(l, nullptr, 8, 8, 12, 12, Color4B(1, 2, 3, 255));
         },
         1},
        {"stencil markers end a batch",
         [](DrawList& l, Texture2D* a, Texture2D*) {
             quad(l, a, 0, 0, 4, 4);
             l.beginStencil(0.f, false);
             quad(l, a, 0, 0, 4, 4);
             l.beginStencilContent();
             quad(l, a, 0, 0, 4, 4);
             quad(l, a, 0, 0, 4, 4);
             l.endStencil();
             quad(l, a, 0, 0, 4, 4);
         },
         4},
        {"20,000 quads split at the 16-bit index range",
         [](DrawList& l, Texture2D* a, Texture2D*) {
             // 20,000 quads have 80,000 vertices, while a 16-bit index can address 65,536, which
             // is 16,384 quads. The rest needs a second call.
             for (int i = 0; i < 20000; ++i) quad(l, a, 0, 0, 1, 1);
         },
         2},
    };
    for (const Case& c : cases) {
        DrawList list;
        c.build(list, a, b);
        gl().render(list);
        EXPECT_EQ(gl().getLastFrameStats().drawCalls, c.drawCalls) << c.name;
        // However the list is split, the totals have to match it: a quad lost or drawn twice at a
        // batch border would show here even when the number of calls is right.
        EXPECT_EQ(gl().getLastFrameStats().vertices, list.vertices().size()) << c.name;
        EXPECT_EQ(gl().getLastFrameStats().triangles, list.indices().size() / 3) << c.name;
    }
    a->release();
    b->release();
}

TEST_F(RendererTest, TexturesUploadOnFirstUseAndAfterEachChangeAndDieWithTheirTexture) {
    Texture2D* t = solid(Color4B(255, 0, 0, 255));
    DrawList list;
    quad(list, t, 0, 0, kSize, kSize);

    Image first = frame(list);
    EXPECT_EQ(gl().getLastFrameStats().textureUploads, 1u);
    EXPECT_NE(t->getBackendHandle(), nullptr);
    EXPECT_EQ(at(first, 10, 10), 0xff0000ffu);
    EXPECT_EQ(gl().getTextureBytes(), 8u * 8 * 4);

    // The same list again: the texture has not changed, so the copy uploaded for the first frame
    // must serve.
    gl().render(list);
    EXPECT_EQ(gl().getLastFrameStats().textureUploads, 0u) << "unchanged pixels are not uploaded again";

    std::vector<uint8_t> green(16 * 4 * 4);
    // Sets green and alpha of each pixel and leaves red and blue at 0, giving opaque green.
    for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    t->updateWithData(green.data(), 16, 4);  // a new size as well
    Image second = frame(list);
    EXPECT_EQ(gl().getLastFrameStats().textureUploads, 1u);
    EXPECT_EQ(at(second, 10, 10), 0x00ff00ffu);
    // Both sizes happen to take 256 bytes (8 * 8 * 4 and 16 * 4 * 4), so a count that kept the old
    // one would read 512.
    EXPECT_EQ(gl().getTextureBytes(), 16u * 4 * 4) << "the old size no longer counts";

    Texture2D* other = solid(Color4B(0, 0, 255, 255), false, 4, 2);
    DrawList both;
    quad(both, t, 0, 0, kSize / 2, kSize);
    quad(both, other, kSize / 2, 0, kSize, kSize);
    gl().render(both);
    // 256 + 4 * 2 * 4 = 288: the total covers both textures, with different sizes so that they can
    // be told apart when one goes.
    EXPECT_EQ(gl().getTextureBytes(), 16u * 4 * 4 + 4u * 2 * 4);

    EXPECT_EQ(gl().getUploadedTextureCount(), 2u);
    // The draw lists still name this texture but do not keep it alive, so neither list may be
    // rendered from here on.
    t->release();
    AutoreleasePool::getInstance().clear();  // dies: its GL object goes with it
    EXPECT_EQ(gl().getUploadedTextureCount(), 1u);
    EXPECT_EQ(gl().getTextureBytes(), 4u * 2 * 4);
    other->release();
    AutoreleasePool::getInstance().clear();
    EXPECT_EQ(gl().getUploadedTextureCount(), 0u);
    EXPECT_EQ(gl().getTextureBytes(), 0u);
}

TEST_F(RendererTest, ANewRendererUploadsTexturesTheOldOneHad) {
    Texture2D* t = solid(Color4B(0, 0, 255, 255));
    DrawList list;
    quad(list, t, 0, 0, kSize, kSize);
    gl().render(list);
    // The texture outlives the renderer. Its handle has to be cleared, or the next renderer would
    // take a GL object of the old context for its own.
    m_pOut.reset();
    EXPECT_EQ(t->getBackendHandle(), nullptr);
    m_pOut = OffscreenRenderer::create(kSize, kSize);
    ASSERT_TRUE(m_pOut);
    // The pixels come from the texture's own copy, uploaded again because the new context has
    // nothing yet.
    Image img = frame(list);
    EXPECT_EQ(gl().getLastFrameStats().textureUploads, 1u);
    EXPECT_EQ(at(img, 5, 5), 0x0000ffffu);
    t->release();
}

TEST_F(RendererTest, ColourOpacityAndBlendReachThePixels) {
    DrawList list;
    quad(list, nullptr, 0, 0, kSize, kSize, Color4B(255, 255, 255, 255));          // white background
    // The quads cover one quarter each, and the upper right one is left white as a reference. Over
    // white, red with alpha 128 leaves 255 * (1 - 128 / 255) = 127 of green and blue; red itself
    // stays at 255.
    quad(list, nullptr, 0, 0, 32, 32, Color4B(255, 0, 0, 128));                    // half-transparent red
    quad(list, nullptr, 32, 0, 64, 32, Color4B(0, 0, 0, 255));                     // black ...
    // Black was put here first because adding to the white background would saturate and hide the
    // green. On black, the 100 comes through as 0x64.
    quad(list, nullptr, 32, 0, 64, 32, Color4B(0, 100, 0, 255), BlendFunc::ADDITIVE);  // ... plus green
    Texture2D* t = solid(Color4B(200, 200, 200, 255));
    // Texture and vertex colour multiply per channel: 200 * 255 / 255 = 200 for red and blue, 200
    // * 0 = 0 for green.
    quad(list, t, 0, 32, 32, 64, Color4B(255, 0, 255, 255));  // texture tinted by the vertex colour
    Image img = frame(list);
    const uint32_t red = at(img, 10, 10);
    EXPECT_EQ(red >> 24, 255u);
    EXPECT_NEAR(static_cast<int>((red >> 16) & 0xff), 127, 2);
    EXPECT_EQ(at(img, 40, 10), 0x006400ffu);
    const uint32_t tinted = at(img, 10, 40);
    EXPECT_NEAR(static_cast<int>(tinted >> 24), 200, 1);
    EXPECT_EQ((tinted >> 16) & 0xff, 0u);
    EXPECT_NEAR(static_cast<int>((tinted >> 8) & 0xff), 200, 1);
    EXPECT_EQ(at(img, 40, 40), 0xffffffffu);
    t->release();
}

// Commands that cannot change a pixel are not drawn and opaque colour quads
// are drawn without blending: the pixels must be what blending gives.
TEST_F(RendererTest, ShortcutsLeaveThePixelsBlendingGives) {
    struct Probe {
        int x, y;
        uint32_t rgb;  // 0xRRGGBB
    };
    struct Case {
        const char* name;
        void (*build)(DrawList&, Texture2D*);
        std::vector<Probe> probes;
        uint32_t drawCalls;
    };
    // Static, so that the lambdas can use it without a capture and still convert to function
    // pointers.
    static const Color4B kRed(255, 0, 0, 255);
    Texture2D* blue = solid(Color4B(0, 0, 200, 255));
    // The expected calls tell which quads were left out. Clear quads go when the blend gives them
    // no effect, as in the first two rows. The third adds the source unscaled, 255,0,0 + 0,100,0 =
    // 0xff6400, and the fourth is a mask whose coverage counts and not its colour, so both must
    // still be drawn.
    const Case cases[] = {
        {"clear white over red changes nothing",
         [](DrawList& l, Texture2D*) {
             quad(l, nullptr, 0, 0, kSize, kSize, kRed);
             quad(l, nullptr, 0, 0, kSize, kSize, Color4B(255, 255, 255, 0));
         },
         {{10, 10, 0xff0000}},
         1},
        {"clear and additive changes nothing",
         [](DrawList& l, Texture2D*) {
             quad(l, nullptr, 0, 0, kSize, kSize, kRed);
             quad(l, nullptr, 0, 0, kSize, kSize, Color4B(0, 255, 0, 0), BlendFunc::ADDITIVE);
         },
         {{10, 10, 0xff0000}},
         1},
        {"alpha 0 under ONE, ONE_MINUS_SRC_ALPHA still adds its colour",
         [](DrawList& l, Texture2D*) {
             quad(l, nullptr, 0, 0, kSize, kSize, kRed);
             quad(l, nullptr, 0, 0, kSize, kSize, Color4B(0, 100, 0, 0), BlendFunc{blend::ONE, blend::ONE_MINUS_SRC_ALPHA});
         },
         {{10, 10, 0xff6400}},
         2},
        {"a clear mask at threshold 1 still clips",
         [](DrawList& l, Texture2D*) {
             l.beginStencil(1.f, false);
             quad(l, nullptr, 0, 0, 32, kSize, Color4B(255, 255, 255, 0));
             l.beginStencilContent();
             quad(l, nullptr, 0, 0, kSize, kSize, kRed);
             l.endStencil();
         },
         {{10, 10, 0xff0000}, {50, 10, 0x000000}},
         2},
        {"opaque colour over a picture replaces it; half-transparent blends",
         [](DrawList& l, Texture2D* picture) {
             quad(l, picture, 0, 0, kSize, kSize);
             quad(l, nullptr, 0, 0, 32, kSize, Color4B(10, 20, 30, 255));
             // Over the picture's blue of 200, alpha 128 gives red 128 = 0x80 and blue 200 * 127 /
             // 255 = 100 = 0x64.
             quad(l, nullptr, 32, 0, kSize, kSize, Color4B(255, 0, 0, 128));
         },
         {{10, 10, 0x0a141e}, {50, 10, 0x800064}},
         3},
    };
    for (const Case& c : cases) {
        DrawList list;
        c.build(list, blue);
        Image img = frame(list);
        EXPECT_EQ(gl().getLastFrameStats().drawCalls, c.drawCalls) << c.name;
        for (const Probe& p : c.probes) {
            // Drops the alpha byte; the colours are then compared per channel, with one step
            // allowed for rounding in the blend.
            const uint32_t got = at(img, p.x, p.y) >> 8;
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(static_cast<int>((got >> shift) & 0xff), static_cast<int>((p.rgb >> shift) & 0xff), 1)
                    << c.name << " at " << p.x << "," << p.y;
        }
    }
    // A clip of the previous frame leaves nothing behind in the next.
    for (int x0 : {0, 32}) {
        DrawList list;
        // The mask covers the left half in the first pass and the right half in the second.
        // Stencil values surviving from the first frame would let red through on the left in the
        // second, where the last check expects black.
        list.beginStencil(1.f, false);
        quad(list, nullptr, static_cast<float>(x0), 0, static_cast<float>(x0 + 32), kSize);
        list.beginStencilContent();
        quad(list, nullptr, 0, 0, kSize, kSize, Color4B(255, 0, 0, 255));
        list.endStencil();
        Image img = frame(list);
        EXPECT_EQ(at(img, x0 + 10, 10) >> 8, 0xff0000u) << x0;
        EXPECT_EQ(at(img, 32 - x0 + 10, 10) >> 8, 0u) << x0;
    }
    blue->release();
}

TEST_F(RendererTest, StencilClipsByAlphaThresholdInvertedAndNested) {
    // The mask texture: left half transparent, right half opaque.
    Texture2D* mask = solid(Color4B(255, 255, 255, 255), true);
    struct Probe {
        int x, y;
        bool red;  // the clipped red content shows there
    };
    struct Case {
        const char* name;
        void (*build)(DrawList&, Texture2D*);
        std::vector<Probe> probes;
    };
    // The mask is drawn over x 0..64, y 0..32: opaque on x 32..64.
    const Case cases[] = {
        {"threshold 0: only the opaque half",
         [](DrawList& l, Texture2D* m) {
             l.beginStencil(0.f, false);
             quad(l, m, 0, 0, 64, 32);
             l.beginStencilContent();
             quad(l, nullptr, 0, 0, 64, 64, Color4B(255, 0, 0, 255));
             l.endStencil();
         },
         {{10, 10, false}, {50, 10, true}, {50, 50, false}}},
        {"threshold 1: the whole rectangle",
         [](DrawList& l, Texture2D* m) {
             l.beginStencil(1.f, false);
             quad(l, m, 0, 0, 64, 32);
             l.beginStencilContent();
             quad(l, nullptr, 0, 0, 64, 64, Color4B(255, 0, 0, 255));
             l.endStencil();
         },
         {{10, 10, true}, {50, 10, true}, {50, 50, false}}},
        {"inverted: everywhere but the opaque half",
         [](DrawList& l, Texture2D* m) {
             l.beginStencil(0.f, true);
             quad(l, m, 0, 0, 64, 32);
             l.beginStencilContent();
             quad(l, nullptr, 0, 0, 64, 64, Color4B(255, 0, 0, 255));
             l.endStencil();
         },
         {{10, 10, true}, {50, 10, false}, {50, 50, true}}},
        {"nested: the intersection, and the outer clip again after the inner ends",
         [](DrawList& l, Texture2D* m) {
             l.beginStencil(0.f, false);
             quad(l, m, 0, 0, 64, 32);  // outer: x 32..64, y 0..32
             l.beginStencilContent();
             l.beginStencil(1.f, false);
             quad(l, nullptr, 0, 0, 48, 64);  // inner: x 0..48
             l.beginStencilContent();
             // Drawn over the whole frame, yet it may show only where both masks agree: x 32..48
             // and y 0..32. So (40, 24) is red, while (56, 24) is inside the outer mask but
             // outside the inner one.
             quad(l, nullptr, 0, 0, 64, 64, Color4B(255, 0, 0, 255));
             l.endStencil();
             // After the inner clip has ended, the outer one must be in force again: (56, 8) turns
             // red, and (10, 8) stays black because the outer mask is clear there.
             quad(l, nullptr, 0, 0, 64, 16, Color4B(255, 0, 0, 255));  // outer only, bottom strip
             l.endStencil();
         },
         {{40, 24, true}, {56, 24, false}, {56, 8, true}, {10, 8, false}, {40, 50, false}}},
        {"content after the clip ends is unclipped",
         [](DrawList& l, Texture2D* m) {
             l.beginStencil(0.f, false);
             quad(l, m, 0, 0, 64, 32);
             l.beginStencilContent();
             // The clip has a mask but no content. Ending it must still switch the test off, or
             // the quad that follows would be cut to the mask.
             l.endStencil();
             quad(l, nullptr, 0, 0, 64, 64, Color4B(255, 0, 0, 255));
         },
         {{10, 10, true}, {50, 50, true}}},
    };
    for (const Case& c : cases) {
        DrawList list;
        // An opaque black base gives clipped pixels a defined value, so they can be compared
        // exactly, alpha included.
        quad(list, nullptr, 0, 0, kSize, kSize, Color4B(0, 0, 0, 255));
        c.build(list, mask);
        Image img = frame(list);
        for (const Probe& p : c.probes)
            EXPECT_EQ(at(img, p.x, p.y), p.red ? 0xff0000ffu : 0x000000ffu) << c.name << " at " << p.x << "," << p.y;
    }
    mask->release();
}

}  // namespace
