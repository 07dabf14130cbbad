/*
 * Calls static methods of the host's Java utility class: argument-free getters chosen by name, an
 * alert dialog and a URL opener. The getters return the caller's fallback when the method is
 * missing or throws, and can report through found which case it was. Methods that handle strings
 * open a local reference frame after the look-up; the int and bool getters create no references
 * and go without.
 */
#include "support/platform/QXNDKUtils.h"

#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"

namespace {
jclass utilClass() { return QXJavaClassCacher::sharedCacher()->utilClass(); }
}  // namespace

std::string QXNDKUtils::callStringMethod(const char* name, const std::string& fallback, bool* found) {
    // Set before the first early return, so the caller's flag is defined on failure too. Passing
    // null for found is allowed.
    if (found) *found = false;
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, utilClass(), name, "()Ljava/lang/String;")) return fallback;
    QXLocalFrame frame(info.env);
    auto text = static_cast<jstring>(info.env->CallStaticObjectMethod(info.classID, info.methodID));
    if (QXNDKHelper::clearException(info.env)) return fallback;
    // Reaching this point means Java answered. A null string still counts as found and comes back
    // empty, not as the fallback.
    if (found) *found = true;
    return QXNDKHelper::jstringToString(info.env, text);
}

// The fallback may equal a genuine answer, so a caller that must tell them apart needs found.
int QXNDKUtils::callIntMethod(const char* name, int fallback, bool* found) {
    if (found) *found = false;
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, utilClass(), name, "()I")) return fallback;
    jint value = info.env->CallStaticIntMethod(info.classID, info.methodID);
    if (QXNDKHelper::clearException(info.env)) return fallback;
    if (found) *found = true;
    return value;
}

bool QXNDKUtils::callBoolMethod(const char* name, bool fallback, bool* found) {
    if (found) *found = false;
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, utilClass(), name, "()Z")) return fallback;
    jboolean value = info.env->CallStaticBooleanMethod(info.classID, info.methodID);
    if (QXNDKHelper::clearException(info.env)) return fallback;
    if (found) *found = true;
    return value == JNI_TRUE;
}

bool QXNDKUtils::showAlertDialog(const std::string& title, const std::string& message, const std::string& positive,
                                 const std::string& negative, bool cancelable) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(
            info, utilClass(), "showAlertDialog",
            "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)V"))
        return false;
    QXLocalFrame frame(info.env);
    info.env->CallStaticVoidMethod(info.classID, info.methodID, QXNDKHelper::newString(info.env, title),
                                   QXNDKHelper::newString(info.env, message),
                                   QXNDKHelper::newString(info.env, positive),
                                   QXNDKHelper::newString(info.env, negative), cancelable ? JNI_TRUE : JNI_FALSE);
    // True means the Java call returned without throwing. The method is void, so the button the
    // user picks is not reported here.
    return !QXNDKHelper::clearException(info.env);
}

bool QXNDKUtils::openURL(const std::string& url) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, utilClass(), "openURL", "(Ljava/lang/String;)Z")) return false;
    QXLocalFrame frame(info.env);
    jboolean ok = info.env->CallStaticBooleanMethod(info.classID, info.methodID, QXNDKHelper::newString(info.env, url));
    // A throwing call counts as not opened, the same as a false answer from Java.
    if (QXNDKHelper::clearException(info.env)) return false;
    return ok == JNI_TRUE;
}
