// Request and response records, and the download table's routing by id,
// without a host: no Java side means nothing is sent, yet every callback the
// host would make reaches its own download.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform/QXNDKHttpConnection.h"
#include "support/src/request/QXHttpConnection.h"
#include "support/src/request/QXHttpRequest.h"

namespace {

// Views the literal's characters as signed bytes without copying them. The pointer carries no
// length, so each caller passes its own count, and the terminating zero is left out unless that
// count includes it.
const signed char* bytes(const char* text) { return reinterpret_cast<const signed char*>(text); }

}  // namespace

// The body goes through a pointer-and-size setter and a string setter, and each later read has to
// give the last body that was accepted. A request that was never given a body answers a null
// pointer and size 0.
TEST(HttpRecords, RequestDefaultsBodyAndHeaders) {
    QXHttpRequest request(QXHttpRequest::HTTP_POST, "http://127.0.0.1/x?a=1");
    EXPECT_EQ(request.method(), QXHttpRequest::HTTP_POST);
    EXPECT_EQ(request.url(), "http://127.0.0.1/x?a=1");
    EXPECT_FLOAT_EQ(request.timeout(), 30.0f);
    EXPECT_EQ(request.postData(), nullptr);
    EXPECT_EQ(request.postSize(), 0u);

    // The two calls after this one each lack one half of a body: one has data with size 0, the
    // other has size 4 with a null pointer. Both must leave these 5 bytes in place.
    request.setPostData(bytes("first"), 5);
    request.setPostData(bytes("ignored"), 0);  // size 0 keeps the earlier body
    request.setPostData(nullptr, 4);
    ASSERT_EQ(request.postSize(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.postData()), 5), "first");
    // The string overload takes its length from the std::string and does not search for a zero.
    // The text has a zero byte at index 2, so a setter built on strlen would keep only "se"
    // instead of all 5 bytes.
    request.setPostData(std::string("se\0nd", 5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.postData()), request.postSize()),
              std::string("se\0nd", 5));

    // An empty name is dropped and a repeated name replaces the earlier value, so the three calls
    // leave one entry, X-A with "2".
    request.setHeaderField("X-A", "1");
    request.setHeaderField("", "dropped");
    request.setHeaderField("X-A", "2");
    EXPECT_EQ(request.allHeaderFields(), (std::map<std::string, std::string>{{"X-A", "2"}}));

    // Copies are deep.
    QXHttpRequest copy(request);
    // The source changes after the copy was taken. If both shared one buffer or one map, the copy
    // would now show "changed" or a second header.
    request.setPostData(std::string("changed"));
    request.setHeaderField("X-B", "3");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.postData()), copy.postSize()), std::string("se\0nd", 5));
    EXPECT_EQ(copy.allHeaderFields().size(), 1u);
}

TEST(HttpRecords, ResponseHeadersAreLookedUpByExactName) {
    // A response built without arguments has code -1, which no HTTP answer carries. The download
    // and synchronous tests below expect the same -1 when there is no real response.
    QXHttpResponse none;
    EXPECT_EQ(none.code(), -1);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.error(), "");

    QXHttpResponse response(200, bytes("body"), 4, "", {{"Last-Modified", "Wed"}, {"x-low", "1"}});
    EXPECT_EQ(response.dataString(), "body");
    EXPECT_EQ(response.getHeaderField("Last-Modified"), "Wed");
    // The lookup is case-sensitive although HTTP header names are not, so a caller must spell the
    // name as it was stored. A miss answers an empty string, which cannot be told apart from a
    // header with an empty value.
    EXPECT_EQ(response.getHeaderField("last-modified"), "");
    EXPECT_EQ(response.getHeaderField("x-low"), "1");
    QXHttpResponse copy = response;
    EXPECT_EQ(copy.dataString(), "body");
    // Equal text at different addresses shows that the copy owns its body and does not depend on
    // the lifetime of the first response.
    EXPECT_NE(copy.data(), response.data());

    // Size 0 gives a null data pointer even when a non-null one was passed, and the error text is
    // kept whatever the code is.
    QXHttpResponse empty(204, bytes("x"), 0, "e", {});
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.error(), "e");
    // A null pointer forces the size to 0 although 3 was passed, so code that reads size() bytes
    // from data() does not read through null.
    QXHttpDownloadData chunk(bytes("abc"), 3), nothing(nullptr, 3);
    EXPECT_EQ(chunk.size(), 3u);
    EXPECT_EQ(nothing.size(), 0u);
    EXPECT_EQ(nothing.data(), nullptr);
}

