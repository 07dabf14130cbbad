/*
 * Holds the process-wide Java VM pointer and builds the other JNI steps on it: finding or
 * attaching the calling thread's environment, looking methods up, converting values and bounding
 * local references. setJavaVM has to run first, since without a VM the environment is null and
 * look-ups fail. A thread-local record remembers whether this code did the attaching, so a thread
 * the host attached is left alone. Java exceptions raised along the way are cleared and turned
 * into null, false or empty results.
 */
#include "support/platform/QXNDKHelper.h"

#include <atomic>
#include <cstdint>

#include "support/src/static/common/QXLog.h"

namespace {

std::atomic<JavaVM*> g_pJavaVM{nullptr};

// Detaches threads this library attached when they end.
struct ThreadAttachment {
    // Stays null on threads that were already attached when they came here; only a successful
    // attach in envAttaching sets it.
    JavaVM* vm = nullptr;
    ~ThreadAttachment() {
        // Skips the detach when the stored VM has since been cleared or replaced, as this pointer
        // may then be stale.
        if (vm && vm == g_pJavaVM.load()) vm->DetachCurrentThread();
    }
};
thread_local ThreadAttachment t_attachment;

// Picks the sequence length from the size of cp, then puts six bits in each trailing byte: U+20AC
// gives E2 82 AC. It does no checking, so callers must pass a code point up to 0x10FFFF that is
// not a surrogate.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string utf8ToUtf16(const std::string& text) {
    std::u16string out;
    // Enough for any input: a sequence of one to three bytes gives one unit, and four bytes give
    // two.
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        uint32_t cp = 0xFFFD;
        // These defaults stand unless a whole sequence checks out. Consuming just one byte lets
        // decoding resume at the next one, so a truncated E2 82 at the end yields two U+FFFD.
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xF4) {
            const size_t need = c < 0xE0 ? 1 : (c < 0xF0 ? 2 : 3);
            // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or
            // three trailing bytes.
            uint32_t v = c & (0x3Fu >> need);
            bool ok = true;
            for (size_t k = 1; ok && k <= need; ++k) {
                if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                    ok = false;
                } else {
                    v = (v << 6) | (s[i + k] & 0x3F);
                }
            }
            // Two-byte forms need no test here, because the smallest accepted lead, C2, already
            // gives at least 0x80.
            const bool overlong = (need == 2 && v < 0x800) || (need == 3 && v < 0x10000);
            if (ok && !overlong && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                cp = v;
                len = need + 1;
            }
        }
        // Beyond the BMP a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into D83D
        // and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

}  // namespace

void QXNDKHelper::setJavaVM(JavaVM* vm) { g_pJavaVM.store(vm); }
JavaVM* QXNDKHelper::getJavaVM() { return g_pJavaVM.load(); }

namespace {
// The calling thread's environment, attaching it first when it is not yet
// attached (as a daemon for the support library's own threads, so the VM's
// shutdown never waits for them). Detached again when the thread ends.
JNIEnv* envAttaching(bool asDaemon) {
    JavaVM* vm = g_pJavaVM.load();
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    jint state = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4);
    // An attached thread keeps the state it has: asking for a daemon attachment after a plain one
    // changes nothing, so the first call on a thread decides.
    if (state == JNI_OK) return env;
    if (state != JNI_EDETACHED) {
        QXLogError("JNI: GetEnv failed (%d)", static_cast<int>(state));
        return nullptr;
    }
    void** out = reinterpret_cast<void**>(&env);
    if ((asDaemon ? vm->AttachCurrentThreadAsDaemon(out, nullptr) : vm->AttachCurrentThread(out, nullptr)) != JNI_OK) {
        QXLogError("JNI: failed to attach the current thread");
        return nullptr;
    }
    t_attachment.vm = vm;
    return env;
}
}  // namespace

JNIEnv* QXNDKHelper::getEnv() { return envAttaching(false); }

JNIEnv* QXNDKHelper::attachCurrentThread() { return envAttaching(true); }

void QXNDKHelper::detachCurrentThread() {
    JavaVM* vm = g_pJavaVM.load();
    if (vm && t_attachment.vm == vm) {
        vm->DetachCurrentThread();
        // Cleared so that the thread-local destructor does not detach a second time. Environment
        // pointers obtained earlier on this thread are invalid from here on.
        t_attachment.vm = nullptr;
    }
}

bool QXNDKHelper::clearException(JNIEnv* env) {
    if (!env || !env->ExceptionCheck()) return false;
    env->ExceptionDescribe();
    env->ExceptionClear();
    return true;
}

bool QXNDKHelper::getStaticMethodInfo(QXJniMethodInfo& info, jclass classID, const char* name,
                                      const char* signature) {
    // Reset first, so a failed look-up leaves null members and not those of an earlier method.
    info = QXJniMethodInfo();
    JNIEnv* env = getEnv();
    if (!env || !classID) return false;
    jmethodID method = env->GetStaticMethodID(classID, name, signature);
    if (!method || env->ExceptionCheck()) {
        env->ExceptionClear();  // a missing method is an expected answer, not an error to print
        return false;
    }
    info.env = env;
    info.classID = classID;
    info.methodID = method;
    return true;
}

