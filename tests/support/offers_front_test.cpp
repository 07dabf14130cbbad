// The library's offer front without a host: channel names of the kinds, the
// reward record's fields, and the routing of reports to the game's handlers.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/config/QXBuildSettings.h"
#include "support/src/offer/QXOffersHandle.h"

// The host asks the library for the networks' kind numbers (JNI natives of
// the offer manager class; called here with no VM, as they need none).
#define QX_KIND_GETTER(Name) \
    extern "C" int Java_com_game_qx_support_offer_QXOfferManager_nativeGet##Name##ID(void*, void*);
// C linkage leaves parameter types out of the symbol name, so two void pointers can stand for the
// JNI environment and class. The pasted name must still be an identifier as a whole, which is why
// a bare number such as 4399 works: it becomes nativeGet4399ID.
QX_KIND_GETTER(YouMi)
QX_KIND_GETTER(Domob)
QX_KIND_GETTER(Immob)
QX_KIND_GETTER(Waps)
QX_KIND_GETTER(JuZi)
QX_KIND_GETTER(MiDi)
QX_KIND_GETTER(DianJin)
QX_KIND_GETTER(QuMi)
QX_KIND_GETTER(RenRen)
QX_KIND_GETTER(DianLe)
QX_KIND_GETTER(MobiSage)
QX_KIND_GETTER(DaoYouDao)
QX_KIND_GETTER(Tapjoy)
QX_KIND_GETTER(4399)
QX_KIND_GETTER(DouJin)

