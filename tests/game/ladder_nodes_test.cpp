// Ladder nodes: built for the newest record without one, by kind (skeletons
// at their scales, the twinkling picture that fades out and in), placed at
// the centre-docked point and registered with the manager. View 640 x 1136.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/Random.h"
#include "engine/media/Sprite.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/ItemFactory.h"
#include "game/content/LadderFactory.h"
#include "ladder_test_support.h"

using namespace fieldtest;

namespace {

// Runs the real ladder manager and ladder factory over a recording scene. The usual path is that
// lineOf makes the manager generate a record, the scene only logs the request, and the test then
// calls the factory itself to build and register the node. The managers are singletons that
// outlive each test, so SetUp and TearDown put their state back.
class LadderNodes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareProcess({}, false); }

    void SetUp() override {
        engine::Director* d = engine::Director::getInstance();
        d->reset();
        d->setFrameSize(engine::Size(640, 1136));
        // The 640 wide design fits the frame at scale 1, so the view is 1136 high against 960
        // designed. Half of the extra 176 is 88, the y offset that the docked positions below
        // include.
        d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::FIXED_WIDTH);
        root = engine::Scene::create();
        d->runWithScene(root);
        d->mainLoop(0.f);
        GameKernel::getInstance()->startANewGame();
        lm = LadderManager::getInstance();
        // Empty tables replace the item rates that another test in the same process may have set.
        ItemManager::getInstance()->setItemRates({}, {});
        // Left true, the recorder would register a plain node for each new ladder, and the factory
        // would find no record waiting for one.
        scene.m_bMakeNodes = false;
        lm->setGameScene(&scene);
    }
    void TearDown() override {
        // The recorder is a member of the fixture and dies with it, so the manager must drop its
        // pointer first.
        lm->setGameScene(nullptr);
        engine::Director::getInstance()->reset();
    }

    // Leaves the manager with a single ladder of kind t. All the weight goes on one slot, so the
    // kind does not hang on the drawn number. The enum values must follow the weight order of
    // ladderRow, from normal at 0 to sink at 6.
    void lineOf(LadderType t) {
        float w[7] = {};
        w[t] = 1.f;
        lm->onInit();
        lm->setGameScene(&scene);
        lm->setLadderRates({ladderRow(1e6f, {w[0], w[1], w[2], w[3], w[4], w[5], w[6]})}, {});
        lm->refreshLadderRate();
        // The table is the random source only while it is in scope, so it has to live through the
        // generate call.
        DrawTable draws{0, 50, 100, 99};  // gap 80, the kind, x 160, no item
        lm->generateLadderForPerLine();
    }

    engine::Scene* root = nullptr;
    LadderManager* lm = nullptr;
    RecordingScene scene;
};

TEST_F(LadderNodes, EachKindGetsItsNodeAtTheDockedPoint) {
    EXPECT_EQ(lm->getLadderSize(LADDER_NORMAL), engine::Size(120, 28));
    for (int k = LADDER_NORMAL; k <= LADDER_SINK; ++k) {
        const LadderType t = static_cast<LadderType>(k);
        lineOf(t);
        ASSERT_EQ(lm->getLadders().size(), 1u);
        ASSERT_EQ(lm->getLadders()[0].type, t);
        engine::Node* node = LadderFactory::getInstance()->createLadderByManager();
        ASSERT_NE(node, nullptr) << k;
        // The only record has its node by now, so a second call finds nothing to build.
        EXPECT_EQ(LadderFactory::getInstance()->createLadderByManager(), nullptr);
        // A copy, taken after the factory call so that it shows the registered node.
        const Ladder l = lm->getLadders()[0];
        EXPECT_TRUE(l.hasBeenGenerate);
        EXPECT_EQ(l.node, node);
        // The record holds the docked point too: gap 80 plus offset 88 gives 168, the same y as
        // the node.
        EXPECT_EQ(engine::Vec2(l.x, l.y), engine::Vec2(160.f, 80.f + 88.f));
        EXPECT_EQ(node->getPosition(), engine::Vec2(160.f, 168.f));
        if (t == LADDER_TWINKLING) {
            EXPECT_EQ(l.sprite, node);
            EXPECT_EQ(l.skeleton, nullptr);
            EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
        } else {
            EXPECT_NE(dynamic_cast<engine::SkeletonAnimation*>(node), nullptr) << k;
            EXPECT_EQ(l.skeleton, node);
            EXPECT_EQ(l.sprite, nullptr);
        }
    }
}

