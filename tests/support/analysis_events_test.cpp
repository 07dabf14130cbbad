// The telemetry client's event buffer without a service: equal events are
// counted, different ones kept apart in order, and the buffer is sent and
// emptied at thirty events or on a flush, whether or not the send succeeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/src/analysis/QXAnalysisHandle.h"
#include "support/src/request/QXRequestHelper.h"

namespace {

using Events = std::vector<QXAnalysisHandle::Params>;

QXAnalysisHandle* handle() {
    // Nothing listens there: every send fails at once.
    QXRequestHelper::setServiceURLPrefix("http://127.0.0.1:9");
    return QXAnalysisHandle::sharedAnalysisHandle();
}

TEST(AnalysisEvents, CountsEqualEventsAndKeepsDifferentOnesInOrder) {
    QXAnalysisHandle* h = handle();
    h->flushEvents();
    for (int i = 0; i < 50; ++i) h->onEvent("k", "one");
    h->onEvent("k", "two");
    h->onEvent("other", "one");
    h->onEvent("k", "two");
    EXPECT_EQ(h->bufferedEvents(), (Events{{{"key", "k"}, {"value", "one"}, {"count", "50"}},
                                           {{"key", "k"}, {"value", "two"}, {"count", "2"}},
                                           {{"key", "other"}, {"value", "one"}, {"count", "1"}}}));
    h->flushEvents();
    EXPECT_TRUE(h->bufferedEvents().empty());
}

TEST(AnalysisEvents, ThirtyDifferentEventsAreSentAtOnce) {
    QXAnalysisHandle* h = handle();
    h->flushEvents();
    for (int i = 0; i < 29; ++i) h->onEvent("event", std::to_string(i));
    EXPECT_EQ(h->bufferedEvents().size(), 29u);
    h->onEvent("event", "0");  // a repeat does not grow the buffer
    EXPECT_EQ(h->bufferedEvents().size(), 29u);
    h->onEvent("event", "29");
    EXPECT_TRUE(h->bufferedEvents().empty());
    h->onEvent("after", "");
    EXPECT_EQ(h->bufferedEvents().size(), 1u);
    h->flushEvents();
}

}  // namespace
