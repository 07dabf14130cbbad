// The upgrade shop and the consumable shop with the game's layouts and price
// tables: each row's pips and price for every level, buying with exactly the
// price, the hand-over to free crystals, the last affordable purchase's red
// price, and levels that have no price entry.

#include <string>

#include "game/content/GameDataManager.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/ItemShopLayer.h"
#include "game/screens/ShoppingLayer.h"
#include "screens_test_support.h"

using screentest::ScreenTest;
using screentest::setProgress;
using Kind = QXTalkingDataHandle::ReportKind;

namespace {

// Opens the upgrade shop and the consumable shop in a headless scene, taps their widgets and
// checks the labels, crystals, item levels, sounds and reports that follow. A test first stores
// progress, which makes the kernel reload it, then creates the shop and runs frames so that its
// animations can finish. Expected prices are read from the game's own tables through
// GameDataManager, so the checks follow those tables instead of fixed numbers. The two fixtures
// differ in where the shop hangs: the upgrade shop lies directly in the scene, the consumable shop
// in a holder layer that also receives the free-crystals layer.
struct Row {
    ItemType item;
    const std::string* levelKey;
    int number;  // the row's widgets: Button_n, number_n, max_n
};
// The item picks the price list, the key picks the stored level and the number picks the widgets,
// so the three must belong to the same row. The keys are held by address, and the strings are not
// read until a test runs.
const Row kRows[] = {
    {ITEM_MAGNET, &GameKernel::s_sPLAYER_ITEM_LEVEL_MAGNET, 1},
    {ITEM_BLOW, &GameKernel::s_sPLAYER_ITEM_LEVEL_BLOW, 2},
    {ITEM_JUMP, &GameKernel::s_sPLAYER_ITEM_LEVEL_JUMP, 3},
    {ITEM_SLOW, &GameKernel::s_sPLAYER_ITEM_LEVEL_SLOW, 4},
    {ITEM_UNBEATABLE, &GameKernel::s_sPLAYER_ITEM_LEVEL_UNBEATABLE, 5},
};

// The crystals and the five levels go into one map, so the kernel reloads once and sees them
// together.
void setLevels(int level, int crystals) {
    std::map<std::string, int> keys{{GameKernel::s_sPLAYER_GOLD, crystals}};
    for (const Row& r : kRows) keys[*r.levelKey] = level;
    setProgress(keys);
}

// Price of the step from this level to the next. The lists count from zero: level 1 reads entry 0
// and level 4 reads entry 3. Callers stay within levels 1 to 4, since level 0 would turn into a
// huge index.
int listedPrice(ItemType item, int level) {
    return GameDataManager::getInstance()->getUpdateItemCost().at(item).at(static_cast<size_t>(level - 1));
}

// Searches direct children and returns the first match, so a layer nested deeper is not found. The
// z value is written on a hit and left alone otherwise.
template <class T>
T* childOf(engine::Node* parent, int* z = nullptr) {
    for (engine::Node* child : parent->getChildren())
        if (T* hit = dynamic_cast<T*>(child)) {
            if (z) *z = child->getLocalZOrder();
            return hit;
        }
    return nullptr;
}

class UpgradeShop : public ScreenTest {
protected:
    ShoppingLayer* open() {
        ShoppingLayer* shop = ShoppingLayer::create();
        // A non-fatal check with an explicit return, because gtest's ASSERT macros cannot be used
        // in a function that returns a value.
        EXPECT_NE(shop, nullptr);
        if (!shop) return nullptr;
        shop->setCloseCallBack([this] { ++closed; });
        scene->addChild(shop, 1);
        frames(40);  // the panel drops in on the second frame and settles in 0.45 s
        // Clears the audio log after the entrance, so played() counts what the test's own taps
        // start.
        engine::AudioEngine::getInstance()->reset();
        return shop;
    }
    // The pips are numbered through all rows, five to a row: row 3 owns yellow_11 to yellow_15.
    int pipsShown(ShoppingLayer* shop, int row) {
        int n = 0;
        for (int k = 1; k <= 5; ++k)
            n += widget(shop, "yellow_" + std::to_string((row - 1) * 5 + k))->isVisible() ? 1 : 0;
        return n;
    }
    // Calls of the close callback. gtest builds a new fixture for each test, but a test that opens
    // several shops has to reset it itself.
    int closed = 0;
};

TEST_F(UpgradeShop, EveryRowShowsItsLevelAndNextPrice) {
    for (int level = 1; level <= 5; ++level) {
        setLevels(level, 1234);
        ShoppingLayer* shop = open();
        ASSERT_NE(shop, nullptr);
        EXPECT_EQ(text(shop, "all_crystal_number"), "1234");
        for (const Row& r : kRows) {
            SCOPED_TRACE(::testing::Message() << "level " << level << " row " << r.number);
            const std::string n = std::to_string(r.number);
            EXPECT_EQ(pipsShown(shop, r.number), level);
            // The price is looked up below level 5 only; at level 5 the label must be empty and
            // the max picture takes over.
            EXPECT_EQ(text(shop, "number_" + n), level < 5 ? std::to_string(listedPrice(r.item, level)) : "");
            EXPECT_EQ(widget(shop, "max_" + n)->isVisible(), level == 5);
        }
        scene->removeChild(shop);
    }
}

TEST_F(UpgradeShop, ThePanelDropsFromAboveAndSettles) {
    // Created by hand, because open() runs 40 frames and the drop would be over before it could be
    // observed.
    ShoppingLayer* shop = ShoppingLayer::create();
    scene->addChild(shop, 1);
    engine::Node* panel = widget(shop, "backgroung_white");
    // Read before the first frame, while the panel still has the position from the layout; the
    // drop then has to end there.
    const engine::Vec2 laidOut = panel->getPosition();
    frame();
    EXPECT_FALSE(panel->isVisible());
    frames(2);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(panel->getPositionY(), laidOut.y + 500);
    frames(30);
    EXPECT_NEAR(panel->getPositionY(), laidOut.y, 0.01f);
}

TEST_F(UpgradeShop, BuyingWithExactlyThePriceReachesTheTopLevel) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.number);
        const std::string n = std::to_string(r.number);
        // Exactly the fourth price, so a purchase that demanded more than the price would fail
        // here and the remaining crystals must be 0.
        setLevels(4, listedPrice(r.item, 4));
        ShoppingLayer* shop = open();
        tap(widget(shop, "Button_" + n));
        EXPECT_EQ(ShoppingLayer::itemLevel(r.item), 5);
        // The level is also read from the store, since a purchase has to be saved and not just
        // counted in memory.
        EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(*r.levelKey), 5);
        EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 0);
        EXPECT_EQ(text(shop, "all_crystal_number"), "0");
        EXPECT_EQ(pipsShown(shop, r.number), 5);
        EXPECT_EQ(text(shop, "number_" + n), "");
        EXPECT_TRUE(widget(shop, "max_" + n)->isVisible());
        EXPECT_EQ(played("music/button.mp3"), 1);
        EXPECT_EQ(played("music/buy_item_success.mp3"), 1);
        // The success picture fades in and out again.
        engine::Node* tip = widget(shop, "upgrade_success");
        frames(48);
        EXPECT_GT(tip->getOpacity(), 200);
        frames(50);
        EXPECT_EQ(tip->getOpacity(), 0);
        // At the top the button only clicks.
        engine::AudioEngine::getInstance()->reset();
        // With 5000 crystals at hand, a lack of money cannot be the reason why the next tap buys
        // nothing.
        GameKernel::getInstance()->gainGolds(5000);
        tap(widget(shop, "Button_" + n));
        EXPECT_EQ(played("music/button.mp3"), 1);
        EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 5000);
        EXPECT_EQ(childOf<GoldForFreeLayer>(scene.get()), nullptr);
        scene->removeChild(shop);
    }
}

