// Stored settings: values by key, defaults, exact round trips through the
// file, rejection of damaged files as a whole, and writes that fail without
// harming the file already on disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/platform/DataDir.h"
#include "engine/platform/UserDefault.h"

namespace fs = std::filesystem;
using engine::UserDefault;

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ribbo_settings_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        useDirectory(m_dir);
    }
    void TearDown() override {
        engine::setDataDirectory("");
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    UserDefault& store() { return UserDefault::getInstance(); }
    void useDirectory(const std::string& dir) {
        engine::setDataDirectory(dir);
        store().reload();
    }
    // Forgets everything held in memory, then reads the file again, so what
    // follows sees only what reached the disk.
    bool reloadFromDiskOnly() {
        std::string empty = m_dir + "/empty";
        fs::create_directories(empty);
        useDirectory(empty);
        EXPECT_FALSE(store().hasKey("a"));
        engine::setDataDirectory(m_dir);
        return store().reload();
    }
    std::string m_dir;
};

TEST_F(SettingsStore, AbsentKeysGiveTheCallersDefault) {
    EXPECT_EQ(store().getIntegerForKey("s_splayer_missing"), 0);
    EXPECT_EQ(store().getIntegerForKey("s_splayer_missing", -1), -1);
    EXPECT_EQ(store().getIntegerForKey("s_splayer_missing", 77), 77);
    EXPECT_FALSE(store().hasKey("s_splayer_missing"));
    EXPECT_FALSE(fs::exists(store().getFilePath())) << "reading must not create the file";
}

TEST_F(SettingsStore, EveryValueAndAnyKeyComesBackExactlyFromDisk) {
    // No value is special (a stored -1 is not "missing"), and keys of any
    // bytes survive the file's escaping.
    const std::vector<std::pair<std::string, int>> cases = {
        {"s_splayer_gold", 0},
        {"s_splayer_best", -1},
        {"min", INT_MIN},
        {"max", INT_MAX},
        {"", 5},
        {"tab\tinside", 1},
        {"new\nline\r\n", 2},
        {"back\\slash\\t", 3},
        {"\\x41", 4},
        {std::string("nul\0byte", 8), 6},
        {"ctrl\x01\x1f\x7f", 7},
        {"count 3", 8},
        {"end 0000000000000000", 9},
        {"utf8 \xe9\xa3\x9e\xe8\x9b\x99", 10},
        {" spaces ", 11},
    };
    for (const auto& [key, value] : cases) store().setIntegerForKey(key, value);
    ASSERT_TRUE(store().isLastWriteOk());

    ASSERT_TRUE(reloadFromDiskOnly());
    for (const auto& [key, value] : cases) {
        EXPECT_TRUE(store().hasKey(key)) << key;
        EXPECT_EQ(store().getIntegerForKey(key, 12345), value) << key;
    }
    // Keys that differ only in escaping stay distinct.
    EXPECT_FALSE(store().hasKey("tab\\tinside"));
    EXPECT_FALSE(store().hasKey("nul"));
}

TEST_F(SettingsStore, EachSetIsWrittenThroughAndOverwrites) {
    store().setIntegerForKey("s_splayer_crystal", 100);
    ASSERT_TRUE(reloadFromDiskOnly());
    EXPECT_EQ(store().getIntegerForKey("s_splayer_crystal"), 100);

    store().setIntegerForKey("s_splayer_crystal", -1);
    store().setIntegerForKey("s_splayer_level", 3);
    ASSERT_TRUE(reloadFromDiskOnly());
    EXPECT_EQ(store().getIntegerForKey("s_splayer_crystal", 0), -1);
    EXPECT_EQ(store().getIntegerForKey("s_splayer_level"), 3);
    EXPECT_FALSE(fs::exists(store().getFilePath() + ".tmp")) << "the temporary file is renamed away";
}

// Saving at every crystal: a burst of writes stays whole on disk while the
// background fsyncs catch up, and flush() returns once they have.
TEST_F(SettingsStore, BurstOfWritesFlushesToTheLastValue) {
    store().flush();  // nothing pending: returns at once
    for (int i = 0; i <= 1000; ++i) store().setIntegerForKey("s_splayer_gold", i);
    store().flush();
    store().flush();
    ASSERT_TRUE(store().isLastWriteOk());
    ASSERT_TRUE(reloadFromDiskOnly());
    EXPECT_EQ(store().getIntegerForKey("s_splayer_gold"), 1000);
    EXPECT_FALSE(fs::exists(store().getFilePath() + ".tmp"));
}

