/*
 * Plays the game through a fixed list of stages and writes pictures of its screens. start()
 * creates the single tour and schedules frame(), which first steers a running game and then works
 * on the current stage: act once, wait until the expected state is reached, let some frames pass,
 * take the picture if the stage has one. A stage that waits too long, a missing widget or an
 * unwritten file goes to fail(), which ends the game. requestTour() merely stores the wanted
 * folder and starts nothing.
 */
#include "game/tour/ScreenTour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "engine/core/Random.h"
#include "engine/events/Event.h"
#include "engine/label/Label.h"
#include "engine/media/Sprite.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/AppHost.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/autoplay/ScreenTaps.h"
#include "game/content/GameDataManager.h"
#include "game/content/ItemManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/play/RebirthCountdown.h"
#include "game/screens/AccountLayer.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/GuideLayer.h"
#include "game/screens/ItemShopLayer.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/LogoScene.h"
#include "game/screens/PauseLayer.h"
#include "game/screens/SceneFlow.h"
#include "game/screens/SettingLayer.h"
#include "game/screens/ShoppingLayer.h"
#include "game/screens/WelcomeScene.h"

using engine::Director;
using engine::Node;
using engine::Vec2;
namespace ui = engine::ui;
using autoplay::kFieldPoint;
using autoplay::tapAt;
using autoplay::visibleWidget;

namespace tour {
namespace {

ScreenTour* g_pTour = nullptr;
// Cleared by start() and set by frame() once all stages are through and the number of pictures is
// right.
bool g_bTourFinished = false;
std::string g_sRequestedDir;

// The themes a new game draws (the kernel's game scene id) and their names.
constexpr int kForest = 1;
constexpr int kUniverse = 2;

// Null during a transition, so a stage that looks for a scene or layer keeps waiting until the new
// scene has fully taken over.
engine::Scene* runningScene() {
    Director* d = Director::getInstance();
    return d->isInTransition() ? nullptr : d->getRunningScene();
}

// Walks the tree with its own stack and returns the first visible match, or null. The child added
// to the stack last is visited first. Visibility is tested on the match itself; the children of a
// hidden node are still searched. A null root is accepted, so lookups can be chained.
template <class T>
T* findNode(Node* root) {
    if (!root) return nullptr;
    std::vector<Node*> todo{root};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        if (auto* t = dynamic_cast<T*>(n))
            if (t->isVisible()) return t;
        for (Node* c : n->getChildren()) todo.push_back(c);
    }
    return nullptr;
}

template <class T>
T* layerOnScreen() {
    return findNode<T>(runningScene());
}


// The heads-up display's band at the top of the field, design units.
constexpr float kHudBand = 160.f;

// On the field below the heads-up display, with a margin, in design units of the visible area.
bool onField(Node* node, float margin) {
    if (!node || !node->isVisible()) return false;
    const Vec2 at = node->convertToWorldSpaceAR(Vec2::ZERO);
    const engine::Size size = Director::getInstance()->getVisibleSize();
    // With a visible height of 960 and a margin of 30, y has to lie between 30 and 960 - 160 - 30
    // = 770.
    return at.x > margin && at.x < size.width - margin && at.y > margin && at.y < size.height - kHudBand - margin;
}

// An item may be carried by any of three members; the first one set wins. The result can be null,
// which onField() rejects.
Node* nodeOf(const Item& item) {
    if (item.node) return item.node;
    if (item.skeleton) return item.skeleton;
    return item.sprite;
}

// The countdown's digit over the revived run, or null.
engine::Label* countdownLabel(GameScene* scene) {
    if (!scene) return nullptr;
    // The digit is told apart from other labels by its z-order, and only direct children of the
    // scene are looked at.
    for (Node* c : scene->getChildren())
        if (auto* label = dynamic_cast<engine::Label*>(c))
            if (c->getLocalZOrder() == RebirthCountdown::s_nLABEL_ORDER) return label;
    return nullptr;
}

}  // namespace

// frame() compares the size of this list with the number of pictures taken, so adding or removing
// a picture stage means changing this list as well.
const std::vector<std::string>& pictureNames() {
    static const std::vector<std::string> names = {
        "logo",         "loading",       "welcome",   "settings",  "shop",    "free_crystals",
        "guide",        "pause",         "super_mode", "rebirth_offer", "countdown", "results",
        "item_shop",    "run_forest",    "run_universe",
    };
    return names;
}

