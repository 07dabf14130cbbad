// The asset upgrade's state without a host: the configuration file read and
// written back, progress, the version switch of a restored list whose files
// are all installed, refused entities, and a cut-short configuration write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "StateFileTestSupport.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/upgrade/QXAssetsUpgradeManager.h"

namespace fs = std::filesystem;

namespace {

// Drives the upgrade manager through files: a test writes config.json into a scratch folder,
// builds a manager on that folder, then checks what the manager answers and what it writes back.
// The JSON builders below make that input, which has to be in place before the manager is
// constructed. Folder names carry the process id and a tag, so parallel runs stay apart, and
// leftovers are cleared first. A test deletes its folder in its last line, which a failed ASSERT
// skips.
std::string scratch(const std::string& name) {
    std::string dir = fs::temp_directory_path().string() + "/qx_upgrade_state_" + std::to_string(::getpid()) + "_" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

using statefiletest::readAll;
using statefiletest::writeAll;

// Arguments are pasted in without escaping, so a path or URL holding a quote or backslash would
// break the JSON. std::to_string prints a double with six decimals: 300 becomes 300.000000.
std::string entityJSON(const std::string& path, double size, bool executed, const std::string& url = "http://h/x") {
    return "{\"download_url\":\"" + url + "\",\"local_path\":\"" + path +
           "\",\"md5\":\"0123456789abcdef0123456789abcdef\",\"size\":" + std::to_string(size) +
           ",\"is_zip\":false,\"executed\":" + (executed ? "true" : "false") + "}";
}

// Both paths and entities are JSON fragments already joined by commas, and the caller supplies the
// quotes around each path: "3","5" gives ["3","5"], and an empty string gives an empty list.
std::string configJSON(int assets, const std::string& paths, int upgrading, const std::string& entities) {
    return "{\"assets_ver\":" + std::to_string(assets) + ",\"searchable_paths\":[" + paths +
           "],\"upgrading\":{\"upgrading_ver\":" + std::to_string(upgrading) + ",\"upgrading_assets\":[" + entities +
           "]}}";
}

}  // namespace

TEST(AssetUpgradeState, WithoutAConfigurationTheConstructorsValuesStand) {
    const std::string root = scratch("none");
    QXAssetsUpgradeManager manager(root, 4);
    EXPECT_EQ(manager.currentAssetsVersion(), 4);
    EXPECT_EQ(manager.upgradingVersion(), 0);
    EXPECT_EQ(manager.fileNameForUpgradingVersion(), "0");
    EXPECT_TRUE(manager.availableSearchPaths().empty());
    EXPECT_TRUE(manager.upgradingAssetsEntities().empty());
    EXPECT_FLOAT_EQ(manager.upgradingProgress(), 1.0f);
    EXPECT_EQ(manager.pathForConfig(), root + "/config.json");
    EXPECT_TRUE(manager.upgradeAssets(nullptr));  // nothing to do
    fs::remove_all(root);
}

TEST(AssetUpgradeState, TheConfigurationReadsBackAndIsWrittenAgainAsRead) {
    const std::string root = scratch("roundtrip");
    writeAll(root + "/config.json",
             configJSON(5, "\"3\",\"5\"", 6,
                        entityJSON("a.png", 100, true) + "," + entityJSON("sub/b.zip", 300, false)));
    QXAssetsUpgradeManager manager(root, 1);
    EXPECT_EQ(manager.currentAssetsVersion(), 5);  // the file's value replaces the constructor's
    EXPECT_EQ(manager.upgradingVersion(), 6);
    // The file holds bare folder names, and the manager puts its root in front: 3 becomes root/3.
    // The order of the file is kept.
    EXPECT_EQ(manager.availableSearchPaths(), (std::vector<std::string>{root + "/3", root + "/5"}));
    std::vector<QXAssetEntity> entities = manager.upgradingAssetsEntities();
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_TRUE(entities[0].isExecuted());
    EXPECT_TRUE(entities[1].isPending());
    EXPECT_EQ(entities[1].localPath(), "sub/b.zip");
    EXPECT_FLOAT_EQ(entities[1].expectedSize(), 300.0f);
    // Progress goes by size, not by number of files: a.png with 100 is installed out of 100 + 300,
    // so 100 / 400 = 0.25, where counting files would give 0.5.
    EXPECT_FLOAT_EQ(manager.upgradingProgress(), 0.25f);

    // With the input gone, whatever is read next can only have come from flush(), not from the
    // text this test wrote.
    fs::remove(root + "/config.json");
    ASSERT_TRUE(manager.flush());
    JSONElement::Object config = QXJSONSerialization::objectWithData(readAll(root + "/config.json"));
    EXPECT_EQ(config["assets_ver"].getInteger(), 5);
    EXPECT_EQ(config["searchable_paths"].getArray().size(), 2u);
    JSONElement::Object upgrading = config["upgrading"].getObject();
    EXPECT_EQ(upgrading["upgrading_ver"].getInteger(), 6);
    JSONElement::Array list = upgrading["upgrading_assets"].getArray();
    ASSERT_EQ(list.size(), 2u);
    JSONElement::Object first = list[0].getObject();
    EXPECT_EQ(first["download_url"].getString(), "http://h/x");
    EXPECT_EQ(first["md5"].getString(), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(first["executed"].getBoolean());
    EXPECT_FALSE(list[1].getObject()["executed"].getBoolean());
    EXPECT_EQ(list[1].getObject()["size"].getInteger(), 300);
    fs::remove_all(root);
}

TEST(AssetUpgradeState, ARestoredListWhoseFilesAreAllInstalledSwitchesVersion) {
    const std::string root = scratch("switch");
    writeAll(root + "/config.json",
             configJSON(3, "\"3\"", 7, entityJSON("a.png", 10, true) + "," + entityJSON("b.png", 20, true)));
    QXAssetsUpgradeManager manager(root, 0);
    std::vector<float> reported;
    // Both entities are already marked executed, so the call is expected to finish before it
    // returns, and the captured vector can be checked straight away.
    EXPECT_TRUE(manager.upgradeAssets([&](QXAssetEntity&, float f) { reported.push_back(f); }));
    // The first completion already finds every entity installed and switches.
    EXPECT_EQ(reported, (std::vector<float>{1.0f}));
    EXPECT_EQ(manager.currentAssetsVersion(), 7);
    EXPECT_TRUE(manager.upgradingAssetsEntities().empty());
    JSONElement::Object config = QXJSONSerialization::objectWithData(readAll(root + "/config.json"));
    EXPECT_EQ(config["assets_ver"].getInteger(), 7);
    JSONElement::Array paths = config["searchable_paths"].getArray();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths.back().getString(), "7");
    EXPECT_TRUE(config["upgrading"].getObject()["upgrading_assets"].getArray().empty());
    fs::remove_all(root);
}

TEST(AssetUpgradeState, RefusedEntitiesCompleteOnceWithARetryThatDoesNothing) {
    const std::string root = scratch("refused");
    // Two paths that climb out, the second by going one folder down and two up, then a harmless
    // path with an empty URL. Keep this order: expected[i] below belongs to the entity at the same
    // position.
    writeAll(root + "/config.json",
             configJSON(0, "", 2,
                        entityJSON("../evil", 10, false) + "," + entityJSON("a/../../evil", 10, false) + "," +
                            entityJSON("ok.png", 10, false, "")));
    QXAssetsUpgradeManager manager(root, 0);
    std::vector<QXAssetEntity> entities = manager.upgradingAssetsEntities();
    ASSERT_EQ(entities.size(), 3u);
    const char* expected[] = {QXAssetsUpgradeManager::kInvalidLocalPathError,
                              QXAssetsUpgradeManager::kInvalidLocalPathError, QXAssetsUpgradeManager::kEmptyURLError};
    for (size_t i = 0; i < entities.size(); ++i) {
        int calls = 0;
        std::string error;
        manager.upgradeAssetEntity(entities[i], [&](bool ok, const std::string& e, std::function<void()> retry) {
            EXPECT_FALSE(ok);
            error = e;
            // If retry started the entity again, calling it here would recurse. The cap of 1000
            // ends that recursion, so the test fails on the count instead of overflowing the
            // stack; a count of 1 shows that retry did nothing.
            if (++calls < 1000) retry();
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(error, expected[i]);
    }
    // An entity that is not on the list is refused as such.
    QXAssetEntity stranger("http://h/y", "y.png", "", false, 1);
    std::string error;
    manager.upgradeAssetEntity(stranger, [&](bool, const std::string& e, std::function<void()>) { error = e; });
    EXPECT_EQ(error, QXAssetsUpgradeManager::kUnknownEntityError);
    EXPECT_EQ(fs::directory_iterator(fs::path(root).parent_path()) != fs::directory_iterator(), true);
    EXPECT_FALSE(fs::exists(fs::path(root).parent_path() / "evil"));
    fs::remove_all(root);
}

// The table expects a refusal wherever one component is exactly two dots, with both slash and
// backslash as separators. So a/.. is refused although it only leads back to the folder, while
// ..a/b.. passes because its dots belong to longer names.
TEST(AssetUpgradeState, LocalPathsThatLeaveTheVersionFolderAreUnsafe) {
    struct Case {
        const char* path;
        bool safe;
    } cases[] = {{"a.png", true},      {"", true},           {"images/x/a.png", true}, {"/abs/a.png", true},
                 {"..", false},        {"../a", false},      {"a/../../b", false},      {"a/..", false},
                 {"..\\a", false},     {"a\\..\\..\\b", false}, {"..a/b..", true},       {"./a", true}};
    for (const Case& c : cases) EXPECT_EQ(QXAssetsUpgradeManager::isSafeLocalPath(c.path), c.safe) << c.path;
}

TEST(AssetUpgradeState, ACutShortConfigurationWriteKeepsTheOldFile) {
    const std::string root = scratch("short");
    std::string entities;
    // Each entity takes more than 100 characters, so 200 of them come to over 20,000 bytes, far
    // beyond the 2048 allowed below.
    for (int i = 0; i < 200; ++i) entities += (i ? "," : "") + entityJSON("file" + std::to_string(i), 10, false);
    const std::string original = configJSON(1, "\"1\"", 2, entities);
    writeAll(root + "/config.json", original);
    QXAssetsUpgradeManager manager(root, 0);
    ASSERT_EQ(manager.upgradingAssetsEntities().size(), 200u);
    fs::remove(root + "/config.json");
    writeAll(root + "/config.json", original);  // not what flush() prints, so flush() must write

    bool written = true;
    // Only flush() runs under the limit, since it applies to every file the process writes. A
    // false return means the limit was not set and flush() never ran, so the test stops here.
    ASSERT_TRUE(statefiletest::withFileSizeLimit(2048, [&] { written = manager.flush(); }));

    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(root + "/config.json"), original);
    EXPECT_FALSE(fs::exists(root + "/config.json.tmp"));
    EXPECT_TRUE(manager.flush());  // without the limit it goes through
    EXPECT_NE(readAll(root + "/config.json"), original);
    fs::remove_all(root);
}
