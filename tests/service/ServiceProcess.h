#pragma once
// The reference service started as a child process on a free loopback port,
// stopped (SIGTERM, then waited for) when the object goes away.

#include <sys/types.h>

#include <string>
#include <vector>

class ServiceProcess {
public:
    // `workDir` holds the database, the keys file and the port file unless
    // the arguments name others. Extra arguments go to the service as given.
    ServiceProcess(const std::string& workDir, const std::vector<std::string>& extraArgs = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    bool running() const { return m_nPort > 0; }
    int port() const { return m_nPort; }
    std::string baseURL() const;
    std::string databasePath() const { return m_sDatabase; }
    // Stops the service and waits for it; true when it exited with status 0.
    bool stop();

    // Test keys (never the build's own) written into a keys file; the
    // protected key is for encrypted replies.
    static const char* requestKey() { return "test-request-key-0123456789abcde"; }
    static const char* replyKey() { return "test-reply-key-0123456789abcdefg"; }
    static const char* protectedKey() { return "protected-test-key"; }
    static std::string writeKeysFile(const std::string& path);

    // Row count of a table of a service database, read with sqlite3 directly.
    static long long countRows(const std::string& database, const std::string& sql);

private:
    pid_t m_nPid = -1;
    int m_nPort = 0;
    std::string m_sDatabase;
};
