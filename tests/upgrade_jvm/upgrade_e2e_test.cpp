// Asset upgrade through the real Java host against the reference service on
// loopback: a clean upgrade and the next start's search paths, resuming
// without fetching installed files again, refused local paths, failures that
// are retried a bounded number of times, a rejected download start whose
// body is ignored, and a list replaced while its downloads are running.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "UpgradeTestSupport.h"
#include "engine/platform/FileUtils.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/request/QXRequestHelper.h"
#include "support/src/upgrade/QXAssetsUpgradeManager.h"

namespace fs = std::filesystem;
using assetfixture::Asset;
using assetfixture::bytesOf;
using assetfixture::readFile;
using namespace upgradetest;

namespace {

// Drives a QXAssetsUpgradeManager from outside and judges it by four things: its own state, the
// files under the version folder, the saved config.json and the service's request log. A test
// writes the files and list of a version, starts a service on them, points the request helper's
// shared URL prefix at that service, and calls checkAssetsLatestVersion before upgradeAssets,
// since the check is what fills the list of pending entities. Results arrive through callbacks, so
// tests sit in waitFor until the expected state shows. A waitFor whose condition is constantly
// false is a fixed pause, used to show that nothing further happens.
JSONElement::Object configOf(const std::string& root) {
    return QXJSONSerialization::objectWithData(readFile(root + "/config.json"));
}

// A missing key and an empty array both give an empty vector, so a comparison with {"7"} also
// proves that the key was written.
std::vector<std::string> searchablePaths(const JSONElement::Object& config) {
    std::vector<std::string> out;
    auto it = config.find("searchable_paths");
    if (it == config.end()) return out;
    for (const JSONElement& e : it->second.getArray()) out.push_back(e.getString());
    return out;
}

// The list sits two levels down, under upgrading and then upgrading_assets. A missing key at
// either level counts as 0, so a finished upgrade may drop the section or empty the list and still
// pass.
size_t upgradingCount(const JSONElement::Object& config) {
    auto it = config.find("upgrading");
    if (it == config.end()) return 0;
    // Kept in a named local so that the iterator from find and the end() it is compared with
    // belong to the same object.
    JSONElement::Object upgrading = it->second.getObject();
    auto list = upgrading.find("upgrading_assets");
    return list == upgrading.end() ? 0 : list->second.getArray().size();
}

// Runs upgradeAssets and frames until the version switched or time ran out.
struct Progress {
    // Guards fractions, so that add and last may be called from different threads.
    std::mutex mutex;
    std::vector<float> fractions;
    void add(float f) {
        std::lock_guard<std::mutex> guard(mutex);
        fractions.push_back(f);
    }
    // Gives -1 before the first report, a value no real fraction has, and avoids calling back() on
    // an empty vector, which is undefined.
    float last() {
        std::lock_guard<std::mutex> guard(mutex);
        return fractions.empty() ? -1.0f : fractions.back();
    }
};

// Starting is checked with EXPECT, while reaching the version is the return value, so callers wrap
// the call in ASSERT_TRUE when later lines depend on the installed files. The lambda captures the
// progress pointer, not the object, so the Progress has to live as long as reports can arrive.
bool upgradeTo(QXAssetsUpgradeManager& manager, int version, Progress* progress = nullptr, double seconds = 20) {
    EXPECT_TRUE(manager.upgradeAssets([progress](QXAssetEntity&, float f) {
        if (progress) progress->add(f);
    }));
    return waitFor([&] { return manager.currentAssetsVersion() == version; }, seconds);
}

class AssetUpgrade : public ::testing::Test {
protected:
    // The prefix is a static setting that outlives the fixture. TearDown also runs after a failed
    // ASSERT, so the next test does not start with the address of a service that has gone.
    void TearDown() override { QXRequestHelper::setServiceURLPrefix(""); }
    void point(const Service& s) { QXRequestHelper::setServiceURLPrefix(s.process->baseURL()); }
};

}  // namespace

