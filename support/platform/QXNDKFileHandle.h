#pragma once
// The host's package-asset file service ("com/game/qx/support/QXFileHandle").
// Every wrapper answers false, 0, an empty string or an empty list when the
// host, the class or the method is missing.

#include <cstddef>
#include <string>
#include <vector>

class QXNDKFileHandle {
public:
    static bool isFolderInAssets(const std::string& path);
    static bool isFileInAssets(const std::string& path);
    static long long getFileSizeInAssets(const std::string& path);
    // Copies at most length bytes of the file's start into buffer; the count.
    static size_t readFileDataInAssets(const std::string& path, void* buffer, size_t length);
    static std::vector<std::string> fetchFoldersInAssets(const std::string& folder);
    static std::vector<std::string> fetchFilesInAssets(const std::string& folder);
    static std::vector<std::string> fetchFoldersPathInAssets(const std::string& folder);
    static std::vector<std::string> fetchFilesPathInAssets(const std::string& folder);
    static std::string getAPKAbsolutePath();
    static std::string getStoreAbsolutePath();
    static std::string getCacheAbsolutePath();
    static std::string getExternalAbsolutePath();
};
