#pragma once
// The benchmarks' and the direct launcher's player: the autoplay's steering
// (game/autoplay/PlaySteering), which looks at the screen and answers a tilt.
// Its taps are left out here: the scripted benchmarks tap at their own moments.
#include "engine/events/Event.h"
#include "engine/scene/Director.h"
#include "game/autoplay/PlaySteering.h"
#include "game/play/GameScene.h"

namespace playbot {

// This frame's input for the run in `scene`.
inline void steer(GameScene* scene) {
    static autoplay::PlaySteering steering;
    const autoplay::SteeringStep step = steering.step(scene);
    engine::Acceleration a;
    a.x = step.tiltX;
    engine::Director::getInstance()->setCurrentAcceleration(a);
}

}  // namespace playbot
