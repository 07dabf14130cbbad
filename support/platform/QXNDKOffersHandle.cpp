/*
 * Forwards offer requests to static methods of the host's Java offer class, with kind passed
 * through unchanged and unchecked. The public methods differ only in the Java name they hand to
 * one of two local helpers, one for calls without a result and one for yes-or-no queries.
 */
#include "support/platform/QXNDKOffersHandle.h"

#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"

namespace {

jclass offerClass() {
    return QXJavaClassCacher::sharedCacher()->offerManagerClass();
}

// Only an int crosses and no object comes back, so no local reference frame is opened. The caller
// is not told whether Java ran or threw.
void callVoid(const char* name, int kind) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, offerClass(), name, "(I)V")) return;
    info.env->CallStaticVoidMethod(info.classID, info.methodID, static_cast<jint>(kind));
    QXNDKHelper::clearException(info.env);
}

// A false answer can mean no, a missing method or a Java exception.
bool callBool(const char* name, int kind) {
    QXJniMethodInfo info;
    if (!QXNDKHelper::getStaticMethodInfo(info, offerClass(), name, "(I)Z")) return false;
    jboolean answer = info.env->CallStaticBooleanMethod(info.classID, info.methodID, static_cast<jint>(kind));
    if (QXNDKHelper::clearException(info.env)) return false;
    return answer == JNI_TRUE;
}

}  // namespace

void QXNDKOffersHandle::loadOffer(int kind) {
    callVoid("loadOffer", kind);
}
void QXNDKOffersHandle::fetchOfferPoints(int kind) {
    callVoid("fetchOfferPoints", kind);
}
bool QXNDKOffersHandle::isSupportCommonOffer(int kind) {
    return callBool("isSupportCommonOffer", kind);
}
bool QXNDKOffersHandle::isSupportPopupOffer(int kind) {
    return callBool("isSupportPopupOffer", kind);
}
bool QXNDKOffersHandle::isSupportVideoOffer(int kind) {
    return callBool("isSupportVideoOffer", kind);
}
void QXNDKOffersHandle::openCommonOffer(int kind) {
    callVoid("openCommonOffer", kind);
}
void QXNDKOffersHandle::openPopupOffer(int kind) {
    callVoid("openPopupOffer", kind);
}
void QXNDKOffersHandle::openVideoOffer(int kind) {
    callVoid("openVideoOffer", kind);
}
