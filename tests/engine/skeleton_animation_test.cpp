// The skeleton node in a running scene: tracks, queueing and delays,
// per-entry and node-level listeners (complete versus end), clearing keeps the
// pose, unknown names, the bounding box, update order, drawing.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/media/TextureCache.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"
#include "engine/skeleton/SkeletonAnimation.h"

using namespace engine;
using skeleton::TrackEntry;

namespace {

const std::string kDir = std::string(RIBBO_TEST_DATA_DIR) + "/skeleton/";
constexpr float kStep = 0.125f;  // exact in binary, so track times add up exactly

float armRotation(SkeletonAnimation* s) {
    float r = s->getSkeleton()->getBones()[1].getWorldRotationX();
    return r < -90.f ? r + 360.f : r;
}

class SkeletonNodeTest : public testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        m_pScene = Scene::create();
        Director::getInstance()->runWithScene(m_pScene);
        Director::getInstance()->mainLoop(0.f);  // the scene enters
    }
    void TearDown() override {
        Director::getInstance()->reset();
        SkeletonAnimation::purgeUnusedData();
    }
    SkeletonAnimation* add(float scale = 1.f) {
        SkeletonAnimation* s =
            SkeletonAnimation::createWithJsonFile(kDir + "hero.json", kDir + "hero.atlas", scale);
        EXPECT_NE(s, nullptr);
        if (s) m_pScene->addChild(s);
        return s;
    }
    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) Director::getInstance()->mainLoop(kStep);
    }
    // Records an entry's events as "name.kind".
    void watch(TrackEntry* e) {
        ASSERT_NE(e, nullptr);
        std::string name = e->getAnimationName();
        e->setStartListener([this, name](TrackEntry*) { m_vLog.push_back(name + ".start"); });
        e->setCompleteListener([this, name](TrackEntry*) { m_vLog.push_back(name + ".complete"); });
        e->setEndListener([this, name](TrackEntry*) { m_vLog.push_back(name + ".end"); });
    }
    using Log = std::vector<std::string>;
    Scene* m_pScene = nullptr;
    Log m_vLog;
};

}  // namespace

TEST_F(SkeletonNodeTest, NonLoopedEntryStartsCompletesAndEndsOnceThenHoldsItsLastPose) {
    SkeletonAnimation* s = add();
    watch(s->setAnimation(0, "short", false));  // 0.25 s
    EXPECT_TRUE(m_vLog.empty());
    step();
    EXPECT_EQ(m_vLog, (Log{"short.start"}));
    EXPECT_NEAR(armRotation(s), 22.5f, 1e-3f);
    step();
    EXPECT_EQ(m_vLog, (Log{"short.start", "short.complete", "short.end"}));
    EXPECT_EQ(s->getCurrent(0), nullptr);
    step(4);
    EXPECT_EQ(m_vLog.size(), 3u);
    EXPECT_NEAR(armRotation(s), 45.f, 1e-3f);
}

TEST_F(SkeletonNodeTest, ReplacingOrClearingAnEntryEndsItWithoutCompleting) {
    SkeletonAnimation* s = add();
    watch(s->setAnimation(0, "swing", false));
    step();
    watch(s->setAnimation(0, "short", false));
    EXPECT_EQ(m_vLog, (Log{"swing.start", "swing.end"}));
    step();
    EXPECT_EQ(m_vLog.back(), "short.start");
    // Set starts from time 0: one step into "short", not into "swing".
    EXPECT_NEAR(armRotation(s), 22.5f, 1e-3f);
    m_vLog.clear();
    s->clearTrack(0);
    EXPECT_EQ(m_vLog, (Log{"short.end"}));
    step(3);
    EXPECT_EQ(m_vLog, (Log{"short.end"}));
}

TEST_F(SkeletonNodeTest, LoopedEntryCompletesEveryPassAndClearingKeepsThePose) {
    SkeletonAnimation* s = add();
    watch(s->setAnimation(0, "idle", true));  // 0.5 s, 0 -> 30 degrees
    step(9);                                  // 1.125 s: two passes done
    EXPECT_EQ(m_vLog, (Log{"idle.start", "idle.complete", "idle.complete"}));
    ASSERT_NE(s->getCurrent(0), nullptr);
    const float posed = armRotation(s);
    EXPECT_NEAR(posed, 7.5f, 1e-3f);  // 0.125 s into the third pass
    s->clearTracks();
    EXPECT_EQ(m_vLog.back(), "idle.end");
    step(5);
    EXPECT_NEAR(armRotation(s), posed, 1e-4f);
    EXPECT_EQ(m_vLog.size(), 4u);
}