TEST_F(AssetUpgrade, CleanUpgradeThenTheNextStartShadowsTheShippedPicture) {
    const std::string dir = freshDir("clean");
    const std::string root = dir + "/root";
    const std::string picture = bytesOf(3000, 1);
    // The five entries cover different install forms: a plain file in a subfolder, a small text
    // file, a file with no bytes, an archive unpacked into its own folder with a nested path, and
    // an archive with an empty local path, whose content lands directly in the version folder as
    // 7/top.txt.
    assetfixture::Version v{7,
                            {
                                {"images/pic.png", picture, {}, "", ""},
                                {"data/table.json", "{\"a\": 1}", {}, "", ""},
                                {"data/empty.txt", "", {}, "", ""},
                                {"pack", "", {{"one.txt", "first"}, {"deep/two.bin", bytesOf(70000, 2)}}, "", ""},
                                {"", "", {{"top.txt", "at the version folder"}}, "", ""},
                            }};
    auto service = startService(dir + "/service", assetfixture::writeVersion(dir + "/service/files", "v7", v));
    // startService may return null, and point dereferences the result, so this has to stop the
    // test.
    ASSERT_TRUE(service);
    point(*service);

    {
        // Scoped so that this manager is gone before the second one opens the same root further
        // down.
        QXAssetsUpgradeManager manager(root, 3);
        EXPECT_TRUE(manager.availableSearchPaths().empty());
        EXPECT_EQ(manager.checkAssetsLatestVersion(), 7);
        EXPECT_EQ(manager.upgradingVersion(), 7);
        ASSERT_EQ(manager.upgradingAssetsEntities().size(), 5u);
        EXPECT_EQ(upgradingCount(configOf(root)), 5u);  // the known upgrade is saved before any download
        Progress progress;
        ASSERT_TRUE(upgradeTo(manager, 7, &progress));
        // How many reports come is left open; what is fixed is that the final one says the whole
        // upgrade is done.
        EXPECT_FLOAT_EQ(progress.last(), 1.0f);
        EXPECT_TRUE(manager.upgradingAssetsEntities().empty());
    }
    const std::string version = root + "/7";
    EXPECT_EQ(readFile(version + "/images/pic.png"), picture);
    EXPECT_EQ(readFile(version + "/data/table.json"), "{\"a\": 1}");
    ASSERT_TRUE(fs::is_regular_file(version + "/data/empty.txt"));  // an empty asset installs as an empty file
    // file_size throws on a missing path, which is why the existence check before it is an ASSERT.
    EXPECT_EQ(fs::file_size(version + "/data/empty.txt"), 0u);
    EXPECT_EQ(readFile(version + "/pack/one.txt"), "first");
    EXPECT_EQ(readFile(version + "/pack/deep/two.bin"), bytesOf(70000, 2));
    EXPECT_EQ(readFile(version + "/top.txt"), "at the version folder");
    EXPECT_FALSE(fs::exists(version + "/pack_dl.tmp"));  // archives leave no download behind
    JSONElement::Object config = configOf(root);
    EXPECT_EQ(config["assets_ver"].getInteger(), 7);
    EXPECT_EQ(searchablePaths(config), std::vector<std::string>{"7"});
    EXPECT_EQ(upgradingCount(config), 0u);
    EXPECT_FALSE(fs::exists(root + "/config.json.tmp"));

    // The next start: the installed version is found and put first on the
    // engine's search paths, where its picture shadows the shipped one.
    const std::string shipped = dir + "/shipped";
    // Same relative path as the upgraded picture but different content, so the bytes read back
    // tell which folder answered.
    assetfixture::writeFile(shipped + "/images/pic.png", "shipped picture");
    assetfixture::writeFile(shipped + "/images/other.png", "only shipped");
    QXAssetsUpgradeManager next(root, 3);
    // The constructor is given 3 again, yet the answer is 7, so the installed version takes
    // precedence over the number passed in.
    EXPECT_EQ(next.currentAssetsVersion(), 7);
    ASSERT_EQ(next.availableSearchPaths(), std::vector<std::string>{version});
    engine::FileUtils& fu = engine::FileUtils::getInstance();
    // FileUtils is one shared instance, so its root and paths are saved here and put back at the
    // end of the block. Keep the checks in between as EXPECT: an ASSERT would return early and
    // leave the changed paths to later tests.
    const std::string oldRoot = fu.getDefaultResourceRootPath();
    const std::vector<std::string> oldPaths = fu.getSearchPaths();
    fu.setDefaultResourceRootPath(shipped);
    fu.setSearchPaths({});
    for (const std::string& path : next.availableSearchPaths()) fu.addSearchPath(path, true);
    std::vector<uint8_t> shown = fu.getDataFromFile("images/pic.png");
    EXPECT_EQ(std::string(shown.begin(), shown.end()), picture);
    // This file exists in the shipped folder alone, which shows that a miss in the upgraded folder
    // still falls through to the default root.
    std::vector<uint8_t> other = fu.getDataFromFile("images/other.png");
    EXPECT_EQ(std::string(other.begin(), other.end()), "only shipped");
    fu.setDefaultResourceRootPath(oldRoot);
    fu.setSearchPaths(oldPaths);

    // Already the latest: nothing changes, and the file is written again.
    fs::remove(root + "/config.json");
    // The config was deleted just before, so finding a correct one afterwards proves that this
    // call wrote it from what the manager holds in memory.
    EXPECT_TRUE(next.isAssetsLatestVersion());
    EXPECT_EQ(searchablePaths(configOf(root)), std::vector<std::string>{"7"});
    EXPECT_EQ(service->requests().size(), 5u);  // each asset fetched once
}

