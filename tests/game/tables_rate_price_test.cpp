// Spawn rate and price tables: rows read in file order with their keys, and
// every missing, empty or unreadable table raising the data-file alert and
// halting the scene updates.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "game/content/GameDataManager.h"
#include "game/content/RateManager.h"
#include "support/src/static/common/QXCommonHelper.h"

namespace fs = std::filesystem;

namespace {

// Loads the rate and price managers from a throwaway copy of the fixture tables, then checks the
// parsed rows, the alert text on stderr and the halt flag in the Director. Loading happens in a
// manager's constructor, so a test must rewrite or delete its table first and start capturing
// stderr before it declares the manager. Director and FileUtils are process-wide, which is why
// each set-up resets one and points the other at the new copy. The two tests that walk a list of
// broken tables repeat set-up and tear-down themselves, once per case.
const std::string kFixture = std::string(RIBBO_TEST_DATA_DIR) + "/game/kernel/tables";
// First part of the alert line. A test for a good table searches for this alone, so an alert about
// whichever table fails it; the failure tests search for the title, ": " and the exact message.
const char* const kTitle = "数值文件出错啦！！";

// Fresh managers each time: the shipped singletons load once per process.
struct FreshRateManager : RateManager {};
// Only the instance data is fresh: s_nREBIRTH_COST is a static member and is shared by all
// GameDataManager objects.
struct FreshGameDataManager : GameDataManager {};

class Tables : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so this has to be a writable array; afterwards it
        // holds the path of the new directory.
        char pattern[] = "/tmp/ribbo_kernel_tables_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_sRoot = pattern;
        fs::copy(kFixture, m_sRoot, fs::copy_options::recursive);
        // The halt flag lives in the shared Director. Without this reset, a halt raised by an
        // earlier test or case would still show in halted().
        engine::Director::getInstance()->reset();
        engine::FileUtils::getInstance().setDefaultResourceRootPath(m_sRoot);
        // Search paths are shared by the whole process as well; emptying them keeps paths set
        // elsewhere from supplying a table outside this copy.
        engine::FileUtils::getInstance().setSearchPaths({});
    }
    void TearDown() override {
        engine::Director::getInstance()->reset();
        engine::FileUtils::getInstance().purgeCachedEntries();
        // After a test that looped over cases this runs once more for a directory that is already
        // gone; remove_all then just reports that it removed nothing.
        fs::remove_all(m_sRoot);
    }

    std::string table(const std::string& name) const { return m_sRoot + "/localization/game_data/" + name; }
    // The purge has to follow the deletion: an entry cached for the path could otherwise let the
    // file still be found.
    void remove(const std::string& name) {
        fs::remove(table(name));
        engine::FileUtils::getInstance().purgeCachedEntries();
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before a manager is built. Opening it truncates the old table, and an empty text
        // therefore leaves a file of zero bytes.
        std::ofstream(table(name), std::ios::binary) << text;
    }

    bool halted() const { return engine::Director::getInstance()->isSceneUpdatesHalted(); }

    std::string m_sRoot;
};

TEST_F(Tables, RateRowsKeepFileOrderAndEveryKeyLandsInItsField) {
    ::testing::internal::CaptureStderr();
    FreshRateManager rates;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(kTitle), std::string::npos) << log;
    EXPECT_FALSE(halted());

    auto normal = rates.getNomalLadderRates();
    ASSERT_EQ(normal.size(), 2u);
    // The heights 1000 and 2000 pin the row order. EXPECT_FLOAT_EQ allows a few units of rounding,
    // which decimals such as 0.1 need once they are stored as floats.
    EXPECT_FLOAT_EQ(normal[0].height, 1000);
    EXPECT_FLOAT_EQ(normal[0].rate, -1);
    EXPECT_FLOAT_EQ(normal[0].normal, 0.5f);
    EXPECT_FLOAT_EQ(normal[0].twinkling, 0.1f);
    EXPECT_FLOAT_EQ(normal[0].fake, 0.05f);
    EXPECT_FLOAT_EQ(normal[0].sink, 0.05f);
    // The second row has no "twinkling" key.
    EXPECT_FLOAT_EQ(normal[1].height, 2000);
    EXPECT_FLOAT_EQ(normal[1].twinkling, 0);
    EXPECT_FLOAT_EQ(normal[1].boost, 0.2f);
    EXPECT_FLOAT_EQ(normal[1].rate, -1);

    auto special = rates.getSpecialLadderRates();
    ASSERT_EQ(special.size(), 2u);
    // Special is a second list in the same ladder file; the differing rates 0.3 and 0.7 would
    // expose swapped rows.
    EXPECT_FLOAT_EQ(special[0].rate, 0.3f);
    EXPECT_FLOAT_EQ(special[0].boost, 1);
    EXPECT_FLOAT_EQ(special[0].height, 600);
    EXPECT_FLOAT_EQ(special[1].rate, 0.7f);
    EXPECT_FLOAT_EQ(special[1].move, 1);

    auto items = rates.getItemRates();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FLOAT_EQ(items[0].magnet, 0.15f);
    EXPECT_FLOAT_EQ(items[0].slow, 0.05f);
    EXPECT_FLOAT_EQ(items[0].spring, 0.2f);
    EXPECT_FLOAT_EQ(items[1].height, 5000);
    EXPECT_FLOAT_EQ(items[1].thorn, 0.2f);
    EXPECT_FLOAT_EQ(items[1].bomb, 0.1f);

    auto golds = rates.getGoldRates();
    ASSERT_EQ(golds.size(), 3u);
    EXPECT_FLOAT_EQ(golds[1].height, 250);
    EXPECT_FLOAT_EQ(golds[1].rate, 0.6f);
    EXPECT_FLOAT_EQ(golds[1].crystalRate, 0.8f);
    EXPECT_FLOAT_EQ(golds[1].MonsterRate, 0.2f);
}

