// The game kernel: stored progress and its defaults, the run reset, score and
// heights per climb, the unbeatable and super-mode timers as the scene sees
// them, lives, crystals, purchases, upgrades, rebirth and the best score.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Random.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Director.h"
#include "game/content/GameDataManager.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"

namespace fs = std::filesystem;

namespace {

// Every call the kernel makes into the play scene, in order.
class RecordingScene : public GameSceneDelegate {
public:
    // Calls that take a node record only their name, so a test can see that one happened and when,
    // but not for which node.
    void removeLadderInScene(engine::Node*) override { calls.push_back("removeLadderInScene"); }
    void removeItemInScene(engine::Node*) override { calls.push_back("removeItemInScene"); }
    void playItemAnim(engine::Node*) override { calls.push_back("playItemAnim"); }
    void removeItemWithEffect(ItemType t) override {
        calls.push_back("removeItemWithEffect " + std::to_string(t));
    }
    void generateALadderInScene() override { calls.push_back("generateALadderInScene"); }
    void generateAItemInScene(bool gold) override {
        calls.push_back("generateAItemInScene " + std::to_string(gold));
    }
    void setFrogImageAndAnim(int status) override {
        calls.push_back("setFrogImageAndAnim " + std::to_string(status));
    }
    // Enum values and flags are written as plain numbers, a bool as 0 or 1. The entry
    // "resetSceneNormalStatus 0 1" therefore stands for type 0 with super set to true, and the
    // tests compare against exactly that text.
    void resetSceneNormalStatus(ItemType t, bool super) override {
        calls.push_back("resetSceneNormalStatus " + std::to_string(t) + " " + std::to_string(super));
    }
    void rebirth() override { calls.push_back("rebirth"); }
    void playDisappearAnim(ItemType t) override { calls.push_back("playDisappearAnim " + std::to_string(t)); }
    void refreshUI() override { calls.push_back("refreshUI"); }
    void stopRushingParticle() override { calls.push_back("stopRushingParticle"); }

    // Entries pile up for the length of a test unless it clears them, so a check on the size
    // covers each call since the fixture was built.
    std::vector<std::string> calls;
};

// The order matters: the first-start test pairs this list by index with its list of defaults. The
// best score is left out because loading writes no default for it.
const std::vector<std::string> kStoredKeys = {
    "s_splayer_gold",
    "s_splayer_item_blood",
    "s_splayer_item_rush",
    "s_splayer_item_unbeatable",
    "s_splayer_item_level_magnet",
    "s_splayer_item_level_slow",
    "s_splayer_item_level_jump",
    "s_splayer_item_level_blow",
    "s_splayer_item_level_unbeatable",
    "s_splayer_if_first_time_play",
};

// The package root with the test tables, made once per process before the
// kernel (and the managers it creates) first loads them.
class KernelEnvironment : public ::testing::Environment {
public:
    // The process id in the folder name keeps test processes that run side by side out of each
    // other's files. Clearing the folder first removes what an earlier process with the same id
    // may have left behind, which would otherwise mix with the copied tables.
    void SetUp() override {
        root = std::string(::testing::TempDir()) + "ribbo_kernel_run_" + std::to_string(::getpid());
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(std::string(RIBBO_TEST_DATA_DIR) + "/game/kernel/tables", root, fs::copy_options::recursive);
        engine::FileUtils::getInstance().setDefaultResourceRootPath(root);
        engine::FileUtils::getInstance().setSearchPaths({});
    }
    void TearDown() override { fs::remove_all(root); }
    // Set in SetUp and read by the fixture when it builds a settings folder, so it has no usable
    // value before the environment has been set up.
    std::string root;
};
// Registered while globals are initialised, which is before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so this pointer may be read but must not be
// deleted.
KernelEnvironment* const g_env =
    static_cast<KernelEnvironment*>(::testing::AddGlobalTestEnvironment(new KernelEnvironment));

// The kernel, the settings store, the random source and the director are shared by the whole
// process, so each test has to bring them back to a known state. SetUp goes from the outside in:
// director and seed first, then empty storage, then the kernel's stored progress, then a new run.
class Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Director::getInstance()->reset();
        engine::Random::getInstance().seed(7);
        freshStorage();
        kernel = GameKernel::getInstance();
        kernel->initData();
        kernel->startANewGame();
        // This has to come last, because startANewGame leaves the kernel without a scene. Set
        // earlier, the recorder would be dropped again and no call would reach it.
        kernel->setGameScene(&scene);
    }
    void TearDown() override {
        // The recorder is a member of the fixture and dies with it, while the kernel lives on.
        // Without this the kernel would keep a pointer to a destroyed scene into the next test.
        kernel->setGameScene(nullptr);
        engine::Director::getInstance()->reset();
    }

    // A new, empty settings folder for this test.
    void freshStorage() {
        // Counts across all tests of the process, so a folder name is not used twice. A test that
        // calls startWith several times moves to another folder each time and finds nothing of its
        // earlier cases.
        static int counter = 0;
        m_sDataDir = g_env->root + "/data" + std::to_string(++counter);
        fs::create_directories(m_sDataDir);
        ::setenv("RIBBO_DATA_DIR", m_sDataDir.c_str(), 1);
        // The store outlives the folder change and still holds the values of the previous folder
        // in memory. The reload has to follow the change of the variable, or the old values would
        // leak into this test.
        engine::UserDefault::getInstance().reload();
    }
    // Stores the given values and loads them as a start of the game would.
    void startWith(const std::vector<std::pair<std::string, int>>& values) {
        // Only the stored progress is loaded again; startANewGame is not called here. Tests that
        // depend on fresh lives, score or timers have to start a run themselves.
        freshStorage();
        // The values go into the store before initData, which reads them and fills in defaults for
        // the keys that were not given. With only the gold given, for example, the recovery count
        // still becomes 5.
        for (const auto& [key, value] : values) store().setIntegerForKey(key, value);
        kernel->initData();
    }
    static engine::UserDefault& store() { return engine::UserDefault::getInstance(); }
    // The fallback of -1 makes a missing key and a stored -1 look alike. Where the difference
    // matters, a test has to ask hasKey.
    static int stored(const std::string& key) { return store().getIntegerForKey(key, -1); }
    // What the file on disk holds, ignoring what is in memory.
    int onDisk(const std::string& key) {
        // The reload replaces what the store has in memory, so a change that never reached the
        // file is lost here and shows up as the old value. Later calls of stored then see the
        // file's values too.
        store().reload();
        return stored(key);
    }
    void frames(int n, float dt) {
        for (int i = 0; i < n; ++i) kernel->update(dt);
    }

    // The shared instance, not owned by the fixture.
    GameKernel* kernel = nullptr;
    RecordingScene scene;
    std::string m_sDataDir;
};

