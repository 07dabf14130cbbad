// File access: lookup along the search paths (root last, first existing file
// wins), the resolution cache and its purge, whole-file reads as raw bytes,
// and names relative to another file.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Random.h"
#include "engine/platform/FileUtils.h"

namespace fs = std::filesystem;
using engine::FileUtils;

namespace {

const std::string kRoot = std::string(RIBBO_TEST_DATA_DIR) + "/files";

void writeBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        fu().setDefaultResourceRootPath(kRoot);
        fu().setSearchPaths({"audio", "images/1136x640"});
    }
    void TearDown() override {
        fu().setSearchPaths({});
        fu().setDefaultResourceRootPath(".");
        if (!m_tmp.empty()) {
            std::error_code ec;
            fs::remove_all(m_tmp, ec);
        }
    }
    FileUtils& fu() { return FileUtils::getInstance(); }
    // A scratch package root for tests that create files.
    std::string scratchRoot() {
        char tmpl[] = "/tmp/ribbo_files_XXXXXX";
        EXPECT_NE(::mkdtemp(tmpl), nullptr);
        m_tmp = tmpl;
        fu().setDefaultResourceRootPath(m_tmp);
        return m_tmp;
    }
    std::string m_tmp;
};

TEST_F(Files, LookupFollowsTheSearchPathsWithTheRootLast) {
    struct Case {
        std::string name;
        std::string expectedRelative;  // below the root; empty = not found
        std::string expectedContent;
    };
    const std::vector<Case> cases = {
        {"sound.txt", "audio/sound.txt", "audio/sound"},           // in all three: audio first
        {"pic.txt", "images/1136x640/pic.txt", "images/pic"},      // images before the root
        {"only_root.txt", "only_root.txt", "root/only"},           // the root last
        {"images/1136x640/pic.txt", "images/1136x640/pic.txt", "images/pic"},  // prefix resolves at the root
        {"localization/game_data/table.txt", "localization/game_data/table.txt", "root/table"},
        {"frames/sheet.plist", "images/1136x640/frames/sheet.plist", "images/frames/sheet"},
        {"missing.txt", "", ""},
        {"images", "", ""},  // a folder is not a file
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string full = fu().fullPathForFilename(c.name);
        EXPECT_EQ(full, c.expectedRelative.empty() ? "" : kRoot + "/" + c.expectedRelative);
        EXPECT_EQ(fu().isFileExist(c.name), !c.expectedRelative.empty());
        EXPECT_EQ(fu().getStringFromFile(c.name), c.expectedContent);
    }

    const std::vector<std::string> paths = fu().getSearchPaths();
    EXPECT_EQ(paths, (std::vector<std::string>{kRoot + "/audio/", kRoot + "/images/1136x640/", kRoot + "/"}));

    // Replacing the search paths replaces them (no leftovers from before).
    fu().setSearchPaths({"images/1136x640"});
    EXPECT_EQ(fu().fullPathForFilename("sound.txt"), kRoot + "/images/1136x640/sound.txt");
    fu().setSearchPaths({});
    EXPECT_EQ(fu().fullPathForFilename("sound.txt"), kRoot + "/sound.txt");
    EXPECT_EQ(fu().getSearchPaths(), (std::vector<std::string>{kRoot + "/"}));
}

TEST_F(Files, AbsoluteNamesPassUnchanged) {
    const std::string absolute = kRoot + "/pic.txt";  // would resolve to images/ if it were relative
    EXPECT_EQ(fu().fullPathForFilename(absolute), absolute);
    EXPECT_EQ(fu().getStringFromFile(absolute), "root/pic");
    EXPECT_EQ(fu().fullPathForFilename(kRoot + "/no_such_file"), "");
    EXPECT_TRUE(fu().isAbsolutePath(absolute));
    EXPECT_FALSE(fu().isAbsolutePath("pic.txt"));
}

