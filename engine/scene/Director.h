#pragma once
// The Director runs the frame: input, actions, updates, timers, the pending
// scene change, drawing, and the auto-release drain, in that order. It owns
// the scheduler, the action manager and the event dispatcher, and it knows the
// design resolution and the visible rectangle.

#include <cstdint>
#include <deque>
#include <memory>

#include "engine/core/Math.h"
#include "engine/events/Event.h"
#include "engine/render/DrawList.h"

namespace engine {

class ActionManager;
class EventDispatcher;
class Node;
class Scene;
class Scheduler;

enum class ResolutionPolicy {
    SHOW_ALL,     // one uniform scale fits the design size; bars where the aspects differ
    FIXED_WIDTH,  // scale = frame width / design width; the visible height follows the frame
};

enum class TouchPhase { BEGAN, MOVED, ENDED, CANCELLED };

class Director {
public:
    // Lives for the whole process (never destroyed), so unscheduling and
    // listener removal stay safe from static destructors at exit.
    static Director* getInstance();

    Scheduler* getScheduler() const { return m_pScheduler.get(); }
    ActionManager* getActionManager() const { return m_pActionManager.get(); }
    EventDispatcher* getEventDispatcher() const { return m_pEventDispatcher.get(); }

    // ---- scenes ------------------------------------------------------------
    // The first scene enters in the next frame.
    void runWithScene(Scene* scene);
    // Takes effect after the current frame's tick; the last request in a frame wins.
    void replaceScene(Scene* scene);
    // The incoming scene enters at once when the fade starts and runs during
    // it; the outgoing one keeps running and drawing until the fade ends. No
    // input is delivered during the fade.
    void replaceSceneWithCrossFade(Scene* scene, float duration);
    Scene* getRunningScene() const { return m_pRunningScene; }
    bool isInTransition() const { return m_pOutgoingScene != nullptr; }

    // ---- resolution ----------------------------------------------------------
    void setFrameSize(const Size& frameSizeInPixels);
    const Size& getFrameSize() const { return m_frameSize; }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    const Size& getDesignResolutionSize() const { return m_designSize; }
    ResolutionPolicy getResolutionPolicy() const { return m_policy; }
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    // The design-space size the window shows (equals the visible size).
    Size getWinSize() const { return getVisibleSize(); }
    // Pixels per design unit, and where the design origin sits in the frame.
    float getContentScale() const { return m_fScale; }
    Vec2 getViewportOffset() const { return m_vViewportOffset; }
    // Frame pixels (origin top-left, y down) to design space (y up).
    Vec2 convertFrameToDesign(const Vec2& framePoint) const;

    // ---- frame loop ----------------------------------------------------------
    void setAnimationInterval(double seconds) { m_dAnimationInterval = seconds; }
    double getAnimationInterval() const { return m_dAnimationInterval; }
    void setDisplayStats(bool show) { m_bDisplayStats = show; }
    bool isDisplayStats() const { return m_bDisplayStats; }
    // Stop: no frames until started again. The first frame after a start has dt = 0.
    void stopAnimation() { m_bAnimating = false; }
    void startAnimation();
    bool isAnimating() const { return m_bAnimating; }
    // Halting skips the whole tick (actions, updates, timers); drawing, input
    // and scene changes go on.
    void haltSceneUpdates() { m_bHalted = true; }
    void resumeSceneUpdates() { m_bHalted = false; }
    bool isSceneUpdatesHalted() const { return m_bHalted; }
    // Ends the application at the end of the current frame.
    void end() { m_bEndRequested = true; }
    bool hasEnded() const { return m_bEnded; }

    // Runs one frame with the host's measured (or fixed) dt. Does nothing
    // while stopped or after the end.
    void mainLoop(float dt);
    uint64_t getTotalFrames() const { return m_uTotalFrames; }
    // The dt used by the last frame.
    float getDeltaTime() const { return m_fDeltaTime; }

    // Where the last frame's time went (seconds), measured only while
    // enabled (the host's frame statistics turn it on).
    struct FrameTimes {
        double input = 0.0;        // host tasks and queued input
        double tick = 0.0;         // actions, updates, timers, the scene change
        double drawList = 0.0;     // visiting the scene into the draw list
        double render = 0.0;       // the backend's render() of that list
        // The CPU time this thread spent in the tick and the draw list (the
        // wall times above also hold any time it waited for a core).
        double tickAndDrawListCpu = 0.0;
    };
    void setMeasureFrameTimes(bool measure) { m_bMeasureFrameTimes = measure; }
    bool isMeasuringFrameTimes() const { return m_bMeasureFrameTimes; }
    const FrameTimes& getLastFrameTimes() const { return m_frameTimes; }

