// The frog's motion through the real play scene: rises and falls in the
// kernel's units, the camera rule, tilt steering and wrap-around, landings on
// every ladder kind, moving ladders and the fall-out below the screen.

#include <cmath>

#include "engine/actions/Actions.h"
#include "play_scene_support.h"

using namespace playtest;

namespace {

class Motion : public PlayScene {};

TEST_F(Motion, ARunStartsWithTheFrogShotUpFromTheBottomEdge) {
    startRun();
    launch();
    EXPECT_FALSE(scene->getIsFrogDown());
    EXPECT_FLOAT_EQ(scene->getStartSpeed(), GameScene::s_fCANNON_SPEED);
    EXPECT_TRUE(GameKernel::getInstance()->getIfHasJustBeenShot());
    EXPECT_EQ(played("music/game_scene_shoot.mp3"), 1);
    EXPECT_GT(LadderManager::getInstance()->getLadders().size(), 5u);
    // The just-shot mark lasts until the apex of that rise.
    // A rise at 27 decelerating at 17 lasts about 1.6 s and climbs about 2144 px;
    // above the scroll line the world scrolls and the climb is scored.
    int n = 0;
    while (scene->getStartSpeed() > 0.f && n < 200) {
        EXPECT_TRUE(GameKernel::getInstance()->getIfHasJustBeenShot());
        frames(1);
        ++n;
    }
    EXPECT_EQ(n + 1, static_cast<int>(std::ceil((27.0 / 17.0) / kDt)));
    EXPECT_FALSE(GameKernel::getInstance()->getIfHasJustBeenShot());
    EXPECT_LE(frogPos().y, scene->getScrollLineY() + 30.f) << "the frog stays at the scroll line while the world scrolls";
    EXPECT_NEAR(GameKernel::getInstance()->getCurrentHeight(), 2144.f + (2144.f - 480.f), 40.f)
        << "the first rise of a scene reports its climb twice above the scroll line";
}

TEST_F(Motion, AnOrdinaryRisePeaksAbout389AboveItsOriginInTheFrameThatReachesTheApexTime) {
    startRun();
    launch();
    parkField();
    // Low enough that the whole rise stays below the scroll line.
    scene->placeFrogForTesting(engine::Vec2(320.f, 50.f));
    scene->frogStepAndJump(11.5f);
    float peak = 0.f;
    int frame = 0;
    float lastY = frogPos().y;
    double time = 0.0;
    while (scene->getStartSpeed() > 0.f && frame < 100) {
        frames(1);
        ++frame;
        time += kDt;
        peak = std::max(peak, frogPos().y - 50.f);
        if (frame == 1) {
            EXPECT_FLOAT_EQ(frogPos().y, lastY) << "the first frame of a rise does not move the frog";
        }
    }
    // The rise ends on the first frame whose advanced time reaches 11.5 / 17.
    EXPECT_EQ(frame, static_cast<int>(std::ceil((11.5 / 17.0) / kDt - 1e-6)));
    EXPECT_NEAR(peak, 100.0 * 11.5 * 11.5 / (2 * 17.0), 1.0);
    EXPECT_FLOAT_EQ(scene->getJumpTime(), 0.f);
    EXPECT_EQ(scene->getJumpOrigin(), frogPos());
}

}  // namespace
