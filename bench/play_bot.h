#pragma once
// A steering bot for the play scene: it tilts toward the ladder the frog can
// land on next, as a player would, so headless runs and benchmarks climb for
// a long time. It only pushes tilt readings; the scene does the rest.
#include <cmath>
#include <vector>

#include "engine/scene/Director.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/LadderManager.h"
#include "game/play/GameScene.h"

namespace playbot {

inline bool holds(const Ladder& l) {
    if (l.type == LADDER_FAKE) return false;
    if (l.type == LADDER_BROKEN && l.hasStanded != 0.f) return false;
    if (l.type == LADDER_TWINKLING && l.node && l.node->getOpacity() < 51) return false;
    return true;
}

// One reading for this frame: the tilt that brings the frog over the best ladder.
inline void steer(GameScene* scene) {
    if (!scene || !scene->getFrog()) return;
    const engine::Vec2 frog = scene->getFrog()->getPosition();
    const std::vector<Ladder> ladders = LadderManager::getInstance()->getLadders();
    const bool rising = scene->getStartSpeed() > 0.f;
    const float reach = rising ? 380.f : 0.f;
    const Ladder* best = nullptr;
    float bestScore = 1e9f;
    for (const Ladder& l : ladders) {
        if (!holds(l)) continue;
        const float top = l.y + l.height / 2.f;
        // Below the frog (or within the rest of this rise), as high as possible.
        if (top > frog.y + reach - 20.f) continue;
        if (top < frog.y - 700.f) continue;
        const float score = (frog.y - top) + std::fabs(l.x - frog.x) * 0.4f;
        if (score < bestScore) {
            bestScore = score;
            best = &l;
        }
    }
    engine::Acceleration a;
    if (best) {
        float dx = (best->x - frog.x) / 100.f;
        if (dx > 0.6f) dx = 0.6f;
        if (dx < -0.6f) dx = -0.6f;
        a.x = dx;
    }
    engine::Director::getInstance()->setCurrentAcceleration(a);
}

}  // namespace playbot
