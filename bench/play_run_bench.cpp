// A whole run of the play scene, scripted like a player and drawn by the GL
// renderer: the first-play guide, the cannon's rise and automatic shot, a
// climb steered by the bot, twenty crystals in a row and five seconds of
// super mode, a pause and continue, a death by damage with a paid revival and
// its countdown, a death by falling out and the results. Prints, per phase and
// for the whole run, the frame's tick plus draw list and the GL frame (submit
// plus rasterisation), as p50 / p99 / max in milliseconds.
//
//   ribbo_bench_play_run [--window] [--shots DIR] [--data-parent DIR]
//
// The player's stored settings go to a fresh folder under /tmp (or the given
// parent). Every crystal writes them through at once, atomically with fsync,
// so on a busy disk those frames carry the disk's latency; a parent on tmpfs
// (/dev/shm) leaves only the game's own work in the figures.
// Offscreen (default) needs no display: EGL on Mesa's surfaceless platform.
// --window opens an SDL window (e.g. under Xvfb) and includes the swap.
// --shots DIR writes a PNG at each phase's middle frame.
#include <GLES2/gl2.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "engine/core/Ref.h"
#include "engine/media/Image.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/scene/Director.h"
#include "engine/ui/Widget.h"
#include "game/content/GameDataManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/AccountLayer.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/GuideLayer.h"
#include "game/screens/PauseLayer.h"
#include "bench_stats.h"
#include "play_bot.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

class TimedBackend : public RenderBackend {
public:
    explicit TimedBackend(GlRenderer& gl) : m_gl(gl) {}
    void render(const DrawList& list) override {
        const auto t0 = Clock::now();
        m_listSeconds = std::chrono::duration<double>(t0 - m_frameStart).count();
        m_gl.render(list);
        m_submitSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        m_drawCalls = m_gl.getLastFrameStats().drawCalls;
    }
    Size getFrameSize() const override { return m_gl.getFrameSize(); }
    void startFrame() {
        m_frameStart = Clock::now();
        m_listSeconds = m_submitSeconds = 0;
    }
    GlRenderer& m_gl;
    Clock::time_point m_frameStart;
    double m_listSeconds = 0, m_submitSeconds = 0;
    uint64_t m_drawCalls = 0;
};

struct Sample {
    double tickMs, glMs;
    uint64_t draws;
};

struct Phase {
    std::string name;
    std::vector<Sample> samples;
};

using benchstats::percentile;

