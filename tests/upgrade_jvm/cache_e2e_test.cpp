// The HTTP cache through the real Java host against the reference service:
// download once and serve locally, revalidation at start (304 and a newer
// file), trimming order, long query names, a short write during refresh,
// and callers racing refresh and trimming.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <utime.h>

#include <atomic>
#include <set>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <thread>

#include "UpgradeTestSupport.h"
#include "support/src/cache/QXCacheManager.h"
#include "support/src/crypto/QXCryptor.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/static/common/qx_support.h"

namespace fs = std::filesystem;
using assetfixture::bytesOf;
using assetfixture::readFile;
using assetfixture::writeFile;
using namespace upgradetest;

namespace {

// Shared by the tests of this program. Each test serves its files under a folder name of its own
// ("once", "refresh", "trim"), so request counts for a path don't mix.
std::unique_ptr<Service> g_service;

Service& service() {
    if (!g_service) {
        const std::string dir = freshDir("cache_service");
        g_service = startService(dir, "{\"assets_ver\": 0, \"assets\": []}");
    }
    return *g_service;
}

// A file the service serves, with its modification time set back so that
// a stamp sent back later is not older than it.
std::string serve(const std::string& name, const std::string& bytes, time_t mtime) {
    // Serving the same name again overwrites the file and keeps the URL, which is how a test
    // publishes a newer version.
    const std::string path = service().filesDir + "/" + name;
    writeFile(path, bytes);
    struct utimbuf times{mtime, mtime};
    ::utime(path.c_str(), &times);
    return service().url("/files/" + name);
}

std::string stamp(time_t t) { return qx_support::date_to_string(t, QXCacheEntity::kDateFormat); }

// Waits until the manager's background revalidation has asked for url.
bool revalidated(const std::string& name, size_t before) {
    // The caller must take the count before it creates the manager, or a quick request would
    // already be in it. A logged request doesn't mean that the cache has applied the answer, so
    // tests wait a little longer afterwards.
    return waitFor([&] { return service().requestsOf("/files/" + name) > before; }, 10);
}

}  // namespace

TEST(HttpCache, DownloadsOnceThenServesTheLocalCopy) {
    const std::string root = freshDir("cache_once");
    const std::string bytes = bytesOf(20000, 1);
    const std::string url = serve("once/img.png", bytes, std::time(nullptr) - 100);
    QXCacheManager cache(root, 10, 20);
    // Only the first read may reach the service: the log must show one request after both. Each of
    // these reads adds one to the use count, while the entity lookup below adds none, hence the 2.
    EXPECT_EQ(cache.getDataByURL(url), bytes);
    EXPECT_EQ(cache.getDataByURL(url), bytes);
    QXCacheEntity* entity = cache.getEntityByURL(url);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(service().requestsOf("/files/once/img.png"), 1u);
    EXPECT_EQ(entity->identify(), QXCryptor::md5(url));
    // The local name is the MD5 of the URL, a dash and the last part of the path.
    EXPECT_EQ(entity->localPath(), entity->identify() + "-img.png");
    EXPECT_EQ(entity->count(), 2u);
    EXPECT_EQ(readFile(root + "/data/" + entity->localPath()), bytes);
    EXPECT_EQ(cache.getDataByIdentify(entity->identify()), bytes);
    // Failures leave the cache as it was.
    EXPECT_EQ(cache.getEntityByURL(""), nullptr);
    EXPECT_EQ(cache.getEntityByURL(service().url("/files/once/absent.png")), nullptr);
    EXPECT_EQ(cache.getDataByURL("http://127.0.0.1:1/refused.png"), "");
    EXPECT_EQ(cache.size(), 1u);

    // Everything reads back at the next start, the use count included.
    QXCacheManager again(root, 10, 20);
    // The first manager still exists here, so its state must be on disk without waiting for its
    // destructor. The count is 3: two reads by URL and one by identify.
    QXCacheEntity* restored = again.getEntityByIdentify(QXCryptor::md5(url));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->count(), 3u);
    EXPECT_EQ(restored->remoteURL(), url);
    EXPECT_FALSE(restored->lastModified().empty());
}

