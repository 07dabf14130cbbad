// Docking design positions to the visible rectangle, rates inside a node, and
// the game's standard label.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/Ref.h"
#include "engine/label/Label.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "game/screens/UIUtil.h"
#include "game/screens/VisibleRect.h"

using engine::Vec2;

namespace {

// Frame size and design resolution live in the Director singleton, and VisibleRect's answers
// follow from them, so it is reset before and after each test to keep one test's screen out of the
// next.
class ScreenUtils : public ::testing::Test {
protected:
    void SetUp() override { engine::Director::getInstance()->reset(); }
    void TearDown() override {
        engine::Director::getInstance()->reset();
        // No main loop runs in these tests, so an autoreleased object such as the label stays in
        // the pool until this call.
        engine::AutoreleasePool::getInstance().clear();
    }
    // A phone of the given pixels, with the game's design resolution.
    void screen(float w, float h, engine::ResolutionPolicy policy = engine::ResolutionPolicy::FIXED_WIDTH) {
        // With FIXED_WIDTH the visible width stays 640 and the visible height becomes 640 * h / w:
        // 640 x 1136 shows 1136 units, 960 x 960 shows 640.
        engine::Director* director = engine::Director::getInstance();
        director->setFrameSize(engine::Size(w, h));
        director->setDesignResolutionSize(640, 960, policy);
    }
};

void expectPoint(const Vec2& actual, float x, float y) {
    EXPECT_NEAR(actual.x, x, 1e-3f);
    EXPECT_NEAR(actual.y, y, 1e-3f);
}

// The visible height exceeds the design height by 1136 - 960 = 176. Top docking adds all of it
// (775 + 176 = 951), centre docking half (560 + 88 = 648) and bottom docking nothing (620). The
// width matches the design, so x is the same for every horizontal type.
TEST_F(ScreenUtils, DockingOnATallFixedWidthPhone) {
    screen(640, 1136);
    ASSERT_FLOAT_EQ(VisibleRect::width(), 640);
    ASSERT_FLOAT_EQ(VisibleRect::height(), 1136);
    expectPoint(VisibleRect::leftBottom(), 0, 0);
    expectPoint(VisibleRect::center(), 320, 568);

    // x and y are design positions; ex and ey are where they must land on this screen.
    struct Case {
        float x, y;
        HorizontalDockType h;
        VerticalDockType v;
        float ex, ey;
    } cases[] = {
        {320, 560, HDOCK_CENTER, VDOCK_CENTER, 320, 648},
        {320, 775, HDOCK_CENTER, VDOCK_TOP, 320, 951},
        {157, 620, HDOCK_LEFT, VDOCK_BOTTOM, 157, 620},
        {600, 900, HDOCK_RIGHT, VDOCK_TOP, 600, 1076},
        // Values outside the enumerations dock left and bottom.
        {157, 620, static_cast<HorizontalDockType>(7), static_cast<VerticalDockType>(-1), 157, 620},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " h" << c.h << " v" << c.v);
        expectPoint(VisibleRect::pointFromDockPosition(c.x, c.y, c.h, c.v, false), c.ex, c.ey);
    }
}

TEST_F(ScreenUtils, DockingOnADesignSizedScreenChangesNothing) {
    // 1280 x 1920 pixels shows exactly the 640 x 960 design area.
    screen(1280, 1920);
    ASSERT_FLOAT_EQ(VisibleRect::width(), 640);
    ASSERT_FLOAT_EQ(VisibleRect::height(), 960);
    // With no surplus in either direction all nine combinations must return the input; 123 and 456
    // differ, so swapped axes would show.
    for (HorizontalDockType h : {HDOCK_LEFT, HDOCK_CENTER, HDOCK_RIGHT})
        for (VerticalDockType v : {VDOCK_TOP, VDOCK_CENTER, VDOCK_BOTTOM}) {
            SCOPED_TRACE(::testing::Message() << "h" << h << " v" << v);
            expectPoint(VisibleRect::pointFromDockPosition(123, 456, h, v, false), 123, 456);
        }
}