void requestTour(const std::string& dir) { g_sRequestedDir = dir; }
const std::string& requestedDir() { return g_sRequestedDir; }

// While a tour exists, a further call returns it and ignores `dir`. The scheduled function reads
// the global pointer again each frame instead of capturing the object.
ScreenTour* ScreenTour::start(const std::string& dir) {
    if (g_pTour) return g_pTour;
    g_pTour = new ScreenTour(dir);
    g_bTourFinished = false;
    Director::getInstance()->getScheduler()->scheduleUpdate(g_pTour, engine::Scheduler::PRIORITY_ENGINE_ANIMATION - 1,
                                                            [](float) {
                                                                if (g_pTour) g_pTour->frame();
                                                            });
    return g_pTour;
}

ScreenTour* ScreenTour::current() { return g_pTour; }

bool ScreenTour::succeeded() { return g_bTourFinished; }

ScreenTour::ScreenTour(const std::string& dir) : m_sDir(dir) {
    std::error_code error;
    std::filesystem::create_directories(m_sDir, error);
    // A failure here does not stop the constructor, so start() still gets a complete object;
    // frame() then returns at once because m_bFailed is set.
    if (error) fail("cannot make the folder " + m_sDir + ": " + error.message());
    // Every picture load completes in a known frame.
    engine::TextureCache::getInstance()->setLockstep(true);
    // Frames are drawn only for the pictures.
    Director::getInstance()->setRenderingEnabled(false);
    buildStages();
    std::printf("tour: %zu stages, pictures into %s\n", m_vStages.size(), m_sDir.c_str());
    std::fflush(stdout);
}

ScreenTour::~ScreenTour() = default;

GameScene* ScreenTour::playScene() const { return dynamic_cast<GameScene*>(runningScene()); }

// Only the first reason is printed, since later ones would mostly follow from it. The flag also
// keeps frame() from doing any more work.
void ScreenTour::fail(const std::string& why) {
    if (m_bFailed) return;
    m_bFailed = true;
    std::fprintf(stderr, "tour: FAILED: %s\n", why.c_str());
    Director::getInstance()->end();
}

// A missing widget fails the whole tour, not just one stage, because the stages after it build on
// the screen this tap should open.
bool ScreenTour::tapWidget(Node* root, const std::string& name) {
    if (autoplay::tapWidget(root, name)) return true;
    fail("no visible widget \"" + name + "\" to tap");
    return false;
}

bool ScreenTour::shoot(const std::string& name) {
    const std::string path = m_sDir + "/" + name + ".png";
    if (!engine::AppHost::saveScreenshot(path)) {
        fail("cannot write " + path);
        return false;
    }
    // Counts only files that were really written; the final check in frame() relies on this
    // number.
    ++m_nPictures;
    return true;
}

void ScreenTour::seedForTheme(int theme) {
    // The theme is the new game's first draw (GameKernel::createAGameSceneId).
    engine::Random& random = engine::Random::getInstance();
    // Tries one seed after another until its first draw gives the wanted theme: a remainder of 0
    // to 49 is the forest, 50 to 99 the universe.
    for (;; ++m_nThemeSeed) {
        random.seed(m_nThemeSeed);
        const bool forest = random.next32() % 100u < 50u;
        if (forest == (theme == kForest)) break;
    }
    // Seeding again takes back the trial draw, so the new game draws the same value first. The
    // increment lets the next search begin at a fresh seed. Any other draw between this call and
    // the game's own would shift the theme.
    random.seed(m_nThemeSeed++);
}

void ScreenTour::steer() {
    GameScene* scene = playScene();
    if (!scene || !m_bSteering) return;
    // A new scene means a new run, so what the steering and the cannon watch remembered of the old
    // one is dropped.
    if (scene != m_pSteered) {
        m_pSteered = scene;
        m_steering.reset();
        m_cannon.reset();
    }
    GameKernel* kernel = GameKernel::getInstance();
    // This stands before the overlay test, so blood is topped up even under a pause or guide
    // layer. The rebirth stage has to switch it off before it takes the last life.
    if (m_bKeepAlive && !scene->getIsGameOver() && kernel->getPlayerBlood() < GameKernel::s_nINITIAL_BLOOD)
        kernel->EffectPlayerBlood(LIFE_REFILL);
    // Overlays take the taps; the run stands still under them.
    if (scene->getIsPaused() || findNode<GuideLayer>(scene) || findNode<PauseLayer>(scene) ||
        findNode<GameOverLayer>(scene) || findNode<AccountLayer>(scene))
        return;

    const autoplay::SteeringStep step = m_steering.step(scene);
    engine::Acceleration reading;
    reading.x = step.tiltX;
    Director::getInstance()->setCurrentAcceleration(reading);

    // The cannon: shoot once it has stood still at the bottom edge for a moment.
    if (Node* cannon = scene->getCannonLayer()) {
        // The tap is sent when the count is exactly 20, not from 20 onwards, so a longer stand
        // does not tap in every frame.
        if (m_cannon.update(cannon) == 20 && scene->getIsInCannon()) tapAt(kFieldPoint);
    }
    if (step.wantsTap) tapAt(kFieldPoint);
}

