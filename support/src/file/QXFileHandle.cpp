/*
 * Gives one set of file operations over two places, chosen by the form of the path. A relative
 * path is looked up in the packaged assets through QXNDKFileHandle, while one starting with "/"
 * goes to the file system; an empty path is neither. Creating, writing and removing accept
 * absolute paths only. The path helpers work on text alone, and the writers use them to create the
 * parent folder before opening a file. Queries follow symbolic links, but removal acts on the link
 * itself.
 */
#include "support/src/file/QXFileHandle.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/platform/QXNDKFileHandle.h"
#include "support/src/static/common/QXLog.h"

namespace {

// Limit for createFolder: a path of 1024 or more characters is refused before any folder is made.
constexpr size_t kMaxFolderPath = 1024;

void printReadFileError() {
    std::printf("read file error.\n");
    std::fflush(stdout);
}

// stat follows links, so a link to a folder counts as a folder for callers, and a dangling link as
// missing.
bool statPath(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

// Entry names of a folder, without "." and "..".
std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty list as an empty one.
    if (!dir) return names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

QXFileHandle* QXFileHandle::sharedHandle() {
    static QXFileHandle handle;
    return &handle;
}

QXFileHandle::QXFileHandle() { QXLogLifecycle("Create", "QXFileHandle"); }

QXFileHandle::~QXFileHandle() { QXLogLifecycle("Destroy", "QXFileHandle"); }

bool QXFileHandle::isRelativePath(const std::string& path) const { return !path.empty() && path[0] != '/'; }

bool QXFileHandle::isAbsolutePath(const std::string& path) const { return !path.empty() && path[0] == '/'; }

// The result has at least one piece, so callers may use front() and back() unchecked. "/a//b/"
// gives "/", "a", "", "b": the leading separator becomes "/", trailing empty pieces go, and inner
// ones stay. An empty path gives the single piece "/".
std::vector<std::string> QXFileHandle::pathComponents(const std::string& path) const {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = path.find('/', start);
        if (at == std::string::npos) {
            pieces.push_back(path.substr(start));
            break;
        }
        pieces.push_back(path.substr(start, at - start));
        start = at + 1;
    }
    if (pieces.front().empty()) pieces.front() = "/";
    while (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
    return pieces;
}

std::string QXFileHandle::lastPathComponent(const std::string& path) const { return pathComponents(path).back(); }

// Takes what follows the last dot of the last component: "a.tar.gz" gives "gz", ".profile" gives
// "profile", and a name ending in a dot gives "".
std::string QXFileHandle::pathExtension(const std::string& path) const {
    std::string last = lastPathComponent(path);
    size_t dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

// The separator before the removed component stays: "/a/b" and "/a/b/" both give "/a/", and a bare
// "b" gives "".
std::string QXFileHandle::pathByDeletingLastComponen(const std::string& path) const {
    std::string last = lastPathComponent(path);
    if (last == "/") return path;
    // Searching from the end finds the component itself and not an earlier match, as only
    // separators can follow it: in "/b/b/" the second "b" is found.
    size_t at = path.rfind(last);
    if (at == 0) return std::string();
    if (at == std::string::npos) return path;
    return path.substr(0, at);
}

// Joins the two with one separator whether or not tail starts with "/": "/a" with "/b" or "b"
// gives "/a/b". A trailing separator on either part is dropped, unless the other part is empty and
// the text is returned as it stands.
std::string QXFileHandle::pathByAppendingComponent(const std::string& base, const std::string& tail) const {
    if (base.empty()) return tail;
    if (tail.empty()) return base;
    std::string result;
    bool first = true;
    auto append = [&](const std::vector<std::string>& pieces) {
        for (const std::string& piece : pieces) {
            if (piece == "/") {
                first = false;  // a leading "/" shows as the separator of the next piece
                continue;
            }
            if (!first) result += '/';
            result += piece;
            first = false;
        }
    };
    append(pathComponents(base));
    append(pathComponents(tail));
    return result;
}

std::string QXFileHandle::getDefaultDocumentDirectory() const { return QXNDKFileHandle::getStoreAbsolutePath(); }
std::string QXFileHandle::getDefaultCacheDirectory() const { return QXNDKFileHandle::getCacheAbsolutePath(); }
// The same folder as the cache directory, so clearing one clears the other.
std::string QXFileHandle::getDefaultTemporaryDirectory() const { return QXNDKFileHandle::getCacheAbsolutePath(); }
std::string QXFileHandle::getDefaultExternalDirectory() const { return QXNDKFileHandle::getExternalAbsolutePath(); }
std::string QXFileHandle::getDefaultResRootDirectory() const {
    return pathByAppendingComponent(QXNDKFileHandle::getAPKAbsolutePath(), "assets");
}

// An empty path gives the document directory itself.
std::string QXFileHandle::fullPathFromDoucment(const std::string& path) const {
    if (isAbsolutePath(path)) return path;
    return pathByAppendingComponent(getDefaultDocumentDirectory(), path);
}

std::string QXFileHandle::fullPathFromResRoot(const std::string& path) const {
    if (isAbsolutePath(path)) return path;
    return pathByAppendingComponent(getDefaultResRootDirectory(), path);
}

bool QXFileHandle::isFolder(const std::string& path) const {
    if (isRelativePath(path)) return QXNDKFileHandle::isFolderInAssets(path);
    struct stat info;
    return isAbsolutePath(path) && statPath(path, info) && S_ISDIR(info.st_mode);
}

bool QXFileHandle::isFile(const std::string& path) const {
    if (isRelativePath(path)) return QXNDKFileHandle::isFileInAssets(path);
    struct stat info;
    return isAbsolutePath(path) && statPath(path, info) && S_ISREG(info.st_mode);
}

// Only folders and regular files count, so a socket or a device node on disk reads as not
// existing.
bool QXFileHandle::isPathExist(const std::string& path) const { return isFolder(path) || isFile(path); }

long long QXFileHandle::getFileSize(const std::string& path) const {
    if (isRelativePath(path)) return QXNDKFileHandle::getFileSizeInAssets(path);
    struct stat info;
    // A missing path reads as 0, the same as an empty file; a folder on disk gives whatever size
    // the system records for it.
    if (!isAbsolutePath(path) || !statPath(path, info)) return 0;
    return static_cast<long long>(info.st_size);
}

// Reads from the start of the file, at most length bytes. A result of 0 can mean an empty file, a
// failed open or rejected arguments.
size_t QXFileHandle::readFileData(const std::string& path, void* buffer, size_t length) const {
    if (!buffer || length == 0) return 0;
    if (isRelativePath(path)) return QXNDKFileHandle::readFileDataInAssets(path, buffer, length);
    FILE* file = isAbsolutePath(path) ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!file) {
        printReadFileError();
        return 0;
    }
    size_t count = std::fread(buffer, 1, length, file);
    std::fclose(file);
    return count;
}

std::string QXFileHandle::readFileData(const std::string& path) const {
    long long size = getFileSize(path);
    // The isFile check is needed because a folder on disk can have a nonzero size.
    if (size <= 0 || (isAbsolutePath(path) && !isFile(path))) return std::string();
    std::string bytes(static_cast<size_t>(size), '\0');
    // Cuts the string to what was really read, in case the file got shorter after its size was
    // taken. Bytes added after that moment are not included.
    bytes.resize(readFileData(path, &bytes[0], bytes.size()));
    return bytes;
}

// An existing file is replaced. A length of 0 creates an empty file, and bytes may then be null.
bool QXFileHandle::createFile(const std::string& path, const void* bytes, size_t length) const {
    if (!isAbsolutePath(path) || (length > 0 && !bytes)) return false;
    // The result is ignored because createFolder also answers false when the folder already
    // exists; the fopen below shows whether the folder is usable.
    createFolder(pathByDeletingLastComponen(path));
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        printReadFileError();
        return false;
    }
    size_t written = length > 0 ? std::fwrite(bytes, 1, length, file) : 0;
    // A failed close (buffered data not written) is a failed write too.
    bool closed = std::fclose(file) == 0;
    return written == length && closed;
}

// Answers the bytes written, which may be fewer than length. A successful write of length 0
// answers 0 just like a failure, so callers cannot tell those apart.
size_t QXFileHandle::writeFileData(const std::string& path, const void* bytes, size_t length, bool append) const {
    if (path.empty() || !isAbsolutePath(path) || (length > 0 && !bytes)) return 0;
    createFolder(pathByDeletingLastComponen(path));
    FILE* file = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!file) {
        printReadFileError();
        return 0;
    }
    size_t written = length > 0 ? std::fwrite(bytes, 1, length, file) : 0;
    // Buffered bytes may reach the file only at close, so a failed close discards the count from
    // fwrite.
    if (std::fclose(file) != 0) {
        printReadFileError();
        return 0;
    }
    return written;
}