TEST_F(UpgradeShop, TooFewCrystalsSlideTheShopOutForFreeCrystals) {
    // One crystal short of the price, the closest case that must be refused.
    setLevels(1, listedPrice(ITEM_MAGNET, 1) - 1);
    ShoppingLayer* shop = open();
    tap(widget(shop, "Button_1"));
    EXPECT_EQ(ShoppingLayer::itemLevel(ITEM_MAGNET), 1);
    EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), listedPrice(ITEM_MAGNET, 1) - 1);
    frames(10);
    EXPECT_EQ(childOf<GoldForFreeLayer>(scene.get()), nullptr);  // still sliding out (0.4 s)
    // With the tap's frame this makes 31 frames, about 0.52 s, which is past the 0.4 s slide.
    frames(20);
    EXPECT_EQ(childOf<ShoppingLayer>(scene.get()), nullptr);
    int z = 0;
    GoldForFreeLayer* more = childOf<GoldForFreeLayer>(scene.get(), &z);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(z, 100);
    EXPECT_FALSE(GoldForFreeLayer::s_bIsGetGoldToRebirth);
    EXPECT_EQ(text(more, "number_add_crystal"), "20");
    // It inherited the shop's close callback: the opener gets its screen back.
    frames(60);
    tap(widget(more, "button_close"));
    frames(40);
    EXPECT_EQ(childOf<GoldForFreeLayer>(scene.get()), nullptr);
    // Exactly one call: the shop did not call back when it slid out, and the free-crystals layer
    // did so when it closed.
    EXPECT_EQ(closed, 1);
}

