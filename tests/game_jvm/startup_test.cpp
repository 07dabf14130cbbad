// The game's start-up with the real Java host in process: the settings the
// start-up leaves in the engine for a tablet and a phone, the language and
// its override, the preload lists built from a package tree the host lists,
// the welcome scene's back key through the host's dialog, and the real start
// through the host hook rendered offscreen: logo, loading and welcome pictures.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "JvmTestEnv.h"
#include "engine/audio/AudioEngine.h"
#include "engine/media/Image.h"
#include "engine/platform/AppHost.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/AppDelegate.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/LogoScene.h"
#include "game/screens/SceneFlow.h"
#include "game/screens/VisibleRect.h"
#include "game/screens/WelcomeScene.h"
#include "support/platform/QXNDKHelper.h"
#include "support/src/file/QXFileHandle.h"
#include "support/src/localization/QXLocalization.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using engine::Director;

namespace {

// Changes the folder the Java host reads its package files from, by calling the static setter over
// JNI. The asserts return from this helper only, so a missing class or method is recorded as a
// failure while the calling test goes on. Engine search paths are not touched here; callers set
// those separately.
void setHostAssetRoot(const std::string& folder) {
    JNIEnv* env = jvmtest::env();
    jclass files = env->FindClass("com/game/qx/support/QXFileHandle");
    ASSERT_NE(files, nullptr);
    jmethodID set = env->GetStaticMethodID(files, "setAssetRoot", "(Ljava/lang/String;)V");
    ASSERT_NE(set, nullptr);
    env->CallStaticVoidMethod(files, set, env->NewStringUTF(folder.c_str()));
    jvmtest::expectNoPendingException();
    env->DeleteLocalRef(files);
}

// Reads back the strings the host recorded for its latest dialog, in the array's order. A null
// array gives an empty vector: the loop condition tests the reference before GetArrayLength, which
// must not be called on null.
std::vector<std::string> lastDialog() {
    JNIEnv* env = jvmtest::env();
    jclass utils = env->FindClass("com/game/qx/support/QXUtils");
    jmethodID last = env->GetStaticMethodID(utils, "lastDialog", "()[Ljava/lang/String;");
    auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(utils, last));
    std::vector<std::string> out;
    for (jsize i = 0; array && i < env->GetArrayLength(array); ++i)
        out.push_back(QXNDKHelper::jstringToString(env, static_cast<jstring>(env->GetObjectArrayElement(array, i))));
    return out;
}

// The built assets as the package, for the host and the engine alike.
class Game : public ::testing::Test {
protected:
    // Puts every process-wide piece back to a known state, since the JVM, the Director and the
    // singletons outlive a single test. The data folder variable is set before reload() so that
    // the reload already runs with the scratch folder in the environment.
    void SetUp() override {
        setHostAssetRoot(RIBBO_ASSET_DIR);
        ::setenv("RIBBO_DATA_DIR", (jvmtest::scratchDir() + "/engine_data").c_str(), 1);
        engine::UserDefault::getInstance().reload();
        engine::FileUtils::getInstance().setDefaultResourceRootPath(RIBBO_ASSET_DIR);
        Director::getInstance()->reset();
        AppDelegate::setLanguageOverride("");
    }
    // Host settings live in the shared JVM, so the two that tests here change are blanked again;
    // otherwise a tablet flag or a prepared dialog answer would carry over into the next test.
    void TearDown() override {
        Director::getInstance()->reset();
        jvmtest::setHostSetting("ribbo.device.pad", "");
        jvmtest::setHostSetting("ribbo.dialog.answer", "");
    }
    // Each engine frame is followed by the tasks waiting for the host's main thread, so work
    // posted during one frame is done before the next frame starts. Tests that wait on a host
    // reply need several frames for the round trip.
    static void frames(int n) {
        for (int i = 0; i < n; ++i) {
            Director::getInstance()->mainLoop(1.f / 60.f);
            jvmtest::runMainThreadTasks();
        }
    }
};

