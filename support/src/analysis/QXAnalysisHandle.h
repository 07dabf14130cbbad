#pragma once
// The client of the statistics and service endpoint: device registration,
// the heartbeat while in the foreground, batched events, user information
// and records, the version check, online profile switches, the feedback
// questionnaire and recommended apps. Every exchange is a signed request on
// a worker; nothing here blocks the engine's main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/src/json/JSONElement.h"
#include "support/src/thread/QXTask.h"

struct QXQuestionOption {
    int m_nID = 0;
    std::string m_sAnswer;
};

class QXQuestion {
public:
    virtual ~QXQuestion() = default;
    int m_nID = 0;
    std::string m_sTitle;
    std::vector<QXQuestionOption> m_vOptions;
};

class QXRecommendApp {
public:
    virtual ~QXRecommendApp() = default;
    std::string m_sName;
    std::string m_sDesc;
    std::string m_sAppIdentify;
    std::string m_sDownloadURL;
    std::vector<unsigned char> m_vIconData;  // the icon image as downloaded
};

class QXAnalysisHandle : private QXTask {
public:
    using Params = std::map<std::string, std::string>;
    using DataCallback = std::function<void(JSONElement::Object&)>;
    using QuestionsCallback = std::function<void(std::vector<QXQuestion>&)>;
    using AppsCallback = std::function<void(std::vector<QXRecommendApp>&)>;

    // Created on first use (on the main thread) and kept for the process.
    static QXAnalysisHandle* sharedAnalysisHandle();
    ~QXAnalysisHandle() override;

    // Lifecycle (main thread).
    void onStart(const std::string& userId);
    void onPause();
    void onResume();
    void onEnd();

    // Buffers one event; the same (key, value) again raises its count. At 30
    // buffered events the buffer is sent.
    void onEvent(const std::string& key, const std::string& value);
    void flushEvents();
    void onRecord(const std::string& recordId, const Params& values);
    void syncUserInfo(const Params& info);

    void checkVersionUpdate();
    // What the version check does with the service's answer: offers a newer
    // version with a download address in a host dialog.
    void showVersionDialog(JSONElement::Object& data);
    void fetchFeedbackSubjects(QuestionsCallback callback);
    void reportFeedback(const std::string& nickname, const std::string& qq, const std::string& email,
                        const std::string& telephone, const std::string& address, const std::string& content,
                        const std::vector<QXQuestionOption>& options);
    void fetchRecommendApps(AppsCallback callback);
    void fetchOnlineProfile(const std::vector<std::string>& keys, DataCallback callback);
    void fetchOnlineProfile(const std::string& key, DataCallback callback);

    void startActivate();
    void pauseActivate();
    void resmueActivate();

    std::string userId() const;

    // Request operations; the synchronous ones block their (worker) thread.
    void sendDeviceRequest();
    void sendActivateRequest();
    void sendEventsRequest();
    void sendUserInfo(Params info);
    void sendRecordRequest(const std::string& recordId, const Params& values);
    void sendCheckVersionUpdate(DataCallback callback);
    void sendGetSubjectsRequest(QuestionsCallback callback);
    void sendFeedbackRequest(const std::string& nickname, const std::string& qq, const std::string& email,
                             const std::string& telephone, const std::string& address, const std::string& content,
                             const std::vector<QXQuestionOption>& options);
    void sendProfileRequest(const std::vector<std::string>& keys, DataCallback callback);
    void sendGetRecommendAppRequest(AppsCallback callback);

    // State, for the status of the client and its tests.
    int64_t activateCount() const { return m_nActivateCount.load(); }
    int64_t activateInterval() const { return m_nActivateInterval.load(); }
    int64_t lastActivateTime() const { return m_nLastActivateTime.load(); }
    std::vector<Params> bufferedEvents() const;

    // Seconds since 1970; tests replace it to step over long absences
    // (null restores the system clock).
    using Clock = int64_t (*)();
    static void setClock(Clock clock);

private:
    QXAnalysisHandle();
    void doTask(void* param) override;
    void beforeTask() override {}
    void finishTask() override {}
    static int64_t now();
    Params commonParams() const;

    std::vector<Params> m_vEvents;
    std::atomic<int64_t> m_nPauseTime{0};
    // Written by reply callbacks on workers and read by the heartbeat thread.
    // 64 bits: an interval near the int range must not wrap the due time.
    std::atomic<int64_t> m_nActivateCount{0};
    std::atomic<int64_t> m_nActivateInterval{0};
    std::atomic<int64_t> m_nLastActivateTime{0};
    mutable std::recursive_mutex m_eventMutex;
    std::atomic<bool> m_bActivateStarted{false};
};
