// Bunnymark: N sprites from one sheet bouncing and spinning in the 640 x 960
// design space, drawn by the GL renderer through the Director's frame, for
// N = 1,000, 5,000 and 20,000. Prints frames/s, sprites/s, draw calls and
// vertices per frame, and where a frame's CPU time goes: the tick plus
// draw-list generation (visit), the GL submission (render), and waiting for
// the rasteriser (glFinish offscreen, the swap in a window).
//
//   ribbo_bench_present_bunnymark [--window] [--frames F] [N ...]
//
// Offscreen (default) needs no display: EGL on Mesa's surfaceless platform.
// --window opens an SDL window (e.g. under Xvfb) and includes the swap.
#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "engine/core/Ref.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

// Times the Director's frame: everything before render() is the tick and the
// draw list; render() itself is the GL submission.
class TimedBackend : public RenderBackend {
public:
    explicit TimedBackend(GlRenderer& gl) : m_gl(gl) {}
    // The reading taken at entry ends the interval that startFrame() opened and starts the
    // submission interval, so no time between the two is lost or counted twice. It relies on
    // startFrame() having run earlier in the same frame.
    void render(const DrawList& list) override {
        const auto t0 = Clock::now();
        m_listSeconds += std::chrono::duration<double>(t0 - m_frameStart).count();
        m_gl.render(list);
        m_submitSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        // The renderer's figures describe its latest frame, so they are added up here, right after
        // the submission, before another frame replaces them.
        m_drawCalls += m_gl.getLastFrameStats().drawCalls;
        m_vertices += m_gl.getLastFrameStats().vertices;
    }
    Size getFrameSize() const override { return m_gl.getFrameSize(); }
    void startFrame() { m_frameStart = Clock::now(); }
    // Called once the warm-up is over. m_frameStart is left alone because the next startFrame()
    // overwrites it.
    void resetTotals() { m_listSeconds = m_submitSeconds = 0, m_drawCalls = m_vertices = 0; }

    // Borrowed: the renderer belongs to the offscreen or window object in main, which has to
    // outlive this wrapper.
    GlRenderer& m_gl;
    Clock::time_point m_frameStart;
    double m_listSeconds = 0, m_submitSeconds = 0;
    uint64_t m_drawCalls = 0, m_vertices = 0;
};

