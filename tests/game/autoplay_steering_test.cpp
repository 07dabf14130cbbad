// The autoplay's eyes and hands in a run: it tells ladders apart by their
// pictures, and its tilt alone (no reaching into the scene) keeps a frog
// climbing where the same run without it falls out.
#include <cmath>

#include "game/autoplay/PlaySteering.h"
#include "play_scene_support.h"

using namespace playtest;

namespace {

using autoplay::LadderLook;

class Steering : public PlayScene {
protected:
    // Plays `n` frames giving the steering's tilt and taps as input; answers the height reached.
    float playSteered(int n) {
        autoplay::PlaySteering steering;
        for (int i = 0; i < n; ++i) {
            const autoplay::SteeringStep step = steering.step(scene);
            engine::Acceleration a;
            a.x = step.tiltX;
            engine::Director::getInstance()->setCurrentAcceleration(a);
            if (step.wantsTap) queueTap();
            frames(1);
        }
        return GameKernel::getInstance()->getCurrentHeight();
    }
};

TEST_F(Steering, EveryLadderKindIsToldByItsPicture) {
    auto lookFor = [](LadderType kind) {
        switch (kind) {
            case LADDER_NORMAL:
            case LADDER_MOVE: return LadderLook::NORMAL;  // a moving ladder looks normal
            case LADDER_BOOST: return LadderLook::BOOST;
            case LADDER_TWINKLING: return LadderLook::TWINKLING;
            case LADDER_BROKEN: return LadderLook::BROKEN;
            case LADDER_FAKE: return LadderLook::FAKE;
            case LADDER_SINK: return LadderLook::SINK;
        }
        return LadderLook::UNKNOWN;
    };
    const LadderType kinds[] = {LADDER_NORMAL, LADDER_MOVE, LADDER_BOOST, LADDER_TWINKLING,
                                LADDER_BROKEN, LADDER_FAKE, LADDER_SINK};
    for (LadderType kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        startRun(kind);
        int ladders = 0, ofKind = 0;
        for (const Ladder& l : LadderManager::getInstance()->getLadders()) {
            if (!l.node) continue;
            ++ladders;
            if (l.type == kind) ++ofKind;
            EXPECT_EQ(autoplay::ladderLookOf(l.node), lookFor(l.type)) << "kind " << l.type;
        }
        EXPECT_GT(ofKind, 0);
        // Nothing else on the ladder layer passes for a ladder.
        int seen = 0;
        for (engine::Node* n : scene->getLadderLayer()->getChildren())
            if (autoplay::ladderLookOf(n) != LadderLook::UNKNOWN) ++seen;
        EXPECT_EQ(seen, ladders);
    }
}

TEST_F(Steering, TiltAloneKeepsTheFrogClimbing) {
    // Without input the frog climbs straight up the middle and soon misses.
    startLaunchedRun(LADDER_NORMAL, 1, 777, ITEM_RECOVERY);
    for (int i = 0; i < 2400; ++i) frames(1);
    const float idle = GameKernel::getInstance()->getCurrentHeight();

    startLaunchedRun(LADDER_NORMAL, 1, 777, ITEM_RECOVERY);
    const int lives = GameKernel::getInstance()->getPlayerBlood();
    const float steered = playSteered(2400);
    EXPECT_GT(steered, idle * 1.5f) << "idle " << idle;
    EXPECT_EQ(GameKernel::getInstance()->getPlayerBlood(), lives) << "a steered climb on plain ladders loses no life";
}

TEST_F(Steering, FakeAndUsedBrokenLaddersAreNeverAimedAt) {
    const LadderType kinds[] = {LADDER_FAKE, LADDER_BROKEN};
    for (LadderType kind : kinds) {
        // The field mixes the kind with ladders that hold.
        SCOPED_TRACE(static_cast<int>(kind));
        startLaunchedRun(kind, 1, 99, ITEM_RECOVERY);
        autoplay::PlaySteering steering;
        for (int i = 0; i < 600; ++i) {
            const autoplay::SteeringStep step = steering.step(scene);
            if (step.hasTarget) {
                // The chosen ladder holds: never a fake one, never one that broke under the frog.
                bool holds = false;
                for (const Ladder& l : LadderManager::getInstance()->getLadders())
                    if (l.node && std::fabs(l.node->getPositionX() - step.target.x) < 0.5f && l.type != LADDER_FAKE &&
                        l.hasStanded == 0.f)
                        holds = true;
                EXPECT_TRUE(holds) << "frame " << i;
            }
            engine::Acceleration a;
            a.x = step.tiltX;
            engine::Director::getInstance()->setCurrentAcceleration(a);
            frames(1);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
