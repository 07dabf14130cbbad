// Seeded mutation runs over the zip reader and the buffer inflater. Mutated
// archives must never crash, trip a sanitizer, write outside the destination
// or make anything but folders and regular files; a read entry is whole or
// nothing. Mutated streams must inflate exactly as zlib itself decides.
// Each run is bounded in time (RIBBO_FUZZ_SECONDS, default 2) and prints how
// many inputs it tried.

#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/src/zip/QXZipArchive.h"

namespace {

// Each build must define RIBBO_TEST_DATA_DIR as a string literal; the trailing slash lets a bare
// file name be appended directly.
const std::string kFixtures = std::string(RIBBO_TEST_DATA_DIR) + "/zip/";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Opening for output truncates, so a short archive written over a longer one leaves no old bytes
// behind it.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// atof turns text that is no number into 0, so an unset variable, "abc", "0" and "-3" all end up
// at 2 seconds.
double fuzzSeconds() {
    const char* env = std::getenv("RIBBO_FUZZ_SECONDS");
    double s = env ? std::atof(env) : 2.0;
    return s > 0 ? s : 2.0;
}

int removeOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// FTW_DEPTH hands over a folder after its contents, so remove() finds it empty. FTW_PHYS keeps the
// walk from following symbolic links, so a link is deleted itself and its target is left alone.
void removeTree(const std::string& path) { ::nftw(path.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS); }

// Every path below root, checked to be a folder or a regular file.
void checkTree(const std::string& root, size_t* files) {
    // A folder that cannot be opened counts as empty. The ASSERTs below only leave the current
    // call, so the caller has to ask HasFatalFailure() afterwards.
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return;
    while (dirent* e = ::readdir(dir)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string path = root + "/" + n;
        struct stat info;
        // lstat looks at the entry itself; stat would follow a symbolic link and report the
        // target's type, hiding the link from the check below.
        ASSERT_EQ(::lstat(path.c_str(), &info), 0);
        ASSERT_TRUE(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) << path;
        if (S_ISDIR(info.st_mode)) checkTree(path, files);
        else ++*files;
    }
    ::closedir(dir);
}

// Derives damaged inputs from good ones by stacking small random edits. The seed fixes the whole
// sequence of picks, and the tests draw their own choices from the same generator, so adding or
// removing a pick() call changes every later input.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : m_rng(seed) {}
    std::string mutate(const std::string& in) {
        std::string s = in;
        int edits = 1 + static_cast<int>(pick(4));
        for (int e = 0; e < edits; ++e) {
            // A position inside the string, or 0 when an earlier edit emptied it. Cases 0 to 2
            // test for empty themselves; the others do nothing on an empty string, except case 5,
            // which then inserts its token.
            size_t at = s.empty() ? 0 : pick(s.size());
            switch (pick(7)) {
                case 0:
                    if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1u << pick(8)));
                    break;
                case 1:
                    if (!s.empty()) s[at] = static_cast<char>(pick(256));
                    break;
                case 2:
                    // Removes 1 to 32 bytes but never past the end, which shifts everything behind
                    // and makes stored offsets and sizes disagree with the data.
                    if (!s.empty()) s.erase(at, 1 + pick(std::min<size_t>(32, s.size() - at)));
                    break;
                case 3:
                    // Duplicates 1 to 64 bytes in place; substr makes a copy first and clips it at
                    // the end of the string.
                    s.insert(at, s.substr(at, 1 + pick(64)));
                    break;
                case 4: {  // a header field set to an edge value
                    static const uint32_t values[] = {0, 1, 0x7fffffff, 0xffffffff, 0xfffffff0, 0x10000, 46};
                    uint32_t v = values[pick(7)];
                    size_t width = pick(2) ? 4 : 2;
                    // Lowest byte first, the order zip headers use. With width 2 only the low half
                    // is written: 0xfffffff0 gives F0 FF, and 0x10000 gives two zero bytes. A
                    // field that would run over the end is cut short.
                    for (size_t k = 0; k < width && at + k < s.size(); ++k) s[at + k] = static_cast<char>(v >> (8 * k));
                    break;
                }
                case 5: {  // a signature or a name that climbs out, somewhere
                    static const char* tokens[] = {"PK\x01\x02", "PK\x03\x04", "PK\x05\x06", "../", "..\\", "/"};
                    std::string t = tokens[pick(6)];
                    // Overwrites instead of inserting, so later offsets stay valid. Near the end
                    // the string grows: with 10 bytes and at = 9, a 4-byte signature replaces one
                    // byte and leaves 13.
                    s.replace(at, std::min(t.size(), s.size() - at), t);
                    break;
                }
                case 6:
                    // Cuts the tail off. Since at is below the size, at least one byte goes, and
                    // at = 0 leaves an empty input.
                    s.resize(at);
                    break;
            }
        }
        return s;
    }
    // Returns 0 to n - 1, and 0 for n = 0, where the modulo would divide by zero.
    size_t pick(size_t n) { return n == 0 ? 0 : static_cast<size_t>(m_rng() % n); }

