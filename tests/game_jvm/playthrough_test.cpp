// Scripted play-throughs of the whole game with the real Java host in process:
// the first start from the logo to a new best score and the shops, a second
// start on the same data folder, and the same seed giving the same run.
// Every screen change, the sounds on the way and the stored values on disk are
// checked. Input is only what a player gives: taps on widgets found by name,
// tilt as accelerometer readings.
#include <gtest/gtest.h>
#include <jni.h>
#include <stdlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "JvmTestEnv.h"
#include "engine/core/Random.h"
#include "engine/platform/DataDir.h"
#include "engine/ui/Text.h"
#include "game/content/GameDataManager.h"
#include "game/content/ItemManager.h"
#include "game/play/GameKernel.h"
#include "playthrough_support.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using engine::Director;
using playthrough::Player;
using playthrough::played;
using playthrough::Steer;
using playthrough::storedOnDisk;

namespace {

void setHostAssetRoot(const std::string& folder) {
    JNIEnv* env = jvmtest::env();
    jclass files = env->FindClass("com/game/qx/support/QXFileHandle");
    ASSERT_NE(files, nullptr);
    env->CallStaticVoidMethod(files, env->GetStaticMethodID(files, "setAssetRoot", "(Ljava/lang/String;)V"),
                              env->NewStringUTF(folder.c_str()));
    jvmtest::expectNoPendingException();
    env->DeleteLocalRef(files);
}

std::string text(engine::Node* root, const char* name) {
    auto* t = root ? engine::ui::findWidgetByName<engine::ui::Text>(root, name) : nullptr;
    return t ? t->getString() : std::string("<no ") + name + ">";
}

GameScene* playScene() { return dynamic_cast<GameScene*>(Director::getInstance()->getRunningScene()); }
WelcomeScene* welcomeScene() { return dynamic_cast<WelcomeScene*>(Director::getInstance()->getRunningScene()); }

// Frames to wait for a scene behind a loading scene (2 ms each there): the
// pictures load on worker threads, slowly on a busy machine.
const int kLoadingFrames = 20000;

// The kernel's keys (read at use: they live in another unit's static storage).
#define kGold GameKernel::s_sPLAYER_GOLD
#define kBest GameKernel::s_sPLAYER_HIGHEST_SCORE
#define kMagnet GameKernel::s_sPLAYER_ITEM_LEVEL_MAGNET
#define kFirstPlay GameKernel::s_sPLAYER_IF_FIRST_TIME_PLAY

// Runs this program again as a fresh process (its own JVM, kernel and stored
// settings) for the child play-through on `dataDir`, and answers its report.
std::map<std::string, std::string> runChild(const std::string& dataDir, const std::string& seed) {
    const std::string report = dataDir + "/../child_report_" + seed + ".txt";
    std::remove(report.c_str());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("RIBBO_PLAYTHROUGH_DATA", dataDir.c_str(), 1);
        ::setenv("RIBBO_PLAYTHROUGH_SEED", seed.c_str(), 1);
        ::setenv("RIBBO_PLAYTHROUGH_REPORT", report.c_str(), 1);
        const char* argv[] = {"game_jvm_playthrough_test", "--gtest_filter=PlayThrough.ChildRun", nullptr};
        ::execv("/proc/self/exe", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child run failed: " << status;
    std::map<std::string, std::string> out;
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

class PlayThrough : public ::testing::Test {
protected:
    void SetUp() override {
        setHostAssetRoot(RIBBO_ASSET_DIR);
        jvmtest::setHostSetting("ribbo.offers.points", "250");
        // The analytics reports on their way to the telemetry client's sink.
        previousSink = QXTalkingDataHandle::setSink([this](const QXTalkingDataHandle::Report& r) {
            reports.push_back(r);
            if (previousSink) previousSink(r);
        });
    }
    void TearDown() override {
        player.stop();
        QXTalkingDataHandle::setSink(previousSink);
        jvmtest::setHostSetting("ribbo.offers.points", "");
        jvmtest::setHostSetting("ribbo.device.pad", "");
    }
    static std::string freshDataDir(const std::string& name) {
        const std::string dir = jvmtest::scratchDir() + "/" + name;
        std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
        return dir;
    }

    // From the welcome scene's start button to the frog in the air, through
    // the guide when it is due. Answers whether the guide was shown.
    bool startARun() {
        WelcomeScene* welcome = welcomeScene();
        EXPECT_NE(welcome, nullptr);
        if (!welcome) return false;
        player.frames(70);  // the entrance
        player.tap(welcome->getLayout(), "start");
        EXPECT_TRUE(player.runUntil([] { return playScene() != nullptr; }, kLoadingFrames));
        runStart = player.frameCount();
        player.frames(2);
        GuideLayer* guide = playthrough::findLayer<GuideLayer>();
        if (guide) {
            player.frames(30);
            player.tap(guide, "Button");
        }
        // The cannon rises; a tap shoots before the automatic shot.
        EXPECT_TRUE(player.runUntil([] { return playScene() && playScene()->getIsInCannon(); }, 200));
        player.tapAt(engine::Vec2(320.f, 480.f));
        EXPECT_FALSE(playScene()->getIsFrogDown());
        return guide != nullptr;
    }

    // Steers into the gaps until the lives are gone and the rebirth offer shows.
    GameOverLayer* fallUntilTheOffer() {
        player.steer = Steer::FALL;
        player.runUntil([] { return playthrough::findLayer<GameOverLayer>() != nullptr; }, 6000);
        player.steer = Steer::NONE;
        player.frames(60);  // the offer's entrance
        return playthrough::findLayer<GameOverLayer>();
    }

    // The reports since the last call, as "kind:name[=value]".
    std::vector<std::string> takeReports() {
        static const char* kinds[] = {"event", "begin", "completed", "use", "purchase", "account"};
        std::vector<std::string> out;
        for (const auto& r : reports)
            out.push_back(std::string(kinds[static_cast<int>(r.kind)]) + ":" + r.name + (r.value.empty() ? "" : "=" + r.value));
        reports.clear();
        return out;
    }

    Player player;
    long runStart = 0;  // the frame the play scene came
    std::vector<QXTalkingDataHandle::Report> reports;
    QXTalkingDataHandle::Sink previousSink;
};

TEST_F(PlayThrough, FirstStartToANewBestScoreThenTheShops) {
    const std::string data = freshDataDir("first_start");
    ASSERT_TRUE(player.start(data));
    // The seed picks the field: with it, the shipped tables and the play below, the first
    // run earns a crystal revival and the second one the shop's price (the autoplay's first
    // runs earn 89-183 crystals from p10 to p90, so not every seed gives a run that pays).
    engine::Random::getInstance().seed(6);
    GameKernel* kernel = GameKernel::getInstance();

    // Logo, loading, welcome; the welcome music.
    ASSERT_TRUE(player.runUntil([] { return welcomeScene() != nullptr; }, kLoadingFrames));
    player.frames(5);
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"logo", "loading", "welcome"}));
    EXPECT_EQ(played("music/logo.mp3"), 1);
    EXPECT_EQ(playthrough::lastMusic(), "music/bgm_welcome.mp3");
    EXPECT_EQ(engine::UserDefault::getInstance().getFilePath(), data + "/settings.txt");
    bool whole = false;
    std::map<std::string, int> disk = storedOnDisk(data, &whole);
    EXPECT_TRUE(whole) << "the stored settings read back whole";
    EXPECT_EQ(disk.count(kGold), 1u);
    EXPECT_EQ(disk[kGold], 0);
    EXPECT_EQ(disk[kFirstPlay], 0) << "the guide is due";

