// End to end: the support library in a JVM with the real host jar, talking
// over loopback to the reference service started here. Registration, the
// heartbeat, event batches, user info, records, feedback, the version dialog
// through the host, profile switches, recommendations; then an outage, hostile
// replies and the heartbeat interval near the int range.
//
// The tests share the process-wide client and run in the order written.
#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JvmTestEnv.h"
#include "ServiceProcess.h"
#include "game/screens/QXRibboJumpAnalysis.h"
#include "support/config/QXBuildSettings.h"
#include "support/platform/QXNDKHelper.h"
#include "support/src/analysis/QXAnalysisHandle.h"
#include "support/src/device/QXDevice.h"
#include "support/src/request/QXRequestHelper.h"
#include "support/src/static/common/QXCommonHelper.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The version code is one above the 65536 that the same-version case below uses, so the client has
// to offer this one. Being unforced, its dialog also has a decline button. The first test compares
// the title, text and address literally, so a change here has to be made there too.
const char* kNewerVersion = R"({"is_forced": false, "version_code": 65537, "version_name": "1.0.1",
  "title": "新版本", "content": "快来更新", "download_url": "https://example.com/ribbo-1.0.1"})";

// An existing folder is no error and keeps its contents, so two calls with the same name share one
// folder. The enciphered service relies on this: its second keys file lands beside its
// config.json.
std::string dirFor(const std::string& name) {
    std::string dir = jvmtest::scratchDir() + "/" + name;
    fs::create_directories(dir);
    return dir;
}

// The build's own keys file (the development values the client was built
// with), optionally with a protected key for enciphered replies.
std::string keysFile(const std::string& dir, const std::string& protectedKey = std::string()) {
    // Without a protected key the build's own file is named directly and nothing is written into
    // dir.
    if (protectedKey.empty()) return RIBBO_BUILD_SETTINGS_FILE;
    std::ifstream in(RIBBO_BUILD_SETTINGS_FILE);
    std::stringstream text;
    text << in.rdbuf();
    cJSON* json = cJSON_Parse(text.str().c_str());
    cJSON_AddStringToObject(json, "kQXProtectedKey", protectedKey.c_str());
    char* printed = cJSON_Print(json);
    std::string path = dir + "/keys_protected.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is handed to a service. The text comes from cJSON's allocator and is therefore
    // released with cJSON_free.
    std::ofstream(path) << printed;
    cJSON_free(printed);
    cJSON_Delete(json);
    return path;
}

// A service with its own folder, configuration and download root.
std::unique_ptr<ServiceProcess> startService(const std::string& name, long long heartbeat,
                                             const std::string& version = "{}", const std::string& profile = "{}",
                                             std::vector<std::string> extra = {}) {
    std::string dir = dirFor(name);
    fs::create_directories(dir + "/files/icons");
    // Only a.png and b.png are created. The configuration below also names none.png, so that the
    // download of one icon fails while its neighbours succeed.
    std::ofstream(dir + "/files/icons/a.png") << "icon-a-bytes";
    std::ofstream(dir + "/files/icons/b.png") << "icon-b-bytes";
    // A negative heartbeat leaves the period out of the service's answers.
    std::string beat = heartbeat < 0 ? "" : R"("heartbeat_interval": )" + std::to_string(heartbeat) + ",";
    // The heartbeat text brings its own trailing comma, which keeps the JSON valid with and
    // without it: 2 gives {"heartbeat_interval": 2, "version": ..., and -1 gives { "version": ...
    // directly.
    std::ofstream(dir + "/config.json") << "{" << beat << R"( "version": )" << version
                                        << R"(, "profile": )" << profile << R"(,
      "questions": [
        {"question_id": 1, "title": "喜欢吗", "options": [{"option_id": 11, "answer": "喜欢"}, {"option_id": 12, "answer": "一般"}]},
        {"question_id": 2, "title": "道具", "options": [{"option_id": 21, "answer": "火箭"}]}],
      "apps": [
        {"name": "A", "desc": "first", "icon_url": "/files/icons/a.png", "app_identify": "com.example.a", "download_url": "https://example.com/a"},
        {"name": "Gone", "desc": "icon missing", "icon_url": "/files/icons/none.png", "app_identify": "com.example.gone", "download_url": "https://example.com/g"},
        {"name": "B", "desc": "second", "icon_url": "/files/icons/b.png", "app_identify": "com.example.b", "download_url": "https://example.com/b"}]
    })";
    std::vector<std::string> args = {"--config", dir + "/config.json", "--files", dir + "/files", "--keys",
                                     keysFile(dir)};
    // Extra arguments go last, so a second --keys, as the enciphered service passes, follows the
    // default one.
    args.insert(args.end(), extra.begin(), extra.end());
    auto service = std::make_unique<ServiceProcess>(dir, args);
    // An ASSERT would not compile here, because it returns without a value and this function
    // returns the service. The caller gets the object even if the process did not start.
    EXPECT_TRUE(service->running()) << name;
    return service;
}

