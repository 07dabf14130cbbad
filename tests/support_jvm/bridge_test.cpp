// The JNI bridge against the real host jar: class cache, conversions, device
// facts, dialogs and URL opening.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "JvmTestEnv.h"
#include "engine/platform/JavaVMHook.h"
#include "support/config/QXBuildSettings.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"
#include "support/platform/QXNDKUtils.h"
#include "support/src/device/QXDevice.h"
#include "support/src/static/common/QXCommonHelper.h"
#include "support/src/static/common/qx_support.h"

namespace {

// Drives the C++ side of the bridge from gtest cases and checks the results against literals, a
// second read of the same value, or files on disk. A typical case takes a JNIEnv from
// jvmtest::env(), gets a Java class from QXJavaClassCacher and moves values through QXNDKHelper.
// Host behaviour is steered by named settings such as ribbo.dialog.answer; they outlive the call
// that sets them, so they are reset after use. Dialog callbacks are deferred: showMessageBox comes
// first, and runMainThreadTasks has to run before an answer can be seen.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BridgeLoad, LoadHookCachesTheHostClassesAndHandsTheVmOn) {
    QXJavaClassCacher* cacher = QXJavaClassCacher::sharedCacher();
    // Five host classes must resolve, while the two further down stay null, so code using those
    // two has to check for null first.
    EXPECT_NE(cacher->utilClass(), nullptr);
    EXPECT_NE(cacher->fileHandleClass(), nullptr);
    EXPECT_NE(cacher->httpConnectionClass(), nullptr);
    EXPECT_NE(cacher->httpResponseClass(), nullptr);
    EXPECT_NE(cacher->offerManagerClass(), nullptr);
    // Sharing and Weixin do not exist on the desktop.
    EXPECT_EQ(cacher->snsHandleClass(), nullptr);
    EXPECT_EQ(cacher->weiXinHandleClass(), nullptr);
    // The engine and the support library must hold the same JavaVM pointer. A JNIEnv cannot be
    // shared between threads, so a native thread needs this pointer to attach and get one of its
    // own.
    EXPECT_EQ(engine::getJavaVM(), jvmtest::vm());
    EXPECT_EQ(QXNDKHelper::getJavaVM(), jvmtest::vm());
}

TEST(BridgeLoad, CheckHasClassUsesDottedNamesAndLeavesNoException) {
    QXJavaClassCacher* cacher = QXJavaClassCacher::sharedCacher();
    // The names use the dotted form a Java class loader takes. The slash form used by JNI's
    // FindClass must be answered with false, and so must an empty name.
    struct Case {
        const char* name;
        bool present;
    } cases[] = {
        {"com.game.qx.support.QXUtils", true},
        {"com.game.qx.support.request.QXHttpResponse", true},
        {"com.game.qx.support.sns.QXSNSHandle", false},
        {"com/game/qx/support/QXUtils", false},
        {"", false},
        {"java.lang.String", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cacher->checkHasClass(c.name), c.present) << c.name;
        // Checked after each name, because a failed class load throws in Java and a leftover
        // exception would disturb the JNI calls of the next lookup.
        jvmtest::expectNoPendingException();
    }
    // From a thread the VM has never seen: it is attached, and the host's
    // class loader is still the one asked.
    bool fromThread = false;
    std::thread worker([&] { fromThread = cacher->checkHasClass("com.game.qx.support.offer.QXOfferManager"); });
    // The join orders the worker's write before the read below, so a plain bool is enough.
    worker.join();
    EXPECT_TRUE(fromThread);
}