// True only when the last folder was newly made; an existing folder gives false, so this is no
// test for existence. For "/a/b/" the loop makes "/a", then "/a/b", and skips the end because of
// the trailing separator.
bool QXFileHandle::createFolder(const std::string& path) const {
    if (!isAbsolutePath(path) || path.size() >= kMaxFolderPath) return false;
    bool lastCreated = false;
    // Every prefix ending before a "/" and the whole path, in turn.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (path[i - 1] == '/') continue;  // repeated or trailing separators
        std::string prefix = path.substr(0, i);
        // Failures on earlier prefixes are passed over, since those folders normally exist
        // already; a real problem shows up as a failure on the last one. The process umask may
        // narrow the 0750 mode.
        lastCreated = ::mkdir(prefix.c_str(), 0750) == 0;
    }
    return lastCreated;
}

namespace {
// The entry a path names, without its trailing separators: the system
// resolves "link/" to the link's target, and removal must see the link.
std::string entryPath(const std::string& path) {
    // The loop keeps at least one character, so "/" stays "/".
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    return path.substr(0, end);
}
}  // namespace

bool QXFileHandle::removeFile(const std::string& named) const {
    if (!isAbsolutePath(named)) return false;
    const std::string path = entryPath(named);
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return removeFolder(path);
    return std::remove(path.c_str()) == 0;
}

