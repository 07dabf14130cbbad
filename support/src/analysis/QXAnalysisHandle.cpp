/*
 * Reports to the service and fetches data from it. Fire-and-forget calls build a parameter map on
 * the calling thread and hand it to QXRequestHelper with a callback that judges the reply. Calls
 * that need an answer run a synchronous request inside a dispatcher task, and where a callback was
 * given it runs on that same worker. The heartbeat is a looping task whose timing lives in atomics
 * shared with the reply callbacks, while the event buffer is guarded by m_eventMutex. onStart
 * stores the user id and starts the loop, which onPause suspends and onResume wakes.
 */
#include "support/src/analysis/QXAnalysisHandle.h"

#include <cstdlib>
#include <ctime>

#include "support/config/QXBuildSettings.h"
#include "support/src/analysis/qx_user_id.h"
#include "support/src/device/QXDevice.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/request/QXHttpConnection.h"
#include "support/src/request/QXRequestHelper.h"
#include "support/src/static/common/QXCommonHelper.h"
#include "support/src/static/common/QXLog.h"
#include "support/src/thread/QXRuningDispatcher.h"

namespace {

using Reply = QXRequestHelper::Reply;

// Events buffered before they are sent on their own.
const size_t kEventBatchSize = 30;
// An absence at least this long registers the device again.
const int64_t kLongAbsenceSeconds = 300;
// Seconds until the next heartbeat when the last one has brought back no interval of its own.
const int64_t kDefaultActivateInterval = 300;
// Seconds used when a reply does carry an interval but it is zero or negative; without it the
// heartbeat would be due on each pass of the loop.
const int64_t kZeroIntervalFallback = 180;

// Atomic because the heartbeat thread reads it through now() while another thread may be replacing
// it.
std::atomic<QXAnalysisHandle::Clock> g_clock{nullptr};

// How a request ended: failed when the protocol reported an error or the
// service a code other than 100.
struct Outcome {
    bool failed = false;
    int code = 0;
    std::string msg;
    std::string error;
};

// Both tests are needed: a code of 100 with a non-empty error is still a failure, and so is an
// empty error with a code of 0.
Outcome outcomeOf(Reply& reply, const std::string& error) {
    Outcome o;
    o.code = reply["code"].getInteger();
    o.msg = reply["msg"].getString();
    o.error = error;
    o.failed = !error.empty() || o.code != 100;
    return o;
}

// The reply's "data" as an object, without the echoed "seed".
JSONElement::Object dataObject(Reply& reply) {
    // Works on a copy, so the reply itself keeps its seed. A reply whose data held nothing but the
    // seed becomes an empty object, which is what the empty test in showVersionDialog looks for.
    JSONElement::Object data = reply["data"].getObject();
    data.erase("seed");
    return data;
}

QXRuningDispatcher* dispatcher() { return QXRuningDispatcher::sharedDispatcher(); }

}  // namespace

QXAnalysisHandle* QXAnalysisHandle::sharedAnalysisHandle() {
    // Lives for the whole process and is never destroyed: a destructor run
    // among the exit handlers would wait for the heartbeat thread, which by
    // then can no longer detach from the ending Java VM, and the process
    // would hang on its way out.
    static QXAnalysisHandle* const handle = new QXAnalysisHandle();
    return handle;
}

QXAnalysisHandle::QXAnalysisHandle() {
    // The dispatcher must exist before the handle (so it outlives it) and is
    // first obtained here, on the main thread.
    dispatcher();
    QXLogLifecycle("Create", "QXAnalysisHandle");
}

QXAnalysisHandle::~QXAnalysisHandle() {
    // The task is handed to the dispatcher only by startActivate, so a handle that was never
    // started has nothing to stop.
    if (m_bActivateStarted.load()) dispatcher()->stopTaskInBackgroundThread(this);
    QXLogLifecycle("Destroy", "QXAnalysisHandle");
}

void QXAnalysisHandle::setClock(Clock clock) { g_clock.store(clock); }

