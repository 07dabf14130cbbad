#pragma once
// Test asset versions for the reference service: plain files and zip
// archives written below <files>/<tag>/, and the service's "assets" answer
// naming them with their MD5s (or a deliberately wrong one, or an address
// that does not exist).

#include <map>
#include <string>
#include <vector>

namespace assetfixture {

struct Asset {
    std::string localPath;                         // as the service hands it out
    std::string bytes;                             // plain file content
    std::map<std::string, std::string> members;    // archive entries (non-empty: an archive)
    std::string md5;                               // empty: the file's own MD5
    std::string url;                               // empty: /files/<tag>/<n>.bin
};

struct Version {
    int number = 0;
    std::vector<Asset> assets;
};

// Writes the files below filesDir/tag and answers the "assets" section
// (a JSON object text) for the service's configuration.
std::string writeVersion(const std::string& filesDir, const std::string& tag, const Version& version);
// A whole service configuration holding just that section.
void writeServiceConfig(const std::string& path, const std::string& assetsSection);

// Deterministic bytes of the given length.
std::string bytesOf(size_t length, unsigned seed);
std::string md5Of(const std::string& bytes);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

}  // namespace assetfixture
