/*
 * Starts the service binary as a child process for the tests and reads its database from outside.
 * The constructor writes the keys file, launches the binary with port 0 and polls the port file
 * until a port appears there; running() and baseURL() depend on that port. stop() ends the child
 * and clears pid and port, so the destructor's call after an explicit stop does nothing.
 */
#include "ServiceProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

ServiceProcess::ServiceProcess(const std::string& workDir, const std::vector<std::string>& extraArgs) {
    std::filesystem::create_directories(workDir);
    m_sDatabase = workDir + "/service.db";
    std::string portFile = workDir + "/port";
    // A port file left by an earlier run in the same folder would be read as the new service's
    // port.
    std::filesystem::remove(portFile);
    std::vector<std::string> args = {RIBBO_SERVICE_BINARY, "--port", "0", "--port-file", portFile,
                                     "--keys", writeKeysFile(workDir + "/keys.json"), "--db", m_sDatabase};
    // RIBBO_SERVICE_LOG=1 shows the service's request log in the test output.
    const char* log = getenv("RIBBO_SERVICE_LOG");
    if (!log || std::string(log) != "1") args.push_back("--quiet");
    for (size_t i = 0; i < extraArgs.size(); ++i) {
        // Keeps databasePath() in step with a --db among the extra arguments, which follow the
        // default one.
        if (extraArgs[i] == "--db" && i + 1 < extraArgs.size()) m_sDatabase = extraArgs[i + 1];
        args.push_back(extraArgs[i]);
    }
    m_nPid = fork();
    if (m_nPid == 0) {
        // The service ends with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // 500 rounds of 10 ms give the service about five seconds; after that the port stays 0 and
    // running() is false.
    for (int i = 0; i < 500 && m_nPort == 0; ++i) {
        std::ifstream in(portFile);
        int port = 0;
        if (in >> port && port > 0) {
            m_nPort = port;
            break;
        }
        int status = 0;
        // A service that quit early is reaped here, and the cleared pid keeps stop() from
        // signalling it.
        if (waitpid(m_nPid, &status, WNOHANG) == m_nPid) {
            m_nPid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ServiceProcess::~ServiceProcess() { stop(); }

std::string ServiceProcess::baseURL() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

bool ServiceProcess::stop() {
    if (m_nPid <= 0) return false;
    kill(m_nPid, SIGTERM);
    int status = 0;
    waitpid(m_nPid, &status, 0);
    m_nPid = -1;
    m_nPort = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string ServiceProcess::writeKeysFile(const std::string& path) {
    std::ofstream(path) << "{\"kQXAppID\": \"ribbojump\", \"kQXRequestMD5\": \"" << requestKey()
                        << "\", \"kQXResponseMD5\": \"" << replyKey() << "\", \"kQXProtectedKey\": \""
                        << protectedKey() << "\"}\n";
    return path;
}

// Returns the first column of the first row, so it also reads single values. -1 means the query
// gave no row or failed, which keeps that apart from a count of 0.
long long ServiceProcess::countRows(const std::string& database, const std::string& sql) {
    sqlite3* db = nullptr;
    long long n = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}
