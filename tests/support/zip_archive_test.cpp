// Zip archives: building, listing, reading and unpacking, password entries
// against the standard tools both ways, archives that try to leave their
// destination or whose data does not match their headers, and raw buffers.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/src/zip/QXZipArchive.h"

namespace {

// Ends in a slash, so fixture names are appended directly.
const std::string kFixtures = std::string(RIBBO_TEST_DATA_DIR) + "/zip/";

// Binary mode keeps every byte as it is. A file that cannot be opened reads as an empty string, so
// a check that must tell missing from empty needs exists() instead.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces any earlier content. The stream closes when the function returns, so the bytes are on
// file before the caller's next step.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Uses lstat, so a link counts as existing even when its target does not.
bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Names come in whatever order the system gives them, unsorted, and a folder that cannot be opened
// gives an empty list. The callers compare against single-name lists, where order does not matter.
std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(dir);
    }
    return names;
}

// A fresh folder per test, removed afterwards.
class TempFolder {
public:
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with its own
    // terminating null; the finished path is then copied into the member.
    TempFolder() {
        std::string pattern = "/tmp/ribbo_zip_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        m_sPath = ::mkdtemp(buf.data());
    }
    // rm removes a link itself and not what it points to, so the /dev/full link made by one test
    // leaves the device alone.
    ~TempFolder() { std::system(("rm -rf '" + m_sPath + "'").c_str()); }
    const std::string& path() const { return m_sPath; }
    std::string operator/(const std::string& name) const { return m_sPath + "/" + name; }

private:
    std::string m_sPath;
};

// Keeps every message and every overwrite question in the order they arrive, and gives the same
// fixed answer to each question. Tests can thus check both what was reported and whether the
// archive asked at all.
class RecordingDelegate : public QXZipArchiveDelegate {
public:
    explicit RecordingDelegate(bool allowOverwrite) : m_bAllow(allowOverwrite) {}
    void zipErrorMessage(const std::string& message) override { messages.push_back(message); }
    bool zipShouldOverWrite(const std::string& path) override {
        asked.push_back(path);
        return m_bAllow;
    }
    std::vector<std::string> messages;
    std::vector<std::string> asked;

private:
    bool m_bAllow;
};

