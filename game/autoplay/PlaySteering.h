#pragma once
// Steering for a run of the play scene as a player does it: look at the
// screen (the frog's node, the ladders' nodes and their pictures), tilt
// toward the ladder the frog can land on next, and say when a tap would help
// (the second jump when nothing holds below). It never moves the frog itself;
// its only outputs are a tilt reading and a wish to tap.
#include <cstdint>
#include <set>
#include <string>

#include "engine/core/Math.h"

class GameScene;
namespace engine {
class Node;
}

namespace autoplay {

// What a ladder looks like on screen.
enum class LadderLook { NORMAL, BOOST, TWINKLING, BROKEN, FAKE, SINK, UNKNOWN };

// The look of a node of the ladder layer by its picture; UNKNOWN for nodes
// that are not ladders (springs and other pickups share the layer).
LadderLook ladderLookOf(engine::Node* node);

// The name of what a pickup node of the play field shows ("blow", "recovery",
// "jump", "magnet", "slow", "unbeatable", "spring", "thorn", "bomb", "monster",
// "crystal"), or "" for anything else.
std::string pickupLookOf(engine::Node* node);
// The name of a ladder look ("normal", "boost", ...); "" for UNKNOWN.
const char* ladderLookName(LadderLook look);

struct SteeringStep {
    float tiltX = 0.f;         // the accelerometer's x reading to give this frame
    bool wantsTap = false;     // a tap for the second jump would save the frog
    bool hasTarget = false;    // a ladder was chosen
    engine::Vec2 target;       // its top centre (screen units)
};

class PlaySteering {
public:
    // Looks at this frame's screen and answers the input to give. Call once per frame.
    SteeringStep step(GameScene* scene);
    // Forgets what it has seen (a new run).
    void reset();

    // The frog's vertical speed against the ladders, units per frame (positive rising).
    float verticalSpeed() const { return m_fSpeed; }
    // The slowing of a rise watched so far, units per frame per frame (0 until seen).
    float deceleration() const { return m_fDeceleration; }

private:
    engine::Node* m_pLastScene = nullptr;
    bool m_bHavePrevious = false;
    engine::Vec2 m_prevFrog;
    // A ladder seen last frame, to tell the world's scroll from the frog's own motion.
    engine::Node* m_pReference = nullptr;
    float m_fReferenceY = 0.f;
    float m_fSpeed = 0.f;
    float m_fDeceleration = 0.f;  // learnt from the rises watched, units per frame per frame
    bool m_bTappedSinceLanding = false;
    float m_fFullReach = 0.f;          // the highest rise a bounce gave
    float m_fLastLandingTop = -1e9f;   // where the frog last bounced
    engine::Node* m_pSecondJumpTarget = nullptr;
    // Broken ladders the frog has already stood on (their breaking played).
    std::set<engine::Node*> m_used;
};

}  // namespace autoplay
