// Shared helpers: text utilities, dates, random draws, the message box and
// device facts without a host.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <set>
#include <thread>

#include "engine/core/Random.h"
#include "engine/platform/MainThreadQueue.h"
#include "support/config/QXBuildSettings.h"
#include "support/src/device/QXDevice.h"
#include "support/src/static/common/QXCommonHelper.h"
#include "support/src/static/common/qx_support.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(SupportText, SplitAndJoin) {
    struct Case {
        const char* text;
        const char* delimiter;
        Pieces pieces;
    } cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}}, {"a,,b,", ",", {"a", "", "b", ""}}, {"", ",", {""}},
        {"abc", "", {"abc"}},            {"a::b", "::", {"a", "b"}},         {"abc", ",", {"abc"}},
        {"", "", {""}},                  {",", ",", {"", ""}},              {"a&", "&", {"a", ""}},
    };
    // A text with n delimiters gives n + 1 pieces, empty ones included, so "a,,b," gives four and
    // an empty text gives one. An empty delimiter does not split at all, and the join back is not
    // checked for it.
    for (const Case& c : cases) {
        EXPECT_EQ(qx_support::split(c.text, c.delimiter), c.pieces) << c.text;
        if (*c.delimiter) {
            EXPECT_EQ(qx_support::join(c.pieces, c.delimiter), c.text);
        }
    }
    EXPECT_EQ(qx_support::join(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}, "&"), "a=1&b=2");
    EXPECT_EQ(qx_support::join(std::map<std::string, std::string>{}, "&"), "");
}

TEST(SupportText, PrefixSuffixFormatToString) {
    EXPECT_TRUE(qx_support::has_prefix("hello", "he"));
    EXPECT_TRUE(qx_support::has_prefix("hello", ""));
    EXPECT_FALSE(qx_support::has_prefix("he", "hello"));
    EXPECT_TRUE(qx_support::has_suffix("file.json", ".json"));
    EXPECT_FALSE(qx_support::has_suffix("json", "file.json"));

    EXPECT_EQ(qx_support::format("%s_%d", "Hoppet_Offers_Enable", 1023), "Hoppet_Offers_Enable_1023");
    std::string big(3000, 'x');
    // A result longer than 1023 characters is cut without an error: 3000 become 1023 here.
    EXPECT_EQ(qx_support::format("%s", big.c_str()).size(), 1023u);
    EXPECT_EQ(qx_support::to_string(42), "42");
    // No trailing zeros, unlike std::to_string, which would give 2.500000.
    EXPECT_EQ(qx_support::to_string(2.5), "2.5");
}

TEST(SupportDates, RoundTripInLocalTime) {
    const char* fmt = "%Y-%m-%d %H:%M:%S";
    time_t t = 1700000000;
    std::string text = qx_support::date_to_string(t, fmt);
    EXPECT_EQ(text.size(), 19u);
    EXPECT_EQ(qx_support::date_from_string(text, fmt), t);
    // Text that does not parse gives 0, which a caller cannot tell from the epoch itself.
    EXPECT_EQ(qx_support::date_from_string("not a date", fmt), 0);
    // Results are limited to 31 characters.
    EXPECT_EQ(qx_support::date_to_string(t, "%Y-%m-%d %H:%M:%S %Y-%m-%d %H:%M"), "");
    std::string now = QXCommonHelper::date();
    EXPECT_NE(qx_support::date_from_string(now, fmt), 0);
    // The clock may move on between the two reads, hence the two seconds of leeway.
    EXPECT_LE(std::labs(static_cast<long>(qx_support::date_from_string(now, fmt) - std::time(nullptr))), 2);
}

TEST(SupportRandom, DrawsAreIndependentAndInRange) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string s = qx_support::random_string(16);
        ASSERT_EQ(s.size(), 16u);
        for (char c : s) ASSERT_NE(std::string(qx_support::kRandomStringAlphabet).find(c), std::string::npos);
        seen.insert(s);
    }
    // A generator reseeded from the clock at each call would repeat strings within such a fast
    // loop.
    EXPECT_EQ(seen.size(), 100u);

    std::set<int> values;
    for (int i = 0; i < 300; ++i) {
        int v = qx_support::random(3, 7);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 7);
        values.insert(v);
    }
    // Both bounds belong to the range, so 3 to 7 gives five values. With 300 draws a missing one
    // is practically impossible.
    EXPECT_EQ(values.size(), 5u);
    EXPECT_EQ(qx_support::random(5, 5), 5);
    int reversed = qx_support::random(9, 4);
    EXPECT_TRUE(reversed >= 4 && reversed <= 9);
    // The number of values in this range, 2^32, does not fit in an int.
    qx_support::random(INT_MIN, INT_MAX);  // must not overflow (UBSan)
}

