/*
 * Sends HTTP requests through the host's Java connection class and brings the answers back as
 * native records. A synchronous request blocks in the Java call and converts the returned object
 * with getResponse. A download is first entered in a mutex-guarded list under a fresh id, which
 * travels to Java and comes back with the start, receiving and finish events to find the right
 * callbacks. Callbacks are copied out under the lock and run without it, and the finish event
 * removes the entry.
 */
#include "support/platform/QXNDKHttpConnection.h"

#include <jni.h>

#include <atomic>
#include <cmath>
#include <climits>
#include <list>
#include <mutex>

#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"

namespace {

const char kSendHttpRequestSignature[] =
    "(ILjava/lang/String;Ljava/util/HashMap;[BZ)Lcom/game/qx/support/request/QXHttpResponse;";
const char kSendDownloadRequestSignature[] = "(IILjava/lang/String;Ljava/util/HashMap;[BZ)V";

struct _QXHttpDownloadHandle {
    int m_nId;
    QXDownloadConnection::StartCallback m_fnOnStart;
    QXDownloadConnection::ReceivingCallback m_fnOnReceiving;
    QXDownloadConnection::FinishCallback m_fnOnFinish;
};

std::atomic<int> g_nNextDownloadId{0};

// The running downloads, in start order; every access holds the lock, which
// is never held while a callback runs.
std::mutex& downloadsMutex() {
    static std::mutex* mutex = new std::mutex();  // outlives host threads at exit
    return *mutex;
}

std::list<_QXHttpDownloadHandle>& downloads() {
    static auto* list = new std::list<_QXHttpDownloadHandle>();
    return *list;
}

// Pick returns by value, so the caller gets its own copy of the callback, which stays valid even
// if the entry is erased while it runs. An unknown id gives an empty callback, which callers test
// before use.
template <typename Pick>
auto callbackOf(int id, Pick pick) -> decltype(pick(std::declval<_QXHttpDownloadHandle&>())) {
    std::lock_guard<std::mutex> lock(downloadsMutex());
    for (_QXHttpDownloadHandle& handle : downloads()) {
        if (handle.m_nId == id) return pick(handle);
    }
    return {};
}

// The answer is a snapshot: the download may finish as soon as the lock is released.
bool isListed(int id) {
    std::lock_guard<std::mutex> lock(downloadsMutex());
    for (const _QXHttpDownloadHandle& handle : downloads()) {
        if (handle.m_nId == id) return true;
    }
    return false;
}

// The body as a new byte array, or null without one.
jbyteArray bodyOf(JNIEnv* env, const QXHttpRequest& request) {
    // A request without a body passes null to Java, not an empty array.
    if (request.postSize() < 1 || !request.postData()) return nullptr;
    return QXNDKHelper::newByteArray(env, request.postData(), request.postSize());
}

}  // namespace

int QXNDKHttpConnection::timeoutMilliseconds(float seconds) {
    // Computed in double so that the limits compare exactly: 1.5 seconds gives 1500, and 0.0015
    // gives 1.
    const double ms = std::trunc(static_cast<double>(seconds) * 1000.0);
    // NaN fails both comparisons below and would reach the cast, where converting it to int is
    // undefined; infinities are caught by the clamps.
    if (std::isnan(ms)) return 0;
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (ms <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(ms);
}

QXHttpResponse QXNDKHttpConnection::sendSynchronousRequest(const QXHttpRequest& request) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, QXJavaClassCacher::sharedCacher()->httpConnectionClass(),
                                          "sendHttpRequest", kSendHttpRequestSignature)) {
        return QXHttpResponse();
    }
    JNIEnv* env = info.env;
    QXLocalFrame frame(env, 16);
    jstring url = QXNDKHelper::newString(env, request.url());
    jobject headers = QXNDKHelper::createJavaHashMap(env, request.allHeaderFields());
    jbyteArray body = bodyOf(env, request);
    // The arguments must match kSendHttpRequestSignature in order and type, because a variadic JNI
    // call does not check them. The last one tells Java whether the method is GET.
    jobject response = env->CallStaticObjectMethod(info.classID, info.methodID, timeoutMilliseconds(request.timeout()),
                                                   url, headers, body,
                                                   request.method() == QXHttpRequest::HTTP_GET ? JNI_TRUE : JNI_FALSE);
    if (QXNDKHelper::clearException(env)) return QXHttpResponse();
    // The record is complete before the frame releases the Java response object.
    return getResponse(response);
}

int QXNDKHttpConnection::sendDownloadRequest(const QXHttpRequest& request,
                                             QXDownloadConnection::StartCallback onStart,
                                             QXDownloadConnection::ReceivingCallback onReceiving,
                                             QXDownloadConnection::FinishCallback onFinish) {
    // fetch_add returns the value before the increment, so simultaneous callers get different ids.
    const int id = g_nNextDownloadId.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(downloadsMutex());
        // Listed before Java hears of the id, because events may arrive on another thread before
        // the call below returns; an unlisted id would have them dropped.
        downloads().push_back({id, std::move(onStart), std::move(onReceiving), std::move(onFinish)});
    }
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, QXJavaClassCacher::sharedCacher()->httpConnectionClass(),
                                          "sendDownloadRequest", kSendDownloadRequestSignature)) {
        return id;
    }
    JNIEnv* env = info.env;
    QXLocalFrame frame(env, 16);
    jstring url = QXNDKHelper::newString(env, request.url());
    jobject headers = QXNDKHelper::createJavaHashMap(env, request.allHeaderFields());
    jbyteArray body = bodyOf(env, request);
    env->CallStaticVoidMethod(info.classID, info.methodID, id, timeoutMilliseconds(request.timeout()), url, headers,
                              body, request.method() == QXHttpRequest::HTTP_GET ? JNI_TRUE : JNI_FALSE);
    QXNDKHelper::clearException(env);
    return id;
}

