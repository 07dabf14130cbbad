// The outside analytics front: every report reaches the installed sink in
// order with its fields, and a replaced sink no longer hears anything.
#include <gtest/gtest.h>

#include <vector>

#include "support/src/talkingdata/QXTalkingDataHandle.h"

namespace {

using Kind = QXTalkingDataHandle::ReportKind;

// Installs a sink that appends to a local vector, sends six reports, then puts the old sink back
// and sends a seventh. A count of exactly six therefore shows both that no report was lost and
// that the removed sink stayed silent.
TEST(AnalyticsFront, ReportsReachTheSinkInOrder) {
    std::vector<QXTalkingDataHandle::Report> seen;
    QXTalkingDataHandle::setLogging(false);
    auto previous = QXTalkingDataHandle::setSink([&](const QXTalkingDataHandle::Report& r) { seen.push_back(r); });
    QXTalkingDataHandle::onEvent("welcome video", "clicked");
    QXTalkingDataHandle::onMissionBegin("game scene 01");
    QXTalkingDataHandle::onMissionCompleted("game scene 01");
    QXTalkingDataHandle::onItemUse("blood", 1);
    QXTalkingDataHandle::onItemPurchase("magnet", 1, 0);
    QXTalkingDataHandle::setAccount("device-1", "", 0);
    // The sink holds a reference to seen, so it has to come out before the test returns. setSink
    // hands back the sink it replaces, and a non-empty result shows ours was still installed.
    auto mine = QXTalkingDataHandle::setSink(previous);
    ASSERT_TRUE(mine);
    QXTalkingDataHandle::onEvent("after", "removed");

    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0].kind, Kind::Event);
    EXPECT_EQ(seen[0].name, "welcome video");
    EXPECT_EQ(seen[0].value, "clicked");
    EXPECT_EQ(seen[1].kind, Kind::MissionBegin);
    EXPECT_EQ(seen[2].kind, Kind::MissionCompleted);
    EXPECT_EQ(seen[3].kind, Kind::ItemUse);
    EXPECT_EQ(seen[3].count, 1);
    EXPECT_EQ(seen[4].kind, Kind::ItemPurchase);
    EXPECT_EQ(seen[4].name, "magnet");
    EXPECT_EQ(seen[4].price, 0);
    EXPECT_EQ(seen[5].kind, Kind::Account);
    EXPECT_EQ(seen[5].name, "device-1");
}

// Has no expectations: it passes if onEvent returns normally while the sink is null.
TEST(AnalyticsFront, NoSinkIsFine) {
    QXTalkingDataHandle::setLogging(false);
    auto previous = QXTalkingDataHandle::setSink(nullptr);
    QXTalkingDataHandle::onEvent("nobody listens", "1");
    // The sink is shared by the whole process, so the earlier one goes back.
    QXTalkingDataHandle::setSink(previous);
}

}  // namespace