TEST_F(LadderNodes, TheNewestRecordWithoutANodeComesFirst) {
    lineOf(LADDER_NORMAL);
    // The rates from lineOf still apply, so this second line is normal as well; only its x draw
    // differs, 300 instead of 100.
    DrawTable draws{0, 0, 300, 99};
    lm->generateLadderForPerLine();
    LadderFactory* f = LadderFactory::getInstance();
    engine::Node* newest = f->createLadderByManager();
    engine::Node* older = f->createLadderByManager();
    EXPECT_EQ(f->createLadderByManager(), nullptr);
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(older, nullptr);
    // Records are appended, so index 1 is the newer one and must be served first.
    EXPECT_EQ(lm->getLadders()[1].node, newest);
    EXPECT_EQ(lm->getLadders()[0].node, older);
}

TEST_F(LadderNodes, TwinklingLaddersFadeOutAndBackInEveryTwoSeconds) {
    lineOf(LADDER_TWINKLING);
    engine::Node* node = LadderFactory::getInstance()->createLadderByManager();
    root->addChild(node);
    engine::Director* d = engine::Director::getInstance();
    d->mainLoop(1.f / 60);  // first step at time 0
    EXPECT_EQ(node->getOpacity(), 255);
    d->mainLoop(0.5f);
    // Half way through a one second fade the opacity is 255 * 0.5 = 127.5, hence the tolerance
    // around 128.
    EXPECT_NEAR(node->getOpacity(), 128, 2);
    d->mainLoop(0.5f);
    EXPECT_EQ(node->getOpacity(), 0);
    EXPECT_LT(node->getOpacity(), LadderManager::s_fDISAPPEAR_OPACITY);
    // One more second covers the whole fade in and ends the two second cycle at full opacity.
    d->mainLoop(1.f);
    EXPECT_EQ(node->getOpacity(), 255);
}

// The play scene's node handling, reduced to what the field needs.
class FactoryScene : public GameSceneDelegate {
public:
    explicit FactoryScene(engine::Node* layer) : m_pLayer(layer) {}
    void removeLadderInScene(engine::Node* node) override { node->removeFromParent(); }
    void removeItemInScene(engine::Node* node) override { node->removeFromParent(); }
    void playItemAnim(engine::Node*) override {}
    void removeItemWithEffect(ItemType) override {}
    void generateALadderInScene() override {
        // The factory returns null when no record lacks a node, and then nothing is added.
        if (engine::Node* n = LadderFactory::getInstance()->createLadderByManager()) m_pLayer->addChild(n);
    }
    void generateAItemInScene(bool gold) override {
        ItemFactory* f = ItemFactory::getInstance();
        engine::Node* n = gold ? f->createGoldByManager() : f->createItemByManager();
        if (!n) return;
        m_pLayer->addChild(n);
        if (!gold) ++m_nItems;
        // The type describes the item created just above, so it is read before another one is
        // built. A bomb adds two children to the layer, its own node and the sign.
        if (!gold && f->getCurrentCreatedType() == ITEM_BOMB) {
            m_pLayer->addChild(f->createADangerSignal());
            ++m_nSigns;
        }
    }
    void setFrogImageAndAnim(int) override {}
    void resetSceneNormalStatus(ItemType, bool) override {}
    void rebirth() override {}
    void playDisappearAnim(ItemType) override {}
    void refreshUI() override {}
    void stopRushingParticle() override {}