int64_t QXAnalysisHandle::now() {
    // Loaded once into a local: testing and calling the atomic separately could see a clock in the
    // test and null in the call.
    Clock clock = g_clock.load();
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

std::string QXAnalysisHandle::userId() const { return qx_user_id_copy(); }

// The base set for most requests that concern a user. Callers add their own keys to the returned
// map, and a key they assign again replaces the value given here.
QXAnalysisHandle::Params QXAnalysisHandle::commonParams() const {
    return {{"user_id", userId()},
            {"qx_udid", QXDevice::currentDevice()->QXUDID()},
            {"channel", std::to_string(kQXChannelCode)},
            {"platform", kQXPlatform}};
}

// --- lifecycle -------------------------------------------------------------

void QXAnalysisHandle::onStart(const std::string& userId) {
    // Stored before the heartbeat starts, because each heartbeat reads the id while building its
    // parameters. An empty userId is ignored by the setter, and the device id then stands in until
    // a real one is set.
    qx_set_user_id(userId.c_str());
    sendDeviceRequest();
    startActivate();
}

void QXAnalysisHandle::onPause() {
    // Taken first, as onResume measures the absence from this moment.
    m_nPauseTime.store(now());
    pauseActivate();
    // Events are buffered in memory only, so they are sent now, before the platform may end the
    // process in the background.
    flushEvents();
}

void QXAnalysisHandle::onResume() {
    // With a pause at 1000, a resume at 1299 only wakes the heartbeat, while one at 1300 also
    // registers the device again. The pause time starts at 0, so a resume with no pause before it
    // counts as a long absence on the system clock.
    if (now() - m_nPauseTime.load() >= kLongAbsenceSeconds) {
        // A long absence begins a new run of heartbeats: the next one reports a count of 0.
        m_nActivateCount.store(0);
        sendDeviceRequest();
    }
    resmueActivate();
}

void QXAnalysisHandle::onEnd() { flushEvents(); }

// The flag is set and tested in one exchange, so of two threads starting at the same time only one
// gets to create the loop.
void QXAnalysisHandle::startActivate() {
    // One heartbeat thread for the process: a second start only wakes it.
    if (m_bActivateStarted.exchange(true)) {
        resmueActivate();
        return;
    }
    // This is just the pace at which the loop looks at the clock. The spacing of the heartbeats is
    // decided in doTask, so a new interval from a reply takes effect without restarting the task.
    // Both settings are made before the task is handed over, since the other thread reads them
    // from then on.
    setInterval(1.0f);
    setLoop(true);
    dispatcher()->performTaskInBackgroundThread(this, nullptr);
}

void QXAnalysisHandle::pauseActivate() { dispatcher()->pauseTaskInBackgroundThread(this); }

void QXAnalysisHandle::resmueActivate() { dispatcher()->resumeTaskInBackgroundThread(this); }

// One pass of the loop, which sends a heartbeat only when it is due. Both the last time and the
// interval start at 0, so the first pass sends at once. After a heartbeat at 1000 with the
// interval at 300, a pass at 1299 does nothing and one at 1300 sends; if the reply set 60 instead,
// the next is due at 1060.
void QXAnalysisHandle::doTask(void*) {
    int64_t t = now();
    if (t - m_nLastActivateTime.load() >= m_nActivateInterval.load()) {
        m_nLastActivateTime.store(t);
        // Must be stored before the request goes out: the reply callback may run on another thread
        // at any moment after that, and storing the default later could overwrite the interval it
        // brought. If the request fails, this default remains and the next attempt comes 300
        // seconds later.
        m_nActivateInterval.store(kDefaultActivateInterval);
        sendActivateRequest();
    }
}

// --- events ----------------------------------------------------------------

void QXAnalysisHandle::onEvent(const std::string& key, const std::string& value) {
    // Filled in under the lock, so the size tested afterwards is the one this call left behind.
    size_t buffered = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
        bool found = false;
        for (Params& event : m_vEvents) {
            // An event is identified by key and value together. Reporting ("level", "3") three
            // times leaves one entry with count "3", while ("level", "4") gets an entry of its
            // own. Repeats therefore do not bring the buffer closer to the batch size.
            if (event["key"] == key && event["value"] == value) {
                // Params holds text only, so the count is parsed, raised and written back;
                // sendEventsRequest turns it into a JSON number.
                event["count"] = std::to_string(std::atoi(event["count"].c_str()) + 1);
                found = true;
                break;
            }
        }
        if (!found) m_vEvents.push_back({{"key", key}, {"value", value}, {"count", "1"}});
        buffered = m_vEvents.size();
    }
    // If another thread has emptied the buffer since the lock was released, the flush finds
    // nothing and sends no request.
    if (buffered >= kEventBatchSize) flushEvents();
}

