// Key releases reach every keyboard listener with the engine's codes; tilt
// samples arrive in the input phase, at most one per frame, paced in frame time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

using namespace engine;

namespace {

// Feeds key events and tilt readings to the Director and checks which listeners get them, in which
// frame and how often. The fixture starts from a reset Director and spends one frame on letting
// the scene enter, so listeners tied to it are live and that zero-dt frame is out of the way. Each
// test then registers listeners, queues keys or sets a reading, and steps the loop by hand. Frame
// numbers matter: with frame 1 used by the fixture, a test's own first frame is frame 2.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        Director::getInstance()->reset();
        m_pScene = Scene::create();
        director()->runWithScene(m_pScene);
        director()->mainLoop(1.0f / 60);  // frame 1: the scene enters
    }
    void TearDown() override { Director::getInstance()->reset(); }
    Director* director() { return Director::getInstance(); }
    EventDispatcher* dispatcher() { return director()->getEventDispatcher(); }
    Scene* m_pScene = nullptr;
};

TEST_F(InputTest, KeyReleasesReachEveryKeyboardListenerWithCodesSixAndSeven) {
    EXPECT_EQ(static_cast<int>(KeyCode::KEY_BACK), 6);
    EXPECT_EQ(static_cast<int>(KeyCode::KEY_BACKSPACE), 7);

    std::vector<std::string> log;
    auto keyboard = [&](const std::string& name) {
        auto* l = EventListenerKeyboard::create();
        // The name is captured by copy because the parameter refers to a temporary string that is
        // gone once the helper returns. The log is captured by reference and has to outlive the
        // listeners' calls.
        l->onKeyReleased = [&log, name](KeyCode code, Event*) {
            log.push_back(name + ":" + std::to_string(static_cast<int>(code)));
        };
        l->onKeyPressed = [&log, name](KeyCode code, Event*) {
            log.push_back(name + ":down" + std::to_string(static_cast<int>(code)));
        };
        return l;
    };
    Node* top = Node::create();
    m_pScene->addChild(top, 1);
    dispatcher()->addEventListenerWithSceneGraphPriority(keyboard("scene"), m_pScene);
    dispatcher()->addEventListenerWithSceneGraphPriority(keyboard("top"), top);
    dispatcher()->addEventListenerWithFixedPriority(keyboard("fixed"), 1);
    // Never added to the scene, so the node is not running and its listener must be absent from
    // the expected log.
    Node* offstage = Node::create();
    dispatcher()->addEventListenerWithSceneGraphPriority(keyboard("offstage"), offstage);

    director()->queueKeyReleased(KeyCode::KEY_BACK);
    director()->queueKeyReleased(KeyCode::KEY_BACKSPACE);
    director()->queueKeyPressed(KeyCode::KEY_ENTER);
    EXPECT_TRUE(log.empty()) << "keys are delivered in the next frame's input phase";
    director()->mainLoop(1.0f / 60);
    // Each key goes to all listeners before the next key starts. "top" comes before "scene",
    // though registered later, because it is drawn in front; the fixed priority 1 comes after the
    // scene graph.
    EXPECT_EQ(log, (std::vector<std::string>{"top:6", "scene:6", "fixed:6", "top:7", "scene:7", "fixed:7",
                                             "top:down35", "scene:down35", "fixed:down35"}));
}