// Every truncation and every single-byte change of the newest file is rejected
// whole; the previous generation is read instead, never a mixture.
TEST_F(SettingsStore, DamagedFileIsNeverHalfApplied) {
    // Each set commits one generation.
    store().setIntegerForKey("a", 1);
    store().setIntegerForKey("b", 2);
    store().setIntegerForKey("a", 10);  // previous generation: a=10 b=2
    store().setIntegerForKey("b", 20);  // newest: a=10 b=20
    const std::string path = store().getFilePath();
    const std::string good = readBytes(path);
    ASSERT_FALSE(good.empty());

    auto expectPrevious = [&](const std::string& damaged, const std::string& what) {
        writeBytes(path, damaged);
        EXPECT_FALSE(store().reload()) << what;
        EXPECT_EQ(store().getIntegerForKey("a", -99), 10) << what;
        EXPECT_EQ(store().getIntegerForKey("b", -99), 2) << what;
    };
    ::testing::internal::CaptureStderr();
    for (std::size_t len = 0; len < good.size(); ++len)
        expectPrevious(good.substr(0, len), "truncated to " + std::to_string(len));
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string flipped = good;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x04);
        expectPrevious(flipped, "byte " + std::to_string(i) + " changed");
    }
    expectPrevious(good + "x\t3\n", "record appended after the end line");
    expectPrevious(good + good, "file doubled");
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("damaged"), std::string::npos);

    // The good file reads again as the newest state.
    writeBytes(path, good);
    EXPECT_TRUE(store().reload());
    EXPECT_EQ(store().getIntegerForKey("a"), 10);
    EXPECT_EQ(store().getIntegerForKey("b"), 20);
}

TEST_F(SettingsStore, DamagedFileWithoutBackupKeepsTheValuesInMemory) {
    store().setIntegerForKey("a", 1);
    store().setIntegerForKey("a", 2);
    std::remove(store().getBackupFilePath().c_str());
    const std::string path = store().getFilePath();
    std::string good = readBytes(path);
    writeBytes(path, good.substr(0, good.size() / 2));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store().reload());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(store().getIntegerForKey("a"), 2);
    // The next write replaces the damaged file with a whole one.
    store().setIntegerForKey("b", 3);
    ASSERT_TRUE(reloadFromDiskOnly());
    EXPECT_EQ(store().getIntegerForKey("a"), 2);
    EXPECT_EQ(store().getIntegerForKey("b"), 3);
}

TEST_F(SettingsStore, FailedWriteKeepsThePreviousFileAndIsReported) {
    store().setIntegerForKey("s_splayer_gold", 500);
    const std::string path = store().getFilePath();
    const std::string before = readBytes(path);

    // The temporary name is taken by a folder: the file cannot be created.
    fs::create_directory(path + ".tmp");
    ::testing::internal::CaptureStderr();
    store().setIntegerForKey("s_splayer_gold", 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store().isLastWriteOk());
    EXPECT_NE(log.find("failed"), std::string::npos) << log;
    EXPECT_EQ(readBytes(path), before);
    fs::remove(path + ".tmp");

    ASSERT_TRUE(reloadFromDiskOnly());
    EXPECT_EQ(store().getIntegerForKey("s_splayer_gold"), 500);
}

TEST_F(SettingsStore, DiskFullDuringWriteKeepsThePreviousFile) {
    // A file-size limit makes the write fail part-way, as a full disk would.
    store().setIntegerForKey("s_splayer_gold", 500);
    const std::string path = store().getFilePath();
    const std::string before = readBytes(path);
    ASSERT_GT(before.size(), 16u);

    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        UserDefault::getInstance().setIntegerForKey("s_splayer_gold", 7);
        UserDefault::getInstance().setIntegerForKey(std::string(200, 'k'), 8);
        ::_exit(UserDefault::getInstance().isLastWriteOk() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write under the size limit should have failed";
    EXPECT_EQ(readBytes(path), before);
    EXPECT_FALSE(fs::exists(path + ".tmp")) << "a failed temporary file is removed";
    ASSERT_TRUE(reloadFromDiskOnly());
    EXPECT_EQ(store().getIntegerForKey("s_splayer_gold"), 500);
}

TEST_F(SettingsStore, MissingFolderFailsCleanly) {
    // The data folder cannot exist: its parent is a regular file.
    writeBytes(m_dir + "/plainfile", "x");
    useDirectory(m_dir + "/plainfile/sub");
    ::testing::internal::CaptureStderr();
    store().setIntegerForKey("k", 1);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store().isLastWriteOk());
    EXPECT_NE(log.find("failed"), std::string::npos) << log;
    EXPECT_EQ(store().getIntegerForKey("k"), 1) << "the value is still held for this run";
    EXPECT_EQ(readBytes(m_dir + "/plainfile"), "x");
}

}  // namespace
