// Scene-graph guarantees the screens rely on across every node kind: opacity
// and colour cascade into what is drawn while reading answers the node's own
// value, skeletons and particle systems keep animating under hidden
// ancestors, a listener that went with its node may be removed again from a
// destructor, and the node kinds tell pictures from skeletons.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/actions/Actions.h"
#include "engine/events/EventDispatcher.h"
#include "engine/label/Label.h"
#include "engine/media/ClippingNode.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/TextureCache.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"

using namespace engine;

namespace {

// The tests turn seconds into frame counts with this step: 60 frames make one second and 45 make
// 0.75 s, so changing it shifts the expected particle counts and fade values.
constexpr float kDt = 1.0f / 60;
const std::string kData = RIBBO_TEST_DATA_DIR;
const char* const kFont = "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf";

class GraphContract : public ::testing::Test {
protected:
    // Also called from inside the two cascade tests, once per table row, without a TearDown in
    // between. It therefore has to clean up first, and it points m_pScene at a new scene that has
    // already been through one frame.
    void SetUp() override {
        clean();
        m_pScene = Scene::create();
        Director::getInstance()->runWithScene(m_pScene);
        frames(1);
    }
    // The purge follows clean(), which resets the director, so that skeletons held by the test's
    // scene no longer count as users of their data.
    void TearDown() override {
        clean();
        SkeletonAnimation::purgeUnusedData();
    }
    // The director, the caches and the file utilities are singletons shared by the whole process,
    // so what one test loads or configures would otherwise carry over into the next. The root and
    // search path are set again because the tests load their pictures, skeletons and particles
    // from there.
    static void clean() {
        Director::getInstance()->reset();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->reset();
        FileUtils::getInstance().setDefaultResourceRootPath(kData);
        FileUtils::getInstance().setSearchPaths({"media"});
    }
    // A count of zero runs nothing, which the cascade test uses for leaves that can be drawn
    // without any time passing.
    static void frames(int n) {
        for (int i = 0; i < n; ++i) Director::getInstance()->mainLoop(kDt);
    }
    // Visits `root` directly with a default visit state, so neither its ancestors nor its siblings
    // contribute. The vertices are returned by value because the draw list ends with this call.
    static std::vector<Vertex> drawn(Node* root) {
        DrawList list;
        root->visit(list, VisitState());
        return list.vertices();
    }
    // Not retained by the fixture. Once a test replaces the running scene it has to ask the
    // director for the current one instead of using this pointer.
    Scene* m_pScene = nullptr;
};

// Draws `leaf` inside `container` once plain and once with the container at
// opacity 128 and colour red, and checks every vertex followed the container.
void expectCascade(Node* container, Node* leaf, std::size_t minVertices) {
    // Both passes visit the container itself, and no frame runs between them, so animated leaves
    // keep the same pose and the vertices can be compared one to one.
    container->setOpacity(255);
    container->setColor(Color3B::WHITE);
    DrawList plain;
    container->visit(plain, VisitState());
    container->setOpacity(128);
    container->setColor(Color3B(255, 0, 0));
    DrawList tinted;
    container->visit(tinted, VisitState());
    const auto& a = plain.vertices();
    const auto& b = tinted.vertices();
    // Without a minimum, a leaf that draws nothing would pass, since the loop below would have no
    // vertices to check. A failed ASSERT leaves just this helper, so the caller's loop goes on
    // with its next kind.
    ASSERT_GE(a.size(), minVertices) << "nothing drawn";
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        // The check is a ratio because a leaf's plain alpha need not be 255: 255 becomes 128,
        // while 100 becomes about 50.2. The tolerance of 1 leaves room for rounding to whole
        // steps.
        EXPECT_NEAR(b[i].color.a, a[i].color.a * 128 / 255.0, 1.0);
        // Colour multiplies per channel: red times 255/255 stays as it was, while green and blue
        // times 0 vanish whatever the leaf's own colours are.
        EXPECT_EQ(b[i].color.r, a[i].color.r);
        EXPECT_EQ(b[i].color.g, 0);
        EXPECT_EQ(b[i].color.b, 0);
    }
    // Reading answers the node's own value, not the cascaded one.
    EXPECT_EQ(leaf->getOpacity(), 255);
    EXPECT_EQ(leaf->getColor(), Color3B::WHITE);
    // The displayed value is the product along the chain: the container's 128 with the leaf's own
    // 255 gives 128.
    EXPECT_EQ(leaf->getDisplayedOpacity(), 128);
}

