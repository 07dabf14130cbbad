// The download callbacks the host's QXHttpConnection calls on its own thread.
#include <jni.h>

#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"
#include "support/platform/QXNDKHttpConnection.h"

extern "C" {

// The Java method is static, so id is what tells one download from another. The response is a
// local reference, valid only until this call returns to Java; keeping it longer takes a global
// reference.
JNIEXPORT void JNICALL Java_com_game_qx_support_request_QXHttpConnection_onDownloadStart(JNIEnv*, jclass, jint id,
                                                                                        jlong total,
                                                                                        jobject response) {
    QXNDKHttpConnection::onDownloadStart(id, total, response);
}

// The Java array is copied into a vector that dies when this function returns, so the receiver
// must use or copy the bytes during the call. The cast changes only how a byte is read, not its
// bits: 0xFF arrives as -1. An empty vector gives length 0, and its pointer may then be null.
JNIEXPORT void JNICALL Java_com_game_qx_support_request_QXHttpConnection_onDownloadReceiving(JNIEnv* env, jclass,
                                                                                            jint id,
                                                                                            jbyteArray data) {
    const std::vector<unsigned char> bytes = QXNDKHelper::byteArrayToVector(env, data);
    QXNDKHttpConnection::onDownloadReceiving(id, reinterpret_cast<const signed char*>(bytes.data()),
                                             static_cast<unsigned int>(bytes.size()));
}

// The Java string becomes a std::string here, so the receiver needs no JNI environment to read it.
JNIEXPORT void JNICALL Java_com_game_qx_support_request_QXHttpConnection_onDownloadFinish(JNIEnv* env, jclass,
                                                                                         jint id, jstring error) {
    QXNDKHttpConnection::onDownloadFinish(id, QXNDKHelper::jstringToString(env, error));
}

}  // extern "C"

// Binds the three natives on the host's request class (called by the load hook).
void qx_support_register_http_natives(JNIEnv* env) {
    // Set by cacheClasses(), so this must run after it. Null means the host has no such class, and
    // no callback is bound.
    jclass cls = QXJavaClassCacher::sharedCacher()->httpConnectionClass();
    if (!cls) return;
    static const JNINativeMethod kMethods[] = {
        {const_cast<char*>("onDownloadStart"), const_cast<char*>("(IJLcom/game/qx/support/request/QXHttpResponse;)V"),
         reinterpret_cast<void*>(&Java_com_game_qx_support_request_QXHttpConnection_onDownloadStart)},
        {const_cast<char*>("onDownloadReceiving"), const_cast<char*>("(I[B)V"),
         reinterpret_cast<void*>(&Java_com_game_qx_support_request_QXHttpConnection_onDownloadReceiving)},
        {const_cast<char*>("onDownloadFinish"), const_cast<char*>("(ILjava/lang/String;)V"),
         reinterpret_cast<void*>(&Java_com_game_qx_support_request_QXHttpConnection_onDownloadFinish)},
    };
    qx_support_register_natives(env, cls, kMethods, static_cast<int>(sizeof kMethods / sizeof kMethods[0]));
}