void QXAnalysisHandle::flushEvents() { sendEventsRequest(); }

// Returns a copy made under the lock, so the caller can walk it while new events arrive.
std::vector<QXAnalysisHandle::Params> QXAnalysisHandle::bufferedEvents() const {
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    return m_vEvents;
}

void QXAnalysisHandle::sendEventsRequest() {
    // Held from reading the buffer to clearing it. An event added between the two steps would
    // otherwise be erased without having been sent.
    std::lock_guard<std::recursive_mutex> lock(m_eventMutex);
    if (!m_vEvents.empty()) {
        JSONElement::Array list;
        for (Params& event : m_vEvents) {
            JSONElement::Object object;
            object["key"] = JSONElement(event["key"]);
            object["value"] = JSONElement(event["value"]);
            object["count"] = JSONElement(std::atoi(event["count"].c_str()));
            list.push_back(JSONElement(std::move(object)));
        }
        Params params = commonParams();
        // The whole batch travels as JSON text in one parameter, for example a list with one
        // object of key "level", value "3" and count 3.
        params["data"] = QXJSONSerialization::dataWithJSONArray(list);
        QXRequestHelper::sendAsynchronousRequest(QXRequestHelper::serviceURL("/analysis/events"), false, params,
                                                 [](Reply& reply, std::string& error) {
                                                     Outcome o = outcomeOf(reply, error);
                                                     if (o.failed)
                                                         QXLogError("发送Events错误：code:%d msg:%s error:%s", o.code,
                                                                    o.msg.c_str(), o.error.c_str());
                                                 });
    }
    // The buffer is emptied as soon as the request is handed over, not when the reply arrives; the
    // callback above only logs a failure.
    m_vEvents.clear();
}

// --- fire-and-forget requests ------------------------------------------------

void QXAnalysisHandle::sendDeviceRequest() {
    // Describes the device alone, with neither user id nor channel, which is why commonParams is
    // not used here.
    QXDevice* d = QXDevice::currentDevice();
    Params params = {{"platform", kQXPlatform},
                     {"qx_udid", d->QXUDID()},
                     {"device_model", d->device()},
                     {"device_name", d->deviceName()},
                     {"system_ver", d->systemVersion()},
                     {"screen_width", d->screenWidthText()},
                     {"screen_height", d->screenHeightText()},
                     {"network", d->accessPointName()},
                     {"carrier", d->carrierName()},
                     {"mac", d->macAddress()},
                     {"imei", d->IMEI()},
                     {"imsi", d->IMSI()},
                     {"ifa", d->IFA()},
                     {"ifv", d->IFV()},
                     {"openudid", d->OpenUDID()},
                     {"jailbroken", QXDevice::boolText(d->isJailbroken())}};
    QXRequestHelper::sendAsynchronousRequest(QXRequestHelper::serviceURL("/analysis/device"), true, params,
                                             [](Reply& reply, std::string& error) {
                                                 Outcome o = outcomeOf(reply, error);
                                                 if (o.failed)
                                                     QXLogError("发送设备信息错误：code:%d msg:%s error:%s", o.code,
                                                                o.msg.c_str(), o.error.c_str());
                                             });
}

void QXAnalysisHandle::sendActivateRequest() {
    QXDevice* d = QXDevice::currentDevice();
    // The count is the number of heartbeats the service has accepted since the start or the last
    // long absence. The first one therefore sends "0", and the one after three accepted heartbeats
    // sends "3".
    Params params = {{"user_id", userId()},
                     {"platform", kQXPlatform},
                     {"channel", std::to_string(kQXChannelCode)},
                     {"channel_name", kQXChannelName},
                     {"qx_udid", d->QXUDID()},
                     {"app_identify", QXCommonHelper::bundleIdentifier()},
                     {"count", std::to_string(m_nActivateCount.load())},
                     {"network", d->accessPointName()}};
    // The callback runs after this method has returned and reaches back through this, which works
    // because the shared handle is kept for the whole process.
    QXRequestHelper::sendAsynchronousRequest(
        QXRequestHelper::serviceURL("/analysis/activate"), true, params, [this](Reply& reply, std::string& error) {
            Outcome o = outcomeOf(reply, error);
            if (o.failed) {
                // A failed heartbeat leaves the count as it was, and the interval stays at the
                // default that doTask stored before sending.
                QXLogError("发送心跳包错误：code:%d msg:%s error:%s", o.code, o.msg.c_str(), o.error.c_str());
                return;
            }
            m_nActivateCount.fetch_add(1);
            JSONElement::Object data = dataObject(reply);
            // Looked up with find so that a missing interval can be told from a zero one: a
            // missing one keeps the default of 300, a zero one leads to 180.
            auto interval = data.find("interval");
            if (interval != data.end()) {
                int value = interval->second.getInteger();  // saturates at the int range
                // A value of 60 is taken as it is, while 0 and -5 both become 180.
                m_nActivateInterval.store(value > 0 ? value : kZeroIntervalFallback);
            }
        });
}

