// World scrolling and the parallax background: which set a run's theme
// picks, the layout of each layer's three pictures, the four (or six)
// parallax shares, the endless refill from two alternating pictures and its
// timing, and everything else moving down by the whole climb.

#include "engine/media/Sprite.h"
#include "play_scene_support.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using namespace playtest;

namespace {

class Background : public PlayScene {};

// Theme 1 gives set 1 and theme 2 gives set 3, so the two numbers are not the same thing. Themes 3
// and 0 give no background at all, yet their mission is still reported.
TEST_F(Background, TheThemePicksTheSetAndTheMissionIsReported) {
    struct Case {
        int theme;
        int setNo;
        size_t layers;
        const char* firstFrame;
        const char* mission;
    };
    const Case cases[] = {{1, 1, 4, "scene1_layer1_01.png", "game scene 01"},
                          {2, 3, 6, "scene3_layer1_01.png", "game scene 02"},
                          {3, 0, 0, nullptr, "game scene 03"},
                          {0, 0, 0, nullptr, "game scene 00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        std::vector<std::string> missions;
        // The sink must be in place before the run starts, because the mission is reported during
        // the start.
        auto previous = QXTalkingDataHandle::setSink([&](const QXTalkingDataHandle::Report& r) {
            if (r.kind == QXTalkingDataHandle::ReportKind::MissionBegin) missions.push_back(r.name);
        });
        startLaunchedRun(LADDER_NORMAL, c.theme);
        QXTalkingDataHandle::setSink(previous);
        EXPECT_EQ(missions, std::vector<std::string>{c.mission});
        EXPECT_EQ(scene->getBackgroundSceneNo(), c.setNo);
        EXPECT_EQ(scene->getBackgroundSprites().size(), c.layers);
        // Three pictures for each layer: 12 for set 1, 18 for set 3 and none without a set.
        EXPECT_EQ(scene->getBackgroundLayer()->getChildrenCount(), 3 * c.layers);
        if (c.firstFrame) {
            ASSERT_FALSE(scene->getBackgroundFramesMade().empty());
            EXPECT_EQ(scene->getBackgroundFramesMade().front(), c.firstFrame);
        }
        // Scrolling works the same without a background.
        const Ladder l = ladder(0);
        scene->moveDownView(10.f);
        EXPECT_FLOAT_EQ(ladder(0).y, l.y - 10.f);
    }
}

TEST_F(Background, EachLayerStacksThreePicturesOverlappingByOnePixel) {
    startLaunchedRun(LADDER_NORMAL, 2);
    const auto& cur = scene->getBackgroundSprites();
    const auto& next = scene->getNextBackgroundSprites();
    const auto& after = scene->getAfterNextBackgroundSprites();
    for (size_t i = 0; i < cur.size(); ++i) {
        SCOPED_TRACE(i);
        const engine::Size cs = cur[i]->getContentSize(), ns = next[i]->getContentSize();
        ASSERT_GT(cs.height, 0.f);
        EXPECT_EQ(cur[i]->getPosition(), engine::Vec2(cs.width / 2.f, 480.f));
        // Half of each height puts the pictures edge to edge, and the one pixel less hides the
        // seam. With two heights of 960 the second centre is at 480 + 480 + 480 - 1 = 1439.
        EXPECT_FLOAT_EQ(next[i]->getPositionY(), 480.f + cs.height / 2.f + ns.height / 2.f - 1.f);
        // The third picture shows the first one's image again, which is why the first one's height
        // is used for it.
        EXPECT_FLOAT_EQ(after[i]->getPositionY(), next[i]->getPositionY() + ns.height / 2.f + cs.height / 2.f - 1.f);
        // Layer 1 is in front at order 0, and each further layer lies one step behind.
        EXPECT_EQ(cur[i]->getLocalZOrder(), -static_cast<int>(i));
        EXPECT_EQ(scene->getBackgroundToggles()[i], 1);
        // Pictures are made three to a layer, so index 3i + 1 is the second of its layer: for i =
        // 2, index 7 is scene3_layer3_02.png.
        EXPECT_EQ(scene->getBackgroundFramesMade()[3 * i + 1], "scene3_layer" + std::to_string(i + 1) + "_02.png");
    }
}

TEST_F(Background, AClimbOfAHundredMovesTheLayersByTheirSharesAndTheFieldByAll) {
    startLaunchedRun(LADDER_NORMAL, 1);
    const int g = spawnGold(true, 100.f, 700.f);
    const int j = spawnItem(ITEM_MAGNET, 200.f, 650.f);
    std::vector<float> before;
    for (engine::Sprite* s : scene->getBackgroundSprites()) before.push_back(s->getPositionY());
    const Ladder l = ladder(0);
    scene->moveDownView(100.f);
    // The shares are 1/2, 1/4, 1/16 and 1/256 of the climb of 100.
    const float shares[] = {50.f, 25.f, 6.25f, 0.390625f};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(before[i] - scene->getBackgroundSprites()[i]->getPositionY(), shares[i]) << "layer " << i + 1;
    }
    EXPECT_FLOAT_EQ(ladder(0).y, l.y - 100.f);
    EXPECT_FLOAT_EQ(ladder(0).node->getPositionY(), l.y - 100.f);
    EXPECT_FLOAT_EQ(gold(g).y, 600.f);
    EXPECT_FLOAT_EQ(item(j).y, 550.f);
    EXPECT_FLOAT_EQ(item(j).node->getPositionY(), 550.f);
}

TEST_F(Background, LayersRefillFromAlternatingPicturesAndNeverGrow) {
    startLaunchedRun(LADDER_NORMAL, 1);
    const size_t children = scene->getBackgroundLayer()->getChildrenCount();
    std::vector<std::string> refills[4];
    // Starts behind the pictures made for the first layout, so only refills are collected.
    size_t seen = scene->getBackgroundFramesMade().size();
    for (int n = 0; n < 4000; ++n) {
        scene->moveDownView(25.f);
        const auto& made = scene->getBackgroundFramesMade();
        for (; seen < made.size(); ++seen)
            for (int layer = 1; layer <= 4; ++layer)
                if (made[seen].rfind("scene1_layer" + std::to_string(layer) + "_", 0) == 0)
                    refills[layer - 1].push_back(made[seen]);
    }
    // 100,000 px of climb: layer 1 refills often, layer 3 (a sixteenth of the
    // climb) a few times, layer 4 (1/256) not yet.
    for (int layer = 1; layer <= 3; ++layer) {
        SCOPED_TRACE(layer);
        const auto& r = refills[layer - 1];
        ASSERT_GE(r.size(), 2u);
        for (size_t i = 0; i < r.size(); ++i) {
            // The first layout is 01, 02, 01 from the bottom up, so the first refill has to be 02
            // to keep the pictures alternating.
            const std::string want =
                "scene1_layer" + std::to_string(layer) + (i % 2 == 0 ? "_02.png" : "_01.png");
            EXPECT_EQ(r[i], want) << "refill " << i + 1;
        }
    }
    // 100,000 / 256 is only about 391 px, too little to take the lowest picture past its limit.
    EXPECT_TRUE(refills[3].empty());
    // An equal count after all the refills means that each new picture replaced one that was
    // removed.
    EXPECT_EQ(scene->getBackgroundLayer()->getChildrenCount(), children);
}

TEST_F(Background, ARefillHappensInTheMoveThatWouldTakeTheLowestPicturePastItsLimit) {
    startLaunchedRun(LADDER_NORMAL, 1);
    engine::Sprite* low = scene->getBackgroundSprites()[0];
    engine::Sprite* next = scene->getNextBackgroundSprites()[0];
    engine::RefPtr<engine::Sprite> keep(low);  // to look at it after the layer lets it go
    // At this limit the picture's top edge is 100 px below the bottom of the screen. A height of
    // 960 gives -580.
    const float limit = -(low->getContentSize().height / 2.f) - 100.f;
    // Layer 1 moves by half the climb: bring its picture exactly to the limit.
    const float toLimit = (low->getPositionY() - limit) * 2.f;
    // From 480 down to -580 is 1060 px for the layer, so the climb has to be twice that, 2120.
    scene->moveDownView(toLimit);
    EXPECT_EQ(scene->getBackgroundSprites()[0], low) << "exactly at the limit it stays";
    EXPECT_FLOAT_EQ(low->getPositionY(), limit);
    const float nextY = next->getPositionY();
    // A climb of 2 moves layer 1 by one pixel, the smallest whole step past the limit.
    scene->moveDownView(2.f);
    EXPECT_EQ(scene->getBackgroundSprites()[0], next) << "past the limit the next picture takes over";
    EXPECT_EQ(low->getParent(), nullptr);
    EXPECT_FLOAT_EQ(next->getPositionY(), nextY - 1.f) << "the new lowest moves in the same step";
    // The toggle was 1 after the first layout and flips with the refill, which is what makes the
    // pictures alternate.
    EXPECT_EQ(scene->getBackgroundToggles()[0], 0);
}

}  // namespace
