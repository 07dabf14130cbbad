// Synthetic SDL events through the input mapper reach the engine as touches,
// key releases and tilt samples; the tilt is ramped, calibrated, dead-zoned
// and scaled as stored in the settings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/UserDefault.h"
#include "engine/present/InputMapper.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Coordinates are window pixels with y running down, as SDL delivers them. The event type alone
// tells a press from a release; the button's state field is not filled in.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}
// No button state is filled in, so whether this motion belongs to a touch has to come from the
// button events sent before it.
SDL_Event mouseMotion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
// Scancode and keycode are both set, as in a real SDL event, so the tests do not depend on which
// of the two the mapper reads.
SDL_Event key(Uint32 type, SDL_Scancode code, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
SDL_Event focusLost() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    return e;
}
// SDL axis values span -32768..32767, one step further to the left than to the right; the gamepad
// test uses both ends.
SDL_Event stick(Uint8 axis, Sint16 value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = axis;
    e.caxis.value = value;
    return e;
}

// Tests feed SDL events to an InputMapper and then run one Director frame, because touches and
// keys are queued and reach the listeners in that frame. Tilt can also be read from the mapper
// directly after tick. The settings live in a folder made for the test, so a mapper starts from
// defaults and stored values do not leak into other tests.
class InputMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/ribbo_present_input_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_sDir = dir;
        // The folder has to be set before the reload: the settings are then read from the empty
        // folder, and a mapper constructed later loads defaults from them.
        setDataDirectory(m_sDir);
        ASSERT_TRUE(UserDefault::getInstance().reload());
        director()->reset();
        // Half-size window: one window pixel is two design units.
        director()->setFrameSize(Size(320, 480));
        director()->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
        m_pScene = Scene::create();
        director()->runWithScene(m_pScene);
        director()->mainLoop(1.0f / 60);  // the scene enters
    }
    void TearDown() override {
        director()->reset();
        std::system(("rm -rf '" + m_sDir + "'").c_str());
    }
    static Director* director() { return Director::getInstance(); }

    // Records every touch phase with its location.
    void listenToTouches() {
        auto* l = EventListenerTouchOneByOne::create();
        // Returning true claims the touch. With false the listener would not be told of its moves,
        // its end or its cancellation, and the recorded list would stop at "began".
        l->onTouchBegan = [this](Touch* t, Event*) { m_vTouches.push_back("began " + where(t)); return true; };
        l->onTouchMoved = [this](Touch* t, Event*) { m_vTouches.push_back("moved " + where(t)); };
        l->onTouchEnded = [this](Touch* t, Event*) { m_vTouches.push_back("ended " + where(t)); };
        l->onTouchCancelled = [this](Touch* t, Event*) { m_vTouches.push_back("cancelled " + where(t)); };
        director()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, m_pScene);
    }
    static std::string where(Touch* t) {
        // Rounding to whole design units lets the tests compare exact strings although the mapping
        // works in floating point.
        return std::to_string(std::lround(t->getLocation().x)) + "," + std::to_string(std::lround(t->getLocation().y));
    }

    std::string m_sDir;
    // Borrowed: the Director holds the scene from runWithScene until reset, so the pointer must
    // not be used after TearDown has reset it.
    Scene* m_pScene = nullptr;
    std::vector<std::string> m_vTouches;
};

TEST_F(InputMapperTest, LeftButtonIsTheSingleTouchInDesignSpace) {
    listenToTouches();
    InputMapper input;
    EXPECT_TRUE(input.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 0, 0)));
    // Refused while the left button is down: a second button neither starts a touch nor disturbs
    // the one in progress.
    EXPECT_FALSE(input.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_RIGHT)));
    // With two design units per pixel, (160, 240) becomes x = 320 and y = 960 - 480 = 480.
    input.handleEvent(mouseMotion(160, 240));
    input.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 320, 480));
    // Motion with no button held is no touch, nor is another button's release.
    EXPECT_FALSE(input.handleEvent(mouseMotion(10, 10)));
    EXPECT_FALSE(input.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 10, 10, SDL_BUTTON_RIGHT)));
    EXPECT_TRUE(m_vTouches.empty()) << "touches are delivered in the next frame";
    director()->mainLoop(1.0f / 60);
    // Window y runs down, design y up: the window's top-left is the design's (0, 960).
    EXPECT_EQ(m_vTouches, (std::vector<std::string>{"began 0,960", "moved 320,480", "ended 640,0"}));
}

