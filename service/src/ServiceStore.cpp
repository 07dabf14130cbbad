/*
 * Writes each kind of request into its SQLite tables and counts their rows. open must succeed
 * before anything else is called. The store methods share one connection and one cache of prepared
 * statements, so each holds m_mutex for its whole run. They fetch a statement with prepared, bind
 * values in placeholder order through Statement and run it; where several rows belong together, a
 * Transaction makes them land as a whole or not at all.
 */
#include "service/src/ServiceStore.h"

#include <sqlite3.h>

#include <cstdio>
#include <initializer_list>

namespace service {

namespace {

// IF NOT EXISTS lets open run this on every start. A table already in the file stays as it is, so
// a column added here does not appear in an existing database. INTEGER PRIMARY KEY makes id the
// rowid, which storeEvents relies on.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS devices (
  qx_udid TEXT PRIMARY KEY, platform TEXT, device_model TEXT, device_name TEXT, system_ver TEXT,
  screen_width TEXT, screen_height TEXT, network TEXT, carrier TEXT, mac TEXT, imei TEXT, imsi TEXT,
  ifa TEXT, ifv TEXT, openudid TEXT, jailbroken TEXT,
  first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, registrations INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS activations (
  id INTEGER PRIMARY KEY, qx_udid TEXT, user_id TEXT, platform TEXT, channel TEXT, channel_name TEXT,
  app_identify TEXT, count INTEGER, network TEXT, received INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS event_batches (
  id INTEGER PRIMARY KEY, qx_udid TEXT, user_id TEXT, channel TEXT, platform TEXT, seed INTEGER,
  received INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY, batch_id INTEGER NOT NULL REFERENCES event_batches(id), seq INTEGER NOT NULL,
  key TEXT NOT NULL, value TEXT NOT NULL, count INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS user_info (
  user_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT, updated INTEGER NOT NULL,
  PRIMARY KEY (user_id, key));
CREATE TABLE IF NOT EXISTS records (
  id INTEGER PRIMARY KEY, user_id TEXT, qx_udid TEXT, record_id TEXT NOT NULL, fields TEXT NOT NULL,
  received INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS offer_rewards (
  id INTEGER PRIMARY KEY, user_id TEXT, platform TEXT, channel TEXT, total_award INTEGER NOT NULL,
  offer_channel TEXT NOT NULL, ext_1 TEXT, ext_2 TEXT, ext_3 TEXT, received INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS feedback (
  id INTEGER PRIMARY KEY, user_id TEXT, qx_udid TEXT, nickname TEXT, qq TEXT, email TEXT, telephone TEXT,
  address TEXT, content TEXT NOT NULL, options TEXT NOT NULL, received INTEGER NOT NULL);
)SQL";

// A missing parameter becomes empty text, so the column holds '' and not NULL.
std::string get(const ServiceStore::Params& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? std::string() : it->second;
}

// A prepared statement that binds texts and integers in order and finalizes itself.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : m_pStmt(stmt) {}
    // The statement belongs to the m_mStatements cache, so it is only reset and cleared for its
    // next user. Finalizing it here would leave a dangling pointer in the cache.
    ~Statement() {
        if (m_pStmt) {
            sqlite3_reset(m_pStmt);
            sqlite3_clear_bindings(m_pStmt);
        }
    }
    bool ok() const { return m_pStmt != nullptr; }
    Statement& text(const std::string& v) {
        // SQLite numbers placeholders from 1, hence the increment before use. SQLITE_TRANSIENT
        // makes SQLite copy the bytes, needed because callers pass temporaries from get that are
        // gone before run.
        sqlite3_bind_text(m_pStmt, ++m_nIndex, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int64_t v) {
        sqlite3_bind_int64(m_pStmt, ++m_nIndex, v);
        return *this;
    }
    // Runs the statement once and makes it ready for a new round of binds, with the index back at
    // 0; the loops in storeEvents and storeUserInfo depend on that. A statement that failed to
    // prepare ends here as false.
    bool run() {
        if (!m_pStmt) return false;
        int rc = sqlite3_step(m_pStmt);
        sqlite3_reset(m_pStmt);
        sqlite3_clear_bindings(m_pStmt);
        m_nIndex = 0;
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    sqlite3_stmt* raw() { return m_pStmt; }

private:
    sqlite3_stmt* m_pStmt = nullptr;
    int m_nIndex = 0;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when not committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_pDb(db) {
        // IMMEDIATE takes the write lock at once, so waiting for another writer happens here and
        // not halfway through the inserts.
        m_bOpen = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        // Reached on an early return or an exception before commit, so no partial rows stay
        // behind.
        if (m_bOpen) sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool open() const { return m_bOpen; }
    bool commit() {
        if (!m_bOpen) return false;
        m_bOpen = false;
        return sqlite3_exec(m_pDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_pDb;
    bool m_bOpen = false;
};

}  // namespace

ServiceStore::~ServiceStore() {
    // Statements go first, because sqlite3_close refuses to close a connection that still has
    // some. No lock is taken: no other thread may be using the store by now.
    for (auto& [sql, stmt] : m_mStatements) sqlite3_finalize(stmt);
    if (m_pDb) sqlite3_close(m_pDb);
}

// Call with m_mutex held. The cache keeps ownership of the result, and two Statement objects must
// not use the same sql at once, as they would share binds. A failed prepare is not cached, so the
// next call tries again.
sqlite3_stmt* ServiceStore::prepared(const char* sql) {
    auto it = m_mStatements.find(sql);
    if (it != m_mStatements.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_pDb, sql, -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
    m_mStatements[sql] = stmt;
    return stmt;
}

bool ServiceStore::exec(const char* sql) { return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Creates the file if needed. The foreign_keys setting belongs to the connection, not the file, so
// it has to be made on each open for events.batch_id to be enforced.
bool ServiceStore::open(const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // NOMUTEX turns off SQLite's own locking of the connection, which leaves m_mutex as its only
    // guard.
    if (sqlite3_open_v2(path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite normally returns a handle even on failure; it carries the message and is closed
        // by the destructor.
        error = m_pDb ? sqlite3_errmsg(m_pDb) : "cannot open database";
        return false;
    }
    // Waits up to 5 seconds for a lock held by another connection instead of failing at once. Set
    // first so that the statements below benefit too.
    sqlite3_busy_timeout(m_pDb, 5000);
    // WAL with NORMAL sync: a commit survives a crash of the service; only a
    // power loss may drop the last commits, never tear the file.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec("PRAGMA foreign_keys=ON") ||
        !exec(kSchema)) {
        error = sqlite3_errmsg(m_pDb);
        return false;
    }
    return true;
}

// A known qx_udid updates its row. first_seen is left out of the update: a device stored at 1000
// and again at 2000 ends with first_seen 1000, last_seen 2000 and registrations 2. Fields missing
// from the later request are overwritten with empty text.
bool ServiceStore::storeDevice(const Params& p, int64_t now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(prepared("INSERT INTO devices (qx_udid, platform, device_model, device_name, system_ver, screen_width,"
                " screen_height, network, carrier, mac, imei, imsi, ifa, ifv, openudid, jailbroken, first_seen,"
                " last_seen, registrations) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,1)"
                " ON CONFLICT(qx_udid) DO UPDATE SET platform=excluded.platform, device_model=excluded.device_model,"
                " device_name=excluded.device_name, system_ver=excluded.system_ver,"
                " screen_width=excluded.screen_width, screen_height=excluded.screen_height,"
                " network=excluded.network, carrier=excluded.carrier, mac=excluded.mac, imei=excluded.imei,"
                " imsi=excluded.imsi, ifa=excluded.ifa, ifv=excluded.ifv, openudid=excluded.openudid,"
                " jailbroken=excluded.jailbroken, last_seen=excluded.last_seen,"
                " registrations=registrations+1"));
    // The order must match the column list above: 16 texts, then now for both first_seen and
    // last_seen.
    for (const char* key : {"qx_udid", "platform", "device_model", "device_name", "system_ver", "screen_width",
                            "screen_height", "network", "carrier", "mac", "imei", "imsi", "ifa", "ifv", "openudid",
                            "jailbroken"})
        s.text(get(p, key));
    return s.integer(now).integer(now).run();
}

bool ServiceStore::storeActivation(const Params& p, int64_t now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(prepared("INSERT INTO activations (qx_udid, user_id, platform, channel, channel_name, app_identify, count,"
                " network, received) VALUES (?,?,?,?,?,?,?,?,?)"));
    for (const char* key : {"qx_udid", "user_id", "platform", "channel", "channel_name", "app_identify"})
        s.text(get(p, key));
    // "count" must hold a number, since std::stoll throws on empty or other text.
    return s.integer(std::stoll(get(p, "count"))).text(get(p, "network")).integer(now).run();
}

bool ServiceStore::storeEvents(const Params& p, const std::vector<StoredEvent>& events, int64_t now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Declared before the statements, so on an early return they are reset first and the rollback
    // comes last.
    Transaction tx(m_pDb);
    if (!tx.open()) return false;
    Statement batch(prepared("INSERT INTO event_batches (qx_udid, user_id, channel, platform, seed, received)"
                    " VALUES (?,?,?,?,?,?)"));
    batch.text(get(p, "qx_udid")).text(get(p, "user_id")).text(get(p, "channel")).text(get(p, "platform"));
    if (!batch.integer(std::stoll(get(p, "seed"))).integer(now).run()) return false;
    // Must be read before the first event is inserted, which would replace it. The mutex keeps
    // other inserts on this connection out meanwhile.
    int64_t batchId = sqlite3_last_insert_rowid(m_pDb);
    Statement row(prepared("INSERT INTO events (batch_id, seq, key, value, count) VALUES (?,?,?,?,?)"));
    // seq keeps the order of arrival, from 0: three events get 0, 1 and 2 under one batch_id. An
    // empty list stores just the batch.
    for (size_t i = 0; i < events.size(); ++i) {
        if (!row.integer(batchId).integer(static_cast<int64_t>(i)).text(events[i].key).text(events[i].value)
                 .integer(events[i].count).run())
            return false;
    }
    return tx.commit();
}

// Only the given keys change; other keys of the user keep their values. One failed field undoes
// the whole call, and an empty map succeeds without writing.
bool ServiceStore::storeUserInfo(const std::string& userId, const Params& fields, int64_t now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Transaction tx(m_pDb);
    if (!tx.open()) return false;
    Statement s(prepared("INSERT INTO user_info (user_id, key, value, updated) VALUES (?,?,?,?)"
                " ON CONFLICT(user_id, key) DO UPDATE SET value=excluded.value, updated=excluded.updated"));
    for (const auto& [key, value] : fields)
        if (!s.text(userId).text(key).text(value).integer(now).run()) return false;
    return tx.commit();
}

// record_id is not unique, so sending the same one again adds a second row. fieldsJson is stored
// as given, without parsing.
bool ServiceStore::storeRecord(const Params& p, const std::string& fieldsJson, int64_t now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(prepared("INSERT INTO records (user_id, qx_udid, record_id, fields, received) VALUES (?,?,?,?,?)"));
    return s.text(get(p, "user_id")).text(get(p, "qx_udid")).text(get(p, "record_id")).text(fieldsJson)
        .integer(now).run();
}

bool ServiceStore::storeFeedback(const Params& p, const std::string& optionsJson, int64_t now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(prepared("INSERT INTO feedback (user_id, qx_udid, nickname, qq, email, telephone, address, content, options,"
                " received) VALUES (?,?,?,?,?,?,?,?,?,?)"));
    for (const char* key : {"user_id", "qx_udid", "nickname", "qq", "email", "telephone", "address", "content"})
        s.text(get(p, key));
    return s.text(optionsJson).integer(now).run();
}

bool ServiceStore::storeOfferReward(const Params& p, int64_t now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Statement s(prepared("INSERT INTO offer_rewards (user_id, platform, channel, total_award, offer_channel, ext_1,"
                         " ext_2, ext_3, received) VALUES (?,?,?,?,?,?,?,?,?)"));
    s.text(get(p, "user_id")).text(get(p, "platform")).text(get(p, "channel"));
    // total_award is an integer column between text columns, so the binds are split around it to
    // keep placeholder order. It must be numeric, or std::stoll throws.
    s.integer(std::stoll(get(p, "total_award")));
    for (const char* key : {"offer_channel", "ext_1", "ext_2", "ext_3"}) s.text(get(p, key));
    return s.integer(now).run();
}

// Returns -1 for an unknown table or a failed query, so 0 means an empty table.
int64_t ServiceStore::count(const std::string& table) {
    // A table added to kSchema must be listed here as well, or its count is -1.
    static const char* const kTables[] = {"devices", "activations", "event_batches", "events",
                                          "user_info", "records", "feedback", "offer_rewards"};
    bool known = false;
    for (const char* t : kTables) known = known || table == t;
    if (!known) return -1;  // the name goes into SQL text: only our own tables
    std::lock_guard<std::mutex> lock(m_mutex);
    sqlite3_stmt* stmt = nullptr;
    int64_t n = -1;
    if (sqlite3_prepare_v2(m_pDb, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        n = sqlite3_column_int64(stmt, 0);
    // This statement bypasses the cache and is therefore finalized here; on a failed prepare the
    // pointer is null, which SQLite accepts.
    sqlite3_finalize(stmt);
    return n;
}

}  // namespace service