TEST_F(Kernel, AFirstStartWritesEveryDefaultAndDueGuide) {
    // Paired by index with kStoredKeys: no gold, five of each of the three consumables, level 1
    // for the five upgrades, and 0 for the first-play flag.
    const std::vector<int> defaults = {0, 5, 5, 5, 1, 1, 1, 1, 1, 0};
    for (size_t i = 0; i < kStoredKeys.size(); ++i) {
        SCOPED_TRACE(kStoredKeys[i]);
        EXPECT_TRUE(store().hasKey(kStoredKeys[i]));
        EXPECT_EQ(onDisk(kStoredKeys[i]), defaults[i]);
    }
    // The key has to stay absent. The first finished run is recognised as a new best by the
    // missing value, even with a score of 0, and a default written here would end that.
    EXPECT_FALSE(store().hasKey("s_splayer_highest_score"));
    EXPECT_TRUE(kernel->getIsGuide());
    EXPECT_EQ(kernel->getPlayerTotalGold(), 0);
    EXPECT_EQ(kernel->getPlayerGold(), 0);
    EXPECT_EQ(kernel->getBloodItemNumber(), 5);
    EXPECT_EQ(kernel->getRushItemNumber(), 5);
    EXPECT_EQ(kernel->getUnbeatableItemNumber(), 5);
    for (int level : {kernel->getMagnetItemLevel(), kernel->getBlowItemLevel(), kernel->getJumpItemLevel(),
                      kernel->getSlowItemLevel(), kernel->getUnbeatableItemLevel()})
        EXPECT_EQ(level, 1);
    EXPECT_EQ(kernel->getHighestScore(), 0);
}

TEST_F(Kernel, StoredProgressIsReadAsStoredAndMinusOneCountsAsMissing) {
    startWith({{"s_splayer_gold", 321},
               {"s_splayer_item_blood", 0},
               {"s_splayer_item_rush", 7},
               {"s_splayer_item_unbeatable", -1},
               {"s_splayer_item_level_magnet", 4},
               {"s_splayer_item_level_slow", 2},
               {"s_splayer_item_level_jump", 5},
               {"s_splayer_item_level_blow", 3},
               {"s_splayer_item_level_unbeatable", 0},
               {"s_splayer_if_first_time_play", 1}});
    // Zero is an ordinary value for counts and levels, so the recovery count of 0 below stays 0
    // and is not raised to the default of 5.
    EXPECT_EQ(kernel->getPlayerTotalGold(), 321);
    EXPECT_EQ(kernel->getBloodItemNumber(), 0);
    EXPECT_EQ(kernel->getRushItemNumber(), 7);
    EXPECT_EQ(kernel->getUnbeatableItemNumber(), 5);  // -1 is "missing": the default is written
    // The replacement also goes into the store and not just into the kernel, so the next load
    // finds a 5 and no longer a missing value.
    EXPECT_EQ(stored("s_splayer_item_unbeatable"), 5);
    EXPECT_EQ(kernel->getMagnetItemLevel(), 4);
    EXPECT_EQ(kernel->getSlowItemLevel(), 2);
    EXPECT_EQ(kernel->getJumpItemLevel(), 5);
    EXPECT_EQ(kernel->getBlowItemLevel(), 3);
    EXPECT_EQ(kernel->getUnbeatableItemLevel(), 0);  // trusted as stored
    EXPECT_FALSE(kernel->getIsGuide());

    // A stored 0 for the first-play flag still means the guide is due.
    startWith({{"s_splayer_if_first_time_play", 0}});
    EXPECT_TRUE(kernel->getIsGuide());
    kernel->hasGuide();
    EXPECT_FALSE(kernel->getIsGuide());
    EXPECT_EQ(onDisk("s_splayer_if_first_time_play"), 1);
    // Loading once more shows that the flag comes back from the store as done, and was not merely
    // switched off in the running kernel.
    kernel->initData();
    EXPECT_FALSE(kernel->getIsGuide());
}

