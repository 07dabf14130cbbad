// Natives of the desktop host's main class: start the engine, run frames, end.
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/audio/AudioEngine.h"
#include "engine/platform/AppHost.h"
#include "support/platform/QXNDKHelper.h"

#ifdef RIBBO_WITH_SAMPLE_SCENE
#include "engine/sample/SampleScene.h"
#endif
#ifdef RIBBO_WITH_WINDOW_BACKEND
#include "engine/present/DesktopPresentation.h"
#endif

namespace {
// Set by the host before init: write frame N (0 = the last) as a PNG.
std::string g_sScreenshotPath;
long g_nScreenshotFrame = 0;
// Set by the host before init: the screen tour's picture folder (empty = no tour).
std::string g_sTourDir;
// Set by the host before init: a headless run drawn through the offscreen renderer.
bool g_bOffscreen = false;
}  // namespace

// The game's start-up hook: when the game layer is linked in, it defines this
// function to install its launch handler (engine::AppHost::setLaunchHandler).
extern "C" void ribbo_game_install() __attribute__((weak));
// The game's screen tour (the launcher's --tour): pictures of every screen into a folder.
extern "C" void ribbo_game_tour(const char* dir) __attribute__((weak));
// False once the tour failed (a screen not reached, a picture not written).
extern "C" bool ribbo_game_tour_ok() __attribute__((weak));

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_game_qx_host_RibboHost_nativeInit(JNIEnv* env, jclass, jstring assetDir,
                                                                      jstring dataDir, jboolean headless,
                                                                      jint width, jint height) {
    engine::HostConfig config;
    config.sAssetRoot = QXNDKHelper::jstringToString(env, assetDir);
    config.sDataDir = QXNDKHelper::jstringToString(env, dataDir);
#ifdef RIBBO_WITH_WINDOW_BACKEND
    config.bHeadless = headless == JNI_TRUE;
#else
    // No window backend in this build: the host's choice is kept but every
    // run is headless.
    (void)headless;
    config.bHeadless = true;
#endif
    config.sScreenshotPath = g_sScreenshotPath;
    config.sWindowIcon = config.sAssetRoot + "/images/1136x640/icon/ribbojump.png";
    config.nScreenshotFrame = g_nScreenshotFrame;
    config.bOffscreen = g_bOffscreen && config.bHeadless;
#ifdef RIBBO_WITH_WINDOW_BACKEND
    // A window when windowed and a display opens, the offscreen renderer for
    // headless screenshots.
    engine::installDesktopPresentation();
#endif
    if (!g_sTourDir.empty()) {
        // The tour draws every frame offscreen and writes its own pictures.
        config.bHeadless = true;
        config.bOffscreen = true;
    }
    if (width > 0) config.nWidth = width;
    if (height > 0) config.nHeight = height;
#ifdef RIBBO_WITH_SAMPLE_SCENE
    engine::sample::runSampleScene();
#endif
    // RIBBO_SAMPLE=1 (the launcher's --sample) keeps the sample scene for engine work.
    const char* sample = std::getenv("RIBBO_SAMPLE");
    const bool sampleWanted = sample && *sample && std::strcmp(sample, "0") != 0;
    if (ribbo_game_install && !sampleWanted) ribbo_game_install();
    if (!g_sTourDir.empty()) {
        if (!ribbo_game_tour || sampleWanted) {
            std::fprintf(stderr, "ribbojump: the screen tour needs the game\n");
            return JNI_FALSE;
        }
        ribbo_game_tour(g_sTourDir.c_str());
    }
    const bool started = engine::AppHost::init(config);
    // The audio log is for tests that run the engine in their own process;
    // nothing reads it here, and a long headless run would only pile it up.
    engine::AudioEngine::getInstance()->setLogEnabled(false);
    return started ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_game_qx_host_RibboHost_nativeFrame(JNIEnv*, jclass) {
    return engine::AppHost::frame() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_game_qx_host_RibboHost_nativeExit(JNIEnv*, jclass) { engine::AppHost::exit(); }

JNIEXPORT void JNICALL Java_com_game_qx_host_RibboHost_nativeSetScreenshot(JNIEnv* env, jclass, jstring path,
                                                                          jlong frame) {
    g_sScreenshotPath = path ? QXNDKHelper::jstringToString(env, path) : std::string();
    g_nScreenshotFrame = frame > 0 ? static_cast<long>(frame) : 0;
}

JNIEXPORT void JNICALL Java_com_game_qx_host_RibboHost_nativeSetTour(JNIEnv* env, jclass, jstring dir) {
    g_sTourDir = dir ? QXNDKHelper::jstringToString(env, dir) : std::string();
}

JNIEXPORT void JNICALL Java_com_game_qx_host_RibboHost_nativeSetOffscreen(JNIEnv*, jclass, jboolean offscreen) {
    g_bOffscreen = offscreen == JNI_TRUE;
}

// The end of a run after nativeExit: the engine has ended, stored settings are
// on disk and the Java side has flushed its streams. The VM's own exit waits
// about 0.3 s for any thread still inside native code (the support library's
// idle pool workers, the HTTP client's selector) even though it ends them
// anyway; with nothing left to finish, the process ends here at once.
JNIEXPORT void JNICALL Java_com_game_qx_host_RibboHost_nativeEndProcess(JNIEnv*, jclass, jint status) {
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(status));
}

// After init: true when the run is headless (asked for, or no window could be opened).
JNIEXPORT jboolean JNICALL Java_com_game_qx_host_RibboHost_nativeIsHeadless(JNIEnv*, jclass) {
    return engine::AppHost::config().bHeadless ? JNI_TRUE : JNI_FALSE;
}

// False when a screenshot was asked for and could not be written, or the
// screen tour failed (after exit).
JNIEXPORT jboolean JNICALL Java_com_game_qx_host_RibboHost_nativeScreenshotOk(JNIEnv*, jclass) {
    if (!g_sTourDir.empty() && !(ribbo_game_tour_ok && ribbo_game_tour_ok())) return JNI_FALSE;
    return engine::AppHost::screenshotOk() ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
