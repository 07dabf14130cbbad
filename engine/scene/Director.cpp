/*
 * Drives each frame and holds the scenes on stage. Scene changes, input and the request to end are
 * only recorded when asked for; mainLoop applies them at fixed points, so a callback can request a
 * change without destroying the scene it is running in. The pending, running and outgoing pointers
 * each hold one reference, which moves from pointer to pointer and is given up when the scene
 * retires. Scale and offset are derived from the frame size, design size and policy, so each
 * setter recomputes them.
 */
#include "engine/scene/Director.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "engine/actions/ActionManager.h"
#include "engine/core/Ref.h"
#include "engine/events/EventDispatcher.h"
#include "engine/platform/MainThreadQueue.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

namespace engine {

Director* Director::getInstance() {
    // Intentionally never destroyed: see the header.
    static Director* s_pInstance = new Director();
    return s_pInstance;
}

Director::Director()
    : m_pScheduler(new Scheduler()),
      m_pActionManager(new ActionManager()),
      m_pEventDispatcher(new EventDispatcher()) {
    updateViewport();
}

// ---- scenes -----------------------------------------------------------------

void Director::runWithScene(Scene* scene) { replaceScene(scene); }

// A fade of 0 selects the direct switch in applyPendingScene.
void Director::replaceScene(Scene* scene) { replaceSceneWithCrossFade(scene, 0.f); }

void Director::replaceSceneWithCrossFade(Scene* scene, float duration) {
    if (!scene) return;
    // Retained before the earlier request is released, so asking twice for the same scene can't
    // drop its last reference in between.
    scene->retain();
    if (m_pNextScene) m_pNextScene->release();  // the last request wins
    m_pNextScene = scene;
    m_fNextFadeDuration = duration;
}

void Director::applyPendingScene() {
    if (!m_pNextScene) return;
    Scene* incoming = m_pNextScene;
    float fade = m_fNextFadeDuration;
    // Cleared before any scene callback runs, so a replacement requested from onEnter or onExit is
    // kept for the next frame instead of being lost.
    m_pNextScene = nullptr;
    // A fade still under way is completed first: its outgoing scene retires, and the running scene
    // gets its transition-finished call before it becomes the old one.
    if (m_pOutgoingScene) finishTransition();

    Scene* old = m_pRunningScene;
    m_pRunningScene = incoming;
    // A fade needs a scene to fade from, so the first scene enters directly whatever duration was
    // asked for. During a fade the old scene gets no exit call yet, and events stay off until
    // finishTransition.
    if (old && fade > 0.f) {
        m_pOutgoingScene = old;
        m_fFadeDuration = fade;
        m_dFadeElapsed = 0.0;
        m_pEventDispatcher->setEnabled(false);
        incoming->onEnter();
        return;
    }
    // In a direct switch the old scene has exited and been released before the new one enters;
    // null is accepted for the first scene.
    retireScene(old);
    incoming->onEnter();
    incoming->onEnterTransitionDidFinish();
}

void Director::retireScene(Scene* scene) {
    if (!scene) return;
    if (scene->isRunning()) {
        scene->onExitTransitionDidStart();
        scene->onExit();
    }
    // Cleanup also runs for a scene that is not running. The release comes last because it may
    // destroy the scene.
    scene->cleanup();
    scene->release();
}

void Director::dropAllScenes() {
    if (m_pOutgoingScene) finishTransition();
    Scene* running = m_pRunningScene;
    m_pRunningScene = nullptr;
    retireScene(running);
    // Checked after the others have retired, so a scene requested by their exit callbacks is
    // dropped too. A pending scene has never entered, so it needs a release but no exit calls.
    if (m_pNextScene) {
        m_pNextScene->release();
        m_pNextScene = nullptr;
    }
}

void Director::finishTransition() {
    Scene* old = m_pOutgoingScene;
    // Cleared first, so isInTransition() is already false in the old scene's exit callbacks.
    // Events come back on only after that scene is gone.
    m_pOutgoingScene = nullptr;
    retireScene(old);
    m_pEventDispatcher->setEnabled(true);
    if (m_pRunningScene) m_pRunningScene->onEnterTransitionDidFinish();
}

// ---- resolution -------------------------------------------------------------

void Director::setFrameSize(const Size& frameSizeInPixels) {
    m_frameSize = frameSizeInPixels;
    updateViewport();
}

void Director::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    m_designSize = Size(width, height);
    m_policy = policy;
    updateViewport();
}

