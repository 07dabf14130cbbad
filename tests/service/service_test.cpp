// The reference service as a separate process on loopback: signed requests
// stored, signed replies, every refusal leaving the database untouched, file
// downloads with Last-Modified, and a restart keeping what was stored.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "ServiceProcess.h"
#include "service/src/ServiceProtocol.h"

namespace {

using Params = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// The process id keeps parallel test runs apart, and removing the folder first clears what an
// earlier run with the same id left.
std::string scratch(const std::string& name) {
    std::string dir = std::string(RIBBO_TEST_BINARY_DIR) + "/scratch_" + std::to_string(getpid()) + "_" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The form a client sends: seed added unless given, then the signature.
std::string signedForm(Params p, const std::string& key = ServiceProcess::requestKey()) {
    // The seed is the current time in seconds. Tests of stale or malformed times pass their own,
    // which is kept.
    if (!p.count("seed")) p["seed"] = std::to_string(time(nullptr));
    // The right side has to be computed from the parameters without a signature. The map then puts
    // "sign" at its sorted place, which is the end only when no later key such as "user_id" is
    // present.
    p["sign"] = service::signParams(p, key);
    return service::canonicalText(p);
}

// Holds one answer together with its parsed JSON tree, which the destructor frees. send() hands it
// out in a unique_ptr, so the tree keeps a single owner.
struct Reply {
    // Stays 0 when no HTTP answer arrived at all.
    int status = 0;
    std::string body;
    cJSON* json = nullptr;
    ~Reply() { cJSON_Delete(json); }
    // -1 stands for a body that was not JSON or had no numeric code. cJSON's lookups accept a null
    // tree, so this also works when no answer came.
    int code() const {
        const cJSON* c = cJSON_GetObjectItemCaseSensitive(json, "code");
        return cJSON_IsNumber(c) ? c->valueint : -1;
    }
    // A missing field and an empty one both give "", which lets the refusal test check for an
    // absent signature with a plain comparison.
    std::string text(const char* key) const {
        const cJSON* c = cJSON_GetObjectItemCaseSensitive(json, key);
        return cJSON_IsString(c) ? c->valuestring : "";
    }
    // The reply's payload after checking its signature with the reply key.
    std::string verifiedData(bool encrypted = false) const {
        // The payload travels URL-encoded, and the signature covers that encoded text, so decoding
        // has to wait until the signature has been checked.
        std::string data = text("data");
        if (encrypted) {
            std::string mixed;
            // Failures come back as marker text instead of an exception, so a failed comparison in
            // a test prints the reason.
            if (!service::base64Decode(data, mixed)) return "<bad base64>";
            std::string key = ServiceProcess::protectedKey();
            // XOR with the repeated key undoes itself, so the same operation decrypts. The key has
            // 18 characters, so byte 18 is paired with key[0] again.
            for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<char>(mixed[i] ^ key[i % key.size()]);
            data = mixed;
        }
        // In the encrypted form the signature belongs to the decrypted text, which is why
        // decryption comes first and one check serves both forms.
        if (service::md5Hex(data + ServiceProcess::replyKey()) != text("sign")) return "<bad signature>";
        return service::urlDecode(data);
    }
};

// Gives each test its own folder with a configuration, a small file tree and a running service, so
// that row counts start from an empty database.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the running test, so tests do not share a database.
        m_sDir = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_sDir + "/files/sub");
        std::ofstream(m_sDir + "/files/sub/a.bin") << "file-bytes";
        // Bait for the download test: a file beside the served folder, and a symbolic link inside
        // that folder which leads to it.
        std::ofstream(m_sDir + "/secret.txt") << "outside the root";
        fs::create_symlink(m_sDir + "/secret.txt", m_sDir + "/files/link.txt");
        // The values are picked to be recognised in replies. Switch_A is a string and Switch_B a
        // number, to show that types are kept, and some URLs are bare /files/ paths, to show that
        // the service completes them with its own address.
        std::ofstream(m_sDir + "/config.json") << R"({
          "heartbeat_interval": 42,
          "version": {"version_code": 70000, "version_name": "1.1.0", "download_url": "https://example.com/x"},
          "profile": {"Switch_A": "0", "Switch_B": 7},
          "questions": [{"question_id": 1, "title": "q", "options": [{"option_id": 2, "answer": "a"}]}],
          "apps": [{"name": "n", "icon_url": "/files/sub/a.bin", "download_url": "https://example.com/n"}],
          "assets": {"assets_ver": 7, "assets": [{"download_url": "/files/sub/a.bin", "local_path": "a.bin",
                     "md5": "x", "size": 10, "is_zip": false}]}
        })";
        start();
    }
    // Can be called again within a test. The folder stays the same, and with it the database. The
    // old process object is destroyed only after the new service is up, so a restart calls stop()
    // first.
    void start(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--config", m_sDir + "/config.json", "--files", m_sDir + "/files",
                                   "--max-body", "65536"});
        m_pService = std::make_unique<ServiceProcess>(m_sDir, extra);
        // As the last step of SetUp, a failure here also keeps the test body from running.
        ASSERT_TRUE(m_pService->running());
    }

    std::unique_ptr<Reply> send(const std::string& op, bool isGet, const std::string& form,
                                const std::string& app = "ribbojump") {
        // A fresh client for each request, so no request depends on the state of an earlier
        // connection.
        httplib::Client client("127.0.0.1", m_pService->port());
        // For example "/ribbojump/65536/analysis/device"; the application name can be replaced to
        // test an unknown one.
        std::string path = "/" + app + "/65536" + op;
        // The same signed text goes into the query string for a GET and into the body for a POST.
        auto res = isGet ? client.Get((path + "?" + form).c_str())
                         : client.Post(path.c_str(), form, "application/x-www-form-urlencoded;charset=UTF-8");
        auto reply = std::make_unique<Reply>();
        // Without an answer the reply keeps status 0 and a null tree, so the test fails on its
        // expectations instead of crashing.
        if (res) {
            reply->status = res->status;
            reply->body = res->body;
            reply->json = cJSON_Parse(res->body.c_str());
        }
        return reply;
    }

    // The table name is pasted into the SQL, which is fine for the fixed names used here. A
    // misspelt table gives -1, not 0.
    long long rows(const std::string& table) {
        return ServiceProcess::countRows(m_pService->databasePath(), "SELECT COUNT(*) FROM " + table);
    }
    // Puts the row counts of eight tables into one string, so a failed comparison shows which
    // table changed. Only the number of rows is compared, not their contents.
    std::string allCounts() {
        std::string s;
        for (const char* t : {"devices", "activations", "event_batches", "events", "user_info", "records", "feedback",
                              "offer_rewards"})
            s += std::string(t) + "=" + std::to_string(rows(t)) + " ";
        return s;
    }

    std::string m_sDir;
    std::unique_ptr<ServiceProcess> m_pService;
};