// Runs the host's and the engine's main-thread work while waiting, as frames would.
bool waitFor(const std::function<bool()>& done, double seconds) {
    // The steady clock keeps the deadline independent of changes to the system time and of the
    // fake client clock used further down.
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        jvmtest::runMainThreadTasks();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more round after the deadline, so a condition that came true during the last sleep still
    // counts. It also means done is evaluated at least once, even for a wait of 0 seconds.
    jvmtest::runMainThreadTasks();
    return done();
}

void pump(double seconds) {
    // The condition is never true, so the full time passes while main-thread work runs. Tests use
    // it before checking that something did not happen.
    waitFor([] { return false; }, seconds);
}

// Rows of a query as "a|b|c" lines.
std::vector<std::string> query(const std::string& database, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    // Read-only, so a query never creates the database. A missing file or a failed statement gives
    // no rows, which a waiting caller sees as "not yet" and a comparison as a mismatch.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The service writes to the same file from its own process. The query waits up to 5
        // seconds for a lock instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                std::string row;
                for (int i = 0; i < sqlite3_column_count(st); ++i) {
                    if (i) row += "|";
                    // A NULL column becomes empty text, so NULL and '' look the same in the
                    // expected rows.
                    const unsigned char* t = sqlite3_column_text(st, i);
                    row += t ? reinterpret_cast<const char*>(t) : "";
                }
                rows.push_back(row);
            }
        }
        // Finalizing is harmless when the prepare failed and st is still null. Closing below
        // happens on the failure path too, since SQLite can hand out a handle even when opening
        // fails.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return rows;
}

long long count(const ServiceProcess& s, const std::string& sql) { return ServiceProcess::countRows(s.databasePath(), sql); }

// The host's record of the last dialog: title, message, positive, negative, cancelable.
std::vector<std::string> lastDialog() {
    JNIEnv* env = jvmtest::env();
    QXLocalFrame frame(env, 16);
    jclass utils = env->FindClass("com/game/qx/support/QXUtils");
    // The signature means no arguments and an array of strings as the result. FindClass and this
    // lookup depend on the exact Java names, so renaming either on the host side breaks every
    // dialog check.
    jmethodID m = env->GetStaticMethodID(utils, "lastDialog", "()[Ljava/lang/String;");
    auto array = static_cast<jobjectArray>(env->CallStaticObjectMethod(utils, m));
    jvmtest::expectNoPendingException();
    return QXNDKHelper::stringArrayToVector(env, array);
}

// A file that does not exist reads as empty text. The version test uses this: after the record of
// opened addresses is removed, "" means nothing was opened.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QXAnalysisHandle* handle() { return QXAnalysisHandle::sharedAnalysisHandle(); }

std::string udid() { return QXDevice::currentDevice()->QXUDID(); }

// Pointed at by the host's URL opener: records what it was asked to open.
std::string g_sOpened;

class AnalysisEndToEnd : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the opener is in place before any dialog
    // can lead to an address being opened.
    static void SetUpTestSuite() {
        std::string dir = dirFor("opener");
        g_sOpened = dir + "/opened.txt";
        // The script appends its first argument as one line, so several opened addresses
        // accumulate in the file until a test removes it. The single quotes keep a folder name
        // with spaces in one piece.
        std::ofstream(dir + "/opener.sh") << "#!/bin/sh\necho \"$1\" >> '" << g_sOpened << "'\n";
        // The execute bit is needed because the host setting names the script itself as the
        // command.
        chmod((dir + "/opener.sh").c_str(), 0755);
        jvmtest::setHostSetting("ribbo.openurl.command", dir + "/opener.sh");
        QXTalkingDataHandle::setLogging(false);
    }
};

// The main service of the first tests: a 2-second heartbeat, a newer version.
std::unique_ptr<ServiceProcess> g_main;