TEST_F(InputMapperTest, LetterboxAndPixelRatioGoThroughTheResolutionPolicy) {
    // A wide frame: the design is pillarboxed, 160 px bars at half scale.
    director()->setFrameSize(Size(640, 480));
    // Set again after the frame size, in the same order as in SetUp, so that scale and bars follow
    // the new frame: min(640 / 640, 480 / 960) = 0.5 makes the design 320 px wide and leaves (640
    // - 320) / 2 = 160 px on either side.
    director()->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
    listenToTouches();
    InputMapper input;
    input.setPixelRatio(2.f);  // window coordinates are half the frame pixels
    // Window (80, 240) times 2 is frame (160, 480): the left edge of the picture just past the
    // bar, at the bottom, so design (0, 0). The release at (240, 0) becomes frame (480, 0), the
    // design's top right corner.
    input.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 80, 240));
    input.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 240, 0));
    director()->mainLoop(1.0f / 60);
    EXPECT_EQ(m_vTouches, (std::vector<std::string>{"began 0,0", "ended 640,960"}));
}

TEST_F(InputMapperTest, AFullscreenLetterboxMapsTheWindowBackToTheFrame) {
    // The 320 x 480 frame shown at 2x in a 1280 x 1024 fullscreen window:
    // 960 px high, 320 px bars left and right, 32 px top and bottom.
    listenToTouches();
    InputMapper input;
    // Offset first, then scale: the release at (640, 512) gives ((640 - 320) / 2, (512 - 32) / 2)
    // = (160, 240) in the frame, which is design (320, 480).
    input.setFrameViewport(Vec2(320, 32), 2.f);
    input.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 320, 32));   // the frame's top-left
    input.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 640, 512));    // its centre
    director()->mainLoop(1.0f / 60);
    EXPECT_EQ(m_vTouches, (std::vector<std::string>{"began 0,960", "ended 320,480"}));
}

TEST_F(InputMapperTest, FocusLossWhilePressedCancelsAndTheLateReleaseIsIgnored) {
    listenToTouches();
    InputMapper input;
    input.handleEvent(mouseButton(SDL_MOUSEBUTTONDOWN, 100, 100));
    input.handleEvent(mouseMotion(110, 100));
    // A focus loss carries no position, so the cancellation uses the last one known: window (110,
    // 100), design (220, 760).
    EXPECT_TRUE(input.handleEvent(focusLost()));
    EXPECT_FALSE(input.isTouchDown());
    // The touch has already ended by cancellation. Accepting this release would deliver a second
    // ending for the same touch.
    EXPECT_FALSE(input.handleEvent(mouseButton(SDL_MOUSEBUTTONUP, 120, 100)));
    EXPECT_FALSE(input.handleEvent(focusLost())) << "nothing held, nothing to cancel";
    director()->mainLoop(1.0f / 60);
    EXPECT_EQ(m_vTouches, (std::vector<std::string>{"began 200,760", "moved 220,760", "cancelled 220,760"}));
}

