// Scene-graph basics: child order, transforms and conversions, cascading
// opacity and colour, removal with cleanup, and draw order.
#include <gtest/gtest.h>

#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// The director is shared by the whole process, so it is reset on both sides of each test: before,
// to drop what earlier tests left, and after, so that no scene or timer from here reaches the next
// one. Most of the checks need only detached nodes; the removal test puts a scene into the
// director and runs frames.
class NodeTest : public ::testing::Test {
protected:
    void SetUp() override { Director::getInstance()->reset(); }
    void TearDown() override { Director::getInstance()->reset(); }
};

TEST_F(NodeTest, ChildrenSortByZThenArrival) {
    auto* parent = Node::create();
    Node* a = Node::create();
    Node* b = Node::create();
    Node* c = Node::create();
    Node* d = Node::create();
    parent->addChild(a, 1);
    parent->addChild(b, -1);
    parent->addChild(c, 1);
    parent->addChild(d, 0);
    // Lower z comes first: b at -1, d at 0, then a and c, which share z 1 and keep the order in
    // which they were added.
    EXPECT_EQ(parent->getChildren(), (std::vector<Node*>{b, d, a, c}));
    parent->reorderChild(a, 1);  // re-ordering counts as a new arrival
    EXPECT_EQ(parent->getChildren(), (std::vector<Node*>{b, d, c, a}));
}

TEST_F(NodeTest, TagsAndNames) {
    auto* parent = Node::create();
    Node* a = Node::create();
    parent->addChild(a, 0, 7);
    Node* b = Node::create();
    parent->addChild(b, 0, std::string("bee"));
    EXPECT_EQ(parent->getChildByTag(7), a);
    EXPECT_EQ(parent->getChildByName("bee"), b);
    EXPECT_EQ(parent->getChildByTag(8), nullptr);
    parent->removeChildByTag(7);
    EXPECT_EQ(parent->getChildrenCount(), 1u);
}

TEST_F(NodeTest, TransformsAndSpaceConversions) {
    auto* parent = Node::create();
    parent->setPosition(100, 200);
    parent->setScale(2.f);
    auto* child = Node::create();
    child->setContentSize(Size(10, 20));
    child->setAnchorPoint(Vec2(0.5f, 0.5f));
    child->setPosition(5, 5);
    parent->addChild(child);
    // The anchor sits at the position: child's centre (5, 10) is at parent (5, 5).
    Vec2 w = child->convertToWorldSpace(Vec2(5, 10));
    EXPECT_NEAR(w.x, 110, 1e-4);
    EXPECT_NEAR(w.y, 210, 1e-4);
    Vec2 back = child->convertToNodeSpace(w);
    EXPECT_NEAR(back.x, 5, 1e-4);
    EXPECT_NEAR(back.y, 10, 1e-4);
    // This variant measures from the anchor instead of the lower-left corner, so the anchor's own
    // world position comes back as 0.
    EXPECT_NEAR(child->convertToNodeSpaceAR(w).x, 0, 1e-4);

    // Positive rotation turns clockwise: +x goes to -y.
    auto* r = Node::create();
    r->setRotation(90);
    Vec2 p = r->convertToWorldSpace(Vec2(1, 0));
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.y, -1, 1e-5);

    // The box is in the parent's space: position (5, 5) less half the size (5, 10) gives the
    // origin (0, -5). The parent's scale of 2 plays no part, so the size stays 10 by 20.
    Rect box = child->getBoundingBox();
    EXPECT_NEAR(box.origin.x, 0, 1e-4);
    EXPECT_NEAR(box.origin.y, -5, 1e-4);
    EXPECT_NEAR(box.size.width, 10, 1e-4);
    EXPECT_NEAR(box.size.height, 20, 1e-4);
}

