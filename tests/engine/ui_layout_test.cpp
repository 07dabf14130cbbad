// The layout reader: every widget kind with its laid-out values, docking to a
// tall visible rectangle, lookup by name and kind, problems reported while the
// rest loads, and malformed files rejected with a reason.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/label/Label.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/Texture2D.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Loads layouts and compares the widget tree with values worked out by hand. Some layouts are
// files on disk; others are strings, many built by withChild(), which hangs one widget "w" under a
// 640 x 960 root. The fixture sets a screen 1136 high, 176 more than that design, so a top dock
// moves a widget up by 176 and a centre dock by 88. Trouble shows in two ways: a null root with a
// reason in getError(), or a loaded root with lines in getWarnings(), which anyContains() searches
// by fragment.
bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// A one-child file: the child's JSON members are spliced in.
std::string withChild(const std::string& childMembers, bool fillVisible = true) {
    // The members are pasted in as they are, after "name" and "kind". The caller must pass at
    // least one full member and no comma at the end, or the text is not valid JSON.
    return std::string(R"({"format":"ribbo-layout","version":1,"designSize":[640,960],)") +
           R"("root":{"name":"root","kind":"Panel","size":[640,960],"fillVisible":)" +
           (fillVisible ? "true" : "false") + R"(,"children":[{"name":"w","kind":"Panel",)" + childMembers +
           "}]}}";
}

class LayoutTest : public uitest::UiTest {
protected:
    // Runs before each test and does not call the base class's SetUp; the engine is reset here
    // with the height the expected values rest on.
    void SetUp() override {
        uitest::resetEngine(1136.f);
        // A frame for the "#name" picture form.
        Texture2D* tex = TextureCache::getInstance()->addImage("pictures/icon.png");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the
        // frame.
        ASSERT_NE(tex, nullptr);
        SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(tex, Rect(0, 0, 30, 20)),
                                                        "gold_1.png");
    }
};

