#pragma once
// File access for the engine: search paths with the asset root always last,
// resolution of relative names to full paths (cached until purged), and whole
// file reads. Main thread, except fullPathForFilename/getDataFromFile, which
// the texture loader thread may call too (guarded).

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class FileUtils {
public:
    static FileUtils& getInstance();

    // The package root (ends without a slash); relative names resolve below it.
    void setDefaultResourceRootPath(const std::string& root);
    const std::string& getDefaultResourceRootPath() const { return m_sRoot; }

    // Replaces the search paths. Relative entries are below the root; the root
    // itself is always searched last. Clears the resolution cache.
    void setSearchPaths(const std::vector<std::string>& paths);
    void addSearchPath(const std::string& path, bool front = false);
    // As full paths, each ending with '/', the root last.
    std::vector<std::string> getSearchPaths() const;

    // First existing file along the search paths; absolute names pass through
    // unchanged (checked for existence). Empty when nothing exists.
    std::string fullPathForFilename(const std::string& filename);
    // Resolves a name relative to another file's folder (sheets naming their picture).
    std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeToFile);
    void purgeCachedEntries();

    bool isFileExist(const std::string& filename);
    bool isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

    // Whole-file reads, bytes as stored (no newline translation). Empty when
    // the file is missing or unreadable; callers treat size 0 as missing.
    std::vector<uint8_t> getDataFromFile(const std::string& filename);
    std::string getStringFromFile(const std::string& filename);

    // A folder the program may write to (created on demand).
    std::string getWritablePath() const;

private:
    FileUtils() = default;
    static bool existsAsFile(const std::string& fullPath);

    mutable std::mutex m_mutex;
    std::string m_sRoot = ".";
    std::vector<std::string> m_vSearchPaths;  // relative or absolute, as given
    std::unordered_map<std::string, std::string> m_mFullPathCache;
};

}  // namespace engine