void Director::updateViewport() {
    // With an empty size on either side, scale 1 and no offset keep later divisions by the scale
    // valid.
    if (m_designSize.width <= 0 || m_designSize.height <= 0 || m_frameSize.width <= 0 || m_frameSize.height <= 0) {
        m_fScale = 1.f;
        m_vViewportOffset = Vec2::ZERO;
        return;
    }
    const float sx = m_frameSize.width / m_designSize.width;
    const float sy = m_frameSize.height / m_designSize.height;
    if (m_policy == ResolutionPolicy::SHOW_ALL) {
        // Example: design 640x960 in a 1080x1920 frame gives scales 1.6875 and 2. The smaller is
        // used, the picture is 1620 pixels high, and (1920 - 1620) / 2 = 150 pixels remain above
        // and below.
        m_fScale = std::min(sx, sy);
        m_vViewportOffset = Vec2((m_frameSize.width - m_designSize.width * m_fScale) / 2.f,
                                 (m_frameSize.height - m_designSize.height * m_fScale) / 2.f);
    } else {
        m_fScale = sx;
        m_vViewportOffset = Vec2::ZERO;
    }
}

Size Director::getVisibleSize() const {
    // For a 1080x1920 frame and design width 640 the scale is 1.6875, so the visible height is
    // 1920 / 1.6875, about 1138 units, whatever the design height says.
    if (m_policy == ResolutionPolicy::FIXED_WIDTH && m_fScale > 0.f)
        return Size(m_designSize.width, m_frameSize.height / m_fScale);
    return m_designSize;
}

Vec2 Director::getVisibleOrigin() const { return Vec2::ZERO; }

Vec2 Director::convertFrameToDesign(const Vec2& p) const {
    // Bars of the show-all policy give points outside the design area; they
    // are passed on unclamped.
    const float x = (p.x - m_vViewportOffset.x) / m_fScale;
    // Flips y before removing the offset. In the 1080x1920 show-all example, the centre pixel
    // (540, 960) gives y = (1920 - 960 - 150) / 1.6875 = 480, the middle of 960.
    const float y = (m_frameSize.height - p.y - m_vViewportOffset.y) / m_fScale;
    return Vec2(x, y);
}

// ---- frame loop -------------------------------------------------------------

void Director::startAnimation() {
    // Only a real restart zeroes the next dt; calling this while already running loses no frame
    // time.
    if (!m_bAnimating) m_bNextDeltaTimeZero = true;
    m_bAnimating = true;
}

void Director::queueTouch(TouchPhase phase, const Vec2& designPoint) {
    // Each entry fills the fields its kind doesn't use with placeholders, which dispatchInput
    // ignores. The queue has no lock, so it must be filled on the thread that runs mainLoop.
    m_qInput.push_back({QueuedInput::Kind::TOUCH, phase, designPoint, KeyCode::KEY_NONE});
}
void Director::queueKeyPressed(KeyCode code) {
    m_qInput.push_back({QueuedInput::Kind::KEY_PRESSED, TouchPhase::BEGAN, Vec2::ZERO, code});
}
void Director::queueKeyReleased(KeyCode code) {
    m_qInput.push_back({QueuedInput::Kind::KEY_RELEASED, TouchPhase::BEGAN, Vec2::ZERO, code});
}

void Director::dispatchInput(float dt) {
    MainThreadQueue::getInstance().drain();
    std::deque<QueuedInput> input;
    // Swapping lets handlers queue input during the loop; it waits for the next frame. Since this
    // comes before the fade check, input that arrives during a fade is discarded, not delivered
    // late.
    input.swap(m_qInput);
    if (m_pOutgoingScene) return;  // nothing reaches either scene during a cross-fade
    for (const QueuedInput& in : input) {
        switch (in.kind) {
            case QueuedInput::Kind::TOUCH:
                switch (in.phase) {
                    case TouchPhase::BEGAN: m_pEventDispatcher->dispatchTouchBegan(in.point); break;
                    case TouchPhase::MOVED: m_pEventDispatcher->dispatchTouchMoved(in.point); break;
                    case TouchPhase::ENDED: m_pEventDispatcher->dispatchTouchEnded(in.point); break;
                    case TouchPhase::CANCELLED: m_pEventDispatcher->dispatchTouchCancelled(in.point); break;
                }
                break;
            case QueuedInput::Kind::KEY_PRESSED: m_pEventDispatcher->dispatchKeyPressed(in.key); break;
            case QueuedInput::Kind::KEY_RELEASED: m_pEventDispatcher->dispatchKeyReleased(in.key); break;
        }
    }
    if (m_bAccelerometerEnabled) {
        // At most one sample per frame, paced in frame time. The remainder is
        // kept (up to one interval) so that jitter in measured frame times does
        // not stretch the pace: resetting to zero turns 0.05 s at a jittery
        // 60 fps into a sample every fourth frame.
        m_dAccelerometerElapsed += dt;
        if (m_dAccelerometerElapsed >= m_fAccelerometerInterval) {
            m_dAccelerometerElapsed -= m_fAccelerometerInterval;
            // After a long frame the backlog is dropped instead of replayed: at 0.05 s, a 0.2 s
            // frame leaves 0.15, which becomes 0. An elapsed time of 0.06 would keep its 0.01.
            if (m_dAccelerometerElapsed >= m_fAccelerometerInterval) m_dAccelerometerElapsed = 0.0;
            Acceleration sample = m_currentAcceleration;
            // Nominal time, not clock time: frame 120 at an interval of 1/60 is stamped 2.0 s.
            sample.timestamp = static_cast<double>(m_uTotalFrames) * m_dAnimationInterval;
            m_pEventDispatcher->dispatchAcceleration(sample);
        }
    }
}