TEST_F(LayoutTest, LoadsEveryKindWithItsLaidOutValues) {
    // Every docked or stretched value below is worked out from this size, so a wrong one stops the
    // test here.
    ASSERT_EQ(Director::getInstance()->getVisibleSize(), Size(640, 1136));
    LayoutReader reader;
    Widget* root = reader.readFile("every_kind.json");
    ASSERT_NE(root, nullptr) << reader.getError();
    // Keeps the tree alive for the whole test, so the widget pointers taken from it below stay
    // valid.
    RefPtr<Widget> hold(root);

    // The root fills the visible rectangle.
    EXPECT_EQ(root->getKind(), WidgetKind::PANEL);
    EXPECT_EQ(root->getContentSize(), Size(640, 1136));
    EXPECT_EQ(root->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(root->getPosition(), Vec2(0, 0));

    auto* hud = findWidgetByName<Layout>(root, "hud");
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->getPosition(), Vec2(0, 900 + 176));  // docked to the top
    EXPECT_EQ(hud->getContentSize(), Size(640, 60));
    EXPECT_TRUE(hud->hasBackGroundColor());
    EXPECT_EQ(hud->getBackGroundColor(), Color3B(0, 0, 0));
    EXPECT_EQ(hud->getBackGroundColorOpacity(), 100);
    EXPECT_TRUE(hud->isClippingEnabled());
    EXPECT_FALSE(hud->isTouchEnabled());

    auto* pause = findWidgetByName<Button>(root, "pause");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->getParent(), hud);
    EXPECT_EQ(pause->getPosition(), Vec2(580, 30));
    EXPECT_EQ(pause->getAnchorPoint(), Vec2(0.5f, 0.5f));
    EXPECT_EQ(pause->getLocalZOrder(), 2);
    EXPECT_EQ(pause->getTag(), 7);
    EXPECT_EQ(pause->getContentSize(), Size(120, 60));  // the picture's size
    // These are fatal checks because the lines after them call through the pointers.
    ASSERT_NE(pause->getNormalPicture(), nullptr);
    ASSERT_NE(pause->getPressedPicture(), nullptr);
    ASSERT_NE(pause->getDisabledPicture(), nullptr);
    // Different textures show that the pressed state has its own picture and did not fall back to
    // the normal one.
    EXPECT_NE(pause->getNormalPicture()->getTexture(), pause->getPressedPicture()->getTexture());
    EXPECT_EQ(pause->getTitleText(), "II");
    ASSERT_NE(pause->getTitleRenderer(), nullptr);
    EXPECT_EQ(pause->getTitleRenderer()->getColor(), Color3B(255, 255, 0));
    EXPECT_EQ(pause->getTitleRenderer()->getFontSize(), 20.f);
    EXPECT_TRUE(pause->isTouchEnabled());
    EXPECT_TRUE(pause->isEnabled());

    auto* score = findWidgetByName<Text>(root, "score_number");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->getString(), "12345");
    EXPECT_EQ(score->getFontSize(), 30.f);
    EXPECT_EQ(score->getColor(), Color3B(255, 255, 0));
    EXPECT_EQ(score->getTextHorizontalAlignment(), TextHAlignment::LEFT);
    EXPECT_EQ(score->getTextVerticalAlignment(), TextVAlignment::CENTER);
    EXPECT_EQ(score->getLabel()->getOutlineWidth(), 2);
    EXPECT_TRUE(score->getLabel()->hasFont());
    // The exact width depends on the font, so only a lower bound is tested.
    EXPECT_GT(score->getContentSize().width, 30.f);  // follows the text

    auto* box = findWidgetByName<ImageView>(root, "center_box");
    ASSERT_NE(box, nullptr);
    // Half of the extra 176 is added to y. x does not move, because the screen is as wide as the
    // design.
    EXPECT_EQ(box->getPosition(), Vec2(320, 480 + 88));  // docked centre/centre
    EXPECT_EQ(box->getAnchorPoint(), Vec2(0.5f, 0.f));
    EXPECT_EQ(box->getScaleX(), 2.f);
    EXPECT_EQ(box->getScaleY(), 0.5f);
    EXPECT_EQ(box->getRotation(), 30.f);
    EXPECT_EQ(box->getOpacity(), 128);
    EXPECT_EQ(box->getContentSize(), Size(50, 40));

    // Depth-first: the "sub" inside center_box comes before the later, shallower one.
    Widget* sub = findWidgetByName(root, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getKind(), WidgetKind::TEXT);
    EXPECT_EQ(sub->getParent(), box);
    // 25 is half of 50 and 10 a quarter of 40: the parent's own size counts, not its scale of 2 by
    // 0.5.
    EXPECT_EQ(sub->getPosition(), Vec2(25, 10));  // percent of the parent's 50 x 40
    // The cast rests on the kind checked above. A count of zero means the font had a glyph for
    // every character of this text.
    EXPECT_EQ(static_cast<Text*>(sub)->getLabel()->getMissingGlyphCount(), 0);

    auto* bar = findWidgetByName<LoadingBar>(root, "crystal_ProgressBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getPercent(), 100.f);  // 150 clamped
    EXPECT_EQ(bar->getDirection(), LoadingBar::Direction::RIGHT);
    EXPECT_EQ(bar->getContentSize(), Size(200, 20));
    EXPECT_EQ(bar->getPosition(), Vec2(320, 100));  // no dock: stays

    auto* gold = findWidgetByName<ImageView>(root, "gold");
    ASSERT_NE(gold, nullptr);
    EXPECT_FALSE(gold->isVisible());
    EXPECT_EQ(gold->getLocalZOrder(), -1);
    EXPECT_EQ(gold->getContentSize(), Size(30, 20));  // the frame's size
    ASSERT_NE(gold->getPicture(), nullptr);

    auto* blocker = findWidgetByName<Layout>(root, "blocker");
    ASSERT_NE(blocker, nullptr);
    // 568 is half of the visible 1136; half of the design height would be 480.
    EXPECT_EQ(blocker->getContentSize(), Size(640, 568));
    EXPECT_EQ(blocker->getPosition(), Vec2(0, 568));
    EXPECT_TRUE(blocker->isTouchEnabled());
    EXPECT_EQ(blocker->getColor(), Color3B(10, 20, 30));
    ASSERT_NE(blocker->getBackGroundImage(), nullptr);
    EXPECT_FLOAT_EQ(blocker->getBackGroundImage()->getScaleX(), 10.f);  // 64 stretched to 640

    auto* disabled = findWidgetByName<Button>(root, "disabled_btn");
    ASSERT_NE(disabled, nullptr);
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_EQ(disabled->getContentSize(), Size(200, 100));
    // The widget is 200 x 100 and its picture 120 x 60, so the picture is stretched by about 1.667
    // on both axes to fill it.
    EXPECT_FLOAT_EQ(disabled->getNormalPicture()->getScaleX(), 200.f / 120.f);
    EXPECT_FLOAT_EQ(disabled->getNormalPicture()->getScaleY(), 100.f / 60.f);

    // The missing picture: reported, size kept, nothing to draw.
    auto* noPic = findWidgetByName<ImageView>(root, "no_pic");
    // A picture that cannot be found costs only the picture; the widget itself is still built.
    ASSERT_NE(noPic, nullptr);
    EXPECT_EQ(noPic->getPicture(), nullptr);
    EXPECT_EQ(noPic->getContentSize(), Size(33, 44));
    EXPECT_TRUE(anyContains(reader.getWarnings(), "pictures/nothing.png"));

    // The unknown kind: reported and skipped with its children; its siblings load.
    EXPECT_EQ(findWidgetByName(root, "mystery"), nullptr);
    EXPECT_EQ(findWidgetByName(root, "lost"), nullptr);
    EXPECT_TRUE(anyContains(reader.getWarnings(), "\"Slider\""));
    // Exactly two: one for the missing picture and one for the unknown kind. "lost" went with its
    // parent and adds no line of its own.
    EXPECT_EQ(reader.getWarnings().size(), 2u);
    // These are the root, the ten other widgets found above and the second "sub", which is the
    // root's last child. Skipped widgets are not counted.
    EXPECT_EQ(reader.getWidgetCount(), 12u);

    // Children in file order among equal z, by z otherwise.
    const auto& kids = root->getChildren();
    // Fatal, because front(), back() and kids[1] below need a list that is long enough.
    ASSERT_EQ(kids.size(), 8u);
    EXPECT_EQ(kids.front()->getName(), "gold");  // z -1 first
    EXPECT_EQ(kids[1]->getName(), "hud");
    // This is the other "sub", which the lookup by name passed over in favour of the one inside
    // center_box.
    EXPECT_EQ(kids.back()->getName(), "sub");
}

