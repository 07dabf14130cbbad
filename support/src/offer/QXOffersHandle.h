#pragma once
// The library's front to the host's reward-offer networks: offer walls
// ("common"), pop-ups and reward videos. Opening goes to the host
// (QXNDKOffersHandle); the host reports earned points and closed offers back
// through the exported natives, which land here. Main thread only: the host
// delivers its callbacks on the engine's main thread.

#include <functional>
#include <map>
#include <string>

// Told about points a network credited; the game decides whether to keep them.
class QXOffersDelegate {
public:
    virtual void didReceiveEarnedPoints(int kind, int points) = 0;

protected:
    ~QXOffersDelegate() = default;
};

class QXOffersHandle {
public:
    // Offer-network numbers exchanged with the host.
    enum OfferKind : int {
        kQXOfferNone = 0,
        kQXOfferAll = 1,
        kQXOfferYouMi = 100,
        kQXOfferDomob = 101,
        kQXOfferImmob = 102,
        kQXOfferDianRu = 103,
        kQXOfferWaps = 104,
        kQXOfferJuZi = 105,
        kQXOfferMiDi = 106,
        kQXOfferDianJin = 107,
        kQXOfferAdChina = 108,
        kQXOfferAppDriver = 109,
        kQXOfferTapjoy = 110,
        kQXOfferQuMi = 111,
        kQXOfferGuoMob = 112,
        kQXOfferRenRen = 113,
        kQXOfferDianLe = 114,
        kQXOfferMobiSage = 115,
        kQXOfferDaoYouDao = 116,
        kQXOffer4399 = 117,
        kQXOfferDouJin = 118,
    };

    static QXOffersHandle* sharedOffersHandle();

    // Not owned; null for none.
    void setDelegate(QXOffersDelegate* delegate) { m_pDelegate = delegate; }
    QXOffersDelegate* getDelegate() const { return m_pDelegate; }

    // Host calls. The open calls ask the host first whether it supports that
    // offer for the kind and open nothing when it does not (or has no class).
    void loadOffer(int kind);
    void fetchOfferPoints(int kind);
    void openCommonOffer(int kind);
    void openPopupOffer(int kind);
    void openVideoOffer(int kind);

    // From the host: points earned on an offer of this kind. Points of 0 or
    // less are ignored; others go to the delegate, then a signed reward
    // record goes to the service ("/offer/reward", on a worker).
    void didReceiveEarnedPoints(int kind, int points);

    // From the host: a video / an offer wall or pop-up was closed, and the
    // host's question whether the game is waiting for a video to revive. The
    // answers come from the handlers the game installs; without them a close
    // does nothing and the question answers false.
    void didCloseVideoOffer();
    void didCloseCommonOffer();
    bool isOnRebirth() const;
    void setCloseHandlers(std::function<void()> onVideoClosed, std::function<void()> onCommonClosed);
    void setRebirthQuery(std::function<bool()> query);

    // Three free strings sent with every reward record.
    void setExtraInfos(const std::string& ext1, const std::string& ext2, const std::string& ext3);

    // The channel name of a kind in the reward record ("unknow" for others).
    static const char* channelName(int kind);

    // The reward record of points earned on a kind: the service path and the
    // form fields other than the user id, which is added when it is sent.
    static const char* const kRewardPath;  // "/offer/reward"
    std::map<std::string, std::string> rewardFields(int kind, int points) const;
    // Replaces the sending of reward records (path, form fields); empty
    // restores the signed request to the service.
    using RewardReporter =
        std::function<void(const std::string& path, const std::map<std::string, std::string>& fields)>;
    void setRewardReporter(RewardReporter reporter) { m_rewardReporter = std::move(reporter); }

private:
    QXOffersHandle();
    void sendRewardRecord(int kind, int points);

    QXOffersDelegate* m_pDelegate = nullptr;
    std::function<void()> m_onVideoClosed;
    std::function<void()> m_onCommonClosed;
    std::function<bool()> m_rebirthQuery;
    RewardReporter m_rewardReporter;
    std::string m_sExt1, m_sExt2, m_sExt3;
};
