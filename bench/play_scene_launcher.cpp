// Starts a run of the play scene directly, windowed or headless, with the
// arrow keys / A-D steering (windowed) or the steering bot (--bot, and always
// headless). For playing and looking at the scene without the menus:
//
//   ribbo_play_scene [--headless] [--bot] [--frames N] [--theme 1|2|3] [--seed S] [--guide]
//                    [--data-dir DIR] [--effect blow|jump|magnet|slow|unbeatable|rush [--effect-frame N]]
//                    [--screenshot FILE.png]
//
// Stored progress goes to a fresh temporary folder unless --data-dir names
// one, so playing here never touches the player's own progress. The
// first-play guide is skipped unless --guide asks for it.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/Random.h"
#include "engine/platform/AppHost.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "engine/ui/Widget.h"
#include "game/play/GameScene.h"
#include "game/screens/GuideLayer.h"
#include "play_bot.h"
#ifdef RIBBO_WITH_WINDOW_BACKEND
#include "engine/present/DesktopPresentation.h"
#endif

namespace {
GameScene* g_pScene = nullptr;
int g_nTheme = 0;
bool g_bGuide = false;

// A first run under the guide (--guide): the bot taps it away.
void dismissGuide() {
    if (!g_pScene) return;
    for (engine::Node* child : g_pScene->getChildren()) {
        if (!dynamic_cast<GuideLayer*>(child)) continue;
        engine::ui::Widget* button = engine::ui::findWidgetByName(child, "Button");
        if (!button) return;
        const engine::Size s = button->getContentSize();
        const engine::Vec2 at = button->convertToWorldSpace(engine::Vec2(s.width / 2, s.height / 2));
        engine::Director::getInstance()->queueTouch(engine::TouchPhase::BEGAN, at);
        engine::Director::getInstance()->queueTouch(engine::TouchPhase::ENDED, at);
    }
}

// Starts an item effect on the frog as if the item (or the stored rush) had been taken.
void startEffect(const std::string& name) {
    if (!g_pScene) return;
    if (name == "rush") {
        GameKernel::getInstance()->gainRushItems(1);
        g_pScene->useItemEffect(GameScene::s_nID_RUSH);
        return;
    }
    const struct {
        const char* name;
        ItemType kind;
    } kinds[] = {{"blow", ITEM_BLOW}, {"jump", ITEM_JUMP}, {"magnet", ITEM_MAGNET}, {"slow", ITEM_SLOW},
                 {"unbeatable", ITEM_UNBEATABLE}};
    for (const auto& k : kinds)
        if (name == k.name) g_pScene->removeItemWithEffect(k.kind);
}
}  // namespace

int main(int argc, char** argv) {
    engine::HostConfig config;
    config.sAssetRoot = RIBBO_ASSET_DIR;
    config.nWidth = 640;
    config.nHeight = 960;
#ifdef RIBBO_WITH_WINDOW_BACKEND
    config.bHeadless = false;
    engine::installDesktopPresentation();
#endif
    long frames = -1;
    bool bot = false;
    long long seed = -1;
    std::string effect;
    long effectFrame = 240;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) config.bHeadless = true;
        else if (!std::strcmp(argv[i], "--bot")) bot = true;
        else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::strtol(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--theme") && i + 1 < argc) g_nTheme = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::atoll(argv[++i]);
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) config.sScreenshotPath = argv[++i];
        else if (!std::strcmp(argv[i], "--assets") && i + 1 < argc) config.sAssetRoot = argv[++i];
        else if (!std::strcmp(argv[i], "--data-dir") && i + 1 < argc) config.sDataDir = argv[++i];
        else if (!std::strcmp(argv[i], "--guide")) g_bGuide = true;
        else if (!std::strcmp(argv[i], "--effect") && i + 1 < argc) effect = argv[++i];
        else if (!std::strcmp(argv[i], "--effect-frame") && i + 1 < argc) effectFrame = std::strtol(argv[++i], nullptr, 10);
        else {
            std::fprintf(stderr,
                         "usage: %s [--headless] [--bot] [--frames N] [--theme 1|2|3] [--seed S] [--screenshot FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    if (frames > 0) config.nScreenshotFrame = frames;
    if (config.sDataDir.empty()) {
        static char tmp[] = "/tmp/ribbo_play_XXXXXX";
        if (!::mkdtemp(tmp)) return 1;
        config.sDataDir = tmp;
    }
    if (seed >= 0) engine::Random::getInstance().seed(static_cast<uint64_t>(seed));

    engine::AppHost::setLaunchHandler([] {
        engine::Director* d = engine::Director::getInstance();
        d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::SHOW_ALL);
        d->setAnimationInterval(1.0 / 60);
        engine::FileUtils::getInstance().setSearchPaths({"audio", "images/1136x640"});
        GameKernel* kernel = GameKernel::getInstance();
        if (!g_bGuide && kernel->getIsGuide()) kernel->hasGuide();
        kernel->startANewGame();
        if (g_nTheme > 0) kernel->setGameSceneId(g_nTheme);
        g_pScene = GameScene::create();
        if (!g_pScene) return false;
        d->runWithScene(g_pScene);
        return true;
    });
    if (!engine::AppHost::init(config)) return 1;
    const bool headless = engine::AppHost::config().bHeadless;
    if (headless) bot = true;
    if (headless && frames < 0) frames = 1200;
    for (long n = 0; frames < 0 || n < frames; ++n) {
        if (bot) playbot::steer(g_pScene);
        if (bot && n == 30) dismissGuide();
        if (!effect.empty() && n == effectFrame) startEffect(effect);
        if (!engine::AppHost::frame()) break;
    }
    GameKernel* kernel = GameKernel::getInstance();
    std::printf("run: score %d, lives %d, crystals %d, height %.0f\n", kernel->getScore(), kernel->getPlayerBlood(),
                kernel->getPlayerGold(), kernel->getCurrentHeight());
    engine::AppHost::exit();
    return engine::AppHost::screenshotOk() ? 0 : 1;
}