TEST_F(LayoutTest, LookupByNameAndKind) {
    Widget* root = loadLayout("every_kind.json");
    ASSERT_NE(root, nullptr);
    RefPtr<Widget> hold(root);
    // The search starts with the node it is given, not with its children.
    EXPECT_EQ(findWidgetByName(root, "root"), root);
    EXPECT_NE(findWidgetByName<Button>(root, "pause"), nullptr);
    EXPECT_NE(findWidgetByName<Widget>(root, "pause"), nullptr);  // any kind
    // A matching name is not enough: the typed lookup returns null for another kind, so callers
    // never get a pointer of the wrong type.
    EXPECT_EQ(findWidgetByName<Text>(root, "pause"), nullptr);    // wrong kind
    EXPECT_EQ(findWidgetByName<LoadingBar>(root, "sub"), nullptr);
    EXPECT_EQ(findWidgetByName(root, "Pause"), nullptr);  // case-sensitive
    EXPECT_EQ(findWidgetByName(root, "nothing_here"), nullptr);
    // A null root gives null back, so the result of a failed load can be handed straight to the
    // lookup.
    EXPECT_EQ(findWidgetByName(nullptr, "pause"), nullptr);

    // Plain nodes the game adds are searched through.
    Node* holder = Node::create();
    ImageView* deep = ImageView::create();
    deep->setName("deep");
    holder->addChild(deep);
    // The holder is no widget, so the lookup can reach "deep" only by going down through a plain
    // node.
    findWidgetByName(root, "score_number")->addChild(holder);
    EXPECT_EQ(findWidgetByName<ImageView>(root, "deep"), deep);
}

