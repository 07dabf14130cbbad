// The simulated offer network: supported kinds from the settings, a short ad,
// then points and the close reported on the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "JvmTestEnv.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"

namespace {

// One record per native callback. Close events carry no kind or points and leave both at 0, as in
// closeVideo(0,0).
struct OfferEvent {
    std::string what;
    int kind = 0;
    int points = 0;
    bool onMainThread = false;
    // The thread flag takes part in equality, so a callback with the right numbers on the wrong
    // thread still fails the comparison.
    bool operator==(const OfferEvent& o) const {
        return what == o.what && kind == o.kind && points == o.points && onMainThread == o.onMainThread;
    }
};
// GoogleTest uses this to print the vectors when they differ, for example earn(101,25,main).
std::ostream& operator<<(std::ostream& out, const OfferEvent& e) {
    return out << e.what << "(" << e.kind << "," << e.points << (e.onMainThread ? ",main" : ",other") << ")";
}

// Set in SetUpTestSuite before the callbacks are registered, so isMain() always has a real thread
// to compare with.
std::thread::id g_mainThread;
std::vector<OfferEvent> g_events;  // only touched on the main thread by design; checked by onMainThread

bool isMain() { return std::this_thread::get_id() == g_mainThread; }
void JNICALL earned(JNIEnv*, jclass, jint kind, jint points) { g_events.push_back({"earn", kind, points, isMain()}); }
void JNICALL closedVideo(JNIEnv*, jclass) { g_events.push_back({"closeVideo", 0, 0, isMain()}); }
void JNICALL closedCommon(JNIEnv*, jclass) { g_events.push_back({"closeCommon", 0, 0, isMain()}); }

class OfferHost : public ::testing::Test {
protected:
    // Runs once for the suite, since a native binding belongs to the Java class and lasts across
    // tests. The signatures must match the Java declarations exactly: (II)V takes two ints, ()V
    // takes none, and a mismatch makes RegisterNatives fail.
    static void SetUpTestSuite() {
        g_mainThread = std::this_thread::get_id();
        JNIEnv* env = jvmtest::env();
        JNINativeMethod manager[] = {
            {const_cast<char*>("offerGotEarnPoint"), const_cast<char*>("(II)V"), reinterpret_cast<void*>(&earned)}};
        ASSERT_EQ(env->RegisterNatives(QXJavaClassCacher::sharedCacher()->offerManagerClass(), manager, 1), JNI_OK);
        jclass handle = env->FindClass("com/game/qx/support/offer/YouMiOfferHandle");
        ASSERT_NE(handle, nullptr);
        JNINativeMethod closes[] = {
            {const_cast<char*>("nativeOnCloseVideo"), const_cast<char*>("()V"), reinterpret_cast<void*>(&closedVideo)},
            {const_cast<char*>("nativeOnCloseCommon"), const_cast<char*>("()V"), reinterpret_cast<void*>(&closedCommon)},
        };
        ASSERT_EQ(env->RegisterNatives(handle, closes, 2), JNI_OK);
    }

    void SetUp() override {
        // The event list is global, so events of an earlier test would otherwise count towards
        // this one.
        g_events.clear();
        // Kind 100 is in both the video and the common list, 101 only in video and 104 only in
        // popup. That lets the tests tell whether each query consults its own list.
        jvmtest::setHostSetting("ribbo.offers.video", "100,101");
        jvmtest::setHostSetting("ribbo.offers.common", "100");
        jvmtest::setHostSetting("ribbo.offers.popup", "104");
        jvmtest::setHostSetting("ribbo.offers.points", "25");
    }
    void TearDown() override {
        for (const char* key : {"ribbo.offers.video", "ribbo.offers.common", "ribbo.offers.popup", "ribbo.offers.points"})
            jvmtest::setHostSetting(key, "");
    }