TEST_F(InputTest, AccelerometerPaceIsMeasuredInFrameTimeAtMostOncePerFrame) {
    struct Case {
        const char* what;
        float interval;
        std::vector<float> dts;  // frame times, repeated
        // Given as a range because jittered frame times may add up to just under an interval's
        // edge and push the last sample past frame 60.
        std::size_t minSamples, maxSamples;  // over 60 frames
        int fixedGap;                        // frames between samples, 0 = not fixed
    };
    const float f60 = 1.0f / 60;
    // Expected counts are total time over interval, capped at one per frame. 60 frames at 30 fps
    // are 2 s, and 2 / 0.05 = 40, so time past an interval carries over; dropping it would give a
    // sample every second frame, or 30. Frames of 0.5 s span ten intervals each but still give one
    // sample.
    const std::vector<Case> cases = {
        {"0.05 s at 60 fps: every third frame", 0.05f, {f60}, 20, 20, 3},
        {"0.1 s at 60 fps", 0.1f, {f60}, 10, 10, 6},
        {"0.05 s at 30 fps: two frames in three", 0.05f, {1.0f / 30}, 40, 40, 0},
        {"long frames: still one sample per frame", 0.05f, {0.5f}, 60, 60, 1},
        {"frame time equal to the interval", 0.05f, {0.05f}, 60, 60, 1},
        // Measured frame times jitter; the pace must follow their sum (1 s here).
        {"60 fps with 0.1 ms jitter", 0.05f, {f60 - 0.0001f, f60 + 0.0001f}, 19, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh scene and a frame count that starts over. The listener also
        // captures this iteration's vectors by reference, so it must not live on into the next
        // case.
        SetUp();
        std::vector<uint64_t> frames;
        std::vector<double> xs;
        auto* l = EventListenerAcceleration::create([&](Acceleration* a, Event*) {
            frames.push_back(director()->getTotalFrames());
            xs.push_back(a->x);
        });
        dispatcher()->addEventListenerWithSceneGraphPriority(l, m_pScene);
        director()->setAccelerometerInterval(c.interval);
        director()->setAccelerometerEnabled(true);
        for (int i = 0; i < 60; ++i) {
            // The x value encodes the loop index, so a sample tells which reading it carries: i =
            // 0 is set just before frame 2, hence the n - 2 in the check below.
            director()->setCurrentAcceleration(Acceleration{0.01 * i, 0.5, -1.0, 0});
            director()->mainLoop(c.dts[static_cast<std::size_t>(i) % c.dts.size()]);
        }
        EXPECT_GE(frames.size(), c.minSamples);
        EXPECT_LE(frames.size(), c.maxSamples);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_GE(frames[i], frames[i - 1] + 1) << "two samples in one frame";
            if (c.fixedGap) {
                EXPECT_EQ(static_cast<int>(frames[i] - frames[i - 1]), c.fixedGap) << i;
            }
        }
        // Each sample is the reading current in its frame (frame n had reading n - 2).
        for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_DOUBLE_EQ(xs[i], 0.01 * (frames[i] - 2)) << i;
    }
}

TEST_F(InputTest, AccelerometerSampleArrivesBeforeTheFramesUpdates) {
    // The tilt handler sets the target; the same frame's update reads it.
    struct Reader : Node {
        // Starts at -1, unlike the target's 0, so a failure shows whether update never ran or ran
        // without the sample.
        double target = 0, seenInUpdate = -1;
        void update(float) override { seenInUpdate = target; }
    };
    auto* reader = new Reader();
    reader->init();
    reader->autorelease();
    m_pScene->addChild(reader);
    reader->scheduleUpdate();
    dispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerAcceleration::create([reader](Acceleration* a, Event*) { reader->target = a->x; }), reader);
    director()->setAccelerometerEnabled(true);
    director()->setCurrentAcceleration(Acceleration{0.25, 0, 0, 0});
    // Three frames make 0.05 s, about one sample at the pace the next test expects by default. If
    // it lands in the last frame, only an update that runs after it can see 0.25.
    for (int i = 0; i < 3; ++i) director()->mainLoop(1.0f / 60);
    EXPECT_DOUBLE_EQ(reader->seenInUpdate, 0.25);
}

TEST_F(InputTest, NoSamplesWhileTheAccelerometerIsOffOrTheLoopIsStopped) {
    int samples = 0;
    dispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerAcceleration::create([&](Acceleration*, Event*) { ++samples; }), m_pScene);
    for (int i = 0; i < 30; ++i) director()->mainLoop(1.0f / 60);
    EXPECT_EQ(samples, 0);
    director()->setAccelerometerEnabled(true);
    director()->stopAnimation();
    // The accelerometer is on, but mainLoop runs no frames while stopped, so no frame time adds up
    // towards a sample.
    for (int i = 0; i < 30; ++i) director()->mainLoop(1.0f / 60);
    EXPECT_EQ(samples, 0);
    director()->startAnimation();
    for (int i = 0; i < 30; ++i) director()->mainLoop(1.0f / 60);
    // The first frame after the restart has a zero dt, so 29/60 = 0.483 s count. About one sample
    // per three frames gives 9 or 10; more would mean that the stopped time had been paid out as
    // well.
    EXPECT_GE(samples, 9);
    EXPECT_LE(samples, 10);
}

}  // namespace