TEST_F(Files, ResolutionsAreCachedUntilPurged) {
    const std::string root = scratchRoot();
    fu().setSearchPaths({"audio", "images/1136x640"});

    // A miss, then the file appears: found after the purge at the latest.
    EXPECT_EQ(fu().fullPathForFilename("late.txt"), "");
    writeBytes(root + "/images/1136x640/late.txt", "late");
    fu().purgeCachedEntries();
    EXPECT_EQ(fu().fullPathForFilename("late.txt"), root + "/images/1136x640/late.txt");

    // A hit is remembered: a better-placed file that appears later is not
    // seen until the purge (or a change of search paths).
    writeBytes(root + "/audio/late.txt", "audio late");
    EXPECT_EQ(fu().fullPathForFilename("late.txt"), root + "/images/1136x640/late.txt");
    fu().purgeCachedEntries();
    EXPECT_EQ(fu().fullPathForFilename("late.txt"), root + "/audio/late.txt");
    EXPECT_EQ(fu().getStringFromFile("late.txt"), "audio late");

    fs::remove(root + "/audio/late.txt");
    fu().setSearchPaths({"audio", "images/1136x640"});
    EXPECT_EQ(fu().fullPathForFilename("late.txt"), root + "/images/1136x640/late.txt");

    // A cached file that was deleted reads as missing (size 0), without a crash.
    fs::remove(root + "/images/1136x640/late.txt");
    EXPECT_TRUE(fu().getDataFromFile("late.txt").empty());
    fu().purgeCachedEntries();
    EXPECT_EQ(fu().fullPathForFilename("late.txt"), "");
}

TEST_F(Files, WholeFileReadsAreTheBytesAsStored) {
    // Newlines untranslated, zero bytes and Ctrl-Z inside, no final newline.
    const std::string expected("line1\r\nline2\n\0mid\0\x1a\r\rtail", 25);
    std::vector<uint8_t> data = fu().getDataFromFile("bytes.bin");
    EXPECT_EQ(std::string(data.begin(), data.end()), expected);
    EXPECT_EQ(fu().getStringFromFile("bytes.bin"), expected);

    EXPECT_TRUE(fu().isFileExist("empty.txt"));
    EXPECT_EQ(fu().getDataFromFile("empty.txt").size(), 0u);
    EXPECT_EQ(fu().getDataFromFile("missing.bin").size(), 0u);
    EXPECT_EQ(fu().getStringFromFile("missing.bin"), "");

    // Larger than any read buffer, every byte value.
    const std::string root = scratchRoot();
    std::string big(300001, '\0');
    engine::Random::getInstance().seed(7);
    for (char& ch : big) ch = static_cast<char>(engine::Random::getInstance().uniform(256));
    writeBytes(root + "/big.bin", big);
    std::vector<uint8_t> bigRead = fu().getDataFromFile("big.bin");
    ASSERT_EQ(bigRead.size(), big.size());
    EXPECT_TRUE(std::equal(bigRead.begin(), bigRead.end(), reinterpret_cast<const uint8_t*>(big.data())));
}

TEST_F(Files, NamesRelativeToAnotherFile) {
    struct Case {
        std::string name, relativeTo, expected;
    };
    const std::vector<Case> cases = {
        {"sheet.png", "/assets/images/1136x640/frames/sheet.plist", "/assets/images/1136x640/frames/sheet.png"},
        {"sub/pic.png", "images/ui.json", "images/sub/pic.png"},
        {"pic.png", "ui.json", "pic.png"},
        {"/abs/pic.png", "/assets/ui.json", "/abs/pic.png"},
        {"pic.png", "/top.plist", "/pic.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fu().fullPathFromRelativeFile(c.name, c.relativeTo), c.expected) << c.name << " from " << c.relativeTo;

    // What a sheet does with it: resolve its own name, then its picture's beside it.
    const std::string sheet = fu().fullPathForFilename("frames/sheet.plist");
    EXPECT_EQ(fu().fullPathFromRelativeFile("sheet.png", sheet), kRoot + "/images/1136x640/frames/sheet.png");
}

TEST_F(Files, LoaderThreadsMayResolveAndReadWhileTheMainThreadPurges) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 3; ++t) {
        loaders.emplace_back([&] {
            while (!stop) {
                std::string content = fu().getStringFromFile("sound.txt");
                if (content != "audio/sound" && content != "images/sound") ++bad;
                if (fu().fullPathForFilename("only_root.txt") != kRoot + "/only_root.txt") ++bad;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        if (i % 2)
            fu().purgeCachedEntries();
        else
            fu().setSearchPaths(i % 4 ? std::vector<std::string>{"images/1136x640"}
                                      : std::vector<std::string>{"audio", "images/1136x640"});
    }
    stop = true;
    for (auto& th : loaders) th.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