TEST_F(Tables, ARowMemberThatIsNotANumberReadsAsZero) {
    // One row holds an object, a text and a null, each of which must become 0, while height 90
    // beside them shows that a bad member leaves its neighbours intact. The bare 7 still counts as
    // a row, hence the size of 2.
    write("gold_rate.json",
          R"([{"height": 90, "rate": {"x": 1}, "crystalRate": "many", "MonsterRate": null}, 7])");
    FreshRateManager rates;
    auto golds = rates.getGoldRates();
    ASSERT_EQ(golds.size(), 2u);
    EXPECT_FLOAT_EQ(golds[0].height, 90);
    EXPECT_FLOAT_EQ(golds[0].rate, 0);
    EXPECT_FLOAT_EQ(golds[0].crystalRate, 0);
    EXPECT_FLOAT_EQ(golds[0].MonsterRate, 0);
    // An entry that is no object is a row of zeros.
    EXPECT_FLOAT_EQ(golds[1].height, 0);
    EXPECT_FLOAT_EQ(golds[1].rate, 0);
    // Bad members inside a readable list are tolerated; the alert and the halt are kept for a
    // table that fails as a whole.
    EXPECT_FALSE(halted());
}

TEST_F(Tables, ARateTableThatCannotBeReadStopsLoadingThereWithTheAlertAndHalts) {
    // The three counts show the load order: ladders, items, golds. With item_rate.json missing,
    // both ladder lists keep their 2 rows, but items and golds stay at 0 although gold_rate.json
    // is intact. A file of zero bytes gives the "not found" message, while valid JSON of the wrong
    // shape gives the "format" message.
    struct Case {
        const char* name;
        const char* file;
        const char* text;  // null: the file is removed
        const char* message;
        size_t ladders, items, golds;
    } cases[] = {
        {"ladders missing", "ladder_rate.json", nullptr, "找不到文件ladder_rate.json", 0, 0, 0},
        {"items missing", "item_rate.json", nullptr, "找不到文件item_rate.json", 2, 0, 0},
        {"items empty", "item_rate.json", "", "找不到文件item_rate.json", 2, 0, 0},
        {"golds missing", "gold_rate.json", nullptr, "找不到文件gold_rate.json", 2, 2, 0},
        {"ladders not JSON", "ladder_rate.json", "{\"Normal\": [", "文件格式错误ladder_rate.json", 0, 0, 0},
        {"items not a list", "item_rate.json", "{\"height\": 0}", "文件格式错误item_rate.json", 2, 0, 0},
        {"golds not JSON", "gold_rate.json", "gold", "文件格式错误gold_rate.json", 2, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs the full set of tables and a cleared halt again, since the case before
        // it broke one table and left the Director halted.
        SetUp();
        // Null and "" are different cases: null deletes the file, "" keeps it with no content.
        if (c.text)
            write(c.file, c.text);
        else
            remove(c.file);
        ::testing::internal::CaptureStderr();
        FreshRateManager rates;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(std::string(kTitle) + ": " + c.message), std::string::npos) << log;
        EXPECT_TRUE(halted());
        EXPECT_EQ(rates.getNomalLadderRates().size(), c.ladders);
        EXPECT_EQ(rates.getSpecialLadderRates().size(), c.ladders);
        EXPECT_EQ(rates.getItemRates().size(), c.items);
        EXPECT_EQ(rates.getGoldRates().size(), c.golds);
        // The halt lasts: frames go on without ticking, and neither button resumes them.
        QXCommonHelper::onMessageBoxAnswer(1);
        engine::Director::getInstance()->mainLoop(1.f / 60);
        QXCommonHelper::onMessageBoxAnswer(0);
        engine::Director::getInstance()->mainLoop(1.f / 60);
        EXPECT_TRUE(halted());
        TearDown();
    }
}