TEST(HttpCache, RevalidationAtStartKeepsUnchangedCopiesAndReplacesNewerOnes) {
    const std::string root = freshDir("cache_refresh");
    const time_t past = std::time(nullptr) - 3600;
    const std::string url = serve("refresh/data.json", "old data", past);
    const std::string identify = QXCryptor::md5(url);
    std::string firstStamp;
    {
        // The block ends this manager before the next one opens the same root.
        QXCacheManager cache(root, 10, 20);
        ASSERT_EQ(cache.getDataByURL(url), "old data");
        firstStamp = cache.getEntityByURL(url)->lastModified();
    }
    // Unchanged on the server: its stamp goes back, a 304 changes nothing.
    size_t before = service().requestsOf("/files/refresh/data.json");
    {
        QXCacheManager cache(root, 10, 20);
        ASSERT_TRUE(revalidated("refresh/data.json", before));
        // Gives the 304 time to be processed, so that a wrong change to the entity would show in
        // the checks below.
        waitFor([] { return false; }, 0.2);
        EXPECT_EQ(service().requests().back(), "304 /files/refresh/data.json");
        EXPECT_EQ(cache.getEntityByIdentify(identify)->lastModified(), firstStamp);
        EXPECT_EQ(cache.getDataByURL(url), "old data");
    }
    // Reads the stored state between two managers, as the reference for the last checks. The count
    // is 2: one getDataByURL in each block above.
    JSONElement::Object config = QXJSONSerialization::objectWithData(readFile(root + "/config_entities.json"));
    JSONElement::Object stored = config["entities"].getArray().at(0).getObject();
    const std::string usedBefore = stored["least_recently_used"].getString();
    const int countBefore = stored["count"].getInteger();
    EXPECT_EQ(countBefore, 2);

    // Newer on the server: the copy is replaced; use count and last use stay.
    serve("refresh/data.json", "new data, longer", past + 1800);
    before = service().requestsOf("/files/refresh/data.json");
    QXCacheManager cache(root, 10, 20);
    ASSERT_TRUE(revalidated("refresh/data.json", before));
    ASSERT_TRUE(waitFor([&] { return readFile(root + "/data/" + identify + "-data.json") == "new data, longer"; }, 5));
    // The file has changed by now; a few more frames let the entity's own fields follow before
    // they are compared.
    waitFor([] { return false; }, 0.1);
    QXCacheEntity* entity = cache.getEntityByIdentify(identify);
    ASSERT_NE(entity, nullptr);
    EXPECT_NE(entity->lastModified(), firstStamp);
    // A refresh is not a use: if it touched these values, each start would disturb the order in
    // which entities are trimmed.
    EXPECT_EQ(entity->leastRecentlyUsed(), usedBefore);
    EXPECT_EQ(static_cast<int>(entity->count()), countBefore);
}