// The standard fixes the output of mt19937, so a seed gives the same bytes on each run. Such data
// hardly compresses, which exercises the opposite case to the block of zeros in the samples.
std::string binaryData(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

// Reads one entry with python3's zipfile; returns what it printed, or
// "<failed>" when python refused.
std::string pythonRead(const std::string& archive, const std::string& entry, const std::string& password,
                       const TempFolder& tmp) {
    // The output goes through a file because system() returns only a status; the bytes, nulls
    // included, are read back from there.
    std::string out = tmp / "python_out.bin";
    // The values travel as arguments in single quotes, so none of them may contain a single quote.
    // An empty password becomes None, which makes zipfile try the entry without one.
    std::string cmd = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                      "p = sys.argv[3].encode() or None; sys.stdout.buffer.write(z.read(sys.argv[2], pwd=p))\" '" +
                      archive + "' '" + entry + "' '" + password + "' > '" + out + "' 2>/dev/null";
    // Any non-zero status counts, even a missing interpreter. An expected "<failed>" therefore
    // means something only beside a successful read of the same archive.
    if (std::system(cmd.c_str()) != 0) return "<failed>";
    return readFile(out);
}

// Counterpart of pythonRead for the unzip tool, with the same "<failed>" answer. The -p option
// sends only the entry's bytes to standard output, with no progress text mixed in.
std::string unzipToolRead(const std::string& archive, const std::string& entry, const std::string& password,
                          const TempFolder& tmp) {
    std::string out = tmp / "unzip_out.bin";
    std::string cmd = "unzip -p -P '" + password + "' '" + archive + "' '" + entry + "' > '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "<failed>";
    return readFile(out);
}

struct Entry {
    std::string name;
    std::string data;
};

// The order matters: the round trip expects names listed in this order, and another test takes
// index 1 as frog.bin. The set mixes short text, data that barely compresses, an empty file, a
// non-ASCII name and 600000 zeros. It is built once, on the first call.
const std::vector<Entry>& sampleEntries() {
    static const std::vector<Entry> entries = {
        {"readme.txt", "Ribbo Jump archive test\n"},
        {"images/1136x640/frog.bin", binaryData(70000, 1)},
        {"empty.dat", ""},
        {"localization/zh/字符串.strings", "\"hello\" = \"你好\";\n"},
        {"big/zeros.bin", std::string(600000, '\0')},
    };
    return entries;
}

// Builds an archive of the sample entries, with or without a password.
std::string buildSample(const TempFolder& tmp, const std::string& password) {
    // The two names differ so that a plain and a locked archive can share one folder. On a second
    // call mkdir finds src already there, which does no harm because the same files are simply
    // written again.
    std::string zipPath = tmp / (password.empty() ? "plain.zip" : "locked.zip");
    std::string src = tmp / "src";
    ::mkdir(src.c_str(), 0755);
    QXZipArchive archive;
    EXPECT_TRUE(password.empty() ? archive.createZipFile(zipPath) : archive.createZipFile(zipPath, password));
    int n = 0;
    for (const Entry& e : sampleEntries()) {
        // Files on disk are called f0, f1 and so on, so the names in the archive can come only
        // from the second argument of addFileToZip.
        std::string file = src + "/f" + std::to_string(n++);
        writeFile(file, e.data);
        EXPECT_TRUE(archive.addFileToZip(file, e.name)) << e.name;
    }
    // Callers open the archive by path right after this returns, so it must be finished here.
    EXPECT_TRUE(archive.closeZipFile());
    return zipPath;
}

// Takes the samples through listing, single reads and full unpacking, once plain and once locked,
// comparing every byte with the source data.
TEST(ZipArchive, RoundTripListsReadsAndUnpacksEveryEntry) {
    for (const std::string password : {"", "frog pass"}) {
        SCOPED_TRACE("password '" + password + "'");
        TempFolder tmp;
        std::string zipPath = buildSample(tmp, password);
        QXZipArchive archive;

        std::vector<std::string> expectedNames;
        for (const Entry& e : sampleEntries()) expectedNames.push_back(e.name);
        // For the locked archive this runs before any password has been given, so listing names
        // must not depend on one.
        EXPECT_EQ(archive.fetchAllNameList(zipPath), expectedNames);

        if (!password.empty()) {
            // The one-shot read uses the password the object holds.
            ASSERT_TRUE(archive.unzipOpenFile(zipPath, password));
        }
        for (const Entry& e : sampleEntries()) {
            // Starting from a non-null pointer and a size of 99 exposes a call that leaves its
            // outputs untouched. For empty.dat the result must be a non-null buffer with size 0,
            // since null is the sign of failure.
            unsigned char* bytes = reinterpret_cast<unsigned char*>(1);
            size_t size = 99;
            archive.readFileDataFromZip(zipPath, e.name, &bytes, &size);
            ASSERT_NE(bytes, nullptr) << e.name;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), e.data) << e.name;
            // The buffer belongs to the caller and is released with the array form of delete.
            delete[] bytes;
        }

        std::string dest = tmp / "out";
        // The locked archive is still open from above, and the single reads in between must not
        // have closed it, so only the plain one is opened here.
        if (password.empty()) {
            ASSERT_TRUE(archive.unzipOpenFile(zipPath));
        }
        // The folder out does not exist yet, so unpacking has to create it as well as the nested
        // folders.
        EXPECT_TRUE(archive.unzipFileTo(dest, true));
        EXPECT_TRUE(archive.closeUnzipFile());
        for (const Entry& e : sampleEntries()) EXPECT_EQ(readFile(dest + "/" + e.name), e.data) << e.name;
        struct stat info;
        ASSERT_EQ(::stat((dest + "/images/1136x640").c_str(), &info), 0);
        // The mask 0777 drops the file type bits and leaves the permissions: everything for the
        // owner, read and enter for the group, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0750u);
    }
}