// Each kind of leaf sits directly in a plain node, so the tint it shows can come only from that
// node.
TEST_F(GraphContract, OpacityAndColourCascadeIntoEveryKindOfLeaf) {
    const std::string picture = kData + "/media/rgba_2x2.png";
    struct Leaf {
        const char* what;
        std::function<Node*()> make;
        int framesBeforeDrawing;  // time for particles to be emitted
    };
    // The 40 frames for the particle system are about 0.67 s, which at 4 particles per second is
    // enough for two of them. The lambdas that capture `picture` hold a reference to it, so the
    // table must not outlive this function.
    const Leaf leaves[] = {
        {"sprite", [&] { return Sprite::create(picture); }, 0},
        {"label", [] { return Label::createWithTTF("3", kFont, 40.f); }, 0},
        {"button", [&] { return ui::Button::create(picture); }, 0},
        {"image view", [&] { return ui::ImageView::create(picture); }, 0},
        {"text widget", [] { return ui::Text::create("20", kFont, 30.f); }, 0},
        {"loading bar", [&] { return ui::LoadingBar::create(picture, 50.f); }, 0},
        {"colour layer", [] { return LayerColor::create(Color4B(255, 255, 255, 255), 10.f, 10.f); }, 0},
        {"skeleton",
         [] {
             return SkeletonAnimation::createWithJsonFile(kData + "/skeleton/hero.json", kData + "/skeleton/hero.atlas");
         },
         0},
        {"particle system", [] { return ParticleSystem::create(kData + "/particles/steady.plist"); }, 40},
    };
    for (const Leaf& l : leaves) {
        SCOPED_TRACE(l.what);
        // Gives each row a fresh scene and empty caches, so nothing drawn or loaded for the
        // previous kind takes part.
        SetUp();
        Node* container = Node::create();
        m_pScene->addChild(container);
        Node* leaf = l.make();
        ASSERT_NE(leaf, nullptr);
        container->addChild(leaf);
        // Runs after the leaf has joined the running scene, because a particle system has to be
        // updated there before it has anything to draw.
        frames(l.framesBeforeDrawing);
        // Four vertices are one quad, the least a visible leaf can show.
        expectCascade(container, leaf, 4);
    }
}

// Turns the previous test round: the leaf is always a sprite and the container varies. Containers
// with a picture or text of their own add vertices to the same list, so their own drawing is
// checked for the tint as well.
TEST_F(GraphContract, OpacityAndColourCascadeThroughEveryKindOfContainer) {
    const std::string picture = kData + "/media/rgba_2x2.png";
    struct Container {
        const char* what;
        std::function<Node*()> make;
    };
    const Container containers[] = {
        {"plain node", [] { return Node::create(); }},
        {"layer", [] { return Layer::create(); }},
        {"scene", [] { return Scene::create(); }},
        {"sprite", [&] { return Sprite::create(picture); }},
        {"empty sprite", [] { return Sprite::create(); }},
        {"panel widget", [] { return ui::Layout::create(); }},
        {"button", [&] { return ui::Button::create(picture); }},
        {"clipping node without a stencil", [] { return ClippingNode::create(); }},
        {"label", [] { return Label::createWithTTF("1", kFont, 30.f); }},
    };
    for (const Container& c : containers) {
        SCOPED_TRACE(c.what);
        SetUp();
        Node* container = c.make();
        ASSERT_NE(container, nullptr);
        m_pScene->addChild(container);
        // The plain node in between keeps its defaults, so the leaf gets the tint only if values
        // are handed on through it and not just to direct children.
        Node* middle = Node::create();  // two levels down
        container->addChild(middle);
        Sprite* leaf = Sprite::create(picture);
        middle->addChild(leaf);
        expectCascade(container, leaf, 4);
    }
}