void QXAnalysisHandle::sendUserInfo(Params info) {
    // Takes the map by value, so these changes do not reach the caller. A user_id supplied by the
    // caller is kept, whereas the device id, channel and platform below replace whatever the
    // caller passed under those keys.
    if (!info.count("user_id")) info["user_id"] = userId();
    info["qx_udid"] = QXDevice::currentDevice()->QXUDID();
    info["channel"] = std::to_string(kQXChannelCode);
    info["platform"] = kQXPlatform;
    QXRequestHelper::sendAsynchronousRequest(QXRequestHelper::serviceURL("/custom/userinfo"), false, info,
                                             [](Reply& reply, std::string& error) {
                                                 Outcome o = outcomeOf(reply, error);
                                                 if (o.failed)
                                                     QXLogError("同步玩家信息错误：code:%d msg:%s error:%s\n", o.code,
                                                                o.msg.c_str(), o.error.c_str());
                                             });
}

void QXAnalysisHandle::sendRecordRequest(const std::string& recordId, const Params& values) {
    Params params = commonParams();
    params["record_id"] = recordId;
    // Copied last, so a caller's value wins over a common parameter of the same name, and over
    // record_id as well.
    for (const auto& [key, value] : values) params[key] = value;
    QXRequestHelper::sendAsynchronousRequest(QXRequestHelper::serviceURL("/analysis/records"), false, params,
                                             [](Reply& reply, std::string& error) {
                                                 Outcome o = outcomeOf(reply, error);
                                                 if (o.failed)
                                                     QXLogError("发送Record错误：code:%d msg:%s error:%s", o.code,
                                                                o.msg.c_str(), o.error.c_str());
                                             });
}

void QXAnalysisHandle::onRecord(const std::string& recordId, const Params& values) {
    sendRecordRequest(recordId, values);
}

void QXAnalysisHandle::syncUserInfo(const Params& info) { sendUserInfo(info); }

// --- requests answered on a worker -----------------------------------------

void QXAnalysisHandle::sendCheckVersionUpdate(DataCallback callback) {
    // Blocks until the service has answered, so it belongs on a worker; checkVersionUpdate puts it
    // there.
    QXDevice* d = QXDevice::currentDevice();
    Params params = {{"app_identify", QXCommonHelper::bundleIdentifier()},
                     {"platform", kQXPlatform},
                     {"channel", std::to_string(kQXChannelCode)},
                     {"user_id", userId()},
                     {"screen_width", d->screenWidthText()},
                     {"screen_height", d->screenHeightText()},
                     {"is_wifi", QXDevice::boolText(d->isWiFiAvailable())}};
    std::string error;
    Reply reply = QXRequestHelper::sendSynchronousRequest(QXRequestHelper::serviceURL("/custom/update"), true, params,
                                                          error);
    Outcome o = outcomeOf(reply, error);
    // Stays empty on failure. The callback is called either way and sees a failed check as an
    // empty object.
    JSONElement::Object data;
    if (o.failed)
        QXLogError("发送CheckVersionUpdate错误：code:%d msg:%s error:%s", o.code, o.msg.c_str(), o.error.c_str());
    else
        data = dataObject(reply);
    if (callback) callback(data);
}

