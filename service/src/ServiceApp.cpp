#include "service/src/ServiceApp.h"

#include <cjson/cJSON.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "service/src/ServiceProtocol.h"
#include "service/src/ServiceStore.h"

namespace service {

namespace {

using Params = std::map<std::string, std::string>;

// Owns one cJSON tree.
struct Json {
    cJSON* item = nullptr;
    Json() = default;
    explicit Json(cJSON* i) : item(i) {}
    ~Json() { cJSON_Delete(item); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    Json(Json&& o) noexcept : item(o.item) { o.item = nullptr; }
    Json& operator=(Json&& o) noexcept {
        std::swap(item, o.item);
        return *this;
    }
};

std::string print(const cJSON* item) {
    char* text = cJSON_PrintUnformatted(item);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

std::string stringField(const cJSON* object, const char* key) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(v) && v->valuestring ? v->valuestring : "";
}

bool isDecimal(const std::string& text) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A JSON number that is a whole number in [lo, hi].
bool wholeNumber(const cJSON* v, double lo, double hi, int64_t& out) {
    if (!cJSON_IsNumber(v)) return false;
    double d = v->valuedouble;
    if (!(d >= lo && d <= hi) || d != static_cast<double>(static_cast<int64_t>(d))) return false;
    out = static_cast<int64_t>(d);
    return true;
}

std::string httpDate(time_t t) {
    char buf[64];
    struct tm tm;
    gmtime_r(&t, &tm);
    strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

bool parseHttpDate(const std::string& text, time_t& out) {
    struct tm tm = {};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end) return false;
    out = timegm(&tm);
    return true;
}

// The server library listens with a backlog of 5: a burst of new clients
// overflows it and their connects are retried by the kernel seconds later.
// Listening again on the same socket only changes the backlog.
void widenListenBacklog(int port) {
    for (int fd = 3; fd < 1024; ++fd) {
        int accepting = 0;
        socklen_t len = sizeof accepting;
        sockaddr_storage addr{};
        socklen_t addrLen = sizeof addr;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) != 0 || !accepting) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrLen) != 0 || addr.ss_family != AF_INET) continue;
        if (ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port) == port) listen(fd, SOMAXCONN);
    }
}

struct Outcome {
    int status = 200;  // 200 or a refusal code
    std::string message;
    std::string dataJson = "{}";
    std::string note;  // for the request log
};

Outcome refuse(Refusal r, const std::string& message) { return {static_cast<int>(r), message, "", ""}; }

}  // namespace

struct ServiceApp::Impl {
    ServiceOptions options;
    httplib::Server server;
    ServiceStore store;
    std::string appId, requestKey, replyKey, protectedKey;
    Json config;
    int boundPort = 0;
    std::string publicURL;
    std::mutex filesLogMutex;

    struct Operation {
        bool isGet;
        std::function<Outcome(const Params&)> handle;
    };
    std::map<std::string, Operation> operations;

    static int64_t now() { return static_cast<int64_t>(time(nullptr)); }

    const cJSON* configItem(const char* key) const { return cJSON_GetObjectItemCaseSensitive(config.item, key); }

