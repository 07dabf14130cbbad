#pragma once

#include <functional>

#include "engine/core/Math.h"

namespace engine {
class Node;
class SkeletonAnimation;
}  // namespace engine

// The cannon that catches the frog below the screen and shoots it up: a
// container with the cannon skeleton, its rise, its ready pose with the
// automatic shot, the firing pose and its way back down. The frog's own motion
// stays with the play scene; the cannon reports its moments through callbacks.
class CannonLauncher {
public:
    using Step = std::function<void()>;

    // Seconds of the rise and of the way back, and from ready to the automatic shot.
    static const float s_fRISE_TIME;
    static const float s_fAUTO_SHOT_DELAY;
    // How far below the bottom edge the cannon waits.
    static const float s_fHIDDEN_DEPTH;

    // The container (auto-released, not yet added anywhere) at its waiting
    // place below the screen, with the skeleton at its origin.
    bool build();
    engine::Node* getContainer() const { return m_pCannonLayer; }
    engine::SkeletonAnimation* getAnim() const { return m_pCannonAnim; }

    // Brings frog and cannon to the bottom edge below the frog in 1 s (the
    // frog keeps its x, the cannon joins it there). On arrival: `onReady`, the
    // ready pose, and `onAutoShot` 2.15 s later unless cancelled.
    void rise(engine::Node* frog, Step onReady, Step onAutoShot);
    // Cancels a pending automatic shot (stops every action of the skeleton).
    void cancelAutoShot();
    bool isAutoShotPending() const;
    // The firing pose; when it has played, `onFired` and the way back below
    // the screen in 1 s.
    void fire(Step onFired);
    // The two trails of a shot under the frog, gone after 0.5 s.
    static void addShotParticles(engine::Node* frog);

    // Where the cannon waits (x as given) and where it meets the frog.
    static engine::Vec2 hiddenPoint(float x);
    static engine::Vec2 bottomEdgePoint(float x);

private:
    engine::Node* m_pCannonLayer = nullptr;           // owned by the scene tree
    engine::SkeletonAnimation* m_pCannonAnim = nullptr;  // child of the container
    int m_nCycle = 0;  // one per rise; a firing pose of an earlier one is ignored
};