// A field is good for a picture when the frog is well inside it and at least one item and one
// monster are in view. Runs that are over, paused, in the cannon or with the frog down are turned
// away first.
bool ScreenTour::fieldWorthShowing() const {
    GameScene* scene = playScene();
    if (!scene || scene->getIsGameOver() || scene->getIsPaused() || scene->getIsInCannon() ||
        scene->getIsFrogDown())
        return false;
    if (!onField(scene->getFrog(), 80.f)) return false;
    ItemManager* items = ItemManager::getInstance();
    bool item = false, monster = false;
    for (const Item& i : items->getItems())
        if (i.type <= ITEM_SPRING && onField(nodeOf(i), 30.f)) item = true;  // not a thorn or a bomb
    for (const Item& g : items->getGolds())
        if (g.type == ITEM_MONSTER && onField(nodeOf(g), 30.f)) monster = true;
    return item && monster;
}

// The values of a stage are its name, the action, the ready test, the settle frames, the picture
// name and, where given, the frame limit. Stages run strictly in order and each begins on the
// screen the previous one left, so a layer opened by one has to be closed before a later one needs
// what lies beneath. The lambdas look screens up afresh each time, as scenes and layers come and
// go between frames.
void ScreenTour::buildStages() {
    auto add = [this](Stage s) { m_vStages.push_back(std::move(s)); };
    auto welcome = [] { return dynamic_cast<WelcomeScene*>(runningScene()); };
    GameKernel* kernel = GameKernel::getInstance();

    // The logo plays by itself, then the first loading fills its frog.
    add({"logo", nullptr, [] { return dynamic_cast<LogoScene*>(runningScene()) != nullptr; }, 40, "logo"});
    // Ready once at least half the files are loaded: with 41 files, 20 gives 40 and is too few, 21
    // gives 42 and passes.
    add({"loading", nullptr,
         [] {
             auto* loading = dynamic_cast<LoadingScene*>(runningScene());
             return loading && loading->getLoadedCount() * 2 >= static_cast<int>(loading->getFileList().size());
         },
         0, "loading"});
    add({"welcome", nullptr, [welcome] { return welcome() != nullptr; }, 120, "welcome"});

    // The settings panel and back.
    add({"settings", [this, welcome] { tapWidget(welcome(), "set"); },
         [] { return layerOnScreen<SettingLayer>() != nullptr; }, 60, "settings"});
    add({"settings closed", [this] { tapWidget(layerOnScreen<SettingLayer>(), "close"); },
         [] { return layerOnScreen<SettingLayer>() == nullptr; }, 30, ""});

    // The shop, its free-crystal layer, and back.
    add({"shop", [this, welcome] { tapWidget(welcome(), "shop"); },
         [] { return layerOnScreen<ShoppingLayer>() != nullptr; }, 60, "shop"});
    // The shop slides out while the new layer takes its place, so the test also waits until the
    // shop is gone.
    add({"free crystals", [this] { tapWidget(layerOnScreen<ShoppingLayer>(), "add_crystal"); },
         [] { return layerOnScreen<GoldForFreeLayer>() != nullptr && layerOnScreen<ShoppingLayer>() == nullptr; }, 60,
         "free_crystals"});
    add({"free crystals closed", [this] { tapWidget(layerOnScreen<GoldForFreeLayer>(), "button_close"); },
         [] { return layerOnScreen<GoldForFreeLayer>() == nullptr; }, 30, ""});

    // The first run: the guide over the field.
    add({"guide", [this, welcome] { tapWidget(welcome(), "start"); },
         [this] { return playScene() && findNode<GuideLayer>(playScene()); }, 60, "guide"});
    // Steering and the blood refill begin here, since the run can only move once the guide is out
    // of the way.
    add({"guide dismissed",
         [this] {
             tapWidget(findNode<GuideLayer>(playScene()), "Button");
             m_bSteering = true;
             m_bKeepAlive = true;
         },
         [this] { return playScene() && !findNode<GuideLayer>(playScene()); }, 0, ""});

    // A climb, then the pause layer over it.
    add({"climb", nullptr,
         [this, kernel] { return fieldWorthShowing() || (kernel->getCurrentHeight() > 3000.f && playScene() &&
                                                          !playScene()->getIsInCannon()); },
         0, "", 3600});
    add({"pause", [this] { tapWidget(playScene(), "pause"); },
         [this] { return playScene() && findNode<PauseLayer>(playScene()); }, 45, "pause"});
    add({"pause closed", [this] { tapWidget(findNode<PauseLayer>(playScene()), "continue"); },
         [this] { return playScene() && !findNode<PauseLayer>(playScene()) && !playScene()->getIsPaused(); }, 30,
         ""});

    // Super mode: the crystals that fill the power gauge.
    add({"super mode",
         [kernel] {
             // Rounded up so that a remainder still fills the gauge: a full value of 100 at 3 per
             // crystal would take 34 crystals.
             const int crystals = static_cast<int>(
                 std::ceil(GameKernel::s_fFULL_ENERGY_VALUE / static_cast<float>(GameKernel::s_nENERGY_PER_GOLD)));
             for (int i = 0; i < crystals; ++i) kernel->gainAGold(true);
         },
         [kernel] { return kernel->getIsOnsuperMode(); }, 75, "super_mode"});
    // Waits until the mode has run out and the frog is not down, so that the life taken in the
    // next stage ends a normal run.
    add({"super mode over", nullptr,
         [this, kernel] { return !kernel->getIsOnsuperMode() && playScene() && !playScene()->getIsFrogDown(); }, 60,
         "", 900});

    // The rebirth offer (crystals enough to pay), paid: the countdown.
    add({"rebirth offer",
         [this, kernel] {
             // The refill goes off first, or steer() could give back the blood taken below. The
             // crystals are added before the life is lost, so the price can be paid when the offer
             // appears.
             m_bKeepAlive = false;
             kernel->gainGolds(GameDataManager::s_nREBIRTH_COST);
             kernel->lifeChange(-kernel->getPlayerBlood());
         },
         [this] { return playScene() && findNode<GameOverLayer>(playScene()); }, 60, "rebirth_offer"});
    add({"countdown", [this] { tapWidget(findNode<GameOverLayer>(playScene()), "button"); },
         [this] {
             engine::Label* digit = countdownLabel(playScene());
             return digit && digit->getString() == "2";
         },
         50, "countdown"});
    // The countdown counts as finished when its label has left the scene and the game is no longer
    // over.
    add({"revived", nullptr,
         [this] { return playScene() && !countdownLabel(playScene()) && !playScene()->getIsGameOver(); }, 30, ""});

    // The last life lost, the offer closed: the results, then their item shop.
    add({"offer again", [kernel] { kernel->lifeChange(-kernel->getPlayerBlood()); },
         [this] { return playScene() && findNode<GameOverLayer>(playScene()); }, 60, ""});
    add({"results", [this] { tapWidget(findNode<GameOverLayer>(playScene()), "close"); },
         [this] {
             // Shown once the counting has ended: the score stands at the run's.
             AccountLayer* results = playScene() ? findNode<AccountLayer>(playScene()) : nullptr;
             // A label that is missing or not yet visible counts as not ready, so the wait simply
             // goes on.
             auto* score = results ? dynamic_cast<ui::Text*>(visibleWidget(results, "fraction")) : nullptr;
             auto* crystals = results ? dynamic_cast<ui::Text*>(visibleWidget(results, "fraction_gold")) : nullptr;
             GameKernel* k = GameKernel::getInstance();
             return score && crystals && std::atoi(score->getString().c_str()) == k->getScore() &&
                    std::atoi(crystals->getString().c_str()) == k->getPlayerGold();
         },
         45, "results"});
    add({"item shop", [this] { tapWidget(findNode<AccountLayer>(playScene()), "shop"); },
         [this] { return playScene() && findNode<ItemShopLayer>(playScene()); }, 45, "item_shop"});
    add({"item shop closed", [this] { tapWidget(findNode<ItemShopLayer>(playScene()), "close"); },
         [this] { return playScene() && !findNode<ItemShopLayer>(playScene()); }, 20, ""});

    // A run in each theme, started as the results' and the pause layer's "again" start one.
    add({"forest run",
         [this] {
             // Kept for comparison, so that the ready test cannot be met by the run that is being
             // left.
             m_pLeftScene = playScene();
             // The rebirth stage switched the refill off; both theme runs need it again to last
             // until a good field appears.
             m_bKeepAlive = true;
             seedForTheme(kForest);
             SceneFlow::againFromResults();
         },
         [this, kernel] {
             return playScene() && playScene() != m_pLeftScene && kernel->getGameSceneId() == kForest &&
                    fieldWorthShowing();
         },
         0, "run_forest", 10800});
    add({"universe run",
         [this] {
             m_pLeftScene = playScene();
             // Seeding comes directly before the start of the run, so that the theme is the next
             // thing drawn.
             seedForTheme(kUniverse);
             SceneFlow::againFromPause();
         },
         [this, kernel] {
             return playScene() && playScene() != m_pLeftScene && kernel->getGameSceneId() == kUniverse &&
                    fieldWorthShowing();
         },
         0, "run_universe", 10800});
}

