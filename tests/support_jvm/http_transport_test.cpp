// The support library's HTTP transport through the real Java host against a
// loopback server: requests with headers and bodies both ways, timeouts,
// asynchronous requests on the pool, streamed downloads with progress,
// cancelling, and two downloads at once routed to their own callbacks by id.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestServer.h"
#include "JvmTestEnv.h"
#include "engine/scene/Director.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"
#include "support/platform/QXNDKHttpConnection.h"
#include "support/src/extlib/qx_support_extlib.h"
#include "support/src/request/QXHttpConnection.h"
#include "support/src/thread/QXRuningDispatcher.h"

using namespace std::chrono_literals;

namespace {

// Sends requests through QXHttpConnection and QXDownloadConnection, then compares what the server
// saw with what came back to C++. A synchronous call returns its QXHttpResponse directly. A
// download reports through three callbacks made by DownloadRecord, which collect order, ids, sizes
// and a running digest under a mutex until the finish wakes the waiting test. The callbacks point
// to the record, so it must outlive the download, and tests wait for the finish before it goes out
// of scope. One server is shared by the suite, so requests are looked up by path and not counted.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Header names as the host reports them may differ in case from what the
// server wrote; the records keep them as given.
std::string headerIgnoringCase(const QXHttpResponse& response, const std::string& name) {
    for (const auto& h : response.allHeaderFields()) {
        // Both names are lowered, so the caller may use either case. If two stored names differ
        // just in case, the first in map order is returned.
        if (lower(h.first) == lower(name)) return h.second;
    }
    // Lets a test tell a missing header from one with an empty value.
    return "<none>";
}

// Everything one download reported, in order.
struct DownloadRecord {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<char> kinds;  // 's', 'r', 'f'
    // Gets one entry per callback, including chunks that leave no new kind, so a single chunk with
    // a wrong id is noticed.
    std::vector<int> ids;
    // Starts at -2 because -1 already means that the server announced no length.
    long total = -2;
    int startCode = 0;
    size_t received = 0;
    size_t chunks = 0;
    std::string bytes;  // kept only when keepBytes
    // Turned off for big or endless bodies, where the size and digest are enough.
    bool keepBytes = true;
    // Updated chunk by chunk, so a body can be verified without being held in memory.
    qx_support_extlib::MD5 md5;
    std::string error = "<none>";
    bool finished = false;
    // Atomic because a test polls it without taking the mutex.
    std::atomic<bool> firstChunk{false};

    // Does no locking of its own; the callbacks call it with the mutex held.
    void add(char kind, int id) {
        kinds.push_back(kind);
        ids.push_back(id);
    }

    QXDownloadConnection::StartCallback onStart() {
        // Captures the bare pointer to this record, as the other two callbacks do, so the record
        // may not be moved or destroyed while the download runs.
        return [this](int id, long length, QXHttpResponse& response) {
            std::lock_guard<std::mutex> lock(mutex);
            add('s', id);
            total = length;
            startCode = response.code();
        };
    }
    QXDownloadConnection::ReceivingCallback onReceiving() {
        return [this](int id, QXHttpDownloadData& data) {
            std::lock_guard<std::mutex> lock(mutex);
            // A run of chunks leaves a single 'r', while the ids grow each time. A start, three
            // chunks and a finish give the order "srf" and five ids.
            if (kinds.empty() || kinds.back() != 'r') add('r', id);
            else ids.push_back(id);
            received += data.size();
            ++chunks;
            md5.update(data.data(), data.size());
            if (keepBytes) bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
            firstChunk = true;
        };
    }
    QXDownloadConnection::FinishCallback onFinish() {
        return [this](int id, std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            add('f', id);
            error = text;
            finished = true;
            // Notified with the lock held: the waiter cannot return, and destroy the record, until
            // this call is done with the condition variable.
            cv.notify_all();
        };
    }
    bool waitFinished(std::chrono::seconds limit = 60s) {
        std::unique_lock<std::mutex> lock(mutex);
        // The flag covers a finish that came before the wait as well as a spurious wake-up.
        // Returns false when time runs out.
        return cv.wait_for(lock, limit, [this] { return finished; });
    }
    // The callbacks' order (runs of chunks collapsed) and every id seen.
    std::string order() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::string(kinds.begin(), kinds.end());
    }
    bool allIdsAre(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        // Also true for an empty list, so it proves something just together with a check that
        // callbacks have arrived.
        return std::all_of(ids.begin(), ids.end(), [id](int x) { return x == id; });
    }
};