// Walks through the operations one by one, checking the signed reply, the stored row or both. The
// requests build on one service and one database.
TEST_F(ServiceTest, StoresEachOperationAndAnswersSignedReplies) {
    auto device = send("/analysis/device", true, signedForm({{"qx_udid", "dev-1"}, {"platform", "android"},
                                                             {"device_model", "Desk top"}}));
    EXPECT_EQ(device->status, 200);
    EXPECT_EQ(device->code(), 100);
    EXPECT_EQ(device->verifiedData(), "{}");

    auto beat = send("/analysis/activate", true, signedForm({{"qx_udid", "dev-1"}, {"count", "0"}, {"user_id", "u"}}));
    // 42 is the heartbeat_interval of the fixture's configuration.
    EXPECT_EQ(beat->verifiedData(), "{\"interval\":42}");

    // Values with the characters that matter on the wire survive whole, in order.
    std::string events = R"([{"key":"a b","value":"x&y=z","count":1},{"key":"跳","value":"","count":50},)"
                         R"({"key":"a b","value":"two","count":3}])";
    auto batch = send("/analysis/events", false, signedForm({{"qx_udid", "dev-1"}, {"user_id", "u"}, {"data", events}}));
    EXPECT_EQ(batch->code(), 100) << batch->body;
    // Each of the three alternatives describes one event of the batch with its position in seq, so
    // 3 means that all were stored in the order sent, with & and = intact inside a value.
    EXPECT_EQ(ServiceProcess::countRows(m_pService->databasePath(),
                                        "SELECT COUNT(*) FROM events WHERE (seq=0 AND key='a b' AND value='x&y=z' AND "
                                        "count=1) OR (seq=1 AND key='跳' AND count=50) OR (seq=2 AND value='two')"),
              3);

    EXPECT_EQ(send("/custom/userinfo", false, signedForm({{"user_id", "u"}, {"level", "3"}, {"name", "Ribbo"}}))->code(), 100);
    // One row per field: "level" and "name" make two, while user_id, seed and sign add none.
    EXPECT_EQ(rows("user_info"), 2);
    EXPECT_EQ(send("/analysis/records", false, signedForm({{"record_id", "run"}, {"score", "1200"}}))->code(), 100);
    // The parameters of a record are kept as JSON in one column. Form values are text, so the
    // score is compared with '1200' as a string.
    EXPECT_EQ(ServiceProcess::countRows(m_pService->databasePath(),
                                        "SELECT COUNT(*) FROM records WHERE record_id='run' AND "
                                        "json_extract(fields, '$.score')='1200'"),
              1);
    EXPECT_EQ(send("/custom/feedback", false,
                   signedForm({{"content", "fun"}, {"qq", "123"}, {"data", "[2,5]"}, {"user_id", "u"}}))->code(), 100);
    EXPECT_EQ(ServiceProcess::countRows(m_pService->databasePath(),
                                        "SELECT COUNT(*) FROM feedback WHERE content='fun' AND options='[2,5]'"),
              1);

    EXPECT_EQ(send("/offer/reward", false,
                   signedForm({{"user_id", "u"}, {"total_award", "40"}, {"offer_channel", "video"}, {"ext_1", "a"}}))
                  ->code(),
              100);
    // Reads the stored amount itself, not a number of rows, so 40 is the total_award sent above.
    EXPECT_EQ(ServiceProcess::countRows(m_pService->databasePath(),
                                        "SELECT total_award FROM offer_rewards WHERE offer_channel='video' AND ext_1='a'"),
              40);

    EXPECT_EQ(send("/custom/update", true, signedForm({{"platform", "android"}}))->verifiedData(),
              R"({"version_code":70000,"version_name":"1.1.0","download_url":"https://example.com/x"})");
    // The answer follows the order of the request, not that of the configuration, leaves out the
    // unknown key, and keeps 7 a number and "0" a string.
    EXPECT_EQ(send("/profile/control", false, signedForm({{"data", R"(["Switch_B","Missing","Switch_A"])"}}))
                  ->verifiedData(),
              R"({"Switch_B":7,"Switch_A":"0"})");
    EXPECT_EQ(send("/custom/getfeedback", true, signedForm({}))->verifiedData(),
              R"({"questions":[{"question_id":1,"title":"q","options":[{"option_id":2,"answer":"a"}]}]})");
    // The port is chosen anew at each start, so the expected URLs have to be put together at run
    // time.
    std::string base = m_pService->baseURL();
    // The bare icon path gains the service's address, while the download URL, complete already,
    // stays as configured.
    EXPECT_EQ(send("/custom/recommend", true, signedForm({}))->verifiedData(),
              R"({"apps":[{"name":"n","download_url":"https://example.com/n","icon_url":")" + base +
                  R"(/files/sub/a.bin"}]})");
    // The client reports version 3 and the configuration holds 7, so the newer list is sent, again
    // with the bare path completed.
    EXPECT_EQ(send("/upgrade/assets", true, signedForm({{"assets_ver", "3"}}))->verifiedData(),
              R"({"assets_ver":7,"assets":[{"local_path":"a.bin","md5":"x","size":10,"is_zip":false,)"
              R"("download_url":")" + base + R"(/files/sub/a.bin"}]})");
}