TEST_F(InputMapperTest, EscapeIsBackAndBackspaceIsSevenOnRelease) {
    std::vector<int> codes;
    auto* l = EventListenerKeyboard::create();
    l->onKeyReleased = [&codes](KeyCode code, Event*) { codes.push_back(static_cast<int>(code)); };
    director()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, m_pScene);
    InputMapper input;
    input.handleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    input.handleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    // Runs a frame with the keys still down, so a release wrongly raised by a press would be
    // delivered and seen here.
    director()->mainLoop(1.0f / 60);
    EXPECT_TRUE(codes.empty()) << "presses are not keys released";
    input.handleEvent(key(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    input.handleEvent(key(SDL_KEYUP, SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE));
    // Q has no meaning to the engine and must add no code: the list below has two entries for
    // three releases.
    input.handleEvent(key(SDL_KEYUP, SDL_SCANCODE_Q, SDLK_q));
    director()->mainLoop(1.0f / 60);
    // The numbers are the engine's own key codes, compared as integers so that a reordered
    // enumeration fails the test.
    EXPECT_EQ(codes, (std::vector<int>{6, 7}));
}

TEST_F(InputMapperTest, KeysRampTheTiltTowardHalfAGAndBack) {
    InputMapper input;
    const float dt = 0.05f;  // 2 g/s: 0.1 g per tick
    // A row sends its events first and then ticks. Rows build on one another: the tilt and the
    // held keys carry over, so a row cannot be moved or removed without recomputing those after
    // it.
    struct Step {
        const char* what;
        std::vector<SDL_Event> events;
        int ticks;
        double tilt;
    };
    // The tilt moves 0.1 per tick toward a target and stops there. Row 3 would reach 0.3 + 5 * 0.1
    // = 0.8 but stays at 0.5; A takes 0.3 down by 6 * 0.1 to -0.3; with A and D both held the
    // target is 0, and the three ticks from -0.1 must not run past it.
    const std::vector<Step> steps = {
        {"right arrow held", {key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT)}, 2, 0.2},
        {"key repeat changes nothing", {key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT, true)}, 1, 0.3},
        {"limited to 0.5 g", {}, 5, 0.5},
        {"released: back toward 0", {key(SDL_KEYUP, SDL_SCANCODE_RIGHT, SDLK_RIGHT)}, 2, 0.3},
        {"A pulls left through 0", {key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a)}, 6, -0.3},
        {"A and D cancel out", {key(SDL_KEYDOWN, SDL_SCANCODE_D, SDLK_d)}, 2, -0.1},
        {"settles at 0", {}, 3, 0.0},
        {"D alone after A up", {key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a)}, 10, 0.5},
        {"focus loss releases the keys", {focusLost()}, 1, 0.4},
    };
    for (const Step& s : steps) {
        for (const SDL_Event& e : s.events) input.handleEvent(e);
        for (int i = 0; i < s.ticks; ++i) input.tick(dt);
        // The step dt is a float, so the sums carry small rounding errors and are compared with a
        // tolerance.
        EXPECT_NEAR(input.getTilt(), s.tilt, 1e-6) << s.what;
    }
    // D never got a release event; the focus loss above let go of it. If it still counted as held,
    // left and right would cancel and the tilt would end at 0.
    input.handleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_LEFT, SDLK_LEFT));
    input.tick(10.f);  // one long frame ends at the target, not beyond
    EXPECT_NEAR(input.getKeyboardTilt(), -0.5, 1e-12);
}

