// The HTTP cache's state without a host: copy names, the configuration file
// read back with every field, stored names that would leave the data folder,
// trimming, removal, and a cut-short configuration write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "StateFileTestSupport.h"
#include "support/src/cache/QXCacheManager.h"
#include "support/src/crypto/QXCryptor.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/static/common/qx_support.h"

namespace fs = std::filesystem;

namespace {

// The process id and the test's own name keep the folders of parallel runs and of different tests
// apart. Leftovers at the same path go first, and the data folder is made here because seed writes
// the copies into it.
std::string scratch(const std::string& name) {
    std::string dir = fs::temp_directory_path().string() + "/qx_cache_state_" + std::to_string(::getpid()) + "_" + name;
    fs::remove_all(dir);
    fs::create_directories(dir + "/data");
    return dir;
}

using statefiletest::readAll;
using statefiletest::writeAll;

std::string stamp(time_t t) { return qx_support::date_to_string(t, QXCacheEntity::kDateFormat); }

struct Stored {
    std::string name;
    std::string localPath;
    int count;
    time_t used;
};

// Writes a configuration with these entities (and their files when the
// name is a plain one).
void seed(const std::string& root, const std::vector<Stored>& stored) {
    // The identify value is the MD5 of the full URL, which is also how the tests look an entity up
    // later. The local path is taken as given and need not match the URL, so a row can carry a bad
    // name.
    JSONElement::Array list;
    for (const Stored& s : stored) {
        JSONElement::Object e;
        e["identify"] = QXCryptor::md5("http://h/" + s.name);
        e["local_path"] = s.localPath;
        e["remote_url"] = "http://h/" + s.name;
        e["last_modified"] = stamp(1000000);
        e["least_recently_used"] = stamp(s.used);
        e["count"] = s.count;
        list.emplace_back(e);
        // Rows with a slash, "." or ".." get a configuration entry but no copy, so that seeding
        // does not itself write outside the data folder.
        if (s.localPath.find('/') == std::string::npos && s.localPath != "." && s.localPath != "..")
            writeAll(root + "/data/" + s.localPath, "copy of " + s.name);
    }
    JSONElement::Object config;
    config["version"] = "1.0";
    config["entities"] = list;
    writeAll(root + "/config_entities.json", QXJSONSerialization::dataWithJSONObject(config));
}

}  // namespace

TEST(CacheState, CopyNamesAreSafeAndAtMost255Bytes) {
    // The expected name is the 32-digit id, a dash, and the URL's last path part with unsuitable
    // characters turned into "_". In the long case the id, the dash and "a_q_" take 37 bytes, so
    // 218 of the 300 x's fit into 255.
    const std::string id = QXCryptor::md5("x");
    struct Case {
        std::string url;
        std::string name;
    } cases[] = {
        {"http://h/dir/img.png", id + "-img.png"},
        {"http://h/a?b=c", id + "-a_b_c"},
        {"http://h/a:b*c|d", id + "-a_b_c_d"},
        {"http://h/%E4%B8%AD.png", id + "-_E4_B8_AD.png"},
        {"http://h/a?q=" + std::string(300, 'x'), (id + "-a_q_" + std::string(300, 'x')).substr(0, 255)},
    };
    for (const Case& c : cases) {
        std::string name = QXCacheManager::fileNameForURL(id, c.url);
        EXPECT_EQ(name, c.name) << c.url;
        EXPECT_LE(name.size(), 255u);
    }
    // Non-ASCII bytes are replaced too.
    std::string name = QXCacheManager::fileNameForURL(id, "http://h/\xe4\xb8\xad.png");
    // Three UTF-8 bytes give three underscores: replacement works by byte, not by character.
    EXPECT_EQ(name, id + "-___.png");
}

