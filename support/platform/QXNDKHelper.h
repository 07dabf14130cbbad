#pragma once
// JNI plumbing for the host bridge: the VM, thread attachment, string/byte/map
// conversions, method look-ups that clear Java exceptions. Only files of this
// folder include jni.h.

#include <jni.h>

#include <map>
#include <string>
#include <vector>

struct QXJniMethodInfo {
    JNIEnv* env = nullptr;
    jclass classID = nullptr;  // not owned
    jmethodID methodID = nullptr;
};

class QXNDKHelper {
public:
    static void setJavaVM(JavaVM* vm);
    static JavaVM* getJavaVM();

    // The calling thread's environment, attaching the thread when it is not
    // attached (it is detached again when the thread ends). Null without a VM.
    static JNIEnv* getEnv();
    // Attaches the calling thread as a daemon thread (so the VM's shutdown
    // never waits for it) when it is not attached yet; its environment, or
    // null without a VM. Support-library threads call it first thing.
    static JNIEnv* attachCurrentThread();
    // Detaches the calling thread if this library attached it.
    static void detachCurrentThread();

    // True when a Java exception was pending; it is described and cleared, so
    // the caller treats the call as having given no answer.
    static bool clearException(JNIEnv* env);

    static bool getStaticMethodInfo(QXJniMethodInfo& info, jclass classID, const char* name, const char* signature);
    static bool getMethodInfo(QXJniMethodInfo& info, jclass classID, const char* name, const char* signature);

    // Strings cross as UTF-8 on the native side; the conversion goes through
    // UTF-16 so characters outside the BMP and bad bytes are handled safely.
    static std::string jstringToString(JNIEnv* env, jstring text);
    static jstring newString(JNIEnv* env, const std::string& text);
    static std::vector<unsigned char> byteArrayToVector(JNIEnv* env, jbyteArray array);
    static jbyteArray newByteArray(JNIEnv* env, const void* data, size_t length);
    static std::vector<std::string> stringArrayToVector(JNIEnv* env, jobjectArray array);
    // A java.util.HashMap of the pairs; null on failure.
    static jobject createJavaHashMap(JNIEnv* env, const std::map<std::string, std::string>& values);
};

// Pushes a local reference frame for the scope, so calls from native threads
// (which never return to Java) do not pile up local references.
class QXLocalFrame {
public:
    explicit QXLocalFrame(JNIEnv* env, jint capacity = 16);
    ~QXLocalFrame();
    QXLocalFrame(const QXLocalFrame&) = delete;
    QXLocalFrame& operator=(const QXLocalFrame&) = delete;

private:
    JNIEnv* m_pEnv;
    bool m_bPushed;
};
