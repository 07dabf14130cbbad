#pragma once
// Shared set-up of the play scene tests: the real scene on the real assets,
// run headless through the Director with a fixed frame time and the seeded
// random source, the audio log on, and helpers that arrange the field (park
// every ladder, item and crystal far above the screen, then put the ones a
// test wants where it wants them).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/core/Random.h"
#include "engine/core/Ref.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/content/LadderRandom.h"
#include "game/content/RateManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "play_test_support.h"

namespace playtest {

using runparts::kDt;
constexpr float kParkY = 6000.f;

inline void prepareProcess() {
    static bool s_bDone = false;
    if (s_bDone) return;
    s_bDone = true;
    runparts::prepareProcess();
    // Runs start straight with the cannon; the first-play guide has its own test program.
    GameKernel::getInstance()->hasGuide();
}

inline LadderRate onlyLadder(LadderType t) {
    LadderRate r;
    r.height = 0.f;
    r.rate = -1.f;
    float* w[] = {&r.normal, &r.boost, &r.move, &r.twinkling, &r.broken, &r.fake, &r.sink};
    *w[t] = 1.f;
    return r;
}

inline ItemRate onlyItem(ItemType t) {
    ItemRate r;
    r.height = 0.f;
    float* w[] = {&r.blow, &r.recovery, &r.jump, &r.magnet, &r.slow, &r.unbeatable, &r.spring, &r.thorn, &r.bomb};
    *w[t] = 1.f;
    return r;
}

// Every field draw answers 0 while it lives (first kind, first slot, leftmost place).
class ZeroDraws {
public:
    ZeroDraws() { FieldRandom::setSourceForTesting([] { return 0u; }); }
    ~ZeroDraws() { FieldRandom::setSourceForTesting({}); }
};

class PlayScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareProcess(); }

    // Builds a new run; `ladders` picks the kind of every generated ladder,
    // `items` (when 0..8) the kind of every item placed on them.
    void startRun(LadderType ladders = LADDER_NORMAL, int theme = 1, uint64_t seed = 12345, int items = -1) {
        engine::Director* d = engine::Director::getInstance();
        d->reset();
        d->setFrameSize(engine::Size(640, 960));
        d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::SHOW_ALL);
        engine::Random::getInstance().seed(seed);
        engine::AudioEngine::getInstance()->reset();
        LadderManager::getInstance()->setLadderRates({onlyLadder(ladders)}, {onlyLadder(ladders)});
        RateManager* rates = RateManager::getInstance();
        if (items >= 0)
            ItemManager::getInstance()->setItemRates({onlyItem(static_cast<ItemType>(items))}, rates->getGoldRates());
        else
            ItemManager::getInstance()->setItemRates(rates->getItemRates(), rates->getGoldRates());
        GameKernel* kernel = GameKernel::getInstance();
        kernel->startANewGame();
        kernel->setGameSceneId(theme);
        scene = GameScene::create();
        ASSERT_NE(scene, nullptr);
        d->runWithScene(scene);
        d->mainLoop(0.f);
    }
    // A new run whose frog has been shot from the cannon (the rise's first frame has run).
    void startLaunchedRun(LadderType ladders = LADDER_NORMAL, int theme = 1, uint64_t seed = 12345, int items = -1) {
        startRun(ladders, theme, seed, items);
        launch();
    }
    void TearDown() override { engine::Director::getInstance()->reset(); }

    void frames(int n, float dt = kDt) { runparts::frames(n, dt); }

    // A tap (began and ended) delivered at the start of the next frame.
    void queueTap(const engine::Vec2& at = engine::Vec2(320.f, 600.f)) { runparts::queueTap(at); }
    // Waits for the cannon to hold the frog, then taps: the shot is fired in
    // the input phase of the one frame run here, which is the rise's first.
    void launch() {
        if (!scene->getIsFrogDown()) return;
        for (int i = 0; i < 120 && !scene->getIsInCannon(); ++i) frames(1);
        ASSERT_TRUE(scene->getIsInCannon());
        queueTap();
        frames(1);
        ASSERT_FALSE(scene->getIsFrogDown());
    }

    // Moves every ladder, item and crystal far above the screen.
    void parkField() {
        LadderManager* lm = LadderManager::getInstance();
        const auto ladders = lm->getLadders();
        for (size_t i = 0; i < ladders.size(); ++i) placeLadder(static_cast<int>(i), 320.f, kParkY + 200.f * i);
        ItemManager* im = ItemManager::getInstance();
        const auto items = im->getItems();
        for (size_t i = 0; i < items.size(); ++i) placeItem(static_cast<int>(i), 320.f, kParkY + 200.f * i);
        const auto golds = im->getGolds();
        for (size_t i = 0; i < golds.size(); ++i) placeGold(static_cast<int>(i), 320.f, kParkY + 200.f * i);
    }
    void placeLadder(int i, float x, float y) {
        LadderManager* lm = LadderManager::getInstance();
        const Ladder l = lm->getLadders()[static_cast<size_t>(i)];
        if (l.node) l.node->setPosition(x, y);
        lm->updateLadderPosition(x, y, i);
    }
    void placeItem(int i, float x, float y) {
        ItemManager* im = ItemManager::getInstance();
        const Item it = im->getItems()[static_cast<size_t>(i)];
        if (it.node) it.node->setPosition(x, y);
        im->updateItemPosition(x, y, i);
    }
    void placeGold(int i, float x, float y) {
        ItemManager* im = ItemManager::getInstance();
        const Item it = im->getGolds()[static_cast<size_t>(i)];
        if (it.node) it.node->setPosition(x, y);
        im->updateGoldPosition(x, y, i);
    }
    // A new crystal (or monster) at (x, y); answers its index in the gold list.
    int spawnGold(bool crystal, float x, float y) {
        ItemManager* im = ItemManager::getInstance();
        {
            ZeroDraws zeros;
            im->setItemRates({onlyItem(ITEM_BLOW)}, {GoldRate{0.f, 1.f, crystal ? 1.f : 0.f}});
            im->generateGoldsForPerGap(kParkY * 2.f, 60.f);
        }
        const int i = static_cast<int>(im->getGolds().size()) - 1;
        EXPECT_GE(i, 0);
        EXPECT_EQ(im->getGolds()[static_cast<size_t>(i)].type, crystal ? ITEM_GOLD : ITEM_MONSTER);
        placeGold(i, x, y);
        return i;
    }
    // A new item of `kind` at (x, y) (not paired with a ladder); answers its index.
    int spawnItem(ItemType kind, float x, float y) {
        ItemManager* im = ItemManager::getInstance();
        {
            ZeroDraws zeros;
            im->setItemRates({onlyItem(kind)}, RateManager::getInstance()->getGoldRates());
            im->setHasGenerateAnItem(false);
            im->generateAItemForPerLadder(engine::Vec2(x, kParkY * 2.f), LADDER_NORMAL, false);
        }
        const int i = static_cast<int>(im->getItems().size()) - 1;
        EXPECT_GE(i, 0);
        EXPECT_EQ(im->getItems()[static_cast<size_t>(i)].type, kind);
        placeItem(i, x, y);
        return i;
    }
    Item gold(int i) const { return ItemManager::getInstance()->getGolds()[static_cast<size_t>(i)]; }
    Item item(int i) const { return ItemManager::getInstance()->getItems()[static_cast<size_t>(i)]; }
    Ladder ladder(int i) const { return LadderManager::getInstance()->getLadders()[static_cast<size_t>(i)]; }
    int ladderCount() const { return static_cast<int>(LadderManager::getInstance()->getLadders().size()); }
    // The y at which the frog's feet line sits on ladder i's top.
    float topOf(int i) const {
        const Ladder l = ladder(i);
        return l.y + l.height / 2.f + frogH() * 10.f / 35.f;
    }
    float frogW() const { return scene->getFrogSize().width; }
    float frogH() const { return scene->getFrogSize().height; }
    engine::Vec2 frogPos() const { return scene->getFrog()->getPosition(); }

    // Audio calls that played `file`.
    int played(const std::string& file) const {
        int n = 0;
        for (const auto& c : engine::AudioEngine::getInstance()->getLog())
            if (c.kind == engine::AudioCall::Kind::PLAY_EFFECT && c.path == file) ++n;
        return n;
    }
    void clearAudio() { engine::AudioEngine::getInstance()->clearLog(); }

    GameScene* scene = nullptr;
};

// The animation on track 0 of a skeleton, or "" when none plays.
inline std::string currentAnim(engine::SkeletonAnimation* s) {
    if (!s || !s->getCurrent(0)) return "";
    return s->getCurrent(0)->getAnimationName();
}

}  // namespace playtest