// Has to run first: it starts g_main, points the client at it and leaves both in place. The later
// tests begin by asserting that g_main exists.
TEST_F(AnalysisEndToEnd, StartRegistersSendsHeartbeatsAndFetchesTheAnswers) {
    g_main = startService("main", 2, kNewerVersion,
                          R"({"Hoppet_Offers_Enable_1023": "0", "Hoppet_Offers_Popup_1023": 5, "Other": "1"})");
    ASSERT_TRUE(g_main->running());
    // Set before onStart, so the first registration, heartbeat and fetches already go to this
    // service.
    QXRequestHelper::setServiceURLPrefix(g_main->baseURL());
    // The answer is chosen in advance because the version dialog can come up as soon as the client
    // has started.
    jvmtest::setHostSetting("ribbo.dialog.answer", "positive");
    // Both switches read 100 until a profile arrives. Checking this first proves that the 5 and 0
    // seen later came from the service.
    ASSERT_EQ(QXRibboJumpAnalysis::availableOfferKinds(), 100);
    ASSERT_EQ(QXRibboJumpAnalysis::availableOfferPopup(), 100);

    QXRibboJumpAnalysis::onStart();

    const std::string device = udid();
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM devices") == 1; }, 10));
    EXPECT_EQ(query(g_main->databasePath(), "SELECT qx_udid, platform, jailbroken, registrations FROM devices"),
              std::vector<std::string>{device + "|android|" + QXDevice::boolText(QXDevice::currentDevice()->isJailbroken()) + "|1"});
    // Profile switches, questionnaire and apps arrive on workers.
    EXPECT_TRUE(waitFor([] { return QXRibboJumpAnalysis::availableOfferPopup() == 5; }, 10));
    // The profile sends this switch as the text "0" and the popup switch as the number 5. Both
    // forms have to end up as integers.
    EXPECT_EQ(QXRibboJumpAnalysis::availableOfferKinds(), 0);
    // The profile carries no video switch, so this one stays at 100.
    EXPECT_EQ(QXRibboJumpAnalysis::availableOfferVideo(), 100);
    EXPECT_TRUE(waitFor([] { return QXRibboJumpAnalysis::feedbackSubjects().size() == 2; }, 10));
    auto questions = QXRibboJumpAnalysis::feedbackSubjects();
    // The wait above only records a failure and goes on. This assertion stops the test before the
    // list is indexed.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].m_nID, 1);
    EXPECT_EQ(questions[0].m_sTitle, "喜欢吗");
    ASSERT_EQ(questions[0].m_vOptions.size(), 2u);
    EXPECT_EQ(questions[0].m_vOptions[1].m_nID, 12);
    EXPECT_EQ(questions[0].m_vOptions[1].m_sAnswer, "一般");
    EXPECT_EQ(questions[1].m_vOptions.at(0).m_sAnswer, "火箭");
    // The app whose icon cannot be fetched is left out; the others keep their order.
    EXPECT_TRUE(waitFor([] { return QXRibboJumpAnalysis::recommendApps().size() == 2; }, 10));
    auto apps = QXRibboJumpAnalysis::recommendApps();
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].m_sName, "A");
    EXPECT_EQ(apps[0].m_sDesc, "first");
    EXPECT_EQ(apps[0].m_sAppIdentify, "com.example.a");
    EXPECT_EQ(apps[0].m_sDownloadURL, "https://example.com/a");
    EXPECT_EQ(std::string(apps[0].m_vIconData.begin(), apps[0].m_vIconData.end()), "icon-a-bytes");
    EXPECT_EQ(apps[1].m_sName, "B");
    EXPECT_EQ(std::string(apps[1].m_vIconData.begin(), apps[1].m_vIconData.end()), "icon-b-bytes");
    // The newer version was offered through the host and the player's "更新" opened it.
    EXPECT_TRUE(waitFor([] { return readAll(g_sOpened).find("https://example.com/ribbo-1.0.1") != std::string::npos; }, 10));
    // Both buttons are there because the version is not forced; the forced case in the version
    // test expects an empty negative text instead.
    EXPECT_EQ(lastDialog(), (std::vector<std::string>{"新版本", "快来更新", "更新", "放弃", "false"}));

    // A heartbeat every 2 seconds, counting the acknowledged ones.
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM activations") >= 3; }, 12));
    auto beats = query(g_main->databasePath(),
                       "SELECT count, received, user_id, channel, channel_name, platform FROM activations ORDER BY id");
    // The three rows are indexed below, so the test has to stop here if fewer came.
    ASSERT_GE(beats.size(), 3u);
    // The first column is the count sent with each heartbeat. Nothing has been acknowledged before
    // the first, so the three rows begin with 0, 1 and 2.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(beats[i].substr(0, beats[i].find('|')), std::to_string(i)) << beats[i];
    // The user id column holds the device id here, since no other user id was given. It sits
    // between the time of receipt and the channel, hence the leading separator in the search.
    EXPECT_NE(beats[0].find("|" + device + "|1023|google|android"), std::string::npos) << beats[0];
    // Cuts out the second column: from "1|1700000002|device|..." the first find drops "1|" and the
    // second ends the number, giving 1700000002.
    auto receivedAt = [&](size_t i) {
        std::string rest = beats[i].substr(beats[i].find('|') + 1);
        return std::stoll(rest.substr(0, rest.find('|')));
    };
    // Two periods of 2 seconds make 4 seconds nominally. The range from 3 to 6 allows for rounding
    // to whole seconds at the low end and for a slow machine at the high end.
    long long span = receivedAt(2) - receivedAt(0);
    EXPECT_GE(span, 3);
    EXPECT_LE(span, 6);
    // The period is taken from the heartbeat reply, which the client handles a little after the
    // service has stored the row, so it is waited for as well.
    EXPECT_TRUE(waitFor([] { return handle()->activateInterval() == 2; }, 3));
}