TEST_F(GraphContract, FadingAPlainContainerFadesWhatItHolds) {
    // The frog blinks by fading its container; the prince fades in the same way.
    Node* frog = Node::create();
    m_pScene->addChild(frog);
    Sprite* look = Sprite::create(kData + "/media/rgba_2x2.png");
    frog->addChild(look);
    // Each fade lasts 0.1 s, or six frames, so the 14 frames below cover both and leave one to
    // spare.
    frog->runAction(Sequence::create(FadeTo::create(0.1f, 77), FadeTo::create(0.1f, 255)));
    std::vector<int> drawnAlpha, ownAlpha;
    for (int i = 0; i < 14; ++i) {
        frames(1);
        const DrawList& list = Director::getInstance()->getLastDrawList();
        // Guards the access to vertex 0 below, and shows that the quad is the sprite's, as the
        // plain container draws nothing.
        ASSERT_EQ(list.quadCount(), 1u);
        // The sprite's picture is opaque where it is; vertex alpha is the cascade.
        drawnAlpha.push_back(list.vertices()[0].color.a);
        ownAlpha.push_back(look->getOpacity());
        // The sprite's own opacity stays 255, so what is drawn must equal the container's opacity
        // in the same frame, with no lag.
        EXPECT_EQ(drawnAlpha.back(), frog->getOpacity()) << "frame " << i;
    }
    // Index 6 is the seventh frame. The first one merely starts the action, so six steps of 1/60 s
    // have passed and the first fade has just reached 77.
    EXPECT_EQ(drawnAlpha[6], 77);
    EXPECT_EQ(drawnAlpha[13], 255);
    EXPECT_EQ(ownAlpha, std::vector<int>(14, 255));
}

// ---- hidden skeletons and particle systems ----------------------------------

TEST_F(GraphContract, SkeletonsAndParticlesUnderAHiddenAncestorKeepAnimating) {
    // The hidden node will be the grandparent of the animated ones, so their own visible flags,
    // and that of `inner`, say nothing about being hidden.
    Node* holder = Node::create();
    m_pScene->addChild(holder);
    Node* inner = Node::create();
    holder->addChild(inner);
    SkeletonAnimation* bubble =
        SkeletonAnimation::createWithJsonFile(kData + "/skeleton/hero.json", kData + "/skeleton/hero.atlas");
    ASSERT_NE(bubble, nullptr);
    inner->addChild(bubble);
    ParticleSystem* rush = ParticleSystem::create(kData + "/particles/steady.plist");
    ASSERT_NE(rush, nullptr);
    inner->addChild(rush);

    int completed = 0, ended = 0;
    // At 0.25 s the animation is over after about 15 of the 60 hidden frames, and since it does
    // not loop, each listener is expected to fire exactly once.
    skeleton::TrackEntry* e = bubble->setAnimation(0, "short", false);  // 0.25 s
    ASSERT_NE(e, nullptr);
    bubble->setTrackCompleteListener(e, [&](skeleton::TrackEntry*) { ++completed; });
    // This also matters for the last check: with the bubble hidden by its own flag, showing the
    // holder again brings back the particles alone.
    bubble->setTrackEndListener(e, [&](skeleton::TrackEntry*) {
        ++ended;
        bubble->setVisible(false);  // the bubble hides itself when its animation ends
    });
    // Hidden before the first frame runs, so the whole second of animation and emission passes out
    // of sight.
    holder->setVisible(false);
    frames(60);  // one second: four particles at 4 per second
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(rush->getParticleCount(), 4);
    EXPECT_EQ(Director::getInstance()->getLastDrawList().quadCount(), 0u);

    // Shown again later: the particles it kept emitting are drawn at once.
    holder->setVisible(true);
    // This frame adds a little more time, so the quads are compared with the live particle count
    // and not with a fixed 4. Each particle is one quad.
    frames(1);
    EXPECT_EQ(Director::getInstance()->getLastDrawList().quadCount(), static_cast<std::size_t>(rush->getParticleCount()));
}

