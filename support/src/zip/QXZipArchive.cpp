#include "support/src/zip/QXZipArchive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

const char* const kNoFirstEntry = "Failed";
const char* const kCannotOpenEntry = "Error occurs";
const char* const kNoEntryInfo = "Error occurs while getting file info";
const char* const kReadFailed = "Failed to reading zip file";

const size_t kCopyPiece = 4096;
const size_t kFirstBufferSize = 262144;
// zlib counts output in unsigned int; the buffer never outgrows that.
const size_t kMaxBufferSize = static_cast<size_t>(UINT_MAX) < SIZE_MAX ? UINT_MAX : SIZE_MAX;

// The empty archive: an end-of-central-directory record and nothing else.
const unsigned char kEmptyArchive[22] = {'P', 'K', 5, 6};

void printReadFileError() {
    std::printf("read file error.\n");
    std::fflush(stdout);
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Every missing level of path, each with 0750; existing levels are kept.
void createFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (path[i - 1] == '/') continue;
        ::mkdir(path.substr(0, i).c_str(), 0750);
    }
}

// True when one "/"-separated component of name is exactly "..".
bool climbsOut(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

zip_t* openForReading(const std::string& path) {
    if (path.empty()) return nullptr;
    int error = 0;
    return zip_open(path.c_str(), ZIP_RDONLY, &error);
}

// Opens an entry for reading. Entries whose compression or encryption
// method the library cannot handle are refused here, before the library's
// own open (whose refusal of an unknown encryption method leaks memory).
zip_file_t* openEntry(zip_t* archive, zip_uint64_t index, const std::string& password) {
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive, index, 0, &info) != 0) return nullptr;
    if ((info.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(info.comp_method, 0))
        return nullptr;
    if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE &&
        !zip_encryption_method_supported(info.encryption_method, 0))
        return nullptr;
    return zip_fopen_index_encrypted(archive, index, 0, password.empty() ? nullptr : password.c_str());
}

// Grows a new[] buffer to newSize keeping the first used bytes.
bool growBuffer(unsigned char*& buffer, size_t used, size_t newSize) {
    unsigned char* bigger = new (std::nothrow) unsigned char[newSize];
    if (!bigger) return false;
    if (used > 0) std::memcpy(bigger, buffer, used);
    delete[] buffer;
    buffer = bigger;
    return true;
}

// Feeds input to zlib in pieces zlib's unsigned int counts can hold.
void refill(z_stream& stream, const unsigned char*& next, size_t& left) {
    if (stream.avail_in > 0 || left == 0) return;
    size_t piece = left < UINT_MAX ? left : UINT_MAX;
    stream.next_in = const_cast<Bytef*>(next);
    stream.avail_in = static_cast<uInt>(piece);
    next += piece;
    left -= piece;
}

// Makes room for more output: the first buffer, then doubling. Answers
// Z_OK or Z_MEM_ERROR when the buffer cannot grow.
int makeRoom(z_stream& stream, unsigned char*& buffer, size_t& capacity) {
    size_t used = capacity - stream.avail_out;
    if (capacity > kMaxBufferSize / 2) return Z_MEM_ERROR;
    size_t newSize = capacity == 0 ? kFirstBufferSize : capacity * 2;
    if (newSize > kMaxBufferSize) return Z_MEM_ERROR;
    if (!growBuffer(buffer, used, newSize)) return Z_MEM_ERROR;
    capacity = newSize;
    stream.next_out = buffer + used;
    stream.avail_out = static_cast<uInt>(newSize - used);
    return Z_OK;
}

}  // namespace

QXZipArchive::QXZipArchive() = default;

QXZipArchive::~QXZipArchive() {
    if (m_pZipFile) closeZipFile();
    // A read handle still open is released too (it holds the file open).
    if (m_pUnzipFile) zip_discard(m_pUnzipFile);
}

void QXZipArchive::outputErrorMessage(const std::string& message) {
    if (m_pDelegate) m_pDelegate->zipErrorMessage(message);
}

bool QXZipArchive::overWrite(const std::string& path) {
    return m_pDelegate ? m_pDelegate->zipShouldOverWrite(path) : true;
}

