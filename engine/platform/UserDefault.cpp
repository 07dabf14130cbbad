#include "engine/platform/UserDefault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "engine/platform/DataDir.h"

// File layout (text, one record a line):
//   ribbo-settings 1
//   count <n>
//   <escaped key>\t<decimal value>        (n lines, keys sorted)
//   end <16 hex digits>                   (FNV-1a 64 of every byte before this line)
// Keys are escaped so that any byte survives: backslash, tab, CR, LF and other
// control bytes become \\, \t, \r, \n and \xHH. A file that fails any check is
// rejected whole; nothing of it is applied.

namespace engine {
namespace {

constexpr const char* kHeader = "ribbo-settings 1\n";

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string escapeKey(const std::string& key) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(key.size());
    for (unsigned char c : key) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool unescapeKey(const std::string& text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x20) return false;  // must have been escaped
            out += c;
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'x': {
                if (i + 2 >= text.size()) return false;
                int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
                if (hi < 0 || lo < 0) return false;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default: return false;
        }
    }
    return true;
}

bool parseInt(const std::string& text, long long lo, long long hi, long long& out) {
    if (text.empty() || text.size() > 20) return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
        if (text.size() == 1) return false;
    }
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

std::string serialize(const std::map<std::string, int>& values) {
    std::string body = kHeader;
    body += "count " + std::to_string(values.size()) + "\n";
    for (const auto& [key, value] : values) {
        body += escapeKey(key);
        body += '\t';
        body += std::to_string(value);
        body += '\n';
    }
    char trailer[40];
    std::snprintf(trailer, sizeof trailer, "end %016llx\n", static_cast<unsigned long long>(fnv1a(body)));
    return body + trailer;
}

// Parses a whole file; on any defect answers false with `why` set and leaves `out` alone.
bool parse(const std::string& text, std::map<std::string, int>& out, std::string& why) {
    const std::size_t headerLen = std::strlen(kHeader);
    if (text.compare(0, headerLen, kHeader) != 0) {
        why = "bad header";
        return false;
    }
    // The trailer is the last line; everything before it is covered by the checksum.
    if (text.empty() || text.back() != '\n') {
        why = "truncated (no final line end)";
        return false;
    }
    std::size_t trailerStart = text.rfind('\n', text.size() - 2);
    if (trailerStart == std::string::npos || trailerStart + 1 < headerLen) {
        why = "truncated (no end line)";
        return false;
    }
    ++trailerStart;
    std::string trailer = text.substr(trailerStart, text.size() - 1 - trailerStart);
    if (trailer.size() != 4 + 16 || trailer.compare(0, 4, "end ") != 0) {
        why = "truncated (no end line)";
        return false;
    }
    std::string body = text.substr(0, trailerStart);
    char* endp = nullptr;
    std::string digits = trailer.substr(4);
    for (char c : digits)
        if (hexDigit(c) < 0) {
            why = "bad checksum field";
            return false;
        }
    unsigned long long stored = std::strtoull(digits.c_str(), &endp, 16);
    if (stored != fnv1a(body)) {
        why = "checksum mismatch";
        return false;
    }

    std::map<std::string, int> values;
    std::size_t pos = headerLen;
    auto nextLine = [&](std::string& line) {
        std::size_t nl = body.find('\n', pos);
        if (nl == std::string::npos) return false;
        line = body.substr(pos, nl - pos);
        pos = nl + 1;
        return true;
    };
    std::string line;
    long long count = 0;
    if (!nextLine(line) || line.compare(0, 6, "count ") != 0 || !parseInt(line.substr(6), 0, INT_MAX, count)) {
        why = "bad count line";
        return false;
    }
    for (long long n = 0; n < count; ++n) {
        if (!nextLine(line)) {
            why = "fewer records than counted";
            return false;
        }
        std::size_t tab = line.find('\t');
        std::string key;
        long long value = 0;
        if (tab == std::string::npos || !unescapeKey(line.substr(0, tab), key) ||
            !parseInt(line.substr(tab + 1), INT_MIN, INT_MAX, value)) {
            why = "bad record";
            return false;
        }
        if (!values.emplace(key, static_cast<int>(value)).second) {
            why = "duplicate key";
            return false;
        }
    }
    if (pos != body.size()) {
        why = "more records than counted";
        return false;
    }
    out.swap(values);
    return true;
}