void QXAnalysisHandle::showVersionDialog(JSONElement::Object& data) {
    // Covers both a failed request and a reply that carried no data.
    if (data.empty()) return;
    bool forced = data["is_forced"].getBoolean();
    int versionCode = data["version_code"].getInteger();
    std::string title = data["title"].getString();
    std::string content = data["content"].getString();
    std::string url = data["download_url"].getString();
    // The offered version must be strictly newer: a build with code 5 stays silent for 5 and asks
    // for 6. Without an address there would be nothing to open, so no dialog is shown either.
    if (url.empty() || !(kQXVersionCode < versionCode)) return;
    // A forced update passes an empty label for the refusing choice.
    QXCommonHelper::showMessageBox(
        title, content, "更新", forced ? "" : "放弃",
        [url](int choice) {
            // Only choice 1 opens the address. The lambda owns a copy of url, so it does not
            // depend on this method's locals still existing when the user answers.
            if (choice == 1) QXCommonHelper::openURL(url);
        },
        false, false);
}

void QXAnalysisHandle::checkVersionUpdate() {
    // The request, the inner callback and showVersionDialog all run one after another in this
    // background task.
    dispatcher()->performFunctionImBackgroundThread(
        [this](void*) { sendCheckVersionUpdate([this](JSONElement::Object& data) { showVersionDialog(data); }); },
        nullptr);
}

void QXAnalysisHandle::sendGetSubjectsRequest(QuestionsCallback callback) {
    // Fetches the questionnaire and blocks its thread until the reply has been turned into
    // QXQuestion values.
    Params params = commonParams();
    std::string error;
    Reply reply = QXRequestHelper::sendSynchronousRequest(QXRequestHelper::serviceURL("/custom/getfeedback"), true,
                                                          params, error);
    Outcome o = outcomeOf(reply, error);
    std::vector<QXQuestion> questions;
    if (o.failed) {
        QXLogError("发送GetSubjects错误：code:%d msg:%s error:%s", o.code, o.msg.c_str(), o.error.c_str());
    } else {
        JSONElement::Object data = dataObject(reply);
        for (const JSONElement& item : data["questions"].getArray()) {
            // Entries that are not objects are skipped one by one, so a malformed entry costs only
            // itself. The same holds for the options below, and a question left without options is
            // still delivered.
            if (!item.isObject()) continue;
            JSONElement::Object q = item.getObject();
            QXQuestion question;
            question.m_nID = q["question_id"].getInteger();
            question.m_sTitle = q["title"].getString();
            for (const JSONElement& optionItem : q["options"].getArray()) {
                if (!optionItem.isObject()) continue;
                JSONElement::Object option = optionItem.getObject();
                question.m_vOptions.push_back({option["option_id"].getInteger(), option["answer"].getString()});
            }
            questions.push_back(std::move(question));
        }
    }
    // Called with an empty list after a failure too, so the receiver cannot tell that case from a
    // service that has no questions.
    if (callback) callback(questions);
}

void QXAnalysisHandle::fetchFeedbackSubjects(QuestionsCallback callback) {
    // The callback is copied into the task, because this method returns before the request has
    // even begun.
    dispatcher()->performFunctionImBackgroundThread([this, callback](void*) { sendGetSubjectsRequest(callback); },
                                                    nullptr);
}

void QXAnalysisHandle::sendFeedbackRequest(const std::string& nickname, const std::string& qq,
                                           const std::string& email, const std::string& telephone,
                                           const std::string& address, const std::string& content,
                                           const std::vector<QXQuestionOption>& options) {
    Params params = commonParams();
    params["nickname"] = nickname;
    params["qq"] = qq;
    params["email"] = email;
    params["telephone"] = telephone;
    params["address"] = address;
    params["content"] = content;
    JSONElement::Array ids;
    // Only the ids of the chosen options are sent, not their texts: options 3 and 7 become the
    // list [3,7].
    for (const QXQuestionOption& option : options) ids.push_back(JSONElement(option.m_nID));
    params["data"] = QXJSONSerialization::dataWithJSONArray(ids);
    std::string error;
    Reply reply = QXRequestHelper::sendSynchronousRequest(QXRequestHelper::serviceURL("/custom/feedback"), false,
                                                          params, error);
    Outcome o = outcomeOf(reply, error);
    // The result ends here: the caller is not told whether the feedback arrived, and a failure
    // shows only in the log.
    if (o.failed) QXLogError("发送Feedback错误：code:%d msg:%s error:%s", o.code, o.msg.c_str(), o.error.c_str());
}