TEST_F(GraphContract, StoppingActionsLeavesEmissionAloneAndRemovalStopsIt) {
    Node* holder = Node::create();
    m_pScene->addChild(holder);
    ParticleSystem* rush = ParticleSystem::create(kData + "/particles/steady.plist");
    ASSERT_NE(rush, nullptr);
    // Keeps the particle system alive after its holder has been removed, so that it can still be
    // questioned below.
    RefPtr<ParticleSystem> keep(rush);
    holder->addChild(rush);
    rush->runAction(RepeatForever::create(RotateBy::create(1.f, 90.f)));
    rush->stopAllActions();
    holder->stopAllActions();
    frames(60);
    EXPECT_EQ(rush->getParticleCount(), 4) << "one second of emission at 4 per second";
    // A timed removal of its holder stops it for good.
    holder->runAction(Sequence::create(DelayTime::create(0.f), RemoveSelf::create()));
    // A single frame has to be enough: the delay of zero must finish and hand over to the removal
    // within the same step.
    frames(1);
    EXPECT_FALSE(rush->isRunning());
    const int left = rush->getParticleCount();
    frames(60);
    // A system still running would have emitted about four more by now. An equal count also shows
    // that the particles left over do not age once it has stopped.
    EXPECT_EQ(rush->getParticleCount(), left);

    // The anchor point does not move what a skeleton draws.
    SkeletonAnimation* cannon =
        SkeletonAnimation::createWithJsonFile(kData + "/skeleton/hero.json", kData + "/skeleton/hero.atlas");
    ASSERT_NE(cannon, nullptr);
    m_pScene->addChild(cannon);
    cannon->setPosition(100.f, 100.f);
    // No frame runs between the two draws, so the pose is identical and the positions can be
    // compared exactly.
    const std::vector<Vertex> plain = drawn(cannon);
    cannon->setAnchorPoint(Vec2(0.5f, 0.5f));
    const std::vector<Vertex> anchored = drawn(cannon);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), anchored.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i].pos, anchored[i].pos) << i;
}

TEST_F(GraphContract, TheGamesUpdateSeesThisFramesParticlesAndSkeletonPose) {
    // The game's node is scheduled first, at the default priority.
    struct Reader : Node {
        // Both pointers are filled in after scheduling but before the next frame, so update() does
        // not run while they are null.
        ParticleSystem* system = nullptr;
        SkeletonAnimation* skeleton = nullptr;
        // One entry per frame, recorded from inside update(), to be compared with what the nodes
        // report once that frame is over.
        std::vector<int> counts;
        std::vector<float> heights;
        void update(float) override {
            counts.push_back(system->getParticleCount());
            heights.push_back(skeleton->getBoundingBox().size.height);
        }
    };
    // Reader declares no factory of its own, so the steps are done by hand: construct, init, then
    // hand ownership to the autorelease pool.
    auto* reader = new Reader();
    reader->init();
    reader->autorelease();
    m_pScene->addChild(reader);
    // Scheduled before the particle system and the skeleton exist, which is the hard case: an
    // order based purely on registration would run this update ahead of theirs.
    reader->scheduleUpdate();
    reader->system = ParticleSystem::create(kData + "/particles/steady.plist");
    reader->skeleton =
        SkeletonAnimation::createWithJsonFile(kData + "/skeleton/hero.json", kData + "/skeleton/hero.atlas");
    ASSERT_TRUE(reader->system && reader->skeleton);
    m_pScene->addChild(reader->system);
    m_pScene->addChild(reader->skeleton);
    reader->skeleton->setAnimation(0, "swing", false);
    for (int i = 0; i < 45; ++i) {
        frames(1);
        // If the reader ran too early, its count would be one frame old and differ in the frames
        // where a particle appears. The height check does the same for the pose.
        ASSERT_EQ(reader->counts.back(), reader->system->getParticleCount()) << "frame " << i;
        ASSERT_EQ(reader->heights.back(), reader->skeleton->getBoundingBox().size.height) << "frame " << i;
    }
    EXPECT_EQ(reader->counts.back(), 3);  // 0.75 s at 4 per second
}

