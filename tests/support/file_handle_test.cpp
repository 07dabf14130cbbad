// The file service on absolute paths and its path arithmetic. Relative paths
// (the package's assets through the host) are covered by the JVM tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/src/file/QXFileHandle.h"

namespace {

// Checks one shared file service in two ways. The path tests run tables of strings through it and
// need no files, while most of the file system tests work inside a temporary folder of their own
// that is removed when the test ends. Results on disk are often verified with plain streams, stat
// or lstat, so an error in the service's own queries cannot hide one in its writing or removing.
QXFileHandle* fh() { return QXFileHandle::sharedHandle(); }

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/qxfile_XXXXXX";
        char* made = ::mkdtemp(pattern);
        // If the folder could not be made, the path stays empty, and the destructor then skips the
        // removal.
        if (made) m_sPath = made;
    }
    ~TempDir() {
        if (!m_sPath.empty()) std::system(("rm -rf '" + m_sPath + "'").c_str());
    }
    const std::string& path() const { return m_sPath; }
    // Joins with plain string operations and not through the service, so expected paths do not
    // depend on the code being tested.
    std::string operator/(const std::string& name) const { return m_sPath + "/" + name; }

private:
    std::string m_sPath;
};

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before the next line of a test.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory entries come in no defined order, so listings of several names are sorted before they
// are compared.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

using Pieces = std::vector<std::string>;

TEST(FilePaths, RelativeAndAbsoluteTests) {
    // An empty path is neither relative nor absolute, so one test is not simply the negation of
    // the other.
    EXPECT_FALSE(fh()->isRelativePath(""));
    EXPECT_FALSE(fh()->isAbsolutePath(""));
    EXPECT_TRUE(fh()->isAbsolutePath("/a"));
    EXPECT_TRUE(fh()->isRelativePath("a/b"));
    EXPECT_FALSE(fh()->isRelativePath("/a"));
}

TEST(FilePaths, Components) {
    // A leading separator becomes a piece of its own, trailing ones are dropped, and a double one
    // inside leaves an empty piece: "a//b" gives "a", "", "b". The empty path answers like "/".
    struct Case {
        const char* path;
        Pieces pieces;
    } cases[] = {
        {"/a/b/", {"/", "a", "b"}}, {"a//b", {"a", "", "b"}}, {"", {"/"}},  {"/", {"/"}},
        {"a", {"a"}},               {"a/b//", {"a", "b"}},    {"//", {"/"}},
    };
    for (const Case& c : cases) EXPECT_EQ(fh()->pathComponents(c.path), c.pieces) << c.path;
}

