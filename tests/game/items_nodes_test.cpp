// Item nodes: one node per new entry, the node kinds and their children, the
// bomb held hidden in place under action tag 1, and the danger sign that
// releases its own bomb after one second. The view is 640 x 1136, so centre
// docking moves every design point up by 88.

#include <gtest/gtest.h>

#include "engine/actions/Actions.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/ItemFactory.h"
#include "game/screens/VisibleRect.h"
#include "ladder_test_support.h"

using namespace fieldtest;

namespace {

// ItemManager supplies the entries and ItemFactory turns them into real nodes, which are tested
// under a running Director. The order in each test is to place an entry, let the factory create
// its node, add that node to root, and then run frames, since actions advance only for nodes in
// the running scene.
class ItemNodes : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prepareProcess({}, false); }

    void SetUp() override {
        engine::Director* d = engine::Director::getInstance();
        d->reset();
        d->setFrameSize(engine::Size(640, 1136));
        // Fixed width keeps the scale at 1, so the visible height is the full 1136 and the 960
        // high design is centred with (1136 - 960) / 2 = 88 below it.
        d->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::FIXED_WIDTH);
        root = engine::Scene::create();
        d->runWithScene(root);
        // The loop is run once with no time passing, so that root is the running scene before a
        // test adds nodes to it.
        d->mainLoop(0.f);
        GameKernel::getInstance()->startANewGame();
        im = ItemManager::getInstance();
        // The recording scene must not make nodes itself. Otherwise the new entries would already
        // have one and the factory would find nothing left to create.
        scene.m_bMakeNodes = false;
        im->setGameScene(&scene);
        factory = ItemFactory::getInstance();
    }
    void TearDown() override {
        im->setGameScene(nullptr);
        engine::Director::getInstance()->reset();
    }

    // The array order has to match ItemType up to ITEM_BOMB, because t is used directly as the
    // index.
    static ItemRate only(ItemType t) {
        ItemRate r;
        float* w[] = {&r.blow, &r.recovery, &r.jump, &r.magnet, &r.slow, &r.unbeatable, &r.spring, &r.thorn, &r.bomb};
        *w[t] = 1.f;
        return r;
    }
    // Adds one entry of kind t without a node. The two draws are the chance and the kind, and the
    // one-per-mark flag is cleared first so that several calls in one test all succeed.
    void place(ItemType t, float x = 200.f, float topY = 400.f) {
        im->setItemRates({only(t)}, {goldRow(0, 1, 0.5f)});
        im->setHasGenerateAnItem(false);
        DrawTable draws{0, 0};
        im->generateAItemForPerLadder(engine::Vec2(x, topY), LADDER_NORMAL, false);
    }
    void frames(int n, float dt = 1.f / 60) {
        for (int i = 0; i < n; ++i) engine::Director::getInstance()->mainLoop(dt);
    }

    engine::Scene* root = nullptr;
    ItemManager* im = nullptr;
    ItemFactory* factory = nullptr;
    RecordingScene scene;
};

TEST_F(ItemNodes, OneNodePerNewEntryRegisteredAtTheConvertedPoint) {
    EXPECT_EQ(factory->createItemByManager(), nullptr);
    place(ITEM_BLOW, 200.f, 400.f);
    engine::Node* node = factory->createItemByManager();
    ASSERT_NE(node, nullptr);
    // The entry was marked as generated by the first call, so a second call finds nothing new and
    // returns null instead of making a duplicate node.
    EXPECT_EQ(factory->createItemByManager(), nullptr);
    EXPECT_EQ(factory->getCurrentCreatedType(), ITEM_BLOW);
    const Item it = im->getItems()[0];
    EXPECT_TRUE(it.hasBeenGenerate);
    EXPECT_EQ(it.node, node);
    EXPECT_EQ(it.sprite, node);
    EXPECT_EQ(it.skeleton, nullptr);
    // The pickup is placed at 400 + 25 = 425 in design points and docking adds 88. The converted
    // point is written back to the entry, so the list and the node agree at 513.
    EXPECT_EQ(engine::Vec2(it.x, it.y), engine::Vec2(200.f, 425.f + 88.f));
    EXPECT_EQ(node->getPosition(), engine::Vec2(200.f, 513.f));
    // The sparkle sits at the centre of the picture and loops.
    ASSERT_EQ(node->getChildrenCount(), 1u);
    engine::Node* sparkle = node->getChildren()[0];
    EXPECT_EQ(sparkle->getPosition(), engine::Vec2(25.f, 25.f));
    EXPECT_EQ(sparkle->getNumberOfRunningActions(), 1u);
}