    // A configured address: absolute as given, or a path on this service.
    std::string resolveURL(const std::string& url) const {
        if (url.empty() || url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return url;
        return publicURL + (url[0] == '/' ? "" : "/") + url;
    }

    bool loadKeys(std::string& error) {
        std::string text;
        if (!readFile(options.keysPath, text)) {
            error = "cannot read the keys file " + options.keysPath;
            return false;
        }
        Json keys(cJSON_Parse(text.c_str()));
        if (!cJSON_IsObject(keys.item)) {
            error = "the keys file is not a JSON object";
            return false;
        }
        appId = stringField(keys.item, "kQXAppID");
        requestKey = stringField(keys.item, "kQXRequestMD5");
        replyKey = stringField(keys.item, "kQXResponseMD5");
        protectedKey = stringField(keys.item, "kQXProtectedKey");
        if (appId.empty() || requestKey.empty() || replyKey.empty()) {
            error = "the keys file lacks kQXAppID, kQXRequestMD5 or kQXResponseMD5";
            return false;
        }
        return true;
    }

    bool loadConfig(std::string& error) {
        std::string text;
        if (options.configPath.empty()) {
            config = Json(cJSON_CreateObject());
            return true;
        }
        if (!readFile(options.configPath, text)) {
            error = "cannot read the configuration " + options.configPath;
            return false;
        }
        config = Json(cJSON_Parse(text.c_str()));
        if (!cJSON_IsObject(config.item)) {
            error = "the configuration is not a JSON object";
            return false;
        }
        return true;
    }

    void defineOperations() {
        operations["/analysis/device"] = {true, [this](const Params& p) { return device(p); }};
        operations["/analysis/activate"] = {true, [this](const Params& p) { return activate(p); }};
        operations["/analysis/events"] = {false, [this](const Params& p) { return events(p); }};
        operations["/custom/userinfo"] = {false, [this](const Params& p) { return userInfo(p); }};
        operations["/analysis/records"] = {false, [this](const Params& p) { return record(p); }};
        operations["/custom/update"] = {true, [this](const Params&) { return versionInfo(); }};
        operations["/custom/getfeedback"] = {true, [this](const Params&) { return questions(); }};
        operations["/custom/feedback"] = {false, [this](const Params& p) { return feedback(p); }};
        operations["/profile/control"] = {false, [this](const Params& p) { return profile(p); }};
        operations["/custom/recommend"] = {true, [this](const Params&) { return recommend(); }};
        operations["/upgrade/assets"] = {true, [this](const Params& p) { return assets(p); }};
        operations["/offer/reward"] = {false, [this](const Params& p) { return offerReward(p); }};
    }

    static std::string get(const Params& p, const char* key) {
        auto it = p.find(key);
        return it == p.end() ? std::string() : it->second;
    }

    static Outcome stored(bool ok, const std::string& note = std::string()) {
        if (!ok) return refuse(Refusal::Internal, "store failed");
        Outcome o;
        o.note = note;
        return o;
    }

    Outcome device(const Params& p) {
        if (get(p, "qx_udid").empty() || get(p, "platform").empty())
            return refuse(Refusal::Malformed, "qx_udid and platform are required");
        return stored(store.storeDevice(p, now()), get(p, "qx_udid"));
    }

    Outcome activate(const Params& p) {
        if (get(p, "qx_udid").empty()) return refuse(Refusal::Malformed, "qx_udid is required");
        if (!isDecimal(get(p, "count"))) return refuse(Refusal::Malformed, "count must be a decimal number");
        if (!store.storeActivation(p, now())) return refuse(Refusal::Internal, "store failed");
        Outcome o;
        const cJSON* interval = configItem("heartbeat_interval");
        if (cJSON_IsNumber(interval)) {
            Json data(cJSON_CreateObject());
            cJSON_AddNumberToObject(data.item, "interval", interval->valuedouble);
            o.dataJson = print(data.item);
        }
        o.note = "count " + get(p, "count");
        return o;
    }

    Outcome events(const Params& p) {
        Json data(cJSON_Parse(get(p, "data").c_str()));
        if (!cJSON_IsArray(data.item)) return refuse(Refusal::Malformed, "data must be a JSON array");
        std::vector<StoredEvent> list;
        const cJSON* e = nullptr;
        cJSON_ArrayForEach(e, data.item) {
            StoredEvent ev;
            const cJSON* key = cJSON_GetObjectItemCaseSensitive(e, "key");
            const cJSON* value = cJSON_GetObjectItemCaseSensitive(e, "value");
            if (!cJSON_IsObject(e) || !cJSON_IsString(key) || !key->valuestring[0] || !cJSON_IsString(value) ||
                !wholeNumber(cJSON_GetObjectItemCaseSensitive(e, "count"), 1, 2147483647.0, ev.count))
                return refuse(Refusal::Malformed, "each event needs a key, a value and a count of at least 1");
            ev.key = key->valuestring;
            ev.value = value->valuestring;
            list.push_back(std::move(ev));
            if (list.size() > 10000) return refuse(Refusal::Malformed, "too many events in one batch");
        }
        if (list.empty()) return refuse(Refusal::Malformed, "no events");
        return stored(store.storeEvents(p, list, now()), std::to_string(list.size()) + " events");
    }

    static Params withoutProtocol(const Params& p) {
        Params fields = p;
        fields.erase("seed");
        fields.erase("reply_form");
        return fields;
    }

    Outcome userInfo(const Params& p) {
        std::string userId = get(p, "user_id");
        if (userId.empty()) return refuse(Refusal::Malformed, "user_id is required");
        Params fields = withoutProtocol(p);
        fields.erase("user_id");
        return stored(store.storeUserInfo(userId, fields, now()), userId);
    }

    Outcome record(const Params& p) {
        if (get(p, "record_id").empty()) return refuse(Refusal::Malformed, "record_id is required");
        Json fields(cJSON_CreateObject());
        for (const auto& [k, v] : withoutProtocol(p)) cJSON_AddStringToObject(fields.item, k.c_str(), v.c_str());
        return stored(store.storeRecord(p, print(fields.item), now()), get(p, "record_id"));
    }

    Outcome offerReward(const Params& p) {
        std::string award = get(p, "total_award");
        if (!isDecimal(award) || std::stoll(award) <= 0 || std::stoll(award) > 2147483647LL)
            return refuse(Refusal::Malformed, "total_award must be a positive decimal number");
        if (get(p, "offer_channel").empty()) return refuse(Refusal::Malformed, "offer_channel is required");
        return stored(store.storeOfferReward(p, now()), get(p, "offer_channel") + " " + award);
    }

    Outcome versionInfo() {
        Outcome o;
        const cJSON* v = configItem("version");
        if (cJSON_IsObject(v)) o.dataJson = print(v);
        return o;
    }

    Outcome questions() {
        Json data(cJSON_CreateObject());
        const cJSON* q = configItem("questions");
        cJSON_AddItemToObject(data.item, "questions",
                              cJSON_IsArray(q) ? cJSON_Duplicate(q, true) : cJSON_CreateArray());
        Outcome o;
        o.dataJson = print(data.item);
        return o;
    }

    Outcome feedback(const Params& p) {
        if (get(p, "content").empty()) return refuse(Refusal::Malformed, "content is required");
        Json options(cJSON_Parse(get(p, "data").c_str()));
        if (!cJSON_IsArray(options.item)) return refuse(Refusal::Malformed, "data must be a JSON array of option ids");
        const cJSON* id = nullptr;
        int64_t value = 0;
        cJSON_ArrayForEach(id, options.item) {
            if (!wholeNumber(id, -2147483648.0, 2147483647.0, value))
                return refuse(Refusal::Malformed, "option ids must be integers");
        }
        return stored(store.storeFeedback(p, print(options.item), now()), get(p, "user_id"));
    }

    Outcome profile(const Params& p) {
        Json keys(cJSON_Parse(get(p, "data").c_str()));
        if (!cJSON_IsArray(keys.item) || cJSON_GetArraySize(keys.item) == 0 || cJSON_GetArraySize(keys.item) > 256)
            return refuse(Refusal::Malformed, "data must be a JSON array of 1 to 256 keys");
        const cJSON* switches = configItem("profile");
        Json data(cJSON_CreateObject());
        const cJSON* key = nullptr;
        cJSON_ArrayForEach(key, keys.item) {
            if (!cJSON_IsString(key)) return refuse(Refusal::Malformed, "profile keys must be strings");
            const cJSON* value = cJSON_GetObjectItemCaseSensitive(switches, key->valuestring);
            if (value && !cJSON_GetObjectItemCaseSensitive(data.item, key->valuestring))
                cJSON_AddItemToObject(data.item, key->valuestring, cJSON_Duplicate(value, true));
        }
        Outcome o;
        o.dataJson = print(data.item);
        return o;
    }

    // A copy of the configured list whose `field` of every entry is resolved
    // against the service's public address.
    Json copiesWithResolvedURL(const cJSON* entries, const char* field) const {
        Json list(cJSON_CreateArray());
        const cJSON* entry = nullptr;
        cJSON_ArrayForEach(entry, entries) {
            Json copy(cJSON_Duplicate(entry, true));
            std::string url = resolveURL(stringField(entry, field));
            cJSON_DeleteItemFromObjectCaseSensitive(copy.item, field);
            cJSON_AddStringToObject(copy.item, field, url.c_str());
            cJSON_AddItemToArray(list.item, copy.item);
            copy.item = nullptr;
        }
        return list;
    }

    Outcome recommend() {
        Json list = copiesWithResolvedURL(configItem("apps"), "icon_url");
        Json data(cJSON_CreateObject());
        cJSON_AddItemToObject(data.item, "apps", list.item);
        list.item = nullptr;
        Outcome o;
        o.dataJson = print(data.item);
        return o;
    }

    Outcome assets(const Params& p) {
        if (!isDecimal(get(p, "assets_ver"))) return refuse(Refusal::Malformed, "assets_ver must be a decimal number");
        const cJSON* section = configItem("assets");
        Json data(cJSON_CreateObject());
        int64_t latest = 0;
        wholeNumber(cJSON_GetObjectItemCaseSensitive(section, "assets_ver"), 0, 2147483647.0, latest);
        cJSON_AddNumberToObject(data.item, "assets_ver", static_cast<double>(latest));
        Json list = copiesWithResolvedURL(cJSON_GetObjectItemCaseSensitive(section, "assets"), "download_url");
        cJSON_AddItemToObject(data.item, "assets", list.item);
        list.item = nullptr;
        Outcome o;
        o.dataJson = print(data.item);
        o.note = "latest " + std::to_string(latest);
        return o;
    }

    void answer(httplib::Response& res, int status, const std::string& body) {
        res.status = status;
        res.set_content(body, "application/json;charset=UTF-8");
    }

    void handleApi(const httplib::Request& req, httplib::Response& res) {
        const std::string& app = req.matches[1];
        const std::string& path = req.matches[3];
        Outcome outcome;
        auto op = operations.find("/" + path);
        if (app != appId || op == operations.end()) {
            outcome = refuse(Refusal::NotFound, "unknown operation");
        } else if (op->second.isGet != (req.method == "GET")) {
            outcome = {405, "method not allowed", "", ""};
        } else {
            std::string form;
            if (op->second.isGet) {
                size_t q = req.target.find('?');
                if (q != std::string::npos) form = req.target.substr(q + 1);
            } else {
                form = req.body;
            }
            VerifiedRequest verified;
            VerifyResult check = verifyRequest(form, requestKey, now(), options.seedWindow, verified);
            if (check.refusal != Refusal::None) {
                outcome = refuse(check.refusal, check.message);
            } else {
                bool encrypted = get(verified.params, "reply_form") == "encrypted";
                if (encrypted && protectedKey.empty()) {
                    outcome = refuse(Refusal::Malformed, "encrypted replies are not configured");
                } else {
                    outcome = op->second.handle(verified.params);
                    if (outcome.status == 200) {
                        std::string body = successEnvelope(outcome.dataJson, replyKey, encrypted ? protectedKey : "");
                        body = misbehave(body);
                        answer(res, 200, body);
                    }
                }
            }
        }
        if (outcome.status != 200) answer(res, outcome.status, refusalEnvelope(outcome.status, outcome.message));
        if (options.log) {
            std::printf("%s %s %d %s%s%s\n", req.method.c_str(), req.path.c_str(), res.status,
                        outcome.status == 200 ? "ok" : outcome.message.c_str(), outcome.note.empty() ? "" : " ",
                        outcome.note.c_str());
            std::fflush(stdout);
        }
    }

    std::string misbehave(const std::string& body) const {
        if (options.misbehave == "tamper-sign") {
            std::string out = body;
            size_t at = out.find("\"sign\":\"");
            if (at != std::string::npos) {
                char& c = out[at + 8];
                c = c == '0' ? '1' : '0';
            }
            return out;
        }
        if (options.misbehave == "deep-nesting") return std::string(100000, '[') + std::string(100000, ']');
        return body;
    }

    void handleFile(const httplib::Request& req, httplib::Response& res) {
        namespace fs = std::filesystem;
        const std::string rel = req.matches[1];
        bool safe = !options.filesDir.empty() && rel.find('\\') == std::string::npos &&
                    rel.find('\0') == std::string::npos;
        for (size_t start = 0; safe && start <= rel.size();) {
            size_t end = rel.find('/', start);
            if (end == std::string::npos) end = rel.size();
            std::string segment = rel.substr(start, end - start);
            safe = !segment.empty() && segment != "." && segment != "..";
            start = end + 1;
        }
        std::error_code ec;
        fs::path root = fs::canonical(options.filesDir, ec);
        fs::path file = safe && !ec ? fs::canonical(root / rel, ec) : fs::path();
        // The resolved file (links followed) must stay inside the root.
        auto mismatch = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
        struct stat st;
        if (!safe || ec || mismatch.first != root.end() || stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            answer(res, 404, refusalEnvelope(404, "no such file"));
        } else {
            res.set_header("Last-Modified", httpDate(st.st_mtime));
            time_t since = 0;
            if (req.has_header("If-Modified-Since") && parseHttpDate(req.get_header_value("If-Modified-Since"), since) &&
                st.st_mtime <= since) {
                res.status = 304;
            } else {
                std::string bytes;
                if (!readFile(file.string(), bytes)) {
                    answer(res, 500, refusalEnvelope(500, "cannot read file"));
                } else if (options.filesRate > 0) {
                    res.status = 200;
                    auto body = std::make_shared<std::string>(std::move(bytes));
                    const int64_t rate = options.filesRate;
                    res.set_content_provider(body->size(), "application/octet-stream",
                                             [body, rate](size_t offset, size_t length, httplib::DataSink& sink) {
                                                 size_t piece = std::min<size_t>(length, 16 * 1024);
                                                 std::this_thread::sleep_for(std::chrono::microseconds(
                                                     static_cast<int64_t>(piece) * 1000000 / rate));
                                                 return sink.write(body->data() + offset, piece);
                                             });
                } else {
                    res.status = 200;
                    res.set_content(std::move(bytes), "application/octet-stream");
                }
            }
        }
        if (!options.filesLog.empty()) {
            std::lock_guard<std::mutex> guard(filesLogMutex);
            std::ofstream(options.filesLog, std::ios::app) << res.status << " " << req.path << "\n";
        }
        if (options.log) {
            std::printf("%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
            std::fflush(stdout);
        }
    }
};

ServiceApp::ServiceApp(ServiceOptions options) : m_pImpl(new Impl) { m_pImpl->options = std::move(options); }

ServiceApp::~ServiceApp() { stop(); }

bool ServiceApp::start(std::string& error) {
    Impl& d = *m_pImpl;
    if (!d.loadKeys(error) || !d.loadConfig(error)) return false;
    if (!d.store.open(d.options.databasePath, error)) {
        error = "database " + d.options.databasePath + ": " + error;
        return false;
    }
    d.defineOperations();
    int threads = d.options.threads > 0 ? d.options.threads : 8;
    d.server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    d.server.set_payload_max_length(d.options.maxBody);
    d.server.set_keep_alive_max_count(100);
    // 0: no kept-alive connections at all (every answer says "close").
    if (d.options.keepAliveSeconds == 0) d.server.set_keep_alive_max_count(1);
    d.server.set_keep_alive_timeout(static_cast<time_t>(std::max<int64_t>(d.options.keepAliveSeconds, 1)));
    // Replies are written in pieces; without this a reply waits for the
    // peer's delayed acknowledgement.
    d.server.set_tcp_nodelay(true);
    d.server.set_read_timeout(10, 0);
    d.server.set_error_handler([&d](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && res.status >= 400) {
            std::string msg = res.status == 413 ? "body too large" : res.status == 414 ? "address too long" : "refused";
            d.answer(res, res.status, refusalEnvelope(res.status, msg));
        }
    });
    // The client sends its form as the body of a GET too. The server library
    // does not read a GET's body, so the connection cannot carry another
    // request after it: close it once answered.
    d.server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET" && req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0")
            res.set_header("Connection", "close");
    });
    const char* api = R"(/([A-Za-z0-9_.-]+)/([0-9]{1,10})/(.+))";
    d.server.Get(R"(/files/(.+))", [&d](const httplib::Request& q, httplib::Response& r) { d.handleFile(q, r); });
    d.server.Get(api, [&d](const httplib::Request& q, httplib::Response& r) { d.handleApi(q, r); });
    d.server.Post(api, [&d](const httplib::Request& q, httplib::Response& r) { d.handleApi(q, r); });
    if (d.options.port == 0) {
        d.boundPort = d.server.bind_to_any_port(d.options.host);
    } else {
        d.boundPort = d.server.bind_to_port(d.options.host, d.options.port) ? d.options.port : -1;
    }
    if (d.boundPort <= 0) {
        error = "cannot listen on " + d.options.host + ":" + std::to_string(d.options.port);
        return false;
    }
    widenListenBacklog(d.boundPort);
    d.publicURL = d.options.publicURL.empty() ? "http://" + d.options.host + ":" + std::to_string(d.boundPort)
                                              : d.options.publicURL;
    return true;
}

int ServiceApp::port() const { return m_pImpl->boundPort; }

void ServiceApp::run() { m_pImpl->server.listen_after_bind(); }

void ServiceApp::stop() {
    if (m_pImpl) m_pImpl->server.stop();
}

}  // namespace service