TEST_F(Kernel, SaveDataCommitsTheNineValuesInOneWrite) {
    // With 100 crystals a purchase at 40 leaves 60, enough for a second one, so useGoldsToBuyItem
    // returns true. With less than 80 it would return false even though the purchase went through.
    startWith({{"s_splayer_gold", 100}, {"s_splayer_highest_score", 77}});
    const std::string prev = store().getBackupFilePath();
    // A purchase changes the balance and a count in one save: the previous
    // generation on disk holds neither change, the current one both.
    ASSERT_TRUE(kernel->useGoldsToBuyItem(ITEM_RECOVERY));  // 40
    // The backup is the file as it was before the last write. If the balance and the count were
    // written one after the other, the backup would already show gold 60 next to a count of 5, so
    // finding 100 and 5 together proves a single write.
    std::ifstream in(prev);
    std::stringstream previous;
    previous << in.rdbuf();
    EXPECT_NE(previous.str().find("s_splayer_gold\t100\n"), std::string::npos) << previous.str();
    EXPECT_NE(previous.str().find("s_splayer_item_blood\t5\n"), std::string::npos) << previous.str();
    EXPECT_EQ(onDisk("s_splayer_gold"), 60);
    EXPECT_EQ(onDisk("s_splayer_item_blood"), 6);
    // Neither the best score nor the first-play flag is part of the save.
    store().setIntegerForKey("s_splayer_if_first_time_play", 9);
    // The 9 was put into the store without the kernel's knowledge. A save that included the
    // first-play flag would overwrite it with the kernel's own value, and the same goes for the 77
    // stored as best score.
    kernel->saveData();
    EXPECT_EQ(onDisk("s_splayer_highest_score"), 77);
    EXPECT_EQ(onDisk("s_splayer_if_first_time_play"), 9);
}

TEST_F(Kernel, ASaveThatCannotBeWrittenLeavesThePreviousProgressOnDisk) {
    startWith({{"s_splayer_gold", 500}});
    const std::string path = store().getFilePath();
    // A directory that already has the name of the temporary file makes opening it for writing
    // fail, whatever rights the test runs with.
    fs::create_directory(path + ".tmp");  // the temporary file cannot be created
    ::testing::internal::CaptureStderr();
    // Both calls save, and both saves fail. Stderr is captured around them so that messages about
    // the expected failure do not clutter the test output.
    kernel->gainGolds(25);
    kernel->gainRushItems(3);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store().isLastWriteOk());
    // The obstacle has to go before initData below, so that the store can write again from here
    // on.
    fs::remove(path + ".tmp");
    store().reload();
    EXPECT_EQ(stored("s_splayer_gold"), 500);
    EXPECT_EQ(stored("s_splayer_item_rush"), 5);
    // Loading again brings the kernel back to the last state that reached the disk: 500, without
    // the 25 crystals of the failed save.
    kernel->initData();
    EXPECT_EQ(kernel->getPlayerTotalGold(), 500);
}

TEST_F(Kernel, ANewRunResetsTheRunAndKeepsTheProgress) {
    startWith({{"s_splayer_gold", 200}, {"s_splayer_item_level_jump", 3}});
    // The lines up to the loop move the run away from its start values, so that the checks after
    // the reset cannot pass on state that was never touched.
    kernel->setHasUsedJump(true);
    kernel->setJumpSpeed(15);
    kernel->setDownAcceleration(8);
    kernel->setUpAcceleration(3);
    kernel->setStartJumpSpeed(1);
    kernel->dealWithHeightAndScore(500);
    kernel->lifeChange(-2);
    // These crystals count twice: for the run, which starts again at 0, and for the stored
    // balance, which goes from 200 to 203 and has to survive the reset.
    for (int i = 0; i < 3; ++i) kernel->gainAGold(true);
    kernel->activateSuperMode();
    // One of the five seconds of super mode passes, which leaves its timer above 0. Only then does
    // a power rate of 1 after the reset prove that the timer was cleared as well.
    frames(10, 0.1f);

    std::vector<int> ids;
    for (uint64_t seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
        engine::Random::getInstance().seed(seed);
        // The expected id comes from the first draw after seeding. Seeding again with the same
        // number gives startANewGame that same draw, so this holds only as long as the reset draws
        // the scene id before anything else.
        const int expected = engine::random32() % 100u < 50u ? 1 : 2;
        engine::Random::getInstance().seed(seed);
        kernel->startANewGame();
        EXPECT_EQ(kernel->getGameSceneId(), expected) << seed;
        ids.push_back(kernel->getGameSceneId());
    }
    // Both ids have to turn up among the eight seeds, or the comparison above would have tested
    // only one side of the split.
    EXPECT_NE(std::count(ids.begin(), ids.end(), 1), 0);
    EXPECT_NE(std::count(ids.begin(), ids.end(), 2), 0);

    // A new run drops the scene, so whoever starts one has to call setGameScene afterwards to get
    // any calls.
    EXPECT_EQ(kernel->getGameScene(), nullptr);
    EXPECT_FALSE(kernel->getHasUsedJump());
    EXPECT_FLOAT_EQ(kernel->getSpeicalTagY(), 0);
    EXPECT_FLOAT_EQ(kernel->getStartJumpSpeed(), 25);
    EXPECT_FLOAT_EQ(kernel->getJumpSpeed(), 11.5f);
    EXPECT_FLOAT_EQ(kernel->getUpAcceleration(), 17);
    EXPECT_FLOAT_EQ(kernel->getDownAcceleration(), 20);
    EXPECT_FALSE(kernel->getIfUnbeatable());
    EXPECT_FALSE(kernel->getIsOnsuperMode());
    EXPECT_FLOAT_EQ(kernel->getPowerGauge(), 0);
    EXPECT_FLOAT_EQ(kernel->getUnbeatableTime(), 0);
    EXPECT_FLOAT_EQ(kernel->getCurrentPowerRate(), 1);  // the super-mode timer is back at 0
    EXPECT_EQ(kernel->getScore(), 0);
    EXPECT_FLOAT_EQ(kernel->getCurrentHeight(), 0);
    EXPECT_FLOAT_EQ(kernel->getCurrentNormalHeight(), 0);
    EXPECT_FLOAT_EQ(kernel->getHeightTagForExtendGap(), 0);
    EXPECT_FLOAT_EQ(kernel->getItemGenerateDistance(), 0);
    EXPECT_EQ(kernel->getPlayerBlood(), 3);
    EXPECT_EQ(kernel->getPlayerGold(), 0);
    EXPECT_EQ(kernel->getPlayerTotalGold(), 203);
    EXPECT_EQ(kernel->getJumpItemLevel(), 3);
    // The reset reaches into the two managers as well: no item is marked as generated and no
    // special stretch is running.
    EXPECT_FALSE(ItemManager::getInstance()->getHasGenerateAnItem());
    EXPECT_FALSE(LadderManager::getInstance()->getIfInSpecial());
}

