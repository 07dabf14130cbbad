// The process-wide user id: filled once from the device when first asked,
// even by many threads at once; replaced only by a non-empty id.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/src/analysis/qx_user_id.h"
#include "support/src/device/QXDevice.h"

namespace {

TEST(UserId, FirstFillIsSharedThenReplacedOnlyByNonEmptyIds) {
    // Runs first in this program: nothing stored yet.
    std::vector<std::string> seen(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = i % 2 ? qx_user_id() : qx_user_id_copy(); });
    for (auto& t : threads) t.join();
    const std::string device = QXDevice::currentDevice()->QXUDID();
    for (const std::string& s : seen) EXPECT_EQ(s, device);

    struct Case {
        const char* set;
        const char* expected;
    } cases[] = {{nullptr, device.c_str()}, {"", device.c_str()}, {"player-1", "player-1"}, {"", "player-1"},
                 {"player-2", "player-2"}};
    for (const Case& c : cases) {
        qx_set_user_id(c.set);
        EXPECT_EQ(qx_user_id_copy(), c.expected) << (c.set ? c.set : "null");
        EXPECT_STREQ(qx_user_id(), c.expected);
    }
}

TEST(UserId, ReadersNeverSeeATornId) {
    const std::string a(200, 'a'), b(3, 'b');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) qx_set_user_id((i % 2 ? a : b).c_str());
        stop = true;
    });
    std::set<std::string> seen;
    while (!stop) seen.insert(qx_user_id_copy());
    writer.join();
    for (const std::string& s : seen) EXPECT_TRUE(s == a || s == b || s == "player-2") << s.substr(0, 20);
}

}  // namespace