TEST_F(LayoutTest, DockingMovesWithTheVisibleEdges) {
    struct Case {
        const char* dock;
        Size visible;
        Vec2 expected;
    };
    // The widget sits at (100, 200) in a 640 x 960 design. On 640 x 1136 the extra height is 176:
    // top adds it all, giving 376, and center adds half, giving 288. On 700 wide the extra is 60:
    // right gives 160 and center 130. "left", "bottom" and "none" add nothing, and in the last row
    // the screen equals the design, so nothing moves.
    const Case cases[] = {
        {R"(["none","none"])", {640, 1136}, {100, 200}},
        {R"(["left","bottom"])", {640, 1136}, {100, 200}},
        {R"(["center","center"])", {640, 1136}, {100, 288}},
        {R"(["none","top"])", {640, 1136}, {100, 376}},
        {R"(["right","top"])", {700, 1136}, {160, 376}},
        {R"(["center","none"])", {700, 1136}, {130, 200}},
        {R"(["center","center"])", {640, 960}, {100, 200}},
    };
    for (const Case& c : cases) {
        LayoutReader reader;
        // Replaces the screen's size for this reader alone. The reader further down, which doesn't
        // call it, docks to the fixture's 1136.
        reader.setVisibleSize(c.visible);
        Widget* root = reader.readString(withChild(std::string(R"("position":[100,200],"dock":)") + c.dock));
        ASSERT_NE(root, nullptr) << reader.getError();
        EXPECT_EQ(root->getContentSize(), c.visible);
        Widget* w = findWidgetByName(root, "w");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getPosition(), c.expected) << c.dock << " on " << c.visible.width << "x" << c.visible.height;
        // No warnings means that all the dock words in the table are known to the reader.
        EXPECT_TRUE(reader.getWarnings().empty());
    }
    // The screen utilities' own check: (320, 560) centred on 640 x 1136 goes to (320, 648).
    LayoutReader reader;
    Widget* root = reader.readString(withChild(R"("position":[320,560],"dock":["center","center"])"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(findWidgetByName(root, "w")->getPosition(), Vec2(320, 648));

    // Without fillVisible the root keeps its size and nothing docks.
    Widget* fixed = reader.readString(withChild(R"("position":[100,200],"dock":["none","top"])", false));
    ASSERT_NE(fixed, nullptr);
    // The size stays as written in the file although the screen is 1136 high.
    EXPECT_EQ(fixed->getContentSize(), Size(640, 960));
    EXPECT_EQ(findWidgetByName(fixed, "w")->getPosition(), Vec2(100, 200));

    // Percentages follow the resized root; a dock does not add to them.
    Widget* pct = reader.readString(
        withChild(R"("percentPosition":[0.5,1],"percentSize":[0.5,0.25],"dock":["center","top"])"));
    ASSERT_NE(pct, nullptr);
    // 0.5 x 640 is 320 and 1 x 1136 is 1136. If the top dock were added as well, y would be 1136 +
    // 176 = 1312.
    EXPECT_EQ(findWidgetByName(pct, "w")->getPosition(), Vec2(320, 1136));
    // 0.25 x 1136 is 284; a quarter of the design height would be 240.
    EXPECT_EQ(findWidgetByName(pct, "w")->getContentSize(), Size(320, 284));
}

TEST_F(LayoutTest, MalformedFilesAreRejectedWithAReason) {
    // A good root, shared by the cases that break something else, so that the header alone can be
    // the cause of the refusal.
    const std::string okRoot = R"("root":{"name":"root","kind":"Panel"})";
    struct Case {
        std::string text;
        const char* reason;
    };
    // The rows go from broken syntax through the outer object, "format" and "version" to the root.
    // The version has to be a whole number: "1", 1.5 and 0 are refused, and 2 is refused as newer.
    // In the last three rows the root has an unknown kind, no name or a name that is not a string.
    // On a child that leads to a warning and a skip, but without a root there is nothing to
    // return.
    const Case cases[] = {
        {"", "not valid JSON"},
        {"{", "not valid JSON"},
        {R"({"format":"ribbo-layout","version":1,)" + okRoot, "not valid JSON"},
        {"[1,2]", "not an object"},
        {R"({"version":1,)" + okRoot + "}", "\"format\""},
        {R"({"format":"other","version":1,)" + okRoot + "}", "\"format\""},
        {R"({"format":"ribbo-layout","version":2,)" + okRoot + "}", "newer"},
        {R"({"format":"ribbo-layout","version":"1",)" + okRoot + "}", "version"},
        {R"({"format":"ribbo-layout","version":1.5,)" + okRoot + "}", "version"},
        {R"({"format":"ribbo-layout","version":0,)" + okRoot + "}", "version"},
        {R"({"format":"ribbo-layout","version":1})", "no \"root\""},
        {R"({"format":"ribbo-layout","version":1,"root":[]})", "not a widget"},
        {R"({"format":"ribbo-layout","version":1,"root":{"name":"r","kind":"Wheel"}})", "root widget"},
        {R"({"format":"ribbo-layout","version":1,"root":{"kind":"Panel"}})", "root widget"},
        {R"({"format":"ribbo-layout","version":1,"root":{"name":7,"kind":"Panel"}})", "root widget"},
    };
    for (const Case& c : cases) {
        // A new reader for each case, so the reason found below cannot be left over from the row
        // before.
        LayoutReader reader;
        EXPECT_EQ(reader.readString(c.text, "case"), nullptr) << c.text;
        // Only a fragment is compared, so the wording around it may change freely.
        EXPECT_NE(reader.getError().find(c.reason), std::string::npos)
            << "input " << c.text << " gave \"" << reader.getError() << "\"";
    }
    LayoutReader reader;
    // A file that isn't there follows the same rule as a bad one: null, with the reason in
    // getError().
    EXPECT_EQ(reader.readFile("no/such/layout.json"), nullptr);
    EXPECT_NE(reader.getError().find("not found"), std::string::npos);
}

TEST_F(LayoutTest, MembersOfTheWrongShapeFallBackToTheirDefaults) {
    struct Case {
        const char* members;
        const char* warned;  // the member named in the warning
        // A plain function pointer, so the lambdas in the table must not capture anything.
        bool (*check)(Widget*);
    };
    // One bad value drops the whole member: [1e400,2] gives (0, 0), not (0, 2). Numbers out of
    // range are not bent to fit either: 256 in a color leaves it white, and 12.5 is not rounded to
    // an opacity. In the last row the number 1 and the widget without a name are dropped, and "c"
    // stays as the one child.
    const Case cases[] = {
        {R"("position":"here")", "position", [](Widget* w) { return w->getPosition() == Vec2(0, 0); }},
        {R"("position":[1,2,3])", "position", [](Widget* w) { return w->getPosition() == Vec2(0, 0); }},
        {R"("position":[1e400,2])", "position", [](Widget* w) { return w->getPosition() == Vec2(0, 0); }},
        {R"("size":[-5,10])", "size", [](Widget* w) { return w->getContentSize() == Size(0, 0); }},
        {R"("opacity":300)", "opacity", [](Widget* w) { return w->getOpacity() == 255; }},
        {R"("opacity":12.5)", "opacity", [](Widget* w) { return w->getOpacity() == 255; }},
        {R"("color":[1,2])", "color", [](Widget* w) { return w->getColor() == Color3B::WHITE; }},
        {R"("color":[1,2,256])", "color", [](Widget* w) { return w->getColor() == Color3B::WHITE; }},
        {R"("visible":"no")", "visible", [](Widget* w) { return w->isVisible(); }},
        {R"("scale":[1])", "scale", [](Widget* w) { return w->getScaleX() == 1.f && w->getScaleY() == 1.f; }},
        {R"("anchor":null)", "anchor", [](Widget* w) { return w->getAnchorPoint() == Vec2(0, 0); }},
        {R"("dock":["up","down"])", "dock", [](Widget* w) { return w->getPosition() == Vec2(0, 0); }},
        {R"("children":{"name":"x"})", "children", [](Widget* w) { return w->getChildrenCount() == 0u; }},
        {R"("children":[1, {"kind":"Panel"}, {"name":"c","kind":"Panel"}])", "no \"name\"",
         [](Widget* w) { return w->getChildrenCount() == 1u; }},
    };
    for (const Case& c : cases) {
        LayoutReader reader;
        Widget* root = reader.readString(withChild(c.members));
        // The load itself must succeed: a bad member costs neither its widget nor the file.
        ASSERT_NE(root, nullptr) << c.members << ": " << reader.getError();
        Widget* w = findWidgetByName(root, "w");
        ASSERT_NE(w, nullptr) << c.members;
        EXPECT_TRUE(c.check(w)) << c.members;
        // The warning has to name the member. For a bad opacity this matters most, since the
        // default of 255 is also what clamping 300 would give.
        EXPECT_TRUE(anyContains(reader.getWarnings(), c.warned)) << c.members;
    }
}

TEST_F(LayoutTest, DeepNestingIsCutAtTheDepthLimit) {
    std::string json = R"({"format":"ribbo-layout","version":1,"root":)";
    // The loop below counts from 0 to depth inclusive, so the levels are n0, the root, down to
    // n(kMaxDepth + 10), well past the limit.
    const int depth = LayoutReader::kMaxDepth + 10;
    for (int i = 0; i <= depth; ++i)
        json += R"({"name":"n)" + std::to_string(i) + R"(","kind":"Panel","children":[)";
    // Closes each level's "children" list and widget, as many times as the loop above opened them;
    // the last brace closes the document.
    for (int i = 0; i <= depth; ++i) json += "]}";
    json += "}";
    LayoutReader reader;
    Widget* root = reader.readString(json);
    ASSERT_NE(root, nullptr) << reader.getError();
    // With the next line this pins the exact edge: level kMaxDepth is still built and the one
    // below it is not.
    EXPECT_NE(findWidgetByName(root, "n" + std::to_string(LayoutReader::kMaxDepth)), nullptr);
    EXPECT_EQ(findWidgetByName(root, "n" + std::to_string(LayoutReader::kMaxDepth + 1)), nullptr);
    // Going past the limit is a warning, not an error, so the levels above the cut are still
    // returned.
    EXPECT_TRUE(anyContains(reader.getWarnings(), "deeper"));
}

// The game's own layout files parse under this reader: nothing rejected and
// no problem other than pictures and fonts this test does not provide.
TEST_F(LayoutTest, TheGamesLayoutFilesLoad) {
    const std::string dir = std::string(RIBBO_TEST_DATA_DIR) + "/../../assets/layouts";
    std::vector<std::string> files;
    // A list of directories still to be read takes the place of recursion; subdirectories are
    // added to it as they turn up.
    std::vector<std::string> pending{dir};
    while (!pending.empty()) {
        std::string d = pending.back();
        pending.pop_back();
        // A directory that cannot be opened is passed over, so a missing assets folder leaves the
        // list empty and leads to the skip below.
        if (DIR* h = opendir(d.c_str())) {
            while (dirent* e = readdir(h)) {
                // Copied at once, because the next readdir call may overwrite the entry.
                std::string n = e->d_name;
                // Following these two would walk the same directories again without end.
                if (n == "." || n == "..") continue;
                // In the other branch, a length above 5 leaves out a file named just ".json".
                if (e->d_type == DT_DIR) pending.push_back(d + "/" + n);
                else if (n.size() > 5 && n.substr(n.size() - 5) == ".json") files.push_back(d + "/" + n);
            }
            closedir(h);
        }
    }
    // Having no layouts to read counts as a skipped test, not as a failed one.
    if (files.empty()) GTEST_SKIP() << "no layout files in " << dir;
    for (const std::string& f : files) {
        LayoutReader reader;
        Widget* root = reader.readFile(f);
        ASSERT_NE(root, nullptr) << f << ": " << reader.getError();
        // A count of 1 would mean that only the root was built and its whole content was lost.
        EXPECT_GT(reader.getWidgetCount(), 1u) << f;
        // Any warning without the word "picture" in it fails the test, and the message gives the
        // file and the warning.
        for (const std::string& w : reader.getWarnings())
            EXPECT_NE(w.find("picture"), std::string::npos) << f << ": " << w;
        // Comes after the last use of root, so the trees don't pile up from file to file.
        AutoreleasePool::getInstance().clear();
    }
}

}  // namespace