TEST_F(AnalysisEndToEnd, EventBatchesArriveWholeAndInOrder) {
    ASSERT_TRUE(g_main);
    // Sends off whatever earlier calls left pending, so the thirty reports below start a batch of
    // their own and their seq begins at 0.
    handle()->flushEvents();
    // Thirty different reports through the game's analytics front go out as one batch.
    for (int i = 0; i < 30; ++i) QXTalkingDataHandle::onEvent("play", "v" + std::to_string(i));
    // No flush is called for these thirty; the batch has to go out by itself within the 10
    // seconds.
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM events WHERE key='play'") == 30; }, 10));
    auto rows = query(g_main->databasePath(),
                      "SELECT e.seq, e.value, e.count, b.qx_udid FROM events e JOIN event_batches b ON b.id = e.batch_id"
                      " WHERE e.key='play' ORDER BY e.id");
    ASSERT_EQ(rows.size(), 30u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(rows[i], std::to_string(i) + "|v" + std::to_string(i) + "|1|" + udid());
    // The row check above would also pass for several batches only if their seq ran on, so this
    // states directly that all thirty share one batch.
    EXPECT_EQ(count(*g_main, "SELECT COUNT(DISTINCT batch_id) FROM events WHERE key='play'"), 1);

    // The same event fifty times is one event counted fifty times, sent on flush.
    for (int i = 0; i < 50; ++i) handle()->onEvent("jump", "ladder 1");
    QXTalkingDataHandle::onMissionBegin("game scene 01");
    // One purchase produces two things: an event counted once, whatever the quantity, and a record
    // that carries the quantity 2 and the price 30. Both are checked below.
    QXTalkingDataHandle::onItemPurchase("magnet", 2, 30);
    // The flush sends the three different events together, in the order in which each was first
    // reported. The fifty jumps have been merged into the first of them.
    handle()->flushEvents();
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM events WHERE key='jump'") == 1; }, 10));
    EXPECT_EQ(query(g_main->databasePath(),
                    "SELECT key, value, count FROM events WHERE batch_id=(SELECT batch_id FROM events WHERE key='jump')"
                    " ORDER BY seq"),
              (std::vector<std::string>{"jump|ladder 1|50", "mission_begin|game scene 01|1", "item_purchase|magnet|1"}));
    // The record is stored in another table than the events, so its arrival is waited for
    // separately.
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM records WHERE record_id='item_purchase'") == 1; }, 10));
    EXPECT_EQ(query(g_main->databasePath(),
                    "SELECT json_extract(fields,'$.item'), json_extract(fields,'$.count'), json_extract(fields,'$.price')"
                    " FROM records WHERE record_id='item_purchase'"),
              std::vector<std::string>{"magnet|2|30"});
}

TEST_F(AnalysisEndToEnd, UserInfoRecordsAndFeedback) {
    ASSERT_TRUE(g_main);
    handle()->syncUserInfo({{"level", "3"}, {"nickname", "Ribbo 跳"}});
    // A user_id given by the caller replaces the device id for this call, while the caller's
    // platform gives way to the client's own "android". The rows expected below show both.
    handle()->syncUserInfo({{"user_id", "player-7"}, {"level", "9"}, {"platform", "caller's"}});
    // Unlike the platform above, a caller's channel in a record is kept as "own". The record is
    // filed under the device id again, so player-7 applied only to the call that named it.
    handle()->onRecord("run", {{"score", "1200"}, {"channel", "own"}});
    // Contacts of any length: the missing ones are sent empty, extra ones ignored.
    QXRibboJumpAnalysis::reportFeedback("nick", "", {"1", "2", "3", "4"}, {});  // no content: nothing sent
    // Contacts are positional: qq, email, telephone, address. One entry fills only qq. Of the
    // chosen options just the ids are stored, as [11,21].
    QXRibboJumpAnalysis::reportFeedback("nick", "short list", {"123"}, {{11, "喜欢"}, {21, "火箭"}});
    // The first four entries fill the four contact columns and the fifth is dropped. An empty
    // nickname does not stop the report; only empty content does.
    QXRibboJumpAnalysis::reportFeedback("", "long list", {"q", "e", "t", "a", "extra"}, {});
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM feedback") == 2; }, 10));
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM user_info WHERE key='level'") == 2; }, 10));
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM records WHERE record_id='run'") == 1; }, 10));
    // Gives a third feedback time to arrive before the exact comparison, in case the report
    // without content was sent after all.
    pump(0.3);
    // The comparison qx_udid = user_id yields 1 when both are equal, which is the last column of
    // the expected rows. Sorting by content makes the result independent of which report arrived
    // first.
    EXPECT_EQ(query(g_main->databasePath(),
                    "SELECT nickname, qq, email, telephone, address, content, options, qx_udid = user_id FROM feedback"
                    " ORDER BY content DESC"),
              (std::vector<std::string>{"nick|123||||short list|[11,21]|1", "|q|e|t|a|long list|[]|1"}));
    const std::string device = udid();
    EXPECT_EQ(query(g_main->databasePath(), "SELECT user_id, key, value FROM user_info WHERE key IN ('level','nickname','platform')"
                                           " ORDER BY user_id, key"),
              (std::vector<std::string>{device + "|level|3", device + "|nickname|Ribbo 跳", device + "|platform|android",
                                        "player-7|level|9", "player-7|platform|android"}));
    EXPECT_EQ(query(g_main->databasePath(),
                    "SELECT json_extract(fields,'$.score'), json_extract(fields,'$.channel'), user_id FROM records"
                    " WHERE record_id='run'"),
              std::vector<std::string>{"1200|own|" + device});
}

TEST_F(AnalysisEndToEnd, VersionCheckOffersOnlyANewerVersion) {
    ASSERT_TRUE(g_main);
    struct Case {
        const char* what;
        std::string version;
        const char* answer;
        bool dialog;
        const char* negative;
        bool opens;
    } cases[] = {
        {"newer, player declines", kNewerVersion, "negative", true, "放弃", false},
        {"newer and forced", R"({"is_forced": true, "version_code": 70000, "title": "t", "content": "c",
           "download_url": "https://example.com/forced"})", "positive", true, "", true},
        {"same version", R"({"version_code": 65536, "title": "t", "download_url": "https://example.com/same"})",
         "positive", false, "", false},
        {"no download address", R"({"version_code": 70000, "title": "t", "download_url": ""})", "positive", false, "",
         false},
        {"no version at all", "{}", "positive", false, "", false},
    };
    // Gives each case a folder of its own, so no case reads the configuration or rows of another.
    int n = 0;
    for (const Case& c : cases) {
        auto service = startService("version" + std::to_string(n++), 2, c.version);
        // Each service ends with its loop pass, so the prefix has to be set anew in every pass and
        // returned to g_main after the loop.
        QXRequestHelper::setServiceURLPrefix(service->baseURL());
        jvmtest::setHostSetting("ribbo.dialog.answer", "never");
        // Puts a known dialog into the host's record. If the check shows nothing, the record still
        // says "marker", which separates "no dialog" from a dialog left over from the previous
        // case.
        QXCommonHelper::showMessageBox("marker", "", "ok", "", nullptr, false);
        jvmtest::setHostSetting("ribbo.dialog.answer", c.answer);
        // Clears the addresses opened by earlier cases, so any content found later belongs to this
        // one.
        std::remove(g_sOpened.c_str());
        // The check as a worker runs it: the request, then the dialog.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            handle()->sendCheckVersionUpdate([&](JSONElement::Object& data) {
                handle()->showVersionDialog(data);
                done = true;
            });
        });
        // The request and its callback finish inside the worker's call, so after the join the flag
        // is final. It is expected to be set for every case, including a reply with no version at
        // all.
        worker.join();
        EXPECT_TRUE(done) << c.what;
        // The dialog was requested from a worker; this runs the main-thread work it left behind
        // before the record is read.
        pump(0.3);
        std::vector<std::string> dialog = lastDialog();
        ASSERT_EQ(dialog.size(), 5u);
        if (c.dialog) {
            EXPECT_EQ(dialog[2], "更新") << c.what;
            // A forced version leaves the negative text empty, so the player is offered no way to
            // decline.
            EXPECT_EQ(dialog[3], c.negative) << c.what;
        } else {
            EXPECT_EQ(dialog[0], "marker") << c.what;
        }
        if (c.opens) EXPECT_TRUE(waitFor([] { return !readAll(g_sOpened).empty(); }, 5)) << c.what;
        else EXPECT_EQ(readAll(g_sOpened), "") << c.what;
    }
    // Later tests expect the client to talk to g_main, and the last case's service is already
    // gone.
    QXRequestHelper::setServiceURLPrefix(g_main->baseURL());
}