TEST_F(AssetUpgrade, AnInterruptedUpgradeResumesWithoutFetchingInstalledFiles) {
    const std::string dir = freshDir("resume");
    const std::string root = dir + "/root";
    std::vector<Asset> assets = {{"a.bin", bytesOf(40000, 3), {}, "", ""},
                                 {"b.bin", bytesOf(50000, 4), {}, "", ""},
                                 {"c.bin", bytesOf(60000, 5), {}, "", ""}};
    // At first the service holds damaged bytes for c: a and b install, c is
    // fetched once and retried three times, then left for a later call.
    auto service = startService(dir + "/service", assetfixture::writeVersion(dir + "/service/files", "v8",
                                                                             assetfixture::Version{8, assets}));
    ASSERT_TRUE(service);
    point(*service);
    // Served files are named by their index in the list, so c, the third asset, is 2.bin.
    const std::string served = service->filesDir + "/v8/2.bin";
    // Overwritten after writeVersion, so the list still describes the right bytes. The damaged
    // content has the same length of 60000, which means a size check could not catch it and the
    // MD5 has to.
    assetfixture::writeFile(served, bytesOf(60000, 99));
    {
        QXAssetsUpgradeManager manager(root, 0);
        ASSERT_EQ(manager.checkAssetsLatestVersion(), 8);
        manager.upgradeAssets(nullptr);
        // Four requests are the first try plus three retries.
        ASSERT_TRUE(waitFor([&] { return service->requestsOf("/files/v8/2.bin") == 4; }, 20));
        waitFor([] { return false; }, 0.5);  // nothing more comes
        EXPECT_EQ(service->requestsOf("/files/v8/2.bin"), 4u);
        // Two of three files installed is not enough to switch; the version stays where it was
        // until the list is complete.
        EXPECT_EQ(manager.currentAssetsVersion(), 0);
        std::vector<QXAssetEntity> entities = manager.upgradingAssetsEntities();
        ASSERT_EQ(entities.size(), 3u);
        EXPECT_TRUE(entities[0].isExecuted());
        EXPECT_TRUE(entities[1].isExecuted());
        EXPECT_FALSE(entities[2].isExecuted());
        EXPECT_FALSE(fs::exists(root + "/8/c.bin"));
        EXPECT_FALSE(fs::exists(root + "/8/c.bin_dl.tmp"));  // a download that failed its MD5 is removed
    }
    // The next start, the service's file mended: only c is fetched.
    assetfixture::writeFile(served, assets[2].bytes);
    // Marks where the log ends before the second start. With one request each for a and b and four
    // for c this is 6, and the slice below begins at the seventh entry.
    const size_t before = service->requests().size();
    QXAssetsUpgradeManager manager(root, 0);
    // Read before the service is asked again, so the list and the executed marks come from what
    // the first manager saved.
    ASSERT_EQ(manager.upgradingAssetsEntities().size(), 3u);
    EXPECT_TRUE(manager.upgradingAssetsEntities()[1].isExecuted());
    // The service names the same version again. That must not reset the executed marks, or a and b
    // would be fetched once more and show up in the log below.
    ASSERT_EQ(manager.checkAssetsLatestVersion(), 8);
    ASSERT_TRUE(upgradeTo(manager, 8));
    // One copy is taken so that both iterators of the slice belong to the same vector.
    std::vector<std::string> log = service->requests();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()),
              std::vector<std::string>{"200 /files/v8/2.bin"});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(readFile(root + "/8/" + assets[i].localPath), assets[i].bytes);
}