// Works depth first, as rmdir accepts only an empty folder. It stops at the first entry that
// cannot be removed, and what was deleted before that stays deleted. A path naming something other
// than a folder is removed as a single entry.
bool QXFileHandle::removeFolder(const std::string& named) const {
    if (!isAbsolutePath(named)) return false;
    const std::string path = entryPath(named);
    struct stat info;
    // lstat throughout: a link is removed as a link, whatever it points to
    // and however its name is spelled, so a link to an outside folder never
    // has that folder emptied.
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) return std::remove(path.c_str()) == 0;
    // The names are collected and the folder closed before anything is deleted, so the listing is
    // not disturbed and no folder stays open during the recursion.
    for (const std::string& name : listFolder(path)) {
        std::string child = path + (path.back() == '/' ? "" : "/") + name;
        struct stat childInfo;
        if (::lstat(child.c_str(), &childInfo) != 0) return false;
        bool ok = S_ISDIR(childInfo.st_mode) ? removeFolder(child) : ::unlink(child.c_str()) == 0;
        if (!ok) return false;
    }
    return ::rmdir(path.c_str()) == 0;
}

std::vector<std::string> QXFileHandle::fetchFolders(const std::string& folder) const {
    if (isRelativePath(folder)) return QXNDKFileHandle::fetchFoldersInAssets(folder);
    std::vector<std::string> names;
    if (!isAbsolutePath(folder)) return names;
    for (const std::string& name : listFolder(folder)) {
        struct stat info;
        // Links to folders are included, because statPath follows them. The order is that of the
        // directory listing, not sorted.
        if (statPath(folder + "/" + name, info) && S_ISDIR(info.st_mode)) names.push_back(name);
    }
    return names;
}

std::vector<std::string> QXFileHandle::fetchFoldersPath(const std::string& folder) const {
    std::vector<std::string> paths;
    for (const std::string& name : fetchFolders(folder)) paths.push_back(pathByAppendingComponent(folder, name));
    return paths;
}

// Extensions match exactly, including case, and "png" and ".png" ask for the same files. An
// extension of just "." keeps the names whose extension is empty.
std::vector<std::string> QXFileHandle::fetchFiles(const std::string& folder, const std::string& extension) const {
    std::vector<std::string> names;
    if (isRelativePath(folder)) names = QXNDKFileHandle::fetchFilesInAssets(folder);
    // Absolute folders are listed here. A relative folder with no files in the assets also gets
    // here and is then looked up against the process's working directory.
    if (names.empty() && !folder.empty()) {
        for (const std::string& name : listFolder(folder)) {
            struct stat info;
            if (statPath(folder + "/" + name, info) && S_ISREG(info.st_mode)) names.push_back(name);
        }
    }
    std::string wanted = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
    if (extension.empty()) return names;
    std::vector<std::string> kept;
    for (const std::string& name : names)
        if (pathExtension(name) == wanted) kept.push_back(name);
    return kept;
}

std::vector<std::string> QXFileHandle::fetchFilesPath(const std::string& folder, const std::string& extension) const {
    std::vector<std::string> paths;
    for (const std::string& name : fetchFiles(folder, extension))
        paths.push_back(pathByAppendingComponent(folder, name));
    return paths;
}