TEST_F(AnalysisEndToEnd, ProfileSwitchesFollowTheService) {
    ASSERT_TRUE(g_main);
    struct Case {
        const char* profile;
        int kinds;
        int popup;
    } cases[] = {
        {R"({"Hoppet_Offers_Enable_1023": "1", "Hoppet_Offers_Popup_1023": "0"})", 1, 0},
        {R"({"Other_Key": "7"})", 1, 0},                             // absent keys keep the switches
        {R"({"Hoppet_Offers_Enable_1023": ""})", 1, 0},              // an empty value too
        {R"({"Hoppet_Offers_Enable_1023": 3, "Hoppet_Offers_Popup_1022": 9})", 3, 0},  // another channel's key
    };
    // The cases build on each other and must keep their order: the first sets the switches to 1
    // and 0, the next two must leave them so, and the last changes only the first switch to 3.
    int n = 0;
    for (const Case& c : cases) {
        auto service = startService("profile" + std::to_string(n++), 2, "{}", c.profile);
        QXRequestHelper::setServiceURLPrefix(service->baseURL());
        std::atomic<bool> done{false};
        // This variant answers later from a worker, so the test waits for the flag instead of
        // checking it straight after the call.
        handle()->fetchOnlineProfile(
            std::vector<std::string>{QXRibboJumpAnalysis::offersEnableKey(), QXRibboJumpAnalysis::offersPopupKey()},
            [&](JSONElement::Object& data) {
                QXRibboJumpAnalysis::applyOnlineProfile(data);
                done = true;
            });
        auto started = Clock::now();
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 10)) << c.profile;
        std::printf("profile case answered in %.0f ms\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        EXPECT_EQ(QXRibboJumpAnalysis::availableOfferKinds(), c.kinds) << c.profile;
        EXPECT_EQ(QXRibboJumpAnalysis::availableOfferPopup(), c.popup) << c.profile;
    }
    // No keys: nothing is sent and the callback is not called.
    bool called = false;
    handle()->sendProfileRequest({}, [&](JSONElement::Object&) { called = true; });
    EXPECT_FALSE(called);
    QXRequestHelper::setServiceURLPrefix(g_main->baseURL());
}