bool QXNDKHttpConnection::cancelDownloadRequest(int id) {
    // An id that is not listed is refused without calling Java. An accepted cancel leaves the
    // entry in place, since it is onDownloadFinish that removes it.
    if (!isListed(id)) return false;
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, QXJavaClassCacher::sharedCacher()->httpConnectionClass(),
                                          "cancelDownloadRequest", "(I)Z")) {
        return false;
    }
    const jboolean accepted = info.env->CallStaticBooleanMethod(info.classID, info.methodID, id);
    if (QXNDKHelper::clearException(info.env)) return false;
    return accepted == JNI_TRUE;
}

// Reads the four parts independently, so a missing or throwing accessor leaves just that part at
// its default: code -1, or empty data, error text or headers. The object must be a reference valid
// on the calling thread.
QXHttpResponse QXNDKHttpConnection::getResponse(_jobject* object) {
    if (!object) return QXHttpResponse();
    JNIEnv* env = QXNDKHelper::getEnv();
    if (!env) return QXHttpResponse();
    QXLocalFrame frame(env, 16);
    jclass cls = QXJavaClassCacher::sharedCacher()->httpResponseClass();
    // Without the cached class the object's own class serves for the look-ups; that local
    // reference goes with the frame.
    if (!cls) cls = env->GetObjectClass(object);

    int code = -1;
    QXJniMethodInfo info;
    if (QXNDKHelper::getMethodInfo(info, cls, "code", "()I")) {
        code = env->CallIntMethod(object, info.methodID);
        if (QXNDKHelper::clearException(env)) code = -1;
    }
    std::vector<unsigned char> data;
    if (QXNDKHelper::getMethodInfo(info, cls, "data", "()[B")) {
        auto array = static_cast<jbyteArray>(env->CallObjectMethod(object, info.methodID));
        // clearException comes first so that it runs even for a null result; a pending exception
        // would spoil the next look-up.
        if (!QXNDKHelper::clearException(env) && array) data = QXNDKHelper::byteArrayToVector(env, array);
    }
    std::string error;
    if (QXNDKHelper::getMethodInfo(info, cls, "errorMsg", "()Ljava/lang/String;")) {
        auto text = static_cast<jstring>(env->CallObjectMethod(object, info.methodID));
        if (!QXNDKHelper::clearException(env) && text) error = QXNDKHelper::jstringToString(env, text);
    }
    std::map<std::string, std::string> headers;
    if (QXNDKHelper::getMethodInfo(info, cls, "headers", "()[Ljava/lang/String;")) {
        auto array = static_cast<jobjectArray>(env->CallObjectMethod(object, info.methodID));
        if (!QXNDKHelper::clearException(env) && array) {
            const std::vector<std::string> pairs = QXNDKHelper::stringArrayToVector(env, array);
            // Names and values alternate: {"A", "1", "B", "2"} gives A=1 and B=2. A name left
            // without a value at the end is dropped, and a repeated name keeps its last value.
            // Writing the test as i + 1 avoids wrapping below zero on an empty list.
            for (size_t i = 0; i + 1 < pairs.size(); i += 2) headers[pairs[i]] = pairs[i + 1];
        }
    }
    return QXHttpResponse(code, reinterpret_cast<const signed char*>(data.data()),
                          static_cast<unsigned int>(data.size()), error, headers);
}

void QXNDKHttpConnection::onDownloadStart(int id, long long total, _jobject* object) {
    auto callback = callbackOf(id, [](_QXHttpDownloadHandle& h) { return h.m_fnOnStart; });
    // Checked before the conversion, so an unknown id or an empty callback costs no further JNI
    // calls.
    if (!callback) return;
    QXHttpResponse response = getResponse(object);
    callback(id, static_cast<long>(total), response);
}

void QXNDKHttpConnection::onDownloadReceiving(int id, const signed char* data, unsigned int size) {
    auto callback = callbackOf(id, [](_QXHttpDownloadHandle& h) { return h.m_fnOnReceiving; });
    if (!callback) return;
    QXHttpDownloadData chunk(data, size);
    callback(id, chunk);
}

void QXNDKHttpConnection::onDownloadFinish(int id, const std::string& error) {
    auto callback = callbackOf(id, [](_QXHttpDownloadHandle& h) { return h.m_fnOnFinish; });
    // The entry is still listed while this callback runs, so the download counts as running. As
    // the lock is free, the callback may itself start or cancel a download without deadlock.
    if (callback) {
        std::string text = error;
        callback(id, text);
    }
    // The list is searched afresh because it may have changed during the callback.
    std::lock_guard<std::mutex> lock(downloadsMutex());
    for (auto it = downloads().begin(); it != downloads().end(); ++it) {
        if (it->m_nId == id) {
            downloads().erase(it);
            break;
        }
    }
}

size_t QXNDKHttpConnection::runningDownloadCount() {
    std::lock_guard<std::mutex> lock(downloadsMutex());
    return downloads().size();
}
