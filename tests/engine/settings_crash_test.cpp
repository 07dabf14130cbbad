// Crash safety of the stored settings: a child process keeps rewriting several
// keys and is killed with SIGKILL at random moments. After every kill the
// store must read back whole, with each key at either its old or its new value.
//
// The child writes key_0 .. key_{K-1} = g in order, for g = 1, 2, ... so the
// only valid states are "a prefix of the keys at g, the rest at g - 1" (absent
// when g - 1 is 0). A restarted child resumes from what it reads, so the state
// seen after each kill must never go back either.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/UserDefault.h"

namespace fs = std::filesystem;
using engine::UserDefault;

namespace {

constexpr int kKeys = 5;

std::string keyName(int i) {
    // Names that need escaping in the file, so the escaping is under test too.
    return "s_splayer_key " + std::to_string(i) + "\t\\n\n\xe9\xa3\x9e";
}

[[noreturn]] void runWriter(int readyFd) {
    UserDefault& store = UserDefault::getInstance();
    if (!store.reload()) ::_exit(3);
    // Tell the parent the writes start now, so its random delay covers writing
    // rather than process start-up.
    if (::write(readyFd, "r", 1) != 1) ::_exit(5);
    int g = store.getIntegerForKey(keyName(0), 0);
    for (int i = 1; g > 0 && i < kKeys; ++i)  // finish the cut-off generation
        if (store.getIntegerForKey(keyName(i), 0) != g) store.setIntegerForKey(keyName(i), g);
    for (;;) {
        ++g;
        for (int i = 0; i < kKeys; ++i) {
            store.setIntegerForKey(keyName(i), g);
            if (!store.isLastWriteOk()) ::_exit(4);
        }
    }
}

struct State {
    int generation = 0;  // value of key 0
    int prefix = 0;      // how many keys hold that generation
};

// Checks the store reads whole and holds a valid state; answers it.
::testing::AssertionResult readState(State& out) {
    UserDefault& store = UserDefault::getInstance();
    if (!store.reload()) return ::testing::AssertionFailure() << "the settings file did not read back whole";
    if (!store.hasKey(keyName(0))) {
        for (int i = 1; i < kKeys; ++i)
            if (store.hasKey(keyName(i))) return ::testing::AssertionFailure() << "key " << i << " without key 0";
        out = State{};
        return ::testing::AssertionSuccess();
    }
    int g = store.getIntegerForKey(keyName(0));
    if (g < 1) return ::testing::AssertionFailure() << "key 0 holds " << g;
    int i = 1;
    while (i < kKeys && store.hasKey(keyName(i)) && store.getIntegerForKey(keyName(i)) == g) ++i;
    out = State{g, i};
    for (; i < kKeys; ++i) {
        bool ok = g == 1 ? !store.hasKey(keyName(i))
                         : store.hasKey(keyName(i)) && store.getIntegerForKey(keyName(i)) == g - 1;
        if (!ok)
            return ::testing::AssertionFailure()
                   << "key " << i << " holds " << store.getIntegerForKey(keyName(i), -12345) << " in generation " << g
                   << " with prefix " << out.prefix;
    }
    return ::testing::AssertionSuccess();
}

TEST(SettingsCrash, KilledWriterAlwaysLeavesAWholeOldOrNewState) {
    char tmpl[] = "/tmp/ribbo_settings_crash_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            engine::setDataDirectory("");
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{dir};
    engine::setDataDirectory(dir);
    engine::Random::getInstance().seed(20260);

    // Scale the kill window to this machine's (and build's) cost of one write
    // (the median, as fsync stalls come and go): a little more than one
    // generation's worth, capped so the test stays short on a slow disk.
    std::vector<double> writeTimes;
    for (int i = 0; i < 15; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        UserDefault::getInstance().setIntegerForKey("calibration", i);
        writeTimes.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(writeTimes.begin(), writeTimes.end());
    const double writeMicros = writeTimes[writeTimes.size() / 2];
    const uint32_t windowMicros = std::min<uint32_t>(static_cast<uint32_t>(writeMicros * (kKeys + 2)) + 100, 15000);
    std::remove(UserDefault::getInstance().getFilePath().c_str());
    std::remove(UserDefault::getInstance().getBackupFilePath().c_str());

    const auto start = std::chrono::steady_clock::now();
    const int kills = 240;
    State last;
    int killedMidGeneration = 0;
    for (int k = 0; k < kills; ++k) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            runWriter(ready[1]);
        }
        ::close(ready[1]);
        char byte = 0;
        ::read(ready[0], &byte, 1);  // 0 bytes if the child died first; the status check below reports it
        ::close(ready[0]);
        ::usleep(engine::Random::getInstance().uniform(windowMicros));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself (status " << status << ") after kill " << k;

        State now;
        ASSERT_TRUE(readState(now)) << "after kill " << k;
        ASSERT_TRUE(now.generation > last.generation ||
                    (now.generation == last.generation && now.prefix >= last.prefix))
            << "state went back from " << last.generation << "/" << last.prefix << " to " << now.generation << "/"
            << now.prefix << " after kill " << k;
        if (now.prefix < kKeys) ++killedMidGeneration;
        last = now;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "settings crash test: %d SIGKILLs within %u us of the first write (one write %.0f us), last generation %d, "
        "%d states cut mid-generation, %.2f s\n",
        kills, windowMicros, writeMicros, last.generation, killedMidGeneration, seconds);
    EXPECT_GE(last.generation, 10) << "the writer made too little progress for the kills to mean much";
    EXPECT_GT(killedMidGeneration, 0);
}

}  // namespace