// ---------------------------------------------------------------- writing

bool QXZipArchive::createZipFile(const std::string& path) {
    if (m_pZipFile) closeZipFile();
    if (path.empty()) return false;
    // The archive is only written when closed: a folder that cannot take it
    // fails here, at once, rather than at the end.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(folder.c_str(), W_OK | X_OK) != 0)
        return false;
    int error = 0;
    // The archive is written out by closeZipFile (to a temporary file that
    // then replaces whatever was at path).
    m_pZipFile = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (m_pZipFile) m_sZipPath = path;
    return m_pZipFile != nullptr;
}

bool QXZipArchive::createZipFile(const std::string& path, const std::string& password) {
    m_sPassword = password;
    return createZipFile(path);
}

bool QXZipArchive::addFileToZip(const std::string& sourceFile, const std::string& entryName) {
    if (!m_pZipFile) return false;
    FILE* file = std::fopen(sourceFile.c_str(), "rb");
    if (!file) {
        printReadFileError();
        return false;
    }
    struct stat info;
    if (::fstat(fileno(file), &info) != 0 || info.st_size < 0 ||
        static_cast<unsigned long long>(info.st_size) > SIZE_MAX - 1) {
        std::fclose(file);
        printReadFileError();
        return false;
    }
    size_t size = static_cast<size_t>(info.st_size);
    // malloc: the archive takes the buffer over and frees it with free().
    unsigned char* data = static_cast<unsigned char*>(std::malloc(size > 0 ? size : 1));
    size_t got = data ? std::fread(data, 1, size, file) : 0;
    bool readWhole = data && got == size && !std::ferror(file);
    std::fclose(file);
    if (!readWhole) {
        std::free(data);
        printReadFileError();
        return false;
    }

    if (size == 0) {
        std::free(data);  // an empty source is never handed over
        data = nullptr;
    }
    zip_source_t* source = zip_source_buffer(m_pZipFile, data, size, data ? 1 : 0);
    if (!source) {
        std::free(data);
        return false;
    }
    zip_int64_t index = zip_file_add(m_pZipFile, entryName.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);  // frees data
        return false;
    }
    zip_uint64_t at = static_cast<zip_uint64_t>(index);
    bool ok = zip_set_file_compression(m_pZipFile, at, ZIP_CM_DEFLATE, 0) == 0 &&
              zip_file_set_mtime(m_pZipFile, at, std::time(nullptr), 0) == 0;
    if (ok && !m_sPassword.empty())
        ok = zip_file_set_encryption(m_pZipFile, at, ZIP_EM_TRAD_PKWARE, m_sPassword.c_str()) == 0;
    if (!ok) zip_delete(m_pZipFile, at);
    return ok;
}

bool QXZipArchive::closeZipFile() {
    m_sPassword.clear();
    if (!m_pZipFile) return false;
    zip_t* archive = m_pZipFile;
    m_pZipFile = nullptr;
    std::string path;
    path.swap(m_sZipPath);
    bool empty = zip_get_num_entries(archive, 0) == 0;
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    if (!empty) return true;
    // An archive without entries is still written, as an empty archive.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(kEmptyArchive, 1, sizeof kEmptyArchive, file) == sizeof kEmptyArchive;
    return std::fclose(file) == 0 && written;
}

// ---------------------------------------------------------------- reading

bool QXZipArchive::unzipOpenFile(const std::string& path) {
    if (m_pUnzipFile) closeUnzipFileKeepingPassword();
    m_pUnzipFile = openForReading(path);
    return m_pUnzipFile != nullptr;
}

bool QXZipArchive::unzipOpenFile(const std::string& path, const std::string& password) {
    m_sPassword = password;
    return unzipOpenFile(path);
}

