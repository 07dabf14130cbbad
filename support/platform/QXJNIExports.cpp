// The library's load hooks and the native methods of QXUtils.
#include <jni.h>

#include "engine/platform/JavaVMHook.h"
#include "support/config/QXBuildSettings.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"
#include "support/src/static/common/QXCommonHelper.h"

extern "C" {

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

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return JNI_ERR;
    QXNDKHelper::setJavaVM(vm);
    qx_support_platform_init(vm, env);
    engine::setJavaVM(vm);
    return JNI_VERSION_1_4;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) env = nullptr;
    qx_support_platform_exit(vm, env);
    engine::setJavaVM(nullptr);
    QXNDKHelper::setJavaVM(nullptr);
}

}  // extern "C"

void qx_support_platform_init(JavaVM* /*vm*/, JNIEnv* env) {
    QXJavaClassCacher::sharedCacher()->cacheClasses(env);
    // Bind QXUtils' natives explicitly as well, so they work when this code is
    // linked into a program (tests) rather than loaded by System.loadLibrary.
    jclass util = QXJavaClassCacher::sharedCacher()->utilClass();
    if (!util) return;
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
    for (const JNINativeMethod& method : kMethods) {
        // One at a time: a host that lacks one native still gets the others.
        if (env->RegisterNatives(util, &method, 1) != JNI_OK) env->ExceptionClear();
    }
}

void qx_support_platform_exit(JavaVM* /*vm*/, JNIEnv* env) { QXJavaClassCacher::sharedCacher()->clear(env); }
