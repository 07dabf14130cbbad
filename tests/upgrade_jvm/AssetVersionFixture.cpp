/*
 * Puts the files of a test asset version on disk and builds the JSON that announces them.
 * writeVersion stores each asset as a zip or as plain bytes, then reads the file back, so the size
 * and the default MD5 describe what is really on disk. The text it returns goes unchanged into
 * writeServiceConfig, which wraps it in a whole configuration. Nothing is kept between calls.
 */
#include "AssetVersionFixture.h"

#include <cjson/cJSON.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/src/crypto/QXCryptor.h"
#include "support/src/zip/QXZipArchive.h"

namespace fs = std::filesystem;

namespace assetfixture {

// A xorshift generator started from the seed: equal arguments give equal bytes, so a test can
// recompute the expected content instead of storing it.
std::string bytesOf(size_t length, unsigned seed) {
    std::string out(length, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x & 0xff);
    }
    return out;
}

std::string md5Of(const std::string& bytes) {
    return QXCryptor::md5(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string writeVersion(const std::string& filesDir, const std::string& tag, const Version& version) {
    cJSON* section = cJSON_CreateObject();
    cJSON_AddNumberToObject(section, "assets_ver", version.number);
    cJSON* list = cJSON_AddArrayToObject(section, "assets");
    int n = 0;
    for (const Asset& asset : version.assets) {
        // Numbered by position: the first asset of tag "v5" becomes "v5/0.bin", whatever its
        // localPath.
        const std::string name = tag + "/" + std::to_string(n++) + ".bin";
        const std::string path = filesDir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        if (!asset.members.empty()) {
            const std::string staging = filesDir + "/.staging_" + tag;
            fs::create_directories(staging);
            QXZipArchive zip;
            zip.createZipFile(path);
            int m = 0;
            for (const auto& member : asset.members) {
                // Sources get plain numbers because an entry name may hold folders, such as
                // "part2/inner.bin"; the real name is given only to the archive.
                const std::string source = staging + "/" + std::to_string(m++);
                writeFile(source, member.second);
                zip.addFileToZip(source, member.first);
            }
            zip.closeZipFile();
            // Removed only after the archive is closed; the next archive's numbering starts again
            // at 0 in the same folder.
            fs::remove_all(staging);
        } else {
            writeFile(path, asset.bytes);
        }
        const std::string bytes = readFile(path);
        cJSON* item = cJSON_CreateObject();
        // A url or md5 set by the test goes out as it is, even if it doesn't match the file.
        cJSON_AddStringToObject(item, "download_url", (asset.url.empty() ? "/files/" + name : asset.url).c_str());
        cJSON_AddStringToObject(item, "local_path", asset.localPath.c_str());
        cJSON_AddStringToObject(item, "md5", (asset.md5.empty() ? md5Of(bytes) : asset.md5).c_str());
        cJSON_AddNumberToObject(item, "size", static_cast<double>(bytes.size()));
        cJSON_AddBoolToObject(item, "is_zip", !asset.members.empty());
        cJSON_AddItemToArray(list, item);
    }
    char* printed = cJSON_PrintUnformatted(section);
    std::string text = printed;
    cJSON_free(printed);
    cJSON_Delete(section);
    return text;
}

void writeServiceConfig(const std::string& path, const std::string& assetsSection) {
    writeFile(path, "{\"heartbeat_interval\": 60, \"assets\": " + assetsSection + "}\n");
}

}  // namespace assetfixture