template <class T>
T* overlay() {
    Scene* s = Director::getInstance()->getRunningScene();
    if (!s) return nullptr;
    for (Node* c : s->getChildren())
        if (T* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
}

bool tapWidget(Node* root, const char* name) {
    ui::Widget* w = root ? ui::findWidgetByName(root, name) : nullptr;
    if (!w) return false;
    const Size s = w->getContentSize();
    const Vec2 at = w->convertToWorldSpace(Vec2(s.width / 2, s.height / 2));
    Director::getInstance()->queueTouch(TouchPhase::BEGAN, at);
    Director::getInstance()->queueTouch(TouchPhase::ENDED, at);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool window = false;
    std::string shots;
    std::string dataParent = "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--window")) window = true;
        else if (!std::strcmp(argv[i], "--shots") && i + 1 < argc) shots = argv[++i];
        else if (!std::strcmp(argv[i], "--data-parent") && i + 1 < argc) dataParent = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--window] [--shots DIR] [--data-parent DIR]\n", argv[0]);
            return 2;
        }
    }

    // A fresh player: the guide is due, the stored progress starts empty.
    std::string pattern = dataParent + "/ribbo_play_run_XXXXXX";
    std::vector<char> dataDir(pattern.begin(), pattern.end());
    dataDir.push_back('\0');
    if (!::mkdtemp(dataDir.data())) {
        std::fprintf(stderr, "play run: cannot make a data folder under %s\n", dataParent.c_str());
        return 1;
    }
    setDataDirectory(dataDir.data());

    Director* director = Director::getInstance();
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
        if (win) gl = &win->renderer();
    } else {
        offscreen = OffscreenRenderer::create(640, 960, &why);
        if (offscreen) gl = &offscreen->renderer();
    }
    if (!gl) {
        std::fprintf(stderr, "play run: no GL target: %s\n", why.c_str());
        return 1;
    }
    TimedBackend timed(*gl);
    director->setFrameSize(gl->getFrameSize());
    director->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
    director->setRenderBackend(&timed);
    director->setAnimationInterval(1e-4);  // a window must not pace the benchmark
    FileUtils::getInstance().setDefaultResourceRootPath(RIBBO_ASSET_DIR);
    FileUtils::getInstance().setSearchPaths({"audio", "images/1136x640"});
    Random::getInstance().seed(2024);

    GameKernel* kernel = GameKernel::getInstance();
    kernel->gainGolds(GameDataManager::s_nREBIRTH_COST);  // one paid revival
    kernel->startANewGame();
    kernel->setGameSceneId(2);
    GameScene* scene = GameScene::create();
    if (!scene) {
        std::fprintf(stderr, "play run: no play scene\n");
        return 1;
    }
    RefPtr<GameScene> keep(scene);
    director->runWithScene(scene);

    std::vector<Phase> phases;
    auto begin = [&](const char* name) { phases.push_back(Phase{name, {}}); };
    long frame = 0;
    auto oneFrame = [&]() {
        if (win && !win->beginFrame()) return false;
        playbot::steer(scene);
        timed.startFrame();
        director->mainLoop(1.f / 60);
        const double tickMs = 1000.0 * (timed.m_listSeconds > 0
                                            ? timed.m_listSeconds
                                            : std::chrono::duration<double>(Clock::now() - timed.m_frameStart).count());
        const auto t = Clock::now();
        if (win)
            win->endFrame();
        else
            glFinish();
        const double glMs =
            1000.0 * (timed.m_submitSeconds + std::chrono::duration<double>(Clock::now() - t).count());
        if (!phases.empty()) phases.back().samples.push_back(Sample{tickMs, glMs, timed.m_drawCalls});
        ++frame;
        return true;
    };
    auto shot = [&](const std::string& name) {
        if (shots.empty()) return;
        Image img;
        const bool ok = (offscreen ? offscreen->capture(img) : win->capture(img)) &&
                        img.saveToFile(shots + "/" + name + ".png");
        std::printf("play run: shot %s %s\n", name.c_str(), ok ? "written" : "FAILED");
    };
    // Runs frames until `done` (at most `limit`), with a picture at the middle.
    auto until = [&](const char* name, long limit, const std::function<bool()>& done, long shotAt = -1) {
        begin(name);
        long n = 0;
        while (n < limit && !done()) {
            if (!oneFrame()) return false;
            ++n;
            if (n == (shotAt >= 0 ? shotAt : limit / 2)) shot(name);
        }
        return true;
    };
    auto frames = [&](const char* name, long n, long shotAt = -1) {
        return until(name, n, [] { return false; }, shotAt);
    };
    const long runStart = frame;

    // The guide, dismissed after a second.
    frames("guide", 60, 30);
    if (GuideLayer* guide = overlay<GuideLayer>()) tapWidget(guide, "Button");
    // The cannon rises and shoots by itself.
    until("cannon", 400, [&] { return !scene->getIsFrogDown(); }, 90);
    frames("climb", 360, 120);
    // Twenty crystals in a row, then super mode and its five seconds.
    for (int i = 0; i < 20; ++i) kernel->gainAGold(true);
    until("gauge", 200, [&] { return kernel->getIsOnsuperMode(); });
    until("super mode", 400, [&] { return !kernel->getIsOnsuperMode(); }, 60);
    frames("climb after", 240);
    // Pause and continue.
    tapWidget(scene->getPlayerInfoPanel().getRoot(), "pause");
    frames("paused", 60, 30);
    if (PauseLayer* pause = overlay<PauseLayer>()) tapWidget(pause->getLayout(), "continue");
    frames("resumed", 120);
    // Death by damage: the rebirth offer, paid, and the countdown.
    kernel->lifeChange(-kernel->getPlayerBlood());
    frames("rebirth offer", 90, 60);
    if (GameOverLayer* offer = overlay<GameOverLayer>()) tapWidget(offer, "button");
    until("countdown", 240, [&] { return !scene->getIsPaused(); }, 90);
    frames("climb again", 300);
    // Death by falling out with the last life, then the results.
    kernel->lifeChange(1 - kernel->getPlayerBlood());
    scene->placeFrogForTesting(Vec2(320.f, -140.f));
    until("fall out", 120, [&] { return scene->getIsGameOver(); });
    frames("second offer", 90, 60);
    if (GameOverLayer* offer = overlay<GameOverLayer>()) tapWidget(offer, "close");
    frames("results", 240, 200);

    const Size size = gl->getFrameSize();
    std::printf("play run: %.0fx%.0f %s, %s, %ld frames, score %d, crystals %d, results %s, settings in %s\n",
                size.width, size.height, window ? "window" : offscreen->context().getKind(),
                gl->getRendererName().c_str(), frame - runStart, kernel->getScore(), kernel->getPlayerGold(),
                overlay<AccountLayer>() ? "shown" : "NOT SHOWN", dataParent.c_str());
    std::printf("%-14s %7s %9s %9s %9s %9s %9s %9s %7s\n", "phase", "frames", "tick p50", "tick p99", "tick max",
                "GL p50", "GL p99", "GL max", "draws");
    std::vector<double> allTick, allGl;
    for (const Phase& p : phases) {
        std::vector<double> tick, glv;
        double draws = 0;
        for (const Sample& s : p.samples) {
            tick.push_back(s.tickMs);
            glv.push_back(s.glMs);
            draws += static_cast<double>(s.draws);
        }
        allTick.insert(allTick.end(), tick.begin(), tick.end());
        allGl.insert(allGl.end(), glv.begin(), glv.end());
        std::printf("%-14s %7zu %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f %7.0f\n", p.name.c_str(), p.samples.size(),
                    percentile(tick, 0.5), percentile(tick, 0.99), percentile(tick, 1.0), percentile(glv, 0.5),
                    percentile(glv, 0.99), percentile(glv, 1.0), p.samples.empty() ? 0.0 : draws / p.samples.size());
    }
    const double tick99 = percentile(allTick, 0.99), gl99 = percentile(allGl, 0.99);
    std::printf("%-14s %7zu %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f\n", "whole run", allTick.size(),
                percentile(allTick, 0.5), tick99, percentile(allTick, 1.0), percentile(allGl, 0.5), gl99,
                percentile(allGl, 1.0));
    std::printf("goals: tick + draw list p99 %.3f ms (< 2 ms: %s), GL frame p99 %.3f ms (< 16.7 ms: %s)\n", tick99,
                tick99 < 2.0 ? "met" : "MISSED", gl99, gl99 < 16.7 ? "met" : "MISSED");
    keep = nullptr;
    director->reset();
    director->setRenderBackend(nullptr);
    AutoreleasePool::getInstance().clear();
    std::error_code ignored;
    std::filesystem::remove_all(dataDir.data(), ignored);
    return 0;
}
