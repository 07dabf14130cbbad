// Touch dispatch: the order listeners are offered a touch, claiming and
// swallowing, what only claimers get, changes to the listener set while a
// touch is being dispatched, and who gets nothing at all.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

constexpr float kDt = 1.0f / 60;

class TouchDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        m_pScene = Scene::create();
        Director::getInstance()->runWithScene(m_pScene);
        frame();  // the scene enters
        ASSERT_TRUE(m_pScene->isRunning());
    }
    void TearDown() override { Director::getInstance()->reset(); }

    Director* director() { return Director::getInstance(); }
    EventDispatcher* dispatcher() { return director()->getEventDispatcher(); }
    void frame() { director()->mainLoop(kDt); }

    Node* addNode(Node* parent, int z = 0) {
        Node* n = Node::create();
        parent->addChild(n, z);
        return n;
    }

    // A listener that logs "<name>.<phase>" for every call it gets.
    EventListenerTouchOneByOne* listener(const std::string& name, bool claims, bool swallows,
                                         std::function<void()> onBegan = nullptr) {
        auto* l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallows);
        l->onTouchBegan = [this, name, claims, onBegan](Touch*, Event*) {
            m_log.push_back(name + ".began");
            if (onBegan) onBegan();
            return claims;
        };
        l->onTouchMoved = [this, name](Touch*, Event*) { m_log.push_back(name + ".moved"); };
        l->onTouchEnded = [this, name](Touch*, Event*) { m_log.push_back(name + ".ended"); };
        l->onTouchCancelled = [this, name](Touch*, Event*) { m_log.push_back(name + ".cancelled"); };
        return l;
    }
    EventListenerTouchOneByOne* on(Node* node, const std::string& name, bool claims, bool swallows,
                                   std::function<void()> onBegan = nullptr) {
        auto* l = listener(name, claims, swallows, std::move(onBegan));
        dispatcher()->addEventListenerWithSceneGraphPriority(l, node);
        return l;
    }

    // One touch through the frame loop's input phase.
    void touch(std::initializer_list<TouchPhase> phases) {
        for (TouchPhase p : phases) director()->queueTouch(p, Vec2(100, 100));
        frame();
    }
    void tap() { touch({TouchPhase::BEGAN, TouchPhase::ENDED}); }
    std::vector<std::string> takeLog() {
        std::vector<std::string> out;
        out.swap(m_log);
        return out;
    }

    Scene* m_pScene = nullptr;
    std::vector<std::string> m_log;
};

using Log = std::vector<std::string>;

TEST_F(TouchDispatch, SceneGraphOrderIsReverseDrawOrderWithZTiesByArrival) {
    // Draw order: back(z -1), scene itself, a(z 0), a.child, b(z 0, later), top(z 5), topChild(z -1 under top).
    Node* back = addNode(m_pScene, -1);
    Node* top = addNode(m_pScene, 5);
    Node* a = addNode(m_pScene, 0);
    Node* aChild = addNode(a, 0);
    Node* b = addNode(m_pScene, 0);
    Node* topBelow = addNode(top, -1);
    on(back, "back", false, false);
    on(m_pScene, "scene", false, false);
    on(b, "b", false, false);
    on(aChild, "aChild", false, false);
    on(a, "a", false, false);
    on(top, "top", false, false);
    on(topBelow, "topBelow", false, false);
    on(a, "a2", false, false);  // same node: registration order

    tap();
    EXPECT_EQ(takeLog(), (Log{"top.began", "topBelow.began", "b.began", "aChild.began", "a.began", "a2.began",
                              "scene.began", "back.began"}));

    // Changing z re-orders: a to the front.
    a->setLocalZOrder(10);
    tap();
    EXPECT_EQ(takeLog(), (Log{"aChild.began", "a.began", "a2.began", "top.began", "topBelow.began", "b.began",
                              "scene.began", "back.began"}));
}

TEST_F(TouchDispatch, FixedPrioritiesSurroundTheSceneGraphBand) {
    on(addNode(m_pScene), "graph", false, false);
    const std::vector<std::pair<std::string, int>> fixed = {{"p5", 5}, {"n1", -1}, {"p1", 1}, {"n7", -7}, {"p1b", 1}};
    for (const auto& [name, priority] : fixed)
        dispatcher()->addEventListenerWithFixedPriority(listener(name, false, false), priority);
    tap();
    EXPECT_EQ(takeLog(), (Log{"n7.began", "n1.began", "graph.began", "p1.began", "p1b.began", "p5.began"}));
}