TEST_F(InputMapperTest, GamepadStickAndMouseModeAddToTheRawTilt) {
    InputMapper input;
    struct Case {
        Uint8 axis;
        Sint16 value;
        double pad;
    };
    // Full deflection is half a g: 16384 of about 32768 is half way, so 0.25. The tolerance of
    // 1e-4 absorbs the lopsided SDL range, where the two ends differ by one step.
    for (const Case& c : {Case{SDL_CONTROLLER_AXIS_LEFTX, 32767, 0.5}, Case{SDL_CONTROLLER_AXIS_LEFTX, -32768, -0.5},
                          Case{SDL_CONTROLLER_AXIS_LEFTX, 16384, 0.25}, Case{SDL_CONTROLLER_AXIS_LEFTX, 0, 0.0}}) {
        EXPECT_TRUE(input.handleEvent(stick(c.axis, c.value)));
        EXPECT_NEAR(input.getGamepadTilt(), c.pad, 1e-4) << c.value;
    }
    // Other axes are refused and must leave the last left stick value, 0, as it was.
    EXPECT_FALSE(input.handleEvent(stick(SDL_CONTROLLER_AXIS_LEFTY, 32767)));
    EXPECT_FALSE(input.handleEvent(stick(SDL_CONTROLLER_AXIS_RIGHTX, 32767)));
    EXPECT_EQ(input.getGamepadTilt(), 0.0);

    // Mouse mode: the pointer's offset from the window centre, edge = 0.5 g.
    input.setWindowSize(400, 600);
    // The centre is x = 200, so 300 is half way to the edge: (300 - 200) / 200 * 0.5 = 0.25.
    input.handleEvent(mouseMotion(300, 10));
    EXPECT_EQ(input.getRawTilt(), 0.0) << "mouse tilt is off by default";
    input.setMouseTiltEnabled(true);
    input.handleEvent(mouseMotion(300, 10));
    EXPECT_NEAR(input.getRawTilt(), 0.25, 1e-12);
    input.handleEvent(stick(SDL_CONTROLLER_AXIS_LEFTX, 16384));
    EXPECT_NEAR(input.getRawTilt(), 0.5, 1e-4) << "sources add up";
    // The edge gives 0.5 and the stick still holds 0.25. The limit applies to the sum, 0.75, and
    // not just to the single sources.
    input.handleEvent(mouseMotion(400, 10));
    EXPECT_NEAR(input.getRawTilt(), 0.5, 1e-12) << "limited to 0.5 g";
    // The stick goes back to 0 first, so the next value comes from the mouse alone: (-50 - 200) /
    // 200 * 0.5 = -0.625, limited to -0.5.
    input.handleEvent(stick(SDL_CONTROLLER_AXIS_LEFTX, 0));
    input.handleEvent(mouseMotion(-50, 10));  // outside the window (captured)
    EXPECT_NEAR(input.getRawTilt(), -0.5, 1e-12);
    // Switching the mode off drops the pointer's last contribution at once, without waiting for
    // another motion event.
    input.setMouseTiltEnabled(false);
    EXPECT_EQ(input.getRawTilt(), 0.0);
}

TEST_F(InputMapperTest, DeadZoneCalibrationAndSensitivityShapeTheTilt) {
    InputMapper input;
    struct Case {
        double deadZone, neutral, sensitivity, raw, out;
    };
    // The steps apply in this order: subtract the neutral offset, cut the dead zone and stretch
    // the rest back to the full 0.5, multiply by the sensitivity, limit to 1. The last row depends
    // on it: 0 - (-0.05) = 0.05 sits on the edge of the dead zone and gives 0 before the
    // sensitivity can enlarge it.
    const Case cases[] = {
        {0.0, 0.0, 1.0, 0.3, 0.3},       // identity by default
        {0.1, 0.0, 1.0, 0.05, 0.0},      // inside the dead zone
        {0.1, 0.0, 1.0, -0.1, 0.0},      // its edge still counts as inside
        {0.1, 0.0, 1.0, 0.3, 0.25},      // (0.3 - 0.1) / 0.4 * 0.5: no jump at the edge
        {0.1, 0.0, 1.0, -0.5, -0.5},     // full range kept
        {0.0, 0.1, 1.0, 0.1, 0.0},       // neutral offset subtracted
        {0.0, 0.1, 1.0, -0.3, -0.4},
        {0.0, 0.0, 2.0, 0.2, 0.4},       // sensitivity scales
        {0.0, 0.0, 3.0, 0.5, 1.0},       // and is limited to 1 g
        {0.05, -0.05, 2.0, 0.0, 0.0},    // offset lands exactly on the dead zone's edge
    };
    for (const Case& c : cases) {
        // One mapper serves the whole table and keeps its settings, so a row sets all three
        // values, zeros included.
        input.setDeadZone(c.deadZone);
        input.setNeutralOffset(c.neutral);
        input.setSensitivity(c.sensitivity);
        EXPECT_NEAR(input.shape(c.raw), c.out, 1e-9)
            << "dz " << c.deadZone << " neutral " << c.neutral << " sens " << c.sensitivity << " raw " << c.raw;
    }
}

