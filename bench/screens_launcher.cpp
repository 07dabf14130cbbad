// Shows one overlay screen over a plain scene, windowed or headless, for
// looking at it without playing up to it:
//
//   ribbo_screens --screen rebirth|results|shop|itemshop|guide|freecrystals
//                 [--crystals N] [--score N] [--level L] [--headless] [--frames N] [--screenshot FILE.png]
//
// The stored progress lives in a scratch folder; the player's own is never touched.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/platform/AppHost.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/play/GameKernel.h"
#include "game/screens/AccountLayer.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/GuideLayer.h"
#include "game/screens/ItemShopLayer.h"
#include "game/screens/ShoppingLayer.h"

namespace {
// The options are kept at namespace scope because the launch handler below captures nothing and
// reads them from here.
std::string g_sScreen = "results";
int g_nCrystals = 123;
int g_nScore = 4321;
int g_nLevel = 2;

// An unknown name gives nullptr, which makes the launch handler report failure. The handler calls
// this after it has filled the store and the kernel, so a screen that reads them while being
// created finds the requested values.
engine::Node* makeScreen() {
    if (g_sScreen == "rebirth") return GameOverLayer::create();
    if (g_sScreen == "results") return AccountLayer::create();
    if (g_sScreen == "shop") return ShoppingLayer::create();
    if (g_sScreen == "itemshop") return ItemShopLayer::create();
    if (g_sScreen == "guide") return GuideLayer::create();
    if (g_sScreen == "freecrystals") return GoldForFreeLayer::create();
    return nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    engine::HostConfig config;
    config.sAssetRoot = RIBBO_ASSET_DIR;
    config.nWidth = 640;
    config.nHeight = 960;
    config.bHeadless = false;
    engine::installDesktopPresentation();
    for (int i = 1; i < argc; ++i) {
        // True when a value follows. An option that needs one but comes last matches no branch and
        // ends in the usage text.
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--headless"))
            config.bHeadless = true;
        else if (!std::strcmp(argv[i], "--screen") && more)
            g_sScreen = argv[++i];
        else if (!std::strcmp(argv[i], "--crystals") && more)
            g_nCrystals = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--score") && more)
            g_nScore = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--level") && more)
            g_nLevel = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--frames") && more)
            config.nScreenshotFrame = std::strtol(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--screenshot") && more)
            config.sScreenshotPath = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s --screen rebirth|results|shop|itemshop|guide|freecrystals [--crystals N] "
                         "[--score N] [--level L] [--headless] [--frames N] [--screenshot FILE]\n",
                         argv[0]);
            return 2;
        }
    }
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char scratch[] = "/tmp/ribbo_screens_XXXXXX";
    if (!::mkdtemp(scratch)) return 1;
    // Has to come before the first use of UserDefault, so that the values stored below land in the
    // scratch folder.
    engine::setDataDirectory(scratch);

    engine::AppHost::setLaunchHandler([] {
        engine::Director* d = engine::Director::getInstance();
        d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::SHOW_ALL);
        d->setAnimationInterval(1.0 / 60);
        engine::FileUtils::getInstance().setSearchPaths({"audio", "images/1136x640"});
        engine::UserDefault& store = engine::UserDefault::getInstance();
        // The store is filled before initData() so the kernel can pick these values up when it
        // sets up its data.
        store.setIntegerForKey(GameKernel::s_sPLAYER_GOLD, g_nCrystals);
        // Half the requested score, so the run shown beats the stored best: the default 4321
        // leaves a record of 2160.
        store.setIntegerForKey(GameKernel::s_sPLAYER_HIGHEST_SCORE, g_nScore / 2);
        // The five item keys all get the same level; the list holds pointers so the strings are
        // not copied.
        for (const std::string* key :
             {&GameKernel::s_sPLAYER_ITEM_LEVEL_MAGNET, &GameKernel::s_sPLAYER_ITEM_LEVEL_BLOW,
              &GameKernel::s_sPLAYER_ITEM_LEVEL_JUMP, &GameKernel::s_sPLAYER_ITEM_LEVEL_SLOW,
              &GameKernel::s_sPLAYER_ITEM_LEVEL_UNBEATABLE})
            store.setIntegerForKey(*key, g_nLevel);
        GameKernel* kernel = GameKernel::getInstance();
        kernel->initData();
        kernel->startANewGame();
        // Works backwards from the wanted score to the height that earns it. The cast makes this a
        // float division, so the fraction of a pixel is kept.
        kernel->dealWithHeightAndScore(static_cast<float>(g_nScore) / GameKernel::s_nSCORE_PER_PIXEL);
        // Adds 17 gains to the new game, on top of the stored crystals; it must follow
        // startANewGame() to belong to this run.
        for (int i = 0; i < 17; ++i) kernel->gainAGold(false);
        engine::Scene* scene = engine::Scene::create();
        engine::LayerColor* ground = engine::LayerColor::create(engine::Color4B(70, 140, 90, 255));
        engine::Node* screen = makeScreen();
        // A mistyped --screen is caught here, not while the arguments are parsed.
        if (!scene || !ground || !screen) return false;
        // The higher order of 100 keeps the screen in front of the coloured ground.
        scene->addChild(ground, 0);
        scene->addChild(screen, 100);
        d->runWithScene(scene);
        return true;
    });
    if (!engine::AppHost::init(config)) return 1;
    const long frames = engine::AppHost::config().nScreenshotFrame;
    const bool headless = engine::AppHost::config().bHeadless;
    // A positive frame count is the limit in both modes. Without one, a window runs until frame()
    // returns false, while a headless run stops after 120 frames because nobody could close it.
    for (long n = 0; (frames > 0 || !headless) ? (frames <= 0 || n < frames) : n < 120; ++n)
        if (!engine::AppHost::frame()) break;
    // The host shuts down before the folder is deleted, so anything it writes on the way out still
    // has a place to go.
    engine::AppHost::exit();
    std::system((std::string("rm -rf '") + scratch + "'").c_str());
    return engine::AppHost::screenshotOk() ? 0 : 1;
}
