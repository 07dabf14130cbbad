// The host's HTTP side against a real server on 127.0.0.1: requests, headers
// both ways, timeouts, and streamed downloads with their callbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "HttpTestServer.h"
#include "JvmTestEnv.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"

namespace {

// Calls the Java HTTP classes directly through JNI and copies what they return into plain C++
// values that stay valid after the Java references are gone. A plain request goes through send,
// which blocks and returns a Response. A download returns nothing: Java reports through three
// native callbacks, which the fixture binds once and which file their events by download id in
// g_log, where a test waits for the finish. The log is shared by the whole run, so each download
// has an id of its own. Callbacks arrive on other threads, so the log is guarded by a mutex.
struct Response {
    int code = 0;
    std::string data;
    // Tells a null body array from an empty one, as both leave data empty.
    bool hasData = false;
    std::string error;
    // Names and values alternate: names at even indexes, values at the odd ones.
    std::vector<std::string> headers;
    std::string header(const std::string& lowerName) const {
        // Writing the bound as i + 1 < size copes with an empty list, where size - 1 would wrap
        // round, and skips a last name without a value. The received name is lowered but the
        // argument is not, so callers must pass lower case. The first match wins.
        for (size_t i = 0; i + 1 < headers.size(); i += 2) {
            std::string n = headers[i];
            // tolower is undefined for negative values, and char may be signed, hence the cast to
            // unsigned char.
            for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (n == lowerName) return headers[i + 1];
        }
        // A marker instead of empty text, so a missing header differs from one with an empty
        // value.
        return "<none>";
    }
};

// The object must not be null; both callers check first. The local references made here are left
// to the caller's frame, or to the return of the native callback.
Response readResponse(JNIEnv* env, jobject object) {
    Response r;
    jclass cls = QXJavaClassCacher::sharedCacher()->httpResponseClass();
    r.code = env->CallIntMethod(object, env->GetMethodID(cls, "code", "()I"));
    auto data = static_cast<jbyteArray>(env->CallObjectMethod(object, env->GetMethodID(cls, "data", "()[B")));
    r.hasData = data != nullptr;
    auto bytes = QXNDKHelper::byteArrayToVector(env, data);
    r.data.assign(bytes.begin(), bytes.end());
    r.error = QXNDKHelper::jstringToString(
        env, static_cast<jstring>(env->CallObjectMethod(object, env->GetMethodID(cls, "errorMsg", "()Ljava/lang/String;"))));
    r.headers = QXNDKHelper::stringArrayToVector(
        env, static_cast<jobjectArray>(env->CallObjectMethod(object, env->GetMethodID(cls, "headers", "()[Ljava/lang/String;"))));
    return r;
}

jbyteArray bodyArray(JNIEnv* env, const std::string& body) {
    // An empty body is handed to Java as null, not as a zero-length array.
    return body.empty() ? nullptr : QXNDKHelper::newByteArray(env, body.data(), body.size());
}

Response send(int timeoutMillis, const std::string& url, const std::map<std::string, std::string>& headers,
              const std::string& body, bool isGet) {
    JNIEnv* env = jvmtest::env();
    // The Response holds copies, so the Java objects may go when this frame ends.
    QXLocalFrame frame(env, 32);
    jclass cls = QXJavaClassCacher::sharedCacher()->httpConnectionClass();
    // The signature reads int, String, HashMap, byte[], boolean, returning QXHttpResponse. The
    // compiler does not check it against Java; a mismatch shows at run time as a failed lookup.
    jmethodID m = env->GetStaticMethodID(
        cls, "sendHttpRequest",
        "(ILjava/lang/String;Ljava/util/HashMap;[BZ)Lcom/game/qx/support/request/QXHttpResponse;");
    jobject result = env->CallStaticObjectMethod(cls, m, timeoutMillis, QXNDKHelper::newString(env, url),
                                                 QXNDKHelper::createJavaHashMap(env, headers), bodyArray(env, body),
                                                 isGet ? JNI_TRUE : JNI_FALSE);
    // Failures are expected as a result object, not as a Java exception. This comes before the
    // result is read, because further JNI calls may not be made with an exception pending.
    jvmtest::expectNoPendingException();
    // A null result becomes code 0, which differs from the 200, 404 and -1 the tests look for.
    return result ? readResponse(env, result) : Response{};
}

// What the native side sees of downloads, recorded by test callbacks.
struct DownloadLog {
    struct Event {
        char kind = 0;  // 's'tart, 'r'eceive, 'f'inish
        // The announced body length, or -1 when the server gave none.
        long long total = 0;
        Response response;
        std::string bytes;
        std::string error;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::vector<Event>> events;

