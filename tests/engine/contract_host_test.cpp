// What the host and the engine must agree on: the asset root handed to the
// engine is the folder every listed asset resolves into, under every
// spelling the game uses (one texture per picture, sheets included); a trip
// to the background costs no time; and unscheduling from static destructors
// after the engine has shut down is harmless.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/events/EventDispatcher.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/AppHost.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

const std::string kMedia = std::string(RIBBO_TEST_DATA_DIR) + "/media";

// The folders are created first because copy_file does not make them. Errors are thrown, so a
// missing source picture fails the test during set-up.
void copyFile(const std::string& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Binary mode keeps the size on disk equal to the text's length. The temporary stream closes at
// the end of the statement, so the file is complete on return.
void writeText(const fs::path& to, const std::string& text) {
    fs::create_directories(to.parent_path());
    std::ofstream(to, std::ios::binary) << text;
}

class HostContract : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes running side by side apart, and a
    // folder left over under the same id is deleted first. The host is not started here; that is
    // left to the tests, since they differ in root and configuration.
    void SetUp() override {
        m_root = fs::path(::testing::TempDir()) / ("ribbo_host_contract_" + std::to_string(getpid()));
        fs::remove_all(m_root);
        // A small package: the music folder, the pictures folder with a sheet,
        // tables at the root.
        writeText(m_root / "audio/music/bgm.mp3", "not really music");
        copyFile(kMedia + "/rgba_2x2.png", m_root / "images/1136x640/loading/cover.png");
        copyFile(kMedia + "/sheet.plist", m_root / "images/1136x640/items/sheet.plist");
        copyFile(kMedia + "/sheet.png", m_root / "images/1136x640/items/sheet.png");
        writeText(m_root / "localization/game_data/table.txt", "1,2,3");
        writeText(m_root / "only_at_root.txt", "root");
        AppHost::setLaunchHandler([] {
            FileUtils::getInstance().setSearchPaths({"audio", "images/1136x640"});
            Director::getInstance()->runWithScene(Scene::create());
            return true;
        });
        AppHost::setBackgroundHandlers(nullptr, nullptr);
    }
    void TearDown() override {
        // The tests also call exit() themselves, so this may be a second call. It is here for a
        // test that a failed ASSERT ended early.
        AppHost::exit();
        AppHost::setLaunchHandler(nullptr);
        AppHost::setBackgroundHandlers(nullptr, nullptr);
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->reset();
        FileUtils::getInstance().setSearchPaths({});
        FileUtils::getInstance().setDefaultResourceRootPath(".");
        std::error_code ec;
        // The error_code form reports a failure instead of throwing, so leftovers cannot break the
        // tear-down. The data folder lies beside the root and needs its own call.
        fs::remove_all(m_root, ec);
        fs::remove_all(m_root.string() + "_data", ec);
    }
    // The data folder is a sibling of the asset root, not inside it, so nothing written there can
    // turn up in listing().
    HostConfig config(const std::string& assetRoot) {
        HostConfig c;
        c.sAssetRoot = assetRoot;
        c.sDataDir = (m_root.string() + "_data");
        c.bHeadless = true;
        return c;
    }
    // The package as the host lists it: every file, named from the root.
    std::vector<std::string> listing() const {
        // The directory walk also yields folders, which the filter drops, and its order is
        // unspecified, so callers must not depend on it.
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(m_root))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), m_root).generic_string());
        return names;
    }
    void pictureSpellings(const std::string& root);
    fs::path m_root;
};

TEST_F(HostContract, EveryListedAssetResolvesIntoTheRootTheHostGave) {
    // The host may hand the root over absolute, with a trailing slash, or
    // relative to the working folder.
    const std::string absolute = m_root.string();
    // Relative to the working folder at this moment; the process must not change folder before the
    // host has used it.
    const std::string relative = fs::relative(m_root, fs::current_path()).string();
    const std::vector<std::string> roots = {absolute, absolute + "/", relative};
    for (const std::string& root : roots) {
        SCOPED_TRACE(root);
        ASSERT_TRUE(AppHost::init(config(root)));
        const std::string engineRoot = FileUtils::getInstance().getDefaultResourceRootPath();
        // Compares the folders themselves, not their spelling, since the engine may keep the root
        // in another form than the one handed over.
        EXPECT_TRUE(fs::equivalent(engineRoot, m_root));
        EXPECT_TRUE(fs::equivalent(FileUtils::getInstance().getSearchPaths().back(), m_root))
            << "the root is the last place looked in";
        const std::vector<std::string> names = listing();
        // The six files written by SetUp(). An empty listing would otherwise let the loop below
        // pass without checking anything.
        ASSERT_EQ(names.size(), 6u);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string full = FileUtils::getInstance().fullPathForFilename(name);
            ASSERT_FALSE(full.empty());
            EXPECT_TRUE(fs::equivalent(full, m_root / name)) << full;
            // Equal sizes show that the file was read whole, with nothing appended.
            EXPECT_EQ(FileUtils::getInstance().getDataFromFile(name).size(), fs::file_size(m_root / name));
        }
        AppHost::exit();
    }
}

