#pragma once
// Zip archives and raw zlib buffers for the support library: build an archive
// from files, unpack one below a folder, read one entry into memory, list the
// entry names, inflate or deflate a memory buffer.
//
// Password archives use the classic zip encryption, readable and writable by
// the common zip tools. Extraction never writes outside its destination
// folder: an entry whose name has a ".." component stops it with false.
// Every failure answers false, an error code or an empty result; nothing
// throws.

#include <cstddef>
#include <string>
#include <vector>

struct zip;

class QXZipArchiveDelegate {
public:
    virtual ~QXZipArchiveDelegate() = default;
    // An error text: "Failed", "Error occurs", "Error occurs while getting
    // file info" or "Failed to reading zip file".
    virtual void zipErrorMessage(const std::string& message) = 0;
    // Whether the existing file at path may be replaced.
    virtual bool zipShouldOverWrite(const std::string& path) = 0;
};

class QXZipArchive {
public:
    QXZipArchive();
    // Closes (and so writes) an archive still open for writing and releases
    // one still open for reading.
    virtual ~QXZipArchive();
    QXZipArchive(const QXZipArchive&) = delete;
    QXZipArchive& operator=(const QXZipArchive&) = delete;

    // Writing. The one-argument form keeps the current password.
    bool createZipFile(const std::string& path);
    bool createZipFile(const std::string& path, const std::string& password);
    // Reads the whole source file now; false (and no entry) when it cannot be
    // read whole. The entry is deflated at the default level, encrypted when a
    // password is set, and stamped with the current time.
    bool addFileToZip(const std::string& sourceFile, const std::string& entryName);
    // Writes the archive out; false when none is open or writing it failed.
    bool closeZipFile();

    // Reading. The one-argument form keeps the current password.
    bool unzipOpenFile(const std::string& path);
    bool unzipOpenFile(const std::string& path, const std::string& password);
    // Extracts every entry below destination; true only when every entry was
    // written whole (declined overwrites are skipped, not failures).
    bool unzipFileTo(const std::string& destination, bool overwrite);
    bool closeUnzipFile();

    // One-shot operations, independent of the open handles. Buffers are
    // allocated with new[] and released by the caller with delete[].
    // bytes/size are none/0 unless the entry was read whole with a good CRC.
    void readFileDataFromZip(const std::string& zipPath, const std::string& entryName,
                             unsigned char** bytes, size_t* size);
    std::vector<std::string> fetchAllNameList(const std::string& zipPath);
    // 0 on success; -1 for no input; a zlib code otherwise (-5 for a stream
    // cut short, -4 when the output cannot be allocated); out is none then.
    int inflateMemory(const unsigned char* in, size_t inLength, unsigned char** out, size_t* outLength);
    int deflateMemory(const unsigned char* in, size_t inLength, unsigned char** out, size_t* outLength,
                      int level);

    void setDelegate(QXZipArchiveDelegate* delegate) { m_pDelegate = delegate; }
    void outputErrorMessage(const std::string& message);
    bool overWrite(const std::string& path);

private:
    bool closeUnzipFileKeepingPassword();

    struct zip* m_pZipFile = nullptr;
    struct zip* m_pUnzipFile = nullptr;
    std::string m_sZipPath;
    std::string m_sPassword;
    QXZipArchiveDelegate* m_pDelegate = nullptr;
};