TEST_F(ServiceTest, EncryptedReplyOnRequest) {
    // The form of the reply is asked for by an ordinary parameter, which is signed like the
    // others.
    auto reply = send("/analysis/activate", true,
                      signedForm({{"qx_udid", "d"}, {"count", "1"}, {"reply_form", "encrypted"}}));
    ASSERT_EQ(reply->code(), 100) << reply->body;
    // A plain payload starts with an encoded brace, "%7B", so finding that at position 0 would
    // mean nothing was encrypted.
    EXPECT_NE(reply->text("data").find("%7B"), 0u);  // not the plain form
    EXPECT_EQ(reply->verifiedData(true), "{\"interval\":42}");
}

// Sends a table of bad requests, each expected to fail with its own status and message, then
// compares the row counts with those taken before the first.
TEST_F(ServiceTest, RefusesBadRequestsAndStoresNothing) {
    // One fixed time for the forms built by hand, since the text that is signed and the text that
    // is sent must carry the same seed.
    const std::string now = std::to_string(time(nullptr));
    const std::string key = ServiceProcess::requestKey();
    auto good = [&](Params p) { return signedForm(p); };
    // The status is expected twice, as the HTTP status and as the code in the JSON body. msg needs
    // to be only a part of the message text. app has a default, so just the case with a foreign
    // application names one.
    struct Case {
        const char* what;
        std::string op;
        bool isGet;
        std::string form;
        int status;
        const char* msg;
        std::string app = "ribbojump";
    };
    // A valid batch, so that the size of the body or the wrong method is the only reason left for
    // a refusal.
    std::string eventsOk = R"([{"key":"k","value":"v","count":1}])";
    Params device = {{"qx_udid", "d"}, {"platform", "android"}, {"seed", now}};
    std::string unsignedDevice = service::canonicalText(device);
    std::string upper = good(device);
    // The last 32 characters are the hex MD5 signature, because "sign" sorts after platform,
    // qx_udid and seed. Changing only their case shows that the comparison is exact.
    for (size_t i = upper.size() - 32; i < upper.size(); ++i) upper[i] = static_cast<char>(toupper(upper[i]));
    // Larger than the 65536 bytes the fixture passes as --max-body.
    const std::string big(70000, 'x');
    // The forms with unordered and repeated keys are signed by hand over their exact text, because
    // signedForm sorts its keys and cannot hold one twice. Their signatures therefore match, and
    // the 400 has to come from the check on the keys. The two shifted seeds lie 1000 seconds to
    // either side of the present, so both directions of the time window are covered.
    const std::vector<Case> cases = {
        {"no signature", "/analysis/device", true, unsignedDevice, 401, "missing signature"},
        {"empty signature", "/analysis/device", true, unsignedDevice + "&sign=", 401, "missing signature"},
        {"uppercase signature", "/analysis/device", true, upper, 401, "bad signature"},
        {"other key", "/analysis/device", true, signedForm(device, "another-key-another-key-another-"), 401,
         "bad signature"},
        {"value changed after signing", "/analysis/device", true,
         [&] { std::string f = good(device); f.replace(f.find("qx_udid=d"), 9, "qx_udid=e"); return f; }(), 401,
         "bad signature"},
        {"stale seed", "/analysis/device", true,
         good({{"qx_udid", "d"}, {"platform", "a"}, {"seed", std::to_string(time(nullptr) - 1000)}}), 403,
         "stale timestamp"},
        {"future seed", "/analysis/device", true,
         good({{"qx_udid", "d"}, {"platform", "a"}, {"seed", std::to_string(time(nullptr) + 1000)}}), 403,
         "stale timestamp"},
        {"seed not a number", "/analysis/device", true, good({{"qx_udid", "d"}, {"platform", "a"}, {"seed", "12x"}}),
         403, "missing timestamp"},
        {"keys out of order", "/analysis/device", true,
         "qx_udid=d&platform=a&seed=" + now + "&sign=" + service::md5Hex("qx_udid=d&platform=a&seed=" + now + key),
         400, "out of order"},
        {"key repeated", "/analysis/device", true,
         "platform=a&qx_udid=d&qx_udid=d&seed=" + now + "&sign=" +
             service::md5Hex("platform=a&qx_udid=d&qx_udid=d&seed=" + now + key),
         400, "repeated"},
        {"piece without =", "/analysis/device", true, "platform&" + good(device), 400, "malformed"},
        {"device without id", "/analysis/device", true, good({{"platform", "android"}}), 400, "qx_udid"},
        {"heartbeat count not a number", "/analysis/activate", true, good({{"qx_udid", "d"}, {"count", "-1"}}), 400,
         "count"},
        {"events not an array", "/analysis/events", false, good({{"data", "{\"key\":\"k\"}"}}), 400, "array"},
        {"events not JSON", "/analysis/events", false, good({{"data", "[{"}}), 400, "array"},
        {"event count 0", "/analysis/events", false, good({{"data", R"([{"key":"k","value":"v","count":0}])"}}), 400,
         "count"},
        {"event count fractional", "/analysis/events", false,
         good({{"data", R"([{"key":"k","value":"v","count":1},{"key":"k","value":"v","count":1.5}])"}}), 400, "count"},
        {"event without key", "/analysis/events", false, good({{"data", R"([{"value":"v","count":1}])"}}), 400, "key"},
        {"empty batch", "/analysis/events", false, good({{"data", "[]"}}), 400, "no events"},
        {"feedback without content", "/custom/feedback", false, good({{"data", "[]"}}), 400, "content"},
        {"feedback option not a number", "/custom/feedback", false, good({{"content", "c"}, {"data", "[\"1\"]"}}),
         400, "integers"},
        {"user info without user", "/custom/userinfo", false, good({{"level", "1"}}), 400, "user_id"},
        {"record without id", "/analysis/records", false, good({{"score", "1"}}), 400, "record_id"},
        {"profile without keys", "/profile/control", false, good({{"data", "[]"}}), 400, "keys"},
        {"profile key a number", "/profile/control", false, good({{"data", "[1]"}}), 400, "strings"},
        {"assets version missing", "/upgrade/assets", true, good({}), 400, "assets_ver"},
        {"reward of nothing", "/offer/reward", false, good({{"total_award", "0"}, {"offer_channel", "v"}}), 400,
         "total_award"},
        {"reward without a network", "/offer/reward", false, good({{"total_award", "5"}}), 400, "offer_channel"},
        {"body over the limit", "/analysis/events", false, good({{"data", eventsOk}, {"pad", big}}), 413, "too large"},
        {"events by GET", "/analysis/events", true, good({{"data", eventsOk}}), 405, "method"},
        {"device by POST", "/analysis/device", false, good(device), 405, "method"},
        {"unknown operation", "/analysis/other", true, good(device), 404, "unknown"},
        {"unknown application", "/analysis/device", true, good(device), 404, "unknown", "otherapp"},
    };
    const std::string before = allCounts();
    for (const Case& c : cases) {
        auto reply = send(c.op, c.isGet, c.form, c.app);
        EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
        EXPECT_EQ(reply->code(), c.status) << c.what;
        EXPECT_NE(reply->text("msg").find(c.msg), std::string::npos) << c.what << ": " << reply->text("msg");
        // Refusals carry no signature.
        EXPECT_EQ(reply->text("sign"), "") << c.what;
    }
    // Compared once after the whole table; if it fails, the two strings show which table grew.
    EXPECT_EQ(allCounts(), before);
    // The same service still takes a good request afterwards.
    EXPECT_EQ(send("/analysis/device", true, good(device))->code(), 100);
    // The refused forms used the same device id, so one row can only come from the good request
    // just sent.
    EXPECT_EQ(rows("devices"), 1);
}

