// The file service on relative paths: the package's asset area through the
// real host, and the host's writable folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "JvmTestEnv.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKFileHandle.h"
#include "support/platform/QXNDKHelper.h"
#include "support/src/file/QXFileHandle.h"

namespace {

using Names = std::vector<std::string>;
QXFileHandle* fh() { return QXFileHandle::sharedHandle(); }
// The same folder main passes to the VM as ribbo.assets, so setting it again restores the starting
// state.
const std::string kAssets = std::string(RIBBO_TEST_DATA_DIR) + "/support/assets";

// Changes the root for the whole process, so a test that calls this has to put kAssets back before
// it ends.
void setAssetRoot(const std::string& root) {
    JNIEnv* env = jvmtest::env();
    jclass files = QXJavaClassCacher::sharedCacher()->fileHandleClass();
    env->CallStaticVoidMethod(files, env->GetStaticMethodID(files, "setAssetRoot", "(Ljava/lang/String;)V"),
                              QXNDKHelper::newString(env, root));
    jvmtest::expectNoPendingException();
}

TEST(AssetFiles, TestsAndSizes) {
    struct Case {
        const char* path;
        bool file;
        bool folder;
        long long size;
    } cases[] = {
        {"text/hello.txt", true, false, 13}, {"images/sprite.png", true, false, 2048},
        {"text", false, true, 0},            {"nested/deep", false, true, 0},
        {"text/missing.txt", false, false, 0}, {"nested/deep/", false, true, 0},
    };
    // Folders and missing paths both report size 0, so the size alone does not tell whether a path
    // exists. A trailing slash on a folder makes no difference.
    for (const Case& c : cases) {
        EXPECT_EQ(fh()->isFile(c.path), c.file) << c.path;
        EXPECT_EQ(fh()->isFolder(c.path), c.folder) << c.path;
        EXPECT_EQ(fh()->isPathExist(c.path), c.file || c.folder) << c.path;
        EXPECT_EQ(fh()->getFileSize(c.path), c.size) << c.path;
    }
}

TEST(AssetFiles, ReadsCopyAtMostTheBufferLength) {
    char small[5] = {};
    // The file holds 13 bytes and the buffer 5, so the read stops at 5 and adds no terminator; the
    // string below is therefore built with an explicit length.
    EXPECT_EQ(fh()->readFileData("text/hello.txt", small, sizeof small), 5u);
    EXPECT_EQ(std::string(small, 5), "hello");
    std::vector<unsigned char> big(5000, 0xAA);
    EXPECT_EQ(fh()->readFileData("images/sprite.png", big.data(), big.size()), 2048u);
    EXPECT_EQ(big[255], 255);
    // 255 followed by 0 shows that binary data passes through unchanged and that a zero byte does
    // not end the read.
    EXPECT_EQ(big[256], 0);
    EXPECT_EQ(big[2048], 0xAA);  // nothing written past the file's end
    EXPECT_EQ(fh()->readFileData("text/utf8.txt"), "中文 text\n");
    EXPECT_EQ(fh()->readFileData("json/table.json"), "{\"rate\": 0.25, \"name\": \"ladder\"}\n");
    EXPECT_EQ(fh()->readFileData("text/missing.txt", small, sizeof small), 0u);
    // A folder reads as 0 bytes, just like a missing file.
    EXPECT_EQ(fh()->readFileData("text", small, sizeof small), 0u);
    EXPECT_EQ(fh()->readFileData("text/hello.txt"), "hello assets\n");
}

TEST(AssetFiles, RelativePathsNeverLeaveTheAssetFolder) {
    // Exists on disk, next to the asset folder.
    ASSERT_EQ(::access((std::string(RIBBO_TEST_DATA_DIR) + "/support/outside.txt").c_str(), R_OK), 0);
    // Every path ends up in the folder above the assets or at the file there.
    // "text/../../outside.txt" enters text, returns to the root and then leaves it;
    // "../assets/../outside.txt" leaves, comes back in and leaves again. As the target exists, a
    // refusal cannot be mistaken for a missing file.
    for (const char* path : {"../outside.txt", "text/../../outside.txt", "./../outside.txt", "..", "../assets/../outside.txt"}) {
        EXPECT_FALSE(fh()->isFile(path)) << path;
        EXPECT_FALSE(fh()->isFolder(path)) << path;
        EXPECT_EQ(fh()->getFileSize(path), 0) << path;
        char buffer[8];
        EXPECT_EQ(fh()->readFileData(path, buffer, sizeof buffer), 0u) << path;
        EXPECT_TRUE(QXNDKFileHandle::fetchFilesInAssets(path).empty()) << path;
    }
    // Staying inside through ".." is fine.
    EXPECT_TRUE(fh()->isFile("text/../text/hello.txt"));
}

TEST(AssetFiles, LinksOutOfTheAssetFolderAreNotFollowed) {
    char pattern[] = "/tmp/qxassets_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = std::string(pattern) + "/assets";
    // Only the temporary folder exists so far, so createFile also has to make the missing "assets"
    // folder.
    ASSERT_TRUE(fh()->createFile(root + "/inside.txt", "in", 2));
    ASSERT_TRUE(fh()->createFile(std::string(pattern) + "/secret/key.txt", "secret", 6));
    // One link leads to a folder beside the root, the other names a file in its own folder, so the
    // test shows that the target decides and not the fact of being a link.
    ASSERT_EQ(::symlink((std::string(pattern) + "/secret").c_str(), (root + "/escape").c_str()), 0);
    ASSERT_EQ(::symlink("inside.txt", (root + "/alias.txt").c_str()), 0);
    // From here up to the reset only EXPECT is used: a failing ASSERT would return early and leave
    // later tests with the temporary root.
    setAssetRoot(root);
    EXPECT_TRUE(fh()->isFile("inside.txt"));
    EXPECT_TRUE(fh()->isFile("alias.txt"));  // a link that stays inside is fine
    EXPECT_FALSE(fh()->isFile("escape/key.txt"));
    EXPECT_FALSE(fh()->isFolder("escape"));
    char buffer[8];
    EXPECT_EQ(fh()->readFileData("escape/key.txt", buffer, sizeof buffer), 0u);
    EXPECT_EQ(fh()->fetchFiles("escape", "").size(), 0u);
    // Must come before the folder is deleted, so the host never points at a root that is gone.
    setAssetRoot(kAssets);
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
}

TEST(AssetFiles, Listings) {
    // Takes a copy and sorts it, because the order of a listing is not part of what is tested.
    // Lists with one name are compared directly.
    auto sorted = [](Names v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(fh()->fetchFolders("nested")), (Names{"deep", "other"}));
    EXPECT_EQ(fh()->fetchFiles("nested", ""), Names{"top.json"});
    EXPECT_EQ(sorted(fh()->fetchFiles("json", "")), (Names{"notes.JSON", "table.json"}));
    // The extension filter is case sensitive: notes.JSON appears in the unfiltered list above but
    // not here.
    EXPECT_EQ(fh()->fetchFiles("json", ".json"), Names{"table.json"});
    // The extension also works without its dot, and the Path variants put the given folder in
    // front of each name.
    EXPECT_EQ(fh()->fetchFilesPath("json", "json"), Names{"json/table.json"});
    EXPECT_EQ(sorted(fh()->fetchFoldersPath("nested")), (Names{"nested/deep", "nested/other"}));
    EXPECT_EQ(QXNDKFileHandle::fetchFilesPathInAssets("nested"), Names{"nested/top.json"});
    // The trailing slash in "nested/" must not lead to a double slash in the results.
    EXPECT_EQ(sorted(QXNDKFileHandle::fetchFoldersPathInAssets("nested/")), (Names{"nested/deep", "nested/other"}));
    EXPECT_TRUE(fh()->fetchFolders("text").empty());
    // A missing folder gives an empty list, the same as a folder without subfolders.
    EXPECT_TRUE(fh()->fetchFolders("missing").empty());
}

// Relative paths name the package's assets, which are read only, so each kind of change has to
// report failure. The final read shows that the refused write and removal left the file as it was.
TEST(AssetFiles, WritingRelativePathsIsRefused) {
    EXPECT_FALSE(fh()->createFile("text/new.txt", "x", 1));
    EXPECT_EQ(fh()->writeFileData("text/hello.txt", "x", 1, true), 0u);
    EXPECT_FALSE(fh()->removeFile("text/hello.txt"));
    EXPECT_FALSE(fh()->removeFolder("text"));
    EXPECT_FALSE(fh()->createFolder("text/sub"));
    EXPECT_EQ(fh()->readFileData("text/hello.txt"), "hello assets\n");
}

TEST(HostFolders, StandardFoldersComeFromTheHost) {
    const std::string& scratch = jvmtest::scratchDir();
    // The expected folders are the ones main handed to the VM as ribbo.* properties. Cache and
    // temporary files share one folder.
    EXPECT_EQ(fh()->getDefaultDocumentDirectory(), scratch + "/data");
    EXPECT_EQ(fh()->getDefaultCacheDirectory(), scratch + "/cache");
    EXPECT_EQ(fh()->getDefaultTemporaryDirectory(), scratch + "/cache");
    EXPECT_EQ(fh()->getDefaultExternalDirectory(), scratch + "/documents");
    EXPECT_EQ(fh()->getDefaultResRootDirectory(), kAssets);  // the package root joined with "assets"
    EXPECT_TRUE(fh()->isFolder(scratch + "/cache"));  // the host makes them
    EXPECT_EQ(fh()->fullPathFromDoucment("state/config.json"), scratch + "/data/state/config.json");
    // An absolute path is returned unchanged; only relative ones are joined to the documents
    // folder.
    EXPECT_EQ(fh()->fullPathFromDoucment("/abs/x"), "/abs/x");
    EXPECT_EQ(fh()->fullPathFromResRoot("text/hello.txt"), kAssets + "/text/hello.txt");

    const std::string file = fh()->fullPathFromDoucment("state/config.json");
    EXPECT_TRUE(fh()->createFile(file, "{}", 2));
    EXPECT_EQ(fh()->readFileData(file), "{}");
}

// Four new threads make 50 reads each. Every read goes through the host, so each thread needs a
// JNI environment of its own although Java did not create it.
TEST(AssetFiles, CallsFromThreadsTheVmHasNotSeen) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            int good = 0;
            // Each comparison adds 1 when the text is right, so a thread without errors ends at
            // 50.
            for (int i = 0; i < 50; ++i) good += fh()->readFileData("text/hello.txt") == "hello assets\n";
            ok[t] = good;
        });
    }
    for (std::thread& t : threads) t.join();
    // Checked after all joins, so the results are complete and the assertion runs on the test's
    // own thread.
    EXPECT_EQ(ok, std::vector<int>(4, 50));
}

}  // namespace
