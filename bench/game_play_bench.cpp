// The play scene under load: a run climbed by the steering bot with the full
// field (ladders, items, crystals, monsters, bombs), every item effect in
// turn, the stored rush and the particles they bring. Prints per-frame time
// of the tick plus the draw list (headless, counting backend) and of the whole
// frame on the GL renderer offscreen (Mesa llvmpipe here), median and p99,
// with the draw commands per frame.
//
//   ribbo_bench_game_play [--frames N] [--gl-frames N] [--no-gl]
#include <GLES2/gl2.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "bench_stats.h"
#include "play_bot.h"

using Clock = std::chrono::steady_clock;

namespace {

// Plays the same scripted climb up to twice, first on a backend that only counts commands, then on
// an offscreen GL renderer, and prints a summary of each. main sets up the data folder, asset
// paths and frame size; run reseeds the generator, builds a new scene and fills one Figures, which
// print reduces to averages and percentiles. In each frame the bot steers and stir adjusts the
// game before the clock starts around the director's main loop, so neither is timed. The director
// and the kernel are singletons shared by both passes, so a completed run resets the director and
// detaches its backend.
struct Figures {
    std::vector<double> ms;
    std::vector<double> crystalMs;  // frames in which a crystal was taken (the balance is saved at once)
    std::vector<double> otherMs;
    // A sum over the measured frames; print divides it by their number.
    double commands = 0;
    size_t maxCommands = 0;
    size_t maxLadders = 0, maxItems = 0, maxGolds = 0;
    // Sampled on every 100th frame only, so a short peak in between is missed; of 10000 frames the
    // last sample is frame 9900.
    size_t maxNodes = 0, lastNodes = 0;  // nodes in the scene's tree
    int supers = 0;
    double glDrawCalls = 0;  // GL draw calls after batching (GL run only)
    float height = 0;
};

using benchstats::percentile;

// Counts the node itself plus its whole subtree, so a leaf gives 1. The node must not be null.
size_t countNodes(engine::Node* n) {
    size_t c = 1;
    for (engine::Node* child : n->getChildren()) c += countNodes(child);
    return c;
}

GameScene* startRun() {
    engine::Director* d = engine::Director::getInstance();
    // Seeded before the game and the scene are set up, so what they draw from this generator
    // repeats in each pass.
    engine::Random::getInstance().seed(20261224);
    GameKernel::getInstance()->startANewGame();
    GameKernel::getInstance()->setGameSceneId(1);
    GameScene* scene = GameScene::create();
    if (!scene) return nullptr;
    d->runWithScene(scene);
    return scene;
}

// Keeps the run going and busy: lives topped up, consumables in stock, and
// an item effect started in turn every few seconds.
void stir(GameScene* scene, long frame) {
    GameKernel* kernel = GameKernel::getInstance();
    ItemManager* items = ItemManager::getInstance();
    // Refills at the last life, before the coming tick can take it.
    if (kernel->getPlayerBlood() < 2) kernel->EffectPlayerBlood(LIFE_REFILL);
    // The steering sends no taps, so the touch for the cannon is queued here, on each frame spent
    // in it.
    if (scene->getIsInCannon()) engine::Director::getInstance()->queueTouch(engine::TouchPhase::BEGAN, {320, 600});
    // Turns fall on frames 150, 450, 750 and so on, five seconds apart at 1/60 s. A turn that
    // meets the frog down is dropped, not postponed.
    if (frame % 300 != 150 || scene->getIsFrogDown()) return;
    static const ItemType kinds[] = {ITEM_MAGNET, ITEM_SLOW, ITEM_UNBEATABLE, ITEM_JUMP, ITEM_BLOW};
    const long turn = frame / 300;
    // Every sixth turn is a rush: turn 5 at frame 1650, turn 11 at frame 3450. The five turns
    // between still cover all five kinds, but start one further on each time: turn 6 begins with
    // ITEM_SLOW, turn 12 with ITEM_UNBEATABLE.
    if (turn % 6 == 5) {
        if (kernel->getRushItemNumber() < 1) kernel->gainRushItems(5);
        items->stopEffect();
        scene->useItemEffect(GameScene::s_nID_RUSH);
    } else if (!items->getIsRushing()) {
        // The running effect is ended first so that effects don't pile up; a rush still under way
        // is left alone and this turn is skipped.
        items->stopEffect();
        scene->removeItemWithEffect(kinds[turn % 5]);
    }
}

// The counter and gl, when given, must be the same object as the backend, since they are read for
// the frame it has just drawn. Returns false, with the figures untouched, if no scene could be
// built.
bool run(Figures& out, long frames, engine::RenderBackend* backend, bool finishGl,
         const engine::CountingBackend* counter, const engine::GlRenderer* gl = nullptr) {
    engine::Director* d = engine::Director::getInstance();
    d->reset();
    d->setRenderBackend(backend);
    GameScene* scene = startRun();
    if (!scene) return false;
    bool wasSuper = false;
    out.ms.reserve(static_cast<size_t>(frames));
    for (long n = -30; n < frames; ++n) {  // 30 warm-up frames: uploads, first loads
        playbot::steer(scene);
        // Warm-up frames pass 0, which never matches a turn, so no effect starts before measuring.
        stir(scene, n < 0 ? 0 : n);
        // Read after stir and before the tick, so a changed total belongs to the tick being timed.
        const int gold = GameKernel::getInstance()->getPlayerTotalGold();
        const auto t0 = Clock::now();
        d->mainLoop(1.f / 60);
        // GL may return before the drawing is done; waiting here puts the rasterisation inside the
        // measured time.
        if (finishGl) glFinish();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (n < 0) continue;
        out.ms.push_back(ms);
        (GameKernel::getInstance()->getPlayerTotalGold() != gold ? out.crystalMs : out.otherMs).push_back(ms);
        if (counter) {
            out.commands += static_cast<double>(counter->lastCommandCount());
            out.maxCommands = std::max(out.maxCommands, counter->lastCommandCount());
        } else {
            const size_t c = d->getLastDrawList().commands().size();
            out.commands += static_cast<double>(c);
            out.maxCommands = std::max(out.maxCommands, c);
        }
        if (gl) out.glDrawCalls += static_cast<double>(gl->getLastFrameStats().drawCalls);
        out.maxLadders = std::max(out.maxLadders, LadderManager::getInstance()->getLadders().size());
        out.maxItems = std::max(out.maxItems, ItemManager::getInstance()->getItems().size());
        out.maxGolds = std::max(out.maxGolds, ItemManager::getInstance()->getGolds().size());
        // Walking the whole tree is costly, so it is done rarely and after the clock has stopped.
        if (n % 100 == 0) {
            out.lastNodes = countNodes(scene);
            out.maxNodes = std::max(out.maxNodes, out.lastNodes);
        }
        const bool super = GameKernel::getInstance()->getIsOnsuperMode();
        // Counts only the change from off to on, so one stretch of super mode counts once however
        // many frames it lasts.
        if (super && !wasSuper) ++out.supers;
        wasSuper = super;
    }
    out.height = GameKernel::getInstance()->getCurrentHeight();
    d->reset();
    // The backend belongs to the caller and may be destroyed soon after, so the director must not
    // keep its pointer.
    d->setRenderBackend(nullptr);
    return true;
}

void print(const char* what, const Figures& f) {
    const double n = static_cast<double>(f.ms.size());
    std::printf("%-34s frames %6zu  median %7.3f ms  p99 %7.3f ms  max %7.3f ms  draw commands %6.1f avg %4zu max\n",
                what, f.ms.size(), percentile(f.ms, 0.5), percentile(f.ms, 0.99),
                *std::max_element(f.ms.begin(), f.ms.end()), f.commands / n, f.maxCommands);
    std::printf("%-34s %zu frames taking a crystal: median %.3f ms, p99 %.3f ms; the other %zu: median %.3f ms, p99 %.3f ms\n",
                "", f.crystalMs.size(), percentile(f.crystalMs, 0.5), percentile(f.crystalMs, 0.99), f.otherMs.size(),
                percentile(f.otherMs, 0.5), percentile(f.otherMs, 0.99));
    // The sum stays zero without a GL renderer, which leaves this line out of the headless report.
    if (f.glDrawCalls > 0) std::printf("%-34s GL draw calls per frame after batching: %.1f\n", "", f.glDrawCalls / n);
    std::printf("%-34s climbed %.0f px; field at most %zu ladders, %zu items, %zu crystals/monsters; super mode %d times\n",
                "", static_cast<double>(f.height), f.maxLadders, f.maxItems, f.maxGolds, f.supers);
    std::printf("%-34s scene nodes: at most %zu, %zu at the end\n", "", f.maxNodes, f.lastNodes);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // At 1/60 s a frame, 10000 frames are about 167 seconds of play, with room for 33 effect
    // turns.
    long frames = 10000, glFrames = 10000;
    bool gl = true;
    for (int i = 1; i < argc; ++i) {
        // A value option given last, without its value, falls through to the usage message and
        // exit code 2.
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--gl-frames") && i + 1 < argc) glFrames = std::atol(argv[++i]);
        else if (!std::strcmp(argv[i], "--no-gl")) gl = false;
        else {
            std::fprintf(stderr, "usage: %s [--frames N] [--gl-frames N] [--no-gl]\n", argv[0]);
            return 2;
        }
    }
    // Stored progress in a fresh folder under $RIBBO_BENCH_TMP (default /tmp): a
    // crystal saves the balance at once, so the folder's file system shows in
    // the crystal frames.
    const char* base = std::getenv("RIBBO_BENCH_TMP");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ribbo_play_bench_XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> dataDir(pattern.begin(), pattern.end());
    dataDir.push_back('\0');
    if (!::mkdtemp(dataDir.data())) return 1;
    engine::setDataDirectory(dataDir.data());
    std::printf("stored progress in %s\n", dataDir.data());
    engine::FileUtils& files = engine::FileUtils::getInstance();
    files.setDefaultResourceRootPath(RIBBO_ASSET_DIR);
    files.setSearchPaths({"audio", "images/1136x640"});
    GameKernel::getInstance()->hasGuide();  // straight into the cannon, no first-play guide

    engine::Director* d = engine::Director::getInstance();
    d->setFrameSize(engine::Size(640, 960));
    d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::SHOW_ALL);
    std::printf("play scene benchmark: 640 x 960, dt 1/60 s, steering bot, effects in turn\n");

    engine::CountingBackend counting(engine::Size(640, 960));
    Figures headless;
    // The counting backend is passed twice: once to receive the frames, once to be read for its
    // command count.
    if (!run(headless, frames, &counting, false, &counting)) {
        std::fprintf(stderr, "bench: the play scene could not be built\n");
        return 1;
    }
    print("tick + draw list (headless)", headless);

    if (gl) {
        std::string why;
        std::unique_ptr<engine::OffscreenRenderer> offscreen = engine::OffscreenRenderer::create(640, 960, &why);
        // A missing GL context still exits with 0, as the headless figures have already been
        // printed.
        if (!offscreen) {
            std::printf("GL frame: no offscreen context (%s)\n", why.c_str());
            return 0;
        }
        std::printf("GL renderer: %s\n", offscreen->renderer().getRendererName().c_str());
        d->setFrameSize(offscreen->renderer().getFrameSize());
        d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::SHOW_ALL);
        Figures glFigures;
        // With no counter, run takes the command count from the director's last draw list.
        if (!run(glFigures, glFrames, &offscreen->renderer(), true, nullptr, &offscreen->renderer())) return 1;
        print("whole frame, GL offscreen", glFigures);
    }
    return 0;
}