TEST_F(GraphContract, RectanglesHoldTheirEdges) {
    // The welcome scene's tap box: a tap on its edge counts, just outside does not.
    const Rect box(100.f, 200.f, 50.f, 80.f);
    struct Case {
        Vec2 p;
        bool inside;
    };
    // The box spans x from 100 to 150 and y from 200 to 280. The first row takes three corners and
    // the middle, the second steps 0.01 past the left, right, bottom and top edge in turn.
    const Case cases[] = {
        {{100.f, 200.f}, true},  {{150.f, 280.f}, true},   {{100.f, 280.f}, true},  {{125.f, 240.f}, true},
        {{99.99f, 240.f}, false}, {{150.01f, 240.f}, false}, {{125.f, 199.99f}, false}, {{125.f, 280.01f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(box.containsPoint(c.p), c.inside) << c.p.x << "," << c.p.y;
}

// ---- listener removal after the fact -------------------------------------------

// A scene that keeps its listener as a raw pointer and removes it in its
// destructor, after the switch has already taken it away with the scene.
class SceneRemovingItsListenerOnDestruction : public Scene {
public:
    // The flag and the listener are set before the scene is handed out, because the destructor
    // uses both without checking for null.
    static SceneRemovingItsListenerOnDestruction* create(bool* destroyed) {
        auto* s = new SceneRemovingItsListenerOnDestruction();
        s->init();
        s->m_pDestroyed = destroyed;
        s->m_pListener = EventListenerTouchOneByOne::create();
        s->m_pListener->onTouchBegan = [](Touch*, Event*) { return true; };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(s->m_pListener, s);
        s->autorelease();
        return s;
    }
    // Runs before the Scene part is torn down. The flag is written last, so a true value means the
    // removal call has returned.
    ~SceneRemovingItsListenerOnDestruction() override {
        Director::getInstance()->getEventDispatcher()->removeEventListener(m_pListener);
        *m_pDestroyed = true;
    }

private:
    EventListenerTouchOneByOne* m_pListener = nullptr;
    // Points at a local of the test, which therefore has to outlive the scene.
    bool* m_pDestroyed = nullptr;
};

TEST_F(GraphContract, RemovingAListenerThatWentWithItsNodeIsHarmless) {
    bool destroyed = false;
    Director::getInstance()->replaceScene(SceneRemovingItsListenerOnDestruction::create(&destroyed));
    // The scene switch is carried out by the main loop, so frames must pass before the new scene
    // and its listener are in place.
    frames(3);
    const std::size_t registered = Director::getInstance()->getEventDispatcher()->getListenerCount();
    EXPECT_EQ(registered, 1u);
    Director::getInstance()->replaceScene(Scene::create());
    frames(2);
    // Proves that the destructor ran; otherwise the count of zero below would say nothing about
    // the late removal.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(Director::getInstance()->getEventDispatcher()->getListenerCount(), 0u);

    // The same for a node removed from its parent and a listener kept past it.
    Node* node = Node::create();
    // The fixture's m_pScene was replaced above, so the node goes into the scene that is running
    // now.
    Director::getInstance()->getRunningScene()->addChild(node);
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [](Touch*, Event*) { return true; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    frames(1);  // only the dispatcher holds the listener now
    node->removeFromParent();
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    // Repeats the call on purpose: removal must be repeatable for a listener that is already gone.
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    // Dispatching a touch makes the dispatcher go through its listeners, which would bring out an
    // entry left behind for the removed node. There is nothing to compare; getting through the
    // frame is the check.
    Director::getInstance()->queueTouch(TouchPhase::BEGAN, Vec2(1.f, 1.f));
    frames(1);
}

// ---- node kinds ------------------------------------------------------------------

TEST_F(GraphContract, PicturesAreSpritesSkeletonsAreNotAndLayersFillTheVisibleArea) {
    static_assert(!std::is_base_of<Sprite, SkeletonAnimation>::value, "a skeleton is not a plain image");
    // Held as a Node pointer so that the cast below is a real run-time test, the way code that
    // only knows a node would ask.
    Node* empty = Sprite::create();
    EXPECT_NE(dynamic_cast<Sprite*>(empty), nullptr) << "an empty sprite is a plain image";
    EXPECT_EQ(empty->getContentSize(), Size::ZERO);
    EXPECT_EQ(empty->getAnchorPoint(), Vec2(0.5f, 0.5f));
    Node* skeleton =
        SkeletonAnimation::createWithJsonFile(kData + "/skeleton/hero.json", kData + "/skeleton/hero.atlas");
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(dynamic_cast<Sprite*>(skeleton), nullptr);

    Director* d = Director::getInstance();
    d->setFrameSize(Size(320.f, 568.f));
    d->setDesignResolutionSize(640.f, 960.f, ResolutionPolicy::FIXED_WIDTH);
    // Created after the resolution change, as its size is taken from the visible area at that
    // time.
    Layer* layer = Layer::create();
    EXPECT_EQ(layer->getAnchorPoint(), Vec2::ZERO);
    EXPECT_NEAR(layer->getContentSize().width, 640.f, 1e-3f);
    // With the width fixed, 640 design units cover 320 pixels, two units per pixel, so the 568
    // pixels of height show 1136 units instead of the 960 asked for.
    EXPECT_NEAR(layer->getContentSize().height, 1136.f, 1e-3f);
    // These sizes belong to the shared director, so the test ends by setting a frame that matches
    // the design size.
    d->setFrameSize(Size(640.f, 960.f));
    d->setDesignResolutionSize(640.f, 960.f, ResolutionPolicy::SHOW_ALL);
}

}  // namespace