void QXAnalysisHandle::reportFeedback(const std::string& nickname, const std::string& qq, const std::string& email,
                                      const std::string& telephone, const std::string& address,
                                      const std::string& content, const std::vector<QXQuestionOption>& options) {
    dispatcher()->performFunctionImBackgroundThread(
        [this, nickname, qq, email, telephone, address, content, options](void*) {
            // Every argument was captured by value. The parameters are references, and the objects
            // behind them may be gone by the time the worker runs this.
            sendFeedbackRequest(nickname, qq, email, telephone, address, content, options);
        },
        nullptr);
}

void QXAnalysisHandle::sendProfileRequest(const std::vector<std::string>& keys, DataCallback callback) {
    // With no keys there is no request, and the callback is not called either; in the other cases
    // it is called exactly once.
    if (keys.empty()) return;
    Params params = commonParams();
    JSONElement::Array list;
    for (const std::string& key : keys) list.push_back(JSONElement(key));
    // The keys are sent as a JSON list of strings, and the reply's data goes to the callback
    // without being interpreted here.
    params["data"] = QXJSONSerialization::dataWithJSONArray(list);
    std::string error;
    Reply reply = QXRequestHelper::sendSynchronousRequest(QXRequestHelper::serviceURL("/profile/control"), false,
                                                          params, error);
    Outcome o = outcomeOf(reply, error);
    JSONElement::Object data;
    if (o.failed)
        QXLogError("发送Profile错误：code:%d msg:%s error:%s", o.code, o.msg.c_str(), o.error.c_str());
    else
        data = dataObject(reply);
    if (callback) callback(data);
}

void QXAnalysisHandle::fetchOnlineProfile(const std::vector<std::string>& keys, DataCallback callback) {
    dispatcher()->performFunctionImBackgroundThread([this, keys, callback](void*) { sendProfileRequest(keys, callback); },
                                                    nullptr);
}

void QXAnalysisHandle::fetchOnlineProfile(const std::string& key, DataCallback callback) {
    // Wraps the key in a list of one, so both overloads share the same request and reply handling.
    fetchOnlineProfile(std::vector<std::string>{key}, std::move(callback));
}

void QXAnalysisHandle::sendGetRecommendAppRequest(AppsCallback callback) {
    // Fetches the list first and then each icon in turn on the same thread, so the callback is
    // called only after the last icon request has finished.
    Params params = commonParams();
    std::string error;
    Reply reply = QXRequestHelper::sendSynchronousRequest(QXRequestHelper::serviceURL("/custom/recommend"), true,
                                                          params, error);
    Outcome o = outcomeOf(reply, error);
    std::vector<QXRecommendApp> apps;
    if (o.failed) {
        QXLogError("发送GetRecommendApps错误：code:%d msg:%s error:%s", o.code, o.msg.c_str(), o.error.c_str());
    } else {
        JSONElement::Object data = dataObject(reply);
        for (const JSONElement& item : data["apps"].getArray()) {
            if (!item.isObject()) continue;
            JSONElement::Object a = item.getObject();
            QXHttpResponse icon =
                QXHttpConnection::sendSynchronousRequest(QXHttpRequest(QXHttpRequest::HTTP_GET, a["icon_url"].getString()));
            // An app whose icon cannot be fetched is left out of the result altogether.
            if (icon.code() != 200) continue;
            QXRecommendApp app;
            app.m_sName = a["name"].getString();
            app.m_sDesc = a["desc"].getString();
            app.m_sAppIdentify = a["app_identify"].getString();
            app.m_sDownloadURL = a["download_url"].getString();
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(icon.data());
            // A 200 answer with an empty body keeps the app, with empty icon data. The test also
            // keeps a null pointer out of the range passed to assign.
            if (bytes && icon.size() > 0) app.m_vIconData.assign(bytes, bytes + icon.size());
            apps.push_back(std::move(app));
        }
    }
    // After a failed request this still runs, with an empty list.
    if (callback) callback(apps);
}

void QXAnalysisHandle::fetchRecommendApps(AppsCallback callback) {
    dispatcher()->performFunctionImBackgroundThread([this, callback](void*) { sendGetRecommendAppRequest(callback); },
                                                    nullptr);
}