// Current time of the client, moved by the test.
std::atomic<int64_t> g_fakeNow{0};
// The client takes its clock as a plain function pointer, which cannot capture anything, so the
// time lives in a global. It is atomic because client threads may read it while the test moves it.
int64_t fakeClock() { return g_fakeNow.load(); }

TEST_F(AnalysisEndToEnd, HeartbeatIntervalNearTheIntRangeMeansNoMoreHeartbeats) {
    ASSERT_TRUE(g_main);
    // The period each heartbeat reply sets; the clock jumps far ahead before
    // each so that the next heartbeat is due at once. The last service says
    // 2147483647.
    struct Case {
        long long configured;  // -1: no "interval" in the reply
        // What the client has to report after the reply: a period of 0 becomes 180 and a missing
        // one 300, while 60 and 2147483647 are taken as they are.
        long long period;
    } cases[] = {{0, 180}, {-1, 300}, {60, 60}, {2147483647LL, 2147483647LL}};
    // Starting from the real time means the client's clock does not step back from the times it
    // has already stored.
    g_fakeNow = time(nullptr);
    QXAnalysisHandle::setClock(&fakeClock);
    std::unique_ptr<ServiceProcess> service;
    int n = 0;
    for (const Case& c : cases) {
        // The new service is started before the assignment ends the previous one. The service of
        // the last case outlives the loop and is the one queried from there on.
        service = startService("interval" + std::to_string(n++), c.configured);
        QXRequestHelper::setServiceURLPrefix(service->baseURL());
        // 100000 seconds is more than any period in force at this point (2, 180, 300 or 60), so a
        // heartbeat is due at once. The clock then stands still, which keeps the row count at
        // exactly 1.
        g_fakeNow += 100000;
        EXPECT_TRUE(waitFor([&] { return count(*service, "SELECT COUNT(*) FROM activations") == 1; }, 8)) << c.configured;
        // The reply lands a moment after the row.
        EXPECT_TRUE(waitFor([&] { return handle()->activateInterval() == c.period; }, 5)) << c.configured;
    }
    // Due again only 2147483647 s after the last: not within a few seconds,
    // nor a day later.
    pump(2.5);
    // A present-day time plus 2147483647 does not fit in 32 bits. A due time computed in that
    // width would wrap to the past and bring a heartbeat at once, which the count below would
    // show.
    g_fakeNow += 86400;
    pump(2.5);
    EXPECT_EQ(count(*service, "SELECT COUNT(*) FROM activations"), 1);

    // A long absence registers the device again and restarts the count; a
    // shorter one changes nothing.
    const std::string registrations = "SELECT COUNT(*) FROM devices";
    const int64_t countBefore = handle()->activateCount();
    // The count has to be above 0 here, otherwise the later check for 0 would prove nothing about
    // the restart.
    ASSERT_GT(countBefore, 0);
    handle()->onPause();
    // One second short of the limit. Together with the 300 below, this pins the boundary: an
    // absence of exactly 300 seconds already counts as long.
    g_fakeNow += 299;
    handle()->onResume();
    pump(1.0);
    // The device registered with g_main, not with this service, so its table is still empty. The
    // single row expected further down can only come from the long absence.
    EXPECT_EQ(count(*service, registrations), 0);
    EXPECT_EQ(handle()->activateCount(), countBefore);
    handle()->onPause();
    g_fakeNow += 300;
    handle()->onResume();
    // Checked without any waiting, so onResume itself has to reset the count, before the new
    // registration has been answered.
    EXPECT_EQ(handle()->activateCount(), 0);
    EXPECT_TRUE(waitFor([&] { return count(*service, registrations) == 1; }, 10));
    // The fake clock had run 486999 seconds ahead (four times 100000, then 86400, 299 and 300).
    // Returning to the real one moves the client's time back, and this too must not bring on a
    // heartbeat.
    QXAnalysisHandle::setClock(nullptr);
    pump(1.5);
    EXPECT_EQ(count(*service, "SELECT COUNT(*) FROM activations"), 1);
    QXRequestHelper::setServiceURLPrefix(g_main->baseURL());
}