class BunnyScene : public Scene {
public:
    static BunnyScene* create(int count) {
        auto* s = new BunnyScene();
        s->init();
        s->autorelease();
        s->populate(count);
        return s;
    }
    // Needs the sheet's frames in the cache already, since the sprites are looked up by frame
    // name; main loads the plist before the first run.
    void populate(int count) {
        static const char* frames[] = {"critter_white.png", "critter_orange.png", "critter_blue.png",
                                       "critter_green.png"};
        Random& rnd = Random::getInstance();
        m_vBunnies.reserve(count);
        for (int i = 0; i < count; ++i) {
            // Cycles through the four pictures, so bunny 5 gets frames[1], the orange one.
            Sprite* s = Sprite::createWithSpriteFrameName(frames[i % 4]);
            Bunny b;
            b.sprite = s;
            // Stretches a value in 0..1 to -300..300 units per second: 0 gives -300, 0.5 gives 0
            // and 0.75 gives 150. The spin below uses the same form with 360 degrees per second.
            b.vx = (rnd.nextFloat01() * 2.f - 1.f) * 300.f;
            b.vy = rnd.nextFloat01() * 300.f;
            b.spin = (rnd.nextFloat01() * 2.f - 1.f) * 360.f;
            // Bunnies start in the upper half, with y from 480 to 960, so they have room to fall
            // before the first bounce.
            s->setPosition(rnd.nextFloat01() * 640.f, 480.f + rnd.nextFloat01() * 480.f);
            addChild(s);
            m_vBunnies.push_back(b);
        }
        scheduleUpdate();
    }
    // Velocity is changed first and the new velocity then moves the sprite. With dt = 1/60 gravity
    // takes about 16.3 units per second off vy in each frame.
    void update(float dt) override {
        for (Bunny& b : m_vBunnies) {
            Vec2 p = b.sprite->getPosition();
            b.vy -= 980.f * dt;
            p.x += b.vx * dt;
            p.y += b.vy * dt;
            // Putting the sprite back on the edge matters as much as turning it round. At x = 2
            // with vx = -300, a 1/60 s step reaches -3; x becomes 0 and vx 300, and the next step
            // reaches 5. Left at -3, a sprite could still be outside after a short step and flip
            // again.
            if (p.x < 0) p.x = 0, b.vx = -b.vx;
            if (p.x > 640) p.x = 640, b.vx = -b.vx;
            // The floor returns 85% of the speed, so -400 becomes 340. The ceiling only stops the
            // climb, and gravity pulls the sprite down from the next frame on.
            if (p.y < 0) p.y = 0, b.vy = -b.vy * 0.85f;
            if (p.y > 960) p.y = 960, b.vy = 0;
            b.sprite->setPosition(p);
            b.sprite->setRotation(b.sprite->getRotation() + b.spin * dt);
        }
    }

private:
    struct Bunny {
        // Not owned: the pointer is usable while the sprite remains a child of the scene, so
        // removing a child would also mean dropping its entry here.
        Sprite* sprite;
        float vx, vy, spin;
    };
    std::vector<Bunny> m_vBunnies;
};

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    int frames = 240;
    std::vector<int> counts;
    // A bare positive number adds a run of that many sprites. A trailing --frames without a value
    // fails its own test, then converts to 0 as a number and ends in the usage text with status 2.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--window")) window = true;
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atoi(argv[++i]);
        else if (std::atoi(argv[i]) > 0) counts.push_back(std::atoi(argv[i]));
        else {
            std::fprintf(stderr, "usage: %s [--window] [--frames F] [N ...]\n", argv[0]);
            return 2;
        }
    }
    if (counts.empty()) counts = {1000, 5000, 20000};
    if (frames < 10) frames = 10;

    Director* director = Director::getInstance();
    // Declared ahead of the timed backend so that they are destroyed after it; just one of the two
    // is filled, and gl points into it.
    std::unique_ptr<OffscreenRenderer> offscreen;
    std::unique_ptr<WindowPresentation> win;
    GlRenderer* gl = nullptr;
    std::string why;
    if (window) {
        HostConfig config;
        config.bHeadless = false;
        config.nWidth = 640;
        config.nHeight = 960;
        win = WindowPresentation::create(config, &why);
        if (!win) {
            std::fprintf(stderr, "bunnymark: no window: %s\n", why.c_str());
            return 1;
        }
        gl = &win->renderer();
    } else {
        offscreen = OffscreenRenderer::create(640, 960, &why);
        if (!offscreen) {
            std::fprintf(stderr, "bunnymark: no offscreen GL context: %s\n", why.c_str());
            return 1;
        }
        gl = &offscreen->renderer();
    }
    TimedBackend timed(*gl);
    director->setFrameSize(gl->getFrameSize());
    director->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
    director->setRenderBackend(&timed);
    director->setAnimationInterval(1e-4);  // a window must not pace the benchmark

    FileUtils::getInstance().setDefaultResourceRootPath(RIBBO_TEST_DATA_DIR);
    if (!SpriteFrameCache::getInstance()->addSpriteFramesWithFile("present/critters.plist")) {
        std::fprintf(stderr, "bunnymark: no sheet\n");
        return 1;
    }
    const Size frame = gl->getFrameSize();
    std::printf("bunnymark: %.0fx%.0f %s, %s, %d frames per run\n", frame.width, frame.height,
                window ? "window" : offscreen->context().getKind(), gl->getRendererName().c_str(), frames);
    std::printf("%8s %10s %12s %11s %10s %14s %13s %12s\n", "sprites", "frames/s", "sprites/s", "draws/frame",
                "vertices", "tick+list ms", "GL submit ms", "raster ms");
    for (int n : counts) {
        // Seeding before each run makes runs repeatable and gives a larger run the same first
        // bunnies as a smaller one, as each bunny draws its numbers in order.
        Random::getInstance().seed(7);
        BunnyScene* scene = BunnyScene::create(n);
        director->runWithScene(scene);
        double rasterSeconds = 0;
        auto oneFrame = [&] {
            // Done before startFrame(), so time spent in beginFrame() stays out of the tick and
            // list column. A false result ends the measured loop early.
            if (win && !win->beginFrame()) return false;
            timed.startFrame();
            director->mainLoop(1.f / 60);
            const auto t = Clock::now();
            if (win)
                win->endFrame();
            else
                glFinish();
            rasterSeconds += std::chrono::duration<double>(Clock::now() - t).count();
            return true;
        };
        for (int i = 0; i < 20; ++i) oneFrame();  // warm-up: uploads, first frames
        timed.resetTotals();
        rasterSeconds = 0;
        const auto start = Clock::now();
        // Counts the frames that really ran. The averages divide by this and not by the requested
        // number, so they hold for a window that stops early.
        int done = 0;
        while (done < frames && oneFrame()) ++done;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double fps = done / seconds;
        // With 240 frames in 2 s and 5,000 sprites this prints 120 frames/s and 600,000 sprites/s.
        // The three time columns need not add up to the whole frame, because beginFrame() and
        // whatever mainLoop() does after render() fall in none of them.
        std::printf("%8d %10.1f %12.0f %11.1f %10.0f %14.2f %13.2f %12.2f\n", n, fps, fps * n,
                    double(timed.m_drawCalls) / done, double(timed.m_vertices) / done,
                    1000.0 * timed.m_listSeconds / done, 1000.0 * timed.m_submitSeconds / done,
                    1000.0 * rasterSeconds / done);
        std::fflush(stdout);
        director->reset();
        // Set again after reset(), so the next run does not depend on which settings a reset
        // keeps.
        director->setRenderBackend(&timed);
        director->setAnimationInterval(1e-4);
    }
    director->reset();
    // The Director is a singleton and outlives the local backend, so its pointer is taken away
    // before main returns. Frames and pooled objects are then released while the GL context still
    // exists.
    director->setRenderBackend(nullptr);
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    AutoreleasePool::getInstance().clear();
    return 0;
}
