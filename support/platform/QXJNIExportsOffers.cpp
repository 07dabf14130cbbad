// The native methods of the host's offer classes: earned points, closed
// offers, the rebirth query, and the kind numbers of the networks.
#include <jni.h>

#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"
#include "support/src/offer/QXOffersHandle.h"

// Name is pasted into the exported symbol and Kind picks the constant, so (YouMi, kQXOfferYouMi)
// defines nativeGetYouMiID returning QXOffersHandle::kQXOfferYouMi. These getters are not in the
// tables bound below; the VM finds them by symbol name, so Name must match the Java method exactly
// and the uses must stay inside extern "C".
#define QX_OFFER_KIND_GETTER(Name, Kind)                                                               \
    JNIEXPORT jint JNICALL Java_com_game_qx_support_offer_QXOfferManager_nativeGet##Name##ID(JNIEnv*,  \
                                                                                             jclass) { \
        return QXOffersHandle::Kind;                                                                   \
    }

extern "C" {

// Both numbers go to the shared offers object unchanged, on whichever thread Java makes the call.
JNIEXPORT void JNICALL Java_com_game_qx_support_offer_QXOfferManager_offerGotEarnPoint(JNIEnv*, jclass,
                                                                                       jint kind,
                                                                                       jint points) {
    QXOffersHandle::sharedOffersHandle()->didReceiveEarnedPoints(kind, points);
}

// Carries no data: which of the two close callbacks Java calls is the only sign of the kind of
// offer that closed.
JNIEXPORT void JNICALL Java_com_game_qx_support_offer_YouMiOfferHandle_nativeOnCloseVideo(JNIEnv*, jclass) {
    QXOffersHandle::sharedOffersHandle()->didCloseVideoOffer();
}

JNIEXPORT void JNICALL Java_com_game_qx_support_offer_YouMiOfferHandle_nativeOnCloseCommon(JNIEnv*, jclass) {
    QXOffersHandle::sharedOffersHandle()->didCloseCommonOffer();
}

// Java waits for this answer, so the time isOnRebirth() takes is spent on the calling thread. The
// bool is turned into the JNI constants explicitly.
JNIEXPORT jboolean JNICALL Java_com_game_qx_support_offer_YouMiOfferHandle_nativeIsOnRebirth(JNIEnv*,
                                                                                             jclass) {
    return QXOffersHandle::sharedOffersHandle()->isOnRebirth() ? JNI_TRUE : JNI_FALSE;
}

// A name made of digits, as in the 4399 entry, works because it is pasted into the middle of an
// identifier and never stands alone.
QX_OFFER_KIND_GETTER(YouMi, kQXOfferYouMi)
QX_OFFER_KIND_GETTER(Domob, kQXOfferDomob)
QX_OFFER_KIND_GETTER(Immob, kQXOfferImmob)
QX_OFFER_KIND_GETTER(Waps, kQXOfferWaps)
QX_OFFER_KIND_GETTER(JuZi, kQXOfferJuZi)
QX_OFFER_KIND_GETTER(MiDi, kQXOfferMiDi)
QX_OFFER_KIND_GETTER(DianJin, kQXOfferDianJin)
QX_OFFER_KIND_GETTER(QuMi, kQXOfferQuMi)
QX_OFFER_KIND_GETTER(RenRen, kQXOfferRenRen)
QX_OFFER_KIND_GETTER(DianLe, kQXOfferDianLe)
QX_OFFER_KIND_GETTER(MobiSage, kQXOfferMobiSage)
QX_OFFER_KIND_GETTER(DaoYouDao, kQXOfferDaoYouDao)
QX_OFFER_KIND_GETTER(Tapjoy, kQXOfferTapjoy)
QX_OFFER_KIND_GETTER(4399, kQXOffer4399)
QX_OFFER_KIND_GETTER(DouJin, kQXOfferDouJin)

}  // extern "C"

// Builds one table row. Nothing checks the signature against the function, so the two must be kept
// in step by hand: "(II)V" stands for two jint parameters and no result.
#define QX_NATIVE(name, signature, fn) \
    { const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(&fn) }

// The two classes are handled independently: a host without the manager class can still get the
// handle's natives. The class cache must be filled before this runs.
void qx_support_register_offer_natives(JNIEnv* env) {
    if (jclass manager = QXJavaClassCacher::sharedCacher()->offerManagerClass()) {
        static const JNINativeMethod kManager[] = {
            QX_NATIVE("offerGotEarnPoint", "(II)V",
                      Java_com_game_qx_support_offer_QXOfferManager_offerGotEarnPoint),
        };
        // The count is written out here and for the handle table below, so a row added to either
        // table needs its number raised too.
        qx_support_register_natives(env, manager, kManager, 1);
    }
    // The handle class is not in the cache; bound only when the host has it.
    if (!QXJavaClassCacher::sharedCacher()->checkHasClass("com.game.qx.support.offer.YouMiOfferHandle"))
        return;
    // FindClass wants slashes where checkHasClass() wants dots. It runs on the thread loading the
    // library, where the application's classes can be found. A failure leaves an exception
    // pending, cleared before returning so that later JNI calls are allowed.
    jclass handle = env->FindClass("com/game/qx/support/offer/YouMiOfferHandle");
    if (!handle) {
        env->ExceptionClear();
        return;
    }
    // "()Z" is a method without parameters returning a boolean, matching the jboolean of the
    // rebirth query.
    static const JNINativeMethod kHandle[] = {
        QX_NATIVE("nativeOnCloseVideo", "()V",
                  Java_com_game_qx_support_offer_YouMiOfferHandle_nativeOnCloseVideo),
        QX_NATIVE("nativeOnCloseCommon", "()V",
                  Java_com_game_qx_support_offer_YouMiOfferHandle_nativeOnCloseCommon),
        QX_NATIVE("nativeIsOnRebirth", "()Z",
                  Java_com_game_qx_support_offer_YouMiOfferHandle_nativeIsOnRebirth),
    };
    qx_support_register_natives(env, handle, kHandle, 3);
    // The natives stay bound to the class itself, so this reference is no longer needed once they
    // are registered.
    env->DeleteLocalRef(handle);
}
