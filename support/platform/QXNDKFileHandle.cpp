/*
 * Asks the host's Java file class, through static JNI calls, what the package assets hold and
 * where the app's directories are. Three local helpers cover the repeated shapes (path to bool,
 * folder to string list, no argument to string) and receive the Java method's name; the size and
 * data reads make their own calls. A call keeps one order: look the method up, open a local
 * reference frame, call, clear a pending exception, then convert the result while the frame is
 * still open.
 */
#include "support/platform/QXNDKFileHandle.h"

#include <algorithm>
#include <cstring>

#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"

namespace {

jclass fileClass() { return QXJavaClassCacher::sharedCacher()->fileHandleClass(); }

bool callPathBool(const char* name, const std::string& path) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, fileClass(), name, "(Ljava/lang/String;)Z")) return false;
    // The frame can open only after the look-up has filled info.env. It frees the string made for
    // the argument, which a native thread would otherwise keep, having no return to Java.
    QXLocalFrame frame(info.env);
    jboolean value =
        info.env->CallStaticBooleanMethod(info.classID, info.methodID, QXNDKHelper::newString(info.env, path));
    // Tested before the value is used, because a JNI result means nothing while an exception is
    // pending.
    if (QXNDKHelper::clearException(info.env)) return false;
    return value == JNI_TRUE;
}

std::vector<std::string> callPathList(const char* name, const std::string& folder) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, fileClass(), name, "(Ljava/lang/String;)[Ljava/lang/String;"))
        return {};
    QXLocalFrame frame(info.env);
    auto array = static_cast<jobjectArray>(
        info.env->CallStaticObjectMethod(info.classID, info.methodID, QXNDKHelper::newString(info.env, folder)));
    if (QXNDKHelper::clearException(info.env)) return {};
    // A null array becomes an empty list here. The vector is built before the frame's destructor
    // runs, so the array reference is still valid while it is read.
    return QXNDKHelper::stringArrayToVector(info.env, array);
}

std::string callPathString(const char* name) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, fileClass(), name, "()Ljava/lang/String;")) return std::string();
    QXLocalFrame frame(info.env);
    auto text = static_cast<jstring>(info.env->CallStaticObjectMethod(info.classID, info.methodID));
    if (QXNDKHelper::clearException(info.env)) return std::string();
    return QXNDKHelper::jstringToString(info.env, text);
}

}  // namespace

bool QXNDKFileHandle::isFolderInAssets(const std::string& path) { return callPathBool("isFolderInAssets", path); }

bool QXNDKFileHandle::isFileInAssets(const std::string& path) { return callPathBool("isFileInAssets", path); }

long long QXNDKFileHandle::getFileSizeInAssets(const std::string& path) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, fileClass(), "getFileSizeInAssets", "(Ljava/lang/String;)J"))
        return 0;
    QXLocalFrame frame(info.env);
    jlong size = info.env->CallStaticLongMethod(info.classID, info.methodID, QXNDKHelper::newString(info.env, path));
    // A negative size counts as no answer, so 0 can mean an empty file or a failed query.
    if (QXNDKHelper::clearException(info.env) || size < 0) return 0;
    return size;
}

size_t QXNDKFileHandle::readFileDataInAssets(const std::string& path, void* buffer, size_t length) {
    if (!buffer || length == 0) return 0;
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, fileClass(), "readFileDataInAssets", "(Ljava/lang/String;I)[B"))
        return 0;
    QXLocalFrame frame(info.env);
    // jint is signed and 32 bits wide, so a length of 3000000000 is passed as 2147483647 instead
    // of turning negative.
    const jint limit = static_cast<jint>(std::min<size_t>(length, 0x7fffffff));
    auto array = static_cast<jbyteArray>(info.env->CallStaticObjectMethod(
        info.classID, info.methodID, QXNDKHelper::newString(info.env, path), limit));
    if (QXNDKHelper::clearException(info.env) || !array) return 0;
    // Never trust the host to have honoured the limit.
    const size_t count = std::min<size_t>(static_cast<size_t>(info.env->GetArrayLength(array)), length);
    if (count > 0)
        info.env->GetByteArrayRegion(array, 0, static_cast<jsize>(count), static_cast<jbyte*>(buffer));
    // A failed copy answers 0, and the caller must then ignore whatever the buffer holds.
    if (QXNDKHelper::clearException(info.env)) return 0;
    return count;
}

std::vector<std::string> QXNDKFileHandle::fetchFoldersInAssets(const std::string& folder) {
    return callPathList("fetchFoldersInAssets", folder);
}
std::vector<std::string> QXNDKFileHandle::fetchFilesInAssets(const std::string& folder) {
    return callPathList("fetchFilesInAssets", folder);
}
std::vector<std::string> QXNDKFileHandle::fetchFoldersPathInAssets(const std::string& folder) {
    return callPathList("fetchFoldersPathInAssets", folder);
}
std::vector<std::string> QXNDKFileHandle::fetchFilesPathInAssets(const std::string& folder) {
    return callPathList("fetchFilesPathInAssets", folder);
}

std::string QXNDKFileHandle::getAPKAbsolutePath() { return callPathString("getAPKAbsolutePath"); }
std::string QXNDKFileHandle::getStoreAbsolutePath() { return callPathString("getStoreAbsolutePath"); }
std::string QXNDKFileHandle::getCacheAbsolutePath() { return callPathString("getCacheAbsolutePath"); }
std::string QXNDKFileHandle::getExternalAbsolutePath() { return callPathString("getExternalAbsolutePath"); }