private:
    std::mt19937 m_rng;
};

// Stands in for a user: error messages are dropped because broken inputs are expected here, and
// every overwrite question is answered with yes.
class QuietDelegate : public QXZipArchiveDelegate {
public:
    void zipErrorMessage(const std::string&) override {}
    bool zipShouldOverWrite(const std::string&) override { return true; }
};

// Each round mutates one seed, reads up to eight entries into memory twice, extracts the archive
// into a fresh sandbox and then inspects what appeared on disk.
TEST(ZipFuzz, MutatedArchivesStayInsideTheirDestination) {
    std::string pattern = "/tmp/ribbo_zipfuzz_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated buffer.
    buf.push_back('\0');
    const std::string root = ::mkdtemp(buf.data());
    const std::string sandbox = root + "/sandbox";
    // Two levels below the sandbox, so a name that climbs out by two folders lands in the sandbox
    // itself, where the listing further down notices it.
    const std::string dest = sandbox + "/dest/inner";
    const std::string archivePath = root + "/input.zip";

    // Seeds: every fixture archive plus one password archive of our own.
    std::vector<std::string> seeds;
    for (const char* name : {"inside.zip", "corrupt_data.zip", "infozip_password.zip", "slip_nested.zip",
                             "symlink.zip", "huge_declared.zip"})
        seeds.push_back(readFile(kFixtures + name));
    {
        writeFile(root + "/src.txt", readFile(kFixtures + "text.txt"));
        QXZipArchive writer;
        ASSERT_TRUE(writer.createZipFile(root + "/own.zip", "pw"));
        ASSERT_TRUE(writer.addFileToZip(root + "/src.txt", "a/b/text.txt"));
        ASSERT_TRUE(writer.addFileToZip(root + "/src.txt", "c.txt"));
        // The archive must be closed before it is read back, because a zip's central directory is
        // written last.
        ASSERT_TRUE(writer.closeZipFile());
        seeds.push_back(readFile(root + "/own.zip"));
    }

    Mutator mutator(20261224u);
    // The steady clock ignores changes to the system time. The deadline is checked between inputs
    // only, so the last one may run a little past it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    size_t tried = 0, extracted = 0, filesSeen = 0, entriesRead = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string input = mutator.mutate(seeds[mutator.pick(seeds.size())]);
        writeFile(archivePath, input);
        ++tried;

        // A new reader for every input, so no state left by one damaged archive can affect the
        // next.
        QXZipArchive archive;
        QuietDelegate delegate;
        archive.setDelegate(&delegate);
        std::vector<std::string> names = archive.fetchAllNameList(archivePath);
        if (!names.empty()) archive.unzipOpenFile(archivePath, "pw");  // the password for the one-shot reads
        // At most eight entries per archive, so one with a long name list does not use up the time
        // of the others.
        for (size_t i = 0; i < names.size() && i < 8; ++i) {
            unsigned char* bytes = nullptr;
            size_t size = 0;
            archive.readFileDataFromZip(archivePath, names[i], &bytes, &size);
            if (bytes) {
                ++entriesRead;
                // Whole or nothing: reading again gives the same bytes.
                unsigned char* again = nullptr;
                size_t againSize = 0;
                archive.readFileDataFromZip(archivePath, names[i], &again, &againSize);
                ASSERT_EQ(againSize, size);
                ASSERT_TRUE(again != nullptr && std::memcmp(again, bytes, size) == 0);
                delete[] again;
            } else {
                // A failed read must leave the size at 0 as well as the pointer at null.
                ASSERT_EQ(size, 0u);
            }
            // The reader hands over a new[] buffer that belongs to the caller; deleting null after
            // a failed read does nothing.
            delete[] bytes;
        }
        archive.closeUnzipFile();

        ::mkdir(sandbox.c_str(), 0755);
        // Half of the rounds use the password own.zip was written with and half another one, so
        // its entries also meet a wrong password.
        if (archive.unzipOpenFile(archivePath, mutator.pick(2) ? "pw" : "s3cr3t pass")) {
            // Extraction may fail halfway and still leave files, so the checks below run whatever
            // it returns.
            if (archive.unzipFileTo(dest, true)) ++extracted;
            archive.closeUnzipFile();
        }
        // Nothing but dest below the sandbox, and only folders and files.
        DIR* dir = ::opendir(sandbox.c_str());
        ASSERT_NE(dir, nullptr);
        while (dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            ASSERT_TRUE(n == "." || n == ".." || n == "dest") << "wrote " << n << " outside";
        }
        ::closedir(dir);
        checkTree(sandbox, &filesSeen);
        // A failed ASSERT inside checkTree does not end this test by itself. The input is saved
        // one level above root, because removeTree(root) would otherwise delete it too.
        if (HasFatalFailure()) {
            writeFile(root + "/../ribbo_zipfuzz_failure.zip", input);
            break;
        }
        // Every round starts without a sandbox, so a stray file can only come from the current
        // input.
        removeTree(sandbox);
    }
    removeTree(root);
    std::printf("zip reader: %zu archives tried, %zu extracted whole, %zu files written, %zu entries read\n", tried,
                extracted, filesSeen, entriesRead);
    EXPECT_GT(tried, 0u);
}

