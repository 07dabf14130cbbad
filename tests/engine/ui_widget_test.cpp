// Widgets in a running scene: touches injected through the Director's input
// queue, so claim, swallow, draw-order priority and click all go through the
// real dispatcher. Also the widgets' own drawing (loading bar cut, panel
// clipping, text colour on the fill only).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/label/Label.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"

using namespace engine;
using namespace engine::ui;

namespace {

constexpr float kDt = 1.0f / 60;

// A layer that counts its destruction, to see when a removed layer dies.
class CountedLayer : public Layer {
public:
    static CountedLayer* create(int* deaths) {
        auto* l = new CountedLayer();
        l->m_pDeaths = deaths;
        l->init();
        l->autorelease();
        return l;
    }
    ~CountedLayer() override {
        if (m_pDeaths) ++*m_pDeaths;
    }

private:
    int* m_pDeaths = nullptr;
};

class WidgetTouchTest : public uitest::UiTest {
protected:
    void SetUp() override {
        uitest::UiTest::SetUp();
        m_pScene = Scene::create();
        Director::getInstance()->runWithScene(m_pScene);
        frame();  // the scene enters
        ASSERT_TRUE(m_pScene->isRunning());
        // The scene's own catch-all listener, as the game scene has one below everything.
        auto* sceneListener = EventListenerTouchOneByOne::create();
        sceneListener->onTouchBegan = [this](Touch*, Event*) {
            ++m_nSceneBegan;
            return true;
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(sceneListener, m_pScene);
    }

    static void frame() { Director::getInstance()->mainLoop(kDt); }
    static void touch(TouchPhase phase, Vec2 p) {
        Director::getInstance()->queueTouch(phase, p);
        frame();
    }
    static void tap(Vec2 p) {
        touch(TouchPhase::BEGAN, p);
        touch(TouchPhase::ENDED, p);
    }

    // A 120 x 60 button centred at `at` in `parent`, counting clicks.
    Button* addButton(Node* parent, Vec2 at, int* clicks) {
        Button* b = Button::create("pictures/button_normal.png", "pictures/button_pressed.png");
        EXPECT_NE(b, nullptr);
        b->setPosition(at);
        b->addClickEventListener([clicks](Ref*) { ++*clicks; });
        parent->addChild(b);
        return b;
    }

    Scene* m_pScene = nullptr;
    int m_nSceneBegan = 0;
};

TEST_F(WidgetTouchTest, PressZoomsThePictureNotTheButtonAndClickFiresOnReleaseInside) {
    int clicks = 0;
    Button* b = addButton(m_pScene, {320, 480}, &clicks);
    b->setPressedActionEnabled(true);
    b->setZoomScale(-0.1f);
    Sprite* normal = b->getNormalPicture();
    Sprite* pressed = b->getPressedPicture();
    ASSERT_NE(pressed, nullptr);

    touch(TouchPhase::BEGAN, {330, 490});
    EXPECT_TRUE(b->isHighlighted());
    EXPECT_EQ(b->getShownPicture(), pressed);
    EXPECT_FLOAT_EQ(pressed->getScaleX(), 0.9f);
    EXPECT_FLOAT_EQ(pressed->getScaleY(), 0.9f);
    EXPECT_EQ(b->getScaleX(), 1.f);  // the node itself keeps its scale
    EXPECT_EQ(m_nSceneBegan, 0);     // claimed and swallowed

    // Tracking: out of the box the face comes back, inside again it shrinks.
    touch(TouchPhase::MOVED, {500, 480});
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_EQ(b->getShownPicture(), normal);
    EXPECT_FLOAT_EQ(pressed->getScaleX(), 1.f);
    touch(TouchPhase::MOVED, {300, 470});
    EXPECT_TRUE(b->isHighlighted());
    EXPECT_FLOAT_EQ(pressed->getScaleX(), 0.9f);

    touch(TouchPhase::ENDED, {300, 470});
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->isHighlighted());
    EXPECT_FLOAT_EQ(pressed->getScaleX(), 1.f);
    EXPECT_FLOAT_EQ(normal->getScaleX(), 1.f);

    // Released outside: no click.
    touch(TouchPhase::BEGAN, {320, 480});
    touch(TouchPhase::ENDED, {100, 100});
    EXPECT_EQ(clicks, 1);

