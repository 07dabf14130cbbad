// The host loop with the desktop presentation: a real SDL window on a private
// Xvfb server (started here on a display number it picks itself), and the
// offscreen path for headless screenshots. Focus loss stops the frame loop and
// focus return restarts it with dt = 0; closing the window ends the program;
// F11 goes fullscreen with the frame letterboxed; screenshots of a chosen
// frame or of the last one; no display means headless with a counting backend.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/media/Image.h"
#include "engine/platform/AppHost.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// An Xvfb of this test program; -displayfd makes it choose a free number.
class XServer {
public:
    // The child inherits the write end of a pipe and prints its display number there, so reading
    // "99" and a newline makes the display name ":99". False comes back when the pipe or the fork
    // fails, or when Xvfb ends without writing a byte.
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives a crashed test
            close(fds[0]);
            // pipe() sets no close-on-exec flag, so this descriptor stays open in Xvfb under the
            // same number, which is passed as text.
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            // Reached only when execlp fails. _exit skips the exit handlers and stdio buffers
            // copied from the test program, and the closing pipe tells the parent that no number
            // will come.
            _exit(127);
        }
        // The parent has to drop its own copy of the write end. While one is open, read() gives no
        // end of file, and a child that died early would leave the loop below waiting for good.
        close(fds[1]);
        if (m_pid < 0) return false;
        // Zero-filled and read to one byte short of its size, so atoi finds a terminator even if
        // no newline came.
        char buf[32] = {};
        std::size_t got = 0;
        // Xvfb writes the number once it accepts connections.
        while (got < sizeof buf - 1) {
            const ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
            if (buf[got - 1] == '\n') break;
        }
        close(fds[0]);
        if (got == 0) return false;
        m_sDisplay = ":" + std::to_string(std::atoi(buf));
        return true;
    }
    // The wait reaps the child, so no zombie is left. The check on the pid matters because kill()
    // with -1 would signal every process it may reach, not one child.
    ~XServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& display() const { return m_sDisplay; }

private:
    pid_t m_pid = -1;
    std::string m_sDisplay;
};

// Null when the server could not be started; the fixture takes that as the reason to skip its
// tests.
XServer* g_pServer = nullptr;

// Gives the whole test program one X server: gtest calls SetUp before the first test and TearDown
// after the last.
class Env : public ::testing::Environment {
public:
    void SetUp() override {
        // Closing the X display unloads Mesa's driver; pinning it keeps its
        // (process-long) allocations attributable for the leak checker.
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        g_pServer = new XServer();
        // A failed start is no test failure here. The pointer goes back to null and each window
        // test skips itself.
        if (!g_pServer->start()) {
            delete g_pServer;
            g_pServer = nullptr;
        }
    }
    void TearDown() override {
        delete g_pServer;
        g_pServer = nullptr;
    }
};
// Registration runs during static initialisation, before the tests are started. gtest takes
// ownership of the Env object, so nothing here deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Env());

// In hex the four channels are 1e, a0, 5a and ff, the pixel value the screenshot test expects.
constexpr Color4B kSceneColour(30, 160, 90, 255);

class WindowTest : public ::testing::Test {
protected:
    // Prepares the environment and the launch handler but does not start the host; each test calls
    // AppHost::init itself, with its own configuration.
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running as well.
        if (!g_pServer) GTEST_SKIP() << "Xvfb could not be started";
        setenv("DISPLAY", g_pServer->display().c_str(), 1);
        // SDL's dummy driver lets the tests run on machines without a sound device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        m_sDir = ::testing::TempDir() + "ribbo_window_" + std::to_string(getpid());
        std::system(("mkdir -p '" + m_sDir + "'").c_str());
        installDesktopPresentation();
        // The 640 x 960 design has the same 2:3 shape as the default 320 x 480 window, so SHOW_ALL
        // fills it at scale 0.5 without bars, and the colour layer covers the centre pixel read
        // later.
        AppHost::setLaunchHandler([] {
            Director* d = Director::getInstance();
            d->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
            Scene* s = Scene::create();
            s->addChild(LayerColor::create(kSceneColour));
            d->runWithScene(s);
            return true;
        });
    }
    // Runs after a failed ASSERT too, so exit() here also ends a host that a test left running.
    // Handler, factory and DISPLAY are then cleared so that nothing carries over into the next
    // test.
    void TearDown() override {
        AppHost::exit();
        AppHost::setLaunchHandler(nullptr);
        AppHost::setPresentationFactory(nullptr);
        unsetenv("DISPLAY");
        std::system(("rm -rf '" + m_sDir + "'").c_str());
    }
    HostConfig windowed(int w = 320, int h = 480) {
        HostConfig c;
        c.bHeadless = false;
        c.nWidth = w;
        c.nHeight = h;
        c.sDataDir = m_sDir;
        return c;
    }
    // The event only waits in SDL's queue until a later AppHost::frame() handles it. SDL_Event is
    // a union, so the window member is filled only for window events.
    static void push(Uint32 type, Uint8 windowEvent = 0) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_WINDOWEVENT) e.window.event = windowEvent;
        SDL_PushEvent(&e);
    }
    std::string m_sDir;
};