    engine::Node* m_pLayer;
    int m_nSigns = 0;
    int m_nItems = 0;
};

TEST_F(LadderNodes, AFieldBuiltThroughTheFactoriesKeepsEveryRecordOnItsOwnNode) {
    engine::Node* layer = engine::Node::create();
    root->addChild(layer);
    FactoryScene field(layer);
    ItemManager* im = ItemManager::getInstance();
    lm->setGameScene(&field);
    im->setGameScene(&field);
    // The seven weights add up to 1, so every kind can turn up during the run.
    lm->setLadderRates({ladderRow(1e6f, {0.3f, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f})}, {});
    im->setItemRates({itemRow(0, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.05f, 0.05f, 0.3f})},
                     {goldRow(0, 0.6f, 0.7f)});
    lm->refreshLadderRate();
    // No draw table is installed here; the fixed seed comes before the first ladders are
    // generated.
    engine::Random::getInstance().seed(314);
    lm->onInitgenerateLadders();
    GameKernel* kernel = GameKernel::getInstance();
    engine::Director* d = engine::Director::getInstance();
    const float dy = 12.f;
    size_t maxChildren = 0;
    // 1500 frames of 12 units scroll the field by 18000, nearly 16 view heights.
    for (int frame = 0; frame < 1500; ++frame) {
        // Iterates over a copy, so the old coordinates stay readable while the manager changes its
        // own records.
        const auto ladders = lm->getLadders();
        for (size_t i = 0; i < ladders.size(); ++i) {
            lm->updateLadderPosition(ladders[i].x, ladders[i].y - dy, static_cast<int>(i));
            // Record and node get the same computed values, which lets the check below compare
            // them exactly.
            ladders[i].node->setPosition(ladders[i].x, ladders[i].y - dy);
        }
        const auto items = im->getItems();
        for (size_t i = 0; i < items.size(); ++i) {
            im->updateItemPosition(items[i].x, items[i].y - dy, static_cast<int>(i));
            items[i].node->setPosition(items[i].x, items[i].y - dy);
        }
        const auto golds = im->getGolds();
        for (size_t i = 0; i < golds.size(); ++i) {
            im->updateGoldPosition(golds[i].x, golds[i].y - dy, static_cast<int>(i));
            golds[i].node->setPosition(golds[i].x, golds[i].y - dy);
        }
        // The height and the gap shrink by the same dy as the ladders moved, before update runs.
        lm->reduceCurrentHight(dy);
        lm->refreshGap(dy);
        kernel->dealWithHeightAndScore(dy);
        lm->update(1.f / 60);
        d->mainLoop(1.f / 60);

        for (const Ladder& l : lm->getLadders()) {
            ASSERT_TRUE(l.hasBeenGenerate);
            ASSERT_NE(l.node, nullptr);
            // A node taken off the layer while its record stays in the list would fail here.
            ASSERT_EQ(l.node->getParent(), layer);
            ASSERT_EQ(l.node->getPosition(), engine::Vec2(l.x, l.y));
        }
        for (const auto& list : {im->getItems(), im->getGolds()})
            for (const Item& it : list) {
                ASSERT_TRUE(it.hasBeenGenerate);
                ASSERT_EQ(it.node->getParent(), layer);
            }
        maxChildren = std::max(maxChildren, layer->getChildrenCount());
    }
    // Shows that the run really produced items and bombs, so the checks above did not pass over
    // empty lists.
    EXPECT_GT(field.m_nItems, 10);
    EXPECT_GT(field.m_nSigns, 0);
    EXPECT_LT(maxChildren, 100u);  // dropped records leave the layer
    lm->setGameScene(nullptr);
    // The field scene is local to this test and TearDown clears only the ladder manager, so the
    // item manager's pointer is dropped here.
    im->setGameScene(nullptr);
}

}  // namespace
