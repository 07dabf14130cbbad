#pragma once
// The support library's file service. Absolute paths ("/...") name files of
// the file system and use the C library; relative paths name files of the
// application package's asset area, reached through the host.

#include <cstddef>
#include <string>
#include <vector>

class QXFileHandle {
public:
    static QXFileHandle* sharedHandle();
    virtual ~QXFileHandle();

    bool isRelativePath(const std::string& path) const;
    bool isAbsolutePath(const std::string& path) const;

    std::vector<std::string> pathComponents(const std::string& path) const;
    std::string lastPathComponent(const std::string& path) const;
    std::string pathExtension(const std::string& path) const;
    std::string pathByDeletingLastComponen(const std::string& path) const;
    std::string pathByAppendingComponent(const std::string& base, const std::string& tail) const;

    std::string getDefaultDocumentDirectory() const;
    std::string getDefaultCacheDirectory() const;
    std::string getDefaultTemporaryDirectory() const;
    std::string getDefaultExternalDirectory() const;
    std::string getDefaultResRootDirectory() const;

    std::string fullPathFromDoucment(const std::string& path) const;
    std::string fullPathFromResRoot(const std::string& path) const;

    bool isFolder(const std::string& path) const;
    bool isFile(const std::string& path) const;
    bool isPathExist(const std::string& path) const;

    long long getFileSize(const std::string& path) const;
    // Reads at most length bytes into buffer; the count read.
    size_t readFileData(const std::string& path, void* buffer, size_t length) const;
    // The whole file (empty when it cannot be read); for either kind of path.
    std::string readFileData(const std::string& path) const;

    // Absolute paths only.
    bool createFile(const std::string& path, const void* bytes, size_t length) const;
    size_t writeFileData(const std::string& path, const void* bytes, size_t length, bool append) const;
    bool createFolder(const std::string& path) const;
    // Symbolic links are removed as links, never followed.
    bool removeFile(const std::string& path) const;
    bool removeFolder(const std::string& path) const;

    std::vector<std::string> fetchFolders(const std::string& folder) const;
    std::vector<std::string> fetchFoldersPath(const std::string& folder) const;
    std::vector<std::string> fetchFiles(const std::string& folder, const std::string& extension) const;
    std::vector<std::string> fetchFilesPath(const std::string& folder, const std::string& extension) const;

protected:
    QXFileHandle();
};