TEST_F(ItemNodes, EachKindGetsItsNode) {
    for (int k = ITEM_BLOW; k <= ITEM_BOMB; ++k) {
        const ItemType t = static_cast<ItemType>(k);
        // Empties the list, so entry 0 below is the kind of this round.
        im->onInit();
        place(t);
        engine::Node* node = factory->createItemByManager();
        ASSERT_NE(node, nullptr) << k;
        EXPECT_EQ(factory->getCurrentCreatedType(), k);
        const Item it = im->getItems()[0];
        switch (t) {
            case ITEM_SPRING:
                EXPECT_NE(dynamic_cast<engine::SkeletonAnimation*>(node), nullptr);
                // An entry fills either its skeleton or its sprite pointer: the spring is a
                // skeleton and its sprite stays null.
                EXPECT_EQ(it.skeleton, node);
                EXPECT_EQ(it.sprite, nullptr);
                break;
            case ITEM_THORN:
                EXPECT_EQ(node->getChildrenCount(), 0u);
                EXPECT_EQ(node->getContentSize(), engine::Size(96, 28));
                break;
            case ITEM_BOMB:
                EXPECT_EQ(node->getChildrenCount(), 1u);  // the fire
                // The bomb's node is an empty holder around the fire, so its content size is zero
                // and tells nothing about the bomb's own size.
                EXPECT_EQ(node->getContentSize(), engine::Size(0, 0));
                EXPECT_FALSE(node->isVisible());
                EXPECT_NE(node->getActionByTag(ItemFactory::s_nBOMB_WAIT_ACTION_TAG), nullptr);
                // The factory keeps the node and x of the latest bomb, which createADangerSignal
                // needs afterwards.
                EXPECT_EQ(factory->getBombNode(), node);
                EXPECT_EQ(factory->getBombX(), 200.f);
                break;
            default:
                EXPECT_EQ(node->getChildrenCount(), 1u) << k;  // sparkle
                EXPECT_EQ(node->getContentSize(), engine::Size(50, 50));
                EXPECT_EQ(it.sprite, node);
                break;
        }
    }
}

TEST_F(ItemNodes, GoldAndMonsterNodesLeaveTheItemKindAlone) {
    place(ITEM_JUMP);
    factory->createItemByManager();
    DrawTable draws{0, 0, 0, 0, 0, 99, 0, 0, 51, 51};  // a crystal, then a monster
    // The fill rate is 0.5, so the 51 drawn for the third slot leaves it empty and exactly two
    // entries remain.
    im->setItemRates({only(ITEM_JUMP)}, {goldRow(0, 0.5f, 0.5f)});
    im->generateGoldsForPerGap(0.f, 10000.f);
    ASSERT_EQ(im->getGolds().size(), 2u);
    // Gold nodes are made from the end of the list: the monster was added last and comes out
    // first.
    engine::Node* monster = factory->createGoldByManager();
    engine::Node* gold = factory->createGoldByManager();
    EXPECT_EQ(factory->createGoldByManager(), nullptr);
    // Creating gold must not overwrite the kind left by createItemByManager, which is still the
    // jump.
    EXPECT_EQ(factory->getCurrentCreatedType(), ITEM_JUMP);
    ASSERT_NE(monster, nullptr);
    ASSERT_NE(gold, nullptr);
    EXPECT_NE(dynamic_cast<engine::SkeletonAnimation*>(monster), nullptr);
    EXPECT_EQ(im->getGolds()[1].skeleton, monster);
    // An empty holder: the sparkle at its (zero) centre at z 0, the crystal at z 1.
    EXPECT_EQ(gold->getContentSize(), engine::Size(0, 0));
    ASSERT_EQ(gold->getChildrenCount(), 2u);
    EXPECT_EQ(gold->getChildren()[0]->getLocalZOrder(), 0);
    EXPECT_EQ(gold->getChildren()[0]->getPosition(), engine::Vec2(0, 0));
    EXPECT_EQ(gold->getChildren()[1]->getLocalZOrder(), 1);
    EXPECT_EQ(gold->getChildren()[1]->getContentSize(), engine::Size(36, 40));
    EXPECT_TRUE(im->getGolds()[0].hasBeenGenerate && im->getGolds()[1].hasBeenGenerate);
}

TEST_F(ItemNodes, TheFireLoopsTwoDigitFrameNumbers) {
    place(ITEM_BOMB);
    engine::Node* bomb = factory->createItemByManager();
    // The fire's animation runs only once the bomb is part of the running scene.
    root->addChild(bomb);
    auto* fire = dynamic_cast<engine::Sprite*>(bomb->getChildren()[0]);
    ASSERT_NE(fire, nullptr);
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    frames(2);
    EXPECT_TRUE(fire->isFrameDisplayed(cache->getSpriteFrameByName("fire_00000.png")));
    // A picture lasts 0.07 s, so eight of them end at 0.56 s. The extra 0.01 puts the time inside
    // the ninth picture, number 8, and not on the border between two.
    frames(1, 0.07f * 8 + 0.01f);
    EXPECT_TRUE(fire->isFrameDisplayed(cache->getSpriteFrameByName("fire_00008.png")));
}

