#pragma once
// Everything the service keeps, in one SQLite file: devices, heartbeats,
// event batches and their events, user information, records and feedback.
// One connection behind one lock; each stored request is one transaction, so
// a request is kept whole or not at all.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace service {

struct StoredEvent {
    std::string key;
    std::string value;
    int64_t count = 0;
};

class ServiceStore {
public:
    ServiceStore() = default;
    ~ServiceStore();
    ServiceStore(const ServiceStore&) = delete;
    ServiceStore& operator=(const ServiceStore&) = delete;

    // Opens (creating when needed) the database file and its tables.
    bool open(const std::string& path, std::string& error);

    using Params = std::map<std::string, std::string>;
    bool storeDevice(const Params& p, int64_t now);
    bool storeActivation(const Params& p, int64_t now);
    bool storeEvents(const Params& p, const std::vector<StoredEvent>& events, int64_t now);
    bool storeUserInfo(const std::string& userId, const Params& fields, int64_t now);
    bool storeRecord(const Params& p, const std::string& fieldsJson, int64_t now);
    bool storeFeedback(const Params& p, const std::string& optionsJson, int64_t now);
    bool storeOfferReward(const Params& p, int64_t now);

    // Row count of one table (for tests, benchmarks and the status page).
    int64_t count(const std::string& table);

private:
    bool exec(const char* sql);
    sqlite3* m_pDb = nullptr;
    // Statements prepared once per text (the texts are literals of this file).
    std::map<const char*, sqlite3_stmt*> m_mStatements;
    sqlite3_stmt* prepared(const char* sql);
    std::mutex m_mutex;
};

}  // namespace service
