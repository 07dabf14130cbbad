// The upgrade shop over a price table whose lists do not cover every level:
// a row without a price entry for its level shows no price and no max
// picture, and its button buys nothing and hands over to nothing; where an
// entry exists the usual rule holds.

#include <filesystem>
#include <fstream>

#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/ShoppingLayer.h"
#include "screens_test_support.h"

namespace fs = std::filesystem;
using screentest::setProgress;

namespace {

// Put in front of the game's search paths before the price tables are read.
class ShortTables : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/ribbo_short_prices_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::create_directories(folder + "/localization/game_data");
        std::ofstream(folder + "/localization/game_data/update_item_cost.json")
            << R"({"magnet": [10, 20], "blow": [1, 2, 3, 4, 5], "slow": [80, 200, 400, 800], "unbeatable": []})";
        screentest::prepareProcess(folder + "/");
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string folder;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ShortTables);

class ShortPriceTable : public screentest::ScreenTest {};

TEST_F(ShortPriceTable, RowsWithoutAnEntryShowNoPriceAndBuyNothing) {
    struct Case {
        const char* what;
        const std::string* key;
        ItemType item;
        int row;
        int level;
        std::string price;  // the label
        bool maxShown;
    } cases[] = {
        {"two prices, level 3", &GameKernel::s_sPLAYER_ITEM_LEVEL_MAGNET, ITEM_MAGNET, 1, 3, "", false},
        {"two prices, level 2", &GameKernel::s_sPLAYER_ITEM_LEVEL_MAGNET, ITEM_MAGNET, 1, 2, "20", false},
        {"no list at all", &GameKernel::s_sPLAYER_ITEM_LEVEL_JUMP, ITEM_JUMP, 3, 2, "", false},
        {"empty list", &GameKernel::s_sPLAYER_ITEM_LEVEL_UNBEATABLE, ITEM_UNBEATABLE, 5, 1, "", false},
        {"five prices, level 5", &GameKernel::s_sPLAYER_ITEM_LEVEL_BLOW, ITEM_BLOW, 2, 5, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setProgress({{GameKernel::s_sPLAYER_GOLD, 1000}, {*c.key, c.level}});
        ShoppingLayer* shop = ShoppingLayer::create();
        ASSERT_NE(shop, nullptr);
        scene->addChild(shop, 1);
        frames(40);
        const std::string n = std::to_string(c.row);
        EXPECT_EQ(text(shop, "number_" + n), c.price);
        EXPECT_EQ(widget(shop, "max_" + n)->isVisible(), c.maxShown);

        tap(widget(shop, "Button_" + n));
        frames(30);
        const bool buyable = !c.price.empty();
        EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(),
                  buyable ? 1000 - std::stoi(c.price) : 1000);
        EXPECT_EQ(ShoppingLayer::itemLevel(c.item), buyable ? c.level + 1 : c.level);
        EXPECT_EQ(screentest::ScreenTest::widget(scene.get(), "backgroung_white") != nullptr, true);
        for (engine::Node* child : scene->getChildren())
            EXPECT_EQ(dynamic_cast<GoldForFreeLayer*>(child), nullptr);
        scene->removeChild(shop);
    }
}

}  // namespace