TEST_F(NodeTest, OpacityAndColourCascade) {
    auto* a = Node::create();
    auto* b = Node::create();
    auto* c = Node::create();
    a->addChild(b);
    b->addChild(c);
    a->setOpacity(128);
    b->setOpacity(128);
    EXPECT_EQ(c->getOpacity(), 255);
    // The arithmetic is whole-numbered and runs left to right as the cascade does: 255 * 128 / 255
    // = 128 for b, then 128 * 128 / 255 = 64 for c. The node's own opacity stays at 255.
    EXPECT_EQ(c->getDisplayedOpacity(), 255 * 128 / 255 * 128 / 255);
    // Switching the cascade off at b cuts off everything above c, so a's 128 is not passed on
    // either.
    b->setCascadeOpacityEnabled(false);
    EXPECT_EQ(c->getDisplayedOpacity(), 255);
    // Colour has its own cascade, so a's red still reaches c through b.
    a->setColor(Color3B(255, 0, 0));
    EXPECT_EQ(c->getDisplayedColor(), Color3B(255, 0, 0));
}

// Draws a unit square through the visit state's transform and tint, without a texture. For a node
// that is only moved, the first corner's x equals the node's x, which is how the draw order test
// tells the quads apart.
class Quad : public Node {
public:
    ENGINE_CREATE_FUNC(Quad)
    void draw(DrawList& list, const VisitState& s) override {
        Vertex v[4];
        for (auto& x : v) x.color = Color4B(s.color, s.opacity);
        v[0].pos = s.transform.apply({0, 0});
        v[1].pos = s.transform.apply({1, 0});
        v[2].pos = s.transform.apply({0, 1});
        v[3].pos = s.transform.apply({1, 1});
        list.addQuad(nullptr, BlendFunc::ALPHA, v);
    }
};

TEST_F(NodeTest, DrawOrderNegativeZThenSelfThenTheRestAndHiddenSubtreesSkipped) {
    auto* root = Quad::create();
    root->setOpacity(100);
    auto* behind = Quad::create();
    behind->setPosition(-1, 0);
    auto* front = Quad::create();
    front->setPosition(1, 0);
    auto* hidden = Quad::create();
    hidden->setVisible(false);
    // The child is visible in itself, so a count of three quads shows that a hidden node takes its
    // whole subtree with it.
    hidden->addChild(Quad::create());
    root->addChild(front, 0);
    root->addChild(behind, -1);
    root->addChild(hidden, 2);
    DrawList list;
    root->visit(list, VisitState());
    ASSERT_EQ(list.quadCount(), 3u);
    const auto& v = list.vertices();
    // Each quad adds four vertices, so indexes 0, 4 and 8 are the first corners of the three quads
    // in draw order.
    EXPECT_EQ(v[0].pos.x, -1);  // behind
    EXPECT_EQ(v[4].pos.x, 0);   // root
    EXPECT_EQ(v[8].pos.x, 1);   // front
    EXPECT_EQ(v[8].color.a, 100);  // cascaded
}

TEST_F(NodeTest, RemovalCleansUpAndRunningStateFollowsTheTree) {
    Director* d = Director::getInstance();
    auto* scene = Scene::create();
    d->runWithScene(scene);
    d->mainLoop(1.f / 60);
    auto* n = Node::create();
    auto* child = Node::create();
    n->addChild(child);
    EXPECT_FALSE(child->isRunning());
    scene->addChild(n);
    EXPECT_TRUE(child->isRunning());
    int fired = 0;
    child->schedule([&](float) { ++fired; }, 0.f, "k");
    // The retain keeps the node alive between leaving the scene and being added again. It can be
    // given back once the scene holds the node.
    n->retain();
    n->removeFromParent();
    EXPECT_FALSE(child->isRunning());
    EXPECT_FALSE(child->isScheduled("k"));
    // Adding the node again doesn't bring back the child's timer, which went with the removal, so
    // the frame below leaves the counter at 0.
    scene->addChild(n);
    n->release();
    d->mainLoop(1.f / 60);
    EXPECT_EQ(fired, 0);
}

}  // namespace