    // Start: loading, the play scene under the guide, the cannon.
    takeReports();
    player.clearScreens();
    engine::AudioEngine::getInstance()->clearLog();
    EXPECT_TRUE(startARun()) << "the first run starts with the guide";
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"loading", "play", "+guide", "-guide"}));
    EXPECT_EQ(storedOnDisk(data)[kFirstPlay], 1) << "the guide stores that it was seen";
    EXPECT_EQ(played("music/game_scene_shoot.mp3"), 1);
    const int theme = kernel->getGameSceneId();
    EXPECT_EQ(playthrough::lastMusic(), theme == 1 ? "music/bgm_forest.mp3" : "music/bgm_universe.mp3");
    const std::string mission = "game scene 0" + std::to_string(theme);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"begin:" + mission});

    // Climb until the crystals pay for a revival; every crystal is on disk at once.
    // Played as a player does: second jumps, the cannon again after a fall, the
    // recoveries a new player owns spent before the last life goes.
    player.steer = Steer::PLAY;
    engine::Node* hud = playScene()->getPlayerInfoPanel().getRoot();
    const int recoveriesOwned = kernel->getBloodItemNumber();
    ASSERT_TRUE(player.runUntil(
        [&] {
            if (playScene()->getIsInCannon() && player.frameCount() % 30 == 0) player.tapAt(engine::Vec2(320.f, 480.f));
            engine::ui::Widget* blood = engine::ui::findWidgetByName(hud, "blood");
            if (kernel->getPlayerBlood() == 1 && kernel->getBloodItemNumber() > 0 && blood && blood->isVisibleInTree())
                player.tap(hud, "blood");
            return kernel->getPlayerTotalGold() >= GameDataManager::s_nREBIRTH_COST || playScene()->getIsGameOver();
        },
        40000));
    ASSERT_GE(kernel->getPlayerTotalGold(), GameDataManager::s_nREBIRTH_COST)
        << "climbed to " << kernel->getCurrentHeight() << " with " << kernel->getPlayerTotalGold() << " crystals, "
        << kernel->getPlayerBlood() << " lives left";
    EXPECT_GT(kernel->getScore(), 0);
    EXPECT_EQ(storedOnDisk(data)[kGold], kernel->getPlayerTotalGold());
    EXPECT_GE(played("music/game_scene_gain_gold.mp3"), GameDataManager::s_nREBIRTH_COST);
    const std::vector<std::string> uses(static_cast<size_t>(recoveriesOwned - kernel->getBloodItemNumber()),
                                        "use:recovery");
    EXPECT_EQ(takeReports(), uses) << "each recovery spent is reported";

    // Death: the offer, paid with crystals, the countdown, the run goes on.
    player.clearScreens();
    engine::AudioEngine::getInstance()->clearLog();
    GameOverLayer* offer = fallUntilTheOffer();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"+rebirth"}));
    const int goldBefore = kernel->getPlayerTotalGold();
    EXPECT_EQ(text(offer, "allnumber"), std::to_string(goldBefore));
    EXPECT_EQ(played("music/relive.mp3"), 1) << "the offer's sound";
    engine::AudioEngine::getInstance()->clearLog();
    player.tap(offer, "button");
    ASSERT_TRUE(player.runUntil([] { return !playScene()->getIsPaused(); }, 400)) << "the countdown ends";
    EXPECT_EQ(kernel->getPlayerTotalGold(), goldBefore - GameDataManager::s_nREBIRTH_COST);
    EXPECT_EQ(storedOnDisk(data)[kGold], goldBefore - GameDataManager::s_nREBIRTH_COST);
    EXPECT_EQ(kernel->getPlayerBlood(), GameKernel::s_nINITIAL_BLOOD);
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"+rebirth", "-rebirth"}));

    // A little more climbing, a second death, closed: the results.
    player.clearScreens();
    player.steer = Steer::CLIMB;
    player.runUntil([] { return playScene()->getIsGameOver(); }, 600);
    offer = fallUntilTheOffer();
    ASSERT_NE(offer, nullptr);
    const int score = kernel->getScore();
    const int gold = kernel->getPlayerTotalGold();
    engine::AudioEngine::getInstance()->clearLog();
    player.tap(offer, "close");
    player.frames(400);  // the panel and the counting
    AccountLayer* results = playthrough::findLayer<AccountLayer>();
    ASSERT_NE(results, nullptr);
    // A long run counts up for longer: on until the shown score has stood still for half a second.
    int shown = -1, still = 0;
    player.runUntil(
        [&] {
            still = results->getShownScore() == shown ? still + 1 : 0;
            shown = results->getShownScore();
            return still >= 30;
        },
        3000);
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"+rebirth", "-rebirth", "+results"}));
    EXPECT_EQ(takeReports(), (std::vector<std::string>{"completed:" + mission, "event:score=" + std::to_string(score),
                                                       "event:crystal gained=" + std::to_string(kernel->getPlayerGold())}));
    EXPECT_EQ(results->getShownScore(), score);
    EXPECT_EQ(text(results, "fraction"), std::to_string(score));
    EXPECT_EQ(text(results, "fraction_best"), "0") << "the best before this run";
    EXPECT_EQ(played("music/best_score.mp3"), 1);
    disk = storedOnDisk(data);
    EXPECT_EQ(disk[kBest], score);
    EXPECT_EQ(disk[kGold], gold);

    // Again: a new run at once, no guide; pause, home.
    player.clearScreens();
    player.tap(results, "again");
    ASSERT_TRUE(player.runUntil([] { return playScene() != nullptr && playScene()->getIsInCannon(); }, 300));
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"play"}));
    EXPECT_EQ(kernel->getScore(), 0);
    player.tapAt(engine::Vec2(320.f, 480.f));
    player.steer = Steer::PLAY;
    ASSERT_TRUE(player.runUntil(
        [&] {
            if (playScene()->getIsInCannon() && player.frameCount() % 30 == 0) player.tapAt(engine::Vec2(320.f, 480.f));
            return kernel->getPlayerTotalGold() >= 80 || playScene()->getIsGameOver();
        },
        40000));
    ASSERT_FALSE(playScene()->getIsGameOver())
        << "the second run climbs to the shop's price; climbed to " << kernel->getCurrentHeight() << " with "
        << kernel->getPlayerTotalGold() << " crystals";
    player.steer = Steer::NONE;
    engine::AudioEngine::getInstance()->clearLog();
    player.tap(playScene()->getPlayerInfoPanel().getRoot(), "pause");
    PauseLayer* pause = playthrough::findLayer<PauseLayer>();
    ASSERT_NE(pause, nullptr);
    EXPECT_TRUE(playScene()->getIsPaused());
    player.frames(30);
    player.tap(pause->getLayout(), "home");
    ASSERT_TRUE(player.runUntil([] { return welcomeScene() != nullptr; }, kLoadingFrames));
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"play", "+pause", "loading", "welcome"}));
    EXPECT_EQ(playthrough::lastMusic(), "music/bgm_welcome.mp3");
    EXPECT_GE(played("music/button.mp3"), 2);
    const int shopGold = kernel->getPlayerTotalGold();
    EXPECT_EQ(storedOnDisk(data)[kGold], shopGold) << "saved on the way home";
    ASSERT_GE(shopGold, 80);
    ASSERT_LT(shopGold - 80, 200) << "the second upgrade must be out of reach";

    // The shop: the magnet up one level, then too few crystals for the next.
    player.clearScreens();
    player.frames(70);
    player.tap(welcomeScene()->getLayout(), "shop");
    player.frames(60);
    ShoppingLayer* shop = playthrough::findLayer<ShoppingLayer>();
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(text(shop, "number_1"), "80");
    engine::AudioEngine::getInstance()->clearLog();
    player.tap(shop, "Button_1");
    EXPECT_EQ(kernel->getMagnetItemLevel(), 2);
    EXPECT_EQ(played("music/buy_item_success.mp3"), 1);
    EXPECT_EQ(text(shop, "all_crystal_number"), std::to_string(shopGold - 80));
    EXPECT_EQ(text(shop, "number_1"), "200");
    disk = storedOnDisk(data);
    EXPECT_EQ(disk[kMagnet], 2);
    EXPECT_EQ(disk[kGold], shopGold - 80);
    player.frames(30);
    player.tap(shop, "Button_1");
    EXPECT_EQ(kernel->getMagnetItemLevel(), 2) << "too few crystals";
    EXPECT_EQ(played("music/buy_item_success.mp3"), 1);
    player.frames(60);
    GoldForFreeLayer* more = playthrough::findLayer<GoldForFreeLayer>();
    ASSERT_NE(more, nullptr);

    // Free crystals: the simulated video plays, its points are credited and stored.
    takeReports();
    player.tap(more, "button_get");
    EXPECT_EQ(takeReports(), std::vector<std::string>{"event:video=clicked"});
    const int credited = shopGold - 80 + 250;
    ASSERT_TRUE(player.waitUntil([&] { return kernel->getPlayerTotalGold() == credited; }, 15000));
    EXPECT_EQ(storedOnDisk(data)[kGold], credited);
    EXPECT_TRUE(player.waitUntil([&] { return text(more, "number_all_crystal") == std::to_string(credited); }, 15000));
    player.frames(30);
    player.tap(more, "button_close");
    player.frames(60);
    EXPECT_EQ(playthrough::findLayer<GoldForFreeLayer>(), nullptr);
    // Back on the welcome scene: the shop again, now the upgrade is paid for.
    player.tap(welcomeScene()->getLayout(), "shop");
    player.frames(60);
    shop = playthrough::findLayer<ShoppingLayer>();
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(text(shop, "all_crystal_number"), std::to_string(credited));
    player.tap(shop, "Button_1");
    EXPECT_EQ(kernel->getMagnetItemLevel(), 3);
    EXPECT_EQ(played("music/buy_item_success.mp3"), 2);
    disk = storedOnDisk(data);
    EXPECT_EQ(disk[kMagnet], 3);
    EXPECT_EQ(disk[kGold], credited - 200);
    EXPECT_EQ(player.hudFaults(), std::vector<std::string>{});
    player.stop();

    // A second start of the program on the same data: no guide, the progress kept.
    const std::map<std::string, std::string> second = runChild(data, "5");
    ASSERT_EQ(second.count("end"), 1u) << "the second start played to its results";
    EXPECT_EQ(second.at("guide"), "0");
    EXPECT_EQ(second.at("gold"), std::to_string(credited - 200));
    EXPECT_EQ(second.at("magnet"), "3");
    EXPECT_EQ(second.at("best"), std::to_string(score));
    EXPECT_EQ(second.at("shown_best"), std::to_string(score)) << "the results show the first start's best";
    EXPECT_EQ(player.screens(),
              (std::vector<std::string>{"+shop", "-shop", "+freecrystals", "-freecrystals", "+shop"}));
}