TEST_F(AssetUpgrade, RefusedEntitiesAreReportedOnceAndFetchNothing) {
    const std::string dir = freshDir("refused");
    // The root sits one level below area so that a file escaping it would still land where
    // filesBelow looks. From root/9, the path ../evil leads to root/evil, and x/../../../evil
    // leads to area/evil.
    const std::string root = dir + "/area/root";
    fs::create_directories(root);
    // An entry's position matters: cases[i] becomes asset i + 1, because good.bin is asset 0. The
    // url "-" marks the case whose address is blanked in the written list, and that case has to
    // stay last.
    struct Case {
        const char* name;
        std::string url;
        std::string localPath;
        const char* error;
    } cases[] = {
        {"parent", "", "../evil", QXAssetsUpgradeManager::kInvalidLocalPathError},
        {"deep parent", "", "x/../../../evil", QXAssetsUpgradeManager::kInvalidLocalPathError},
        {"backslash parent", "", "..\\evil", QXAssetsUpgradeManager::kInvalidLocalPathError},
        {"config", "", "../config.json", QXAssetsUpgradeManager::kInvalidLocalPathError},
        {"empty url", "-", "fine.bin", QXAssetsUpgradeManager::kEmptyURLError},
    };
    std::vector<Asset> assets = {{"good.bin", bytesOf(1000, 6), {}, "", ""}};
    for (const Case& c : cases) {
        Asset a{c.localPath, "x", {}, "", c.url == "-" ? "" : c.url};
        assets.push_back(a);
    }
    std::string section = assetfixture::writeVersion(dir + "/service/files", "v9", assetfixture::Version{9, assets});
    // An empty address is written as such.
    size_t at = section.rfind("\"download_url\":\"");
    size_t end = section.find('"', at + 16);
    section.replace(at + 16, end - (at + 16), "");
    auto service = startService(dir + "/service", section);
    ASSERT_TRUE(service);
    point(*service);

    QXAssetsUpgradeManager manager(root, 0);
    ASSERT_EQ(manager.checkAssetsLatestVersion(), 9);
    std::vector<QXAssetEntity> entities = manager.upgradingAssetsEntities();
    ASSERT_EQ(entities.size(), 1u + std::size(cases));
    // Confirms that the text edit above hit the right entry; otherwise the kEmptyURLError case
    // would test nothing.
    EXPECT_TRUE(entities.back().downloadURL().empty());
    // Called directly with a completion that always asks for a retry: one
    // completion each, on the caller's stack, and no download.
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::vector<QXAssetEntity> list = manager.upgradingAssetsEntities();
        int calls = 0;
        std::string error;
        // Capturing calls and error by reference works because the completion runs before
        // upgradeAssetEntity returns. The limit of 100 keeps a retry that reports again from
        // recursing without end; it then fails the count below instead of overflowing the stack.
        manager.upgradeAssetEntity(list[i + 1], [&](bool ok, const std::string& e, std::function<void()> retry) {
            ++calls;
            error = e;
            EXPECT_FALSE(ok);
            if (calls < 100 && retry) retry();
        });
        // Checked without running any frames in between, which is what proves that the completion
        // was synchronous.
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(error, cases[i].error);
    }
    // Through upgradeAssets: the good file installs, the refused ones stay
    // pending, the version never switches, nothing is fetched for them.
    manager.upgradeAssets(nullptr);
    // Entity 0 is good.bin. The version cannot be waited for here, because the refused entries
    // keep it from switching.
    ASSERT_TRUE(waitFor([&] { return manager.upgradingAssetsEntities()[0].isExecuted(); }, 10));
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(service->requests(), std::vector<std::string>{"200 /files/v9/0.bin"});
    EXPECT_EQ(manager.currentAssetsVersion(), 0);
    for (size_t i = 1; i < manager.upgradingAssetsEntities().size(); ++i) {
        EXPECT_TRUE(manager.upgradingAssetsEntities()[i].isPending());
    }
    // (a plain file's download stays beside it until its next download)
    EXPECT_EQ(filesBelow(dir + "/area"),
              (std::vector<std::string>{"root/9/good.bin", "root/9/good.bin_dl.tmp", "root/config.json"}));
}