    // The method name selects the JNI signature: a name starting with "isSupport" is called as
    // (I)Z, any other as (I)V. For the void methods the result is always false and means nothing.
    bool call(const char* method, int kind) {
        JNIEnv* env = jvmtest::env();
        jclass cls = QXJavaClassCacher::sharedCacher()->offerManagerClass();
        // rfind with position 0 can only match at the start, which makes this a prefix test.
        bool isQuery = std::string(method).rfind("isSupport", 0) == 0;
        jboolean answer = JNI_FALSE;
        if (isQuery) {
            answer = env->CallStaticBooleanMethod(cls, env->GetStaticMethodID(cls, method, "(I)Z"), kind);
        } else {
            env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, method, "(I)V"), kind);
        }
        jvmtest::expectNoPendingException();
        return answer == JNI_TRUE;
    }

    // Plays the host's frame loop until `count` events arrived or time runs out.
    void pumpUntil(size_t count, int millis = 3000) {
        // Only the sleeps are counted, so 3000 allows at most 600 rounds and the real time is
        // somewhat longer. Reaching the limit is not an error here; the caller's comparison
        // decides.
        for (int waited = 0; waited < millis && g_events.size() < count; waited += 5) {
            jvmtest::runMainThreadTasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One more pass after the loop picks up events queued beyond the expected count, so that
        // surplus ones show up in the comparison.
        jvmtest::runMainThreadTasks();
    }
};

TEST_F(OfferHost, SupportedKindsComeFromTheSettings) {
    struct Case {
        const char* query;
        int kind;
        bool supported;
    } cases[] = {
        {"isSupportVideoOffer", 100, true},  {"isSupportVideoOffer", 101, true},
        {"isSupportVideoOffer", 0, false},   {"isSupportCommonOffer", 100, true},
        {"isSupportCommonOffer", 104, false}, {"isSupportPopupOffer", 104, true},
        {"isSupportPopupOffer", 100, false},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.query, c.kind), c.supported) << c.query << " " << c.kind;
}

TEST_F(OfferHost, AVideoCreditsPointsThenClosesOnTheMainThread) {
    call("openVideoOffer", 101);
    EXPECT_TRUE(g_events.empty());  // the ad plays first
    pumpUntil(2);
    EXPECT_EQ(g_events, (std::vector<OfferEvent>{{"earn", 101, 25, true}, {"closeVideo", 0, 0, true}}));
}

TEST_F(OfferHost, OfferWallAndPopupCloseAsCommonOffers) {
    call("openCommonOffer", 100);
    // Both events of the first offer must arrive before the next open, because an open during a
    // playing ad shows nothing. The list is not cleared in between, hence 2 here and 4 below.
    pumpUntil(2);
    call("openPopupOffer", 104);
    pumpUntil(4);
    EXPECT_EQ(g_events, (std::vector<OfferEvent>{{"earn", 100, 25, true},
                                                 {"closeCommon", 0, 0, true},
                                                 {"earn", 104, 25, true},
                                                 {"closeCommon", 0, 0, true}}));
}

TEST_F(OfferHost, UnsupportedKindsAndASecondOpenWhilePlayingShowNothing) {
    call("openVideoOffer", 7);
    // Kind 104 is supported, but as a popup only, so the common call must refuse it just as the
    // video call refuses 7.
    call("openCommonOffer", 104);
    pumpUntil(1, 200);
    EXPECT_TRUE(g_events.empty());

    call("openVideoOffer", 100);
    call("openVideoOffer", 100);  // one ad at a time
    // Asks for four events although two are expected: the loop then runs its full 400 ms, long
    // enough for a wrongly started second ad to report.
    pumpUntil(4, 400);
    EXPECT_EQ(g_events, (std::vector<OfferEvent>{{"earn", 100, 25, true}, {"closeVideo", 0, 0, true}}));
}

TEST_F(OfferHost, FetchReportsPointsGrantedOutsideAnOfferOnce) {
    JNIEnv* env = jvmtest::env();
    jclass cls = QXJavaClassCacher::sharedCacher()->offerManagerClass();
    // The two grants add up until they are fetched: 30 + 12 arrives as a single event of 42.
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "grantPoints", "(II)V"), 100, 30);
    env->CallStaticVoidMethod(cls, env->GetStaticMethodID(cls, "grantPoints", "(II)V"), 100, 12);
    call("loadOffer", 100);
    // Kind 101 was granted nothing, so this fetch must not report the points held for 100.
    call("fetchOfferPoints", 101);
    call("fetchOfferPoints", 100);
    pumpUntil(1, 100);
    // The first fetch used up the total, so this one adds no event and the pump below waits out
    // its 100 ms.
    call("fetchOfferPoints", 100);
    pumpUntil(2, 100);
    EXPECT_EQ(g_events, (std::vector<OfferEvent>{{"earn", 100, 42, true}}));
}

}  // namespace