TEST_F(Game, StartUpSettingsForATabletAndAPhone) {
    const std::string root = engine::FileUtils::getInstance().fullPathForFilename("localization/zh_CN/Localizable.strings");
    ASSERT_FALSE(root.empty());
    // Cuts the known relative name off the resolved path, leaving the asset root with its final
    // slash: "/a/localization/zh_CN/Localizable.strings" becomes "/a/". The expected search paths
    // are built on this prefix.
    const std::string assets = root.substr(0, root.size() - std::string("localization/zh_CN/Localizable.strings").size());
    // The second and third rows share a frame size and differ only in the pad flag, which shows
    // that the flag and not the screen's shape picks the policy. SHOW_ALL keeps the whole 640 x
    // 960 design visible. FIXED_WIDTH keeps 640 across and lets the height follow: a 720 wide
    // frame has scale 720 / 640 = 1.125, so 960 / 1.125 = 853.33 units are visible.
    struct Case {
        const char* pad;
        engine::Size frame;
        engine::ResolutionPolicy policy;
        engine::Size visible;
    } cases[] = {
        {"true", {768.f, 1024.f}, engine::ResolutionPolicy::SHOW_ALL, {640.f, 960.f}},
        {"true", {640.f, 1136.f}, engine::ResolutionPolicy::SHOW_ALL, {640.f, 960.f}},
        {"false", {640.f, 1136.f}, engine::ResolutionPolicy::FIXED_WIDTH, {640.f, 1136.f}},
        {"false", {720.f, 960.f}, engine::ResolutionPolicy::FIXED_WIDTH, {640.f, 853.3333f}},
    };
    // The telemetry start comes after the engine settings and the first scene:
    // what the engine holds when it reports the account tells.
    std::vector<std::string> pathsAtTelemetryStart;
    bool logoPendingAtTelemetryStart = false;
    int telemetryStarts = 0;
    // The sink captures this test's locals by reference, so it must not be called once the body
    // has returned. It ignores reports other than the account one and takes its snapshot inside
    // the callback, the only moment at which the order of the start-up steps can be seen.
    QXTalkingDataHandle::Sink previous = QXTalkingDataHandle::setSink([&](const QXTalkingDataHandle::Report& r) {
        if (r.kind != QXTalkingDataHandle::ReportKind::Account) return;
        ++telemetryStarts;
        pathsAtTelemetryStart = engine::FileUtils::getInstance().getSearchPaths();
        // A scene handed to the Director becomes the running one in the main loop, so one pass
        // with zero elapsed time is made here before looking. With no scene handed over yet, the
        // cast gives null and the flag stays false.
        Director::getInstance()->mainLoop(0.f);
        logoPendingAtTelemetryStart = dynamic_cast<LogoScene*>(Director::getInstance()->getRunningScene()) != nullptr;
    });
    for (const Case& c : cases) {
        Director* d = Director::getInstance();
        d->reset();
        d->setFrameSize(c.frame);
        // Stats, interval and search paths are first set to values the start-up must replace.
        // Without this, the checks below could pass on defaults, or on what the previous case left
        // behind.
        d->setDisplayStats(true);
        d->setAnimationInterval(0.5);
        engine::FileUtils::getInstance().setSearchPaths({"elsewhere"});
        jvmtest::setHostSetting("ribbo.device.pad", c.pad);

        // The three records are cleared for each case, so a report from an earlier row cannot
        // satisfy this one.
        telemetryStarts = 0;
        pathsAtTelemetryStart.clear();
        logoPendingAtTelemetryStart = false;
        ASSERT_TRUE(AppDelegate::applicationDidFinishLaunching());
        EXPECT_EQ(telemetryStarts, 1) << "the telemetry client was told once";
        EXPECT_EQ(d->getResolutionPolicy(), c.policy) << c.pad;
        // The design size stays at 640 x 960 for both policies; only the visible size below
        // depends on the case.
        EXPECT_EQ(d->getDesignResolutionSize().width, 640.f);
        EXPECT_EQ(d->getDesignResolutionSize().height, 960.f);
        EXPECT_NEAR(d->getVisibleSize().width, c.visible.width, 0.01f);
        EXPECT_NEAR(d->getVisibleSize().height, c.visible.height, 0.01f);
        EXPECT_FALSE(d->isDisplayStats());
        EXPECT_DOUBLE_EQ(d->getAnimationInterval(), 1.0 / 60);
        // Vector equality compares order too, so this also fixes the lookup priority: audio first,
        // then the images, then the bare root. The "elsewhere" entry must be gone.
        const std::vector<std::string> expectedPaths = {assets + "audio/", assets + "images/1136x640/", assets};
        EXPECT_EQ(engine::FileUtils::getInstance().getSearchPaths(), expectedPaths);
        EXPECT_EQ(pathsAtTelemetryStart, expectedPaths) << "search paths before the telemetry start";
        EXPECT_TRUE(logoPendingAtTelemetryStart) << "the logo scene was given to the engine before";

        QXLocalization* l10n = QXDefaultLocalization();
        ASSERT_NE(l10n, nullptr);
        EXPECT_EQ(l10n->rootPath(), "localization");
        EXPECT_EQ(l10n->selectedLanguage(), QXLocalization::kLanguageChinese);
        EXPECT_TRUE(l10n->isSupportLocalizedLanguage(QXLocalization::kLanguageChinese)) << "the host lists the folder";
        EXPECT_TRUE(l10n->isSupportLocalizedLanguage(QXLocalization::kLanguageEnglish));
        EXPECT_EQ(QXLocalizedString("loading"), "加载中…") << "read through the host's package files";

        frames(1);
        EXPECT_NE(dynamic_cast<LogoScene*>(d->getRunningScene()), nullptr) << "the first scene";
    }
    QXTalkingDataHandle::setSink(previous);
}