    void add(int id, Event e) {
        // Taken here, on the calling thread, so the event records which thread Java called back
        // on.
        e.thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(mutex);
        events[id].push_back(std::move(e));
        changed.notify_all();
    }
    // Running out of time is not reported: the caller gets whatever has arrived, so tests check
    // the size or the last kind before relying on it.
    std::vector<Event> waitFinished(int id, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before waiting, so a download that has already finished returns
        // at once.
        changed.wait_for(lock, limit, [&] { return !events[id].empty() && events[id].back().kind == 'f'; });
        return events[id];
    }
    size_t receivedBytes(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t n = 0;
        // Start and finish events carry no bytes, so this sums the chunks. Looking up an unknown
        // id inserts an empty list, so even this read needs the lock.
        for (const Event& e : events[id]) n += e.bytes.size();
        return n;
    }
};
// Global because the callbacks are plain functions bound to static Java methods and have no object
// to carry state.
DownloadLog g_log;

// The references passed in are valid only during the call, so the response is copied out before
// returning.
void JNICALL onStart(JNIEnv* env, jclass, jint id, jlong total, jobject response) {
    DownloadLog::Event e;
    e.kind = 's';
    e.total = total;
    e.response = response ? readResponse(env, response) : Response{};
    g_log.add(id, e);
}
void JNICALL onReceiving(JNIEnv* env, jclass, jint id, jbyteArray data) {
    DownloadLog::Event e;
    e.kind = 'r';
    auto bytes = QXNDKHelper::byteArrayToVector(env, data);
    e.bytes.assign(bytes.begin(), bytes.end());
    g_log.add(id, e);
}
void JNICALL onFinish(JNIEnv* env, jclass, jint id, jstring error) {
    DownloadLog::Event e;
    e.kind = 'f';
    // Empty text means the download ended well, and a null string reads as empty too. Otherwise it
    // holds a reason such as "timeout" or "cancelled".
    e.error = QXNDKHelper::jstringToString(env, error);
    g_log.add(id, e);
}

class HttpHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Added after the library was loaded: the registrar runs at once.
        qx_support_add_native_registrar(&bindDownloadCallbacks);
        // The registrar has run inside the call above, so the count is already set. Fewer than
        // three would leave a start, chunk or finish with nowhere to go.
        ASSERT_EQ(s_nBound, 3);
    }

    static int s_nBound;
    static void bindDownloadCallbacks(JNIEnv* env) {
        jclass cls = QXJavaClassCacher::sharedCacher()->httpConnectionClass();
        // The JDK's JNINativeMethod has non-const char pointers, hence the casts. Each signature
        // must agree with the C++ function beside it, for example (I[B)V with jint and jbyteArray,
        // since the casts to void* hide a mismatch from the compiler.
        static const JNINativeMethod methods[] = {
            {const_cast<char*>("onDownloadStart"), const_cast<char*>("(IJLcom/game/qx/support/request/QXHttpResponse;)V"),
             reinterpret_cast<void*>(&onStart)},
            {const_cast<char*>("onDownloadReceiving"), const_cast<char*>("(I[B)V"), reinterpret_cast<void*>(&onReceiving)},
            {const_cast<char*>("onDownloadFinish"), const_cast<char*>("(ILjava/lang/String;)V"),
             reinterpret_cast<void*>(&onFinish)},
        };
        s_nBound = qx_support_register_natives(env, cls, methods, 3);
    }

    void download(int id, int timeoutMillis, const std::string& url, bool isGet = true) {
        JNIEnv* env = jvmtest::env();
        QXLocalFrame frame(env);
        jclass cls = QXJavaClassCacher::sharedCacher()->httpConnectionClass();
        jmethodID m = env->GetStaticMethodID(cls, "sendDownloadRequest", "(IILjava/lang/String;Ljava/util/HashMap;[BZ)V");
        // Returns while the transfer is still running, which lets a test cancel it; the outcome
        // arrives in g_log. The caller picks the id, and reusing one would mix the events of two
        // downloads. No body is sent.
        env->CallStaticVoidMethod(cls, m, id, timeoutMillis, QXNDKHelper::newString(env, url),
                                  QXNDKHelper::createJavaHashMap(env, {{"X-Test", "dl"}}), nullptr,
                                  isGet ? JNI_TRUE : JNI_FALSE);
        jvmtest::expectNoPendingException();
    }