TEST(CacheState, StoredEntitiesReadBackWithEveryFieldAndUnsafeNamesAreDropped) {
    const std::string root = scratch("restore");
    const std::string outside = fs::path(root).parent_path().string() + "/qx_cache_outside_" + std::to_string(::getpid());
    writeAll(outside, "must stay");
    seed(root, {{"a.png", QXCryptor::md5("http://h/a.png") + "-a.png", 7, 5000000},
                {"up", "../" + fs::path(outside).filename().string(), 1, 5000000},
                {"slash", "sub/x", 1, 5000000},
                {"dot", ".", 1, 5000000},
                {"dotdot", "..", 1, 5000000},
                {"empty", "", 1, 5000000}});
    QXCacheManager cache(root, 10, 20);
    // One of the six rows survives loading, the one whose local path is a plain file name.
    ASSERT_EQ(cache.size(), 1u);
    QXCacheEntity* entity = cache.getEntityByIdentify(QXCryptor::md5("http://h/a.png"));
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->count(), 7u);
    EXPECT_EQ(entity->leastRecentlyUsed(), stamp(5000000));
    EXPECT_EQ(entity->lastModified(), stamp(1000000));
    EXPECT_EQ(entity->remoteURL(), "http://h/a.png");
    // Loading the copy counts as a use and moves the count from 7 to 8, so the stored count has to
    // be checked before this call.
    EXPECT_EQ(cache.loadEntity(entity), "copy of a.png");
    EXPECT_EQ(entity->count(), 8u);

    // The second manager reads the folder anew. Seeing 8 here means the raised count had reached
    // the configuration file without an explicit flush.
    QXCacheManager again(root, 10, 20);
    EXPECT_EQ(again.getEntityByIdentify(QXCryptor::md5("http://h/a.png"))->count(), 8u);
    again.clear();
    EXPECT_EQ(again.size(), 0u);
    EXPECT_EQ(readAll(outside), "must stay");
    EXPECT_TRUE(fs::is_directory(root + "/data"));
    EXPECT_TRUE(fs::is_empty(root + "/data"));
    fs::remove(outside);
    fs::remove_all(root);
}

TEST(CacheState, ATrimKeepsTheMostRecentlyUsedShareOfEachGroup) {
    const std::string root = scratch("trim");
    std::vector<Stored> stored;
    for (int i = 0; i < 20; ++i) {
        std::string name = "f" + std::to_string(i);
        // Use times rise by ten seconds with the index. f0 to f4 have count 3; from f5 on, odd
        // indexes have 1 and even ones 0.
        stored.push_back({name, QXCryptor::md5("http://h/" + name) + "-" + name, i < 5 ? 3 : i % 2, 2000000 + i * 10});
    }
    seed(root, stored);
    QXCacheManager cache(root, 10, 20);
    ASSERT_EQ(cache.size(), 20u);
    cache.purge();
    std::set<std::string> kept;
    // Cuts off the 32 digits of the id and the dash.
    for (QXCacheEntity* e : cache.allEntities()) kept.insert(e->localPath().substr(33));
    // The newest half, rounded down, stays: two of the five with count 3 and seven of the fifteen
    // with count 0 or 1, nine together.
    EXPECT_EQ(kept, (std::set<std::string>{"f3", "f4", "f13", "f14", "f15", "f16", "f17", "f18", "f19"}));
    // Halving is integer division: 3 becomes 1 here, and the 1 of f19 becomes 0 below.
    EXPECT_EQ(cache.getEntityByIdentify(QXCryptor::md5("http://h/f4"))->count(), 1u);  // halved
    EXPECT_EQ(cache.getEntityByIdentify(QXCryptor::md5("http://h/f19"))->count(), 0u);
    size_t files = 0;
    for (auto it = fs::directory_iterator(root + "/data"); it != fs::directory_iterator(); ++it) ++files;
    EXPECT_EQ(files, 9u);
    cache.purge();  // 9 is not above min: nothing more goes
    EXPECT_EQ(cache.size(), 9u);
    fs::remove_all(root);
}

TEST(CacheState, ACutShortConfigurationWriteKeepsTheOldFile) {
    const std::string root = scratch("short");
    std::vector<Stored> stored;
    // Forty entries, with a 32-digit id in identify and again in local_path, come to well over the
    // 1024 bytes allowed below.
    for (int i = 0; i < 40; ++i) {
        std::string name = "g" + std::to_string(i);
        stored.push_back({name, QXCryptor::md5("http://h/" + name) + "-" + name, 1, 3000000});
    }
    seed(root, stored);
    const std::string before = readAll(root + "/config_entities.json");
    QXCacheManager cache(root, 10, 100);
    // Starts as true so that a false afterwards has to come from flush().
    bool written = true;
    ASSERT_TRUE(statefiletest::withFileSizeLimit(1024, [&] { written = cache.flush(); }));
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(root + "/config_entities.json"), before);
    EXPECT_FALSE(fs::exists(root + "/config_entities.json.tmp"));
    fs::remove_all(root);
}
