/*
 * Connects the game's life cycle to the analytics service and keeps what the service sends back.
 * Start, resume, pause and end are forwarded to the shared handle; start and resume also fetch the
 * online profile, whose values replace the offer switches and are followed by preparing the offers
 * on the main thread. Feedback subjects and recommended apps are fetched at start and stored
 * behind mutexes, so the getters return copies of the last answer, or empty lists before one
 * arrives.
 */
#include "game/screens/QXRibboJumpAnalysis.h"

#include <memory>
#include <mutex>

#include "game/screens/QXRibboJumpOffersHandle.h"
#include "support/config/QXBuildSettings.h"
#include "support/src/static/common/qx_support.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"
#include "support/src/thread/QXRuningDispatcher.h"

// The switches hold 100 until a profile supplies another value. They are atomic so that a profile
// callback and a reader on different threads do not race.
std::atomic<int> QXRibboJumpAnalysis::ms_nAvailableOfferKinds{100};
std::atomic<int> QXRibboJumpAnalysis::ms_nAvailableOfferPopup{100};
std::atomic<int> QXRibboJumpAnalysis::ms_nAvailableOfferVideo{100};

namespace {

// Each list has its own mutex, so replacing one does not block readers of the other.
std::mutex g_subjectsMutex;
std::vector<QXQuestion> ms_vFeedbackSubjects;
std::mutex g_appsMutex;
std::vector<QXRecommendApp> ms_vRecommendApps;

QXAnalysisHandle* handle() { return QXAnalysisHandle::sharedAnalysisHandle(); }

// The game's analytics reports also reach our own service as batched events
// (key = what happened, value = its name). Installed once, in front of any
// sink that was there before.
void installAnalyticsSink() {
    static std::once_flag once;
    // Installing twice would chain the sink to itself as the previous one, and every forwarded
    // report would reach the service twice.
    std::call_once(once, [] {
        // The new sink needs the old one, but setSink() returns it only after the new sink has
        // been built. The shared slot is captured while empty and filled by the assignment.
        auto previous = std::make_shared<QXTalkingDataHandle::Sink>();
        *previous = QXTalkingDataHandle::setSink([previous](const QXTalkingDataHandle::Report& report) {
            using Kind = QXTalkingDataHandle::ReportKind;
            switch (report.kind) {
            case Kind::Event: handle()->onEvent(report.name, report.value); break;
            case Kind::MissionBegin: handle()->onEvent("mission_begin", report.name); break;
            case Kind::MissionCompleted: handle()->onEvent("mission_completed", report.name); break;
            case Kind::ItemUse: handle()->onEvent("item_use", report.name); break;
            case Kind::ItemPurchase:
                // A purchase is sent twice in different forms: an event with only the item name,
                // and a record that adds count and price as text.
                handle()->onEvent("item_purchase", report.name);
                handle()->onRecord("item_purchase", {{"item", report.name},
                                                     {"count", std::to_string(report.count)},
                                                     {"price", std::to_string(report.price)}});
                break;
            // Account reports are not forwarded to the service and go only to the previous sink.
            case Kind::Account: break;
            }
            // The slot holds an empty function when no sink was installed before, and calling that
            // would throw.
            if (*previous) (*previous)(report);
        });
    });
}

}  // namespace

void QXRibboJumpAnalysis::onStart() {
    // The sink goes in first so that reports made during the start already pass through it.
    installAnalyticsSink();
    checkVersionUpdate();
    handle()->onStart("");  // the user id stays the device id
    syncUserInfo();
    fetchOnlineProfile();
    fetchFeedbackSubjects();
    fetchRecommendApps();
    // This runs after the handle's onStart(), as the account is named by the handle's user id.
    QXTalkingDataHandle::setAccount(handle()->userId(), "", 0);
}

void QXRibboJumpAnalysis::onResume() {
    checkVersionUpdate();
    handle()->onResume();
    // Only the profile is fetched again on resume; feedback subjects and recommended apps stay as
    // loaded at start.
    fetchOnlineProfile();
}

void QXRibboJumpAnalysis::onPause() {
    handle()->onPause();
    syncUserInfo();
}

