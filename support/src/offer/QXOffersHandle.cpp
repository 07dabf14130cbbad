/*
 * Passes the game's offer requests to the host and turns the host's callbacks into delegate calls,
 * handler calls and reward records. Earned points reach the delegate first; the record built by
 * rewardFields() then goes to an installed reporter or, without one, through sendRewardRecord() to
 * the service. The delegate, handlers and extra strings live in one shared instance and are read
 * when a callback arrives, so they must be set before it.
 */
#include "support/src/offer/QXOffersHandle.h"

#include "support/config/QXBuildSettings.h"
#include "support/platform/QXNDKOffersHandle.h"
#include "support/src/analysis/qx_user_id.h"
#include "support/src/request/QXRequestHelper.h"
#include "support/src/static/common/QXLog.h"

const char* const QXOffersHandle::kRewardPath = "/offer/reward";

// The lambda runs on the first call only, so creation is logged once. Nothing here deletes the
// instance, so the pointer stays usable during static destruction at exit.
QXOffersHandle* QXOffersHandle::sharedOffersHandle() {
    static QXOffersHandle* s_pInstance = [] {
        QXLogLifecycle("Create", "QXOffersHandle");
        return new QXOffersHandle();
    }();
    return s_pInstance;
}

QXOffersHandle::QXOffersHandle() = default;

// Forwarded without a support check, unlike the open calls.
void QXOffersHandle::loadOffer(int kind) {
    QXNDKOffersHandle::loadOffer(kind);
}

void QXOffersHandle::fetchOfferPoints(int kind) {
    QXNDKOffersHandle::fetchOfferPoints(kind);
}

// Nothing is returned, so the caller cannot tell an unsupported kind from an opened offer.
void QXOffersHandle::openCommonOffer(int kind) {
    if (QXNDKOffersHandle::isSupportCommonOffer(kind)) QXNDKOffersHandle::openCommonOffer(kind);
}

void QXOffersHandle::openPopupOffer(int kind) {
    if (QXNDKOffersHandle::isSupportPopupOffer(kind)) QXNDKOffersHandle::openPopupOffer(kind);
}

void QXOffersHandle::openVideoOffer(int kind) {
    if (QXNDKOffersHandle::isSupportVideoOffer(kind)) QXNDKOffersHandle::openVideoOffer(kind);
}

// The delegate returns no verdict, so the record goes out whatever the game decides about the
// points, and also when no delegate is set.
void QXOffersHandle::didReceiveEarnedPoints(int kind, int points) {
    if (points <= 0) return;
    if (m_pDelegate) m_pDelegate->didReceiveEarnedPoints(kind, points);
    if (m_rewardReporter) {
        // The reporter gets the fields without user_id. Returning here keeps the same points from
        // also being sent to the service.
        m_rewardReporter(kRewardPath, rewardFields(kind, points));
        return;
    }
    sendRewardRecord(kind, points);
}

void QXOffersHandle::sendRewardRecord(int kind, int points) {
    std::map<std::string, std::string> fields = rewardFields(kind, points);
    QXRequestHelper::Params params(fields.begin(), fields.end());
    // Added to the request's own parameters, so rewardFields() stays the same for both routes.
    params["user_id"] = qx_user_id_copy();
    // The service's answer ("code", "msg") is only logged: the crystals are
    // the game's, credited before the record goes out.
    QXRequestHelper::sendAsynchronousRequest(
        QXRequestHelper::serviceURL(kRewardPath), false, params,
        [](QXRequestHelper::Reply& reply, std::string& error) {
            // On a transport error the reply is not looked at. The callback captures nothing, so
            // it does not depend on this object, and a failed record is logged but not sent again.
            if (!error.empty()) {
                QXLogError("offer reward record not sent: %s", error.c_str());
                return;
            }
            const int code = reply["code"].getInteger();
            // 100 is the one code taken as accepted; any other is logged with the service's
            // message.
            if (code != 100)
                QXLogError("offer reward record refused: %d %s", code, reply["msg"].getString().c_str());
        });
}

void QXOffersHandle::didCloseVideoOffer() {
    // Calling an empty std::function would throw, hence the test.
    if (m_onVideoClosed) m_onVideoClosed();
}

void QXOffersHandle::didCloseCommonOffer() {
    if (m_onCommonClosed) m_onCommonClosed();
}

bool QXOffersHandle::isOnRebirth() const {
    return m_rebirthQuery ? m_rebirthQuery() : false;
}

// Both handlers are replaced together, so passing an empty function removes that handler.
void QXOffersHandle::setCloseHandlers(std::function<void()> onVideoClosed,
                                      std::function<void()> onCommonClosed) {
    m_onVideoClosed = std::move(onVideoClosed);
    m_onCommonClosed = std::move(onCommonClosed);
}

void QXOffersHandle::setRebirthQuery(std::function<bool()> query) {
    m_rebirthQuery = std::move(query);
}

// The strings are copied and apply to records built afterwards; one already handed over keeps its
// old values.
void QXOffersHandle::setExtraInfos(const std::string& ext1, const std::string& ext2,
                                   const std::string& ext3) {
    m_sExt1 = ext1;
    m_sExt2 = ext2;
    m_sExt3 = ext3;
}

// Takes a plain int because kinds come from the host as numbers; 999, for instance, gives
// "unknow". The results are string literals, so callers never free them.
const char* QXOffersHandle::channelName(int kind) {
    switch (kind) {
        case kQXOfferNone:
            return "none";
        case kQXOfferAll:
            return "all";
        case kQXOfferYouMi:
            return "youmi";
        case kQXOfferDomob:
            return "domob";
        case kQXOfferImmob:
            return "immob";
        case kQXOfferDianRu:
            return "dianru";
        case kQXOfferWaps:
            return "waps";
        case kQXOfferJuZi:
            return "juzi";
        case kQXOfferMiDi:
            return "midi";
        case kQXOfferDianJin:
            return "dianjin";
        case kQXOfferAdChina:
            return "adchina";
        case kQXOfferAppDriver:
            return "appdriver";
        case kQXOfferTapjoy:
            return "tapjoy";
        case kQXOfferQuMi:
            return "qumi";
        case kQXOfferGuoMob:
            return "guomob";
        case kQXOfferRenRen:
            return "renren";
        case kQXOfferDianLe:
            return "dianle";
        case kQXOfferMobiSage:
            return "mobisage";
        case kQXOfferDaoYouDao:
            return "daoyoudao";
        case kQXOffer4399:
            return "4399";
        default:
            return "unknow";
    }
}

// For kind 110 and 50 points, total_award is "50" and offer_channel is "tapjoy". Extra strings
// that were never set are still included, as empty fields.
std::map<std::string, std::string> QXOffersHandle::rewardFields(int kind, int points) const {
    return {
        {"platform", kQXPlatform},
        {"channel", std::to_string(kQXChannelCode)},
        {"total_award", std::to_string(points)},
        {"offer_channel", channelName(kind)},
        {"ext_1", m_sExt1},
        {"ext_2", m_sExt2},
        {"ext_3", m_sExt3},
    };
}
