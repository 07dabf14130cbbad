// The library's load hooks and the native methods of QXUtils.
#include <jni.h>

#include <mutex>
#include <vector>

#include "engine/platform/JavaVMHook.h"
#include "support/config/QXBuildSettings.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"
#include "support/src/static/common/QXCommonHelper.h"

extern "C" {

// The answer reaches the shared message box code as a number: 1 from this button, 0 from the
// negative one below.
JNIEXPORT void JNICALL Java_com_game_qx_support_QXUtils_nativeAlertDialogOnPositiveClick(JNIEnv*, jclass) {
    QXCommonHelper::onMessageBoxAnswer(1);
}

JNIEXPORT void JNICALL Java_com_game_qx_support_QXUtils_nativeAlertDialogOnNegativeClick(JNIEnv*, jclass) {
    QXCommonHelper::onMessageBoxAnswer(0);
}

JNIEXPORT jint JNICALL Java_com_game_qx_support_QXUtils_nativeGetVersionCode(JNIEnv*, jclass) {
    return kQXVersionCode;
}

JNIEXPORT jint JNICALL Java_com_game_qx_support_QXUtils_nativeGetChannelCode(JNIEnv*, jclass) {
    return kQXChannelCode;
}

JNIEXPORT jstring JNICALL Java_com_game_qx_support_QXUtils_nativeGetChannelName(JNIEnv* env, jclass) {
    return QXNDKHelper::newString(env, kQXChannelName);
}

// Returning JNI_ERR makes the library load fail. The helper gets the VM before the platform setup,
// because caching classes goes through checkHasClass(), which asks QXNDKHelper::getEnv() for an
// environment and answers false without one.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return JNI_ERR;
    QXNDKHelper::setJavaVM(vm);
    qx_support_platform_init(vm, env);
    engine::setJavaVM(vm);
    return JNI_VERSION_1_4;
}

// Undoes the load in reverse, keeping the VM set until the cached references have been dropped. If
// no environment is available, env is null: the loaded flag is still reset, but the cache keeps
// its references, since they cannot be released without one.
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) env = nullptr;
    qx_support_platform_exit(vm, env);
    engine::setJavaVM(nullptr);
    QXNDKHelper::setJavaVM(nullptr);
}

}  // extern "C"

namespace {

// A static inside a function is built on first use, so a registrar can be added from another
// unit's static initializer, before this unit's own globals are set up. The list below relies on
// the same.
std::mutex& registrarMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<QXNativeRegistrar>& registrars() {
    static std::vector<QXNativeRegistrar> list;
    return list;
}

// Decides whether an added registrar runs at once or waits for qx_support_platform_init().
bool g_bLoaded = false;  // guarded by registrarMutex()

}  // namespace

// The offer classes' natives (QXJNIExportsOffers.cpp).
void qx_support_register_offer_natives(JNIEnv* env);
// The download callbacks (QXJNIExportsHttp.cpp).
void qx_support_register_http_natives(JNIEnv* env);

namespace {

// Needs the class cache filled first; without the utilities class nothing is bound here.
void registerUtilsNatives(JNIEnv* env) {
    jclass util = QXJavaClassCacher::sharedCacher()->utilClass();
    if (!util) return;
    // The signatures must agree with the Java declarations: "()I" takes nothing and returns an
    // int. The casts drop const because the JNI struct can declare its text fields as plain char*.
    static const JNINativeMethod kMethods[] = {
        {const_cast<char*>("nativeAlertDialogOnPositiveClick"), const_cast<char*>("()V"),
         reinterpret_cast<void*>(&Java_com_game_qx_support_QXUtils_nativeAlertDialogOnPositiveClick)},
        {const_cast<char*>("nativeAlertDialogOnNegativeClick"), const_cast<char*>("()V"),
         reinterpret_cast<void*>(&Java_com_game_qx_support_QXUtils_nativeAlertDialogOnNegativeClick)},
        {const_cast<char*>("nativeGetVersionCode"), const_cast<char*>("()I"),
         reinterpret_cast<void*>(&Java_com_game_qx_support_QXUtils_nativeGetVersionCode)},
        {const_cast<char*>("nativeGetChannelCode"), const_cast<char*>("()I"),
         reinterpret_cast<void*>(&Java_com_game_qx_support_QXUtils_nativeGetChannelCode)},
        {const_cast<char*>("nativeGetChannelName"), const_cast<char*>("()Ljava/lang/String;"),
         reinterpret_cast<void*>(&Java_com_game_qx_support_QXUtils_nativeGetChannelName)},
    };
    qx_support_register_natives(env, util, kMethods, static_cast<int>(sizeof kMethods / sizeof kMethods[0]));
}

}  // namespace

// Returns the number bound: five methods with one undeclared give 4, and a null argument gives 0.
// A failed RegisterNatives leaves an exception pending, which must be cleared before the next JNI
// call.
int qx_support_register_natives(JNIEnv* env, jclass classID, const JNINativeMethod* methods, int count) {
    if (!env || !classID || !methods) return 0;
    int bound = 0;
    for (int i = 0; i < count; ++i) {
        if (env->RegisterNatives(classID, &methods[i], 1) == JNI_OK) {
            ++bound;
        } else {
            env->ExceptionClear();  // the host does not declare this one
        }
    }
    return bound;
}

// Adding to the list and reading the flag under one lock means a registrar added during loading is
// either in the copy taken by the init or run here, not both and not neither. It is called after
// the lock is released, since it might add another registrar and std::mutex cannot be locked twice
// by one thread. Duplicates are kept and run twice.
void qx_support_add_native_registrar(QXNativeRegistrar registrar) {
    if (!registrar) return;
    bool runNow;
    {
        std::lock_guard<std::mutex> lock(registrarMutex());
        registrars().push_back(registrar);
        runNow = g_bLoaded;
    }
    if (runNow) {
        if (JNIEnv* env = QXNDKHelper::getEnv()) registrar(env);
    }
}

// The cache comes first because the three binding steps after it read their classes from there.
// The registrars run last, from a copy, so the lock is not held while they work.
void qx_support_platform_init(JavaVM* /*vm*/, JNIEnv* env) {
    QXJavaClassCacher::sharedCacher()->cacheClasses(env);
    registerUtilsNatives(env);
    qx_support_register_offer_natives(env);
    qx_support_register_http_natives(env);
    std::vector<QXNativeRegistrar> pending;
    {
        std::lock_guard<std::mutex> lock(registrarMutex());
        g_bLoaded = true;
        pending = registrars();
    }
    for (QXNativeRegistrar registrar : pending) registrar(env);
}

// The flag goes down before the classes are dropped, so a registrar added from then on is only
// stored. The list itself is kept, and a later init runs it again.
void qx_support_platform_exit(JavaVM* /*vm*/, JNIEnv* env) {
    {
        std::lock_guard<std::mutex> lock(registrarMutex());
        g_bLoaded = false;
    }
    QXJavaClassCacher::sharedCacher()->clear(env);
}