bool QXZipArchive::closeUnzipFileKeepingPassword() {
    if (!m_pUnzipFile) return true;
    zip_t* archive = m_pUnzipFile;
    m_pUnzipFile = nullptr;
    // Opened read-only: closing writes nothing and cannot fail in practice.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

bool QXZipArchive::closeUnzipFile() {
    m_sPassword.clear();
    return closeUnzipFileKeepingPassword();
}

bool QXZipArchive::unzipFileTo(const std::string& destination, bool overwrite) {
    if (!m_pUnzipFile) {
        outputErrorMessage(kNoFirstEntry);
        outputErrorMessage(kCannotOpenEntry);
        return false;
    }
    zip_int64_t count = zip_get_num_entries(m_pUnzipFile, 0);
    if (count <= 0) {
        // No first entry, and so no entry to open either.
        outputErrorMessage(kNoFirstEntry);
        outputErrorMessage(kCannotOpenEntry);
        return false;
    }
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_uint64_t index = static_cast<zip_uint64_t>(i);
        zip_file_t* entry = openEntry(m_pUnzipFile, index, m_sPassword);
        if (!entry) {
            outputErrorMessage(kCannotOpenEntry);
            return false;
        }
        const char* rawName = zip_get_name(m_pUnzipFile, index, ZIP_FL_ENC_RAW);
        if (!rawName) {
            outputErrorMessage(kNoEntryInfo);
            zip_fclose(entry);
            return false;
        }
        std::string name = rawName;
        bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        for (char& c : name)
            if (c == '\\') c = '/';
        // Outside names decide paths: nothing may land outside destination.
        if (climbsOut(name)) {
            outputErrorMessage(kCannotOpenEntry);
            zip_fclose(entry);
            return false;
        }

        std::string fullPath = destination;
        if (!(!destination.empty() && destination.back() == '/') && !(!name.empty() && name.front() == '/'))
            fullPath += "/";
        fullPath += name;

        if (isFolder) {
            createFolders(fullPath);
        } else {
            size_t slash = fullPath.rfind('/');
            if (slash != std::string::npos && slash > 0) createFolders(fullPath.substr(0, slash));
        }

        bool skip = !isFolder && !overwrite && isRegularFile(fullPath) && !overWrite(fullPath);
        bool entryOk = true;
        if (!isFolder && !skip) {
            // Always a regular file: an entry marked as a link gets its
            // bytes written, never a link made.
            FILE* out = std::fopen(fullPath.c_str(), "wb");
            if (!out) {
                entryOk = false;
            } else {
                unsigned char piece[kCopyPiece];
                bool readError = false;
                bool writeError = false;
                zip_uint64_t copied = 0;
                for (;;) {
                    zip_int64_t got = zip_fread(entry, piece, sizeof piece);
                    if (got < 0) {
                        readError = true;  // includes a CRC mismatch at the end
                        break;
                    }
                    if (got == 0) {
                        // The data must also end where its header says.
                        zip_stat_t info;
                        readError = zip_stat_index(m_pUnzipFile, index, 0, &info) != 0 ||
                                    ((info.valid & ZIP_STAT_SIZE) && info.size != copied);
                        break;
                    }
                    copied += static_cast<zip_uint64_t>(got);
                    if (std::fwrite(piece, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
                        writeError = true;
                        break;
                    }
                }
                if (std::fclose(out) != 0) writeError = true;
                if (readError) outputErrorMessage(kReadFailed);
                entryOk = !readError && !writeError;
            }
        }
        if (zip_fclose(entry) != 0 && !isFolder && !skip) entryOk = false;
        if (!entryOk) return false;  // entries written before stay
    }
    return true;
}

// ---------------------------------------------------------------- one-shot

void QXZipArchive::readFileDataFromZip(const std::string& zipPath, const std::string& entryName,
                                       unsigned char** bytes, size_t* size) {
    if (bytes) *bytes = nullptr;
    if (size) *size = 0;
    if (!bytes || !size || zipPath.empty() || entryName.empty()) return;
    zip_t* archive = openForReading(zipPath);
    if (!archive) return;

    unsigned char* data = nullptr;
    size_t used = 0;
    bool ok = false;
    zip_int64_t index = zip_name_locate(archive, entryName.c_str(), ZIP_FL_ENC_RAW);
    zip_stat_t info;
    zip_stat_init(&info);
    if (index >= 0 && zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info) == 0 &&
        (info.valid & ZIP_STAT_SIZE) && info.size < SIZE_MAX) {
        zip_file_t* entry = openEntry(archive, static_cast<zip_uint64_t>(index), m_sPassword);
        if (entry) {
            // The declared size is outside input: the buffer grows with the
            // data actually produced and never past the declared size.
            size_t declared = static_cast<size_t>(info.size);
            size_t capacity = 0;
            bool failed = false;
            while (used < declared) {
                if (used == capacity) {
                    size_t next = capacity == 0 ? 65536 : capacity * 2;
                    if (next < capacity || next > declared) next = declared;
                    if (!growBuffer(data, used, next)) {
                        failed = true;
                        break;
                    }
                    capacity = next;
                }
                zip_int64_t got = zip_fread(entry, data + used, capacity - used);
                if (got <= 0) {
                    failed = true;  // error, or the data ended short
                    break;
                }
                used += static_cast<size_t>(got);
            }
            if (!failed && declared == 0) {
                data = new (std::nothrow) unsigned char[1];
                failed = data == nullptr;
            }
            // The data must end exactly at the declared size; the final read
            // also checks the CRC.
            if (!failed) {
                unsigned char extra;
                failed = zip_fread(entry, &extra, 1) != 0;
            }
            if (zip_fclose(entry) != 0) failed = true;
            ok = !failed;
        }
    }
    zip_discard(archive);
    if (!ok) {
        delete[] data;
        return;
    }
    *bytes = data;
    *size = used;
}