namespace {
using FrameClock = std::chrono::steady_clock;
double secondsBetween(FrameClock::time_point a, FrameClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}
double threadCpuSeconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

void Director::mainLoop(float dt) {
    // Cleared even when the frame is then skipped, so a stopped Director doesn't keep reporting
    // old times.
    if (m_bMeasureFrameTimes) m_frameTimes = FrameTimes();
    if (!m_bAnimating || m_bEnded) return;
    if (m_bNextDeltaTimeZero) {
        dt = 0.f;
        m_bNextDeltaTimeZero = false;
    }
    if (dt < 0.f) dt = 0.f;
    m_fDeltaTime = dt;
    ++m_uTotalFrames;
    // Copied once so that a callback toggling the flag can't make the later steps here use time
    // points that were never set.
    const bool measure = m_bMeasureFrameTimes;
    FrameClock::time_point t0, t1, t2;
    if (measure) t0 = FrameClock::now();

    // 1. host tasks and input
    dispatchInput(dt);
    if (measure) {
        t1 = FrameClock::now();
        // Kept in a member because drawScene takes the closing reading.
        m_fTickCpuStart = threadCpuSeconds();
    }
    // 2. tick: actions, per-frame updates, timers
    // (anything registered from here to the end of the tick runs from the next one)
    if (!m_bHalted) {
        m_pScheduler->beginTick();
        m_pActionManager->update(dt);
        m_pScheduler->runUpdates(dt);
        m_pScheduler->runTimers(dt);
        m_pScheduler->endTick();
    }
    // 3. scene change
    if (m_pOutgoingScene) {
        // A fade starts in applyPendingScene below, so its first drawn frame has 0 elapsed.
        // Halting scene updates doesn't pause it.
        m_dFadeElapsed += dt;
        if (m_dFadeElapsed >= m_fFadeDuration) finishTransition();
    }
    applyPendingScene();
    if (measure) {
        t2 = FrameClock::now();
        m_frameTimes.input = secondsBetween(t0, t1);
        m_frameTimes.tick = secondsBetween(t1, t2);
    }
    // 4. draw
    drawScene();
    // 5. end of the application, then the auto-release drain
    if (m_bEndRequested) {
        m_bEndRequested = false;
        m_bEnded = true;
        dropAllScenes();
    }
    // Runs last, so an autoreleased object created during the frame must be retained by now to
    // survive it.
    AutoreleasePool::getInstance().clear();
}

void Director::drawScene() {
    const bool measure = m_bMeasureFrameTimes;
    FrameClock::time_point t0, t1;
    if (measure) t0 = FrameClock::now();
    m_drawList.clear();
    VisitState root;
    if (m_pOutgoingScene) {
        m_pOutgoingScene->visit(m_drawList, root);
        VisitState fading;
        double p = m_fFadeDuration > 0.f ? m_dFadeElapsed / m_fFadeDuration : 1.0;
        // The incoming scene is drawn over the fully opaque outgoing one. A quarter of the way
        // through, 0.25 * 255 = 63.75 is cut to 63; the clamp keeps the cast within 0..255.
        fading.opacity = static_cast<uint8_t>(std::clamp(p, 0.0, 1.0) * 255.0);
        if (m_pRunningScene) m_pRunningScene->visit(m_drawList, fading);
    } else if (m_pRunningScene) {
        m_pRunningScene->visit(m_drawList, root);
    }
    if (measure) {
        t1 = FrameClock::now();
        m_frameTimes.tickAndDrawListCpu = std::max(0.0, threadCpuSeconds() - m_fTickCpuStart);
    }
    if (m_pRenderBackend && m_bRenderingEnabled) m_pRenderBackend->render(m_drawList);
    if (measure) {
        m_frameTimes.drawList = secondsBetween(t0, t1);
        m_frameTimes.render = secondsBetween(t1, FrameClock::now());
    }
}

// Scenes go first, while the scheduler, actions and listeners their exit callbacks may use are
// still in place. Frame size, design resolution, render backend and the measuring flag keep their
// values.
void Director::reset() {
    dropAllScenes();
    m_qInput.clear();
    AutoreleasePool::getInstance().clear();
    m_pActionManager->removeAllActions();
    m_pScheduler->unscheduleAll();
    m_pEventDispatcher->removeAllEventListeners();
    m_pEventDispatcher->setEnabled(true);
    m_bHalted = false;
    m_bEndRequested = false;
    m_bEnded = false;
    m_bAnimating = true;
    m_bRenderingEnabled = true;
    m_bNextDeltaTimeZero = true;
    m_uTotalFrames = 0;
    m_dAccelerometerElapsed = 0.0;
    m_bAccelerometerEnabled = false;
    m_fAccelerometerInterval = 0.05f;
    m_currentAcceleration = Acceleration();
    m_dAnimationInterval = 1.0 / 60.0;
}

}  // namespace engine