TEST_F(Tables, EmptyListsAreValidTablesWithoutAnAlert) {
    // Both keys are present with empty lists. This differs from a file of zero bytes, which the
    // failure cases expect to raise the alert.
    write("ladder_rate.json", R"({"Normal": [], "Special": []})");
    write("item_rate.json", "[]");
    write("gold_rate.json", "[]");
    ::testing::internal::CaptureStderr();
    FreshRateManager rates;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find(kTitle), std::string::npos) << log;
    EXPECT_FALSE(halted());
    EXPECT_TRUE(rates.getNomalLadderRates().empty());
    EXPECT_TRUE(rates.getItemRates().empty());
}

TEST_F(Tables, PricesAreIntegersTruncatedAndTextPricesReadAsNumbers) {
    FreshGameDataManager data;
    EXPECT_FALSE(halted());
    auto update = data.getUpdateItemCost();
    // Each item has its own number of upgrade prices, from 2 for ITEM_SLOW to 5 for
    // ITEM_UNBEATABLE, so code that indexes by level must check the vector's size.
    ASSERT_EQ(update.size(), 5u);
    EXPECT_EQ(update[ITEM_MAGNET], (std::vector<int>{100, 200, 300, 400}));
    EXPECT_EQ(update[ITEM_BLOW], (std::vector<int>{110, 220, 330, 440}));
    EXPECT_EQ(update[ITEM_JUMP], (std::vector<int>{120, 240, 360, 480}));
    EXPECT_EQ(update[ITEM_SLOW], (std::vector<int>{130, 260}));
    EXPECT_EQ(update[ITEM_UNBEATABLE], (std::vector<int>{150, 250, 350, 450, 550}));
    auto buy = data.getBuyItemCost();
    // Comparing the whole map also fails on an entry that should not be there.
    EXPECT_EQ(buy, (std::map<ItemType, int>{{ITEM_BLOW, 30}, {ITEM_RECOVERY, 40}, {ITEM_UNBEATABLE, 50}}));
    EXPECT_EQ(GameDataManager::s_nREBIRTH_COST, 99);
}

TEST_F(Tables, ABuyTableWithoutAKeyPricesThatItemAtZero) {
    // The file's key for ITEM_BLOW is "rush", as the 30 below shows. The recovery price is the one
    // left out.
    write("buy_item_cost.json", R"({"rush": 30, "unbeatable": 50})");
    FreshGameDataManager data;
    EXPECT_EQ(data.getBuyItemCost()[ITEM_RECOVERY], 0);
    EXPECT_EQ(data.getBuyItemCost()[ITEM_BLOW], 30);
    EXPECT_FALSE(halted());
}

TEST_F(Tables, APriceTableThatCannotBeReadRaisesTheAlertAndHalts) {
    // Upgrades load before buys, so a broken upgrade table leaves both maps empty, while a broken
    // buy table leaves the 5 upgrade entries in place. The buy table must be an object: a list is
    // valid JSON but still counts as a format error.
    struct Case {
        const char* name;
        const char* file;
        const char* text;
        const char* message;
        size_t upgrades, buys;
    } cases[] = {
        {"upgrades missing", "update_item_cost.json", nullptr, "找不到文件update_item_cost.json", 0, 0},
        {"buys missing", "buy_item_cost.json", nullptr, "找不到文件buy_item_cost.json", 5, 0},
        {"buys empty", "buy_item_cost.json", "", "找不到文件buy_item_cost.json", 5, 0},
        {"upgrades not JSON", "update_item_cost.json", "[1, 2", "文件格式错误update_item_cost.json", 0, 0},
        {"buys a list", "buy_item_cost.json", "[30, 40, 50]", "文件格式错误buy_item_cost.json", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.text)
            write(c.file, c.text);
        else
            remove(c.file);
        ::testing::internal::CaptureStderr();
        FreshGameDataManager data;
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(std::string(kTitle) + ": " + c.message), std::string::npos) << log;
        EXPECT_TRUE(halted());
        EXPECT_EQ(data.getUpdateItemCost().size(), c.upgrades);
        EXPECT_EQ(data.getBuyItemCost().size(), c.buys);
        TearDown();
    }
}

}  // namespace
