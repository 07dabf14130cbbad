/*
 * Looks up the host's Java classes at load time and keeps them as global references, which stay
 * usable across threads and calls. The utilities class comes first because its class loader is
 * then used to test whether the optional classes exist. A class that is missing stays null, and
 * users of the cache must expect that. The references belong to the single shared object and are
 * released by clear(), which also runs before each refill. Nothing here takes a lock, so filling
 * and clearing must not overlap with use on other threads.
 */
#include "support/platform/QXJavaClassCacher.h"

#include <string>

#include "support/platform/QXNDKHelper.h"
#include "support/src/static/common/QXLog.h"

QXJavaClassCacher* QXJavaClassCacher::sharedCacher() {
    static QXJavaClassCacher cacher;
    return &cacher;
}

jclass QXJavaClassCacher::cacheIfPresent(JNIEnv* env, const char* slashedName) {
    std::string dotted(slashedName);
    for (char& c : dotted)
        if (c == '/') c = '.';
    if (!checkHasClass(dotted.c_str())) return nullptr;
    jclass local = env->FindClass(slashedName);
    if (!local) {
        QXNDKHelper::clearException(env);
        return nullptr;
    }
    // A local reference dies when the native call returns and is valid on one thread only, so it
    // cannot be stored in a member.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

// Clearing first keeps a second fill from leaking the earlier references. The loader has to be
// stored before the optional classes are looked up, as checkHasClass() reads it.
void QXJavaClassCacher::cacheClasses(JNIEnv* env) {
    if (!env) return;
    clear(env);
    jclass util = env->FindClass(UTIL_CLASS_NAME);
    if (util) {
        m_pUtilClass = static_cast<jclass>(env->NewGlobalRef(util));
        // The loader of the host's classes, for checkHasClass on any thread
        // (FindClass on a natively attached thread only sees the system loader).
        jclass classClass = env->FindClass("java/lang/Class");
        jmethodID getLoader =
            classClass ? env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
        jobject loader = getLoader ? env->CallObjectMethod(util, getLoader) : nullptr;
        // One clear covers a failure in any of the three lookups above, and must come before
        // further JNI calls. With no loader found, m_pClassLoader stays null.
        QXNDKHelper::clearException(env);
        if (loader) {
            m_pClassLoader = env->NewGlobalRef(loader);
            env->DeleteLocalRef(loader);
        }
        if (classClass) env->DeleteLocalRef(classClass);
        env->DeleteLocalRef(util);
    } else {
        env->ExceptionClear();
        QXLogError("host class %s not found", UTIL_CLASS_NAME);
    }
    m_pFileHandleClass = cacheIfPresent(env, FILE_HANDLE_CLASS_NAME);
    m_pHttpConnectionClass = cacheIfPresent(env, HTTP_CONNECTION_CLASS_NAME);
    m_pHttpResponseClass = cacheIfPresent(env, HTTP_RESPONSE_CLASS_NAME);
    m_pOfferManagerClass = cacheIfPresent(env, OFFER_MANAGER_CLASS_NAME);
    m_pSnsHandleClass = cacheIfPresent(env, SNS_HANDLE_CLASS_NAME);
    m_pWeiXinHandleClass = cacheIfPresent(env, WEI_XIN_HANDLE_CLASS_NAME);
}

// Without an environment nothing is released and the members keep their values.
void QXJavaClassCacher::clear(JNIEnv* env) {
    if (!env) return;
    // Taking the reference as auto& serves both jclass and jobject members and sets the member
    // itself to null, so a second clear() does nothing.
    auto drop = [env](auto& ref) {
        if (ref) env->DeleteGlobalRef(ref);
        ref = nullptr;
    };
    drop(m_pUtilClass);
    drop(m_pFileHandleClass);
    drop(m_pHttpConnectionClass);
    drop(m_pHttpResponseClass);
    drop(m_pOfferManagerClass);
    drop(m_pSnsHandleClass);
    drop(m_pWeiXinHandleClass);
    drop(m_pClassLoader);
}

bool QXJavaClassCacher::checkHasClass(const char* dottedName) {
    JNIEnv* env = QXNDKHelper::getEnv();
    if (!env || !dottedName || !*dottedName) return false;
    QXLocalFrame frame(env);
    jclass classClass = env->FindClass("java/lang/Class");
    if (!classClass) {
        QXNDKHelper::clearException(env);
        return false;
    }
    jmethodID forName = env->GetStaticMethodID(classClass, "forName",
                                               "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
    if (!forName) {
        QXNDKHelper::clearException(env);
        return false;
    }
    // Before the utilities class has supplied its loader, or when it had none, the system class
    // loader is asked instead.
    jobject loader = m_pClassLoader;
    if (!loader) {
        jclass loaderClass = env->FindClass("java/lang/ClassLoader");
        jmethodID system =
            loaderClass ? env->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;")
                        : nullptr;
        loader = system ? env->CallStaticObjectMethod(loaderClass, system) : nullptr;
        QXNDKHelper::clearException(env);
    }
    jstring name = QXNDKHelper::newString(env, dottedName);
    // The false argument loads the class without initializing it, so a mere check does not run its
    // static initializers.
    jobject found = env->CallStaticObjectMethod(classClass, forName, name, JNI_FALSE, loader);
    if (env->ExceptionCheck()) {
        env->ExceptionClear();  // ClassNotFoundException: the class is simply absent
        return false;
    }
    return found != nullptr;
}