TEST_F(TouchDispatch, ClaimAndSwallow) {
    struct Case {
        const char* what;
        bool modalClaims, modalSwallows;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"a swallowing modal layer hides everything below",
         true,
         true,
         {"button.began", "modal.began", "modal.ended"}},
        {"a claiming layer that does not swallow lets the touch go on",
         true,
         false,
         {"button.began", "modal.began", "below.began", "game.began", "modal.ended", "below.ended", "game.ended"}},
        {"swallowing without claiming hides nothing",
         false,
         true,
         {"button.began", "modal.began", "below.began", "game.began", "below.ended", "game.ended"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Director::getInstance()->reset();
        m_pScene = Scene::create();
        director()->runWithScene(m_pScene);
        frame();
        takeLog();
        // The game scene's own listener claims without swallowing; a control
        // below the modal layer claims too; the modal layer has a child that
        // does not claim (a button touched outside its box).
        on(m_pScene, "game", true, false);
        on(addNode(m_pScene, 1), "below", true, false);
        Node* modal = Layer::create();
        m_pScene->addChild(modal, 2);
        on(modal, "modal", c.modalClaims, c.modalSwallows);
        on(addNode(modal), "button", false, true);
        tap();
        EXPECT_EQ(takeLog(), c.expected);
    }
}

TEST_F(TouchDispatch, AButtonInAModalLayerComesFirstAndItsSwallowHidesTheLayer) {
    Node* modal = Layer::create();
    m_pScene->addChild(modal, 1);
    on(m_pScene, "game", true, false);
    on(modal, "modal", true, true);
    on(addNode(modal), "button", true, true);
    tap();
    EXPECT_EQ(takeLog(), (Log{"button.began", "button.ended"}));
}

TEST_F(TouchDispatch, MovedEndedAndCancelledGoOnlyToClaimers) {
    on(addNode(m_pScene), "quiet", false, false);
    on(addNode(m_pScene), "claimer", true, false);
    touch({TouchPhase::BEGAN, TouchPhase::MOVED, TouchPhase::MOVED});
    EXPECT_EQ(takeLog(), (Log{"claimer.began", "quiet.began", "claimer.moved", "claimer.moved"}));
    touch({TouchPhase::CANCELLED});
    EXPECT_EQ(takeLog(), (Log{"claimer.cancelled"}));
    // The claim ended with the cancel: a stray move or end reaches no one.
    touch({TouchPhase::MOVED, TouchPhase::ENDED});
    EXPECT_EQ(takeLog(), Log{});
}

TEST_F(TouchDispatch, TouchCarriesItsLocations) {
    std::vector<Vec2> seen;
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [&](Touch* t, Event*) {
        seen.push_back(t->getLocation());
        return true;
    };
    l->onTouchMoved = [&](Touch* t, Event*) {
        seen.push_back(t->getPreviousLocation());
        seen.push_back(t->getDelta());
    };
    l->onTouchEnded = [&](Touch* t, Event*) { seen.push_back(t->getStartLocation()); };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, m_pScene);
    director()->queueTouch(TouchPhase::BEGAN, Vec2(10, 20));
    director()->queueTouch(TouchPhase::MOVED, Vec2(15, 10));
    director()->queueTouch(TouchPhase::ENDED, Vec2(40, 40));
    frame();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], Vec2(10, 20));
    EXPECT_EQ(seen[1], Vec2(10, 20));
    EXPECT_EQ(seen[2], Vec2(5, -10));
    EXPECT_EQ(seen[3], Vec2(10, 20));
}