TEST_F(AnalysisEndToEnd, HostileAndEncipheredReplies) {
    ASSERT_TRUE(g_main);
    const std::string key = "protected-e2e-key";
    auto tampered = startService("tampered", 300, kNewerVersion, "{}", {"--misbehave", "tamper-sign"});
    auto deep = startService("deep", 300, kNewerVersion, "{}", {"--misbehave", "deep-nesting"});
    std::string encDir = dirFor("enciphered");
    // The keys file with the protected key is written into the same folder the service uses. All
    // three enciphered cases share this service and differ only in the key the client holds.
    auto enciphered = startService("enciphered", 60, kNewerVersion, "{}", {"--keys", keysFile(encDir, key)});
    struct Case {
        const char* what;
        const ServiceProcess* service;
        std::string clientKey;
        bool encrypted;
        const char* error;
        int interval;  // expected "interval" of the verified data; -1: empty reply
    } cases[] = {
        {"tampered signature", tampered.get(), "", false, "服务器响应签名错误", -1},
        {"100000 nested arrays", deep.get(), "", false, "", -1},
        {"enciphered", enciphered.get(), key, true, "", 60},
        {"enciphered, client without the key", enciphered.get(), "", true, "服务器响应签名错误", -1},
        {"enciphered, wrong key", enciphered.get(), "another key", true, "服务器响应签名错误", -1},
    };
    for (const Case& c : cases) {
        // The key is process-wide state, so every case sets it, and it is emptied after the loop.
        QXRequestHelper::setProtectedKey(c.clientKey);
        QXRequestHelper::Params params = {{"qx_udid", udid()}, {"count", "0"}};
        // The parameter asks the service for an enciphered reply, and the last argument of the
        // request tells the client to expect one. The two have to agree.
        if (c.encrypted) params["reply_form"] = "encrypted";
        std::string error;
        // The request takes a complete address, so these cases work without changing the client's
        // service prefix.
        std::string url = "http://127.0.0.1:" + std::to_string(c.service->port()) + "/ribbojump/65536/analysis/activate";
        QXRequestHelper::Reply reply = QXRequestHelper::sendSynchronousRequest(url, true, params, error, c.encrypted);
        // The nested reply gives an empty result without an error text, whereas a signature that
        // does not match, or a reply that cannot be deciphered, gives the signature message.
        EXPECT_EQ(error, c.error) << c.what;
        if (c.interval < 0) {
            EXPECT_TRUE(reply.empty()) << c.what;
        } else {
            EXPECT_EQ(reply["code"].getInteger(), 100) << c.what;
            EXPECT_EQ(reply["data"].getObject()["interval"].getInteger(), c.interval) << c.what;
        }
    }
    QXRequestHelper::setProtectedKey("");
    // The same faults through the client: the version check shows nothing.
    for (const ServiceProcess* s : {tampered.get(), deep.get()}) {
        QXRequestHelper::setServiceURLPrefix(s->baseURL());
        // Starts out non-empty, so finding it empty afterwards proves that the callback was called
        // with empty data and not that it was never called.
        JSONElement::Object seen = {{"marker", JSONElement(1)}};
        std::thread worker([&] { handle()->sendCheckVersionUpdate([&](JSONElement::Object& data) { seen = data; }); });
        worker.join();
        EXPECT_TRUE(seen.empty());
    }
    QXRequestHelper::setServiceURLPrefix(g_main->baseURL());
}