TEST(BridgeConversions, StringsCrossAsUtf8IncludingCharactersOutsideTheBmp) {
    JNIEnv* env = jvmtest::env();
    struct Case {
        // Held as std::string so that a case can contain a NUL: "a\0b" is built with its length of
        // 3, and both directions must carry the NUL instead of stopping at it.
        std::string in;
        // Differs from the input just where bytes are malformed. In this table each bad byte
        // becomes one U+FFFD (ef bf bd): "cut " ends in two bytes of an unfinished three-byte
        // character, which gives two replacements.
        std::string out;
        // Counts UTF-16 units, as GetStringLength does, not bytes or characters. The frog is four
        // UTF-8 bytes but two units, so 5 + 2 = 7; the cut text is 4 + 2 = 6.
        int javaLength;
    } cases[] = {
        {"plain", "plain", 5},
        {"\xe6\x8a\xb1\xe6\xad\x89\xef\xbc\x8c\xe9\x94\x99\xe8\xaf\xaf\xe5\x95\xa6", "\xe6\x8a\xb1\xe6\xad\x89\xef\xbc\x8c\xe9\x94\x99\xe8\xaf\xaf\xe5\x95\xa6", 6},
        {"frog \xf0\x9f\x90\xb8", "frog \xf0\x9f\x90\xb8", 7},  // a surrogate pair in Java
        {std::string("a\0b", 3), std::string("a\0b", 3), 3},
        {"bad \xff byte", "bad \xef\xbf\xbd byte", 10},  // replaced, never passed on raw
        {"cut \xe4\xb8", "cut \xef\xbf\xbd\xef\xbf\xbd", 6},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        jstring s = QXNDKHelper::newString(env, c.in);
        // Must stop here on null, since GetStringLength may not be given a null string.
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(env->GetStringLength(s), c.javaLength);
        EXPECT_EQ(QXNDKHelper::jstringToString(env, s), c.out);
        // No Java method returns between rounds to release local references, so each round drops
        // its own.
        env->DeleteLocalRef(s);
    }
    // A null Java string reads as empty text, so a caller cannot tell an absent string from an
    // empty one by the result.
    EXPECT_EQ(QXNDKHelper::jstringToString(env, nullptr), "");
}

TEST(BridgeConversions, RandomTextRoundTripsExactly) {
    JNIEnv* env = jvmtest::env();
    // With a fixed seed mt19937 gives the same sequence on each run, so the round number in a
    // failure message leads back to the same text.
    std::mt19937 draw(7);
    // Encodes one code point by hand, so the expected bytes do not come from the code under test.
    // For 0x4E2D the third branch gives 0xE0|0x4, 0x80|0x38, 0x80|0x2D, which is e4 b8 ad. The
    // caller must pass a value up to 0x10FFFF that is not a surrogate.
    auto appendUtf8 = [](std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = static_cast<int>(draw() % 40);
        for (int i = 0; i < length; ++i) {
            // 0x110000 is one past the last code point. About sixteen draws in seventeen fall
            // beyond the BMP, so surrogate pairs get the most exercise; zero can be drawn as well.
            uint32_t cp = draw() % 0x110000;
            // Encoded as three bytes, a lone surrogate is malformed UTF-8, so an exact round trip
            // could not be demanded of it.
            if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x4E2D;  // surrogates are not characters
            appendUtf8(text, cp);
        }
        jstring s = QXNDKHelper::newString(env, text);
        ASSERT_EQ(QXNDKHelper::jstringToString(env, s), text) << "round " << round;
        env->DeleteLocalRef(s);
    }
    // Arbitrary bytes never break the conversion and always come back as valid text.
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        // Gives 0 to 29 bytes. The count is drawn once in the loop's initialiser; drawing it in
        // the condition would change the limit on each step.
        for (int i = 0, n = static_cast<int>(draw() % 30); i < n; ++i) bytes += static_cast<char>(draw() & 0xFF);
        jstring s = QXNDKHelper::newString(env, bytes);
        std::string back = QXNDKHelper::jstringToString(env, s);
        // The first pass may replace bytes, so the result cannot be compared with the input. A
        // second pass must change nothing: ff turns into ef bf bd, which is valid and comes back
        // as it is.
        jstring again = QXNDKHelper::newString(env, back);
        EXPECT_EQ(QXNDKHelper::jstringToString(env, again), back);
        env->DeleteLocalRef(s);
        env->DeleteLocalRef(again);
    }
}

TEST(BridgeConversions, ByteArraysAndHashMaps) {
    JNIEnv* env = jvmtest::env();
    // The references made below are not deleted by hand; they are left to this frame.
    QXLocalFrame frame(env);
    // Java bytes are signed, so 250 and 255 are -6 and -1 there. They must come back as the
    // unsigned values.
    const unsigned char bytes[] = {0, 1, 2, 250, 255};
    jbyteArray array = QXNDKHelper::newByteArray(env, bytes, sizeof bytes);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(QXNDKHelper::byteArrayToVector(env, array), std::vector<unsigned char>(bytes, bytes + 5));

    jobject map = QXNDKHelper::createJavaHashMap(env, {{"Accept", "text/plain"}, {"X-\xe4\xb8\xad", "\xe6\x96\x87"}});
    ASSERT_NE(map, nullptr);
    jclass mapClass = env->FindClass("java/util/HashMap");
    jmethodID size = env->GetMethodID(mapClass, "size", "()I");
    jmethodID get = env->GetMethodID(mapClass, "get", "(Ljava/lang/Object;)Ljava/lang/Object;");
    EXPECT_EQ(env->CallIntMethod(map, size), 2);
    // The key is a new Java string, so the lookup works by content: HashMap finds the entry when
    // the stored key has the same UTF-16 text.
    auto value = static_cast<jstring>(env->CallObjectMethod(map, get, QXNDKHelper::newString(env, "X-\xe4\xb8\xad")));
    EXPECT_EQ(QXNDKHelper::jstringToString(env, value), "\xe6\x96\x87");
}