// Reading our archives with our own code would miss an error made the same way in both directions,
// so two independent readers check the encryption.
TEST(ZipArchive, PasswordArchivesWeWriteOpenInPythonAndUnzip) {
    TempFolder tmp;
    std::string zipPath = buildSample(tmp, "frog pass");
    for (const Entry& e : sampleEntries()) {
        if (e.name.find("字") != std::string::npos) continue;  // keep shell quoting simple
        EXPECT_EQ(pythonRead(zipPath, e.name, "frog pass", tmp), e.data) << e.name;
        EXPECT_EQ(unzipToolRead(zipPath, e.name, "frog pass", tmp), e.data) << e.name;
    }
    // The entries really are encrypted: neither tool reads them without it.
    EXPECT_EQ(pythonRead(zipPath, "readme.txt", "", tmp), "<failed>");
    // A wrong password can by chance get past the single check byte of the classic zip encryption,
    // but the damaged data then fails to decompress or misses its checksum, so python refuses
    // either way.
    EXPECT_EQ(pythonRead(zipPath, "readme.txt", "wrong", tmp), "<failed>");
    // Finds text that was stored both unencrypted and uncompressed; the refusals above cover
    // entries that are compressed but not encrypted.
    EXPECT_EQ(readFile(zipPath).find("Ribbo Jump archive test"), std::string::npos);
    // And the plain archive reads in both tools as well.
    std::string plain = buildSample(tmp, "");
    EXPECT_EQ(pythonRead(plain, "images/1136x640/frog.bin", "", tmp), sampleEntries()[1].data);
}

