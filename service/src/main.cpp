// ribbo_service: the reference service for the game's signed requests.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pthread.h>
#include <string>
#include <thread>

#include "service/src/ServiceApp.h"

namespace {

// The text is a printf format: its four %s take the default paths in the order database,
// configuration, keys, files, so a new default must be added at the matching place in both lists,
// and a literal percent sign must be doubled.
void usage() {
    std::printf(
        "usage: ribbo_service [options]\n"
        "  --port N          port on 127.0.0.1 (default 18080; 0 = any free port)\n"
        "  --db PATH         SQLite database file (default %s)\n"
        "  --config PATH     answers: version, profile switches, questions, apps, assets (default %s)\n"
        "  --keys PATH       signing keys and application id, build-settings format (default %s)\n"
        "  --files DIR       root of plain downloads under /files/ (default %s)\n"
        "  --seed-window S   accepted clock difference in seconds (default 300)\n"
        "  --max-body BYTES  request body limit (default 262144)\n"
        "  --threads N       request threads (default 64)\n"
        "  --public-url URL  base of the download addresses handed out (default http://127.0.0.1:PORT)\n"
        "  --port-file PATH  write the bound port there once listening\n"
        "  --misbehave MODE  development aid: tamper-sign | deep-nesting\n"
        "  --files-log PATH  append \"<status> <path>\" for every file request (client tests)\n"
        "  --files-rate B/S  pace file bodies to B bytes per second (client tests)\n"
        "  --keep-alive S    seconds an idle connection stays open (default 1)\n"
        "  --quiet           no request log\n",
        RIBBO_SERVICE_DEFAULT_DB, RIBBO_SERVICE_DEFAULT_CONFIG, RIBBO_SERVICE_DEFAULT_KEYS,
        RIBBO_SERVICE_DEFAULT_FILES);
}

}  // namespace

// Exit codes: 0 after --help or a normal stop, 1 when the service cannot start, 2 for a bad
// command line. The options are complete before ServiceApp is built from them, and the signal mask
// is set before it as well.
int main(int argc, char** argv) {
    service::ServiceOptions options;
    options.databasePath = RIBBO_SERVICE_DEFAULT_DB;
    options.configPath = RIBBO_SERVICE_DEFAULT_CONFIG;
    options.keysPath = RIBBO_SERVICE_DEFAULT_KEYS;
    options.filesDir = RIBBO_SERVICE_DEFAULT_FILES;
    std::string portFile;
    // The index also moves inside value(), so an option and its argument are used up together.
    // With "--port 0 --quiet", i is 1 at --port, value() moves it to 2, and the loop goes on at 3.
    // A repeated option overwrites the earlier setting.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Captures i by reference, which is how taking an argument skips it in the loop. The
        // argument is taken as it stands, even if it begins with dashes. Without one the process
        // exits here, so callers need no error path.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ribbo_service: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        // strtoll leaves end at the first character it did not use, so "80x" is refused because
        // *end is 'x'. Empty text needs its own test: it would parse as 0 with end on the
        // terminator. "-1" parses but fails the sign test.
        auto number = [&](const char* name) -> long long {
            std::string v = value(name);
            char* end = nullptr;
            long long n = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 0) {
                std::fprintf(stderr, "ribbo_service: %s needs a non-negative number\n", name);
                std::exit(2);
            }
            return n;
        };
        if (a == "--port") options.port = static_cast<int>(number("--port"));
        else if (a == "--db") options.databasePath = value("--db");
        else if (a == "--config") options.configPath = value("--config");
        else if (a == "--keys") options.keysPath = value("--keys");
        else if (a == "--files") options.filesDir = value("--files");
        else if (a == "--seed-window") options.seedWindow = number("--seed-window");
        else if (a == "--max-body") options.maxBody = static_cast<size_t>(number("--max-body"));
        else if (a == "--threads") options.threads = static_cast<int>(number("--threads"));
        else if (a == "--public-url") options.publicURL = value("--public-url");
        else if (a == "--port-file") portFile = value("--port-file");
        else if (a == "--misbehave") options.misbehave = value("--misbehave");
        else if (a == "--files-log") options.filesLog = value("--files-log");
        else if (a == "--files-rate") options.filesRate = number("--files-rate");
        else if (a == "--keep-alive") options.keepAliveSeconds = number("--keep-alive");
        else if (a == "--quiet") options.log = false;
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "ribbo_service: unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    // Only the upper bound is tested, since number() refuses a minus value. Port 0 passes and lets
    // the system choose.
    if (options.port > 65535) {
        std::fprintf(stderr, "ribbo_service: bad port\n");
        return 2;
    }
    // An empty mode means the option was not given. Checking here makes a misspelled mode end the
    // program before anything is opened.
    if (!options.misbehave.empty() && options.misbehave != "tamper-sign" && options.misbehave != "deep-nesting") {
        std::fprintf(stderr, "ribbo_service: unknown --misbehave mode\n");
        return 2;
    }

    // SIGINT / SIGTERM end the service cleanly: blocked in every thread and
    // taken by one waiting thread that stops the server.
    sigset_t signals;
    // A sigset_t has no defined content until it is emptied, so this must come before the two
    // additions.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A new thread inherits the mask of its creator, so this has to run before the service starts
    // any. A thread left unblocked could receive SIGTERM and end the process by the default
    // action, bypassing app.stop().
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed raises SIGPIPE, which ends a process by
    // default. Ignored, the write just fails with an error.
    std::signal(SIGPIPE, SIG_IGN);

    service::ServiceApp app(options);
    std::string error;
    if (!app.start(error)) {
        std::fprintf(stderr, "ribbo_service: %s\n", error.c_str());
        return 1;
    }
    // Written only after a successful start, because with --port 0 the real number is known only
    // from app.port(). The rename puts a complete file in place in one step, so a program polling
    // for it does not read a half-written number.
    if (!portFile.empty()) {
        std::string tmp = portFile + ".tmp";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is renamed.
        std::ofstream(tmp) << app.port() << "\n";
        std::rename(tmp.c_str(), portFile.c_str());
    }
    std::printf("ribbo_service: listening on http://%s:%d (database %s)\n", options.host.c_str(), app.port(),
                options.databasePath.c_str());
    // Output to a pipe or file is buffered in full, so without the flush a parent process could
    // miss this line while run() is busy.
    std::fflush(stdout);
    // Uses signals and app by reference; both outlive the thread because main joins it before
    // returning.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        app.stop();
    });
    app.run();
    // Stopped by something other than a signal: let the waiter go.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // Destroying a thread that is still joinable calls std::terminate, so the join is needed on
    // either way of stopping.
    waiter.join();
    std::printf("ribbo_service: stopped\n");
    return 0;
}