    // Without the pressed action the picture swaps but keeps its scale; a
    // pulse on the node (its own scale) is independent of the face.
    b->setPressedActionEnabled(false);
    b->setScale(1.2f);
    touch(TouchPhase::BEGAN, {320, 480});
    EXPECT_EQ(b->getShownPicture(), pressed);
    EXPECT_FLOAT_EQ(pressed->getScaleX(), 1.f);
    EXPECT_FLOAT_EQ(b->getScaleX(), 1.2f);
    touch(TouchPhase::ENDED, {320, 480});
    EXPECT_EQ(clicks, 2);
}

TEST_F(WidgetTouchTest, HiddenDisabledOrHiddenAncestorButtonsDoNotClaim) {
    struct Case {
        const char* what;
        void (*setup)(Button*, Node* holder);
        bool claims;
    };
    const Case cases[] = {
        {"plain", [](Button*, Node*) {}, true},
        {"hidden", [](Button* b, Node*) { b->setVisible(false); }, false},
        {"disabled", [](Button* b, Node*) { b->setEnabled(false); }, false},
        {"hidden ancestor", [](Button*, Node* holder) { holder->setVisible(false); }, false},
        {"touch off", [](Button* b, Node*) { b->setTouchEnabled(false); }, false},
        {"not swallowing", [](Button* b, Node*) { b->setSwallowTouches(false); }, true},
    };
    for (const Case& c : cases) {
        Node* holder = Node::create();
        m_pScene->addChild(holder);
        int clicks = 0;
        Button* b = addButton(holder, {200, 200}, &clicks);
        c.setup(b, holder);
        m_nSceneBegan = 0;
        tap({200, 200});
        EXPECT_EQ(clicks, c.claims ? 1 : 0) << c.what;
        const bool swallows = c.claims && b->isSwallowTouches();
        EXPECT_EQ(m_nSceneBegan, swallows ? 0 : 1) << c.what << ": the touch goes on down";
        holder->removeFromParent();
    }
    // A clipping panel: the part of the button outside it takes no touch.
    Layout* clip = Layout::create();
    clip->setContentSize(Size(100, 100));
    clip->setClippingEnabled(true);
    m_pScene->addChild(clip);
    int clipped = 0;
    addButton(clip, {100, 100}, &clipped);
    m_nSceneBegan = 0;
    tap({130, 110});
    EXPECT_EQ(clipped, 0);
    EXPECT_EQ(m_nSceneBegan, 1);
    tap({90, 90});
    EXPECT_EQ(clipped, 1);
    EXPECT_EQ(m_nSceneBegan, 1);
    clip->removeFromParent();

    // Outside the box: not claimed either.
    int clicks = 0;
    addButton(m_pScene, {200, 200}, &clicks);
    m_nSceneBegan = 0;
    tap({200, 300});
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(m_nSceneBegan, 1);
}

TEST_F(WidgetTouchTest, ModalLayerAboveSwallowsAndItsOwnButtonsComeFirst) {
    int below = 0;
    addButton(m_pScene, {320, 480}, &below);

    // A modal layer that claims and swallows everything, over the button.
    Layer* modal = Layer::create();
    int modalBegan = 0;
    auto* modalListener = EventListenerTouchOneByOne::create();
    modalListener->setSwallowTouches(true);
    modalListener->onTouchBegan = [&modalBegan](Touch*, Event*) {
        ++modalBegan;
        return true;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(modalListener, modal);
    int inside = 0;
    Button* own = addButton(modal, {320, 200}, &inside);
    m_pScene->addChild(modal, 10);
    frame();

    tap({320, 480});  // over the button below
    EXPECT_EQ(below, 0);
    EXPECT_EQ(modalBegan, 1);
    EXPECT_EQ(m_nSceneBegan, 0);

    tap({320, 200});  // the layer's own button is drawn after the layer: it comes first
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(modalBegan, 1);

    // Hidden, the layer's button lets the touch go to the layer's listener.
    own->setVisible(false);
    tap({320, 200});
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(modalBegan, 2);
}

TEST_F(WidgetTouchTest, ClickHandlerMayRemoveItsOwnLayer) {
    int deaths = 0;
    CountedLayer* layer = CountedLayer::create(&deaths);
    m_pScene->addChild(layer);
    int clicks = 0;
    Button* b = Button::create("pictures/button_normal.png");
    b->setPosition(320, 480);
    b->setName("continue");
    b->setPressedActionEnabled(true);
    b->setZoomScale(-0.1f);
    std::string seen;
    b->addClickEventListener([&](Ref* sender) {
        ++clicks;
        layer->removeFromParent();
        // Both are still alive until the handler returns.
        seen = static_cast<Button*>(sender)->getName() + "/" + std::to_string(layer->getChildrenCount());
        EXPECT_EQ(deaths, 0);
    });
    layer->addChild(b);
    frame();
    tap({320, 480});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, "continue/1");
    EXPECT_EQ(deaths, 1);  // gone once the handler returned
    tap({320, 480});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(m_nSceneBegan, 1);  // nothing of the layer is left to claim
}

TEST_F(WidgetTouchTest, RemovedAndAddedAgainWidgetListensAgain) {
    int clicks = 0;
    Button* b = addButton(m_pScene, {320, 480}, &clicks);
    RefPtr<Button> hold(b);
    b->removeFromParent();  // cleanup drops its listener
    tap({320, 480});
    EXPECT_EQ(clicks, 0);
    m_pScene->addChild(b);
    tap({320, 480});
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetTouchTest, TouchEventsArriveInOrder) {
    ImageView* v = ImageView::create("pictures/icon.png");
    v->setPosition(100, 100);
    v->setTouchEnabled(true);
    std::vector<Widget::TouchEventType> events;
    int clicks = 0;
    v->addTouchEventListener([&](Ref*, Widget::TouchEventType t) { events.push_back(t); });
    v->addClickEventListener([&](Ref*) { ++clicks; });
    m_pScene->addChild(v);
    touch(TouchPhase::BEGAN, {100, 100});
    touch(TouchPhase::MOVED, {105, 100});
    touch(TouchPhase::ENDED, {105, 100});
    touch(TouchPhase::BEGAN, {100, 100});
    touch(TouchPhase::CANCELLED, {100, 100});
    using T = Widget::TouchEventType;
    EXPECT_EQ(events, (std::vector<T>{T::BEGAN, T::MOVED, T::ENDED, T::BEGAN, T::CANCELED}));
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetTouchTest, LaidOutWidgetsTakeTouchesInDrawOrder) {
    Widget* root = loadLayout("every_kind.json");
    ASSERT_NE(root, nullptr);
    m_pScene->addChild(root);
    auto* pause = findWidgetByName<Button>(root, "pause");
    auto* blocker = findWidgetByName<Layout>(root, "blocker");
    ASSERT_NE(pause, nullptr);
    ASSERT_NE(blocker, nullptr);
    int clicks = 0;
    pause->addClickEventListener([&clicks](Ref*) { ++clicks; });
    const Vec2 onPause = pause->convertToWorldSpace(Vec2(60, 30));
    EXPECT_EQ(onPause, Vec2(580, 930));

    // The touch-enabled panel over the upper half is drawn after the HUD: it takes the tap.
    tap(onPause);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(m_nSceneBegan, 0);
    blocker->setVisible(false);
    tap(onPause);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(m_nSceneBegan, 0);

    // The disabled button lets the tap through to the scene.
    tap(Vec2(320, 300));
    EXPECT_EQ(m_nSceneBegan, 1);
}

// ---- drawing ------------------------------------------------------------------

class WidgetDrawTest : public uitest::UiTest {};

TEST_F(WidgetDrawTest, LoadingBarShowsItsPercentFromTheChosenSide) {
    LoadingBar* bar = LoadingBar::create("pictures/bar.png", 50.f);
    ASSERT_NE(bar, nullptr);
    bar->setAnchorPoint(Vec2::ZERO);
    struct Case {
        float percent;
        LoadingBar::Direction direction;
        float x0, x1;  // drawn span in world x
    };
    const Case cases[] = {
        {50.f, LoadingBar::Direction::LEFT, 0.f, 100.f},
        {25.f, LoadingBar::Direction::RIGHT, 150.f, 200.f},
        {100.f, LoadingBar::Direction::LEFT, 0.f, 200.f},
        {250.f, LoadingBar::Direction::RIGHT, 0.f, 200.f},
    };
    for (const Case& c : cases) {
        bar->setPercent(c.percent);
        bar->setDirection(c.direction);
        DrawList list;
        bar->visit(list, VisitState());
        ASSERT_EQ(list.quadCount(), 1u);
        const auto& v = list.vertices();
        EXPECT_FLOAT_EQ(v[0].pos.x, c.x0) << c.percent;
        EXPECT_FLOAT_EQ(v[1].pos.x, c.x1) << c.percent;
        EXPECT_FLOAT_EQ(v[0].u, c.x0 / 200.f);  // the picture is cut, not squeezed
        EXPECT_FLOAT_EQ(v[1].u, c.x1 / 200.f);
        EXPECT_FLOAT_EQ(v[2].pos.y, 20.f);
    }
    const float clamps[][2] = {{-5.f, 0.f}, {150.f, 100.f}, {NAN, 0.f}, {42.5f, 42.5f}};
    for (const auto& c : clamps) {
        bar->setPercent(c[0]);
        EXPECT_EQ(bar->getPercent(), c[1]);
    }
    bar->setPercent(0.f);
    DrawList empty;
    bar->visit(empty, VisitState());
    EXPECT_EQ(empty.quadCount(), 0u);
}

TEST_F(WidgetDrawTest, ClippingPanelMasksItsBoxAroundItsContent) {
    Layout* panel = Layout::create();
    panel->setContentSize(Size(100, 50));
    panel->setPosition(10, 20);
    panel->setBackGroundColor(Color3B(1, 2, 3));
    panel->setBackGroundColorOpacity(128);
    panel->addChild(ImageView::create("pictures/icon.png"));
    panel->setClippingEnabled(true);
    DrawList list;
    panel->visit(list, VisitState());
    using T = DrawCommand::Type;
    std::vector<T> kinds;
    for (const auto& c : list.commands()) kinds.push_back(c.type);
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds.front(), T::StencilBegin);
    EXPECT_EQ(kinds[1], T::Triangles);  // the panel's box as the mask
    EXPECT_EQ(kinds[2], T::StencilContentBegin);
    EXPECT_EQ(kinds.back(), T::StencilEnd);
    const auto& v = list.vertices();
    EXPECT_EQ(v[0].pos, Vec2(10, 20));
    EXPECT_EQ(v[3].pos, Vec2(110, 70));
    // Then the background colour with its own opacity, then the picture.
    EXPECT_EQ(v[4].color, Color4B(1, 2, 3, 128));
    EXPECT_EQ(list.quadCount(), 3u);