TEST_F(ItemNodes, TheSignHoldsTheBombForASecondThenReleasesItToFall) {
    place(ITEM_BOMB, 300.f);
    engine::Node* bomb = factory->createItemByManager();
    root->addChild(bomb);
    // The sign removes itself when it fires. The RefPtr keeps it alive so that its parent can
    // still be checked at the end.
    engine::RefPtr<engine::Node> sign = factory->createADangerSignal();  // observed after it leaves
    ASSERT_NE(sign.get(), nullptr);
    root->addChild(sign.get());
    // Near the top of the 960 view, docked: 960 - 32 + 88.
    EXPECT_EQ(sign->getPosition(), engine::Vec2(300.f, 1016.f));
    const engine::Vec2 waiting = bomb->getPosition();
    // The bomb waits at 1136 plus the docking offset of 88, just as high above the view as the
    // docked design point says.
    EXPECT_EQ(waiting, engine::Vec2(300.f, 1136.f + 88.f));
    // The first step of an action takes no time, so this frame only starts the waiting and the
    // blinking.
    frames(1);
    bomb->setPosition(waiting - engine::Vec2(0, 50));  // the scene scrolls it...
    frames(1, 0.25f);
    EXPECT_EQ(bomb->getPosition(), waiting);  // ...and it keeps its place
    EXPECT_FALSE(bomb->isVisible());
    EXPECT_LT(sign->getOpacity(), 255);  // blinking
    im->destroyItem(0);  // hidden: cannot be taken
    EXPECT_EQ(im->getItems().size(), 1u);

    // Together with the 0.25 s above this makes 1.05 s, just past the sign's one second.
    frames(4, 0.2f);  // 1.05 s
    EXPECT_TRUE(bomb->isVisible());
    EXPECT_EQ(bomb->getActionByTag(ItemFactory::s_nBOMB_WAIT_ACTION_TAG), nullptr);
    EXPECT_EQ(sign->getParent(), nullptr);
    frames(1);  // the fall's first step takes no time
    const float y0 = bomb->getPosition().y;
    // Four steps of half a second are two seconds of falling: 2 x 250 = 500.
    frames(4, 0.5f);
    EXPECT_NEAR(y0 - bomb->getPosition().y, 500.f, 1.f);  // 250 per second
}

TEST_F(ItemNodes, TwoBombsWithinOneSecondAreEachReleasedByTheirOwnSign) {
    place(ITEM_BOMB, 100.f);
    engine::Node* first = factory->createItemByManager();
    root->addChild(first);
    // The first sign is made before the second bomb exists. Since the factory remembers only the
    // latest bomb, a later call would tie this sign to the wrong one.
    root->addChild(factory->createADangerSignal());
    frames(1);
    frames(1, 0.5f);
    place(ITEM_BOMB, 500.f);
    engine::Node* second = factory->createItemByManager();
    root->addChild(second);
    engine::RefPtr<engine::Node> secondSign = factory->createADangerSignal();
    root->addChild(secondSign.get());
    EXPECT_EQ(secondSign->getPosition().x, 500.f);
    frames(1);
    // By now the first bomb has waited about 1.05 s and the second only 0.55 s, so a sign that
    // released the factory's latest bomb would show the wrong one here.
    frames(1, 0.55f);  // 1.05 s after the first
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(second->getActionByTag(ItemFactory::s_nBOMB_WAIT_ACTION_TAG) != nullptr, true);
    // Brings the second bomb to 1.05 s as well.
    frames(1, 0.5f);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(secondSign->getParent(), nullptr);
}

TEST_F(ItemNodes, ABombThatLeftTheFieldBeforeItsSignFiresIsKeptAliveUntilThen) {
    place(ITEM_BOMB, 100.f);
    engine::Node* bomb = factory->createItemByManager();
    root->addChild(bomb);
    engine::RefPtr<engine::Node> sign = factory->createADangerSignal();
    root->addChild(sign.get());
    // Drops the entry from the manager's list while the sign is still counting.
    im->vectorPop();
    bomb->removeFromParent();  // what the scene's removal does
    frames(1);                 // pool drained: only the sign's call holds the bomb
    // The plain pointer is valid only because the sign still holds the bomb. After the sign has
    // fired, nothing here keeps it alive and it must not be used again.
    EXPECT_EQ(bomb->getReferenceCount(), 1u);
    // Runs 1.2 s, so the sign fires on a bomb that no longer has a parent and must still finish
    // and remove itself.
    frames(3, 0.4f);
    EXPECT_EQ(sign->getParent(), nullptr);
}

}  // namespace