TEST_F(WindowTest, FocusLossStopsTheLoopAndItsReturnResumesWithZeroDt) {
    ASSERT_TRUE(AppHost::init(windowed()));
    ASSERT_NE(dynamic_cast<WindowPresentation*>(AppHost::presentation()), nullptr);
    Director* d = Director::getInstance();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(AppHost::frame());
    // The gain comes first because a loss without an earlier gain is ignored, as the next test
    // shows. Both events are handled within the one frame() call below.
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED);
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST);
    // A stopped loop is not an ended program, so frame() still returns true.
    ASSERT_TRUE(AppHost::frame());
    EXPECT_FALSE(d->isAnimating());
    const uint64_t stoppedAt = d->getTotalFrames();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(AppHost::frame());
    EXPECT_EQ(d->getTotalFrames(), stoppedAt) << "no frames while in the background";

    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(AppHost::frame());
    EXPECT_TRUE(d->isAnimating());
    // The call that handles the returning focus also runs a frame, hence exactly one more.
    EXPECT_EQ(d->getTotalFrames(), stoppedAt + 1);
    EXPECT_EQ(d->getDeltaTime(), 0.f) << "the time away is not one frame";
    ASSERT_TRUE(AppHost::frame());
    // From the second frame on, real time is measured again.
    EXPECT_GT(d->getDeltaTime(), 0.f);
}

TEST_F(WindowTest, AFocusLostBeforeAnyWasGainedChangesNothing) {
    // A bare X server without a window manager may report that first.
    ASSERT_TRUE(AppHost::init(windowed()));
    push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST);
    ASSERT_TRUE(AppHost::frame());
    EXPECT_TRUE(Director::getInstance()->isAnimating());
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgram) {
    struct Case {
        const char* name;
        Uint32 type;
        Uint8 windowEvent;
    };
    const Case cases[] = {{"window close", SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE}, {"quit", SDL_QUIT, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(AppHost::init(windowed())) << c.name;
        ASSERT_TRUE(AppHost::frame()) << c.name;
        push(c.type, c.windowEvent);
        EXPECT_FALSE(AppHost::frame()) << c.name;
        EXPECT_TRUE(Director::getInstance()->hasEnded()) << c.name;
        // Ends the host inside the loop so that the next case can call init() afresh.
        AppHost::exit();
        EXPECT_FALSE(AppHost::isRunning()) << c.name;
    }
}

// Runs the window and the offscreen path through the same checks. A screenshotFrame of 0 asks for
// the last frame of the run.
TEST_F(WindowTest, ScreenshotsOfAChosenFrameAndOfTheLastFrame) {
    struct Case {
        const char* name;
        bool headless;
        long screenshotFrame;
    };
    const Case cases[] = {{"window, frame 3", false, 3},
                          {"window, last frame", false, 0},
                          {"offscreen, frame 3", true, 3},
                          {"offscreen, last frame", true, 0}};
    for (const Case& c : cases) {
        HostConfig config = windowed();
        config.bHeadless = c.headless;
        config.sScreenshotPath = m_sDir + "/shot.png";
        config.nScreenshotFrame = c.screenshotFrame;
        // Cases share one path, so a picture left by the previous case would otherwise pass for
        // this one's.
        std::remove(config.sScreenshotPath.c_str());
        ASSERT_TRUE(AppHost::init(config)) << c.name;
        EXPECT_EQ(dynamic_cast<OffscreenRenderer*>(AppHost::presentation()) != nullptr, c.headless) << c.name;
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(AppHost::frame()) << c.name;
        // Which frame is the last is known only when the run ends, so the picture is checked after
        // exit(); screenshotOk() still answers then.
        AppHost::exit();
        EXPECT_TRUE(AppHost::screenshotOk()) << c.name;
        Image shot;
        ASSERT_TRUE(shot.initWithImageFile(config.sScreenshotPath)) << c.name;
        EXPECT_EQ(shot.getWidth(), 320) << c.name;
        EXPECT_EQ(shot.getHeight(), 480) << c.name;
        // The centre pixel with red in the highest byte: 30, 160, 90, 255 reads as 0x1ea05aff.
        EXPECT_EQ(shot.getPixelRGBA(160, 240), 0x1ea05affu) << c.name;
    }
}

// Replaces the fixture's launch handler with one whose listeners record into local variables by
// reference, which is why the host must end before this function returns.
TEST_F(WindowTest, WindowEventsReachTheSceneAsTouchesKeysAndTilt) {
    std::vector<std::string> seen;
    double tilt = 0;
    AppHost::setLaunchHandler([&] {
        Director* d = Director::getInstance();
        d->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
        Scene* s = Scene::create();
        auto* touch = EventListenerTouchOneByOne::create();
        touch->onTouchBegan = [&](Touch* t, Event*) {
            seen.push_back("began " + std::to_string(std::lround(t->getLocation().x)) + "," +
                           std::to_string(std::lround(t->getLocation().y)));
            return true;
        };
        touch->onTouchEnded = [&](Touch*, Event*) { seen.push_back("ended"); };
        d->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, s);
        auto* keys = EventListenerKeyboard::create();
        keys->onKeyReleased = [&](KeyCode k, Event*) { seen.push_back("key " + std::to_string(static_cast<int>(k))); };
        d->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, s);
        d->setAccelerometerEnabled(true);
        auto* accel = EventListenerAcceleration::create([&](Acceleration* a, Event*) { tilt = a->x; });
        d->getEventDispatcher()->addEventListenerWithSceneGraphPriority(accel, s);
        d->runWithScene(s);
        return true;
    });
    ASSERT_TRUE(AppHost::init(windowed()));
    ASSERT_TRUE(AppHost::frame());
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = 80;  // a quarter across, a quarter down the 320 x 480 window
    e.button.y = 120;
    SDL_PushEvent(&e);
    // Button and position are kept from the press, so the release happens at the same spot.
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    SDL_Event k{};
    k.type = SDL_KEYUP;
    k.key.keysym.sym = SDLK_ESCAPE;
    k.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    SDL_PushEvent(&k);
    // The right arrow is pressed and never released, so it counts as held through all the frames
    // below.
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = SDLK_RIGHT;
    k.key.keysym.scancode = SDL_SCANCODE_RIGHT;
    SDL_PushEvent(&k);
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(AppHost::frame());  // the tilt ramps while held
    // x is 80 / 320 * 640 = 160. y is counted from the bottom in the scene, so 960 - 120 / 480 *
    // 960 = 720. Only key releases are recorded, so the arrow key adds no entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"began 160,720", "ended", "key 6"}));
    EXPECT_GT(tilt, 0.1) << "holding the right arrow tilts right";
    AppHost::exit();  // before the listeners' captures go away
}

