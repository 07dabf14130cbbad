/*
 * Picks the folder the engine writes to and creates it. An override kept under a mutex comes
 * before the environment, and an empty one counts as none. The choice is made afresh on each call,
 * so a later override takes effect at the next lookup.
 */
#include "engine/platform/DataDir.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace engine {
namespace {
std::mutex g_mutex;
std::string g_sOverride;
}  // namespace

bool makeDirectories(const std::string& dir) {
    if (dir.empty()) return false;
    std::string partial;
    // Each '/' and the end of the string trigger a mkdir of the prefix so far: "/a/b" makes "/a",
    // then "/a/b". The empty prefix before a leading slash is skipped.
    for (std::size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            if (!partial.empty() && ::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        if (i < dir.size()) partial += dir[i];
    }
    struct stat st;
    // mkdir also reports EEXIST for a plain file of that name, so this last check decides.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void setDataDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sOverride = dir;
}

std::string dataDirectory() {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        dir = g_sOverride;
    }
    if (dir.empty()) {
        if (const char* env = std::getenv("RIBBO_DATA_DIR"); env && *env) {
            dir = env;
        } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
            dir = std::string(xdg) + "/ribbojump";
        } else if (const char* home = std::getenv("HOME"); home && *home) {
            dir = std::string(home) + "/.local/share/ribbojump";
        } else {
            dir = "/tmp/ribbojump";
        }
    }
    makeDirectories(dir);
    return dir;
}

}  // namespace engine