TEST_F(Game, TheLanguageOverrideSelectsARegisteredFolderOnly) {
    // "fr_FR" has no registered folder and falls back to Chinese. "../zh_CN" would lead to a real
    // folder if joined as a path, but it is not a registered name. The empty string means no
    // override, so that row relies on RIBBO_LANG being unset at this point.
    struct Case {
        const char* wanted;
        QXLocalization::Language expected;
        const char* start;
    } cases[] = {
        {"en_US", QXLocalization::kLanguageEnglish, "Start"},
        {"zh_CN", QXLocalization::kLanguageChinese, "开始"},
        {"fr_FR", QXLocalization::kLanguageChinese, "开始"},
        {"../zh_CN", QXLocalization::kLanguageChinese, "开始"},
        {"", QXLocalization::kLanguageChinese, "开始"},
    };
    for (const Case& c : cases) {
        Director::getInstance()->reset();
        AppDelegate::setLanguageOverride(c.wanted);
        ASSERT_TRUE(AppDelegate::applicationDidFinishLaunching());
        EXPECT_EQ(QXDefaultLocalization()->selectedLanguage(), c.expected) << c.wanted;
        EXPECT_EQ(QXLocalizedString("start"), c.start) << c.wanted;
    }
    // Without an explicit choice the environment decides (the launcher's --lang).
    ::setenv("RIBBO_LANG", "en_US", 1);
    // An empty override hands the decision to the environment, which now says en_US. The variable
    // stays set for the next start, where an explicit zh_CN has to beat it.
    AppDelegate::setLanguageOverride("");
    Director::getInstance()->reset();
    ASSERT_TRUE(AppDelegate::applicationDidFinishLaunching());
    EXPECT_EQ(QXDefaultLocalization()->selectedLanguage(), QXLocalization::kLanguageEnglish);
    AppDelegate::setLanguageOverride("zh_CN");
    Director::getInstance()->reset();
    ASSERT_TRUE(AppDelegate::applicationDidFinishLaunching());
    EXPECT_EQ(QXDefaultLocalization()->selectedLanguage(), QXLocalization::kLanguageChinese) << "the choice wins";
    ::unsetenv("RIBBO_LANG");
}