TEST_F(SkeletonNodeTest, QueuedEntriesStartAfterThePreviousFirstPassOrTheirDelay) {
    struct Case {
        const char* what;
        const char* first;
        bool firstLoop;
        float delay;
        int stepsUntilSecondStarts;
        bool firstCompletes;
    };
    const Case cases[] = {
        // Delay 0: right after the first pass (0.25 s), looped or not.
        {"after a one-shot", "short", false, 0.f, 2, true},
        {"after a looped pass", "idle", true, 0.f, 4, true},
        // Delay > 0: seconds after the previous entry started, cutting it short.
        {"delay into a long one", "swing", false, 0.5f, 4, false},
        // Delay < 0: before the previous one's end.
        {"negative delay", "swing", false, -0.25f, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_vLog.clear();
        SkeletonAnimation* s = add();
        watch(s->setAnimation(0, c.first, c.firstLoop));
        TrackEntry* second = s->addAnimation(0, "idle", true, c.delay);
        watch(second);
        step(c.stepsUntilSecondStarts - 1);
        EXPECT_EQ(s->getCurrent(0)->getAnimationName(), c.first);
        step();
        EXPECT_EQ(s->getCurrent(0), second);
        Log expected{std::string(c.first) + ".start"};
        if (c.firstCompletes) expected.push_back(std::string(c.first) + ".complete");
        expected.push_back(std::string(c.first) + ".end");
        expected.push_back("idle.start");
        EXPECT_EQ(m_vLog, expected);
        EXPECT_FLOAT_EQ(second->getTrackTime(), 0.f);
        step();
        EXPECT_NEAR(armRotation(s), 7.5f, 1e-3f);
        s->removeFromParent();
    }
}

TEST_F(SkeletonNodeTest, AddOnAnEmptyTrackWaitsForItsDelay) {
    SkeletonAnimation* s = add();
    watch(s->addAnimation(0, "short", false, 0.25f));
    step();
    EXPECT_TRUE(m_vLog.empty());
    EXPECT_NEAR(armRotation(s), 0.f, 1e-4f);
    step();
    EXPECT_EQ(m_vLog, (Log{"short.start"}));
    step(2);
    EXPECT_EQ(m_vLog, (Log{"short.start", "short.complete", "short.end"}));
    // And without a delay it starts in the next update.
    m_vLog.clear();
    watch(s->addAnimation(0, "idle", false, 0.f));
    step();
    EXPECT_EQ(m_vLog, (Log{"idle.start"}));
}

TEST_F(SkeletonNodeTest, SettingDropsTheQueueAndQueuedEntriesEndWithoutStarting) {
    SkeletonAnimation* s = add();
    watch(s->setAnimation(0, "short", false));
    watch(s->addAnimation(0, "idle", false, 0.f));
    step();
    watch(s->setAnimation(0, "swing", false));
    EXPECT_EQ(m_vLog, (Log{"short.start", "short.end", "idle.end"}));
    step(3);
    EXPECT_EQ(s->getCurrent(0)->getAnimationName(), "swing");
}

TEST_F(SkeletonNodeTest, UnknownAnimationNamesChangeNothing) {
    SkeletonAnimation* s = add();
    TrackEntry* e = s->setAnimation(0, "swing", true);
    step(2);
    const float before = armRotation(s);
    EXPECT_EQ(s->setAnimation(0, "no-such-animation", false), nullptr);
    EXPECT_EQ(s->addAnimation(0, "no-such-animation", false, 0.f), nullptr);
    EXPECT_EQ(s->setAnimation(-1, "swing", false), nullptr);
    EXPECT_EQ(s->getCurrent(0), e);
    EXPECT_NEAR(armRotation(s), before, 1e-4f);
    step();
    EXPECT_NEAR(armRotation(s), 67.5f, 1e-3f);  // swing kept playing: 0.375 s
}

TEST_F(SkeletonNodeTest, ListenersMayChangeTheSkeletonTheyBelongTo) {
    SkeletonAnimation* s = add();
    TrackEntry* first = s->setAnimation(0, "short", false);
    TrackEntry* chained = nullptr;
    first->setCompleteListener([&](TrackEntry*) { chained = s->setAnimation(0, "idle", true); });
    s->setEndListener([&](TrackEntry* e) { m_vLog.push_back("node:" + e->getAnimationName() + ".end"); });
    s->setStartListener([&](TrackEntry* e) { m_vLog.push_back("node:" + e->getAnimationName() + ".start"); });
    step(2);
    ASSERT_NE(chained, nullptr);
    EXPECT_EQ(s->getCurrent(0), chained);
    EXPECT_EQ(m_vLog, (Log{"node:short.start", "node:short.end"}));
    step();
    EXPECT_EQ(m_vLog.back(), "node:idle.start");

    // A listener that removes the node: it stays alive until the update returns.
    TrackEntry* last = s->setAnimation(0, "short", false);
    last->setEndListener([s](TrackEntry*) { s->removeFromParent(); });
    step(3);
    EXPECT_EQ(m_pScene->getChildrenCount(), 0u);

    // ... or until the set or clear call that ended the entry returns.
    for (int viaClear = 0; viaClear < 2; ++viaClear) {
        SkeletonAnimation* t = add();
        step();  // the pool lets go: only the scene holds it now
        t->setAnimation(0, "idle", true)->setEndListener([t](TrackEntry*) { t->removeFromParent(); });
        if (viaClear)
            t->clearTracks();
        else
            t->setAnimation(0, "short", false);
        EXPECT_EQ(m_pScene->getChildrenCount(), 0u);
    }
}

TEST_F(SkeletonNodeTest, BoundingBoxFollowsThePoseTheNodeScaleAndPosition) {
    // Before any update, even before entering a scene: the setup pose.
    SkeletonAnimation* fresh =
        SkeletonAnimation::createWithJsonFile(kDir + "hero.json", kDir + "hero.atlas", 1.f);
    ASSERT_NE(fresh, nullptr);
    fresh->setPosition(100.f, 200.f);
    fresh->setScale(2.f);
    Rect b = fresh->getBoundingBox();
    EXPECT_NEAR(b.getMinX(), 60.f, 1e-3f);
    EXPECT_NEAR(b.getMinY(), 200.f, 1e-3f);
    EXPECT_NEAR(b.size.width, 160.f, 1e-3f);
    EXPECT_NEAR(b.size.height, 120.f, 1e-3f);
    EXPECT_EQ(fresh->getContentSize(), Size::ZERO);
    // The anchor point does not move a skeleton.
    fresh->setAnchorPoint(Vec2(0.5f, 0.5f));
    EXPECT_EQ(fresh->getBoundingBox(), b);

    // Data scale and node scale multiply.
    SkeletonAnimation* small = add(0.5f);
    small->setScaleX(3.f);
    EXPECT_NEAR(small->getBoundingBox().size.width, 80.f * 0.5f * 3.f, 1e-3f);
    EXPECT_NEAR(small->getBoundingBox().size.height, 60.f * 0.5f, 1e-3f);

    // Afresh per update: the arm swings to straight up at 0.5 s.
    SkeletonAnimation* s = add();
    s->setScale(0.5f);
    s->setAnimation(0, "swing", false);
    step(4);
    // body -20..20 x 0..60; the trimmed hand, turned 90 degrees, spans x 5..13, y 22..70.
    Rect swung = s->getBoundingBox();
    EXPECT_NEAR(swung.getMinX(), -10.f, 1e-3f);
    EXPECT_NEAR(swung.getMaxX(), 10.f, 1e-3f);
    EXPECT_NEAR(swung.getMaxY(), 35.f, 1e-3f);
}

class ReadsSkeletonBox : public Node {
public:
    static ReadsSkeletonBox* create(SkeletonAnimation* s) {
        auto* n = new ReadsSkeletonBox();
        n->init();
        n->m_pSkeleton = s;
        n->autorelease();
        n->scheduleUpdate();
        return n;
    }
    void update(float) override { heights.push_back(m_pSkeleton->getBoundingBox().size.height); }
    std::vector<float> heights;
    SkeletonAnimation* m_pSkeleton = nullptr;
};

TEST_F(SkeletonNodeTest, UpdatesBeforeTheGameAndKeepsAnimatingWhenHiddenOrActionsStop) {
    // The game node is scheduled first but at the default priority: it must
    // still see this frame's pose.
    ReadsSkeletonBox* game = ReadsSkeletonBox::create(nullptr);
    m_pScene->addChild(game);
    SkeletonAnimation* s = add();
    game->m_pSkeleton = s;
    s->setAnimation(0, "swing", false);
    s->setVisible(false);
    s->stopAllActions();
    step(4);  // 0.5 s: the arm points straight up
    ASSERT_EQ(game->heights.size(), 4u);
    EXPECT_NEAR(game->heights.back(), s->getBoundingBox().size.height, 1e-4f);
    EXPECT_NEAR(game->heights.back(), 70.f, 1e-3f);
    EXPECT_NEAR(armRotation(s), 90.f, 1e-3f);
    // Removed and added back: it goes on animating.
    s->retain();
    s->removeFromParent();
    m_pScene->addChild(s);
    s->release();
    step(4);
    EXPECT_NEAR(armRotation(s), 180.f, 1e-3f);
}

TEST_F(SkeletonNodeTest, DrawsOneTintedQuadPerAttachmentWithTheSlotBlend) {
    SkeletonAnimation* s = add();
    s->setColor(Color3B(255, 255, 0));
    s->setPosition(10.f, 10.f);
    s->setAnchorPoint(Vec2(0.5f, 0.5f));  // ignored
    VisitState parent;
    parent.opacity = 128;
    DrawList list;
    s->visit(list, parent);
    ASSERT_EQ(list.quadCount(), 2u);
    const auto& cmds = list.commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_NE(cmds[0].texture, nullptr);
    EXPECT_EQ(cmds[0].blendFunc, BlendFunc::ALPHA);
    EXPECT_EQ(cmds[1].blendFunc, BlendFunc::ADDITIVE);
    const Vertex& body = list.vertices()[cmds[0].firstVertex];
    // The body's bottom-left corner at node position + (-20, 0).
    EXPECT_NEAR(body.pos.x, -10.f, 1e-3f);
    EXPECT_NEAR(body.pos.y, 10.f, 1e-3f);
    EXPECT_EQ(body.color, Color4B(255, 255, 0, 128));
    // The hand slot's own colour (ff8000) times the node's yellow.
    const Vertex& hand = list.vertices()[cmds[1].firstVertex];
    EXPECT_EQ(hand.color, Color4B(255, 128, 0, 128));

    // The alternative skin's hand lives on the premultiplied page: colours
    // premultiplied, blend with ONE.
    ASSERT_TRUE(s->setSkin("alt"));
    s->setColor(Color3B::WHITE);
    list.clear();
    s->visit(list, parent);
    ASSERT_EQ(list.commands().size(), 2u);
    EXPECT_NE(list.commands()[1].texture, list.commands()[0].texture);
    EXPECT_EQ(list.commands()[1].blendFunc, (BlendFunc{blend::ONE, blend::ONE}));
    EXPECT_EQ(list.vertices()[list.commands()[1].firstVertex].color, Color4B(128, 0, 0, 128));

    // A fully transparent slot draws nothing; a hidden node draws nothing.
    s->setAnimation(0, "fade", false);
    step(8);
    list.clear();
    s->visit(list, parent);
    EXPECT_EQ(list.quadCount(), 1u);
    s->setVisible(false);
    list.clear();
    s->visit(list, parent);
    EXPECT_EQ(list.quadCount(), 0u);
}

TEST_F(SkeletonNodeTest, NodesShareLoadedDataAndMissingFilesAreRefused) {
    SkeletonAnimation::purgeUnusedData();
    SkeletonAnimation* a = add();
    SkeletonAnimation* b = add();
    EXPECT_EQ(&a->getSkeleton()->getData(), &b->getSkeleton()->getData());
    EXPECT_EQ(SkeletonAnimation::getCachedDataCount(), 1u);
    add(0.5f);
    EXPECT_EQ(SkeletonAnimation::getCachedDataCount(), 2u);
    EXPECT_EQ(SkeletonAnimation::createWithJsonFile(kDir + "missing.json", kDir + "hero.atlas"), nullptr);
    EXPECT_EQ(SkeletonAnimation::createWithJsonFile(kDir + "hero.json", kDir + "missing.atlas"), nullptr);
    EXPECT_EQ(SkeletonAnimation::createWithJsonFile(kDir + "hero.atlas", kDir + "hero.atlas"), nullptr);
    const std::string page = kDir + "hero1.png";
    ASSERT_NE(TextureCache::getInstance()->getTextureForKey(page), nullptr);
    m_pScene->removeAllChildren();
    step();  // the frame's pool drain lets the nodes go
    EXPECT_EQ(SkeletonAnimation::getCachedDataCount(), 0u);
    // With the skeletons gone, a purge of unused textures releases their pages.
    TextureCache::getInstance()->removeUnusedTextures();
    EXPECT_EQ(TextureCache::getInstance()->getTextureForKey(page), nullptr);
}