TEST_F(InputMapperTest, SettingsAreStoredInPerMilleAndClampedOnLoad) {
    {
        // The inner block ends this mapper's life before the settings are read back, so the values
        // below must have come through storage and not from a live object.
        InputMapper input;
        // 8192 / 32768 * 0.5 = 0.125. Calibrating takes this raw tilt as the neutral offset, which
        // is stored below as 125.
        input.handleEvent(stick(SDL_CONTROLLER_AXIS_LEFTX, 8192));  // resting a little to the right
        input.calibrate();
        input.setDeadZone(0.08);
        input.setSensitivity(1.5);
        input.setMouseTiltEnabled(true);
        EXPECT_NEAR(input.getTilt(), 0.0, 1e-9) << "calibrated rest is neutral";
    }
    UserDefault& settings = UserDefault::getInstance();
    ASSERT_TRUE(settings.reload());  // what is on disk, not only in memory
    EXPECT_EQ(settings.getIntegerForKey(InputMapper::kKeyNeutral), 125);
    EXPECT_EQ(settings.getIntegerForKey(InputMapper::kKeyDeadZone), 80);
    EXPECT_EQ(settings.getIntegerForKey(InputMapper::kKeySensitivity), 1500);
    EXPECT_EQ(settings.getIntegerForKey(InputMapper::kKeyMouseTilt), 1);

    // Construction alone loads the settings; loadSettings is not called here.
    InputMapper again;
    EXPECT_NEAR(again.getNeutralOffset(), 0.125, 1e-12);
    EXPECT_NEAR(again.getDeadZone(), 0.08, 1e-12);
    EXPECT_NEAR(again.getSensitivity(), 1.5, 1e-12);
    EXPECT_TRUE(again.isMouseTiltEnabled());

    // Hand-edited or damaged values never give a dead zone that swallows
    // everything, a zero or negative sensitivity, or a wild offset.
    settings.setIntegerForKey(InputMapper::kKeyDeadZone, 900000);
    settings.setIntegerForKey(InputMapper::kKeySensitivity, -5);
    settings.setIntegerForKey(InputMapper::kKeyNeutral, -2000000000);
    // The stored values would mean a dead zone of 900, a sensitivity of -0.005 and an offset of
    // -2000000. Loading brings each to its nearest limit, so the exact comparisons below hold.
    again.loadSettings();
    EXPECT_EQ(again.getDeadZone(), InputMapper::kMaxDeadZone);
    EXPECT_EQ(again.getSensitivity(), InputMapper::kMinSensitivity);
    EXPECT_EQ(again.getNeutralOffset(), -InputMapper::kMaxTilt);
    // Stretching divides by 0.5 minus the dead zone, so a dead zone of 0.5 would divide by zero.
    // The result staying finite shows that the upper limit keeps clear of that.
    EXPECT_TRUE(std::isfinite(again.shape(0.5)));
}

TEST_F(InputMapperTest, TiltSamplesReachTheListenerEveryThirdFrameAtSixtyFps) {
    std::vector<std::pair<uint64_t, double>> samples;
    auto* l = EventListenerAcceleration::create([&samples](Acceleration* a, Event*) {
        // The frame number is kept with the tilt so that the spacing of samples can be checked as
        // well as their values.
        samples.emplace_back(Director::getInstance()->getTotalFrames(), a->x);
    });
    director()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(l, m_pScene);
    director()->setAccelerometerEnabled(true);
    // 0.05 s is three frames of 1/60 s, so the 30 frames below give ten samples.
    director()->setAccelerometerInterval(0.05f);

    InputMapper input;
    input.handleEvent(key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT));
    const float dt = 1.0f / 60;
    for (int frame = 0; frame < 30; ++frame) {
        // The tick comes before mainLoop so that a sample delivered in this frame contains this
        // frame's ramp step. In the other order the values would lag one tick behind.
        input.tick(dt);
        director()->mainLoop(dt);
    }
    ASSERT_EQ(samples.size(), 10u);
    // Starts at 1 because the spacing needs a sample before it. Sample 1 comes after 6 ticks, so 6
    // * 2 / 60 = 0.2; the ramp reaches 0.5 after 15 ticks, at sample 4, and stays there.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].first - samples[i - 1].first, 3u) << "sample " << i;
        // Each sample carries the ramp as it stood after that frame's tick.
        const double ticks = static_cast<double>(3 * i + 3);
        EXPECT_NEAR(samples[i].second, std::min(0.5, ticks * InputMapper::kKeyRampPerSecond * dt), 1e-6)
            << "sample " << i;
    }
    EXPECT_NEAR(samples.back().second, 0.5, 1e-9);
}

}  // namespace