TEST_F(Kernel, TheSceneIdSplitsTheDrawAt50) {
    // Seeds whose first draw lands on either side of the split.
    struct Case {
        // The value wanted from the first draw after reduction modulo 100: 49 and 50 sit on the
        // split, 0 and 99 at the ends of the range.
        uint32_t draw;
        int id;
    } cases[] = {{0, 1}, {49, 1}, {50, 2}, {99, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.draw);
        uint64_t seed = 0;
        // Tries seeds from 0 upwards until the first draw has the wanted remainder. The loop has
        // no upper limit, but about one seed in a hundred fits, so it ends quickly.
        for (;; ++seed) {
            engine::Random::getInstance().seed(seed);
            if (engine::random32() % 100u == c.draw) break;
        }
        // The search has used up the draw it was looking for. Seeding again puts it back in front
        // for createAGameSceneId.
        engine::Random::getInstance().seed(seed);
        EXPECT_EQ(kernel->createAGameSceneId(), c.id);
    }
}

TEST_F(Kernel, ScoreTakesHalfOfEveryWholePixelAndTruncates) {
    struct Case {
        const char* name;
        std::vector<float> climbs;
        // Each climb is halved and truncated on its own before it is added. Two climbs of 3 give 1
        // + 1 = 2 and not 3, and the mixed row gives 5 + 0 + 3 + 50 = 58.
        int score;
    } cases[] = {
        {"three pixels", {3}, 1},
        {"under a pixel", {0.9f}, 0},
        {"many sub-pixel steps", std::vector<float>(1000, 0.99f), 0},
        {"two threes", {3, 3}, 2},
        {"half pixels dropped", {2.5f}, 1},
        {"single pixels never add", {1, 1, 1, 1}, 0},
        {"a long climb", {1000.7f}, 500},
        {"mixed", {10, 0.5f, 7.9f, 101}, 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Score and height add up over a run, so each case needs a run of its own.
        kernel->startANewGame();
        double height = 0;
        for (float dy : c.climbs) {
            kernel->dealWithHeightAndScore(dy);
            height += dy;
        }
        EXPECT_EQ(kernel->getScore(), c.score);
        // The height keeps the fractions that the score drops: 1000 steps of 0.99 are about 990
        // units of height and still a score of 0. The tolerance covers the float rounding that
        // gathers over so many additions.
        EXPECT_NEAR(kernel->getCurrentHeight(), height, 1e-2);
    }
}

TEST_F(Kernel, TheGapWideningCounterStopsGrowingAfter50000) {
    for (int i = 0; i < 5; ++i) kernel->dealWithHeightAndScore(10000);
    EXPECT_FLOAT_EQ(kernel->getHeightTagForExtendGap(), 50000);
    kernel->dealWithHeightAndScore(10000);  // still at most 50000 before this climb
    EXPECT_FLOAT_EQ(kernel->getHeightTagForExtendGap(), 60000);
    kernel->dealWithHeightAndScore(10000);
    // The limit is compared with the value before the climb, so the counter can overshoot by one
    // climb and then freezes. The height itself is not limited and goes on to 70000.
    EXPECT_FLOAT_EQ(kernel->getHeightTagForExtendGap(), 60000);
    EXPECT_FLOAT_EQ(kernel->getCurrentHeight(), 70000);
}

TEST_F(Kernel, ClimbingPast8000StartsASpecialStretchThatPausesTheNormalHeight) {
    LadderManager* ladders = LadderManager::getInstance();
    // Small steps are used so that the tag lands exactly on 8000, the last value that does not yet
    // start a stretch.
    for (int i = 0; i < 80; ++i) kernel->dealWithHeightAndScore(100);
    EXPECT_FLOAT_EQ(kernel->getSpeicalTagY(), 8000);
    kernel->dealWithHeightAndScore(100);  // 8000 is still "at most 8000"
    EXPECT_FLOAT_EQ(kernel->getSpeicalTagY(), 8100);
    EXPECT_FALSE(ladders->getIfInSpecial());
    EXPECT_FLOAT_EQ(kernel->getCurrentNormalHeight(), 8100);

    // The tag stands at 8100 and is now past the limit, so this climb starts the stretch and sets
    // the tag to 0. Its 100 units are not added to the normal height, which stays at 8100.
    kernel->dealWithHeightAndScore(100);
    EXPECT_TRUE(ladders->getIfInSpecial());
    EXPECT_FLOAT_EQ(kernel->getSpeicalTagY(), 0);
    EXPECT_FLOAT_EQ(kernel->getCurrentNormalHeight(), 8100);

    // Every climb of the stretch goes to the ladder manager; the normal height waits.
    int climbs = 0;
    // The cap of 100 climbs keeps a stretch that never ends from hanging the test; the assertion
    // after the loop then reports it.
    while (ladders->getIfInSpecial() && climbs < 100) {
        kernel->dealWithHeightAndScore(100);
        ++climbs;
        EXPECT_FLOAT_EQ(kernel->getSpeicalTagY(), 0);
        // Asked again after the climb because the one that ends the stretch already counts as
        // normal, and the height is then 8200 instead of 8100.
        if (ladders->getIfInSpecial()) {
            EXPECT_FLOAT_EQ(kernel->getCurrentNormalHeight(), 8100);
        }
    }
    ASSERT_FALSE(ladders->getIfInSpecial());
    // At 100 units a climb, 400 or 600 units take four or six climbs. The bounds leave one climb
    // of slack at either end, because the row is drawn at random.
    EXPECT_GE(climbs, 3);  // the test rows last 400 or 600 units
    EXPECT_LE(climbs, 7);
    // The climb that ended the stretch counts as normal again; then the tag grows.
    EXPECT_FLOAT_EQ(kernel->getCurrentNormalHeight(), 8200);
    kernel->dealWithHeightAndScore(100);
    // The climb that ended the stretch raised the normal height but left the tag at 0. The tag
    // therefore reads 100 here, while the normal height has gained 200 since the stretch began.
    EXPECT_FLOAT_EQ(kernel->getSpeicalTagY(), 100);
    EXPECT_FLOAT_EQ(kernel->getCurrentNormalHeight(), 8300);
}

TEST_F(Kernel, TheItemDistanceRunsOnlyWhileMarkedAndClearsPast1136) {
    ItemManager* items = ItemManager::getInstance();
    kernel->dealWithHeightAndScore(2000);
    // With no item marked, even a climb of 2000 leaves the distance at 0, so it measures from the
    // moment of the mark and not from the start of the run.
    EXPECT_FLOAT_EQ(kernel->getItemGenerateDistance(), 0);

    // The mark is set by hand here, so the test depends on neither a ladder nor an item draw.
    items->setHasGenerateAnItem(true);
    kernel->dealWithHeightAndScore(1000);
    kernel->dealWithHeightAndScore(136);
    EXPECT_TRUE(items->getHasGenerateAnItem());  // exactly 1136 is not past it
    EXPECT_FLOAT_EQ(kernel->getItemGenerateDistance(), 1136);
    // Half a unit takes the distance to 1136.5, past the limit. The mark and the distance are
    // cleared together, so the next item starts measuring from 0.
    kernel->dealWithHeightAndScore(0.5f);
    EXPECT_FALSE(items->getHasGenerateAnItem());
    EXPECT_FLOAT_EQ(kernel->getItemGenerateDistance(), 0);

    items->setHasGenerateAnItem(true);
    // Eleven climbs make 1100, still within the limit; the twelfth makes 1200 and clears the mark.
    // This second round also shows that the counter works again after it was cleared.
    for (int i = 0; i < 11; ++i) kernel->dealWithHeightAndScore(100);
    EXPECT_TRUE(items->getHasGenerateAnItem());
    kernel->dealWithHeightAndScore(100);
    EXPECT_FALSE(items->getHasGenerateAnItem());
    EXPECT_FLOAT_EQ(kernel->getItemGenerateDistance(), 0);
}

TEST_F(Kernel, SuperModeEndsWithTheResetThenOneNormalLookInTheSameFrame) {
    kernel->activateSuperMode();
    // Super mode brings its own unbeatable spell of the same five seconds, so both states are on
    // from the first frame.
    EXPECT_TRUE(kernel->getIsOnsuperMode());
    EXPECT_TRUE(kernel->getIfUnbeatable());
    EXPECT_FLOAT_EQ(kernel->getUnbeatableTime(), 5);
    EXPECT_TRUE(scene.calls.empty());  // super mode does not change the look through the kernel

    const float dt = 1.f / 60;
    int frame = 0;
    while (kernel->getIsOnsuperMode() && frame < 1000) {
        // Taken before the update, so that the check below covers the calls of this one frame and
        // a failure names the frame.
        const size_t before = scene.calls.size();
        kernel->update(dt);
        ++frame;
        // Frame 150 at 60 frames a second is 2.5 seconds, half of the five, so half of the power
        // is left.
        if (frame == 150) {
            EXPECT_NEAR(kernel->getCurrentPowerRate(), 0.5f, 1e-3f);
        }
        if (kernel->getIsOnsuperMode()) {
            // Also during the last second of the spell: no normal look yet.
            EXPECT_EQ(scene.calls.size(), before) << "frame " << frame;
            EXPECT_TRUE(kernel->getIfUnbeatable()) << "frame " << frame;
        }
    }
    ASSERT_FALSE(kernel->getIsOnsuperMode());
    // Adding 1/60 in floats does not hit 5 exactly, so the end may fall on the frame at five
    // seconds or on the one after it. The bounds allow for just that.
    EXPECT_GE(frame * dt, 5.0f - 1e-4f);
    EXPECT_LE(frame * dt, 5.0f + dt + 1e-4f);
    // The order counts: the reset out of super mode comes first and the normal look after it. An
    // ordinary spell asks for that look a second early, but super mode holds it back until the
    // mode is over.
    EXPECT_EQ(scene.calls, (std::vector<std::string>{"resetSceneNormalStatus 0 1", "setFrogImageAndAnim 0"}));
    EXPECT_FALSE(kernel->getIfUnbeatable());
    EXPECT_FLOAT_EQ(kernel->getCurrentPowerRate(), 1);
    // Two more seconds of frames show that neither timer fires a second time.
    frames(120, dt);
    EXPECT_EQ(scene.calls.size(), 2u);
}

TEST_F(Kernel, AnUnbeatableSpellAsksForTheNormalLookOneSecondBeforeItEnds) {
    // Passing true asks the scene for look 3 at once. Passing false, as further down, starts the
    // same spell without that call.
    kernel->activateUnbeatableMode(2.0f, true);
    EXPECT_EQ(scene.calls, std::vector<std::string>{"setFrogImageAndAnim 3"});
    // Steps of a quarter second add up exactly in binary floats, so the limits at 1.0 and 2.0
    // seconds can be tested for equality. Three steps are 0.75 seconds, just short of the first.
    frames(3, 0.25f);
    EXPECT_EQ(scene.calls.size(), 1u);
    frames(1, 0.25f);  // elapsed 1.0: "at least" the length minus one second
    EXPECT_EQ(scene.calls.back(), "setFrogImageAndAnim 0");
    EXPECT_TRUE(kernel->getIfUnbeatable());
    frames(3, 0.25f);
    EXPECT_TRUE(kernel->getIfUnbeatable());
    frames(1, 0.25f);  // elapsed 2.0
    EXPECT_FALSE(kernel->getIfUnbeatable());
    // Still two calls: the normal look is requested once per spell, and the end itself sends
    // nothing.
    EXPECT_EQ(scene.calls.size(), 2u);

    // A new spell replaces a running one and requests the normal look anew.
    scene.calls.clear();
    kernel->activateUnbeatableMode(2.0f, false);
    // These 1.5 seconds are past the first spell's request at 1.0, so the first of the two
    // expected calls comes from here.
    frames(6, 0.25f);
    kernel->activateUnbeatableMode(kernel->s_fAFTER_DAMAGE_UNBEATABLE_TIME, false);
    // Seven steps are 1.75 seconds into the new two-second spell. Had the old time carried on, the
    // spell would have ended after two more steps.
    frames(7, 0.25f);
    EXPECT_TRUE(kernel->getIfUnbeatable());
    frames(1, 0.25f);
    EXPECT_FALSE(kernel->getIfUnbeatable());
    EXPECT_EQ(scene.calls, (std::vector<std::string>{"setFrogImageAndAnim 0", "setFrogImageAndAnim 0"}));
}

TEST_F(Kernel, TimersRunToTheirEndWithoutAScene) {
    // Without a scene, the look for the spell and the reset at the end of super mode have no
    // receiver. The kernel has to skip those calls and still clear its states.
    kernel->setGameScene(nullptr);
    kernel->activateUnbeatableMode(1.0f, true);
    kernel->activateSuperMode();
    // About 6.7 seconds, longer than the five seconds of super mode.
    frames(400, 1.f / 60);
    EXPECT_FALSE(kernel->getIsOnsuperMode());
    EXPECT_FALSE(kernel->getIfUnbeatable());
}

TEST_F(Kernel, LivesStayBetweenZeroAndThree) {
    struct Case {
        int start;  // lives lost from 3 before the change
        int delta;
        int lives;
    } cases[] = {{0, 1, 3}, {3, -1, 0}, {0, -5, 0}, {2, 1, 2}, {1, -1, 1}, {3, 2, 2}, {0, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << 3 - c.start << " + " << c.delta);
        kernel->startANewGame();
        for (int i = 0; i < c.start; ++i) kernel->lifeChange(-1);
        // The change is cut off at both ends: 3 + 1 stays 3, and 3 - 5 gives 0 instead of -2.
        kernel->lifeChange(c.delta);
        EXPECT_EQ(kernel->getPlayerBlood(), c.lives);
    }

    struct Effect {
        // A plain int, so that the table can also hold 5 and -1, which stand for no effect and
        // have to leave the lives alone.
        int kind;
        int lives;
    } effects[] = {{LIFE_DECREASE, 0},
                   {LIFE_DECREASE_ALT, 0},
                   {LIFE_INCREASE, 2},
                   {LIFE_REFILL, 3},
                   {LIFE_REFILL_PLUS_ONE, 4},
                   {5, 1},
                   {-1, 1}};
    for (const Effect& e : effects) {
        SCOPED_TRACE(e.kind);
        kernel->startANewGame();
        // Leaves one life, from which the effects can be told apart: 0, 2, 3, 4 or unchanged. The
        // 4 shows that the limit of three in lifeChange does not apply to this path.
        kernel->lifeChange(-2);
        kernel->EffectPlayerBlood(static_cast<LifeEffectType>(e.kind));
        EXPECT_EQ(kernel->getPlayerBlood(), e.lives);
    }
}

TEST_F(Kernel, CrystalsFillTheGaugeUpToFullAndAreSavedAtOnce) {
    // A crystal adds 5 to the gauge, so 19 make 95, the twentieth fills it to 100 and the
    // twenty-first adds nothing. The crystal counts go on past that point.
    for (int i = 0; i < 19; ++i) kernel->gainAGold(true);
    EXPECT_FLOAT_EQ(kernel->getPowerGauge(), 95);
    kernel->gainAGold(true);
    EXPECT_FLOAT_EQ(kernel->getPowerGauge(), 100);
    kernel->gainAGold(true);
    EXPECT_FLOAT_EQ(kernel->getPowerGauge(), 100);
    EXPECT_EQ(kernel->getPlayerGold(), 21);
    EXPECT_EQ(kernel->getPlayerTotalGold(), 21);
    EXPECT_EQ(onDisk("s_splayer_gold"), 21);

    // Starting super mode spends the gauge. The crystals already counted for the run and the
    // balance are not touched.
    kernel->activateSuperMode();
    EXPECT_FLOAT_EQ(kernel->getPowerGauge(), 0);
    kernel->gainAGold(false);  // during super mode the scene passes false
    EXPECT_FLOAT_EQ(kernel->getPowerGauge(), 0);
    EXPECT_EQ(kernel->getPlayerGold(), 22);
    EXPECT_EQ(onDisk("s_splayer_gold"), 22);

    // gainGolds raises only the balance. The run's own count stays at 22 while the stored total
    // goes from 22 to 122.
    kernel->gainGolds(100);
    EXPECT_EQ(kernel->getPlayerGold(), 22);
    EXPECT_EQ(onDisk("s_splayer_gold"), 122);
}

TEST_F(Kernel, ConsumablesAreUsedOnlyWhileOwned) {
    startWith({{"s_splayer_item_blood", 1}, {"s_splayer_item_rush", 0}, {"s_splayer_item_unbeatable", 2}});
    kernel->useABloodItem();
    // The second use finds none left and changes nothing. A count that fell to -1 would be read as
    // missing on the next load and turn into the default of 5.
    kernel->useABloodItem();
    kernel->useARushItem();
    kernel->useAnUnBeatableItem();
    EXPECT_EQ(kernel->getBloodItemNumber(), 0);
    EXPECT_EQ(kernel->getRushItemNumber(), 0);
    EXPECT_EQ(kernel->getUnbeatableItemNumber(), 1);
    kernel->gainBloodItems(2);
    kernel->gainRushItems(3);
    kernel->gainUnbeatableItem(4);
    // The gains build on what was left and are saved at once: 0 + 2, 0 + 3 and 1 + 4.
    EXPECT_EQ(onDisk("s_splayer_item_blood"), 2);
    EXPECT_EQ(onDisk("s_splayer_item_rush"), 3);
    EXPECT_EQ(onDisk("s_splayer_item_unbeatable"), 5);
}

TEST_F(Kernel, BuyingChargesThePriceAndTellsWhetherAnotherPurchaseFits) {
    // Test prices: rush 30, recovery 40, unbeatable 50.
    struct Case {
        ItemType kind;
        int balance;
        // The two answers differ. The first says whether the balance covers the price now, the
        // second whether it covers one more after buying. With 40 crystals and a price of 40 the
        // purchase goes through and still returns false, so false does not mean that nothing was
        // bought.
        bool enough, result;
        int balanceAfter;
        const char* countKey;
        int countAfter;
    } cases[] = {
        {ITEM_RECOVERY, 40, true, false, 0, "s_splayer_item_blood", 6},
        {ITEM_RECOVERY, 80, true, true, 40, "s_splayer_item_blood", 6},
        {ITEM_RECOVERY, 39, false, false, 39, "s_splayer_item_blood", 5},
        {ITEM_BLOW, 30, true, false, 0, "s_splayer_item_rush", 6},
        {ITEM_BLOW, 95, true, true, 65, "s_splayer_item_rush", 6},
        {ITEM_UNBEATABLE, 50, true, false, 0, "s_splayer_item_unbeatable", 6},
        {ITEM_UNBEATABLE, 49, false, false, 49, "s_splayer_item_unbeatable", 5},
        {ITEM_JUMP, 0, true, false, 0, "s_splayer_item_rush", 5},
        {ITEM_MAGNET, 1000, true, false, 1000, "s_splayer_item_blood", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " balance " << c.balance);
        startWith({{"s_splayer_gold", c.balance}});
        // Asked before the purchase, which changes the balance. Kinds that are not sold, such as
        // jump and magnet here, count as affordable, cost nothing, and make the purchase return
        // false.
        EXPECT_EQ(kernel->checkIsGoldEnough(c.kind), c.enough);
        EXPECT_EQ(kernel->useGoldsToBuyItem(c.kind), c.result);
        EXPECT_EQ(kernel->getPlayerTotalGold(), c.balanceAfter);
        EXPECT_EQ(onDisk("s_splayer_gold"), c.balanceAfter);
        // For the kinds that are not sold, this checks a consumable that must have stayed at its
        // default of 5.
        EXPECT_EQ(onDisk(c.countKey), c.countAfter);
    }
}

TEST_F(Kernel, UpgradesChargeTheEntryOfTheCurrentLevelWhereOneExists) {
    // Test prices: magnet 100/200/300/400, slow 130/260, unbeatable 150/250/350/450/550.
    struct Case {
        const char* name;
        ItemType kind;
        const char* levelKey;
        // The price is the entry at level minus one: magnet level 4 takes the fourth price, 400,
        // and leaves 600 of 1000. A level without an entry is refused and charges nothing, such as
        // level 0, or level 3 on a list of two prices.
        int level, balance;
        bool result;
        int balanceAfter, levelAfter;
    } cases[] = {
        {"level 1 with exactly the price", ITEM_MAGNET, "s_splayer_item_level_magnet", 1, 100, true, 0, 2},
        {"level 4 to 5", ITEM_MAGNET, "s_splayer_item_level_magnet", 4, 1000, true, 600, 5},
        {"short by one", ITEM_MAGNET, "s_splayer_item_level_magnet", 2, 199, false, 199, 2},
        {"level 5 past four prices", ITEM_MAGNET, "s_splayer_item_level_magnet", 5, 1000, false, 1000, 5},
        {"level 5 with a fifth price", ITEM_UNBEATABLE, "s_splayer_item_level_unbeatable", 5, 600, true, 50,
         5},
        {"past a two-price list", ITEM_SLOW, "s_splayer_item_level_slow", 3, 1000, false, 1000, 3},
        {"stored level 0", ITEM_SLOW, "s_splayer_item_level_slow", 0, 1000, false, 1000, 0},
        {"stored level 9", ITEM_BLOW, "s_splayer_item_level_blow", 9, 1000, false, 1000, 9},
        {"jump level 2", ITEM_JUMP, "s_splayer_item_level_jump", 2, 240, true, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the balance and one level are stored; the other keys get their defaults, so no case
        // depends on an earlier one.
        startWith({{"s_splayer_gold", c.balance}, {c.levelKey, c.level}});
        EXPECT_EQ(kernel->itemLevelUp(c.kind), c.result);
        EXPECT_EQ(kernel->getPlayerTotalGold(), c.balanceAfter);
        EXPECT_EQ(onDisk("s_splayer_gold"), c.balanceAfter);
        EXPECT_EQ(onDisk(c.levelKey), c.levelAfter);
    }

    // Kinds that have no levels: nothing charged, true.
    for (ItemType kind : {ITEM_RECOVERY, ITEM_SPRING, ITEM_GOLD}) {
        SCOPED_TRACE(kind);
        startWith({{"s_splayer_gold", 1000}});
        EXPECT_TRUE(kernel->itemLevelUp(kind));
        EXPECT_EQ(onDisk("s_splayer_gold"), 1000);
    }
}

TEST_F(Kernel, RebirthCosts99) {
    // One crystal short of the price. The refusal has to leave the 98 untouched, both in the
    // kernel and on disk.
    startWith({{"s_splayer_gold", 98}});
    EXPECT_FALSE(kernel->ifCanRebirth());
    EXPECT_FALSE(kernel->useGoldsToRebirth());
    EXPECT_EQ(onDisk("s_splayer_gold"), 98);
    kernel->gainGolds(1);
    EXPECT_TRUE(kernel->ifCanRebirth());
    EXPECT_TRUE(kernel->useGoldsToRebirth());
    EXPECT_EQ(kernel->getPlayerTotalGold(), 0);
    EXPECT_EQ(onDisk("s_splayer_gold"), 0);
    // The balance is 0 now, so a second rebirth is refused and nothing goes below zero.
    EXPECT_FALSE(kernel->useGoldsToRebirth());
}

TEST_F(Kernel, TheBestScoreIsStoredOnlyWhenBeaten) {
    // Reads 0 here although nothing is stored. This value alone cannot tell a missing best score
    // from a best score of 0; only the answer of refreshHighestScore does.
    EXPECT_EQ(kernel->getHighestScore(), 0);
    // None stored: even a score of 0 is stored.
    EXPECT_TRUE(kernel->refreshHighestScore());
    EXPECT_EQ(onDisk("s_splayer_highest_score"), 0);
    EXPECT_FALSE(kernel->refreshHighestScore());  // a tie

    kernel->dealWithHeightAndScore(200);  // 100
    EXPECT_TRUE(kernel->refreshHighestScore());
    EXPECT_EQ(kernel->getHighestScore(), 100);
    EXPECT_FALSE(kernel->refreshHighestScore());

    // The run's score starts again at 0 while the best score of 100 stays stored.
    kernel->startANewGame();
    kernel->dealWithHeightAndScore(198);  // 99
    EXPECT_FALSE(kernel->refreshHighestScore());
    EXPECT_EQ(onDisk("s_splayer_highest_score"), 100);
    // The climb adds 2 to the 99 of the same run. Refreshing the best score earlier neither ended
    // the run nor changed its score.
    kernel->dealWithHeightAndScore(4);  // 101
    EXPECT_TRUE(kernel->refreshHighestScore());
    EXPECT_EQ(onDisk("s_splayer_highest_score"), 101);
}

TEST_F(Kernel, TheAccessorTableAndConstants) {
    EXPECT_EQ(GameKernel::s_nINITIAL_BLOOD, 3);
    EXPECT_EQ(GameKernel::s_nITEM_MAX_LEVEL, 5);
    EXPECT_EQ(GameKernel::s_nENERGY_PER_GOLD, 5);
    EXPECT_FLOAT_EQ(GameKernel::s_fFULL_ENERGY_VALUE, 100);
    EXPECT_FLOAT_EQ(GameKernel::s_nSCORE_PER_PIXEL, 0.5f);
    EXPECT_FLOAT_EQ(GameKernel::s_fSUPER_MODE_LAST_TIME, 5);
    EXPECT_FLOAT_EQ(GameKernel::s_nBLOWING_LAST_TIME, 5);
    EXPECT_FLOAT_EQ(GameKernel::s_fAFTER_DAMAGE_UNBEATABLE_TIME, 2);
    // The tests above write these keys as literal text, so a renamed constant would cut stored
    // progress off from the kernel.
    EXPECT_EQ(GameKernel::s_sPLAYER_HIGHEST_SCORE, "s_splayer_highest_score");
    EXPECT_EQ(GameKernel::s_sPLAYER_IF_FIRST_TIME_PLAY, "s_splayer_if_first_time_play");
    kernel->setSpeicalTagY(12);
    // The setter only flips the flag and starts no timed spell.
    kernel->setIfUnbeatable(true);
    kernel->setIfHasJustBeenShot(true);
    EXPECT_FLOAT_EQ(kernel->getSpeicalTagY(), 12);
    EXPECT_TRUE(kernel->getIfUnbeatable());
    EXPECT_TRUE(kernel->getIfHasJustBeenShot());
    EXPECT_EQ(kernel->getGameScene(), &scene);
    // Put back by hand, because the kernel is shared and outlives this test.
    kernel->setIfHasJustBeenShot(false);
}

}  // namespace
