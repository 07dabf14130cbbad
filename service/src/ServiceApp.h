#pragma once
// The reference service: signed form requests under
// /<app id>/<version code>/<operation>, answered with signed JSON envelopes,
// stored in SQLite; plain file downloads under /files/ with Last-Modified.

#include <cstdint>
#include <memory>
#include <string>

namespace service {

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 18080;               // 0: any free port
    std::string databasePath = "ribbo_service.db";
    std::string configPath;         // answers: version, profile, questions, apps, assets
    std::string keysPath;           // signing keys and the application id (build-settings format)
    std::string filesDir;           // root of /files/ downloads; empty: no downloads
    int64_t seedWindow = 300;       // accepted clock difference, seconds
    size_t maxBody = 256 * 1024;    // request body limit, bytes
    int threads = 64;               // request worker threads
    std::string publicURL;          // base of the download addresses it hands out; default http://host:port
    bool log = true;                // one line per request on standard output
    // Development aid for client tests: "tamper-sign" answers every success
    // with a wrong signature, "deep-nesting" answers 100,000 nested arrays.
    std::string misbehave;
    // Client test aids for downloads: a line "<status> <path>" appended to
    // filesLog for every /files/ request, and a pace for file bodies
    // (bytes per second, sent in 16 KB pieces; 0 = full speed).
    std::string filesLog;
    int64_t filesRate = 0;
    // Seconds an idle kept-alive connection is held open; stopping waits
    // for connections that long.
    int64_t keepAliveSeconds = 1;
};

class ServiceApp {
public:
    explicit ServiceApp(ServiceOptions options);
    ~ServiceApp();

    // Reads the keys and the configuration, opens the database and binds the
    // port. False with a reason when any of that fails.
    bool start(std::string& error);
    int port() const;
    // Serves until stop() (from a signal handler thread or another thread).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace service