TEST(HttpCache, AFailedWriteDuringRefreshKeepsTheOldCopy) {
    const std::string root = freshDir("cache_short");
    const time_t past = std::time(nullptr) - 3600;
    const std::string url = serve("short/file.bin", bytesOf(1000, 2), past);
    QXCacheManager cache(root, 10, 20);
    ASSERT_EQ(cache.getDataByURL(url).size(), 1000u);
    // The later time makes the service send the whole file instead of a 304, and 200000 bytes are
    // far above the limit set below.
    serve("short/file.bin", bytesOf(200000, 3), past + 100);
    // Files of this process may not grow past 4 KB: the new copy's write is cut short.
    struct rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. When it is ignored, the write past the limit fails with
    // an error that the cache can handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard
    // limit again.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Called directly, not through a start, so that the download and its write happen while the
    // small limit holds. The limit must be lifted before later checks write files.
    cache.refresh();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Proves that the new body was sent, so the old copy survived a failed write and not merely a
    // 304.
    EXPECT_EQ(service().requests().back(), "200 /files/short/file.bin");
    EXPECT_EQ(cache.getDataByURL(url), bytesOf(1000, 2));
    EXPECT_EQ(readFile(root + "/config_entities.json").size() > 0, true);
    for (const std::string& f : filesBelow(root)) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

TEST(HttpCache, TrimmingKeepsTheMostRecentlyUsedOfEachGroup) {
    const std::string root = freshDir("cache_trim");
    // 19 stored entities with distinct last uses: 5 used more than once.
    const time_t base = std::time(nullptr) - 100000;
    JSONElement::Array list;
    // Last uses lie one minute apart, so a higher number means more recently used. The service has
    // no such files: these copies exist only in the cache folder.
    for (int i = 0; i < 19; ++i) {
        const std::string url = service().url("/files/trim/absent" + std::to_string(i));
        const std::string identify = QXCryptor::md5(url);
        const std::string name = identify + "-absent" + std::to_string(i);
        writeFile(root + "/data/" + name, "copy " + std::to_string(i));
        JSONElement::Object e;
        e["identify"] = identify;
        e["local_path"] = name;
        e["remote_url"] = url;
        e["last_modified"] = stamp(base);
        e["least_recently_used"] = stamp(base + i * 60);
        // Entities 0 to 4 get counts 4 to 8, the rest 1. absent4 starts with 8, which the trim
        // halves to the 4 checked below.
        e["count"] = i < 5 ? 4 + i : 1;
        list.emplace_back(e);
    }
    JSONElement::Object config;
    config["version"] = "1.0";
    config["entities"] = list;
    writeFile(root + "/config_entities.json", QXJSONSerialization::dataWithJSONObject(config));

    QXCacheManager cache(root, 10, 20);
    ASSERT_EQ(cache.size(), 19u);
    const std::string url = serve("trim/twentieth.bin", "the twentieth", base);
    ASSERT_NE(cache.getEntityByURL(url), nullptr);  // reaches 20: a trim starts in the background
    // Nine and not ten, because both shares are rounded down: 10*5/20 gives 2 and 10*15/20 = 7.5
    // gives 7.
    ASSERT_TRUE(waitFor([&] { return cache.size() == 9u; }, 10));
    // 2 of the 5 frequent ones (floor(10*5/20)) and 7 of the 15 others, newest first.
    std::set<std::string> kept;
    // Cuts off the 32 hex digits of the MD5 and the dash.
    for (QXCacheEntity* e : cache.allEntities()) kept.insert(e->localPath().substr(33));
    // absent3 and absent4 are the newest of the frequent group. The new file and absent13 to
    // absent18 make up the seven others.
    std::set<std::string> expected = {"absent3", "absent4", "absent13", "absent14", "absent15",
                                      "absent16", "absent17", "absent18", "twentieth.bin"};
    EXPECT_EQ(kept, expected);
    // Counts are halved; removed entities' files are gone.
    EXPECT_EQ(cache.getEntityByURL(service().url("/files/trim/absent4"))->count(), 4u);
    EXPECT_EQ(filesBelow(root + "/data").size(), 9u);
}

TEST(HttpCache, LongQueriesAndOddCharactersMakeUsableNames) {
    const std::string root = freshDir("cache_names");
    const std::string bytes = bytesOf(500, 4);
    serve("names/a", bytes, std::time(nullptr) - 100);
    // With 300 letters in the query, the name would exceed the 255 bytes that common file systems
    // allow, and "?", ":" and "*" are not valid in file names everywhere.
    const std::string url = service().url("/files/names/a?q=" + std::string(300, 'x') + "&k=v:w*");
    QXCacheManager cache(root, 10, 20);
    EXPECT_EQ(cache.getDataByURL(url), bytes);
    QXCacheEntity* entity = cache.getEntityByURL(url);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->localPath().size(), 255u);
    // 32 digits of MD5 plus "-a_" make 35 characters; the "?" has become "_".
    EXPECT_EQ(entity->localPath().substr(0, 35), entity->identify() + "-a_");
    EXPECT_EQ(service().requestsOf("/files/names/a"), 1u);
}

TEST(HttpCache, ConcurrentCallersRaceRefreshAndTrimming) {
    const std::string root = freshDir("cache_race");
    std::vector<std::string> urls;
    for (int i = 0; i < 24; ++i) {
        // 24 files against a limit of 8 mean that callers keep asking for entities that were just
        // removed.
        urls.push_back(serve("race/f" + std::to_string(i), "body " + std::to_string(i), std::time(nullptr) - 100));
    }
    QXCacheManager cache(root, 4, 8);  // trims all the time
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::atomic<int> served{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                // Steps of 5 reach all 24 files, as 5 and 24 share no factor, and threads start 7
                // apart: thread 1 in round 2 takes file 17.
                const int i = (t * 7 + round * 5) % 24;
                // Odd rounds may download a missing file again; even rounds know only the identify
                // and find just what is cached.
                std::string data = round % 2 ? cache.getDataByURL(urls[i])
                                             : cache.getDataByIdentify(QXCryptor::md5(urls[i]));
                if (data.empty()) continue;  // trimmed in between
                ++served;
                if (data != "body " + std::to_string(i)) ++wrong;
            }
        });
    }
    // Refreshes and purges without a pause until the callers are done, so their reads overlap with
    // both.
    std::thread background([&] {
        while (!stop) {
            cache.refresh();
            cache.purge();
        }
    });
    for (auto& c : callers) c.join();
    stop = true;
    background.join();
    EXPECT_EQ(wrong.load(), 0);
    // Without this the test would also pass if every read came back empty.
    EXPECT_GT(served.load(), 0);
    EXPECT_LE(cache.size(), 8u);
    // The stored state still reads back whole.
    QXCacheManager again(root, 4, 8);
    // The second manager loads what the first has stored; equal sizes mean that the file on disk
    // matches the state in memory after the race.
    EXPECT_EQ(again.size(), cache.size());
}