    bool cancel(int id) {
        JNIEnv* env = jvmtest::env();
        jclass cls = QXJavaClassCacher::sharedCacher()->httpConnectionClass();
        // True just for a download that is still running; a finished or unknown id gives false.
        jboolean ok = env->CallStaticBooleanMethod(cls, env->GetStaticMethodID(cls, "cancelDownloadRequest", "(I)Z"), id);
        jvmtest::expectNoPendingException();
        return ok == JNI_TRUE;
    }

    // gtest builds a new fixture for each test, so each one starts with an empty request list and
    // can count requests exactly.
    HttpTestServer m_server;
};
int HttpHost::s_nBound = 0;

TEST_F(HttpHost, GetSendsHeadersAndReturnsStatusBodyAndHeaders) {
    Response r = send(5000, m_server.url("/hello"), {{"X-Test", "frog-1"}, {"Accept", "text/plain"}}, "", true);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.data, "hello");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.headers.size() % 2, 0u);
    EXPECT_EQ(r.header("last-modified"), "Wed, 21 Oct 2015 07:28:00 GMT");
    auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].headers["accept"], "text/plain");
    EXPECT_EQ(r.header("x-echo"), requests[0].headers["x-test"]);
    // Without this, a header that was lost on the way and echoed as empty text could pass the
    // comparison above.
    EXPECT_FALSE(requests[0].headers["x-test"].empty());
}

TEST_F(HttpHost, PostCarriesTheBodyAndAGetMayToo) {
    // The length is given because the body has a NUL in it: 17 bytes before, the NUL, then 2 more
    // make 20. Without it the string would end at the NUL.
    std::string body("user_id=1&sign=ab\0cd", 20);
    Response post = send(5000, m_server.url("/echo"), {{"Content-Type", "application/x-www-form-urlencoded"}}, body, false);
    EXPECT_EQ(post.code, 200);
    EXPECT_EQ(post.data, body);
    EXPECT_EQ(post.header("x-method"), "POST");

    // The method follows the flag and not the body: a POST without a body stays a POST, and the
    // GET with a body further down stays a GET.
    Response empty = send(5000, m_server.url("/echo"), {}, "", false);
    EXPECT_EQ(empty.code, 200);
    EXPECT_EQ(empty.header("x-method"), "POST");
    EXPECT_EQ(empty.data, "");

    Response get = send(5000, m_server.url("/echo"), {}, "q=1", true);
    EXPECT_EQ(get.header("x-method"), "GET");
    EXPECT_EQ(get.data, "q=1");
    auto requests = m_server.requests();
    // Three sends must give exactly three requests, so a silent retry would be noticed.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].headers["content-type"], "application/x-www-form-urlencoded");
}

TEST_F(HttpHost, FailuresComeBackAsCodesAndErrorTexts) {
    Response missing = send(5000, m_server.url("/missing"), {}, "", true);
    // An HTTP error status is not a transport failure: both the code and the body come through.
    EXPECT_EQ(missing.code, 404);
    EXPECT_EQ(missing.data, "not here");

    auto started = std::chrono::steady_clock::now();
    Response slow = send(300, m_server.url("/slow"), {}, "", true);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(slow.code, -1);
    EXPECT_EQ(slow.error, "timeout");
    // Ten times the 300 ms limit, which leaves room for a slow machine and still shows that the
    // limit ended the wait.
    EXPECT_LT(took, std::chrono::seconds(3));

    Response refused = send(2000, "http://127.0.0.1:1/none", {}, "", true);
    // -1 stands for no HTTP status at all. The error wording may vary by system, so it just has to
    // be present.
    EXPECT_EQ(refused.code, -1);
    EXPECT_FALSE(refused.error.empty());

    Response scheme = send(2000, "file:///etc/passwd", {}, "", true);
    EXPECT_EQ(scheme.code, -1);
    // Opening the address as a file would have produced data, so null shows that it was not read.
    EXPECT_FALSE(scheme.hasData);
}

