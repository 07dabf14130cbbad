/*
 * Starts one Java VM for the whole test program, loads the library into it by calling JNI_OnLoad
 * directly, and runs the tests. The helpers give the tests access to host classes, settings and
 * queued tasks, and each fetches the JNI environment anew for the calling thread. main creates the
 * scratch folder first, because the VM options name folders inside it. After the tests it unloads
 * the library, checks that the engine let go of the VM and leaves without running destructors.
 */
#include "JvmTestEnv.h"
#include "StartJavaVM.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "engine/platform/JavaVMHook.h"
#include "engine/platform/MainThreadQueue.h"
#include "support/platform/QXNDKHelper.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" void JNI_OnUnload(JavaVM* vm, void* reserved);

namespace jvmtest {
namespace {
JavaVM* g_vm = nullptr;
std::string g_scratch;
}  // namespace

JavaVM* vm() { return g_vm; }

JNIEnv* env() { return QXNDKHelper::getEnv(); }

jclass hostClass(const char* name) {
    JNIEnv* e = env();
    jclass local = e->FindClass(name);
    if (!local) {
        // A failed FindClass leaves an exception pending, and most JNI calls are not allowed until
        // it is cleared.
        e->ExceptionClear();
        ADD_FAILURE() << "class not found: " << name;
        return nullptr;
    }
    // A local reference is only valid in its own thread and native frame; the global one can be
    // kept by the caller, who then owns it.
    auto global = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
    return global;
}

void setHostSetting(const std::string& key, const std::string& value) {
    JNIEnv* e = env();
    jclass system = e->FindClass("java/lang/System");
    jstring k = e->NewStringUTF(key.c_str());
    if (value.empty()) {
        jmethodID clear = e->GetStaticMethodID(system, "clearProperty", "(Ljava/lang/String;)Ljava/lang/String;");
        e->CallStaticObjectMethod(system, clear, k);
    } else {
        jmethodID set = e->GetStaticMethodID(system, "setProperty",
                                             "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
        e->CallStaticObjectMethod(system, set, k, e->NewStringUTF(value.c_str()));
    }
    expectNoPendingException();
}

void runMainThreadTasks() {
    JNIEnv* e = env();
    jclass mainThread = e->FindClass("com/game/qx/support/QXMainThread");
    // A host without this class is accepted: the exception is cleared and only the engine queue
    // runs.
    if (mainThread) {
        jmethodID run = e->GetStaticMethodID(mainThread, "runPending", "()I");
        e->CallStaticIntMethod(mainThread, run);
        expectNoPendingException();
        e->DeleteLocalRef(mainThread);
    } else {
        e->ExceptionClear();
    }
    // Drained after the Java tasks, so anything they post to this queue is already in it.
    engine::MainThreadQueue::getInstance().drain();
}

std::string callStaticString(const char* className, const char* method) {
    JNIEnv* e = env();
    jclass c = e->FindClass(className);
    if (!c) {
        e->ExceptionClear();
        // Returns a marker instead of failing here, so the caller's comparison shows what was
        // missing.
        return "<no class>";
    }
    jmethodID m = e->GetStaticMethodID(c, method, "()Ljava/lang/String;");
    if (!m) {
        e->ExceptionClear();
        return "<no method>";
    }
    auto s = static_cast<jstring>(e->CallStaticObjectMethod(c, m));
    expectNoPendingException();
    return QXNDKHelper::jstringToString(e, s);
}

const std::string& scratchDir() { return g_scratch; }

void expectNoPendingException() {
    JNIEnv* e = env();
    if (e && e->ExceptionCheck()) {
        // Prints the Java stack trace before clearing, as the failure message below carries no
        // details.
        e->ExceptionDescribe();
        e->ExceptionClear();
        ADD_FAILURE() << "a Java exception was pending";
    }
}

}  // namespace jvmtest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // A writable array, because mkdtemp puts the final name into it.
    char pattern[] = "/tmp/qxjvm_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // Exit code 2 marks a failed setup, apart from the 0 or 1 of the test run.
    if (!made) return 2;
    jvmtest::g_scratch = made;

    std::vector<std::string> options = {
        std::string("-Djava.class.path=") + RIBBO_JVM_CLASSPATH,
        "-Xrs",
        "-Xss2m",
        "-XX:+UseSerialGC",
#ifndef RIBBO_JVM_WINDOWED
        "-Djava.awt.headless=true",
        "-Dribbo.headless=true",
#endif
        "-Dribbo.offers.adMillis=30",
        "-Dribbo.data.dir=" + jvmtest::g_scratch + "/data",
        "-Dribbo.cache.dir=" + jvmtest::g_scratch + "/cache",
        "-Dribbo.external.dir=" + jvmtest::g_scratch + "/documents",
        std::string("-Dribbo.assets=") + RIBBO_TEST_DATA_DIR + "/support/assets",
    };
    JNIEnv* env = nullptr;
    jvmtest::g_vm = jvmtest::startJavaVM(options, &env);
    if (!jvmtest::g_vm) return 2;
    // What System.loadLibrary does for the host.
    if (JNI_OnLoad(jvmtest::g_vm, nullptr) != JNI_VERSION_1_4) {
        std::fprintf(stderr, "JNI_OnLoad did not report version 1.4\n");
        return 2;
    }
    int result = RUN_ALL_TESTS();
    JNI_OnUnload(jvmtest::g_vm, nullptr);
    // Turns the run into a failure even when every test passed.
    if (engine::getJavaVM() != nullptr) {
        std::fprintf(stderr, "JNI_OnUnload left the VM with the engine\n");
        result = 1;
    }
    std::system(("rm -rf '" + jvmtest::g_scratch + "'").c_str());
    // The VM is not destroyed: DestroyJavaVM waits for every host thread.
    std::fflush(stdout);
    // _Exit skips static destructors and exit handlers, which could otherwise run while VM threads
    // are still alive. It need not flush stdio either, hence the fflush above.
    std::_Exit(result);
}