TEST(HttpRecords, TimeoutsCrossInMilliseconds) {
    // Seconds become whole milliseconds and the fraction is cut off: 0.0015 s is 1.5 ms and gives
    // 1. Negative values pass through as they are. 1e12 s would be 1e15 ms, more than an int
    // holds, so the result stops at 2147483647 instead of going through an undefined conversion.
    const std::pair<float, int> cases[] = {
        {30.0f, 30000}, {2.5f, 2500}, {0.0015f, 1}, {0.0f, 0}, {-1.0f, -1000}, {1e12f, 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(QXNDKHttpConnection::timeoutMilliseconds(c.first), c.second) << c.first;
}

TEST(HttpDownloads, CallbacksReachTheirOwnDownloadAndFinishRemovesIt) {
    // Each download gets its own event list, so a callback routed to the wrong id shows up as an
    // entry in the other list. Both lists must outlive the downloads, because the callbacks hold
    // references to them.
    struct Seen {
        std::vector<std::string> events;
    } first, second;
    // Builds three callbacks that append to one list. Capturing the reference parameter by
    // reference binds to the caller's object, so the callbacks stay valid after this lambda has
    // returned. Wrapping each one in its callback type gives the tuple exactly the types that
    // sendDownloadRequest takes.
    auto callbacksFor = [](Seen& seen) {
        return std::make_tuple(
            QXDownloadConnection::StartCallback([&seen](int id, long total, QXHttpResponse& r) {
                seen.events.push_back("start " + std::to_string(id) + " " + std::to_string(total) + " " +
                                      std::to_string(r.code()));
            }),
            QXDownloadConnection::ReceivingCallback([&seen](int id, QXHttpDownloadData& data) {
                // A chunk is a pointer and a length, so the text is built from both.
                seen.events.push_back("data " + std::to_string(id) + " " +
                                      std::string(reinterpret_cast<const char*>(data.data()), data.size()));
            }),
            QXDownloadConnection::FinishCallback([&seen](int id, std::string& error) {
                seen.events.push_back("finish " + std::to_string(id) + " '" + error + "'");
            }));
    };
    // The download table is shared by the whole process, so the counts below are compared with
    // this starting value and not with zero.
    const size_t before = QXNDKHttpConnection::runningDownloadCount();
    QXDownloadConnection connection;
    QXHttpRequest request(QXHttpRequest::HTTP_GET, "http://127.0.0.1:9/none");
    auto [s1, r1, f1] = callbacksFor(first);
    auto [s2, r2, f2] = callbacksFor(second);
    const int a = connection.sendDownloadRequest(request, s1, r1, f1);
    const int b = connection.sendDownloadRequest(request, s2, r2, f2);
    // Ids are handed out consecutively, which also makes b + 100 an id that no download here has.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(QXNDKHttpConnection::runningDownloadCount(), before + 2);  // listed even though nothing was sent
    // Without a host nothing can be cancelled.
    EXPECT_FALSE(connection.cancelDownloadRequest(a));
    EXPECT_FALSE(connection.cancelDownloadRequest(b + 100));

    // These calls play the part of the host, with the two downloads interleaved and b started
    // first. A null response reaches the callback as a default one, which is why both start events
    // end in -1. The unknown total -1 for a is passed on unchanged.
    QXNDKHttpConnection::onDownloadStart(b, 6, nullptr);
    QXNDKHttpConnection::onDownloadStart(a, -1, nullptr);
    QXNDKHttpConnection::onDownloadReceiving(b, bytes("bbb"), 3);
    QXNDKHttpConnection::onDownloadReceiving(a, bytes("a"), 1);
    QXNDKHttpConnection::onDownloadReceiving(b, bytes("BBB"), 3);
    QXNDKHttpConnection::onDownloadFinish(b + 100, "unknown id");  // ignored
    // The finish runs b's callback and then takes b out of the table, so the chunk that follows
    // must leave no event.
    QXNDKHttpConnection::onDownloadFinish(b, "");
    QXNDKHttpConnection::onDownloadReceiving(b, bytes("late"), 4);  // finished: no longer listed
    QXNDKHttpConnection::onDownloadFinish(a, "timeout");
    EXPECT_EQ(first.events, (std::vector<std::string>{"start " + std::to_string(a) + " -1 -1",
                                                      "data " + std::to_string(a) + " a",
                                                      "finish " + std::to_string(a) + " 'timeout'"}));
    EXPECT_EQ(second.events,
              (std::vector<std::string>{"start " + std::to_string(b) + " 6 -1", "data " + std::to_string(b) + " bbb",
                                        "data " + std::to_string(b) + " BBB", "finish " + std::to_string(b) + " ''"}));
    EXPECT_EQ(QXNDKHttpConnection::runningDownloadCount(), before);

    // Empty callbacks are skipped; the finish still removes the download.
    const int c = connection.sendDownloadRequest(request, nullptr, nullptr, nullptr);
    // The next id follows b although a and b are already gone, so the id of a finished download is
    // not handed out again here.
    EXPECT_EQ(c, b + 1);
    // Each of the three host entry points has to test its own callback before calling it.
    QXNDKHttpConnection::onDownloadStart(c, 1, nullptr);
    QXNDKHttpConnection::onDownloadReceiving(c, bytes("x"), 1);
    QXNDKHttpConnection::onDownloadFinish(c, "");
    EXPECT_EQ(QXNDKHttpConnection::runningDownloadCount(), before);
}

TEST(HttpRequests, WithoutAHostARequestAnswersTheDefaultResponse) {
    // With no host the call returns at once with a default response. The error text is empty too,
    // so code -1 is the only sign that no answer came.
    QXHttpResponse response =
        QXHttpConnection::sendSynchronousRequest(QXHttpRequest(QXHttpRequest::HTTP_GET, "http://127.0.0.1:9/"));
    EXPECT_EQ(response.code(), -1);
    EXPECT_EQ(response.error(), "");
    EXPECT_EQ(response.size(), 0u);
}