TEST_F(AssetUpgrade, ARejectedStartWritesNothingAndIsRetriedThreeTimes) {
    const std::string dir = freshDir("rejected");
    const std::string root = dir + "/root";
    // The last field gives the address explicitly. No file of that name is written to the
    // service's folder, so the request is answered with 404.
    std::vector<Asset> assets = {{"missing.bin", "x", {}, "", "/files/v10/absent.bin"},
                                 {"present.bin", bytesOf(5000, 7), {}, "", ""}};
    auto service = startService(dir + "/service", assetfixture::writeVersion(dir + "/service/files", "v10",
                                                                             assetfixture::Version{10, assets}));
    ASSERT_TRUE(service);
    point(*service);
    QXAssetsUpgradeManager manager(root, 0);
    ASSERT_EQ(manager.checkAssetsLatestVersion(), 10);
    // Atomic because the callback may run on another thread than the checks.
    std::atomic<int> reports{0};
    manager.upgradeAssets([&](QXAssetEntity& e, float) {
        if (e.localPath() == "missing.bin") ++reports;
    });
    ASSERT_TRUE(waitFor([&] { return service->requestsOf("/files/v10/absent.bin") == 4; }, 20));
    waitFor([] { return false; }, 0.5);
    EXPECT_EQ(service->requestsOf("/files/v10/absent.bin"), 4u);  // the first try and three retries
    // The 404 answers' bodies never reached the download file.
    EXPECT_FALSE(fs::exists(root + "/10/missing.bin_dl.tmp"));
    EXPECT_FALSE(fs::exists(root + "/10/missing.bin"));
    EXPECT_EQ(reports.load(), 0);
    std::vector<QXAssetEntity> entities = manager.upgradingAssetsEntities();
    EXPECT_FALSE(entities[0].isExecuted());
    // The bytes of the 404 answers must not count as progress of the asset either.
    EXPECT_EQ(entities[0].downloadedSize(), 0.0f);
    // One failing asset does not hold up the others in the list.
    EXPECT_TRUE(entities[1].isExecuted());
    EXPECT_EQ(manager.currentAssetsVersion(), 0);
    // A later call starts it afresh, again within the cap.
    manager.upgradeAssets(nullptr);
    // Eight is the earlier four plus four more, so the retry count starts again with a new
    // upgradeAssets call.
    ASSERT_TRUE(waitFor([&] { return service->requestsOf("/files/v10/absent.bin") == 8; }, 20));
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(service->requestsOf("/files/v10/absent.bin"), 8u);
}

