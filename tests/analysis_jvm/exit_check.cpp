// The host ends the process with System.exit while the telemetry client's
// heartbeat thread runs: the process must end, not wait for that thread.
// Exit status 0 when it ends; CTest's timeout catches a hang.
#include <jni.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "StartJavaVM.h"
#include "support/src/analysis/QXAnalysisHandle.h"
#include "support/src/request/QXRequestHelper.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

int main() {
    char pattern[] = "/tmp/qxexitcheck_XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    std::string dir = pattern;
    std::vector<std::string> options = {std::string("-Djava.class.path=") + RIBBO_JVM_CLASSPATH, "-Xrs",
                                        "-Djava.awt.headless=true", "-Dribbo.headless=true",
                                        "-Dribbo.data.dir=" + dir + "/data", "-Dribbo.cache.dir=" + dir + "/cache"};
    JNIEnv* env = nullptr;
    JavaVM* vm = jvmtest::startJavaVM(options, &env);
    if (!vm || JNI_OnLoad(vm, nullptr) < 0) return 2;
    QXRequestHelper::setServiceURLPrefix("http://127.0.0.1:9");
    QXAnalysisHandle::sharedAnalysisHandle()->onStart("");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a few heartbeat checks
    std::printf("exit check: calling System.exit\n");
    std::fflush(stdout);
    jclass system = env->FindClass("java/lang/System");
    env->CallStaticVoidMethod(system, env->GetStaticMethodID(system, "exit", "(I)V"), 0);
    return 3;  // not reached
}