TEST_F(ServiceTest, FilesWithLastModifiedAndNothingOutsideTheRoot) {
    httplib::Client client("127.0.0.1", m_pService->port());
    auto res = client.Get("/files/sub/a.bin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "file-bytes");
    // The date is taken from the service and sent back unchanged, so the test need not format one
    // itself.
    std::string lastModified = res->get_header_value("Last-Modified");
    EXPECT_FALSE(lastModified.empty());

    // The file's own date means it has not changed and gives 304 without a body. An older date, or
    // one that cannot be parsed, gets the whole file.
    struct Case {
        std::string since;
        int status;
    } cases[] = {{lastModified, 304}, {"Sun, 06 Nov 1994 08:49:37 GMT", 200}, {"not a date", 200}};
    for (const Case& c : cases) {
        auto r = client.Get("/files/sub/a.bin", {{"If-Modified-Since", c.since}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.since;
        EXPECT_EQ(r->body, c.status == 304 ? "" : "file-bytes") << c.since;
    }
    // A newer file is sent again to a client holding the old date.
    fs::last_write_time(m_sDir + "/files/sub/a.bin", fs::file_time_type::clock::now() + std::chrono::hours(1));
    // The file was moved a full hour ahead because Last-Modified counts in whole seconds; a change
    // within the same second would give the same date.
    auto newer = client.Get("/files/sub/a.bin", {{"If-Modified-Since", lastModified}});
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->status, 200);

    // Ways out of the served folder, by dots, by percent-encoded dots and through the link, stand
    // next to a directory, a missing file and a doubled slash. All get the same 404, so the answer
    // does not tell them apart.
    for (const char* path : {"/files/../secret.txt", "/files/sub/../../secret.txt", "/files/%2e%2e/secret.txt",
                             "/files/link.txt", "/files/sub", "/files/missing.bin", "/files/sub//a.bin"}) {
        auto r = client.Get(path);
        ASSERT_TRUE(r) << path;
        EXPECT_EQ(r->status, 404) << path;
        // Checked apart from the status, since a 404 could still carry the file's text in its
        // body.
        EXPECT_EQ(r->body.find("outside the root"), std::string::npos) << path;
    }
}

// Stores rows through three operations, stops the service, starts it on the same folder and
// expects the same counts, then sends two of the requests again to see existing rows updated.
TEST_F(ServiceTest, RestartKeepsWhatWasStored) {
    std::string events = R"([{"key":"k","value":"v","count":2}])";
    ASSERT_EQ(send("/analysis/device", true, signedForm({{"qx_udid", "dev-9"}, {"platform", "android"}}))->code(), 100);
    ASSERT_EQ(send("/analysis/events", false, signedForm({{"qx_udid", "dev-9"}, {"data", events}}))->code(), 100);
    ASSERT_EQ(send("/custom/userinfo", false, signedForm({{"user_id", "u9"}, {"level", "1"}}))->code(), 100);
    const std::string stored = allCounts();
    // True only for exit status 0, so this also checks that SIGTERM leads to an orderly end.
    EXPECT_TRUE(m_pService->stop());
    // The new process may get another port; send() asks m_pService for it each time, so nothing
    // else has to change.
    start();
    EXPECT_EQ(allCounts(), stored);
    // The same device registering again is counted on its row.
    ASSERT_EQ(send("/analysis/device", true, signedForm({{"qx_udid", "dev-9"}, {"platform", "android"}}))->code(), 100);
    // One registration before the restart and one after it, counted on a single row.
    EXPECT_EQ(ServiceProcess::countRows(m_pService->databasePath(),
                                        "SELECT registrations FROM devices WHERE qx_udid='dev-9'"),
              2);
    EXPECT_EQ(send("/custom/userinfo", false, signedForm({{"user_id", "u9"}, {"level", "2"}}))->code(), 100);
    // The second value replaces the first under the same user and key. It is stored from form
    // text, and sqlite converts it to the integer 2 when read.
    EXPECT_EQ(ServiceProcess::countRows(m_pService->databasePath(),
                                        "SELECT value FROM user_info WHERE user_id='u9' AND key='level'"),
              2);
}

// The client sends its form as the body of a GET as well. A connection that
// carried one must not be used for a second request, whose line would be
// read from the middle of the unread body.
TEST_F(ServiceTest, GetWithABodyClosesItsConnection) {
    // A raw socket gives control over the exact bytes, so a second request can follow directly
    // behind the body of the first.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(m_pService->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string form = signedForm({{"qx_udid", "body-get"}, {"platform", "android"}});
    // The form appears twice, in the query and as the body that Content-Length announces. If the
    // body were left unread and the connection kept, the next request would be parsed from the
    // form's text.
    std::string request = "GET /ribbojump/65536/analysis/device?" + form + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                          "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form +
                          "GET /files/sub/a.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Sent in one write, so the second request is on its way before the first has been answered.
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buf[4096];
    // Everything the service sends until it closes or stays silent for half a second.
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 500) > 0) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // rfind with position 0 can match only at the start, so this tests what the answer begins
    // with.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    // One answer only: nothing was read from the body as a request.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    // The query alone was enough to store the device, even though a body came with it.
    EXPECT_EQ(rows("devices"), 1);
}

// Uses no fixture, since no service is meant to come up. The constructor writes a valid keys file
// and default arguments each time, and the extra arguments then spoil one thing per case.
TEST(ServiceStart, RefusesToStartWithoutKeysOrWithABadDatabase) {
    std::string dir = scratch("start");
    struct Case {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"keys file missing", {"--keys", dir + "/none.json"}},
        {"database in a missing folder", {"--db", dir + "/no/such/folder/x.db"}},
        {"configuration not JSON", {"--config", dir + "/keys.json.broken"}},
    };
    // Written before the loop, so that the last case fails on the file's contents and not on a
    // missing file.
    std::ofstream(dir + "/keys.json.broken") << "{not json";
    for (const Case& c : cases) {
        // The constructor notices that the child has exited and returns early, so a refused start
        // does not cost the full waiting time.
        ServiceProcess service(dir, c.args);
        EXPECT_FALSE(service.running()) << c.what;
    }
}

}  // namespace
