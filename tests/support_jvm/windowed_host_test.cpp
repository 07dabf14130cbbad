// The host with a display (a virtual one in CI): real dialogs and the ad
// window, answered through the window system's widgets.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "JvmTestEnv.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"
#include "support/src/static/common/QXCommonHelper.h"

namespace {

// The class is looked up on the first call and kept in the static, so later calls reuse the same
// reference.
jclass driver() {
    static jclass cls = jvmtest::hostClass("com/game/qx/test/WindowDriver");
    return cls;
}

std::string waitForDialog() {
    JNIEnv* env = jvmtest::env();
    auto title = static_cast<jstring>(env->CallStaticObjectMethod(
        driver(), env->GetStaticMethodID(driver(), "waitForDialog", "(I)Ljava/lang/String;"), 5000));
    jvmtest::expectNoPendingException();
    return QXNDKHelper::jstringToString(env, title);
}

// Returns false when no button carries the label, and the dialog stays open, so a further call can
// still press a real button.
bool choose(const std::string& label) {
    JNIEnv* env = jvmtest::env();
    jboolean ok = env->CallStaticBooleanMethod(driver(), env->GetStaticMethodID(driver(), "choose", "(Ljava/lang/String;)Z"),
                                               QXNDKHelper::newString(env, label));
    jvmtest::expectNoPendingException();
    return ok == JNI_TRUE;
}

// Gives up after 500 rounds of 10 ms, about five seconds, and returns what has arrived. A missing
// answer thus shows as a failed comparison instead of a hang. The count is the total in the
// vector, not the number of new answers.
std::vector<int> pumpForAnswers(std::vector<int>& answers, size_t count) {
    for (int i = 0; i < 500 && answers.size() < count; ++i) {
        jvmtest::runMainThreadTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answers;
}

TEST(WindowedHost, ARealDialogShowsAndItsButtonsAnswer) {
    // Even with a headless answer configured, a display means a real dialog.
    jvmtest::setHostSetting("ribbo.dialog.answer", "negative");
    std::vector<int> answers;
    const auto mainThread = std::this_thread::get_id();
    // Captures the vector and thread id by reference, so both must outlive every dialog that may
    // still answer. The same callback serves both dialogs below.
    auto record = [&](int c) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        answers.push_back(c);
    };
    QXCommonHelper::showMessageBox("版本更新", "有新版本", "更新", "放弃", record, false);
    EXPECT_EQ(waitForDialog(), "版本更新");
    // An unknown label must press nothing; the next line relies on the dialog still being there.
    EXPECT_FALSE(choose("no such button"));
    EXPECT_TRUE(choose("更新"));
    EXPECT_EQ(pumpForAnswers(answers, 1), std::vector<int>{1});

    QXCommonHelper::showMessageBox("退出", "确定退出吗？", "确定", "取消", record, true);
    EXPECT_EQ(waitForDialog(), "退出");
    EXPECT_TRUE(choose("取消"));
    // The answers accumulate: 1 from the first dialog's confirming button, then 0 from the second
    // one's cancelling button.
    EXPECT_EQ(pumpForAnswers(answers, 2), (std::vector<int>{1, 0}));
}

std::vector<std::string> g_offerEvents;
// Flattens the event to text, so kind 100 with 20 points becomes "earn 100 20".
void JNICALL earned(JNIEnv*, jclass, jint kind, jint points) {
    g_offerEvents.push_back("earn " + std::to_string(kind) + " " + std::to_string(points));
}
void JNICALL closedVideo(JNIEnv*, jclass) { g_offerEvents.push_back("closeVideo"); }

TEST(WindowedHost, AVideoShowsAnAdWindowThenReportsOnTheMainThread) {
    JNIEnv* env = jvmtest::env();
    jclass manager = QXJavaClassCacher::sharedCacher()->offerManagerClass();
    JNINativeMethod earn[] = {{const_cast<char*>("offerGotEarnPoint"), const_cast<char*>("(II)V"),
                               reinterpret_cast<void*>(&earned)}};
    // Both callbacks are bound before the offer opens, since Java calling an unbound native method
    // would throw instead of reporting.
    ASSERT_EQ(env->RegisterNatives(manager, earn, 1), JNI_OK);
    jclass handle = jvmtest::hostClass("com/game/qx/support/offer/YouMiOfferHandle");
    JNINativeMethod close[] = {{const_cast<char*>("nativeOnCloseVideo"), const_cast<char*>("()V"),
                                reinterpret_cast<void*>(&closedVideo)}};
    ASSERT_EQ(env->RegisterNatives(handle, close, 1), JNI_OK);
    jvmtest::setHostSetting("ribbo.offers.adMillis", "300");

    env->CallStaticVoidMethod(manager, env->GetStaticMethodID(manager, "openVideoOffer", "(I)V"), 100);
    jvmtest::expectNoPendingException();
    EXPECT_EQ(waitForDialog(), "Ad");
    // The main-thread tasks have not been run since the offer opened, so neither the points nor
    // the close may have been reported yet.
    EXPECT_TRUE(g_offerEvents.empty());
    for (int i = 0; i < 500 && g_offerEvents.size() < 2; ++i) {
        jvmtest::runMainThreadTasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This test sets no points value, so the 20 comes from the host itself. The order matters too:
    // points first, then the close.
    EXPECT_EQ(g_offerEvents, (std::vector<std::string>{"earn 100 20", "closeVideo"}));
    // Asked only after the close event has arrived, to check that the ad window is really gone and
    // not merely reported as closed.
    jboolean showing = env->CallStaticBooleanMethod(driver(), env->GetStaticMethodID(driver(), "anyShowing", "()Z"));
    EXPECT_FALSE(showing);
}

}  // namespace