// The other ways between the screens: the settings layer, the results' item
// shop with a purchase, home from the results, a consumable used in a run,
// the back key's pause and continue, and again from the pause layer.
TEST_F(PlayThrough, ResultsShopHomeAConsumableAndAgainFromThePause) {
    const std::string data = freshDataDir("other_ways");
    ASSERT_TRUE(player.start(data));
    engine::Random::getInstance().seed(77);
    GameKernel* kernel = GameKernel::getInstance();
    ASSERT_TRUE(player.runUntil([] { return welcomeScene() != nullptr; }, kLoadingFrames));
    player.frames(70);

    // Settings open over the welcome scene and close again.
    player.clearScreens();
    engine::AudioEngine::getInstance()->clearLog();
    player.tap(welcomeScene()->getLayout(), "set");
    player.frames(60);
    SettingLayer* settings = playthrough::findLayer<SettingLayer>();
    ASSERT_NE(settings, nullptr);
    player.tap(settings, "close");
    player.frames(60);
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"+settings", "-settings"}));
    EXPECT_EQ(played("music/button.mp3"), 1) << "the settings button is silent, its close clicks";

    // A run to 70 crystals, its end, the results.
    EXPECT_TRUE(startARun());
    player.steer = Steer::CLIMB;
    ASSERT_TRUE(player.runUntil([&] { return kernel->getPlayerTotalGold() >= 70 || playScene()->getIsGameOver(); },
                                20000));
    GameOverLayer* offer = fallUntilTheOffer();
    ASSERT_NE(offer, nullptr);
    player.tap(offer, "close");
    player.frames(400);
    AccountLayer* results = playthrough::findLayer<AccountLayer>();
    ASSERT_NE(results, nullptr);

    // The item shop: one recovery bought, stored at once, reported.
    const int gold = kernel->getPlayerTotalGold();
    ASSERT_GE(gold, 60) << "two recoveries affordable";
    const int recoveries = kernel->getBloodItemNumber();
    player.clearScreens();
    takeReports();
    player.tap(results, "shop");
    player.frames(30);
    ItemShopLayer* items = playthrough::findLayer<ItemShopLayer>();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(text(items, "Label_1"), std::to_string(recoveries));
    player.tap(items, "button_1");
    EXPECT_EQ(kernel->getBloodItemNumber(), recoveries + 1);
    EXPECT_EQ(text(items, "Label_1"), std::to_string(recoveries + 1));
    EXPECT_EQ(text(items, "Label_20"), std::to_string(gold - 30));
    std::map<std::string, int> disk = storedOnDisk(data);
    EXPECT_EQ(disk[kGold], gold - 30);
    EXPECT_EQ(disk[GameKernel::s_sPLAYER_ITEM_BLOOD], recoveries + 1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"purchase:recovery"});
    player.tap(items, "close");
    player.frames(10);

    // Home from the results: loading, welcome, its music; the progress kept.
    player.tap(results, "home");
    ASSERT_TRUE(player.runUntil([] { return welcomeScene() != nullptr; }, kLoadingFrames));
    EXPECT_EQ(player.screens(),
              (std::vector<std::string>{"+itemshop", "-itemshop", "loading", "welcome"}));
    EXPECT_EQ(playthrough::lastMusic(), "music/bgm_welcome.mp3");
    EXPECT_EQ(storedOnDisk(data)[kGold], gold - 30);

    // A second run without the guide: a rush used from the HUD.
    player.clearScreens();
    EXPECT_FALSE(startARun());
    player.frames(90);  // the cannon's firing pose brings the buttons back
    // A rush waits, as a player would, until no other effect is on the frog.
    ItemManager* effects = ItemManager::getInstance();
    ASSERT_TRUE(player.runUntil([&] { return !effects->getIsInEffect() && !effects->getIsRushing() &&
                                             !kernel->getIsOnsuperMode(); }, 1200));
    const int rushes = kernel->getRushItemNumber();
    takeReports();
    player.tap(playScene()->getPlayerInfoPanel().getRoot(), "sprint");
    EXPECT_EQ(kernel->getRushItemNumber(), rushes - 1);
    EXPECT_EQ(takeReports(), std::vector<std::string>{"use:rush"});
    EXPECT_EQ(text(playScene()->getPlayerInfoPanel().getRoot(), "sprint_number"), std::to_string(rushes - 1));

    // The back key pauses, continue resumes; again from the pause is a new run at once.
    Director::getInstance()->queueKeyReleased(engine::KeyCode::KEY_BACK);
    player.frames(2);
    PauseLayer* pause = playthrough::findLayer<PauseLayer>();
    ASSERT_NE(pause, nullptr);
    player.frames(30);
    player.tap(pause->getLayout(), "continue");
    player.frames(30);
    EXPECT_FALSE(playScene()->getIsPaused());
    player.tap(playScene()->getPlayerInfoPanel().getRoot(), "pause");
    pause = playthrough::findLayer<PauseLayer>();
    ASSERT_NE(pause, nullptr);
    player.frames(30);
    GameScene* before = playScene();
    player.tap(pause->getLayout(), "again");
    ASSERT_TRUE(player.runUntil([&] { return playScene() && playScene() != before; }, 60));
    player.frames(2);
    EXPECT_EQ(kernel->getScore(), 0);
    EXPECT_EQ(playthrough::findLayer<GuideLayer>(), nullptr);
    EXPECT_EQ(storedOnDisk(data)[GameKernel::s_sPLAYER_ITEM_RUSH], rushes - 1) << "saved on the way";
    EXPECT_EQ(player.screens(), (std::vector<std::string>{"loading", "play", "+pause", "-pause", "+pause", "play"}));
    EXPECT_EQ(player.hudFaults(), std::vector<std::string>{});
}