TEST(FilePaths, LastComponentAndExtension) {
    EXPECT_EQ(fh()->lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(fh()->lastPathComponent("/"), "/");
    // Only the last component counts, so the dot in "/a.b/c" is ignored. The text after its last
    // dot is the extension, even when that dot comes first, as in ".hidden".
    struct Case {
        const char* path;
        const char* extension;
    } cases[] = {{"archive.tar.gz", "gz"}, {"noext", ""}, {"/a.b/c", ""}, {"x/.hidden", "hidden"}, {"a.", ""}};
    for (const Case& c : cases) EXPECT_EQ(fh()->pathExtension(c.path), c.extension) << c.path;
}

TEST(FilePaths, DeletingTheLastComponent) {
    // The result keeps its trailing separator, and one at the end of the input does not count as a
    // component: "/a/b/" loses "b" and gives "/a/". A single relative name leaves nothing.
    struct Case {
        const char* path;
        const char* result;
    } cases[] = {{"/a/b/c", "/a/b/"}, {"a", ""}, {"/", "/"}, {"/a/b/", "/a/"}, {"a/b", "a/"}, {"/x", "/"}};
    for (const Case& c : cases) EXPECT_EQ(fh()->pathByDeletingLastComponen(c.path), c.result) << c.path;
}

TEST(FilePaths, Joining) {
    // The seam gets exactly one separator, whichever side brings it, and a trailing one on the
    // tail is dropped. Doubled separators inside the base stay, and an empty base adds no leading
    // separator, so "" and "x" give "x".
    struct Case {
        const char* base;
        const char* tail;
        const char* result;
    } cases[] = {
        {"/data/x/", "y", "/data/x/y"}, {"a", "/b", "a/b"},   {"/", "x", "/x"},        {"", "x", "x"},
        {"a/", "", "a/"},               {"/a", "b/c/", "/a/b/c"}, {"a//b", "c", "a//b/c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fh()->pathByAppendingComponent(c.base, c.tail), c.result) << c.base << " + " << c.tail;
}

TEST(FileSystem, WriteReadAppendAndSizes) {
    TempDir dir;
    const std::string path = dir / "deep/er/file.bin";
    EXPECT_TRUE(fh()->createFile(path, "hello", 5));  // creates the folders on the way
    EXPECT_TRUE(fh()->isFile(path));
    EXPECT_FALSE(fh()->isFolder(path));
    EXPECT_TRUE(fh()->isFolder(dir / "deep/er"));
    EXPECT_EQ(fh()->getFileSize(path), 5);

    // The last argument chooses appending. The answer counts the bytes of this call, 6, not the 11
    // the file then holds.
    EXPECT_EQ(fh()->writeFileData(path, " world", 6, true), 6u);
    EXPECT_EQ(readText(path), "hello world");
    // Without appending the old content is cut off: the result is "new", not "newlo world".
    EXPECT_EQ(fh()->writeFileData(path, "new", 3, false), 3u);
    EXPECT_EQ(readText(path), "new");

    char buffer[16] = {};
    EXPECT_EQ(fh()->readFileData(path, buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ne");
    EXPECT_EQ(fh()->readFileData(path), "new");

    EXPECT_TRUE(fh()->createFile(dir / "empty", nullptr, 0));
    // Checked separately because a size of 0 proves nothing by itself: a missing file also answers
    // 0.
    EXPECT_TRUE(fh()->isFile(dir / "empty"));
    EXPECT_EQ(fh()->getFileSize(dir / "empty"), 0);
}

TEST(FileSystem, FailuresAnswerFalseOrZeroAndSayReadFileError) {
    TempDir dir;
    char buffer[4];
    testing::internal::CaptureStdout();
    EXPECT_EQ(fh()->readFileData(dir / "missing", buffer, sizeof buffer), 0u);
    // Ends the capture, which has to happen before another can begin, since gtest allows one
    // stdout capture at a time.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("read file error.\n"), std::string::npos);

    EXPECT_EQ(fh()->getFileSize(dir / "missing"), 0);
    EXPECT_FALSE(fh()->isPathExist(dir / "missing"));
    EXPECT_EQ(fh()->writeFileData("", "x", 1, false), 0u);
    // Writing is for absolute paths only.
    EXPECT_FALSE(fh()->createFile("relative/file", "x", 1));
    EXPECT_EQ(fh()->writeFileData("relative/file", "x", 1, true), 0u);
    EXPECT_FALSE(fh()->createFolder("relative"));
    EXPECT_FALSE(fh()->removeFile("relative"));

    // A folder cannot be opened as a file.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(fh()->createFile(dir.path(), "x", 1));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("read file error."), std::string::npos);
}

TEST(FileSystem, CreateFolderAnswersWhetherTheLastFolderWasMade) {
    TempDir dir;
    const std::string path = dir / "a/b/c";
    EXPECT_TRUE(fh()->createFolder(path));
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Tests that no permission bit outside 0750 is set: 0755 would leave 0005 and fail. Equality
    // is not asked for, because the process umask may take further bits away.
    EXPECT_EQ(info.st_mode & 0777 & ~0750, 0u);
    writeText(path + "/keep", "k");
    EXPECT_FALSE(fh()->createFolder(path));  // already there: false, nothing changed
    EXPECT_EQ(readText(path + "/keep"), "k");
    // One name of 1100 characters is longer than the 255 bytes Linux file systems commonly allow,
    // so the folder cannot be made.
    EXPECT_FALSE(fh()->createFolder("/" + std::string(1100, 'x')));
}

TEST(FileSystem, RemoveFolderDepthFirstAndFiles) {
    TempDir dir;
    fh()->createFile(dir / "tree/a/b/c.txt", "1", 1);
    fh()->createFile(dir / "tree/d.txt", "2", 1);
    fh()->createFolder(dir / "tree/empty");
    EXPECT_TRUE(fh()->removeFile(dir / "tree/d.txt"));
    EXPECT_FALSE(fh()->isPathExist(dir / "tree/d.txt"));
    EXPECT_TRUE(fh()->removeFile(dir / "tree"));  // a folder is handed to removeFolder
    EXPECT_FALSE(fh()->isPathExist(dir / "tree"));
    // Removing what is already gone answers false through either call.
    EXPECT_FALSE(fh()->removeFolder(dir / "tree"));
    EXPECT_FALSE(fh()->removeFile(dir / "tree"));
}

TEST(FileSystem, RemovingNeverFollowsSymbolicLinks) {
    TempDir dir;
    fh()->createFile(dir / "outside/precious.txt", "keep me", 7);
    fh()->createFile(dir / "victim/own.txt", "x", 1);
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "victim/link").c_str()), 0);
    // This link leads back to the folder that holds both victim and outside. A removal that
    // followed it would delete the siblings and meet victim again.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "victim/up").c_str()), 0);  // an ancestor
    EXPECT_TRUE(fh()->removeFolder(dir / "victim"));
    EXPECT_FALSE(fh()->isPathExist(dir / "victim"));
    EXPECT_EQ(readText(dir / "outside/precious.txt"), "keep me");

    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "link2").c_str()), 0);
    EXPECT_TRUE(fh()->removeFile(dir / "link2"));  // the link goes, not the folder's contents
    EXPECT_EQ(readText(dir / "outside/precious.txt"), "keep me");
    struct stat info;
    // lstat looks at the link itself, so its failure proves that the link is gone whatever became
    // of the target.
    EXPECT_NE(::lstat((dir / "link2").c_str(), &info), 0);
}