TEST_F(HttpHost, DownloadStreamsInChunksThenFinishesOnAHostThread) {
    download(101, 10000, m_server.url("/download"));
    auto events = g_log.waitFinished(101);
    // Start, one chunk and finish at the least. It also makes the first and last elements valid
    // for the checks below.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, 's');
    EXPECT_EQ(events.front().total, 100000);
    EXPECT_EQ(events.front().response.code, 200);
    EXPECT_EQ(events.front().response.header("content-type"), "application/octet-stream");
    EXPECT_EQ(events.back().kind, 'f');
    EXPECT_EQ(events.back().error, "");
    std::string received;
    size_t chunks = 0;
    // Leaves out the first and last events. Everything between must be a chunk, so there is one
    // start and one finish, in their places.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].kind, 'r');
        received += events[i].bytes;
        ++chunks;
        EXPECT_NE(events[i].thread, std::this_thread::get_id());
    }
    // Several chunks show that the body was passed on while it arrived and not collected first.
    EXPECT_GE(chunks, 3u);
    EXPECT_EQ(received, HttpTestServer::downloadBody());
    EXPECT_FALSE(cancel(101));  // finished downloads are no longer running
}

TEST_F(HttpHost, CancelEndsARunningDownloadWithAnError) {
    download(102, 10000, m_server.url("/endless"));
    // Waits up to 500 x 10 ms = 5 s until the body is well under way, so the cancel meets a
    // running transfer.
    for (int i = 0; i < 500 && g_log.receivedBytes(102) < 40000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(g_log.receivedBytes(102), 40000u);
    EXPECT_TRUE(cancel(102));
    auto events = g_log.waitFinished(102);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, 's');
    EXPECT_EQ(events.front().total, -1);  // no length announced
    EXPECT_EQ(events.back().kind, 'f');
    EXPECT_EQ(events.back().error, "cancelled");
    size_t afterFinish = g_log.receivedBytes(102);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The finish must be the last word: no chunk may follow it during the 100 ms pause.
    EXPECT_EQ(g_log.receivedBytes(102), afterFinish);
    EXPECT_FALSE(cancel(102));
    EXPECT_FALSE(cancel(99999));
}

TEST_F(HttpHost, ABodyThatStopsArrivingEndsWithATimeoutButASlowOneDoesNot) {
    auto started = std::chrono::steady_clock::now();
    // The 300 ms limit applies to the gap between pieces. This body announces 1000 bytes, delivers
    // 100 and then stops, so the gap runs out.
    download(105, 300, m_server.url("/stall"));
    auto events = g_log.waitFinished(105);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().total, 1000);
    EXPECT_EQ(events.back().kind, 'f');
    EXPECT_EQ(events.back().error, "timeout");
    // What arrived before the timeout has still been handed on.
    EXPECT_EQ(g_log.receivedBytes(105), 100u);

    // Each piece comes well within the timeout, the whole body takes longer.
    download(106, 300, m_server.url("/trickle"));
    events = g_log.waitFinished(106);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.back().error, "");
    std::string body;
    for (const auto& e : events) body += e.bytes;
    ASSERT_EQ(body.size(), 200u);
    // The body is 20 pieces of 10 equal letters from A on, so the last piece, starting at 190, is
    // ten times the twentieth letter, T.
    EXPECT_EQ(body.substr(190), std::string(10, 'T'));
}

TEST_F(HttpHost, AFailedDownloadStillReportsStartThenFinish) {
    download(103, 2000, "http://127.0.0.1:1/none");
    auto events = g_log.waitFinished(103);
    // Exactly two events, so no chunk was reported. The start still comes, with code -1, so a
    // receiver can rely on that pair.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, 's');
    EXPECT_EQ(events[0].response.code, -1);
    EXPECT_EQ(events[1].kind, 'f');
    EXPECT_FALSE(events[1].error.empty());

    download(104, 5000, m_server.url("/missing"));
    events = g_log.waitFinished(104);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().response.code, 404);
    // A 404 counts as a completed download: the status is in the start event and the finish has no
    // error. Success therefore has to be judged by both.
    EXPECT_EQ(events.back().error, "");
}

}  // namespace