bool QXNDKHelper::getMethodInfo(QXJniMethodInfo& info, jclass classID, const char* name, const char* signature) {
    info = QXJniMethodInfo();
    JNIEnv* env = getEnv();
    if (!env || !classID) return false;
    jmethodID method = env->GetMethodID(classID, name, signature);
    if (!method || env->ExceptionCheck()) {
        env->ExceptionClear();
        return false;
    }
    info.env = env;
    info.classID = classID;
    info.methodID = method;
    return true;
}

std::string QXNDKHelper::jstringToString(JNIEnv* env, jstring text) {
    if (!env || !text) return std::string();
    jsize length = env->GetStringLength(text);
    const jchar* chars = env->GetStringChars(text, nullptr);
    if (!chars) {
        clearException(env);
        return std::string();
    }
    std::string out;
    out.reserve(static_cast<size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        uint32_t u = chars[i];
        // Joins a valid pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The bound on i + 1 keeps a high surrogate at the end from reading past the
        // text.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (chars[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;  // a lone surrogate
        }
        appendUtf8(out, u);
    }
    env->ReleaseStringChars(text, chars);
    return out;
}

// The result is a local reference that the caller, or its open frame, must release. NewString
// takes UTF-16, whereas NewStringUTF expects Java's modified UTF-8, which encodes characters
// outside the BMP differently.
jstring QXNDKHelper::newString(JNIEnv* env, const std::string& text) {
    if (!env) return nullptr;
    std::u16string wide = utf8ToUtf16(text);
    jstring result = env->NewString(reinterpret_cast<const jchar*>(wide.data()), static_cast<jsize>(wide.size()));
    if (!result) clearException(env);
    return result;
}

std::vector<unsigned char> QXNDKHelper::byteArrayToVector(JNIEnv* env, jbyteArray array) {
    std::vector<unsigned char> out;
    if (!env || !array) return out;
    jsize length = env->GetArrayLength(array);
    out.resize(static_cast<size_t>(length));
    if (length > 0) env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte*>(out.data()));
    if (clearException(env)) out.clear();
    return out;
}

jbyteArray QXNDKHelper::newByteArray(JNIEnv* env, const void* data, size_t length) {
    // Java array lengths are signed 32-bit values, so a larger size would not survive the cast
    // below.
    if (!env || length > 0x7fffffff) return nullptr;
    jbyteArray array = env->NewByteArray(static_cast<jsize>(length));
    if (!array) {
        clearException(env);
        return nullptr;
    }
    if (length > 0) env->SetByteArrayRegion(array, 0, static_cast<jsize>(length), static_cast<const jbyte*>(data));
    return array;
}

std::vector<std::string> QXNDKHelper::stringArrayToVector(JNIEnv* env, jobjectArray array) {
    std::vector<std::string> out;
    if (!env || !array) return out;
    jsize length = env->GetArrayLength(array);
    out.reserve(static_cast<size_t>(length));
    for (jsize i = 0; i < length; ++i) {
        auto item = static_cast<jstring>(env->GetObjectArrayElement(array, i));
        // A failing element ends the loop, and the strings read so far are still returned.
        if (clearException(env)) break;
        // A null element becomes an empty string, so later entries keep their positions; callers
        // that read the list as pairs depend on that.
        out.push_back(jstringToString(env, item));
        // Released one by one, since a long array would outgrow the local reference capacity of a
        // frame.
        if (item) env->DeleteLocalRef(item);
    }
    return out;
}

jobject QXNDKHelper::createJavaHashMap(JNIEnv* env, const std::map<std::string, std::string>& values) {
    if (!env) return nullptr;
    jclass mapClass = env->FindClass("java/util/HashMap");
    if (!mapClass) {
        clearException(env);
        return nullptr;
    }
    jmethodID ctor = env->GetMethodID(mapClass, "<init>", "()V");
    jmethodID put = env->GetMethodID(mapClass, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
    if (!ctor || !put) {
        clearException(env);
        env->DeleteLocalRef(mapClass);
        return nullptr;
    }
    jobject map = env->NewObject(mapClass, ctor);
    if (!map) {
        clearException(env);
        env->DeleteLocalRef(mapClass);
        return nullptr;
    }
    for (const auto& pair : values) {
        jstring key = newString(env, pair.first);
        jstring value = newString(env, pair.second);
        jobject previous = env->CallObjectMethod(map, put, key, value);
        clearException(env);
        // put returns the value it replaced as a new local reference, which has to be released
        // like the key and the value.
        if (previous) env->DeleteLocalRef(previous);
        if (key) env->DeleteLocalRef(key);
        if (value) env->DeleteLocalRef(value);
    }
    env->DeleteLocalRef(mapClass);
    return map;
}

QXLocalFrame::QXLocalFrame(JNIEnv* env, jint capacity) : m_pEnv(env), m_bPushed(false) {
    if (m_pEnv) {
        // PushLocalFrame answers 0 on success. On failure it leaves an exception pending, which is
        // cleared here, and the scope goes on without a frame of its own.
        m_bPushed = m_pEnv->PushLocalFrame(capacity) == 0;
        if (!m_bPushed) QXNDKHelper::clearException(m_pEnv);
    }
}

QXLocalFrame::~QXLocalFrame() {
    // Pops only what was pushed; otherwise a frame belonging to an outer scope would go.
    // References created inside the scope are invalid afterwards, so results must be converted
    // before it ends.
    if (m_bPushed) m_pEnv->PopLocalFrame(nullptr);
}