// Does at most one step of one stage per call. steer() comes first and also runs while a stage
// waits or settles, so the game goes on being played during that time.
void ScreenTour::frame() {
    if (m_bDone || m_bFailed) return;
    ++m_nFrame;
    steer();
    if (m_nStage >= m_vStages.size()) {
        m_bDone = true;
        // All stages being through is not enough: the picture count has to match too. The result
        // is stored before end(), so it can be read once the game has closed.
        g_bTourFinished = m_nPictures == static_cast<int>(pictureNames().size());
        if (!g_bTourFinished) fail("the stages took " + std::to_string(m_nPictures) + " pictures");
        std::printf("tour: %d pictures written\n", m_nPictures);
        std::fflush(stdout);
        Director::getInstance()->end();
        return;
    }
    Stage& stage = m_vStages[m_nStage];
    if (!m_bEntered) {
        m_bEntered = true;
        m_nWaited = 0;
        // -1 means the ready test has not passed yet; from 0 on the value counts settle frames.
        m_nSettled = -1;
        std::printf("tour: frame %d: %s\n", m_nFrame, stage.what.c_str());
        std::fflush(stdout);
        if (stage.enter) stage.enter();
        if (m_bFailed) return;
        // The enter step's taps and changes land from the next frame.
        return;
    }
    // Once the ready test has passed it is not asked again, so a state that lasts a short time is
    // enough to move on.
    if (m_nSettled < 0) {
        if (stage.ready && !stage.ready()) {
            // The counter rises before the comparison, so a stage with a limit of 900 fails at its
            // 901st unsuccessful test.
            if (++m_nWaited > stage.limit) fail("\"" + stage.what + "\" not reached in " + std::to_string(stage.limit) + " frames");
            return;
        }
        m_nSettled = 0;
    }
    // A picture is of the frame drawn last: only the frame before it is drawn.
    const bool picture = !stage.picture.empty();
    // A picture needs at least one settle frame, because drawing is switched on in the last of
    // them and the picture is taken a call later. A stage with settle 0 is raised to 1: the call
    // that finds it ready enables drawing, the next one shoots.
    const int settle = picture ? std::max(stage.settle, 1) : stage.settle;
    if (m_nSettled < settle) {
        ++m_nSettled;
        if (picture && m_nSettled == settle) Director::getInstance()->setRenderingEnabled(true);
        return;
    }
    if (picture) {
        if (!shoot(stage.picture)) return;
        // Drawing goes off again right after the picture, so the frames up to the next one are not
        // rendered.
        Director::getInstance()->setRenderingEnabled(false);
    }
    // The next stage is entered in the following frame, not in this call.
    ++m_nStage;
    m_bEntered = false;
}

}  // namespace tour

// The host's tour hook (a weak reference in the host's native library): the
// tour starts with the game (AppDelegate reads the wish).
extern "C" void ribbo_game_tour(const char* dir) { tour::requestTour(dir ? dir : ""); }
// False before and during the tour and after a failure; true only when it has finished with the
// full number of pictures.
extern "C" bool ribbo_game_tour_ok() { return tour::ScreenTour::succeeded(); }