// Every screen works on a phone's tall screen, the host's default window and
// a tablet (the whole design area shown, with bars): settings, a run from the
// guide through the rebirth offer to its results, the item shop, again, the
// pause with continue and home, the shop and the free crystals. Each tap lands
// on a shown button whose centre is on the screen, every button of the screen
// tapped on is on the screen too, and its layout covers the whole screen.
TEST_F(PlayThrough, EveryScreenWorksOnTallAndTabletScreens) {
    struct Case {
        int width, height;
        const char* pad;  // the host's device setting: "true" is a tablet
        float visibleHeight;
    } cases[] = {{640, 1136, "false", 1136.f}, {540, 810, "false", 960.f}, {768, 1024, "true", 960.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        jvmtest::setHostSetting("ribbo.device.pad", c.pad);
        ASSERT_TRUE(player.start(freshDataDir("screen_" + std::to_string(c.height)), c.width, c.height));
        engine::Random::getInstance().seed(static_cast<uint64_t>(c.height));
        GameKernel* kernel = GameKernel::getInstance();
        ASSERT_TRUE(player.runUntil([] { return welcomeScene() != nullptr; }, kLoadingFrames));
        EXPECT_EQ(playthrough::visibleRect().size.width, 640.f);
        EXPECT_EQ(playthrough::visibleRect().size.height, c.visibleHeight);
        player.clearScreens();
        player.frames(70);
        player.tap(welcomeScene()->getLayout(), "set");
        player.frames(60);
        ASSERT_NE(playthrough::findLayer<SettingLayer>(), nullptr);
        player.tap(playthrough::findLayer<SettingLayer>(), "close");
        player.frames(60);

        // A first run: the guide, the cannon, a climb, the falls to the offer, closed.
        EXPECT_TRUE(startARun());
        player.steer = Steer::CLIMB;
        player.runUntil([] { return playScene()->getIsGameOver(); }, 300);
        GameOverLayer* offer = fallUntilTheOffer();
        ASSERT_NE(offer, nullptr);
        player.tap(offer, "close");
        player.frames(400);
        AccountLayer* results = playthrough::findLayer<AccountLayer>();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->getShownScore(), kernel->getScore());
        player.tap(results, "shop");
        player.frames(30);
        ASSERT_NE(playthrough::findLayer<ItemShopLayer>(), nullptr);
        player.tap(playthrough::findLayer<ItemShopLayer>(), "close");
        player.frames(10);

        // Again: the HUD's pause, continue, pause, home.
        player.tap(results, "again");
        ASSERT_TRUE(player.runUntil([] { return playScene() != nullptr && playScene()->getIsInCannon(); }, 300));
        player.tapAt(engine::Vec2(320.f, 300.f));
        player.frames(90);
        player.tap(playScene()->getPlayerInfoPanel().getRoot(), "pause");
        ASSERT_NE(playthrough::findLayer<PauseLayer>(), nullptr);
        player.frames(30);
        player.tap(playthrough::findLayer<PauseLayer>()->getLayout(), "continue");
        player.frames(30);
        EXPECT_FALSE(playScene()->getIsPaused());
        player.tap(playScene()->getPlayerInfoPanel().getRoot(), "pause");
        ASSERT_NE(playthrough::findLayer<PauseLayer>(), nullptr);
        player.frames(30);
        player.tap(playthrough::findLayer<PauseLayer>()->getLayout(), "home");
        ASSERT_TRUE(player.runUntil([] { return welcomeScene() != nullptr; }, kLoadingFrames));

        // The shop, its way to the free crystals and back; the shop again, closed.
        player.frames(70);
        player.tap(welcomeScene()->getLayout(), "shop");
        player.frames(60);
        ASSERT_NE(playthrough::findLayer<ShoppingLayer>(), nullptr);
        player.tap(playthrough::findLayer<ShoppingLayer>(), "add_crystal");
        player.frames(60);
        ASSERT_NE(playthrough::findLayer<GoldForFreeLayer>(), nullptr);
        player.tap(playthrough::findLayer<GoldForFreeLayer>(), "button_close");
        player.frames(60);
        player.tap(welcomeScene()->getLayout(), "shop");
        player.frames(60);
        ASSERT_NE(playthrough::findLayer<ShoppingLayer>(), nullptr);
        player.tap(playthrough::findLayer<ShoppingLayer>(), "close");
        player.frames(60);
        EXPECT_EQ(player.screens(),
                  (std::vector<std::string>{"+settings", "-settings", "loading", "play", "+guide", "-guide", "+rebirth",
                                            "-rebirth", "+results", "+itemshop", "-itemshop", "play", "+pause",
                                            "-pause", "+pause", "loading", "welcome", "+shop", "-shop",
                                            "+freecrystals", "-freecrystals", "+shop", "-shop"}));
        EXPECT_GT(kernel->getHighestScore(), 0);
        EXPECT_EQ(player.hudFaults(), std::vector<std::string>{});
        player.stop();
    }
}

