#pragma once
// The game's face of the library's offer front: which network serves the
// offer wall, the pop-up and the reward video, opening them, and crediting
// earned crystals unless they were earned to revive the frog. It also routes
// the host's "offer closed" reports to the rebirth offer or the free-crystal
// layer. Process-wide, main thread only.

#include "support/src/offer/QXOffersHandle.h"

class QXRibboJumpOffersHandle : public QXOffersDelegate {
public:
    static QXRibboJumpOffersHandle* sharedOffersHandle();

    // Loads the wall and pop-up kinds and fetches their points when either is on.
    virtual void prepare();
    virtual bool isCommonOfferEnable();
    virtual bool isPopupOfferEnable();
    // Credits points > 0 unless a rebirth offer waits for them (the video it
    // opened revives instead); a free-crystal layer opened from the offer
    // keeps its crystals.
    void didReceiveEarnedPoints(int kind, int points) override;
    virtual ~QXRibboJumpOffersHandle();

    // The kinds in use (0: that offer is switched off).
    int availableCommonOffer() const;
    int availablePopupOffer() const;
    int availableVideoOffer() const;
    bool isVideoOfferEnable();

    void openCommonOffer();
    void openPopupOffer();
    void openVideoOffer();

    // The host closed a video or an offer wall: revives through the waiting
    // rebirth offer, or refreshes the free-crystal layer showing.
    static void onOfferClosed();
    // Whether a rebirth offer is open (the host's question).
    static bool isOnRebirth();

    // The kind numbers in use come from the telemetry front: the wall and
    // pop-up kinds follow the online switches, the video kind is fixed.

protected:
    QXRibboJumpOffersHandle();
};