TEST_F(ScreenUtils, DockingOnAWidePhoneKeepsOffsetsAtDesignScale) {
    // 960 x 960 pixels at fixed width: 640 wide, 640 high.
    screen(960, 960);
    ASSERT_FLOAT_EQ(VisibleRect::height(), 640);
    // Here the visible height is 320 short of the design. Top docking takes off all 320 (776 to
    // 456), which keeps the point 184 below the top edge in both spaces.
    expectPoint(VisibleRect::pointFromDockPosition(320, 776, HDOCK_CENTER, VDOCK_TOP, false), 320, 456);
    // Centre docking takes off half the shortfall, 480 - 160 = 320; x stays because the width is
    // still 640.
    expectPoint(VisibleRect::pointFromDockPosition(40, 480, HDOCK_RIGHT, VDOCK_CENTER, false), 40, 320);
}

TEST_F(ScreenUtils, RatesInsideANode) {
    engine::RefPtr<engine::Node> node(engine::Node::create());
    node->setContentSize(engine::Size(400, 300));
    // A zero size means plain fractions of the node's content size: 0.5 * 400 = 200 and 0.95 * 300
    // = 285.
    expectPoint(VisibleRect::pointFromRateWithParent(node.get(), 0.5f, 0.95f, engine::Size::ZERO), 200, 285);
    // Rates in the units of a given size.
    expectPoint(VisibleRect::pointFromRateWithParent(node.get(), 50, 25, engine::Size(100, 100)), 200, 75);
    // A size with one zero side is ignored.
    expectPoint(VisibleRect::pointFromRateWithParent(node.get(), 0.25f, 1, engine::Size(100, 0)), 100, 300);
    // A null parent has no size to scale by and yields the origin.
    expectPoint(VisibleRect::pointFromRateWithParent(nullptr, 0.5f, 0.5f), 0, 0);
}

TEST_F(ScreenUtils, TheStandardLabel) {
    // The game font from a scratch package root (the system's CJK font under the game's name).
    const std::string root =
        std::string(::testing::TempDir()) + "ribbo_kernel_font_" + std::to_string(::getpid());
    // The process id in the folder name keeps parallel test processes apart, and the leading
    // removal clears what an earlier process with the same id may have left.
    const std::string cmd =
        "rm -rf '" + root + "' && mkdir -p '" + root +
        "/fonts' && ln -s /usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf '" + root +
        "/fonts/zh_CN.ttf'";
    // A symbolic link can be made even if its target does not exist, so this proves only the
    // folder and the link; hasFont() below checks the font itself.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    engine::FileUtils::getInstance().setDefaultResourceRootPath(root);
    engine::FileUtils::getInstance().setSearchPaths({});

    // Outline width 2 and shadow offset -2 are expected at both sizes, so they must not scale with
    // the font.
    for (float size : {32.f, 100.f}) {
        SCOPED_TRACE(size);
        engine::Label* label = UIUtil::createLabel("loading 3", size);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getString(), "loading 3");
        EXPECT_EQ(label->getFontFile(), "fonts/zh_CN.ttf");
        EXPECT_FLOAT_EQ(label->getFontSize(), size);
        EXPECT_TRUE(label->hasFont());
        EXPECT_EQ(label->getHorizontalAlignment(), engine::TextHAlignment::LEFT);
        EXPECT_EQ(label->getVerticalAlignment(), engine::TextVAlignment::TOP);
        EXPECT_FLOAT_EQ(label->getDimensions().width, 0);
        EXPECT_EQ(label->getOutlineWidth(), 2);
        EXPECT_EQ(label->getOutlineColor().r, 0);
        EXPECT_EQ(label->getOutlineColor().a, 255);
        EXPECT_TRUE(label->isShadowEnabled());
        EXPECT_FLOAT_EQ(label->getShadowOffset().width, 0);
        EXPECT_FLOAT_EQ(label->getShadowOffset().height, -2);
        EXPECT_EQ(label->getShadowColor().g, 0);
        // Drawn with both pictures: the fill and the outline/shadow.
        EXPECT_NE(label->getFillTexture(), nullptr);
        EXPECT_NE(label->getEffectsTexture(), nullptr);
        // Auto-released: one reference held by the pool.
        EXPECT_EQ(label->getReferenceCount(), 1u);
        EXPECT_TRUE(engine::AutoreleasePool::getInstance().contains(label));
    }
    // The link and its folder go only after both labels have been built from them.
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
