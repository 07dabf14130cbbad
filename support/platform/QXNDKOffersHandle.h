#pragma once
// The host's offer networks ("com/game/qx/support/offer/QXOfferManager").
// Without the class or a method the queries answer false and the calls do
// nothing.

class QXNDKOffersHandle {
public:
    static void loadOffer(int kind);
    static void fetchOfferPoints(int kind);
    static bool isSupportCommonOffer(int kind);
    static bool isSupportPopupOffer(int kind);
    static bool isSupportVideoOffer(int kind);
    static void openCommonOffer(int kind);
    static void openPopupOffer(int kind);
    static void openVideoOffer(int kind);
};