// A port that takes connections and never answers them; when it goes away
// it closes them all, as a service coming back after a hang would.
class BlackHole {
public:
    BlackHole() {
        m_nFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at 0, so the system picks a free one. It is known only after the bind,
        // which is why getsockname reads it back below.
        bind(m_nFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The long queue lets many client connections complete even if the accepting thread falls
        // behind, so requests hang waiting for an answer and are not held up in connecting.
        listen(m_nFd, 512);
        socklen_t len = sizeof a;
        getsockname(m_nFd, reinterpret_cast<sockaddr*>(&a), &len);
        m_nPort = ntohs(a.sin_port);
        // Started last, when the socket is listening. The mutex and the list are declared after
        // the thread but are already constructed once the constructor's body runs.
        m_accepter = std::thread([this] {
            for (;;) {
                int fd = accept(m_nFd, nullptr, nullptr);
                // A failed accept ends the thread. This is how the destructor stops it.
                if (fd < 0) return;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_vAccepted.push_back(fd);
            }
        });
    }
    ~BlackHole() {
        // On Linux, shutting down the listening socket wakes a thread blocked in accept; closing
        // the descriptor alone would not, and the join would wait forever.
        shutdown(m_nFd, SHUT_RDWR);
        close(m_nFd);
        // After the join nothing else touches the list, so it is read below without the lock.
        m_accepter.join();
        for (int fd : m_vAccepted) close(fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

private:
    int m_nFd = -1;
    int m_nPort = 0;
    std::thread m_accepter;
    std::mutex m_mutex;
    std::vector<int> m_vAccepted;
};

TEST_F(AnalysisEndToEnd, OutageKeepsTheMainThreadRunning) {
    ASSERT_TRUE(g_main);
    struct Outage {
        const char* what;
        std::string url;
    };
    // Held by pointer so that it can be destroyed in the middle of the test, which closes the
    // connections the client is still waiting on.
    auto blackHole = std::make_unique<BlackHole>();
    // The two outages differ in kind: the first accepts connections and stays silent, so requests
    // hang, while the second refuses them, so requests fail quickly.
    const Outage outages[] = {{"service not answering", blackHole->url()}, {"nothing listening", "http://127.0.0.1:9"}};
    for (const Outage& o : outages) {
        QXRequestHelper::setServiceURLPrefix(o.url);
        double longest = 0;
        int frames = 0;
        auto end = Clock::now() + std::chrono::milliseconds(1500);
        while (Clock::now() < end) {
            auto start = Clock::now();
            // What the game does on the main thread, many times over.
            QXTalkingDataHandle::onEvent("outage", std::to_string(frames % 40));
            // Frame 0 and every thirtieth after it also pause and resume the game, so the work
            // tied to those calls is timed as well.
            if (frames % 30 == 0) {
                QXRibboJumpAnalysis::onPause();
                QXRibboJumpAnalysis::onResume();
            }
            jvmtest::runMainThreadTasks();
            // Taken before the sleep, so the 16 ms between frames does not count towards the
            // longest one.
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        std::printf("%s: %d frames, longest main-thread frame %.2f ms\n", o.what, frames, longest);
        // A blocking request would hold a frame for the whole 30-second timeout.
        EXPECT_LT(longest, 500.0) << o.what;
        // At 16 ms of sleep per frame, 1500 ms has room for about 93 frames. More than 40 shows
        // that the loop kept going and still leaves room for a slow machine.
        EXPECT_GT(frames, 40) << o.what;
    }
    // Events sent while the service was away are gone; the service comes
    // back, the stuck requests fail, new ones get through.
    handle()->flushEvents();
    // The order matters. The flush above sends the pending outage events while the prefix still
    // names the dead address. Only then are the hung connections closed and the prefix switched,
    // so none of those events reaches g_main.
    blackHole.reset();
    QXRequestHelper::setServiceURLPrefix(g_main->baseURL());
    handle()->flushEvents();
    handle()->onEvent("after outage", "ok");
    handle()->flushEvents();
    // Longer than the other waits, because requests stuck in the outage may have to fail before
    // the new batch gets its turn.
    EXPECT_TRUE(waitFor([&] { return count(*g_main, "SELECT COUNT(*) FROM events WHERE key='after outage'") == 1; }, 20));
    EXPECT_EQ(count(*g_main, "SELECT COUNT(*) FROM events WHERE key='outage'"), 0);
    pump(0.5);  // let the last replies settle before the VM goes away
}


}  // namespace