namespace {

TEST(OffersFront, TheHostReadsTheKindNumbers) {
// One token yields both the map key and the function called, so a name cannot be paired with
// another network's getter.
#define QX_KIND(Name) \
    { #Name, Java_com_game_qx_support_offer_QXOfferManager_nativeGet##Name##ID(nullptr, nullptr) }
    const std::map<std::string, int> kinds = {
        QX_KIND(YouMi),    QX_KIND(Domob),     QX_KIND(Immob),  QX_KIND(Waps),   QX_KIND(JuZi),
        QX_KIND(MiDi),     QX_KIND(DianJin),   QX_KIND(QuMi),   QX_KIND(RenRen), QX_KIND(DianLe),
        QX_KIND(MobiSage), QX_KIND(DaoYouDao), QX_KIND(Tapjoy), QX_KIND(4399),   QX_KIND(DouJin)};
    // Whole maps are compared, so a missing entry fails as well as a wrong number. The numbers
    // have gaps: 103, 108, 109 and 112 have channel names in the next test but no getter here.
    const std::map<std::string, int> expected = {
        {"YouMi", 100},    {"Domob", 101},     {"Immob", 102},  {"Waps", 104},   {"JuZi", 105},
        {"MiDi", 106},     {"DianJin", 107},   {"QuMi", 111},   {"RenRen", 113}, {"DianLe", 114},
        {"MobiSage", 115}, {"DaoYouDao", 116}, {"Tapjoy", 110}, {"4399", 117},   {"DouJin", 118},
    };
    EXPECT_EQ(kinds, expected);
}

TEST(OffersFront, ChannelNamesOfTheKinds) {
    // 118 has a getter above but no channel name of its own, so it falls back to "unknow" just as
    // 2, 99 and -1 do.
    const std::map<int, std::string> names = {
        {0, "none"},      {1, "all"},         {100, "youmi"},    {101, "domob"},     {102, "immob"},
        {103, "dianru"},  {104, "waps"},      {105, "juzi"},     {106, "midi"},      {107, "dianjin"},
        {108, "adchina"}, {109, "appdriver"}, {110, "tapjoy"},   {111, "qumi"},      {112, "guomob"},
        {113, "renren"},  {114, "dianle"},    {115, "mobisage"}, {116, "daoyoudao"}, {117, "4399"},
        {118, "unknow"},  {2, "unknow"},      {99, "unknow"},    {-1, "unknow"},
    };
    for (const auto& kv : names) EXPECT_EQ(QXOffersHandle::channelName(kv.first), kv.second) << kv.first;
}

// Keeps the kind and points of each callback in arrival order, so a test can compare the whole
// sequence at once.
struct Recorder : QXOffersDelegate {
    void didReceiveEarnedPoints(int kind, int points) override { calls.push_back({kind, points}); }
    std::vector<std::pair<int, int>> calls;
};

TEST(OffersFront, EarnedPointsReachTheGameThenTheRewardRecord) {
    // The handle is shared by the tests in this process, so what is installed here stays until it
    // is cleared at the end.
    QXOffersHandle* offers = QXOffersHandle::sharedOffersHandle();
    Recorder game;
    std::vector<std::string> order;
    std::vector<std::map<std::string, std::string>> records;
    offers->setDelegate(&game);
    offers->setRewardReporter([&](const std::string& path, const std::map<std::string, std::string>& fields) {
        order.push_back("record " + path);
        records.push_back(fields);
        // The record was pushed just above, so both sizes are 1 on the first report. Had the
        // reporter run before the delegate, this would compare 0 with 1.
        EXPECT_EQ(game.calls.size(), records.size());  // the game hears first
    });
    offers->setExtraInfos("a", "", "c=d&e");
    offers->didReceiveEarnedPoints(104, 30);
    // Zero and negative points must reach neither the game nor the reporter. The four reports
    // therefore leave two calls and two records.
    offers->didReceiveEarnedPoints(100, 0);
    offers->didReceiveEarnedPoints(100, -5);
    // A kind without a name is still delivered and recorded; its offer channel reads "unknow".
    offers->didReceiveEarnedPoints(250, 1);
    EXPECT_EQ(game.calls, (std::vector<std::pair<int, int>>{{104, 30}, {250, 1}}));
    // Stops the test here on a wrong count, because both records are indexed below.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(order.front(), "record /offer/reward");
    // Field values are strings, so 30 points become "30". An empty extra still has its key, and
    // "c=d&e" arrives unescaped.
    const std::map<std::string, std::string> expected = {
        {"platform", kQXPlatform},
        {"channel", std::to_string(kQXChannelCode)},
        {"total_award", "30"},
        {"offer_channel", "waps"},
        {"ext_1", "a"},
        {"ext_2", ""},
        {"ext_3", "c=d&e"},
    };
    EXPECT_EQ(records[0], expected);
    EXPECT_EQ(records[1].at("offer_channel"), "unknow");
    // The delegate and the reporter's captures are locals of this test; left installed, they would
    // dangle on the shared handle.
    offers->setDelegate(nullptr);
    offers->setRewardReporter({});
    offers->setExtraInfos("", "", "");
}

TEST(OffersFront, ClosesAndTheRebirthQueryGoToTheInstalledHandlers) {
    QXOffersHandle* offers = QXOffersHandle::sharedOffersHandle();
    // Nothing installed: closes do nothing, the question answers false.
    offers->setCloseHandlers({}, {});
    offers->setRebirthQuery({});
    offers->didCloseVideoOffer();
    offers->didCloseCommonOffer();
    EXPECT_FALSE(offers->isOnRebirth());

    std::vector<std::string> seen;
    offers->setCloseHandlers([&] { seen.push_back("video"); }, [&] { seen.push_back("common"); });
    // Captured by reference, so changing it later shows that the query is asked again on each call
    // and its answer is not cached.
    bool waiting = true;
    offers->setRebirthQuery([&] { return waiting; });
    // Closed in the opposite order to the handler arguments, so swapped handlers would show up as
    // {"video", "common"}.
    offers->didCloseCommonOffer();
    offers->didCloseVideoOffer();
    EXPECT_EQ(seen, (std::vector<std::string>{"common", "video"}));
    EXPECT_TRUE(offers->isOnRebirth());
    waiting = false;
    EXPECT_FALSE(offers->isOnRebirth());
    // Without a host nothing opens and nothing is reported.
    offers->openVideoOffer(100);
    offers->openCommonOffer(100);
    offers->openPopupOffer(100);
    offers->loadOffer(100);
    offers->fetchOfferPoints(100);
    // Still the two closes from above: the open, load and fetch calls must not fire a close
    // handler.
    EXPECT_EQ(seen.size(), 2u);
    offers->setCloseHandlers({}, {});
    offers->setRebirthQuery({});
}

}  // namespace