TEST_F(WindowTest, ARunEndingBeforeTheChosenFrameWritesWhatItCanAndSaysSo) {
    struct Case {
        const char* name;
        bool headless;
        bool written;  // offscreen keeps its last frame; a swapped window does not
    };
    const Case cases[] = {{"window", false, false}, {"offscreen", true, true}};
    for (const Case& c : cases) {
        HostConfig config = windowed();
        config.bHeadless = c.headless;
        config.sScreenshotPath = m_sDir + "/early.png";
        // Far beyond the three frames run below, so the chosen frame is never reached.
        config.nScreenshotFrame = 50;
        std::remove(config.sScreenshotPath.c_str());
        ASSERT_TRUE(AppHost::init(config)) << c.name;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(AppHost::frame()) << c.name;
        AppHost::exit();
        EXPECT_EQ(AppHost::screenshotOk(), c.written) << c.name;
        Image shot;
        // Loading fails when there is no file, so the window case also proves that no picture was
        // left behind.
        EXPECT_EQ(shot.initWithImageFile(config.sScreenshotPath), c.written) << c.name;
    }
}

TEST_F(WindowTest, FullscreenLetterboxesTheFrameAndKeepsTheDesignLayout) {
    ASSERT_TRUE(AppHost::init(windowed()));
    auto* w = dynamic_cast<WindowPresentation*>(AppHost::presentation());
    ASSERT_NE(w, nullptr);
    const Size frame = Director::getInstance()->getFrameSize();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_F11;
    e.key.keysym.scancode = SDL_SCANCODE_F11;
    SDL_PushEvent(&e);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(AppHost::frame());
    EXPECT_TRUE(w->isFullscreen());
    EXPECT_EQ(Director::getInstance()->getFrameSize().width, frame.width) << "the layout is kept";
    int x, y, vw, vh;
    w->renderer().getFrameViewport(x, y, vw, vh);
    // On the 1280 x 1024 screen a 2:3 frame is limited by the height: about 683 x 1024, with bars
    // left and right. The tolerance leaves room for rounding to whole pixels.
    EXPECT_NEAR(static_cast<double>(vw) / vh, 320.0 / 480.0, 0.01) << "aspect kept";
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    // Called directly, the switch back shows at once, without another frame.
    w->toggleFullscreen();
    EXPECT_FALSE(w->isFullscreen());
}

TEST_F(WindowTest, NoDisplayRunsHeadlessWithACountingBackend) {
    // The fixture has set DISPLAY, so it is removed again before init(). The configuration still
    // asks for a window; the host itself has to turn that into a headless run.
    unsetenv("DISPLAY");
    ASSERT_TRUE(AppHost::init(windowed()));
    EXPECT_TRUE(AppHost::config().bHeadless);
    EXPECT_EQ(AppHost::presentation(), nullptr);
    ASSERT_TRUE(AppHost::frame());
    auto* counting = dynamic_cast<CountingBackend*>(Director::getInstance()->getRenderBackend());
    ASSERT_NE(counting, nullptr);
    EXPECT_EQ(counting->framesRendered(), 1u);
}

}  // namespace