TEST_F(TouchDispatch, RemovingListenersInsideACallbackIsSafeAndTakesEffectAtOnce) {
    // The top listener removes itself and the one below it during began; the
    // removed one below gets nothing, the self-removed one gets no ended.
    EventListenerTouchOneByOne* middle = nullptr;
    EventListenerTouchOneByOne* self = nullptr;
    self = on(addNode(m_pScene, 3), "self", true, false, [&] {
        dispatcher()->removeEventListener(self);
        dispatcher()->removeEventListener(middle);
        dispatcher()->removeEventListener(self);  // twice is harmless
    });
    middle = on(addNode(m_pScene, 2), "middle", true, false);
    on(addNode(m_pScene, 1), "bottom", true, false);
    const std::size_t before = dispatcher()->getListenerCount();
    tap();
    EXPECT_EQ(takeLog(), (Log{"self.began", "bottom.began", "bottom.ended"}));
    EXPECT_EQ(dispatcher()->getListenerCount(), before - 2);
    tap();
    EXPECT_EQ(takeLog(), (Log{"bottom.began", "bottom.ended"}));
}

TEST_F(TouchDispatch, ANodeDestroyedDuringADispatchTakesItsListenersWithIt) {
    // The top listener removes (and so destroys) a node lower down whose
    // listeners were already lined up for this touch.
    Node* doomed = addNode(m_pScene, 1);
    on(doomed, "doomed", true, false);
    on(addNode(doomed), "doomedChild", true, false);
    on(addNode(m_pScene, 2), "top", false, false, [&] {
        if (doomed) doomed->removeFromParent();
        doomed = nullptr;
    });
    on(m_pScene, "game", true, false);
    frame();  // drain the pool: only the tree holds the nodes now
    tap();
    EXPECT_EQ(takeLog(), (Log{"top.began", "game.began", "game.ended"}));
}

TEST_F(TouchDispatch, AClaimerRemovedDuringItsEndedIsNotTouchedAgain) {
    // A close button: its ended removes its own layer (and with it the listener).
    Node* layer = addNode(m_pScene, 1);
    auto* l = listener("close", true, true);
    l->onTouchEnded = [this, layer](Touch*, Event*) {
        m_log.push_back("close.ended");
        layer->removeFromParent();  // node and listener die here unless kept alive
        m_log.push_back("after remove");
    };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, addNode(layer));
    on(m_pScene, "game", true, false);
    frame();  // drain the pool: only the tree holds the layer now
    tap();
    EXPECT_EQ(takeLog(), (Log{"close.began", "close.ended", "after remove"}));
    tap();
    EXPECT_EQ(takeLog(), (Log{"game.began", "game.ended"}));
}

TEST_F(TouchDispatch, ASwallowingClaimerThatRemovesItselfInBeganStillSwallows) {
    // A modal layer that closes on the touch that began on it: the touch must
    // not fall through to what lies below.
    Node* modal = addNode(m_pScene, 1);
    EventListenerTouchOneByOne* self = nullptr;
    self = on(modal, "modal", true, true, [&] { dispatcher()->removeEventListener(self); });
    on(m_pScene, "game", true, false);
    tap();
    EXPECT_EQ(takeLog(), (Log{"modal.began"}));
    tap();
    EXPECT_EQ(takeLog(), (Log{"game.began", "game.ended"}));
}

TEST_F(TouchDispatch, ListenersAddedDuringADispatchOnlySeeLaterTouches) {
    Node* target = addNode(m_pScene, 1);
    bool added = false;
    on(m_pScene, "game", true, false, [&] {
        if (added) return;
        added = true;
        // Registered above the scene's listener, and during its began.
        on(target, "late", true, false);
    });
    bool added2 = false;
    on(addNode(m_pScene, 2), "top", false, false, [&] {
        // Also one registered before "game" is called, still during the dispatch.
        if (added2) return;
        added2 = true;
        on(m_pScene, "late2", true, false);
    });
    touch({TouchPhase::BEGAN, TouchPhase::MOVED, TouchPhase::ENDED});
    EXPECT_EQ(takeLog(), (Log{"top.began", "game.began", "game.moved", "game.ended"}));
    tap();
    EXPECT_EQ(takeLog(),
              (Log{"top.began", "late.began", "game.began", "late2.began", "late.ended", "game.ended", "late2.ended"}));
}

