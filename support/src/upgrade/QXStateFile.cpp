/*
 * Replaces a file by filling a sibling temporary file and renaming it over the target, so a reader
 * opening the path finds either the old content or the complete new one.
 */
#include "support/src/upgrade/QXStateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qx_support {

namespace {

bool writeAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without this exit, a write that accepts nothing would repeat forever.
        if (n == 0) return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void syncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // "a/b.json" gives "a", "/b.json" gives "/", and a bare "b.json" gives ".".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool replaceFileAtomically(const std::string& path, const std::string& tmp, const void* bytes, size_t length) {
    if (path.empty() || tmp.empty() || (length > 0 && !bytes)) return false;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    bool ok = writeAll(fd, static_cast<const char*>(bytes), length);
    // The call stands before "&& ok" so that it runs even after a failed write; likewise close
    // below, which must release fd on every path.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Flushes the folder entry changed by the rename; a failure here is not reported, since path
    // already holds the new content.
    syncFolderOf(path);
    return true;
}

bool writeStateFileAtomically(const std::string& path, const std::string& text) {
    return replaceFileAtomically(path, path + ".tmp", text.data(), text.size());
}

}  // namespace qx_support