std::vector<std::string> QXZipArchive::fetchAllNameList(const std::string& zipPath) {
    std::vector<std::string> names;
    zip_t* archive = openForReading(zipPath);
    if (!archive) return names;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name) break;
        names.emplace_back(name);
    }
    zip_discard(archive);
    return names;
}

int QXZipArchive::inflateMemory(const unsigned char* in, size_t inLength, unsigned char** out, size_t* outLength) {
    if (out) *out = nullptr;
    if (outLength) *outLength = 0;
    if (!in || inLength == 0 || !out || !outLength) return -1;

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // 47 = 15 + 32: a zlib or a gzip header, found automatically.
    int result = inflateInit2(&stream, 47);
    if (result != Z_OK) return result;

    unsigned char* buffer = nullptr;
    size_t capacity = 0;
    const unsigned char* next = in;
    size_t left = inLength;
    for (;;) {
        if (stream.avail_out == 0) {
            result = makeRoom(stream, buffer, capacity);
            if (result != Z_OK) break;
        }
        refill(stream, next, left);
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            result = Z_OK;
            break;
        }
        if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
        if (result != Z_OK && result != Z_BUF_ERROR) break;
        // Room left yet no progress possible: the input ended before the
        // stream did.
        if (stream.avail_out > 0 && stream.avail_in == 0 && left == 0) {
            result = Z_BUF_ERROR;
            break;
        }
    }
    size_t produced = capacity - stream.avail_out;
    int ended = inflateEnd(&stream);
    if (result == Z_OK && ended != Z_OK) result = ended;
    if (result != Z_OK) {
        delete[] buffer;
        return result;
    }
    *out = buffer;
    *outLength = produced;
    return Z_OK;
}

int QXZipArchive::deflateMemory(const unsigned char* in, size_t inLength, unsigned char** out, size_t* outLength,
                                int level) {
    if (out) *out = nullptr;
    if (outLength) *outLength = 0;
    if (!in || inLength == 0 || !out || !outLength) return -1;

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    int result = deflateInit(&stream, level);
    if (result != Z_OK) return result;

    unsigned char* buffer = nullptr;
    size_t capacity = 0;
    const unsigned char* next = in;
    size_t left = inLength;
    for (;;) {
        if (stream.avail_out == 0) {
            result = makeRoom(stream, buffer, capacity);
            if (result != Z_OK) break;
        }
        refill(stream, next, left);
        result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            result = Z_OK;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) break;
    }
    size_t produced = capacity - stream.avail_out;
    int ended = deflateEnd(&stream);
    if (result == Z_OK && ended != Z_OK) result = ended;
    if (result != Z_OK) {
        delete[] buffer;
        return result;
    }
    *out = buffer;
    *outLength = produced;
    return Z_OK;
}