TEST_F(HostContract, APictureIsOneTextureUnderEverySpellingTheGameUses) {
    const std::string relative = fs::relative(m_root, fs::current_path()).string();
    // The third spelling combines a leading "./" with a trailing slash, so a cache that compared
    // raw path text would take it for a different place.
    for (const std::string& root : {m_root.string(), relative, std::string("./") + relative + "/"}) {
        SCOPED_TRACE(root);
        pictureSpellings(root);
        AppHost::exit();
        // Empties both caches between roots, so a texture loaded under the previous spelling
        // cannot answer for this one.
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        TextureCache::getInstance()->reset();
    }
}

// A separate method because a failed ASSERT returns from the enclosing function: this way the
// caller still shuts the host down and clears the caches before the next root.
void HostContract::pictureSpellings(const std::string& root) {
    ASSERT_TRUE(AppHost::init(config(root)));
    TextureCache* cache = TextureCache::getInstance();
    // The preload list names pictures from the package root; sheets name
    // them beside themselves; screens go through the search paths.
    Texture2D* preloaded = cache->addImage("images/1136x640/items/sheet.png");
    ASSERT_NE(preloaded, nullptr);
    EXPECT_TRUE(fs::equivalent(preloaded->getPath(), m_root / "images/1136x640/items/sheet.png"));
    // Found through the search path images/1136x640, which leads to the same file, so the very
    // same texture object must come back.
    EXPECT_EQ(cache->addImage("items/sheet.png"), preloaded);
    ASSERT_TRUE(SpriteFrameCache::getInstance()->addSpriteFramesWithFile("items/sheet.plist"));
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName("trim.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getTexture(), preloaded) << "the sheet's picture is the preloaded one";
    // Three routes have led to the sheet's picture by now: the root path, the search path and the
    // sheet itself. A second texture would mean one of them got its own key.
    EXPECT_EQ(cache->getTextureCount(), 1u);

    // A load of a picture already there completes inside the call, under either spelling.
    for (const char* name : {"images/1136x640/loading/cover.png", "loading/cover.png"}) {
        SCOPED_TRACE(name);
        // Loads the cover in the first pass only. In the second pass it is already there under the
        // other name, so the asynchronous call has to recognise it across spellings.
        if (!cache->getTextureForKey("loading/cover.png")) {
            ASSERT_NE(cache->addImage(name), nullptr);
        }
        Texture2D* got = nullptr;
        int calls = 0;
        cache->addImageAsync(name, [&](Texture2D* t) {
            got = t;
            ++calls;
        });
        // Checked without running a frame in between, so a callback put off until later would
        // still show 0 calls.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, cache->getTextureForKey("images/1136x640/loading/cover.png"));
    }
    // The sheet and the cover, one texture each despite the different names.
    EXPECT_EQ(cache->getTextureCount(), 2u);
    EXPECT_EQ(cache->getPendingAsyncCount(), 0u);
}

TEST_F(HostContract, ATripToTheBackgroundCostsNoTime) {
    struct Case {
        const char* what;
        bool ownHandlers;  // the game's handlers stop and restart the loop themselves
    };
    const Case cases[] = {{"default handlers", false}, {"the program's handlers", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int paused = 0, resumed = 0;
        // The handlers capture this pass's counters by reference, so they are cleared at the end
        // of the loop body, before those counters go out of scope.
        if (c.ownHandlers)
            AppHost::setBackgroundHandlers(
                [&] {
                    Director::getInstance()->stopAnimation();
                    ++paused;
                },
                [&] {
                    Director::getInstance()->startAnimation();
                    ++resumed;
                });
        ASSERT_TRUE(AppHost::init(config(m_root.string())));
        Director* d = Director::getInstance();
        ASSERT_TRUE(AppHost::frame());
        EXPECT_EQ(d->getDeltaTime(), 0.f) << "the first frame";
        ASSERT_TRUE(AppHost::frame());
        // Headless frames advance by a fixed step, which lets this test compare exact times
        // without sleeping.
        EXPECT_FLOAT_EQ(d->getDeltaTime(), 1.f / 60);
        float sum = 0.f;
        // Scheduled after the two frames above, so the sum starts at zero and counts just the time
        // handed out from here on.
        d->getScheduler()->scheduleUpdate(d->getRunningScene(), 0, [&](float dt) { sum += dt; });

        AppHost::didEnterBackground();
        const uint64_t before = d->getTotalFrames();
        // The return value is ignored on purpose; what matters is that neither the frame count nor
        // the sum moves.
        for (int i = 0; i < 10; ++i) AppHost::frame();
        EXPECT_EQ(d->getTotalFrames(), before) << "no frames while in the background";
        EXPECT_EQ(sum, 0.f);
        AppHost::willEnterForeground();
        ASSERT_TRUE(AppHost::frame());
        EXPECT_EQ(d->getDeltaTime(), 0.f) << "the first frame back";
        EXPECT_EQ(sum, 0.f);
        ASSERT_TRUE(AppHost::frame());
        // The first frame back contributed 0 and the second one step, so the whole trip added
        // nothing beyond 1/60 s.
        EXPECT_FLOAT_EQ(sum, 1.f / 60);
        EXPECT_EQ(paused, c.ownHandlers ? 1 : 0);
        EXPECT_EQ(resumed, c.ownHandlers ? 1 : 0);
        AppHost::exit();
        AppHost::setBackgroundHandlers(nullptr, nullptr);
    }
}

// A window stand-in: frames go to the headless counting renderer.
class CountingWindow : public Presentation {
public:
    CountingWindow() : m_backend(Size(540.f, 810.f)) {}
    // The window owns the backend, so the pointer is valid only as long as the window lives.
    RenderBackend* getRenderBackend() override { return &m_backend; }
    // Reports failure and leaves the image untouched, as there are no pixels to read back.
    bool capture(Image&) override { return false; }

private:
    CountingBackend m_backend;
};

TEST_F(HostContract, WindowedFramesMeasureTheirTimeCappedAtATenthOfASecond) {
    // The factory has to be in place before init(), and the headless flag is switched off below so
    // that the host asks for a window.
    AppHost::setPresentationFactory([](HostConfig&) { return std::unique_ptr<Presentation>(new CountingWindow()); });
    HostConfig c = config(m_root.string());
    c.bHeadless = false;
    ASSERT_TRUE(AppHost::init(c));
    ASSERT_NE(AppHost::presentation(), nullptr);
    Director* d = Director::getInstance();
    // Sleeping guarantees a minimum but no maximum, so the callers compare with a lower bound, or
    // exactly where the result is 0 or capped.
    auto frameAfter = [&](int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        EXPECT_TRUE(AppHost::frame());
        return d->getDeltaTime();
    };
    EXPECT_EQ(frameAfter(30), 0.f) << "the first frame";
    EXPECT_GE(frameAfter(30), 0.03f) << "a frame is measured, not fixed at 1/60 s";
    EXPECT_FLOAT_EQ(frameAfter(150), 0.1f) << "a stall is capped";
    AppHost::didEnterBackground();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    AppHost::willEnterForeground();
    // Neither the 50 ms in the background nor the 30 ms after it may show up, which means
    // measuring starts afresh on return.
    EXPECT_EQ(frameAfter(30), 0.f) << "the first frame back";
    EXPECT_GE(frameAfter(10), 0.01f);
    AppHost::exit();
    // TearDown() does not reset the factory, so it is done here.
    AppHost::setPresentationFactory(nullptr);
}

// ---- process exit -----------------------------------------------------------------

// Like the support library's main-thread dispatcher: a static object that
// polls from the scheduler and unregisters in its destructor, which runs at
// process exit, after the engine has been shut down.
class StaticPoller : public Ref {
public:
    // Asks the director for its scheduler and dispatcher at this point instead of keeping pointers
    // from before the shutdown. The three scheduler calls overlap: one names the timer, one covers
    // the whole target, one the per-frame update.
    ~StaticPoller() override {
        Scheduler* s = Director::getInstance()->getScheduler();
        s->unschedule("poll", this);
        s->unscheduleAllForTarget(this);
        s->unscheduleUpdate(this);
        Director::getInstance()->getEventDispatcher()->removeEventListener(m_pListener);
    }
    EventListenerKeyboard* m_pListener = nullptr;
    int polls = 0;
};

TEST_F(HostContract, UnregisteringFromStaticDestructorsAfterShutdownIsHarmless) {
    // A crash in a static destructor would take the test runner down with it, so the scenario runs
    // in a child process and the parent reads its exit status.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // The block is entered only in the child, so the parent never constructs the object or
        // runs its destructor. Being built before init(), it outlives statics that are first
        // constructed during init().
        static StaticPoller poller;  // destroyed by exit() below
        // Failures leave through _exit, which skips static destructors, and the codes 3 and 4 tell
        // the parent which step went wrong. The child must not return into the test framework.
        if (!AppHost::init(config(m_root.string()))) ::_exit(3);
        Director* d = Director::getInstance();
        d->getScheduler()->schedule([](float) { ++poller.polls; }, &poller, 0.01f, Scheduler::REPEAT_FOREVER, 0.f,
                                    false, "poll");
        d->getScheduler()->scheduleUpdate(&poller, 0, [](float) {});
        poller.m_pListener = EventListenerKeyboard::create();
        // A fixed priority ties the listener to no node, so it does not go away with a scene.
        d->getEventDispatcher()->addEventListenerWithFixedPriority(poller.m_pListener, 1);
        for (int i = 0; i < 5; ++i) AppHost::frame();
        // The four remaining frames add up to about 0.067 s, which holds six intervals of 0.01 s,
        // yet 4 polls are expected: the timer fires at most once per frame.
        if (poller.polls != 4) ::_exit(4);  // the first frame has dt = 0
        AppHost::exit();  // the engine shuts down; the statics go afterwards
        // Unlike _exit, this runs the static destructors, which is the moment under test.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False when a signal ended the child. It comes first because the exit code checked next has a
    // meaning only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status)) << "the process died at exit (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
