/*
 * Connects the library's offer front to the game. Building the shared object registers it as the
 * delegate, together with static hooks for closed offers and for the rebirth question. Outgoing
 * requests read the current kind from QXRibboJumpAnalysis at the moment of the call and go on to
 * QXOffersHandle. Incoming points and close reports are sorted by two flags of GoldForFreeLayer,
 * s_bIsRelive and s_bIsGetGoldToRebirth.
 */
#include "game/screens/QXRibboJumpOffersHandle.h"

#include "engine/core/Ref.h"
#include "game/play/GameKernel.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/QXRibboJumpAnalysis.h"

QXRibboJumpOffersHandle* QXRibboJumpOffersHandle::sharedOffersHandle() {
    static QXRibboJumpOffersHandle* s_pInstance = new QXRibboJumpOffersHandle();
    return s_pInstance;
}

QXRibboJumpOffersHandle::QXRibboJumpOffersHandle() {
    QXOffersHandle* offers = QXOffersHandle::sharedOffersHandle();
    offers->setDelegate(this);
    offers->setCloseHandlers(&QXRibboJumpOffersHandle::onOfferClosed,
                             &QXRibboJumpOffersHandle::onOfferClosed);
    offers->setRebirthQuery(&QXRibboJumpOffersHandle::isOnRebirth);
}

QXRibboJumpOffersHandle::~QXRibboJumpOffersHandle() {
    QXOffersHandle* offers = QXOffersHandle::sharedOffersHandle();
    // The delegate is cleared only while it is still this object, so one set later by other code
    // stays in place.
    if (offers->getDelegate() == this) offers->setDelegate(nullptr);
    offers->setCloseHandlers({}, {});
    offers->setRebirthQuery({});
}

int QXRibboJumpOffersHandle::availableCommonOffer() const {
    return QXRibboJumpAnalysis::availableOfferKinds();
}
int QXRibboJumpOffersHandle::availablePopupOffer() const {
    return QXRibboJumpAnalysis::availableOfferPopup();
}
int QXRibboJumpOffersHandle::availableVideoOffer() const {
    return QXRibboJumpAnalysis::availableOfferVideo();
}

bool QXRibboJumpOffersHandle::isCommonOfferEnable() {
    return availableCommonOffer() != QXOffersHandle::kQXOfferNone;
}
bool QXRibboJumpOffersHandle::isPopupOfferEnable() {
    return availablePopupOffer() != QXOffersHandle::kQXOfferNone;
}
bool QXRibboJumpOffersHandle::isVideoOfferEnable() {
    return availableVideoOffer() != QXOffersHandle::kQXOfferNone;
}

void QXRibboJumpOffersHandle::prepare() {
    // One enabled kind is enough to go on, so the calls below may pass kQXOfferNone for the other.
    // The video kind plays no part in this check.
    if (!isCommonOfferEnable() && !isPopupOfferEnable()) return;
    QXOffersHandle* offers = QXOffersHandle::sharedOffersHandle();
    offers->loadOffer(availableCommonOffer());
    offers->loadOffer(availablePopupOffer());
    offers->fetchOfferPoints(availableCommonOffer());
    offers->fetchOfferPoints(availablePopupOffer());
}

void QXRibboJumpOffersHandle::openCommonOffer() {
    if (isCommonOfferEnable()) QXOffersHandle::sharedOffersHandle()->openCommonOffer(availableCommonOffer());
}

void QXRibboJumpOffersHandle::openPopupOffer() {
    if (isPopupOfferEnable()) QXOffersHandle::sharedOffersHandle()->openPopupOffer(availablePopupOffer());
}

void QXRibboJumpOffersHandle::openVideoOffer() {
    if (isVideoOfferEnable()) QXOffersHandle::sharedOffersHandle()->openVideoOffer(availableVideoOffer());
}

void QXRibboJumpOffersHandle::didReceiveEarnedPoints(int /*kind*/, int points) {
    if (points <= 0) return;
    // Points are held back only when s_bIsRelive is set and s_bIsGetGoldToRebirth is not. With
    // both set, 50 points still add 50 golds; with the first alone they add none.
    if (!GoldForFreeLayer::s_bIsRelive || GoldForFreeLayer::s_bIsGetGoldToRebirth)
        GameKernel::getInstance()->gainGolds(points);
}

void QXRibboJumpOffersHandle::onOfferClosed() {
    if (GoldForFreeLayer::s_bIsRelive && !GoldForFreeLayer::s_bIsGetGoldToRebirth) {
        if (GameOverLayer* offer = GameOverLayer::s_pCurrentLayer) {
            // Holds the layer alive should countingRebirth remove it. The pointer is cleared
            // afterwards, so a second close report finds no layer to revive through.
            engine::RefPtr<GameOverLayer> keep(offer);
            offer->countingRebirth();
            GameOverLayer::s_pCurrentLayer = nullptr;
        }
        return;
    }
    if (GoldForFreeLayer* layer = GoldForFreeLayer::s_pCurrentLayer) layer->close();
}

bool QXRibboJumpOffersHandle::isOnRebirth() {
    return GoldForFreeLayer::s_bIsRelive;
}