    panel->setClippingEnabled(false);
    DrawList plain;
    panel->visit(plain, VisitState());
    EXPECT_EQ(plain.commands().front().type, T::Triangles);
    EXPECT_EQ(plain.quadCount(), 2u);
}

TEST_F(WidgetDrawTest, TextColourTintsOnlyTheFill) {
    Text* t = Text::create("Go 2", "fonts/zh_CN.ttf", 40.f);
    ASSERT_NE(t, nullptr);
    t->enableOutline(Color4B(0, 0, 0, 255), 2);
    t->setColor(Color3B(255, 0, 0));
    Node* parent = Node::create();
    parent->setColor(Color3B(255, 255, 128));  // cascades into both
    parent->addChild(t);
    DrawList list;
    parent->visit(list, VisitState());
    ASSERT_EQ(list.commands().size(), 2u);
    const Label* label = t->getLabel();
    EXPECT_EQ(list.commands()[0].texture, label->getEffectsTexture());
    EXPECT_EQ(list.commands()[1].texture, label->getFillTexture());
    const auto& v = list.vertices();
    EXPECT_EQ(v[0].color, Color4B(255, 255, 128, 255));  // outline: the parents' colour only
    EXPECT_EQ(v[4].color, Color4B(255, 0, 0, 255));      // fill: red times the parent's
    EXPECT_EQ(t->getColor(), Color3B(255, 0, 0));
}

TEST_F(WidgetDrawTest, SameStringAgainDoesNotRerender) {
    Text* t = Text::create("120", "fonts/zh_CN.ttf", 30.f);
    ASSERT_NE(t, nullptr);
    Texture2D* tex = t->getLabel()->getFillTexture();
    ASSERT_NE(tex, nullptr);
    const uint64_t generation = tex->getGeneration();
    const Size size = t->getContentSize();
    for (int i = 0; i < 100; ++i) t->setString("120");
    EXPECT_EQ(t->getLabel()->getFillTexture(), tex);
    EXPECT_EQ(tex->getGeneration(), generation);
    t->setString("121");
    EXPECT_NE(tex->getGeneration(), generation);
    EXPECT_EQ(t->getContentSize().height, size.height);
}

}  // namespace