TEST_F(UpgradeShop, AddCrystalAndCloseLeaveOnceEach) {
    struct Case {
        const char* button;
        bool freeCrystals;
    } cases[] = {{"add_crystal", true}, {"close", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        setLevels(1, 10);
        // Both cases run in one fixture, so the count of the case before must not carry over.
        closed = 0;
        ShoppingLayer* shop = open();
        tap(widget(shop, c.button));
        tap(widget(shop, c.button));  // a second press while it slides does nothing more
        frames(30);
        EXPECT_EQ(childOf<ShoppingLayer>(scene.get()), nullptr);
        EXPECT_EQ(childOf<GoldForFreeLayer>(scene.get()) != nullptr, c.freeCrystals);
        EXPECT_EQ(closed, c.freeCrystals ? 0 : 1);
        // The free-crystals layer stays in the scene after the first case and would spoil the
        // second case's check that none is there.
        if (GoldForFreeLayer* more = childOf<GoldForFreeLayer>(scene.get())) scene->removeChild(more);
    }
}

TEST_F(UpgradeShop, LevelsWithoutAPriceEntryOfferNothing) {
    // Stored levels outside 1..5 are kept as they are; 0 has no price entry.
    struct Case {
        int level;
        bool maxShown;
        int pips;
    } cases[] = {{0, false, 0}, {-3, false, 0}, {9, true, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Plenty of crystals, so that the missing price is what stops the purchase and not the
        // balance.
        setLevels(c.level, 100000);
        ShoppingLayer* shop = open();
        for (const Row& r : kRows) {
            EXPECT_EQ(text(shop, "number_" + std::to_string(r.number)), "");
            EXPECT_EQ(widget(shop, "max_" + std::to_string(r.number))->isVisible(), c.maxShown);
            EXPECT_EQ(pipsShown(shop, r.number), c.pips);
        }
        tap(widget(shop, "Button_2"));
        frames(30);
        EXPECT_EQ(played("music/button.mp3"), 1);
        EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 100000);
        EXPECT_EQ(ShoppingLayer::itemLevel(ITEM_BLOW), c.level);
        EXPECT_EQ(childOf<GoldForFreeLayer>(scene.get()), nullptr);
        EXPECT_NE(childOf<ShoppingLayer>(scene.get()), nullptr);
        scene->removeChild(shop);
    }
}

class ConsumableShop : public ScreenTest {
protected:
    // The shop lies over a results-like holder, as the results layer opens it.
    ItemShopLayer* open() {
        holder = engine::Layer::create();
        scene->addChild(holder.get(), 200);
        ItemShopLayer* shop = ItemShopLayer::create();
        EXPECT_NE(shop, nullptr);
        if (shop) holder->addChild(shop, 100);
        frame();
        // Drops the reports made while opening, so that events() lists purchases of the test
        // alone.
        reports.clear();
        return shop;
    }
    void TearDown() override {
        // Gives up the fixture's reference before the base class resets the Director and clears
        // the autorelease pool, so the holder does not outlive them.
        holder = nullptr;
        ScreenTest::TearDown();
    }
    static int price(ItemType item) { return GameDataManager::getInstance()->getBuyItemCost().at(item); }
    // Also fails on a colour other than red or white, so a false result stands for white.
    static bool red(engine::Node* shop, const std::string& label) {
        const engine::Color3B c = widget(shop, label)->getColor();
        EXPECT_TRUE((c == engine::Color3B(255, 0, 0)) || (c == engine::Color3B(255, 255, 255))) << label;
        return c == engine::Color3B(255, 0, 0);
    }
    engine::RefPtr<engine::Layer> holder;
};

TEST_F(ConsumableShop, ShowsPricesCountsAndAffordability) {
    setProgress({{GameKernel::s_sPLAYER_GOLD, 45},
                 {GameKernel::s_sPLAYER_ITEM_BLOOD, 2},
                 {GameKernel::s_sPLAYER_ITEM_RUSH, 0},
                 {GameKernel::s_sPLAYER_ITEM_UNBEATABLE, 7}});
    ItemShopLayer* shop = open();
    EXPECT_EQ(text(shop, "Label_1"), "2");
    EXPECT_EQ(text(shop, "Label_2"), "0");
    EXPECT_EQ(text(shop, "Label_3"), "7");
    EXPECT_EQ(text(shop, "Label_4"), std::to_string(price(ITEM_RECOVERY)));
    EXPECT_EQ(text(shop, "Label_5"), std::to_string(price(ITEM_BLOW)));
    EXPECT_EQ(text(shop, "Label_6"), std::to_string(price(ITEM_UNBEATABLE)));
    EXPECT_EQ(text(shop, "Label_20"), "45");
    // A strict comparison: a price equal to the crystals is still affordable and stays white.
    EXPECT_EQ(red(shop, "Label_4"), 45 < price(ITEM_RECOVERY));
    EXPECT_EQ(red(shop, "Label_5"), 45 < price(ITEM_BLOW));
    EXPECT_EQ(red(shop, "Label_6"), 45 < price(ITEM_UNBEATABLE));
    // Counts and crystals follow changes made elsewhere within a frame.
    GameKernel::getInstance()->useAnUnBeatableItem();
    GameKernel::getInstance()->gainGolds(5);
    frame();
    EXPECT_EQ(text(shop, "Label_3"), "6");
    EXPECT_EQ(text(shop, "Label_20"), "50");
}

TEST_F(ConsumableShop, TheLastAffordablePurchaseTurnsThePriceRed) {
    struct Case {
        const char* button;
        ItemType item;
        const char* count;
        const char* priceLabel;
        const char* name;
    } cases[] = {{"button_1", ITEM_RECOVERY, "Label_1", "Label_4", "recovery"},
                 {"button_2", ITEM_BLOW, "Label_2", "Label_5", "rush"},
                 {"button_3", ITEM_UNBEATABLE, "Label_3", "Label_6", "unbeatable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice the price: the first purchase leaves exactly one more price, the second leaves 0.
        setProgress({{GameKernel::s_sPLAYER_GOLD, 2 * price(c.item)},
                     {GameKernel::s_sPLAYER_ITEM_BLOOD, 0},
                     {GameKernel::s_sPLAYER_ITEM_RUSH, 0},
                     {GameKernel::s_sPLAYER_ITEM_UNBEATABLE, 0}});
        ItemShopLayer* shop = open();
        const int before = std::stoi(text(shop, c.count));
        // The first leaves enough for one more: white, success picture, a report.
        tap(widget(shop, c.button));
        EXPECT_FALSE(red(shop, c.priceLabel));
        EXPECT_GT(widget(shop, "purchase_success")->getNumberOfRunningActions(), 0u);
        EXPECT_EQ(events(Kind::ItemPurchase), std::vector<std::string>{c.name});
        EXPECT_EQ(childOf<GoldForFreeLayer>(holder.get()), nullptr);
        // The second is carried out but answered as not enough: red, free crystals, no report.
        tap(widget(shop, c.button));
        frame();
        // Measured against the count before the first tap, so it covers both purchases; the test
        // does not fix how many items one purchase gives.
        const int gained = std::stoi(text(shop, c.count)) - before;
        EXPECT_GT(gained, 0);
        EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 0);
        EXPECT_EQ(text(shop, "Label_20"), "0");
        EXPECT_TRUE(red(shop, c.priceLabel));
        // Still the single entry from the first purchase, which shows that the second added no
        // report.
        EXPECT_EQ(events(Kind::ItemPurchase), std::vector<std::string>{c.name});
        int z = 0;
        EXPECT_NE(childOf<GoldForFreeLayer>(holder.get(), &z), nullptr);
        EXPECT_EQ(z, 100);
        // With nothing left every price is red.
        EXPECT_TRUE(red(shop, "Label_4"));
        EXPECT_TRUE(red(shop, "Label_5"));
        EXPECT_TRUE(red(shop, "Label_6"));
        // A third buys nothing.
        tap(widget(shop, c.button));
        frame();
        EXPECT_EQ(std::stoi(text(shop, c.count)) - before, gained);
        // Takes the shop and the free-crystals layer away together with their holder, so the next
        // case starts with an empty one.
        scene->removeChild(holder.get());
    }
}

TEST_F(ConsumableShop, CloseRemovesOnlyTheShop) {
    setProgress({{GameKernel::s_sPLAYER_GOLD, 10}});
    ItemShopLayer* shop = open();
    tap(widget(shop, "close"));
    EXPECT_EQ(childOf<ItemShopLayer>(holder.get()), nullptr);
    // This close button is silent, unlike the upgrade shop's buy buttons.
    EXPECT_EQ(played("music/button.mp3"), 0);
    EXPECT_EQ(holder->getParent(), scene.get());
}

}  // namespace
