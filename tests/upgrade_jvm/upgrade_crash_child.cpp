// The upgrading process of the crash test: starts a JVM with the host jar,
// asks the service for the latest asset version and upgrades to it, driving
// the engine's frames until the version switched. Prints "checked <v>" once
// the version is known and "upgraded <v>" at the end, then exits 0; the test
// kills it at random moments on the way.
//   upgrade_crash_child <root> <service base URL> <scratch>
#include <jni.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "StartJavaVM.h"
#include "engine/scene/Director.h"
#include "support/src/request/QXRequestHelper.h"
#include "support/src/upgrade/QXAssetsUpgradeManager.h"

extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: upgrade_crash_child <root> <service base URL> <scratch>\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string scratch = argv[3];
    std::vector<std::string> options = {
        std::string("-Djava.class.path=") + RIBBO_HOST_JAR,
        "-Xrs",
        "-Xss2m",
        "-XX:+UseSerialGC",
        "-XX:CICompilerCount=1",
        "-XX:-UsePerfData",
        "-XX:TieredStopAtLevel=1",
        "-Xshare:auto",
        "-Djava.awt.headless=true",
        "-Dribbo.headless=true",
        "-Dribbo.data.dir=" + scratch + "/data",
        "-Dribbo.cache.dir=" + scratch + "/cache",
        "-Dribbo.external.dir=" + scratch + "/documents",
    };
    JNIEnv* env = nullptr;
    JavaVM* vm = jvmtest::startJavaVM(options, &env);
    if (!vm) return 2;
    JNI_OnLoad(vm, nullptr);
    QXRequestHelper::setServiceURLPrefix(argv[2]);

    int result = 1;
    {
        QXAssetsUpgradeManager manager(root, 0);
        const int latest = manager.checkAssetsLatestVersion();
        // Tells the test that the downloads are about to start.
        std::printf("checked %d\n", latest);
        std::fflush(stdout);
        if (latest != manager.currentAssetsVersion()) manager.upgradeAssets(nullptr);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (manager.currentAssetsVersion() != latest && std::chrono::steady_clock::now() < end) {
            engine::Director::getInstance()->mainLoop(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (manager.currentAssetsVersion() == latest) {
            std::printf("upgraded %d\n", latest);
            result = 0;
        }
    }
    std::fflush(stdout);
    // The VM is not destroyed: DestroyJavaVM waits for every host thread.
    std::_Exit(result);
}