class HttpTransport : public ::testing::Test {
protected:
    // Created once for the suite, so its request list keeps growing from test to test.
    static void SetUpTestSuite() { s_pServer = new HttpTestServer(); }
    static void TearDownTestSuite() {
        delete s_pServer;
        s_pServer = nullptr;
    }
    static HttpTestServer& server() { return *s_pServer; }
    static HttpTestServer* s_pServer;

    HttpTestServer::Request lastRequestTo(const std::string& path) {
        const auto all = server().requests();
        // Searches from the newest request back, so when a path is used several times, as /echo
        // is, the latest one is found.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->path == path) return *it;
        }
        // ADD_FAILURE records the failure and carries on; the ASSERT macros cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "no request to " << path;
        return {};
    }
};
HttpTestServer* HttpTransport::s_pServer = nullptr;

}  // namespace

TEST_F(HttpTransport, SynchronousRequestsCarryHeadersBodiesAndMethods) {
    QXHttpRequest get(QXHttpRequest::HTTP_GET, server().url("/hello"));
    get.setHeaderField("X-Test", "ribbo 1");
    QXHttpResponse hello = QXHttpConnection::sendSynchronousRequest(get);
    EXPECT_EQ(hello.code(), 200);
    EXPECT_EQ(hello.dataString(), "hello");
    EXPECT_EQ(hello.error(), "");
    EXPECT_EQ(headerIgnoringCase(hello, "X-Echo"), "ribbo 1");
    EXPECT_EQ(headerIgnoringCase(hello, "Last-Modified"), "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(lastRequestTo("/hello").method, "GET");

    struct Case {
        QXHttpRequest::HttpMethod method;
        std::string body;
        std::string seenMethod;
    };
    // The first body has its length spelled out because of the NUL: 6 bytes of ASCII, 3 for one
    // character, the NUL and a z make 11.
    const Case cases[] = {
        {QXHttpRequest::HTTP_POST, std::string("a=1&b=\xe9\x9d\x92\0z", 11), "POST"},
        {QXHttpRequest::HTTP_POST, "", "POST"},       // no body: null body, GET flag false
        {QXHttpRequest::HTTP_GET, "get-body", "GET"},  // a GET may carry a body too
    };
    for (const Case& c : cases) {
        QXHttpRequest request(c.method, server().url("/echo"));
        // For an empty body the setter is not called at all, so the request goes out without one.
        if (!c.body.empty()) request.setPostData(c.body);
        QXHttpResponse echo = QXHttpConnection::sendSynchronousRequest(request);
        EXPECT_EQ(echo.code(), 200) << c.seenMethod;
        EXPECT_EQ(echo.dataString(), c.body);
        EXPECT_EQ(headerIgnoringCase(echo, "X-Method"), c.seenMethod);
        const auto seen = lastRequestTo("/echo");
        // The method is checked in the server's own record as well as in its echo, so an error in
        // the reply headers cannot hide a wrong method.
        EXPECT_EQ(seen.method, c.seenMethod);
        EXPECT_EQ(seen.body, c.body);
    }

    QXHttpResponse missing =
        QXHttpConnection::sendSynchronousRequest(QXHttpRequest(QXHttpRequest::HTTP_GET, server().url("/missing")));
    EXPECT_EQ(missing.code(), 404);
    EXPECT_EQ(missing.dataString(), "not here");
}

TEST_F(HttpTransport, FailuresComeBackOnlyThroughTheResponse) {
    QXHttpRequest slow(QXHttpRequest::HTTP_GET, server().url("/slow"));
    // The timeout is given in seconds, so this is half a second.
    slow.setTimeout(0.5f);
    const auto t0 = std::chrono::steady_clock::now();
    QXHttpResponse late = QXHttpConnection::sendSynchronousRequest(slow);
    // Just below the server's 3 s, so a call that waited for the answer would fail, while a slow
    // machine still has more than 2 s to spare.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2900ms);  // the server answers after 3 s
    EXPECT_NE(late.code(), 200);
    EXPECT_FALSE(late.error().empty());
    EXPECT_EQ(late.size(), 0u);

    // Nothing listens on the port of a server that has gone.
    std::string deadUrl;
    {
        HttpTestServer gone;
        deadUrl = gone.url("/hello");
    }
    QXHttpResponse refused =
        QXHttpConnection::sendSynchronousRequest(QXHttpRequest(QXHttpRequest::HTTP_GET, deadUrl));
    // -1 shows that no HTTP status was received; the reason is in the error text and nothing is
    // thrown.
    EXPECT_EQ(refused.code(), -1);
    EXPECT_FALSE(refused.error().empty());
}

TEST_F(HttpTransport, AsynchronousRequestsAnswerOnAPoolWorker) {
    engine::Director::getInstance()->mainLoop(0);
    QXRuningDispatcher* dispatcher = QXRuningDispatcher::sharedDispatcher();  // made on the main thread
    ASSERT_NE(dispatcher, nullptr);
    struct Answer {
        std::mutex mutex;
        std::condition_variable cv;
        int code = 0;
        std::string body;
        std::thread::id thread;
        bool done = false;
    };
    // Shared with the callback, which holds its own copy of the pointer. If the wait below gives
    // up and the test ends, a late answer still has somewhere to write.
    auto answer = std::make_shared<Answer>();
    QXHttpRequest request(QXHttpRequest::HTTP_POST, server().url("/echo"));
    request.setPostData(std::string("async"));
    QXHttpConnection::sendAsynchronousRequest(request, [answer](QXHttpResponse& response) {
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->code = response.code();
        answer->body = response.dataString();
        answer->thread = std::this_thread::get_id();
        answer->done = true;
        answer->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(answer->mutex);
    // The answer may come before this wait begins; the flag is looked at first, so it is not
    // missed. The lock stays held for the reads that follow.
    ASSERT_TRUE(answer->cv.wait_for(lock, 20s, [&] { return answer->done; }));
    EXPECT_EQ(answer->code, 200);
    EXPECT_EQ(answer->body, "async");
    EXPECT_NE(answer->thread, std::this_thread::get_id());
    // Pool workers are attached to the VM for their whole life, as daemon
    // threads, so the VM's shutdown never waits for them.
    std::atomic<int> daemon{-1};
    // The result is -1 until the task has run, then 1 for a daemon thread, 0 for an ordinary one
    // and 2 for a thread that is not attached.
    dispatcher->performFunctionImBackgroundThread(
        [&daemon](void*) {
            JNIEnv* env = nullptr;
            // GetEnv only asks and does not attach. Using a helper that attaches on demand would
            // hide the very state being tested.
            if (jvmtest::vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) {
                daemon = 2;  // not attached
                return;
            }
            // The worker does not return to Java after a task, so local references would pile up
            // over its life without a frame.
            QXLocalFrame frame(env);
            jclass thread = env->FindClass("java/lang/Thread");
            jobject current = env->CallStaticObjectMethod(
                thread, env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"));
            daemon = env->CallBooleanMethod(current, env->GetMethodID(thread, "isDaemon", "()Z")) ? 1 : 0;
        },
        nullptr);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (daemon == -1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(daemon, 1);
    // An empty callback is allowed.
    QXHttpConnection::sendAsynchronousRequest(QXHttpRequest(QXHttpRequest::HTTP_GET, server().url("/hello")), nullptr);
}

TEST_F(HttpTransport, TwentyMegabytesStreamWithProgressInOrder) {
    // Compared with the count at the end, so the test does not depend on there being no other
    // downloads at this point.
    const size_t before = QXNDKHttpConnection::runningDownloadCount();
    DownloadRecord record;
    record.keepBytes = false;
    QXDownloadConnection connection;
    QXHttpRequest request(QXHttpRequest::HTTP_GET, server().url("/big"));
    const int id = connection.sendDownloadRequest(request, record.onStart(), record.onReceiving(), record.onFinish());
    ASSERT_TRUE(record.waitFinished(120s));
    // One start, an unbroken run of chunks and one finish, in that order.
    EXPECT_EQ(record.order(), "srf");
    EXPECT_TRUE(record.allIdsAre(id));
    EXPECT_EQ(record.startCode, 200);
    EXPECT_EQ(record.total, static_cast<long>(HttpTestServer::kBigBodySize));
    EXPECT_EQ(record.received, HttpTestServer::kBigBodySize);
    // At 100 chunks or fewer the body would have come in very large pieces, and progress would
    // hardly be visible.
    EXPECT_GT(record.chunks, 100u);  // streamed, not delivered whole
    EXPECT_EQ(record.error, "");
    qx_support_extlib::MD5 expected;
    // Pieces of 1 MiB, so the expected digest also avoids holding the whole body. The loop feeds
    // whole pieces, which requires the body size to be a multiple of 1 MiB.
    std::string piece(1 << 20, '\0');
    for (size_t off = 0; off < HttpTestServer::kBigBodySize; off += piece.size()) {
        // The byte is computed from its absolute position, so a lost, repeated or swapped chunk
        // changes the digest.
        for (size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<char>(HttpTestServer::bigBodyByte(off + k));
        expected.update(piece);
    }
    EXPECT_EQ(record.md5.hexdigest(), expected.hexdigest());
    // Read right after the finish callback, so the download must have left the running list by the
    // time that callback has run.
    EXPECT_EQ(QXNDKHttpConnection::runningDownloadCount(), before);
}

TEST_F(HttpTransport, TwoDownloadsAtOnceAreRoutedById) {
    DownloadRecord small, slow;
    QXDownloadConnection connection;
    // The body that arrives in small pieces starts first, so the second download is meant to run
    // while the first is still going.
    QXHttpRequest first(QXHttpRequest::HTTP_GET, server().url("/trickle"));
    QXHttpRequest second(QXHttpRequest::HTTP_GET, server().url("/download"));
    second.setHeaderField("X-Test", "second");
    const int a = connection.sendDownloadRequest(first, slow.onStart(), slow.onReceiving(), slow.onFinish());
    const int b = connection.sendDownloadRequest(second, small.onStart(), small.onReceiving(), small.onFinish());
    // Ids are handed out in sequence, and no other download starts between these two calls.
    EXPECT_EQ(b, a + 1);
    ASSERT_TRUE(slow.waitFinished());
    ASSERT_TRUE(small.waitFinished());
    EXPECT_TRUE(slow.allIdsAre(a));
    EXPECT_TRUE(small.allIdsAre(b));
    std::string trickle;
    // The server sends 20 pieces of 10 equal letters, from A to T, 200 bytes in all. A chunk
    // routed to the wrong record would change this text.
    for (int i = 0; i < 20; ++i) trickle += std::string(10, static_cast<char>('A' + i));
    EXPECT_EQ(slow.bytes, trickle);
    EXPECT_EQ(small.bytes, HttpTestServer::downloadBody());
    EXPECT_EQ(slow.order(), "srf");
    EXPECT_EQ(small.order(), "srf");
    EXPECT_EQ(slow.error, "");
    EXPECT_EQ(small.error, "");
    EXPECT_EQ(lastRequestTo("/download").headers["x-test"], "second");
}

TEST_F(HttpTransport, CancelEndsARunningDownloadAndIsRefusedAfterItsFinish) {
    DownloadRecord record;
    record.keepBytes = false;
    QXDownloadConnection connection;
    const int id = connection.sendDownloadRequest(QXHttpRequest(QXHttpRequest::HTTP_GET, server().url("/endless")),
                                                  record.onStart(), record.onReceiving(), record.onFinish());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!record.firstChunk && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // The cancel below must meet a transfer that is under way, so the test stops here if no chunk
    // came within the 20 s.
    ASSERT_TRUE(record.firstChunk);
    EXPECT_TRUE(connection.cancelDownloadRequest(id));
    ASSERT_TRUE(record.waitFinished(20s));
    EXPECT_EQ(record.error, "cancelled");
    // Just the last kind is checked, which is what matters here: the cancelled download still ends
    // with its finish callback.
    EXPECT_EQ(record.order().back(), 'f');
    EXPECT_FALSE(connection.cancelDownloadRequest(id));  // no longer running

    // A download that cannot connect still reports its finish with an error.
    std::string deadUrl;
    {
        HttpTestServer gone;
        deadUrl = gone.url("/download");
    }
    DownloadRecord failed;
    const int bad = connection.sendDownloadRequest(QXHttpRequest(QXHttpRequest::HTTP_GET, deadUrl), failed.onStart(),
                                                   failed.onReceiving(), failed.onFinish());
    ASSERT_TRUE(failed.waitFinished(20s));
    // The id returned to the caller must be the one in the callbacks even when no connection was
    // made.
    EXPECT_TRUE(failed.allIdsAre(bad));
    EXPECT_FALSE(failed.error.empty());
    EXPECT_EQ(failed.received, 0u);
}

TEST_F(HttpTransport, JavaResponseObjectsAreReadFieldByField) {
    JNIEnv* env = jvmtest::env();
    QXLocalFrame frame(env, 32);
    jclass cls = QXJavaClassCacher::sharedCacher()->httpResponseClass();
    ASSERT_NE(cls, nullptr);
    // The constructor takes int, byte[], String and String[]. Building the object here allows
    // header lists and null fields that a real reply would not easily produce.
    jmethodID make = env->GetMethodID(cls, "<init>", "(I[BLjava/lang/String;[Ljava/lang/String;)V");
    ASSERT_NE(make, nullptr);
    // Each element is a separate local reference; they are left to the frame opened above.
    auto strings = [&](const std::vector<std::string>& values) {
        jobjectArray array = env->NewObjectArray(static_cast<jsize>(values.size()), env->FindClass("java/lang/String"),
                                                 nullptr);
        for (size_t i = 0; i < values.size(); ++i) {
            env->SetObjectArrayElement(array, static_cast<jsize>(i), QXNDKHelper::newString(env, values[i]));
        }
        return array;
    };
    // An odd headers array drops its last entry; a later pair replaces an earlier one.
    jobject odd = env->NewObject(cls, make, 201, QXNDKHelper::newByteArray(env, "\x00\xffz", 3),
                                 QXNDKHelper::newString(env, "note \xe9\x9d\x92"),
                                 strings({"ETag", "1", "Last-Modified", "Wed", "ETag", "2", "Dangling"}));
    // Checked before the object is used, since it would be null if the constructor had thrown.
    jvmtest::expectNoPendingException();
    QXHttpResponse response = QXNDKHttpConnection::getResponse(odd);
    EXPECT_EQ(response.code(), 201);
    // The explicit length keeps the leading NUL, and ff is not valid UTF-8, so this shows that the
    // body is copied as bytes and not converted as text.
    EXPECT_EQ(response.dataString(), std::string("\x00\xffz", 3));
    EXPECT_EQ(response.error(), "note \xe9\x9d\x92");
    // ETag is given as 1 and then 2, and 2 is kept. Dangling has no value after it, so no entry is
    // made.
    EXPECT_EQ(response.allHeaderFields(),
              (std::map<std::string, std::string>{{"ETag", "2"}, {"Last-Modified", "Wed"}}));
    // This lookup is case-sensitive: "etag" does not find "ETag" and gives empty text, not an
    // error.
    EXPECT_EQ(response.getHeaderField("etag"), "");

    // A null body and no headers; a null object is the default response.
    jobject bare = env->NewObject(cls, make, 500, nullptr, nullptr, nullptr);
    QXHttpResponse empty = QXNDKHttpConnection::getResponse(bare);
    EXPECT_EQ(empty.code(), 500);
    // A null array gives a null data pointer, so code that reads the body has to allow for it.
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_TRUE(empty.allHeaderFields().empty());
    // The default code equals the one for a failed connection, so a missing Java object reads as a
    // failure.
    EXPECT_EQ(QXNDKHttpConnection::getResponse(nullptr).code(), -1);
    jvmtest::expectNoPendingException();
}