// The same seed and the same input give the same run in two processes; another
// seed gives another run (so the comparison can fail).
TEST_F(PlayThrough, TheSameSeedGivesTheSameRun) {
    struct Case {
        const char* folder;
        const char* seed;
    } cases[] = {{"seed_a", "424242"}, {"seed_b", "424242"}, {"seed_c", "99"}};
    std::vector<std::map<std::string, std::string>> runs;
    for (const Case& c : cases) {
        runs.push_back(runChild(freshDataDir(c.folder), c.seed));
        ASSERT_EQ(runs.back().count("end"), 1u) << c.folder;
        EXPECT_EQ(runs.back().at("guide"), "1") << "a first start";
        EXPECT_GT(std::stoi(runs.back().at("score")), 0);
    }
    for (const char* key : {"theme", "score", "height", "crystals", "frames"})
        EXPECT_EQ(runs[0].at(key), runs[1].at(key)) << key;
    EXPECT_NE(runs[0].at("score") + "/" + runs[0].at("height"), runs[2].at("score") + "/" + runs[2].at("height"));
}

// Where a player taps the widget: its centre, in design space.
engine::Vec2 centreOf(engine::Node* root, const char* name) {
    engine::ui::Widget* w = engine::ui::findWidgetByName(root, name);
    EXPECT_NE(w, nullptr) << name;
    if (!w) return engine::Vec2();
    return w->convertToWorldSpace(engine::Vec2(w->getContentSize().width / 2, w->getContentSize().height / 2));
}