TEST_F(TouchDispatch, AListenerRemovedAndAddedAgainDuringADispatchIsCalledOncePerTouch) {
    // A layer that drops and regains focus inside one handler, and a listener
    // added and removed again inside one handler.
    Node* layer = addNode(m_pScene, 1);
    EventListenerTouchOneByOne* focus = nullptr;
    bool toggled = false;
    focus = on(layer, "focus", true, false, [&] {
        if (toggled) return;
        toggled = true;
        dispatcher()->removeEventListener(focus);
        dispatcher()->addEventListenerWithSceneGraphPriority(focus, layer);
        auto* transient = listener("transient", true, true);
        dispatcher()->addEventListenerWithSceneGraphPriority(transient, layer);
        dispatcher()->removeEventListener(transient);
    });
    const std::size_t before = dispatcher()->getListenerCount();
    tap();
    EXPECT_EQ(takeLog().front(), "focus.began");
    EXPECT_EQ(dispatcher()->getListenerCount(), before);
    tap();
    EXPECT_EQ(takeLog(), (Log{"focus.began", "focus.ended"}));
    dispatcher()->removeEventListener(focus);
    tap();
    EXPECT_EQ(takeLog(), Log{}) << "one removal takes it away completely";
}

TEST_F(TouchDispatch, ListenersOfNodesNotRunningGetNothingUntilTheyEnter) {
    Node* detached = Node::create();
    detached->retain();
    on(detached, "early", true, false);  // registered before the node enters
    on(m_pScene, "game", true, false);
    tap();
    EXPECT_EQ(takeLog(), (Log{"game.began", "game.ended"}));

    m_pScene->addChild(detached, 1);
    tap();
    EXPECT_EQ(takeLog(), (Log{"early.began", "game.began", "early.ended", "game.ended"}));

    // Removed without cleanup: the listener stays registered but the node is not running.
    detached->removeFromParentAndCleanup(false);
    tap();
    EXPECT_EQ(takeLog(), (Log{"game.began", "game.ended"}));
    // Removed with cleanup: the listener is gone, even after re-adding.
    m_pScene->addChild(detached, 1);
    detached->removeFromParent();
    m_pScene->addChild(detached, 1);
    tap();
    EXPECT_EQ(takeLog(), (Log{"game.began", "game.ended"}));
    detached->release();

    // A listener of a scene that is not the running one gets nothing.
    Scene* other = Scene::create();
    on(other, "otherScene", true, true);
    tap();
    EXPECT_EQ(takeLog(), (Log{"game.began", "game.ended"}));
}

TEST_F(TouchDispatch, DisabledListenersAreSkipped) {
    auto* top = on(addNode(m_pScene, 1), "top", true, true);
    on(m_pScene, "game", true, false);
    top->setEnabled(false);
    tap();
    EXPECT_EQ(takeLog(), (Log{"game.began", "game.ended"}));
    top->setEnabled(true);
    tap();
    EXPECT_EQ(takeLog(), (Log{"top.began", "top.ended"}));
}

TEST_F(TouchDispatch, NoInputDuringACrossFade) {
    on(m_pScene, "old", true, false);
    Scene* next = Scene::create();
    on(next, "new", true, false);
    auto* keys = EventListenerKeyboard::create();
    int keyCount = 0;
    keys->onKeyReleased = [&](KeyCode, Event*) { ++keyCount; };
    dispatcher()->addEventListenerWithSceneGraphPriority(keys, next);
    auto* tilt = EventListenerAcceleration::create([&](Acceleration*, Event*) { m_log.push_back("tilt"); });
    dispatcher()->addEventListenerWithSceneGraphPriority(tilt, next);
    director()->setAccelerometerEnabled(true);
    director()->setAccelerometerInterval(0.05f);

    director()->replaceSceneWithCrossFade(next, 0.3f);
    frame();  // the fade starts
    ASSERT_TRUE(director()->isInTransition());
    int fadeFrames = 0;
    while (director()->isInTransition()) {
        director()->queueTouch(TouchPhase::BEGAN, Vec2(1, 1));
        director()->queueTouch(TouchPhase::ENDED, Vec2(1, 1));
        director()->queueKeyReleased(KeyCode::KEY_BACK);
        frame();
        ASSERT_LT(++fadeFrames, 60);
    }
    EXPECT_GE(fadeFrames, 17);
    EXPECT_EQ(takeLog(), Log{});
    EXPECT_EQ(keyCount, 0);

    tap();
    director()->queueKeyReleased(KeyCode::KEY_BACK);
    frame();
    frame();
    frame();
    Log log = takeLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Log(log.begin(), log.begin() + 2), (Log{"new.began", "new.ended"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "tilt"), log.end());
    EXPECT_EQ(keyCount, 1);
}

}  // namespace