// Lies outside the range of zlib's return codes, so it cannot be mistaken for one of them.
const int kTooLarge = 1000;

// zlib's own verdict on a stream: the whole output, or the code.
int referenceInflate(const std::string& in, std::string* out) {
    z_stream s{};
    // 47 is 32 + 15: the largest window, with the gzip or zlib header detected automatically.
    if (inflateInit2(&s, 47) != Z_OK) return Z_MEM_ERROR;
    // Static, so the 8 MiB are allocated once and not for each of the many inputs.
    static std::string buffer(8u << 20, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(&buffer[0]);
    s.avail_out = static_cast<uInt>(buffer.size());
    // One call with Z_FINISH either completes the stream or stops for lack of input or output
    // space; the cases below tell these apart.
    int code = inflate(&s, Z_FINISH);
    size_t produced = s.total_out;
    inflateEnd(&s);
    if (code == Z_STREAM_END) {
        out->assign(buffer.data(), produced);
        return Z_OK;
    }
    // A full output buffer means zlib has not decided yet, so the caller skips this input instead
    // of comparing.
    if (code == Z_BUF_ERROR && s.avail_out == 0) return kTooLarge;
    // A preset dictionary is never supplied, so a stream that asks for one counts as bad data.
    if (code == Z_NEED_DICT) return Z_DATA_ERROR;
    return code;  // Z_BUF_ERROR: the input ended first
}

TEST(ZipFuzz, MutatedStreamsInflateAsZlibDecides) {
    std::vector<std::string> seeds = {readFile(kFixtures + "text.gz"), readFile(kFixtures + "text.zlib")};
    {
        // Highly compressible: small mutated inputs can expand far past the
        // first output buffer.
        QXZipArchive archive;
        std::string zeros(600000, '\0');
        unsigned char* out = nullptr;
        size_t length = 0;
        ASSERT_EQ(archive.deflateMemory(reinterpret_cast<const unsigned char*>(zeros.data()), zeros.size(), &out,
                                        &length, 9),
                  0);
        seeds.emplace_back(reinterpret_cast<char*>(out), length);
        delete[] out;
    }
    Mutator mutator(4242u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    size_t tried = 0, inflated = 0;
    QXZipArchive archive;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string input = mutator.mutate(seeds[mutator.pick(seeds.size())]);
        ++tried;
        std::string expected;
        // Empty input has a fixed expected code of -1 and does not go through zlib.
        int expectedCode = input.empty() ? -1 : referenceInflate(input, &expected);
        if (expectedCode == kTooLarge) continue;
        // Both outputs start with junk values, so the checks for null and 0 after a failure prove
        // that inflateMemory reset them.
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        size_t length = 1;
        int code = archive.inflateMemory(reinterpret_cast<const unsigned char*>(input.data()), input.size(), &out,
                                         &length);
        ASSERT_EQ(code, expectedCode);
        if (code == 0) {
            ++inflated;
            ASSERT_TRUE(out != nullptr);
            // The lengths are compared first, which keeps memcmp inside both buffers.
            ASSERT_EQ(length, expected.size());
            ASSERT_EQ(std::memcmp(out, expected.data(), length), 0);
        } else {
            ASSERT_EQ(out, nullptr);
            ASSERT_EQ(length, 0u);
        }
        delete[] out;
    }
    std::printf("inflate: %zu streams tried, %zu inflated\n", tried, inflated);
    EXPECT_GT(tried, 0u);
}

}  // namespace
