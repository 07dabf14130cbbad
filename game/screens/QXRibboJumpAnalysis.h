#pragma once
// The game's front to the telemetry and service client: the application's
// lifecycle hooks, the online switches the reward-offer screens read, and
// the questionnaire and recommended apps last fetched.
//
// Lifecycle hooks are called on the main thread; the switches and lists are
// replaced on workers and may be read from any thread.

#include <atomic>
#include <string>
#include <vector>

#include "support/src/analysis/QXAnalysisHandle.h"

class QXRibboJumpAnalysis {
public:
    static void onStart();
    static void onResume();
    static void onPause();
    static void onEnd();

    static void syncUserInfo();
    static void checkVersionUpdate();
    static void fetchOnlineProfile();
    static void fetchFeedbackSubjects();
    static void fetchRecommendApps();

    static std::vector<QXQuestion> feedbackSubjects();
    static std::vector<QXRecommendApp> recommendApps();

    // contacts: qq, email, telephone, address in that order; missing ones
    // are sent empty, extra ones ignored. Nothing is sent without content.
    static void reportFeedback(const std::string& nickname, const std::string& content,
                               const std::vector<std::string>& contacts, const std::vector<QXQuestionOption>& options);

    static int availableOfferKinds();
    static int availableOfferPopup();
    static int availableOfferVideo();

    // The profile keys of this build's channel.
    static std::string offersEnableKey();
    static std::string offersPopupKey();
    // Applies a profile reply to the switches (what the fetch's callback does).
    static void applyOnlineProfile(JSONElement::Object& data);

private:
    static std::atomic<int> ms_nAvailableOfferKinds;
    static std::atomic<int> ms_nAvailableOfferPopup;
    static std::atomic<int> ms_nAvailableOfferVideo;
};
