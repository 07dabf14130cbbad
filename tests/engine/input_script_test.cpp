// Replayed input: which scripts are refused whole, and when taps and tilt
// readings reach the scene (the frame a step names, before that frame runs).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/platform/InputScript.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

// Each case starts from a script that already holds one step, so a refusal shows as one step left,
// and an accepted text without steps shows as zero. The error names the line, counted from 1, and
// quotes it.
TEST(InputScript, BadLinesRefuseTheWholeScript) {
    struct Case {
        const char* text;
        bool ok;
        size_t steps;
        const char* why;
    } cases[] = {
        {"", true, 0, ""},
        {"# only a comment\n\n   \n", true, 0, ""},
        {"3 tap 10 20\n1 tilt 0.5 0 -1\r\n", true, 2, ""},
        {"1 tap 10\n", false, 0, "line 1: 1 tap 10"},
        {"1 tap 10 20\n0 tap 1 1\n", false, 0, "line 2: 0 tap 1 1"},
        {"1 tap 10 20 30\n", false, 0, "line 1: 1 tap 10 20 30"},
        {"1 swipe 10 20\n", false, 0, "line 1: 1 swipe 10 20"},
        {"1 tilt nan 0 0\n", false, 0, "line 1: 1 tilt nan 0 0"},
        {"x tap 1 2\n", false, 0, "line 1: x tap 1 2"},
    };
    for (const Case& c : cases) {
        InputScript script;
        ASSERT_TRUE(script.parse("5 tap 1 1\n"));
        std::string why;
        // Among the cases, a CRLF line end is accepted, while frame 0, a surplus number and a NaN
        // reading are refused.
        EXPECT_EQ(script.parse(c.text, &why), c.ok) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
        // A refused script leaves the one before it; an accepted one replaces it.
        EXPECT_EQ(script.steps().size(), c.ok ? c.steps : 1u) << c.text;
    }
    InputScript missing;
    std::string why;
    EXPECT_FALSE(missing.load("/nonexistent/input.txt", &why));
    EXPECT_EQ(why, "cannot read /nonexistent/input.txt");
}

// Each listener logs the loop's current frame number with what it received, and the log is then
// compared with the script. Frames count from the first deliverNextFrame call, not from the
// Director's own total, which is already ahead by one.
TEST(InputScript, StepsReachTheSceneOnTheFrameTheyName) {
    Director* d = Director::getInstance();
    d->reset();
    d->setFrameSize(Size(640, 960));
    // Design and frame size are equal, so the scale is 1 and a tap at 100,200 arrives as 100,200.
    d->setDesignResolutionSize(640, 960, ResolutionPolicy::SHOW_ALL);
    Scene* scene = Scene::create();
    d->runWithScene(scene);
    d->mainLoop(1.f / 60);

    std::vector<std::string> log;
    // Captured by reference, so the callbacks see the value of the pass that is running.
    long frame = 0;
    auto* touch = EventListenerTouchOneByOne::create();
    touch->onTouchBegan = [&](Touch* t, Event*) {
        log.push_back(std::to_string(frame) + " down " + std::to_string(static_cast<int>(t->getLocation().x)) + "," +
                      std::to_string(static_cast<int>(t->getLocation().y)));
        // Claims the touch; without this the ended callback would not follow.
        return true;
    };
    touch->onTouchEnded = [&](Touch*, Event*) { log.push_back(std::to_string(frame) + " up"); };
    d->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, scene);
    auto* tilt = EventListenerAcceleration::create([&](Acceleration* a, Event*) {
        log.push_back(std::to_string(frame) + " tilt " + std::to_string(a->x));
    });
    d->getEventDispatcher()->addEventListenerWithSceneGraphPriority(tilt, scene);
    d->setAccelerometerEnabled(true);
    d->setAccelerometerInterval(1.f / 60);

    InputScript script;
    // The steps are deliberately out of frame order: the tilt for frame 2 stands after a tap for
    // frame 4.
    ASSERT_TRUE(script.parse("4 tap 100 200\n2 tilt 0.25 0 0\n4 tap 5 6\n"));
    for (frame = 1; frame <= 5; ++frame) {
        // Has to come before mainLoop, so that the input is there when its frame runs.
        script.deliverNextFrame(d);
        d->mainLoop(1.f / 60);
    }
    // Touches in file order on their frame; the tilt reading from its frame on.
    std::vector<std::string> touches;
    long firstTilt = 0;
    for (const std::string& line : log) {
        if (line.find("tilt") == std::string::npos)
            touches.push_back(line);
        else if (line.find("0.25") != std::string::npos && firstTilt == 0)
            firstTilt = std::stol(line);
    }
    // Both taps share frame 4, and the first is released before the second goes down.
    EXPECT_EQ(touches, (std::vector<std::string>{"4 down 100,200", "4 up", "4 down 5,6", "4 up"}));
    EXPECT_EQ(firstTilt, 2);
    // The listeners refer to this test's locals, so the Director is reset while those still exist.
    d->reset();
}

}  // namespace