TEST_F(AssetUpgrade, AListReplacedMidDownloadIsLeftAlone) {
    const std::string dir = freshDir("replaced");
    const std::string root = dir + "/root";
    // Paced: the big file takes seconds, so the new list arrives mid-download.
    std::vector<Asset> old = {{"big.bin", bytesOf(2 * 1024 * 1024, 8), {}, "", ""}};
    auto slow = startService(dir + "/slow", assetfixture::writeVersion(dir + "/slow/files", "v11",
                                                                       assetfixture::Version{11, old}),
                             {"--files-rate", "400000"});
    // The name big.bin is reused with 3000 bytes, so leftovers of the old download would be
    // noticed. Sizes also tell the lists apart in the callback below: the old file is above 1e6,
    // both new ones are far under it.
    std::vector<Asset> fresh = {{"big.bin", bytesOf(3000, 9), {}, "", ""}, {"new.bin", bytesOf(4000, 10), {}, "", ""}};
    auto fast = startService(dir + "/fast", assetfixture::writeVersion(dir + "/fast/files", "v12",
                                                                       assetfixture::Version{12, fresh}));
    ASSERT_TRUE(slow && fast);
    point(*slow);
    QXAssetsUpgradeManager manager(root, 0);
    ASSERT_EQ(manager.checkAssetsLatestVersion(), 11);
    std::atomic<int> oldReports{0};
    manager.upgradeAssets([&](QXAssetEntity& e, float) {
        if (e.expectedSize() > 1e6f) ++oldReports;
    });
    const std::string tmp = root + "/11/big.bin_dl.tmp";
    // Waits for bytes on disk, not just for the call to return, so that the list is replaced
    // during a running transfer.
    ASSERT_TRUE(waitFor([&] { return fs::exists(tmp) && fs::file_size(tmp) > 0; }, 10));

    point(*fast);
    ASSERT_EQ(manager.checkAssetsLatestVersion(), 12);
    // Taken after the new list is in place. The later check allows one report more, for a callback
    // that was already on its way.
    const int reportsAtSwitch = oldReports.load();
    waitFor([] { return false; }, 0.3);
    // The first pause lets a write in progress finish; the second, longer one then has to leave
    // the size unchanged. The file must still exist, as file_size would throw otherwise.
    const auto sizeAfter = fs::file_size(tmp);
    waitFor([] { return false; }, 0.5);
    EXPECT_EQ(fs::file_size(tmp), sizeAfter);       // the old download writes no more
    // Below the full size means the transfer was stopped partway and did not simply complete
    // during the pauses.
    EXPECT_LT(sizeAfter, old[0].bytes.size());
    EXPECT_LE(oldReports.load(), reportsAtSwitch + 1);
    EXPECT_FALSE(fs::exists(root + "/12"));         // nothing landed in the new version's folder
    std::vector<QXAssetEntity> entities = manager.upgradingAssetsEntities();
    ASSERT_EQ(entities.size(), 2u);
    // The new big.bin must not inherit progress from the old entry of the same name.
    for (const QXAssetEntity& e : entities) {
        EXPECT_TRUE(e.isPending());
        EXPECT_EQ(e.downloadedSize(), 0.0f);
    }
    // The new version installs normally.
    ASSERT_TRUE(upgradeTo(manager, 12));
    EXPECT_EQ(readFile(root + "/12/big.bin"), fresh[0].bytes);
    // Version 11 was never completed, so it must not appear among the paths.
    EXPECT_EQ(searchablePaths(configOf(root)), std::vector<std::string>{"12"});
}