void QXRibboJumpAnalysis::onEnd() {
    handle()->onEnd();
    syncUserInfo();
}

void QXRibboJumpAnalysis::syncUserInfo() {}

void QXRibboJumpAnalysis::checkVersionUpdate() { handle()->checkVersionUpdate(); }

std::string QXRibboJumpAnalysis::offersEnableKey() {
    // The channel code is part of the key, so each channel can be switched separately: code 7
    // would give Hoppet_Offers_Enable_7. The popup key is built the same way.
    return qx_support::format("%s_%d", "Hoppet_Offers_Enable", kQXChannelCode);
}

std::string QXRibboJumpAnalysis::offersPopupKey() {
    return qx_support::format("%s_%d", "Hoppet_Offers_Popup", kQXChannelCode);
}

void QXRibboJumpAnalysis::applyOnlineProfile(JSONElement::Object& data) {
    auto enable = data.find(offersEnableKey());
    // A missing or empty entry leaves the switch at its earlier value instead of turning it into a
    // number.
    if (enable != data.end() && !enable->second.getString().empty())
        ms_nAvailableOfferKinds.store(enable->second.getInteger());
    auto popup = data.find(offersPopupKey());
    if (popup != data.end() && !popup->second.getString().empty())
        ms_nAvailableOfferPopup.store(popup->second.getInteger());
}

void QXRibboJumpAnalysis::fetchOnlineProfile() {
    handle()->fetchOnlineProfile(std::vector<std::string>{offersEnableKey(), offersPopupKey()},
                                 [](JSONElement::Object& data) {
                                     applyOnlineProfile(data);
                                     // Whatever the answer, the offers get ready with the switches
                                     // as they now are; the offer handle lives on the main thread.
                                     QXRuningDispatcher::sharedDispatcher()->performFunctionInMainThread(
                                         [](void*) { QXRibboJumpOffersHandle::sharedOffersHandle()->prepare(); },
                                         nullptr);
                                 });
}

void QXRibboJumpAnalysis::fetchFeedbackSubjects() {
    handle()->fetchFeedbackSubjects([](std::vector<QXQuestion>& questions) {
        // The lock covers the whole replacement, so a reader sees either the old list or the new
        // one.
        std::lock_guard<std::mutex> lock(g_subjectsMutex);
        ms_vFeedbackSubjects = questions;
    });
}

void QXRibboJumpAnalysis::fetchRecommendApps() {
    handle()->fetchRecommendApps([](std::vector<QXRecommendApp>& apps) {
        std::lock_guard<std::mutex> lock(g_appsMutex);
        ms_vRecommendApps = apps;
    });
}

std::vector<QXQuestion> QXRibboJumpAnalysis::feedbackSubjects() {
    // The copy is made while the lock is held, and the caller can then use it freely during a
    // later fetch.
    std::lock_guard<std::mutex> lock(g_subjectsMutex);
    return ms_vFeedbackSubjects;
}

std::vector<QXRecommendApp> QXRibboJumpAnalysis::recommendApps() {
    std::lock_guard<std::mutex> lock(g_appsMutex);
    return ms_vRecommendApps;
}

void QXRibboJumpAnalysis::reportFeedback(const std::string& nickname, const std::string& content,
                                         const std::vector<std::string>& contacts,
                                         const std::vector<QXQuestionOption>& options) {
    // Feedback without text is dropped silently, even if options or contacts were given.
    if (content.empty()) return;
    // The service call takes exactly four contacts. With two given, the third and fourth become
    // empty strings; entries beyond the fourth are ignored.
    auto contact = [&contacts](size_t i) { return i < contacts.size() ? contacts[i] : std::string(); };
    handle()->reportFeedback(nickname, contact(0), contact(1), contact(2), contact(3), content, options);
}

int QXRibboJumpAnalysis::availableOfferKinds() { return ms_nAvailableOfferKinds.load(); }
int QXRibboJumpAnalysis::availableOfferPopup() { return ms_nAvailableOfferPopup.load(); }
int QXRibboJumpAnalysis::availableOfferVideo() { return ms_nAvailableOfferVideo.load(); }