bool readWholeFile(const std::string& path, std::string& out, bool& missing) {
    missing = false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        missing = errno == ENOENT;
        return false;
    }
    out.clear();
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool syncFolder(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno == ENOENT;  // the folder went away (a test's, say): nothing to keep
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return errno == ENOENT;  // already replaced by a newer generation
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Makes committed settings files durable across power loss, off the main
// thread: an fsync can take from milliseconds to seconds on a busy disk, and
// the game writes at every crystal. Process crashes do not need it (the rename
// is atomic and the kernel keeps the data); for power loss the previous
// generation (.prev) stays the fallback until the new one is on disk.
// Requests for the same file coalesce.
class DurabilityWorker {
public:
    static DurabilityWorker& instance() {
        static DurabilityWorker worker;
        return worker;
    }
    void request(const std::string& file) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        m_pending.insert(file);
        m_wake.notify_one();
    }
    void drain() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending.empty() && !m_bBusy; });
    }
    ~DurabilityWorker() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bStop = true;
            m_wake.notify_one();
        }
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_bStop || !m_pending.empty(); });
            if (m_pending.empty()) return;  // stopping with nothing left
            std::set<std::string> batch;
            batch.swap(m_pending);
            m_bBusy = true;
            lock.unlock();
            for (const std::string& file : batch) {
                if (!syncFile(file) || !syncFolder(folderOf(file)))
                    std::fprintf(stderr, "settings: cannot sync %s: %s\n", file.c_str(), std::strerror(errno));
            }
            lock.lock();
            m_bBusy = false;
            if (m_pending.empty()) m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::set<std::string> m_pending;
    bool m_bBusy = false;
    bool m_bStop = false;
    std::thread m_thread;
};

}  // namespace

UserDefault& UserDefault::getInstance() {
    static UserDefault instance;
    return instance;
}

std::string UserDefault::getFilePath() const { return dataDirectory() + "/settings.txt"; }

std::string UserDefault::getBackupFilePath() const { return getFilePath() + ".prev"; }

void UserDefault::ensureLoaded() {
    if (!m_bLoaded) reload();
}

bool UserDefault::reload() {
    m_bLoaded = true;
    const std::string path = getFilePath();
    std::string text, why;
    bool missing = false;
    std::map<std::string, int> values;
    m_bFileGood = false;
    if (readWholeFile(path, text, missing)) {
        if (parse(text, values, why)) {
            m_mValues.swap(values);
            m_bFileGood = true;
            return true;
        }
        std::fprintf(stderr, "settings: %s is damaged (%s); not applied\n", path.c_str(), why.c_str());
    } else if (missing) {
        // No settings yet (first start), unless a write was cut off before the
        // first rename; either way nothing was committed.
        m_mValues.clear();
        return true;
    } else {
        std::fprintf(stderr, "settings: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    }
    // The previous committed generation is kept as a hard link; use it.
    const std::string backup = getBackupFilePath();
    if (readWholeFile(backup, text, missing) && parse(text, values, why)) {
        std::fprintf(stderr, "settings: using the previous good state from %s\n", backup.c_str());
        m_mValues.swap(values);
        return false;
    }
    // Nothing good on disk: keep what this process already holds.
    std::fprintf(stderr, "settings: no good state on disk; keeping %zu values in memory\n", m_mValues.size());
    return false;
}

int UserDefault::getIntegerForKey(const std::string& key) { return getIntegerForKey(key, 0); }

int UserDefault::getIntegerForKey(const std::string& key, int defaultValue) {
    ensureLoaded();
    auto it = m_mValues.find(key);
    return it == m_mValues.end() ? defaultValue : it->second;
}

void UserDefault::setIntegerForKey(const std::string& key, int value) {
    ensureLoaded();
    m_mValues[key] = value;
    m_bLastWriteOk = writeFile();
}

void UserDefault::setIntegersForKeys(const std::vector<std::pair<std::string, int>>& values) {
    ensureLoaded();
    for (const auto& [key, value] : values) m_mValues[key] = value;
    m_bLastWriteOk = writeFile();
}

bool UserDefault::hasKey(const std::string& key) {
    ensureLoaded();
    return m_mValues.count(key) != 0;
}

bool UserDefault::writeFile() {
    const std::string path = getFilePath();
    const std::string tmp = path + ".tmp";
    const std::string data = serialize(m_mValues);

    auto fail = [&](const char* step) {
        std::fprintf(stderr, "settings: write of %s failed at %s: %s; the previous file is kept\n", path.c_str(),
                     step, std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    };

    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return fail("create");
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = ok && std::fflush(f) == 0;
    int savedErrno = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        errno = savedErrno;
        return fail("write");
    }

    // Keep the generation being replaced as a hard link (no copy), so a reader
    // that ever finds the main file damaged can fall back to it.
    const std::string backup = getBackupFilePath();
    const std::string backupTmp = backup + ".tmp";
    if (m_bFileGood) {
        ::unlink(backupTmp.c_str());
        if (::link(path.c_str(), backupTmp.c_str()) == 0 && ::rename(backupTmp.c_str(), backup.c_str()) != 0)
            ::unlink(backupTmp.c_str());
    }

    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename");
    m_bFileGood = true;
    DurabilityWorker::instance().request(path);
    return true;
}

void UserDefault::flush() { DurabilityWorker::instance().drain(); }

}  // namespace engine
