// Ladder nodes: built for the newest record without one, by kind (skeletons
// at their scales, the twinkling picture that fades out and in), placed at
// the centre-docked point and registered with the manager. View 640 x 1136.

#include <gtest/gtest.h>

#include "engine/media/Sprite.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/LadderFactory.h"
#include "ladder_test_support.h"

using namespace fieldtest;

namespace {

class LadderNodes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareProcess({}, false); }

    void SetUp() override {
        engine::Director* d = engine::Director::getInstance();
        d->reset();
        d->setFrameSize(engine::Size(640, 1136));
        d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::FIXED_WIDTH);
        root = engine::Scene::create();
        d->runWithScene(root);
        d->mainLoop(0.f);
        GameKernel::getInstance()->startANewGame();
        lm = LadderManager::getInstance();
        ItemManager::getInstance()->setItemRates({}, {});
        scene.m_bMakeNodes = false;
        lm->setGameScene(&scene);
    }
    void TearDown() override {
        lm->setGameScene(nullptr);
        engine::Director::getInstance()->reset();
    }

    void lineOf(LadderType t) {
        float w[7] = {};
        w[t] = 1.f;
        lm->onInit();
        lm->setGameScene(&scene);
        lm->setLadderRates({ladderRow(1e6f, {w[0], w[1], w[2], w[3], w[4], w[5], w[6]})}, {});
        lm->refreshLadderRate();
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
        EXPECT_EQ(LadderFactory::getInstance()->createLadderByManager(), nullptr);
        const Ladder l = lm->getLadders()[0];
        EXPECT_TRUE(l.hasBeenGenerate);
        EXPECT_EQ(l.node, node);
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
    DrawTable draws{0, 0, 300, 99};
    lm->generateLadderForPerLine();
    LadderFactory* f = LadderFactory::getInstance();
    engine::Node* newest = f->createLadderByManager();
    engine::Node* older = f->createLadderByManager();
    EXPECT_EQ(f->createLadderByManager(), nullptr);
    ASSERT_NE(newest, nullptr);
    ASSERT_NE(older, nullptr);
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
    EXPECT_NEAR(node->getOpacity(), 128, 2);
    d->mainLoop(0.5f);
    EXPECT_EQ(node->getOpacity(), 0);
    EXPECT_LT(node->getOpacity(), LadderManager::s_fDISAPPEAR_OPACITY);
    d->mainLoop(1.f);
    EXPECT_EQ(node->getOpacity(), 255);
}

}  // namespace
