/*
 * Turns names into full paths and reads whole files. Reads and existence checks go through
 * fullPathForFilename, which tries the search paths in order and remembers hits in a cache guarded
 * by the mutex. Changing the root or the search paths clears that cache, because a remembered path
 * may no longer be the first match.
 */
#include "engine/platform/FileUtils.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/platform/DataDir.h"

namespace engine {
namespace {
std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}
}  // namespace

FileUtils& FileUtils::getInstance() {
    static FileUtils instance;
    return instance;
}

void FileUtils::setDefaultResourceRootPath(const std::string& root) {
    // Every full path is built on the root. A relative one would be taken for
    // a name and looked up through the search paths again by whoever reads it
    // (a sheet's picture, an atlas page), giving a second spelling of the same
    // file; so the root is made absolute, as the host's own listing does.
    std::string absolute = root;
    if (!root.empty() && root[0] != '/') {
        std::error_code ec;
        // Resolved against the current working directory and then tidied: in /app, "data/../res"
        // becomes "/app/res". On an error the root stays as it was given.
        std::filesystem::path p = std::filesystem::absolute(root, ec);
        if (!ec) absolute = p.lexically_normal().string();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Trailing slashes are dropped here and withSlash puts one back when paths are joined. A root
    // of just "/" keeps its slash.
    m_sRoot = absolute;
    while (m_sRoot.size() > 1 && m_sRoot.back() == '/') m_sRoot.pop_back();
    m_mFullPathCache.clear();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vSearchPaths.clear();
    for (const auto& p : paths)
        if (!p.empty()) m_vSearchPaths.push_back(p);
    m_mFullPathCache.clear();
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    if (path.empty()) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (front)
        m_vSearchPaths.insert(m_vSearchPaths.begin(), path);
    else
        m_vSearchPaths.push_back(path);
    m_mFullPathCache.clear();
}

std::vector<std::string> FileUtils::getSearchPaths() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    // Reading p[0] relies on both setters dropping empty entries. With the root /app, "img"
    // becomes "/app/img/", while "/mnt/img" only gains its slash.
    for (const auto& p : m_vSearchPaths) out.push_back(withSlash(p[0] == '/' ? p : withSlash(m_sRoot) + p));
    out.push_back(withSlash(m_sRoot));
    return out;
}

bool FileUtils::existsAsFile(const std::string& fullPath) {
    // stat follows symbolic links, so a link to a regular file counts; a folder does not.
    struct stat st;
    return ::stat(fullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileUtils::fullPathForFilename(const std::string& filename) {
    if (filename.empty()) return "";
    if (isAbsolutePath(filename)) return existsAsFile(filename) ? filename : "";
    {
        // The lock must be released before the search below, because getSearchPaths takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mFullPathCache.find(filename);
        if (it != m_mFullPathCache.end()) return it->second;
    }
    for (const auto& dir : getSearchPaths()) {
        std::string candidate = dir + filename;
        if (existsAsFile(candidate)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only hits are cached, so a file that appears later is found by the next call. A
            // cached hit is returned without looking at the disk again.
            m_mFullPathCache[filename] = candidate;
            return candidate;
        }
    }
    return "";
}

std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeToFile) {
    if (isAbsolutePath(filename)) return filename;
    auto slash = relativeToFile.find_last_of('/');
    // The folder keeps its slash: "a.png" named by "ui/b.txt" gives "ui/a.png". Whether the result
    // exists is not checked.
    std::string dir = slash == std::string::npos ? "" : relativeToFile.substr(0, slash + 1);
    return dir + filename;
}

void FileUtils::purgeCachedEntries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mFullPathCache.clear();
}

bool FileUtils::isFileExist(const std::string& filename) { return !fullPathForFilename(filename).empty(); }

std::vector<uint8_t> FileUtils::getDataFromFile(const std::string& filename) {
    std::vector<uint8_t> data;
    std::string full = fullPathForFilename(filename);
    if (full.empty()) return data;
    FILE* f = std::fopen(full.c_str(), "rb");
    if (!f) return data;
    // Reading in pieces of up to 64 KiB means the file's size need not be known beforehand.
    uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

std::string FileUtils::getStringFromFile(const std::string& filename) {
    std::vector<uint8_t> d = getDataFromFile(filename);
    return std::string(d.begin(), d.end());
}

std::string FileUtils::getWritablePath() const { return withSlash(dataDirectory()); }

}  // namespace engine