TEST(SupportRandom, DrawsComeFromTheSeedableSource) {
    engine::Random::getInstance().seed(1234);
    std::string first = qx_support::random_string(12);
    engine::Random::getInstance().seed(1234);
    EXPECT_EQ(qx_support::random_string(12), first);
    // The generator is shared by the whole process; later tests would otherwise go on drawing from
    // the fixed seed.
    engine::Random::getInstance().seedFromSystem();
}

TEST(MessageBox, StoredCallbackRunsOnTheMainThreadWithTheChoice) {
    std::vector<int> choices;
    const std::thread::id mainThread = std::this_thread::get_id();
    bool onMain = true;
    // With the final true the callback stays stored after an answer: the box is shown once and
    // answered twice below.
    QXCommonHelper::showMessageBox("t", "m", "OK", "cancle",
                                   [&](int choice) {
                                       choices.push_back(choice);
                                       onMain = onMain && std::this_thread::get_id() == mainThread;
                                   },
                                   true);
    // The join makes sure the answer has been handed over before choices is inspected, so an empty
    // list means it waits for drain() and not that the thread is late.
    std::thread answer([] { QXCommonHelper::onMessageBoxAnswer(1); });
    answer.join();
    EXPECT_TRUE(choices.empty());  // not on the answering thread
    engine::MainThreadQueue::getInstance().drain();
    QXCommonHelper::onMessageBoxAnswer(0);
    engine::MainThreadQueue::getInstance().drain();
    EXPECT_EQ(choices, (std::vector<int>{1, 0}));
    EXPECT_TRUE(onMain);
}

TEST(MessageBox, ConcurrentDialogsAndAnswersAreSafe) {
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    std::thread shower([&] {
        for (int i = 0; i < 300; ++i)
            QXCommonHelper::showMessageBox("t", "m", "a", "b", [&](int) { ++calls; }, false, false);
        // Set after the last show, so answers keep arriving while this thread replaces dialogs.
        stop = true;
    });
    std::thread answerer([&] {
        while (!stop) QXCommonHelper::onMessageBoxAnswer(1);
    });
    for (int i = 0; i < 300; ++i) QXCommonHelper::showMessageBox("t", "m", "a", "", [&](int) { ++calls; }, true);
    // The shower has to be joined first, since its stop flag is what ends the answering loop.
    shower.join();
    answerer.join();
    // Queued callbacks hold a reference to calls, so they have to run while it still exists. Its
    // value goes unchecked because it depends on thread timing.
    engine::MainThreadQueue::getInstance().drain();
    QXCommonHelper::showMessageBox("t", "m", "a", "b", nullptr, true);
    QXCommonHelper::onMessageBoxAnswer(1);  // an empty callback is skipped
    engine::MainThreadQueue::getInstance().drain();
    SUCCEED();  // the sanitizer run is the check here; nothing may race or crash
}

TEST(DeviceFacts, WithoutAHostTextsReadUnknown) {
    QXDevice* device = QXDevice::currentDevice();
    EXPECT_EQ(device->IMEI(), "Unknown");
    EXPECT_EQ(device->QXUDID(), "Unknown");
    EXPECT_EQ(device->carrierName(), "Unknown");
    EXPECT_EQ(device->screenWidth(), 0.f);
    EXPECT_FALSE(device->isJailbroken());
    // The IFA and uuid texts are empty instead of "Unknown", so a caller has to allow for both.
    EXPECT_EQ(device->IFA(), "");
    EXPECT_EQ(QXCommonHelper::bundleIdentifier(), "Unknown");
    EXPECT_FALSE(QXCommonHelper::openURL("https://example.invalid/"));
    EXPECT_EQ(qx_support::uuid(), "");
}

TEST(DeviceFacts, NumberTexts) {
    struct Case {
        float value;
        const char* text;
    } cases[] = {{720.f, "720"}, {1280.f, "1280"}, {1234567.f, "1.23457e+06"}, {0.f, "0"}};
    // Six significant digits are kept, as with a default stream, so 1234567 is rounded and takes
    // an exponent.
    for (const Case& c : cases) EXPECT_EQ(QXDevice::floatText(c.value), c.text);
    EXPECT_EQ(QXDevice::boolText(true), "1");
    EXPECT_EQ(QXDevice::boolText(false), "0");
}

TEST(BuildSettings, ComeFromTheSettingsFile) {
    EXPECT_STREQ(kQXAppID, "ribbojump");
    EXPECT_EQ(kQXVersionCode, 65536);
    EXPECT_EQ(kQXChannelCode, 1023);
    EXPECT_EQ(std::string(kQXRequestMD5).size(), 32u);
    // DES takes a key of eight bytes, and the signed parameter strings are encrypted with this
    // text as the key.
    EXPECT_EQ(std::string(cryptKey).size(), 8u);
    EXPECT_NE(std::string(kQXSupportURLPrefix).back(), '/');
}

}  // namespace