TEST(BridgeMethods, MissingMethodsAnswerTheDefaultWithoutAnException) {
    // Starts as true, so the false checked below must have been written by the call.
    bool found = true;
    EXPECT_EQ(QXNDKUtils::callStringMethod("noSuchMethod", "Unknown", &found), "Unknown");
    EXPECT_FALSE(found);
    // Present under another signature counts as missing too.
    EXPECT_EQ(QXNDKUtils::callIntMethod("device", -5, &found), -5);
    EXPECT_FALSE(found);
    // The default is true here, so a lookup that just answered false for a missing method would be
    // noticed.
    EXPECT_TRUE(QXNDKUtils::callBoolMethod("noSuchFlag", true, &found));
    EXPECT_FALSE(found);
    jvmtest::expectNoPendingException();
    // The flag is false from the calls above and must be set to true. The text itself is not
    // compared, because it depends on the machine.
    QXNDKUtils::callStringMethod("device", "Unknown", &found);
    EXPECT_TRUE(found);
}

TEST(BridgeMethods, QXUtilsNativesAnswerTheBuildSettings) {
    JNIEnv* env = jvmtest::env();
    // These calls go from C++ into Java and back into C++. A native method that had not been bound
    // would show up as an UnsatisfiedLinkError.
    jclass utils = QXJavaClassCacher::sharedCacher()->utilClass();
    EXPECT_EQ(env->CallStaticIntMethod(utils, env->GetStaticMethodID(utils, "nativeGetVersionCode", "()I")),
              kQXVersionCode);
    EXPECT_EQ(env->CallStaticIntMethod(utils, env->GetStaticMethodID(utils, "nativeGetChannelCode", "()I")),
              kQXChannelCode);
    auto name = static_cast<jstring>(env->CallStaticObjectMethod(
        utils, env->GetStaticMethodID(utils, "nativeGetChannelName", "()Ljava/lang/String;")));
    EXPECT_EQ(QXNDKHelper::jstringToString(env, name), kQXChannelName);
    jvmtest::expectNoPendingException();
}

TEST(DeviceFactsFromHost, EveryFactComesFromTheOsAndJvm) {
    QXDevice* device = QXDevice::currentDevice();
    const std::string id = device->IMEI();
    // regex_match has to cover the whole string, so a trailing newline or an extra digit would
    // fail too.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_EQ(device->QXUDID(), id);
    EXPECT_EQ(device->OpenUDID(), id);
    EXPECT_EQ(device->uniqueIdentifier(), id);
    // Made once and kept in the data folder.
    EXPECT_EQ(readText(jvmtest::scratchDir() + "/data/device_id"), id);

    EXPECT_FALSE(device->device().empty());
    EXPECT_NE(device->device(), "Unknown");
    EXPECT_EQ(device->deviceName(), device->device());
    EXPECT_NE(device->systemVersion().find("Linux"), std::string::npos);
    // A desktop has no SIM card, so the subscriber id and the carrier are left empty instead of
    // being invented.
    EXPECT_EQ(device->IMSI(), "");
    EXPECT_EQ(device->carrierName(), "");
    // The network depends on the machine running the test, so one of three words is accepted and
    // the Wi-Fi flag must then agree with it.
    std::set<std::string> networks{"wifi", "ethernet", "none"};
    EXPECT_EQ(networks.count(device->accessPointName()), 1u) << device->accessPointName();
    EXPECT_EQ(device->isWiFiAvailable(), device->accessPointName() == "wifi");
    // A stable, locally administered id made from the stored device id, never the real address.
    std::string mac = device->macAddress();
    ASSERT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << mac;
    // Looks at the two lowest bits of the first byte: bit 0 clear means a unicast address, bit 1
    // set means locally administered. ae passes, since 0xae & 3 = 2; 00 and 03 do not.
    EXPECT_EQ(std::stoi(mac.substr(0, 2), nullptr, 16) & 0x03, 0x02) << mac;
    EXPECT_EQ(device->macAddress(), mac);
    // Root counts as jailbroken, so the expected value follows the user who runs the tests.
    EXPECT_EQ(device->isJailbroken(), ::getuid() == 0);
    EXPECT_FALSE(device->isPadUI());
    EXPECT_EQ(device->screenWidth(), 540.f);
    EXPECT_EQ(device->screenHeightText(), "810");
    EXPECT_EQ(device->IFA(), "");
    EXPECT_EQ(device->IFV(), "");
    EXPECT_EQ(QXCommonHelper::bundleIdentifier(), "com.game.qx.ribbojump");

    // The new width must show on the next read, so the value may not be cached from the reads
    // above.
    jvmtest::setHostSetting("ribbo.screen.width", "720");
    EXPECT_EQ(device->screenWidthText(), "720");
    jvmtest::setHostSetting("ribbo.screen.width", "");

    std::string a = qx_support::uuid(), b = qx_support::uuid();
    // Checks the 8-4-4-4-12 grouping in lower case; the version digit is not checked.
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << a;
    EXPECT_NE(a, b);
}