// However the path is spelled - trailing separators included, as
// pathByDeletingLastComponen produces them - a link is removed as a link
// and a folder with everything in it.
TEST(FileSystem, RemovingByAnySpellingKeepsLinkTargets) {
    struct Case {
        const char* name;  // under holder/
        bool folderCall;   // removeFolder, else removeFile
        bool isLink;       // holder/<name> is a link to outside/, else a real folder
    } cases[] = {
        {"link/", true, true},     {"link/", false, true},  {"link//", true, true},
        {"link///", false, true},  {"link", true, true},    {"real/", true, false},
        {"real//", false, false},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, since every case removes its link or its real folder.
        TempDir dir;
        fh()->createFile(dir / "outside/precious.txt", "keep me", 7);
        fh()->createFile(dir / "holder/real/inner.txt", "x", 1);
        ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "holder/link").c_str()), 0);
        const std::string path = dir / "holder" + "/" + c.name;
        // Spelled without the trailing separators on purpose: with one, lstat would follow the
        // link and report on the target instead of the entry.
        const std::string entry = dir / (c.isLink ? "holder/link" : "holder/real");
        bool removed = c.folderCall ? fh()->removeFolder(path) : fh()->removeFile(path);
        EXPECT_TRUE(removed) << c.name << (c.folderCall ? " removeFolder" : " removeFile");
        struct stat info;
        EXPECT_NE(::lstat(entry.c_str(), &info), 0) << c.name << ": the entry itself is gone";
        EXPECT_EQ(readText(dir / "outside/precious.txt"), "keep me") << c.name;
        EXPECT_TRUE(fh()->isFolder(dir / "holder")) << c.name << ": the parent stays";
    }
    // The separator a path ends with after deleting its last component.
    TempDir dir;
    fh()->createFile(dir / "outside/precious.txt", "keep me", 7);
    fh()->createFolder(dir / "holder");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "holder/link").c_str()), 0);
    // Only the string is worked on, so child need not exist. The result is the link's path with a
    // separator at the end, the spelling that could lead a removal into the target.
    const std::string parentOfChild = fh()->pathByDeletingLastComponen(dir / "holder/link/child");
    ASSERT_EQ(parentOfChild.back(), '/');
    EXPECT_TRUE(fh()->removeFolder(parentOfChild));
    EXPECT_EQ(readText(dir / "outside/precious.txt"), "keep me");
}

TEST(FileSystem, Listings) {
    TempDir dir;
    writeText(dir / "a.json", "{}");
    writeText(dir / "b.JSON", "{}");
    writeText(dir / "c.txt", "");
    fh()->createFolder(dir / "sub");
    fh()->createFolder(dir / "sub2");
    // The match is case-sensitive, so b.JSON is left out, and the extension may be given with or
    // without its dot.
    EXPECT_EQ(fh()->fetchFiles(dir.path(), ".json"), Pieces{"a.json"});
    EXPECT_EQ(fh()->fetchFiles(dir.path(), "json"), Pieces{"a.json"});
    // An empty extension lets every file through but still no folders.
    EXPECT_EQ(sorted(fh()->fetchFiles(dir.path(), "")), (Pieces{"a.json", "b.JSON", "c.txt"}));
    EXPECT_EQ(sorted(fh()->fetchFolders(dir.path())), (Pieces{"sub", "sub2"}));
    // The separator at the end of the argument must not be doubled in the results.
    EXPECT_EQ(sorted(fh()->fetchFoldersPath(dir.path() + "/")), (Pieces{dir / "sub", dir / "sub2"}));
    EXPECT_EQ(fh()->fetchFilesPath(dir.path(), "txt"), Pieces{dir / "c.txt"});
    EXPECT_TRUE(fh()->fetchFiles(dir / "missing", "").empty());
}

TEST(FileSystem, WithoutAHostRelativePathsAnswerDefaults) {
    EXPECT_FALSE(fh()->isFile("images/a.png"));
    EXPECT_FALSE(fh()->isFolder("images"));
    EXPECT_EQ(fh()->getFileSize("images/a.png"), 0);
    char buffer[4];
    EXPECT_EQ(fh()->readFileData("images/a.png", buffer, 4), 0u);
    EXPECT_EQ(fh()->getDefaultDocumentDirectory(), "");
    EXPECT_EQ(fh()->getDefaultResRootDirectory(), "assets");
    // An absolute path comes back unchanged, without the document directory being put in front.
    EXPECT_EQ(fh()->fullPathFromDoucment("/abs"), "/abs");
}

}  // namespace