bool inside(engine::Node* root, const char* name, const engine::Vec2& p) {
    engine::ui::Widget* w = engine::ui::findWidgetByName(root, name);
    if (!w) return false;
    const engine::Vec2 lo = w->convertToWorldSpace(engine::Vec2::ZERO);
    const engine::Vec2 hi = w->convertToWorldSpace(engine::Vec2(w->getContentSize().width, w->getContentSize().height));
    return p.x >= std::min(lo.x, hi.x) && p.x <= std::max(lo.x, hi.x) && p.y >= std::min(lo.y, hi.y) &&
           p.y <= std::max(lo.y, hi.y);
}

// The real host program, killed with SIGKILL in the middle of a run, keeps
// every value it had stored: the file on disk reads back whole, in our own
// reading and in the engine's, with nothing older than what was seen before.
TEST_F(PlayThrough, AKilledHostLosesNothingStoredBeforeTheKill) {
    // Where the start button and the guide's button are, from the loaded layouts.
    ASSERT_TRUE(player.start(freshDataDir("positions")));
    ASSERT_TRUE(player.runUntil([] { return welcomeScene() != nullptr; }, kLoadingFrames));
    player.frames(70);
    const engine::Vec2 start = centreOf(welcomeScene()->getLayout(), "start");
    player.tap(welcomeScene()->getLayout(), "start");
    ASSERT_TRUE(player.runUntil([] { return playthrough::findLayer<GuideLayer>() != nullptr; }, kLoadingFrames));
    const engine::Vec2 guide = centreOf(playthrough::findLayer<GuideLayer>(), "Button");
    // Neither point may press a HUD button once the run is on.
    engine::Node* hud = playScene()->getPlayerInfoPanel().getRoot();
    for (const char* button : {"pause", "blood", "sprint", "invincible"})
        for (const engine::Vec2& p : {start, guide}) ASSERT_FALSE(inside(hud, button, p)) << button;
    player.stop();

    // Both taps every quarter second for a minute: whichever screen is up takes its own.
    const std::string script = jvmtest::scratchDir() + "/kill_input.txt";
    {
        std::ofstream out(script);
        for (int f = 1; f < 3600; f += 15) out << f << " tap " << start.x << " " << start.y << "\n";
        for (int f = 8; f < 3600; f += 15) out << f << " tap " << guide.x << " " << guide.y << "\n";
    }
    // Milliseconds after the guide's flag reached the disk (the run is on).
    for (int delay : {150, 2000}) {
        SCOPED_TRACE(delay);
        const std::string data = freshDataDir("killed_" + std::to_string(delay));
        const std::string home = data + "_home";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("RIBBO_INPUT_SCRIPT", script.c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home + "/xdg").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            const std::string log = data + "_host.log";
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            const char* argv[] = {RIBBO_HOST_LAUNCHER, "--headless", "--data", data.c_str(), nullptr};
            ::execv(RIBBO_HOST_LAUNCHER, const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        std::map<std::string, int> seen;
        bool running = false;
        auto poll = [&] {
            bool whole = false;
            std::map<std::string, int> now = storedOnDisk(data, &whole);
            if (whole) seen = now;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!running && std::chrono::steady_clock::now() < until) {
            poll();
            running = seen.count(kFirstPlay) && seen[kFirstPlay] == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        while (running && std::chrono::steady_clock::now() < killAt) poll();
        poll();
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(running) << "the host never got into a run; see " << data << "_host.log";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "it was still running when killed";

        std::ifstream logFile(data + "_host.log");
        const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        EXPECT_NE(log.find("engine: replaying"), std::string::npos) << log;
        EXPECT_NE(log.find("mission begin"), std::string::npos) << "a run had begun";
        std::fprintf(stderr, "killed %d ms into the run: %d crystals stored\n", delay, seen[kGold]);

        bool whole = false;
        const std::map<std::string, int> after = storedOnDisk(data, &whole);
        ASSERT_TRUE(whole) << "the stored file reads back whole";
        for (const auto& [key, value] : seen) {
            ASSERT_EQ(after.count(key), 1u) << key;
            if (key == kGold)
                EXPECT_GE(after.at(key), value) << "crystals only grow during a run";
            else
                EXPECT_EQ(after.at(key), value) << key;
        }
        // The engine's own reading of the folder, as the next start does it.
        engine::setDataDirectory(data);
        EXPECT_TRUE(engine::UserDefault::getInstance().reload());
        for (const auto& [key, value] : after) EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(key, -7), value) << key;
    }
}

// A fresh process on the data folder the parent names: what it finds at the
// welcome scene, whether the guide shows, and one seeded run steered by the
// same input to its end, reported as key=value lines.
TEST_F(PlayThrough, ChildRun) {
    const char* data = std::getenv("RIBBO_PLAYTHROUGH_DATA");
    if (!data) GTEST_SKIP() << "run by the other play-throughs as a fresh process";
    std::ofstream report(std::getenv("RIBBO_PLAYTHROUGH_REPORT"));
    ASSERT_TRUE(player.start(data));
    GameKernel* kernel = GameKernel::getInstance();
    ASSERT_TRUE(player.runUntil([] { return welcomeScene() != nullptr; }, kLoadingFrames));
    report << "gold=" << kernel->getPlayerTotalGold() << "\nmagnet=" << kernel->getMagnetItemLevel()
           << "\nbest=" << kernel->getHighestScore() << "\n";
    engine::Random::getInstance().seed(std::strtoull(std::getenv("RIBBO_PLAYTHROUGH_SEED"), nullptr, 10));
    report << "guide=" << (startARun() ? 1 : 0) << "\n";
    const int theme = kernel->getGameSceneId();
    // Climbs for twenty seconds, then steers into the gaps to the end.
    player.steer = Steer::CLIMB;
    player.runUntil([] { return playScene()->getIsGameOver(); }, 1200);
    GameOverLayer* offer = fallUntilTheOffer();
    ASSERT_NE(offer, nullptr);
    report << "theme=" << theme << "\nscore=" << kernel->getScore() << "\nheight=" << kernel->getCurrentHeight()
           << "\ncrystals=" << kernel->getPlayerGold() << "\nframes=" << player.frameCount() - runStart << "\n";
    player.tap(offer, "close");
    player.frames(400);
    AccountLayer* results = playthrough::findLayer<AccountLayer>();
    ASSERT_NE(results, nullptr);
    report << "shown_best=" << text(results, "fraction_best") << "\nstored_best=" << storedOnDisk(data)[kBest]
           << "\nend=1\n";
}

}  // namespace