TEST(DeviceFactsFromHost, AStoredIdSurvivesAndABrokenOneIsReplaced) {
    const std::string file = jvmtest::scratchDir() + "/data/device_id";
    // This call also makes sure the file exists with a valid id before it is overwritten.
    const std::string first = QXDevice::currentDevice()->IMEI();
    EXPECT_EQ(QXDevice::currentDevice()->IMEI(), first);
    // The temporary stream is destroyed at the end of the statement, which writes the text out and
    // closes the file before the id is read again.
    std::ofstream(file) << "garbage";
    // Seven letters cannot pass for 32 hex digits, so a new id must be made. It must also be
    // written back, or the next read would meet the broken text again.
    std::string fresh = QXDevice::currentDevice()->IMEI();
    EXPECT_TRUE(std::regex_match(fresh, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(readText(file), fresh);
}

class HeadlessDialog : public ::testing::Test {
protected:
    // Runs after a failed test too, so a forced answer does not carry over into later dialogs.
    void TearDown() override { jvmtest::setHostSetting("ribbo.dialog.answer", ""); }

    // Shows a dialog, then plays the host's frame loop for a few rounds.
    std::vector<int> answersFor(const std::string& setting, const std::string& negative = "cancle") {
        // Has to be set before the dialog is shown, because the host answers by itself from this
        // setting.
        jvmtest::setHostSetting("ribbo.dialog.answer", setting);
        std::vector<int> answers;
        const auto mainThread = std::this_thread::get_id();
        QXCommonHelper::showMessageBox("数值文件出错啦！！", "message", "OK", negative,
                                       [&answers, mainThread](int choice) {
                                           EXPECT_EQ(std::this_thread::get_id(), mainThread);
                                           answers.push_back(choice);
                                       },
                                       true);
        EXPECT_TRUE(answers.empty());  // never called before the main thread's turn
        // Three rounds instead of one, so a callback that ran twice would show as an extra element
        // in the answers.
        for (int i = 0; i < 3; ++i) jvmtest::runMainThreadTasks();
        return answers;
    }
};

TEST_F(HeadlessDialog, AnswersFromTheSettingReachTheCallbackOnTheMainThread) {
    // The positive button answers 1 and the negative one 0. Comparing whole vectors also shows
    // that the callback ran exactly once.
    EXPECT_EQ(answersFor("positive"), std::vector<int>{1});
    EXPECT_EQ(answersFor("negative"), std::vector<int>{0});
    EXPECT_TRUE(answersFor("never").empty());
    // Without a negative button there is nothing to answer "negative" with.
    EXPECT_TRUE(answersFor("negative", "").empty());
}

TEST_F(HeadlessDialog, TheHostSeesTheTextsByteForByte) {
    // Called for its side effect: the setting stays at "never", so the dialog raised by qx_assert
    // below gets no automatic answer.
    answersFor("never");
    // A false condition shows a dialog with a fixed title and button, and the call returns so the
    // test can go on.
    qx_assert(false, "坏了");
    JNIEnv* env = jvmtest::env();
    jclass utils = QXJavaClassCacher::sharedCacher()->utilClass();
    auto last = static_cast<jobjectArray>(env->CallStaticObjectMethod(
        utils, env->GetStaticMethodID(utils, "lastDialog", "()[Ljava/lang/String;")));
    std::vector<std::string> dialog = QXNDKHelper::stringArrayToVector(env, last);
    // The indexes below need this size. The order is title, message, positive button, negative
    // button; the fifth entry is not compared.
    ASSERT_EQ(dialog.size(), 5u);
    EXPECT_EQ(dialog[0], "抱歉，错误啦");
    EXPECT_EQ(dialog[1], "坏了");
    EXPECT_EQ(dialog[2], "知道了");
    EXPECT_EQ(dialog[3], "");
    // A true condition must show nothing, so fetching the last dialog again has to give the
    // earlier message.
    qx_assert(true, "not shown");
    last = static_cast<jobjectArray>(env->CallStaticObjectMethod(
        utils, env->GetStaticMethodID(utils, "lastDialog", "()[Ljava/lang/String;")));
    EXPECT_EQ(QXNDKHelper::stringArrayToVector(env, last)[1], "坏了");
}

TEST_F(HeadlessDialog, AnAnswerFromAHostThreadStillRunsOnTheMainThread) {
    std::vector<int> answers;
    const auto mainThread = std::this_thread::get_id();
    // Keeps the host from answering by itself, so the one answer comes from the thread below.
    jvmtest::setHostSetting("ribbo.dialog.answer", "never");
    QXCommonHelper::showMessageBox("t", "m", "a", "b", [&](int c) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        answers.push_back(c);
    }, false);
    std::thread hostThread([] {
        // A JNIEnv belongs to one thread, so this thread asks for its own instead of borrowing the
        // test's.
        JNIEnv* env = QXNDKHelper::getEnv();
        jclass utils = QXJavaClassCacher::sharedCacher()->utilClass();
        env->CallStaticVoidMethod(utils, env->GetStaticMethodID(utils, "nativeAlertDialogOnNegativeClick", "()V"));
    });
    hostThread.join();
    // The click has been delivered once the thread is joined. An empty list here shows that it was
    // put off and not run on the clicking thread.
    EXPECT_TRUE(answers.empty());
    jvmtest::runMainThreadTasks();
    EXPECT_EQ(answers, std::vector<int>{0});
}

TEST(OpenUrl, OnlyWebAddressesReachTheOpenerAsOneArgument) {
    // The opener lives in the build folder: /tmp may be mounted without exec rights.
    const std::string script = std::string(RIBBO_TEST_BINARY_DIR) + "/opener_" + std::to_string(::getpid()) + ".sh";
    const std::string record = jvmtest::scratchDir() + "/opened.txt";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << "'\n";
    ::chmod(script.c_str(), 0755);
    jvmtest::setHostSetting("ribbo.openurl.command", script);

    // The old record is removed first, so text found afterwards belongs to this call. The opener
    // runs on its own, so an accepted URL is polled for up to 200 x 10 ms = 2 s. A refused one
    // skips the loop and leaves the text empty.
    auto open = [&](const std::string& url) {
        ::unlink(record.c_str());
        bool accepted = QXCommonHelper::openURL(url);
        std::string seen;
        for (int i = 0; accepted && i < 200 && seen.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            seen = readText(record);
        }
        return std::make_pair(accepted, seen);
    };
    // The semicolon, ampersand, quotes and $() all mean something to a shell. Getting them back
    // unchanged in one argument shows that no shell interpreted the address, and %20 must stay
    // undecoded.
    const std::string tricky = "https://example.com/a?b=1;touch%20x&c='$(id)'";
    EXPECT_EQ(open(tricky), std::make_pair(true, "1|" + tricky));
    EXPECT_EQ(open("http://127.0.0.1:1/x"), std::make_pair(true, std::string("1|http://127.0.0.1:1/x")));
    // Covers other schemes, a missing scheme, an empty string and a scheme without a host.
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "example.com",
                                "", "https://"}) {
        EXPECT_EQ(open(refused), std::make_pair(false, std::string())) << refused;
    }
    jvmtest::setHostSetting("ribbo.openurl.command", "");
    ::unlink(script.c_str());
}

}  // namespace
