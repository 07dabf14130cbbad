#pragma once
// Helpers of the tests of the support library's state files: whole-file
// reads and writes, and a call made while the process may write only a few
// bytes to any file (a full disk, as the writer sees it).

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace statefiletest {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs `call` with the file size limit at `bytes` (SIGXFSZ ignored, so a
// write past it fails instead of ending the process), then lifts it. False,
// without the call, when the limit cannot be set.
inline bool withFileSizeLimit(rlim_t bytes, const std::function<void()>& call) {
    struct rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = bytes;
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    const bool limited = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (limited) call();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    return limited;
}

}  // namespace statefiletest