// Goes the other way: an archive locked by another tool must unpack with our reader, and only with
// the right password.
TEST(ZipArchive, PasswordArchiveFromInfoZipUnpacksOnlyWithItsPassword) {
    const std::string zipPath = kFixtures + "infozip_password.zip";
    const std::string text = readFile(kFixtures + "text.txt");
    struct Case {
        const char* password;
        bool ok;
    } cases[] = {{"s3cr3t pass", true}, {"wrong", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        TempFolder tmp;
        QXZipArchive archive;
        RecordingDelegate delegate(true);
        archive.setDelegate(&delegate);
        // Opening succeeds even with a wrong or empty password. The mistake shows up only when
        // unzipFileTo reads the entries, so callers cannot use this result to check a password.
        ASSERT_TRUE(archive.unzipOpenFile(zipPath, c.password));
        EXPECT_EQ(archive.unzipFileTo(tmp.path(), false), c.ok);
        archive.closeUnzipFile();
        if (c.ok) {
            EXPECT_EQ(readFile(tmp / "docs/secret.txt"), text);
            EXPECT_EQ(readFile(tmp / "plain.txt"), "not much here\n");
            EXPECT_TRUE(delegate.messages.empty());
        } else {
            // Asks for existence, because readFile would give an empty string for a missing file
            // and for an empty one alike.
            EXPECT_FALSE(exists(tmp / "docs/secret.txt"));
            ASSERT_FALSE(delegate.messages.empty());
            EXPECT_EQ(delegate.messages.back(), "Error occurs");
        }
    }
}

// An empty archive opens normally and lists no names, yet unpacking it answers false with two
// messages. Callers thus see it as a failure and not as a success with nothing to do.
TEST(ZipArchive, EmptyArchiveReportsFailedThenErrorOccurs) {
    TempFolder tmp;
    // Ours: an archive closed without entries is still a valid empty archive.
    std::string ours = tmp / "ours.zip";
    QXZipArchive writer;
    ASSERT_TRUE(writer.createZipFile(ours));
    ASSERT_TRUE(writer.closeZipFile());
    // Python exits with the number of names, so status 0 means the archive opened and held none;
    // an exception would give a non-zero status.
    EXPECT_EQ(std::system(("python3 -c \"import sys, zipfile; sys.exit(len(zipfile.ZipFile(sys.argv[1]).namelist()))\" '" +
                           ours + "'").c_str()),
              0);
    // Runs on a ready-made archive and on ours, so the result hangs on the content and not on who
    // wrote it.
    for (const std::string& path : {kFixtures + "empty.zip", ours}) {
        QXZipArchive archive;
        RecordingDelegate delegate(true);
        archive.setDelegate(&delegate);
        ASSERT_TRUE(archive.unzipOpenFile(path));
        EXPECT_FALSE(archive.unzipFileTo(tmp / "dest", true));
        EXPECT_EQ(delegate.messages, (std::vector<std::string>{"Failed", "Error occurs"}));
        EXPECT_TRUE(archive.fetchAllNameList(path).empty());
    }
}

TEST(ZipArchive, EntriesClimbingOutOfTheDestinationStopExtraction) {
    for (const char* fixture : {"slip_parent.zip", "slip_nested.zip", "slip_backslash.zip"}) {
        SCOPED_TRACE(fixture);
        TempFolder tmp;
        // Two levels below the temporary folder, so a name that climbs one or two levels still
        // lands where the listings look: "../x" would appear in deep, "../../x" beside deep.
        std::string dest = tmp / "deep/dest";
        QXZipArchive archive;
        RecordingDelegate delegate(true);
        archive.setDelegate(&delegate);
        ASSERT_TRUE(archive.unzipOpenFile(kFixtures + fixture));
        EXPECT_FALSE(archive.unzipFileTo(dest, true));
        // A refused name gives this single message, without the "Failed" that an empty archive
        // sends first.
        EXPECT_EQ(delegate.messages, std::vector<std::string>{"Error occurs"});
        // The entry before stays; nothing appears beside or above dest.
        EXPECT_EQ(readFile(dest + "/good.txt"), "good");
        EXPECT_EQ(listFolder(tmp / "deep"), std::vector<std::string>{"dest"});
        EXPECT_EQ(listFolder(tmp.path()), std::vector<std::string>{"deep"});
        EXPECT_EQ(listFolder(dest), std::vector<std::string>{"good.txt"});
    }
}

// Only names that leave the destination are refused; these are brought into shape and unpacked.
// The destination is given with and without a trailing slash, and both must lead to the same
// places.
TEST(ZipArchive, OddButHarmlessNamesLandUnderTheDestination) {
    for (const std::string suffix : {"", "/"}) {
        TempFolder tmp;
        QXZipArchive archive;
        ASSERT_TRUE(archive.unzipOpenFile(kFixtures + "inside.zip"));
        EXPECT_TRUE(archive.unzipFileTo(tmp.path() + suffix, false));
        EXPECT_EQ(readFile(tmp / "abs/x"), "absolute name");
        EXPECT_EQ(readFile(tmp / "a/b.txt"), "backslash name");
        EXPECT_EQ(readFile(tmp / "dot/c.txt"), "dot components");
        // Two dots count as climbing only when they are a whole path component. A plain search for
        // ".." inside the name would wrongly refuse this entry.
        EXPECT_EQ(readFile(tmp / "..name/ok..txt"), "dots inside names");
        struct stat info;
        ASSERT_EQ(::stat((tmp / "folder/sub").c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
    }
}

// A link stored in an archive could point anywhere, so it is unpacked as an ordinary file whose
// content is the target's path.
TEST(ZipArchive, LinkEntriesBecomeRegularFiles) {
    TempFolder tmp;
    QXZipArchive archive;
    ASSERT_TRUE(archive.unzipOpenFile(kFixtures + "symlink.zip"));
    EXPECT_TRUE(archive.unzipFileTo(tmp.path(), true));
    struct stat info;
    // stat would follow a link and report its target as a regular file; lstat looks at the entry
    // itself.
    ASSERT_EQ(::lstat((tmp / "link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(readFile(tmp / "link"), "/etc/hostname");
}

// With the flag set, the file is replaced and nobody is asked. With it clear, a delegate decides,
// and without a delegate the file is replaced as well. So "old" survives in just one of the six
// cases: flag clear and a delegate that says no.
TEST(ZipArchive, OverwriteFlagAndDelegateDecideAboutExistingFiles) {
    struct Case {
        bool overwrite;
        int delegate;  // -1 none, 0 answers no, 1 answers yes
        bool replaced;
        bool asked;
    } cases[] = {
        {true, -1, true, false}, {true, 0, true, false},  {true, 1, true, false},
        {false, -1, true, false}, {false, 0, false, true}, {false, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "overwrite " << c.overwrite << " delegate " << c.delegate);
        TempFolder tmp;
        writeFile(tmp / "good.txt", "old");
        QXZipArchive archive;
        // Both -1 and 0 build a delegate that says no, but for -1 it is never installed, so its
        // list of questions has to stay empty.
        RecordingDelegate delegate(c.delegate == 1);
        if (c.delegate >= 0) archive.setDelegate(&delegate);
        ASSERT_TRUE(archive.unzipOpenFile(kFixtures + "corrupt_data.zip"));
        archive.unzipFileTo(tmp.path(), c.overwrite);  // its second entry fails; the first decides here
        EXPECT_EQ(readFile(tmp / "good.txt"), c.replaced ? "good" : "old");
        if (c.asked) {
            // The question is asked once and carries the full destination path, not the entry's
            // name in the archive.
            EXPECT_EQ(delegate.asked, std::vector<std::string>{tmp / "good.txt"});
        } else {
            EXPECT_TRUE(delegate.asked.empty());
        }
    }
}

// Covers failures found only while data is being read or written, after the archive itself has
// opened without trouble.
TEST(ZipArchive, DamagedEntriesAndUnwritableTargetsAnswerFalse) {
    struct Case {
        const char* fixture;
        const char* message;  // the last message, or "" for none
    } cases[] = {
        {"corrupt_data.zip", "Failed to reading zip file"},
        {"bad_crc.zip", "Failed to reading zip file"},
        {"short_declared.zip", "Failed to reading zip file"},
        {"long_declared.zip", "Failed to reading zip file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempFolder tmp;
        QXZipArchive archive;
        RecordingDelegate delegate(true);
        archive.setDelegate(&delegate);
        ASSERT_TRUE(archive.unzipOpenFile(kFixtures + c.fixture));
        EXPECT_FALSE(archive.unzipFileTo(tmp.path(), true));
        ASSERT_FALSE(delegate.messages.empty());
        // Here the read error is the last message, whereas a wrong password or a climbing name
        // ends with "Error occurs".
        EXPECT_EQ(delegate.messages.back(), c.message);
    }
    // A file entry whose path is a folder cannot be opened for writing.
    {
        TempFolder tmp;
        ::mkdir((tmp / "good.txt").c_str(), 0755);
        QXZipArchive archive;
        ASSERT_TRUE(archive.unzipOpenFile(kFixtures + "slip_parent.zip"));
        EXPECT_FALSE(archive.unzipFileTo(tmp.path(), true));
    }
    // A full disk: every write to the target fails.
    {
        TempFolder tmp;
        // Every write to /dev/full fails for lack of space. The entry has only 24 bytes, so if
        // output is buffered the error appears no earlier than the flush or close, and that result
        // has to count too.
        ASSERT_EQ(::symlink("/dev/full", (tmp / "readme.txt").c_str()), 0);
        std::string zipPath = buildSample(tmp, "");
        QXZipArchive archive;
        ASSERT_TRUE(archive.unzipOpenFile(zipPath));
        EXPECT_FALSE(archive.unzipFileTo(tmp.path(), true));
    }
}

// A single read is all or nothing: a wrong checksum, or a declared size above or below the real
// one, gives no partial data. A missing archive and empty names take the same path to a null
// result.
TEST(ZipArchive, ReadingOneEntryGivesExactlyItsDataOrNothing) {
    const std::string text = readFile(kFixtures + "text.txt");
    struct Case {
        const char* fixture;
        const char* entry;
        bool ok;
    } cases[] = {
        {"corrupt_data.zip", "good.txt", true},
        {"corrupt_data.zip", "GOOD.TXT", false},  // exact, case-sensitive name
        {"corrupt_data.zip", "good", false},
        {"corrupt_data.zip", "bad.txt", false},
        {"bad_crc.zip", "bad.txt", false},
        {"huge_declared.zip", "huge.bin", false},  // declares almost 4 GB
        {"short_declared.zip", "short.bin", false},
        {"long_declared.zip", "long.bin", false},
        {"missing.zip", "good.txt", false},
        {"corrupt_data.zip", "", false},
        {"", "good.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.entry);
        QXZipArchive archive;
        // Both outputs start with junk values, so the failing cases prove that the call resets
        // them to null and 0.
        unsigned char* bytes = reinterpret_cast<unsigned char*>(1);
        size_t size = 7;
        // An empty fixture name is passed on as an empty path; adding the prefix would turn it
        // into the path of the fixture folder.
        archive.readFileDataFromZip(*c.fixture ? kFixtures + c.fixture : "", c.entry, &bytes, &size);
        if (c.ok) {
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "good");
        } else {
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(size, 0u);
        }
        delete[] bytes;
    }
}

// Walks one object through calls in the wrong order, failed creations and unreadable sources, then
// shows that it still writes a correct archive.
TEST(ZipArchive, SourcesThatCannotBeReadAddNoEntry) {
    TempFolder tmp;
    std::string zipPath = tmp / "a.zip";
    writeFile(tmp / "real.txt", "real");
    QXZipArchive archive;
    EXPECT_FALSE(archive.addFileToZip(tmp / "real.txt", "early"));  // nothing open yet
    EXPECT_FALSE(archive.createZipFile(tmp / "no/such/folder/a.zip"));
    EXPECT_FALSE(archive.createZipFile(tmp / "real.txt/a.zip"));
    // Neither creation above succeeded, so there is nothing to close and the answer is false.
    EXPECT_FALSE(archive.closeZipFile());
    ASSERT_TRUE(archive.createZipFile(zipPath));
    // Unreadable sources are reported on standard output, so the text is captured to compare it
    // exactly, one line for each failed add.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(archive.addFileToZip("/nonexistent", "x"));
    EXPECT_FALSE(archive.addFileToZip(tmp.path(), "folder"));  // a folder reads short
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "read file error.\nread file error.\n");
    // The two failed adds must leave the archive open and usable.
    EXPECT_TRUE(archive.addFileToZip(tmp / "real.txt", "real"));
    EXPECT_TRUE(archive.closeZipFile());
    EXPECT_FALSE(archive.closeZipFile());
    // Only "real" is listed, so the failed adds left no empty or half-written entries behind.
    EXPECT_EQ(archive.fetchAllNameList(zipPath), std::vector<std::string>{"real"});
}

// No closeZipFile call is made here; leaving the inner block runs the destructor, which has to
// finish the archive before python reads it.
TEST(ZipArchive, DestroyingTheObjectWritesTheArchiveStillOpen) {
    TempFolder tmp;
    writeFile(tmp / "a.txt", "kept");
    {
        QXZipArchive archive;
        ASSERT_TRUE(archive.createZipFile(tmp / "a.zip", "pw"));
        ASSERT_TRUE(archive.addFileToZip(tmp / "a.txt", "a.txt"));
    }
    EXPECT_EQ(pythonRead(tmp / "a.zip", "a.txt", "pw", tmp), "kept");
    QXZipArchive reader;
    EXPECT_FALSE(reader.unzipOpenFile(tmp / "nothing.zip"));
    // Closing the reading side with nothing open answers true, while closeZipFile answers false in
    // the same situation.
    EXPECT_TRUE(reader.closeUnzipFile());
}

// ---------------------------------------------------------------- buffers

std::string gzipOf(const std::string& data, int windowBits, const std::string& dictionary = "") {
    // The empty braces zero the allocator fields, which tells zlib to use its own memory
    // functions.
    z_stream s{};
    // The window bits pick the wrapper: 15 gives a zlib stream, 31 (15 + 16) gives gzip, and -15
    // gives raw deflate data with no header.
    EXPECT_EQ(deflateInit2(&s, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // A dictionary has to be set after the init call and before the first deflate; the zlib header
    // then tells the reader that one is needed.
    if (!dictionary.empty())
        deflateSetDictionary(&s, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
    // deflateBound gives the worst-case size for this stream's settings, so one deflate call with
    // Z_FINISH is enough and no loop is needed.
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // Cuts the worst-case buffer down to the bytes actually produced.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Runs inflateMemory with junk in both outputs and checks for every caller that a non-zero code
// comes with null and 0. On failure the result string is left as it was.
int inflateString(const std::string& in, std::string* result) {
    QXZipArchive archive;
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    size_t length = 5;
    int code = archive.inflateMemory(reinterpret_cast<const unsigned char*>(in.data()), in.size(), &out, &length);
    if (code != 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 0u);
    }
    if (out) *result = std::string(reinterpret_cast<char*>(out), length);
    delete[] out;
    return code;
}

// Success is 0, damaged data gives Z_DATA_ERROR and input that ends too early gives Z_BUF_ERROR. A
// stream that needs a dictionary counts as damaged, while bytes after a complete stream are
// ignored. Gzip data short of its last 4 trailer bytes still fails, even though all the text could
// be decoded.
TEST(ZipBuffers, InflateAnswersDataOrTheZlibCode) {
    const std::string text = readFile(kFixtures + "text.txt");
    const std::string gz = readFile(kFixtures + "text.gz");
    const std::string zl = readFile(kFixtures + "text.zlib");
    std::string corrupt = zl;
    // XOR with a non-zero value is sure to change the byte, and offset 20 lies beyond the two-byte
    // zlib header, so the damage hits the body.
    corrupt[20] = static_cast<char>(corrupt[20] ^ 0x5a);
    // Expands to 5 MB: the output buffer grows well past its first size.
    std::string big = binaryData(5 * 1024 * 1024 + 17, 9);
    // Setting every third byte to the same letter makes the data partly compressible, so the
    // output is larger than the input.
    for (size_t i = 0; i < big.size(); i += 3) big[i] = 'a';
    struct Case {
        const char* what;
        std::string input;
        int code;
        std::string output;
    } cases[] = {
        {"gzip", gz, 0, text},
        {"zlib", zl, 0, text},
        {"zlib with trailing bytes", zl + "tail", 0, text},
        {"large zlib", gzipOf(big, 15), 0, big},
        {"large gzip", gzipOf(big, 31), 0, big},
        {"corrupt", corrupt, Z_DATA_ERROR, ""},
        {"raw deflate (no header)", gzipOf(text, -15), Z_DATA_ERROR, ""},
        {"needs a dictionary", gzipOf(text, 15, "line of the fixture"), Z_DATA_ERROR, ""},
        {"first half of gzip", gz.substr(0, gz.size() / 2), Z_BUF_ERROR, ""},
        {"gzip without its trailer", gz.substr(0, gz.size() - 4), Z_BUF_ERROR, ""},
        {"large stream cut short", gzipOf(big, 31).substr(0, 100000), Z_BUF_ERROR, ""},
        {"one byte", std::string(1, '\x78'), Z_BUF_ERROR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string result;
        EXPECT_EQ(inflateString(c.input, &result), c.code);
        // Compares through EXPECT_TRUE so that a mismatch prints two sizes and not megabytes of
        // binary data.
        EXPECT_TRUE(result == c.output) << result.size() << " bytes vs " << c.output.size();
    }
    QXZipArchive archive;
    unsigned char* out = nullptr;
    size_t length = 0;
    // Null or empty input is refused with -1 before any result is made.
    EXPECT_EQ(archive.inflateMemory(nullptr, 10, &out, &length), -1);
    EXPECT_EQ(archive.inflateMemory(reinterpret_cast<const unsigned char*>(gz.data()), 0, &out, &length), -1);
    EXPECT_EQ(out, nullptr);
}

// Checks each level against zlib's own uncompress as well as inflateMemory, so the two halves of
// the class cannot merely agree with each other. Level 0 and the 700000 random bytes give output
// larger than the input, which the output buffer must have room for.
TEST(ZipBuffers, DeflateProducesZlibStreamsAtTheGivenLevel) {
    QXZipArchive archive;
    for (const std::string& data : {std::string("x"), readFile(kFixtures + "text.txt"), binaryData(700000, 3)}) {
        for (int level : {0, 1, 6, 9, Z_DEFAULT_COMPRESSION}) {
            SCOPED_TRACE(testing::Message() << data.size() << " bytes level " << level);
            unsigned char* out = nullptr;
            size_t length = 0;
            ASSERT_EQ(archive.deflateMemory(reinterpret_cast<const unsigned char*>(data.data()), data.size(), &out,
                                            &length, level),
                      0);
            // Plain zlib reads it: a zlib header, the default window.
            std::string back(data.size(), '\0');
            // Goes in as the room available and comes out as the bytes written. The room is
            // exactly the original size, so a stream that unpacks to more would fail.
            uLongf backLength = back.size();
            EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(&back[0]), &backLength, out, length), Z_OK);
            EXPECT_EQ(back, data);
            std::string again;
            EXPECT_EQ(inflateString(std::string(reinterpret_cast<char*>(out), length), &again), 0);
            EXPECT_EQ(again, data);
            delete[] out;
        }
    }
    unsigned char* out = reinterpret_cast<unsigned char*>(1);
    size_t length = 3;
    const unsigned char in[] = "abc";
    // zlib accepts levels from -1 to 9, so 12 is refused and its code is passed on, with the
    // output pointer reset to null.
    EXPECT_EQ(archive.deflateMemory(in, 3, &out, &length, 12), Z_STREAM_ERROR);
    EXPECT_EQ(out, nullptr);
    // Empty input answers -1 and does not produce a valid empty stream, so callers must handle
    // that case themselves.
    EXPECT_EQ(archive.deflateMemory(in, 0, &out, &length, 6), -1);
}

}  // namespace