TEST_F(Game, BackgroundStopsTheFrameLoopAndForegroundRestartsIt) {
    Director* d = Director::getInstance();
    engine::AudioEngine::getInstance()->reset();
    engine::AudioEngine::getInstance()->playBackgroundMusic("music/bgm_welcome.mp3");
    // The log is emptied after the music has started, so anything found in it at the end can only
    // come from the background and foreground calls or the frames between them.
    engine::AudioEngine::getInstance()->clearLog();
    AppDelegate::applicationDidEnterBackground();
    EXPECT_FALSE(d->isAnimating());
    const uint64_t before = d->getTotalFrames();
    // The loop is still called while stopped, as a platform timer might do; it must return without
    // counting a frame.
    d->mainLoop(1.f / 60.f);
    EXPECT_EQ(d->getTotalFrames(), before) << "no frames in the background";
    AppDelegate::applicationWillEnterForeground();
    EXPECT_TRUE(d->isAnimating());
    d->mainLoop(1.f / 60.f);
    EXPECT_EQ(d->getTotalFrames(), before + 1);
    // The loop was given 1/60 s, yet the delta reads 0: the first frame after a return drops its
    // elapsed time, so time spent in the background cannot reach the scenes as one large step.
    EXPECT_EQ(d->getDeltaTime(), 0.f) << "the first frame back has no elapsed time";
    EXPECT_TRUE(engine::AudioEngine::getInstance()->getLog().empty()) << "music and sounds are left alone";
}

// A package tree with the preload folders: files come back folder by folder
// in the table's order, each folder's files last one first.
TEST_F(Game, PreloadListsFromThePackageTree) {
    const std::string root = jvmtest::scratchDir() + "/package";
    // The files sit in the tree in ascending name order while the lists expect them reversed
    // within each folder. The file under shop/sub appears in neither expected list, which pins
    // that subfolders are not descended into.
    const char* tree[] = {
        "images/1136x640/layers/shop/a.png",           "images/1136x640/layers/shop/b.png",
        "images/1136x640/layers/shop/c.png",           "images/1136x640/layers/setting/s1.png",
        "images/1136x640/layers/setting/s2.png",       "images/1136x640/scenes/welcome/welcome/w.png",
        "images/1136x640/layers/gold_for_free/g1.png", "images/1136x640/layers/gold_for_free/g2.png",
        "images/1136x640/layers/account/x.png",        "images/1136x640/layers/account/y.png",
        "images/1136x640/layers/player_info/p.png",    "images/1136x640/layers/rebirth/r1.png",
        "images/1136x640/layers/rebirth/r2.png",       "images/1136x640/layers/shop/sub/ignored.png",
    };
    // Files left by an interrupted earlier run would show up in the listing and break the exact
    // comparison, so the tree starts from nothing.
    std::system(("rm -rf '" + root + "'").c_str());
    for (const char* file : tree) {
        std::string path = root + "/" + file;
        // Creates the parent folders and then an empty file. Empty is enough, because the lists
        // are compared by name and no picture is loaded here.
        std::system(("mkdir -p \"$(dirname '" + path + "')\" && : > '" + path + "'").c_str());
    }
    setHostAssetRoot(root);
    const std::string p = "images/1136x640/";
    const std::vector<std::string> welcome = {
        p + "layers/shop/c.png",          p + "layers/shop/b.png",          p + "layers/shop/a.png",
        p + "layers/setting/s2.png",      p + "layers/setting/s1.png",      p + "scenes/welcome/welcome/w.png",
        p + "layers/gold_for_free/g2.png", p + "layers/gold_for_free/g1.png",
    };
    EXPECT_EQ(SceneFlow::welcomePreloadList(), welcome);
    // The guide folder is missing: it adds nothing.
    const std::vector<std::string> game = {
        p + "layers/account/y.png",  p + "layers/account/x.png",  p + "layers/player_info/p.png",
        p + "layers/rebirth/r2.png", p + "layers/rebirth/r1.png", p + "background/scene1.png",
        p + "items/items.png",       p + "ladders/ladders.png",   p + "background/scene3.png",
    };
    EXPECT_EQ(SceneFlow::gamePreloadList(), game);
    // The shipped root has to be back before the next check, which asks the same function for the
    // real package's list. More than ten entries are required rather than an exact list, so adding
    // assets does not break the test.
    setHostAssetRoot(RIBBO_ASSET_DIR);
    EXPECT_GT(SceneFlow::welcomePreloadList().size(), 10u) << "the shipped folders are listed too";
    std::system(("rm -rf '" + root + "'").c_str());
}

