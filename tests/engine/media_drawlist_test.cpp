// The draw list a visit produces: command order follows the scene graph,
// hidden subtrees emit nothing, the headless backend counts each frame, and
// clipping nodes wrap their content in stencil commands.

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "engine/media/ClippingNode.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;
using Type = DrawCommand::Type;

namespace {

// Visits small scene graphs and checks the draw commands that come out. The helper shape() reduces
// a command list to a short string, so order and nesting can be compared at a glance; positions,
// colours and stencil settings are then read from the commands and their vertices. Some tests call
// visit on a list of their own, others let the Director run a frame and read its last list. A list
// that is reused is cleared before the next visit.
class DrawListTest : public mediatest::MediaTest {};

// Commands as a compact string: T<texture tag> for triangles, [ | ] for stencil begin/content/end.
std::string shape(const DrawList& list, Texture2D* a, Texture2D* b) {
    // A triangle command with neither texture is written as a question mark, so an unexpected draw
    // spoils the comparison instead of vanishing.
    std::string s;
    for (const DrawCommand& c : list.commands()) {
        switch (c.type) {
            case Type::Triangles: s += c.texture == a ? "A" : c.texture == b ? "B" : "?"; break;
            case Type::StencilBegin: s += "["; break;
            case Type::StencilContentBegin: s += "|"; break;
            case Type::StencilEnd: s += "]"; break;
        }
    }
    return s;
}

TEST_F(DrawListTest, CommandsFollowDrawOrderAndTheBackendCountsThem) {
    Texture2D* a = TextureCache::getInstance()->addImage("rgba_2x2.png");
    Texture2D* b = TextureCache::getInstance()->addImage("gray_3x1.png");
    Scene* scene = Scene::create();
    Sprite* back = Sprite::createWithTexture(b);
    Sprite* front = Sprite::createWithTexture(a);
    Sprite* behindParent = Sprite::createWithTexture(b);
    Sprite* hidden = Sprite::createWithTexture(a);
    Sprite* hiddenChild = Sprite::createWithTexture(a);
    // Added out of order on purpose: the z values 1 and 2, not the order of the calls, put back
    // before front.
    scene->addChild(front, 2);
    scene->addChild(back, 1);
    front->addChild(behindParent, -1);  // children with z < 0 draw before their parent
    scene->addChild(hidden, 3);
    hidden->addChild(hiddenChild);
    hidden->setVisible(false);
    Sprite* empty = Sprite::create();
    scene->addChild(empty, 4);

    // The backend lives on this test's stack, so the Director must be given null again before the
    // test ends.
    CountingBackend backend(Size(640, 960));
    Director* director = Director::getInstance();
    director->setRenderBackend(&backend);
    director->runWithScene(scene);
    director->mainLoop(0.f);
    const DrawList& list = director->getLastDrawList();
    // The first B is back, the second is behindParent, drawn ahead of its parent front, which is
    // the A. The hidden pair and the sprite without a texture add nothing.
    EXPECT_EQ(shape(list, a, b), "BBA");
    EXPECT_EQ(list.quadCount(), 3u);
    // The two B quads are neighbours with the same texture and still stay separate commands. Three
    // quads of 4 vertices and 6 indices give the 12 and 18 checked here.
    EXPECT_EQ(list.triangleCommandCount(), 3u);
    EXPECT_EQ(list.indices().size(), 18u);
    EXPECT_EQ(backend.lastCommandCount(), 3u);
    EXPECT_EQ(backend.lastVertexCount(), 12u);
    EXPECT_EQ(backend.framesRendered(), 1u);
    // Every command's vertices are in world space: the back sprite is centred on its position.
    back->setPosition(100, 200);
    director->mainLoop(1.f / 60);
    const DrawCommand& first = director->getLastDrawList().commands()[0];
    const Vertex* v = &director->getLastDrawList().vertices()[first.firstVertex];
    // The 3 x 1 picture centred on (100, 200) spans 98.5 to 101.5 and 199.5 to 200.5. Vertex 0 is
    // the lower left corner and vertex 3 the upper right.
    EXPECT_EQ(v[0].pos, Vec2(98.5f, 199.5f));
    EXPECT_EQ(v[3].pos, Vec2(101.5f, 200.5f));
    EXPECT_EQ(backend.framesRendered(), 2u);
    director->setRenderBackend(nullptr);
}

TEST_F(DrawListTest, AClippingNodeWrapsItsContentInStencilCommands) {
    Texture2D* frog = TextureCache::getInstance()->addImage("rgba_2x2.png");
    Texture2D* cover = TextureCache::getInstance()->addImage("gray_3x1.png");
    // The loading screen's set-up: the stencil at (320, 560) anchored at its
    // bottom centre, threshold 0, not inverted; the cover as a child.
    Sprite* stencil = Sprite::createWithTexture(frog);
    stencil->setAnchorPoint(Vec2(0.5f, 0.f));
    stencil->setPosition(320, 560);
    ClippingNode* clip = ClippingNode::create(stencil);
    ASSERT_NE(clip, nullptr);
    clip->setAlphaThreshold(0.f);
    clip->setInverted(false);
    Sprite* content = Sprite::createWithTexture(cover);
    content->setPosition(320, 560);
    clip->addChild(content);
    Node* root = Node::create();
    root->addChild(clip);
    root->setOpacity(100);

    DrawList list;
    root->visit(list, VisitState());
    ASSERT_EQ(shape(list, frog, cover), "[A|B]");
    // Back at zero means that each stencil begin was matched by an end.
    EXPECT_EQ(list.stencilDepth(), 0);
    const auto& cmds = list.commands();
    EXPECT_EQ(cmds[0].alphaThreshold, 0.f);
    EXPECT_FALSE(cmds[0].inverted);
    // Command indexes follow the string: 0 begins the stencil, 1 is the mask, 2 begins the
    // content, 3 is the cover and 4 ends it.
    const Vertex* mask = &list.vertices()[cmds[1].firstVertex];
    // The 2 x 2 mask anchored at its bottom centre reaches one unit to each side of x = 320 and
    // two units up from y = 560.
    EXPECT_EQ(mask[0].pos, Vec2(319, 560));
    EXPECT_EQ(mask[3].pos, Vec2(321, 562));
    EXPECT_EQ(mask[0].color.a, 255) << "the mask is shape only: fading does not thin it";
    EXPECT_EQ(list.vertices()[cmds[3].firstVertex].color.a, 100) << "clipped content fades as usual";

    // The stencil moves with the clipping node; the children keep their own transforms.
    clip->setPosition(10, 0);
    content->setScaleY(0.f);
    list.clear();
    root->visit(list, VisitState());
    ASSERT_EQ(shape(list, frog, cover), "[A|B]");
    // The mask's left edge moves from 319 to 329 with the node's offset of 10, although the
    // stencil's own position was not touched.
    EXPECT_EQ(list.vertices()[cmds[1].firstVertex].pos, Vec2(329, 560));
    const Vertex* c = &list.vertices()[list.commands()[3].firstVertex];
    EXPECT_EQ(c[0].pos.y, c[2].pos.y) << "a zero y scale flattens the content only";

    // Inverted, and a threshold outside 0..1 clamps.
    clip->setInverted(true);
    clip->setAlphaThreshold(7.f);
    list.clear();
    root->visit(list, VisitState());
    EXPECT_TRUE(list.commands()[0].inverted);
    EXPECT_EQ(list.commands()[0].alphaThreshold, 1.f);
}

TEST_F(DrawListTest, ClippingNodesNestAndWithoutAStencilDrawPlainly) {
    Texture2D* a = TextureCache::getInstance()->addImage("rgba_2x2.png");
    Texture2D* b = TextureCache::getInstance()->addImage("gray_3x1.png");
    ClippingNode* outer = ClippingNode::create(Sprite::createWithTexture(a));
    ClippingNode* inner = ClippingNode::create(Sprite::createWithTexture(a));
    outer->addChild(Sprite::createWithTexture(b));
    outer->addChild(inner);
    inner->addChild(Sprite::createWithTexture(b));
    DrawList list;
    outer->visit(list, VisitState());
    // The inner node's commands sit wholly inside the outer content section, so the inner stencil
    // opens and closes before the outer one ends.
    EXPECT_EQ(shape(list, a, b), "[A|B[A|B]]");
    EXPECT_EQ(list.stencilDepth(), 0);

    // Without a stencil there is nothing to clip against, so the child is drawn with no stencil
    // commands around it.
    ClippingNode* plain = ClippingNode::create();
    plain->addChild(Sprite::createWithTexture(b));
    list.clear();
    plain->visit(list, VisitState());
    EXPECT_EQ(shape(list, a, b), "B");

    // Hiding the node drops its stencil commands too; not even an empty begin and end pair is
    // left.
    outer->setVisible(false);
    list.clear();
    outer->visit(list, VisitState());
    EXPECT_TRUE(list.commands().empty());

    // A stray end never reaches a backend.
    list.clear();
    list.endStencil();
    EXPECT_TRUE(list.commands().empty());
}

TEST_F(DrawListTest, TheStencilEntersAndExitsWithTheClippingNode) {
    Texture2D* a = TextureCache::getInstance()->addImage("rgba_2x2.png");
    Sprite* stencil = Sprite::createWithTexture(a);
    ClippingNode* clip = ClippingNode::create(stencil);
    Scene* scene = Scene::create();
    scene->addChild(clip);
    Director* director = Director::getInstance();
    director->runWithScene(scene);
    director->mainLoop(0.f);
    // The stencil was handed to create() and never added as a child, yet it must start running
    // when its clipping node does.
    EXPECT_TRUE(stencil->isRunning());
    stencil->retain();  // the clipping node lets go of it below
    Sprite* replacement = Sprite::createWithTexture(a);
    // Swapping on a running node has to do both halves at once: the old stencil exits and the new
    // one enters without waiting for the next scene change.
    clip->setStencil(replacement);
    EXPECT_FALSE(stencil->isRunning());
    stencil->release();
    EXPECT_TRUE(replacement->isRunning());
    clip->removeFromParent();
    EXPECT_FALSE(replacement->isRunning());
}

}  // namespace