    // ---- input (queued by the host, delivered at the start of the next frame)
    void queueTouch(TouchPhase phase, const Vec2& designPoint);
    void queueKeyPressed(KeyCode code);
    void queueKeyReleased(KeyCode code);
    // The current tilt reading; sampled at the accelerometer interval.
    void setCurrentAcceleration(const Acceleration& reading) { m_currentAcceleration = reading; }
    void setAccelerometerEnabled(bool enabled) { m_bAccelerometerEnabled = enabled; }
    bool isAccelerometerEnabled() const { return m_bAccelerometerEnabled; }
    void setAccelerometerInterval(float seconds) { m_fAccelerometerInterval = seconds; }
    float getAccelerometerInterval() const { return m_fAccelerometerInterval; }

    // ---- drawing -------------------------------------------------------------
    // The backend that receives each frame's draw list (not owned; null = none).
    void setRenderBackend(RenderBackend* backend) { m_pRenderBackend = backend; }
    RenderBackend* getRenderBackend() const { return m_pRenderBackend; }
    // While off, frames still visit the scene and build the draw list, but the
    // list is not handed to the render backend: for a program that needs only
    // some frames drawn (the screen tour draws the ones it writes). On by
    // default and after reset().
    void setRenderingEnabled(bool on) { m_bRenderingEnabled = on; }
    bool isRenderingEnabled() const { return m_bRenderingEnabled; }
    const DrawList& getLastDrawList() const { return m_drawList; }

    // Ends the running scene and clears the engine's state (tests, shutdown).
    void reset();

private:
    Director();
    void dispatchInput(float dt);
    void applyPendingScene();
    void finishTransition();
    // Exits (when running), cleans up and releases a scene that leaves the stage.
    static void retireScene(Scene* scene);
    // The running, outgoing and pending scenes all go (end of the application, reset).
    void dropAllScenes();
    void drawScene();

    std::unique_ptr<Scheduler> m_pScheduler;
    std::unique_ptr<ActionManager> m_pActionManager;
    std::unique_ptr<EventDispatcher> m_pEventDispatcher;

    Scene* m_pRunningScene = nullptr;   // retained
    Scene* m_pNextScene = nullptr;      // retained
    float m_fNextFadeDuration = 0.f;    // > 0: cross-fade to m_pNextScene
    Scene* m_pOutgoingScene = nullptr;  // retained during a cross-fade
    double m_dFadeElapsed = 0.0;
    float m_fFadeDuration = 0.f;

    Size m_frameSize{640.f, 960.f};
    Size m_designSize{640.f, 960.f};
    ResolutionPolicy m_policy = ResolutionPolicy::SHOW_ALL;
    float m_fScale = 1.f;
    Vec2 m_vViewportOffset;
    void updateViewport();

    double m_dAnimationInterval = 1.0 / 60.0;
    bool m_bDisplayStats = false;
    bool m_bAnimating = true;
    bool m_bNextDeltaTimeZero = true;
    bool m_bHalted = false;
    bool m_bEndRequested = false;
    bool m_bEnded = false;
    uint64_t m_uTotalFrames = 0;
    float m_fDeltaTime = 0.f;
    bool m_bMeasureFrameTimes = false;
    FrameTimes m_frameTimes;
    double m_fTickCpuStart = 0.0;

    struct QueuedInput {
        enum class Kind { TOUCH, KEY_PRESSED, KEY_RELEASED } kind;
        TouchPhase phase;
        Vec2 point;
        KeyCode key;
    };
    std::deque<QueuedInput> m_qInput;
    Acceleration m_currentAcceleration;
    bool m_bAccelerometerEnabled = false;
    float m_fAccelerometerInterval = 0.05f;
    double m_dAccelerometerElapsed = 0.0;

    RenderBackend* m_pRenderBackend = nullptr;
    bool m_bRenderingEnabled = true;
    DrawList m_drawList;
};

}  // namespace engine
