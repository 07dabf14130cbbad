#pragma once
// The host's Java classes, looked up once at library load. The utilities
// class is looked up directly; the others only when checkHasClass says they
// exist, so a host without one of them just answers the defaults.

#include <jni.h>

#define UTIL_CLASS_NAME "com/game/qx/support/QXUtils"
#define FILE_HANDLE_CLASS_NAME "com/game/qx/support/QXFileHandle"
#define HTTP_CONNECTION_CLASS_NAME "com/game/qx/support/request/QXHttpConnection"
#define HTTP_RESPONSE_CLASS_NAME "com/game/qx/support/request/QXHttpResponse"
#define OFFER_MANAGER_CLASS_NAME "com/game/qx/support/offer/QXOfferManager"
#define SNS_HANDLE_CLASS_NAME "com/game/qx/support/sns/QXSNSHandle"
#define WEI_XIN_HANDLE_CLASS_NAME "com/game/qx/support/sns/QXWeiXinHandle"

class QXJavaClassCacher {
public:
    static QXJavaClassCacher* sharedCacher();

    // Fills the cache (global references). Called from JNI_OnLoad, on the
    // thread loading the library, so the application's class loader is used.
    void cacheClasses(JNIEnv* env);
    void clear(JNIEnv* env);

    // Whether the class (dotted name, "com.game.qx.support.QXUtils") can be
    // loaded by the host's class loader; never leaves an exception pending.
    bool checkHasClass(const char* dottedName);

    jclass utilClass() const { return m_pUtilClass; }
    jclass fileHandleClass() const { return m_pFileHandleClass; }
    jclass httpConnectionClass() const { return m_pHttpConnectionClass; }
    jclass httpResponseClass() const { return m_pHttpResponseClass; }
    jclass offerManagerClass() const { return m_pOfferManagerClass; }
    jclass snsHandleClass() const { return m_pSnsHandleClass; }
    jclass weiXinHandleClass() const { return m_pWeiXinHandleClass; }

private:
    jclass cacheIfPresent(JNIEnv* env, const char* slashedName);

    jobject m_pClassLoader = nullptr;
    jclass m_pUtilClass = nullptr;
    jclass m_pFileHandleClass = nullptr;
    jclass m_pHttpConnectionClass = nullptr;
    jclass m_pHttpResponseClass = nullptr;
    jclass m_pOfferManagerClass = nullptr;
    jclass m_pSnsHandleClass = nullptr;
    jclass m_pWeiXinHandleClass = nullptr;
};

// Binds natives one by one (a host lacking one still gets the others); how
// many were bound. Never leaves an exception pending.
int qx_support_register_natives(JNIEnv* env, jclass classID, const JNINativeMethod* methods, int count);

// A module's function that binds its natives explicitly. JNI_OnLoad runs
// every registrar after the class cache is filled (one added later runs at
// once). Explicit binding is what makes natives work when the library is
// linked into a program (tests) rather than loaded by System.loadLibrary.
using QXNativeRegistrar = void (*)(JNIEnv* env);
void qx_support_add_native_registrar(QXNativeRegistrar registrar);

// Library load/unload work behind JNI_OnLoad / JNI_OnUnload.
void qx_support_platform_init(JavaVM* vm, JNIEnv* env);
void qx_support_platform_exit(JavaVM* vm, JNIEnv* env);