TEST_F(Game, TheBackKeySavesThenAsksAndQuitsOnlyOnYes) {
    // This test creates the scene directly and skips the application start, so the search paths
    // that start would set are given by hand.
    engine::FileUtils::getInstance().setSearchPaths({"audio", "images/1136x640"});
    GameKernel* kernel = GameKernel::getInstance();
    // Both key codes count as the back key, and each is paired with a different answer. The save
    // is expected in both rows, the end of the program only with "positive".
    struct Case {
        engine::KeyCode key;
        const char* answer;
        bool quits;
    } cases[] = {
        {engine::KeyCode::KEY_BACK, "negative", false},
        {engine::KeyCode::KEY_BACKSPACE, "positive", true},
    };
    for (const Case& c : cases) {
        Director* d = Director::getInstance();
        d->reset();
        WelcomeScene* scene = WelcomeScene::create();
        ASSERT_NE(scene, nullptr);
        d->runWithScene(scene);
        frames(2);
        // The answer must be in place before the key is queued, because the host reads it when the
        // dialog is raised during the frames that follow.
        jvmtest::setHostSetting("ribbo.dialog.answer", c.answer);
        // A stale stored balance: the back key writes the kernel's own.
        engine::UserDefault::getInstance().setIntegerForKey(GameKernel::s_sPLAYER_GOLD, kernel->getPlayerTotalGold() + 17);
        // Enter goes first to show that the save belongs to the back key. If the kernel holds 500,
        // the store is set to 517; it must still read 517 after Enter and 500 after the back key.
        d->queueKeyReleased(engine::KeyCode::KEY_ENTER);
        frames(3);
        EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(GameKernel::s_sPLAYER_GOLD),
                  kernel->getPlayerTotalGold() + 17)
            << "other keys do nothing";
        d->queueKeyReleased(c.key);
        frames(3);
        EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(GameKernel::s_sPLAYER_GOLD),
                  kernel->getPlayerTotalGold())
            << "saved before asking, whatever the answer";
        const std::vector<std::string> expected = {"Info", "Do you want quit?", "Yes", "No", "true"};
        EXPECT_EQ(lastDialog(), expected);
        EXPECT_EQ(d->hasEnded(), c.quits) << c.answer;
    }
}

// ---- the real start through the host hook, drawn offscreen ------------------

struct Shot {
    engine::Image image;
    float scale = 1.f;
    engine::Vec2 offset;
    // A design-space point's pixel (rows top first).
    uint32_t at(const engine::Vec2& p) const {
        // Design coordinates grow upwards while image rows grow downwards, hence the flip. With
        // scale 0.84375, no offset and 810 rows, the design point (320, 480) lands on x = 270 and
        // y = 809 - 405 = 404.
        int x = static_cast<int>(p.x * scale + offset.x);
        int y = image.getHeight() - 1 - static_cast<int>(p.y * scale + offset.y);
        return image.getPixelRGBA(x, y);
    }
};

// Sums the differences of the three colour channels and leaves out the lowest byte, alpha. The
// range is 0 to 765; 0x102030ff against 0x000000ff gives 16 + 32 + 48 = 96, which passes the
// threshold of 60 used below.
int distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 8; shift < 32; shift += 8) d += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
    return d;
}

