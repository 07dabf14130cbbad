// A host with only part of the interface: every missing class and method
// answers its default and leaves no Java exception behind.
#include <gtest/gtest.h>

#include "JvmTestEnv.h"
#include "support/config/QXBuildSettings.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKFileHandle.h"
#include "support/platform/QXNDKHttpConnection.h"
#include "support/src/request/QXHttpConnection.h"
#include "support/src/device/QXDevice.h"
#include "support/src/file/QXFileHandle.h"
#include "support/src/static/common/QXCommonHelper.h"
#include "support/src/static/common/qx_support.h"

namespace {

// Added before the library is loaded: runs inside JNI_OnLoad, after the cache.
bool g_bRegistrarSawCache = false;
// Counts the calls so that the test can require one run exactly; a flag alone would not show a
// registrar that ran twice.
int g_nRegistrarRuns = 0;
void earlyRegistrar(JNIEnv* env) {
    ++g_nRegistrarRuns;
    // The null check on env comes first and short-circuits, so the cache is not asked when there
    // is no environment. A non-null utilities class proves that the cache was filled before this
    // registrar ran.
    g_bRegistrarSawCache = env != nullptr && QXJavaClassCacher::sharedCacher()->utilClass() != nullptr;
}
// The comma operator registers first and then yields true. Because this initialises a
// namespace-scope constant, the call happens during static initialisation, before any test body
// runs. Moving it into a test would be too late for the load it has to precede.
const bool g_bAdded = (qx_support_add_native_registrar(&earlyRegistrar), true);

TEST(MinimalHost, RegistrarsRunAtLoadAfterTheClassCache) {
    EXPECT_TRUE(g_bAdded);
    EXPECT_EQ(g_nRegistrarRuns, 1);
    EXPECT_TRUE(g_bRegistrarSawCache);
}

TEST(MinimalHost, OnlyTheUtilitiesClassIsCached) {
    QXJavaClassCacher* cacher = QXJavaClassCacher::sharedCacher();
    EXPECT_NE(cacher->utilClass(), nullptr);
    EXPECT_EQ(cacher->fileHandleClass(), nullptr);
    EXPECT_EQ(cacher->httpConnectionClass(), nullptr);
    EXPECT_EQ(cacher->httpResponseClass(), nullptr);
    EXPECT_EQ(cacher->offerManagerClass(), nullptr);
    EXPECT_FALSE(cacher->checkHasClass("com.game.qx.support.QXFileHandle"));
}

TEST(MinimalHost, PresentFactsAreReadAndMissingOnesReadUnknown) {
    QXDevice* device = QXDevice::currentDevice();
    EXPECT_EQ(device->device(), "Minimal Device");
    // The width is a fact this host supplies while the height is not, so one test sees both a
    // value read from Java and a numeric default of 0.
    EXPECT_EQ(device->screenWidthText(), "320");
    EXPECT_EQ(device->screenHeight(), 0.f);
    // These text getters share the fallback "Unknown", whereas the uuid below falls back to an
    // empty string; callers cannot test for just one of them.
    for (const std::string& text : {device->IMEI(), device->IMSI(), device->systemVersion(), device->carrierName(),
                                    device->macAddress(), device->accessPointName(), QXCommonHelper::bundleIdentifier()})
        EXPECT_EQ(text, "Unknown");
    EXPECT_FALSE(device->isJailbroken());
    EXPECT_FALSE(device->isWiFiAvailable());
    EXPECT_FALSE(device->isPadUI());
    EXPECT_EQ(qx_support::uuid(), "");
    EXPECT_FALSE(QXCommonHelper::openURL("https://example.com/"));
    jvmtest::expectNoPendingException();
}

TEST(MinimalHost, ADialogThatCannotBeShownNeverAnswers) {
    int calls = 0;
    QXCommonHelper::showMessageBox("t", "m", "OK", "", [&](int) { ++calls; }, true);
    // Runs whatever is queued for the main thread before counting, so an answer posted for later
    // delivery would be caught as well as an immediate one.
    jvmtest::runMainThreadTasks();
    EXPECT_EQ(calls, 0);
    jvmtest::expectNoPendingException();
}

TEST(MinimalHost, FilesWithoutTheFileClassAnswerDefaults) {
    QXFileHandle* fh = QXFileHandle::sharedHandle();
    EXPECT_FALSE(fh->isFile("text/hello.txt"));
    EXPECT_EQ(fh->getFileSize("text/hello.txt"), 0);
    char buffer[4];
    // The returned count of 0 is all that may be relied on here: buffer is never initialised, so
    // its contents must not be read.
    EXPECT_EQ(fh->readFileData("text/hello.txt", buffer, 4), 0u);
    EXPECT_TRUE(QXNDKFileHandle::fetchFoldersInAssets("").empty());
    EXPECT_EQ(fh->getDefaultDocumentDirectory(), "");
    EXPECT_EQ(QXNDKFileHandle::getAPKAbsolutePath(), "");
    jvmtest::expectNoPendingException();
}

TEST(MinimalHost, NativesTheHostDeclaresAreBoundTheOthersAreSkipped) {
    JNIEnv* env = jvmtest::env();
    jclass utils = QXJavaClassCacher::sharedCacher()->utilClass();
    // Calling a native method that has no binding raises UnsatisfiedLinkError in Java. Getting
    // kQXVersionCode back therefore shows that this one was bound, even though the host lacks
    // other classes and methods.
    EXPECT_EQ(env->CallStaticIntMethod(utils, env->GetStaticMethodID(utils, "nativeGetVersionCode", "()I")),
              kQXVersionCode);
    jvmtest::expectNoPendingException();
}

TEST(MinimalHost, HttpWithoutTheRequestClassAnswersDefaults) {
    QXHttpRequest request(QXHttpRequest::HTTP_POST, "http://127.0.0.1:9/x");
    request.setPostData(std::string("body"));
    QXHttpResponse response = QXHttpConnection::sendSynchronousRequest(request);
    // A request that could not be sent is recognisable by code -1 only, since the error text stays
    // empty and the body has no bytes.
    EXPECT_EQ(response.code(), -1);
    EXPECT_EQ(response.error(), "");
    EXPECT_EQ(response.size(), 0u);
    // The download gets its id and stays listed, but is never sent.
    const size_t before = QXNDKHttpConnection::runningDownloadCount();
    QXDownloadConnection connection;
    bool called = false;
    const int id = connection.sendDownloadRequest(
        request, [&](int, long, QXHttpResponse&) { called = true; }, nullptr, [&](int, std::string&) { called = true; });
    EXPECT_GE(id, 0);
    // Compared with the count taken beforehand rather than with 1, so downloads already listed in
    // this process do not matter.
    EXPECT_EQ(QXNDKHttpConnection::runningDownloadCount(), before + 1);
    // Being listed is not enough for a cancel to succeed: it answers false here, and neither
    // callback fires.
    EXPECT_FALSE(connection.cancelDownloadRequest(id));
    EXPECT_FALSE(called);
    jvmtest::expectNoPendingException();
}

}  // namespace