// Distinct colours over a coarse grid: a blank or flat frame has one or two.
int colourCount(const engine::Image& image) {
    std::vector<uint32_t> seen;
    for (int y = 0; y < image.getHeight(); y += 16)
        for (int x = 0; x < image.getWidth(); x += 16) {
            // Keeps the upper four bits of each colour channel, so close shades such as 0x12 and
            // 0x1f count as one and slight noise does not raise the count. A 540 x 810 picture
            // gives 34 x 51 = 1734 samples.
            uint32_t c = image.getPixelRGBA(x, y) & 0xf0f0f000u;
            bool known = false;
            for (uint32_t s : seen) known = known || s == c;
            if (!known) seen.push_back(c);
        }
    return static_cast<int>(seen.size());
}

TEST_F(Game, TheHostHookStartsLogoLoadingAndWelcomeAndTheyAreDrawn) {
    // The presentation and the game's hook are both registered before AppHost::init, which is what
    // puts them to use. The test never calls the application start itself.
    engine::installDesktopPresentation();
    ribbo_game_install();
    engine::HostConfig config;
    config.sAssetRoot = RIBBO_ASSET_DIR;
    config.sDataDir = jvmtest::scratchDir() + "/host_data";
    config.bHeadless = true;
    config.sScreenshotPath = jvmtest::scratchDir() + "/unused.png";
    // The waits below add up to at most 6680 frames, so the host's own screenshot frame is not
    // reached and the pictures come from capture() alone.
    config.nScreenshotFrame = 1000000;
    // 540 x 810 has the same 2:3 shape as the 640 x 960 design, so the picture needs no bars at
    // the sides.
    config.nWidth = 540;
    config.nHeight = 810;
    // A machine without a renderer skips the test instead of failing it. exit() runs first so that
    // a half-finished init is not left behind for other tests.
    if (!engine::AppHost::init(config) || !engine::AppHost::presentation()) {
        engine::AppHost::exit();
        GTEST_SKIP() << "no offscreen renderer on this machine";
    }
    Director* d = Director::getInstance();
    // Scale and offset are stored with the pixels, so at() later converts points with the values
    // that applied when the picture was taken.
    auto capture = [&](Shot& shot) {
        ASSERT_TRUE(engine::AppHost::presentation()->capture(shot.image));
        shot.scale = d->getContentScale();
        shot.offset = d->getViewportOffset();
    };
    // Runs at least one frame before asking done(). False means either that the limit was reached
    // or that the host stopped, so callers expecting false cannot tell the two apart.
    auto runUntil = [&](const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (!engine::AppHost::frame()) return false;
            jvmtest::runMainThreadTasks();
            if (done()) return true;
        }
        return false;
    };

    Shot logo, loading, welcome;
    ASSERT_TRUE(runUntil([&] { return d->getTotalFrames() >= 30; }, 40));
    ASSERT_NE(dynamic_cast<LogoScene*>(d->getRunningScene()), nullptr);
    capture(logo);
    ASSERT_TRUE(runUntil([&] { return dynamic_cast<LoadingScene*>(d->getRunningScene()) != nullptr; }, 400));
    // Ties the picture to a frame count divisible by eight. The next such count is at most eight
    // frames away, so a limit of ten is enough.
    ASSERT_TRUE(runUntil([&] { return d->getTotalFrames() % 8 == 0; }, 10));
    // The scene is fetched again because the frames just run could have replaced it; a null here
    // means loading ended before its picture was taken.
    auto* loadingScene = dynamic_cast<LoadingScene*>(d->getRunningScene());
    ASSERT_NE(loadingScene, nullptr);
    EXPECT_GT(loadingScene->getFileList().size(), 10u) << "the welcome list from the package";
    capture(loading);
    ASSERT_TRUE(runUntil([&] { return dynamic_cast<WelcomeScene*>(d->getRunningScene()) != nullptr; }, 3000));
    auto* welcomeScene = dynamic_cast<WelcomeScene*>(d->getRunningScene());
    // The condition is never true, so this simply runs 70 frames before the welcome picture. The
    // same idiom is used for the later fixed waits.
    ASSERT_TRUE(runUntil([] { return false; }, 70) == false);
    capture(welcome);

    const engine::Vec2 centre = VisibleRect::center();
    // Logo: the picture at the centre of a dark frame.
    EXPECT_GT(distance(logo.at(centre), logo.at(engine::Vec2(5.f, 5.f))), 60) << "the logo is drawn";
    // Loading: the frog on its line 80 above the centre, the caption's row.
    EXPECT_GT(distance(loading.at(centre + engine::Vec2(0.f, 180.f)), loading.at(engine::Vec2(5.f, 5.f))), 60)
        << "the frog is drawn over the background";
    EXPECT_GT(colourCount(loading.image), 4);
    // Welcome: the start button stands out from the panel next to it, and the
    // frame is a full picture.
    ASSERT_NE(welcomeScene->getStartButton(), nullptr);
    const engine::Node* start = welcomeScene->getStartButton();
    // at() takes design coordinates, so the button's local point, 30 % up its height, is converted
    // first. The panel's point, 12 units above its lower edge, goes the same way.
    const engine::Vec2 startAt = start->convertToWorldSpace(
        engine::Vec2(start->getContentSize().width / 2.f, start->getContentSize().height * 0.3f));
    const engine::Node* panel = welcomeScene->getPanel();
    const engine::Vec2 panelAt = panel->convertToWorldSpace(engine::Vec2(panel->getContentSize().width * 0.5f, 12.f));
    EXPECT_GT(distance(welcome.at(startAt), welcome.at(panelAt)), 60) << "the start button is drawn on the panel";
    EXPECT_GT(colourCount(welcome.image), 12);

    // Settings over the welcome scene, then the start into a run.
    auto tapAt = [&](const engine::Node* node) {
        const engine::Vec2 p =
            node->convertToWorldSpace(engine::Vec2(node->getContentSize().width / 2.f, node->getContentSize().height / 2.f));
        // Both touches are only queued; they take effect in later frames, so each tap must be
        // followed by a runUntil call.
        d->queueTouch(engine::TouchPhase::BEGAN, p);
        d->queueTouch(engine::TouchPhase::ENDED, p);
    };
    tapAt(engine::ui::findWidgetByName(welcomeScene->getLayout(), "set"));
    ASSERT_FALSE(runUntil([] { return false; }, 60));
    Shot settings;
    capture(settings);
    EXPECT_GT(colourCount(settings.image), 12);
    EXPECT_GT(distance(settings.at(centre), welcome.at(centre)), 30) << "the settings panel is drawn";
    engine::Node* settingLayer = nullptr;
    // The settings layer is recognised by its z-order of 2 among the content layer's children. If
    // several had that order the last would be taken, and changing the order in the scene breaks
    // this lookup.
    for (engine::Node* child : welcomeScene->getContentLayer()->getChildren())
        if (child->getLocalZOrder() == 2) settingLayer = child;
    ASSERT_NE(settingLayer, nullptr);
    tapAt(engine::ui::findWidgetByName(settingLayer, "close"));
    // The closing layer gets 70 frames before the start button is tapped, so the tap is not sent
    // while the settings have only just been told to close.
    ASSERT_FALSE(runUntil([] { return false; }, 70));
    tapAt(welcomeScene->getStartButton());
    ASSERT_TRUE(runUntil([&] { return dynamic_cast<GameScene*>(d->getRunningScene()) != nullptr; }, 3000));
    ASSERT_FALSE(runUntil([] { return false; }, 30));
    Shot run;
    capture(run);
    EXPECT_GT(colourCount(run.image), 12) << "the play scene is drawn";

    // The pictures are written only when the variable names a folder, which helps when a threshold
    // above fails to explain itself.
    if (const char* dir = std::getenv("RIBBO_KEEP_SHOTS")) {
        const std::string keep = dir;
        logo.image.saveToFile(keep + "/logo.png");
        loading.image.saveToFile(keep + "/loading.png");
        welcome.image.saveToFile(keep + "/welcome.png");
        settings.image.saveToFile(keep + "/settings.png");
        run.image.saveToFile(keep + "/run.png");
    }
    engine::AppHost::exit();
}

}  // namespace
