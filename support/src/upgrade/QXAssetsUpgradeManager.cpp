/*
 * Brings a folder of versioned assets up to date from a server's list. checkAssetsLatestVersion()
 * fetches the list, upgradeAssets() queues a download for each entry not yet installed, and
 * onStart(), onReceiving() and onFinish() write it to a temporary file, check its MD5 and install
 * it under a folder named after the version. Once the whole list is installed,
 * switchVersionIfDone() makes that version current. Entities, versions and attempts are shared
 * between threads under Shared::lock, while downloaded files are installed outside it. flush()
 * stores the state in config.json, from which init() resumes an unfinished upgrade.
 */
#include "support/src/upgrade/QXAssetsUpgradeManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <utility>

#include "support/config/QXBuildSettings.h"
#include "support/src/crypto/QXCryptor.h"
#include "support/src/device/QXDevice.h"
#include "support/src/file/QXFileHandle.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/request/QXHttpConnection.h"
#include "support/src/request/QXHttpRequest.h"
#include "support/src/request/QXRequestHelper.h"
#include "support/src/static/common/QXCommonHelper.h"
#include "support/src/static/common/QXLog.h"
#include "support/src/static/common/qx_support.h"
#include "support/src/thread/QXRuningDispatcher.h"
#include "support/src/upgrade/QXStateFile.h"
#include "support/src/zip/QXZipArchive.h"

// ---------------------------------------------------------------------------
// QXAssetEntity

QXAssetEntity::QXAssetEntity(const std::string& downloadURL, const std::string& localPath, const std::string& md5,
                             bool compressed, float expectedSize)
    : m_sDownloadURL(downloadURL),
      m_sLocalPath(localPath),
      m_sMD5(md5),
      m_bCompressed(compressed),
      m_fExpectedSize(expectedSize) {}

QXAssetEntity::~QXAssetEntity() = default;

// ---------------------------------------------------------------------------
// Internals

const char* const QXAssetsUpgradeManager::kEmptyURLError = "empty download url!";
const char* const QXAssetsUpgradeManager::kInvalidLocalPathError = "invalid local path!";
const char* const QXAssetsUpgradeManager::kDownloadError = "download error!";
const char* const QXAssetsUpgradeManager::kMD5Error = "md5 crypto error!";
const char* const QXAssetsUpgradeManager::kArchiveOpenError = "decompress file not found!";
const char* const QXAssetsUpgradeManager::kArchiveUnpackError = "decompress error!";
const char* const QXAssetsUpgradeManager::kWriteError = "write raw data error!";
const char* const QXAssetsUpgradeManager::kUnknownEntityError = "unknown asset entity!";

// Which list entry a download belongs to. Callbacks come later on the host's
// threads; they find their entity again through this and do nothing once the
// list no longer holds it (a newer version replaced it, or the version
// switch emptied it).
struct QXAssetsUpgradeManager::Slot {
    // The upgrading version at the time the slot was made; it also names the folder the entity is
    // installed in.
    int version = 0;
    size_t index = 0;
    std::string localPath;
    std::string downloadURL;
};

// One download of one entity.
struct QXAssetsUpgradeManager::Attempt {
    Slot slot;
    CompletionCallback completion;
    RetryCallback retry;
    int id = -1;
    bool rejected = false;     // the start answered something other than 200
    std::string startError;    // the host's error text of that start
    int fd = -1;               // the download file, open from the start to the finish
    // Closes the file when the last callback holding the attempt lets go, so an abandoned download
    // does not keep its descriptor open.
    ~Attempt() { closeFile(); }
    void closeFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Outlives the manager: callbacks of running downloads hold it, take the
// lock and find the owner gone.
struct QXAssetsUpgradeManager::Shared {
    // Recursive because methods holding it call others that take it, as checkAssetsLatestVersion()
    // does with flush().
    std::recursive_mutex lock;
    QXAssetsUpgradeManager* owner = nullptr;
    // Callbacks running their completion (outside the lock); the destructor
    // waits for them, so no completion or progress call outlives the manager.
    int busy = 0;
    std::condition_variable_any idle;
};

namespace {

QXFileHandle* files() { return QXFileHandle::sharedHandle(); }

std::string temporaryPathOf(const std::string& target) { return target + "_dl.tmp"; }

}  // namespace

// ---------------------------------------------------------------------------
// QXAssetsUpgradeManager

QXAssetsUpgradeManager::QXAssetsUpgradeManager(const std::string& rootFolder, int assetsVersion)
    : m_sRootFolder(rootFolder),
      m_nAssetsVersion(assetsVersion),
      m_pDownloadConnection(new QXDownloadConnection()),
      m_pShared(std::make_shared<Shared>()) {
    m_pShared->owner = this;
    init();
}

// Clears the owner first, so callbacks that get the lock from now on do nothing, then waits until
// the completions already counted in busy have returned. It must not run inside a download's
// completion: that completion is itself counted, and the wait would not end.
QXAssetsUpgradeManager::~QXAssetsUpgradeManager() {
    std::vector<int> running;
    {
        std::unique_lock<std::recursive_mutex> guard(m_pShared->lock);
        m_pShared->owner = nullptr;
        for (auto& entry : m_mAttempts) {
            if (entry.second->id >= 0) running.push_back(entry.second->id);
        }
        m_mAttempts.clear();
        Shared* shared = m_pShared.get();
        shared->idle.wait(guard, [shared] { return shared->busy == 0; });
    }
    // Cancelled after the lock is released, so host callbacks waiting for it can run through and
    // find the owner gone.
    for (int id : running) m_pDownloadConnection->cancelDownloadRequest(id);
}

// Refuses a path that could climb out of the version folder through a '..' part, or that holds a
// NUL, where the C string given to open() would end. Only whole parts count: ui/../x and ui\..\x
// are refused, ui/a..b passes.
bool QXAssetsUpgradeManager::isSafeLocalPath(const std::string& localPath) {
    if (localPath.find('\0') != std::string::npos) return false;
    // A backslash separates too where the archive or the host treats it so.
    for (const std::string& piece : qx_support::split(localPath, "/")) {
        for (const std::string& part : qx_support::split(piece, "\\")) {
            if (part == "..") return false;
        }
    }
    return true;
}

// Replaces the constructor's assets version with the stored one when config.json exists and holds
// a non-empty object; otherwise the constructor's value stays and no entities are loaded.
void QXAssetsUpgradeManager::init() {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    const std::string path = pathForConfig();
    if (!files()->isFile(path)) return;
    const std::string text = files()->readFileData(path);
    JSONElement::Object config = QXJSONSerialization::objectWithData(text);
    auto value = [](const JSONElement::Object& object, const char* key) {
        auto it = object.find(key);
        return it == object.end() ? JSONElement() : it->second;
    };
    if (config.empty()) return;
    m_nAssetsVersion = value(config, "assets_ver").getInteger();
    for (const JSONElement& path : value(config, "searchable_paths").getArray()) {
        m_vSearchablePaths.push_back(path.getString());
    }
    JSONElement::Object upgrading = value(config, "upgrading").getObject();
    m_nUpgradingVersion = value(upgrading, "upgrading_ver").getInteger();
    for (const JSONElement& item : value(upgrading, "upgrading_assets").getArray()) {
        JSONElement::Object e = item.getObject();
        QXAssetEntity entity(value(e, "download_url").getString(), value(e, "local_path").getString(),
                             value(e, "md5").getString(), value(e, "is_zip").getBoolean(),
                             static_cast<float>(value(e, "size").getNumber()));
        // A download cut off by the end of the program was stored as not executed, so it comes
        // back as pending and starts over.
        entity.setExecutStatus(value(e, "executed").getBoolean() ? QXAssetEntity::ASSET_EXECUTED
                                                                 : QXAssetEntity::ASSET_PENDING);
        m_vEntities.push_back(entity);
    }
    ++m_nRevision;
}

std::string QXAssetsUpgradeManager::pathForConfig() const {
    return files()->pathByAppendingComponent(m_sRootFolder, "config.json");
}

std::string QXAssetsUpgradeManager::fileNameForUpgradingVersion() const {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    return std::to_string(m_nUpgradingVersion);
}

int QXAssetsUpgradeManager::currentAssetsVersion() const {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    return m_nAssetsVersion;
}

int QXAssetsUpgradeManager::upgradingVersion() const {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    return m_nUpgradingVersion;
}

std::vector<std::string> QXAssetsUpgradeManager::availableSearchPaths() const {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    std::vector<std::string> paths;
    for (const std::string& name : m_vSearchablePaths) {
        paths.push_back(files()->pathByAppendingComponent(m_sRootFolder, name));
    }
    return paths;
}

std::vector<QXAssetEntity> QXAssetsUpgradeManager::upgradingAssetsEntities() const {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    return m_vEntities;
}

// Weighs entities by expected size: installed ones count in full, running ones by what has
// arrived, pending ones as nothing. With sizes 30 and 10, the first installed and 5 of the second
// received, the result is 35 / 40 = 0.875. An empty list, or one whose sizes add up to nothing,
// answers 1, which also avoids a division by zero.
float QXAssetsUpgradeManager::upgradingProgress() const {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    if (m_vEntities.empty()) return 1.0f;
    double total = 0.0;
    double done = 0.0;
    for (const QXAssetEntity& entity : m_vEntities) {
        total += entity.expectedSize();
        if (entity.isExecuted()) done += entity.expectedSize();
        else if (entity.isExecuting()) done += entity.downloadedSize();
    }
    if (total <= 0.0) return 1.0f;
    return static_cast<float>(done / total);
}

// Sent on the calling thread; the lock is taken only once the reply is in.
int QXAssetsUpgradeManager::checkAssetsLatestVersion() {
    int assetsVersion = currentAssetsVersion();
    QXDevice* device = QXDevice::currentDevice();
    QXRequestHelper::Params params;
    params["app_identify"] = QXCommonHelper::bundleIdentifier();
    params["platform"] = kQXPlatform;
    params["channel"] = std::to_string(kQXChannelCode);
    params["screen_width"] = device->screenWidthText();
    params["screen_height"] = device->screenHeightText();
    params["is_wifi"] = QXDevice::boolText(device->isWiFiAvailable());
    params["assets_ver"] = std::to_string(assetsVersion);
    std::string error;
    // Sent without the lock: the exchange may take as long as its timeout.
    QXRequestHelper::Reply reply =
        QXRequestHelper::sendSynchronousRequest(QXRequestHelper::serviceURL("/upgrade/assets"), true, params, error);
    auto value = [](const JSONElement::Object& object, const char* key) {
        auto it = object.find(key);
        return it == object.end() ? JSONElement() : it->second;
    };
    const int code = value(reply, "code").getInteger();
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    // Read again under the lock, since a version switch may have happened during the exchange. A
    // failed request returns this value, so isAssetsLatestVersion() then answers true.
    int latest = m_nAssetsVersion;
    if (!error.empty() || code != 100) {
        QXLogError("发送资源更新请求错误：code:%d msg:%s error:%s", code, value(reply, "msg").getString().c_str(),
                   error.c_str());
    } else {
        JSONElement::Object data = value(reply, "data").getObject();
        latest = value(data, "assets_ver").getInteger();
        std::vector<QXAssetEntity> list;
        for (const JSONElement& item : value(data, "assets").getArray()) {
            JSONElement::Object e = item.getObject();
            list.emplace_back(value(e, "download_url").getString(), value(e, "local_path").getString(),
                              value(e, "md5").getString(), value(e, "is_zip").getBoolean(),
                              static_cast<float>(value(e, "size").getInteger()));
        }
        // With version 3 in use and 4 being installed, an answer of 4 keeps the list and what is
        // already installed, while 5 replaces it. An answer of 3 or less leaves both the list and
        // the upgrading version alone.
        if (m_nAssetsVersion < latest) {
            if (latest != m_nUpgradingVersion) {
                // A different version: its list starts over, and downloads of
                // the old one still running find their entities gone.
                m_vEntities = std::move(list);
                // Without its entry here an attempt fails isCurrent(), which makes its next start
                // or chunk callback cancel the transfer.
                m_mAttempts.clear();
            }
            m_nUpgradingVersion = latest;
        }
        ++m_nRevision;
    }
    flush();
    return latest;
}

bool QXAssetsUpgradeManager::isAssetsLatestVersion() {
    int latest = checkAssetsLatestVersion();
    return latest == currentAssetsVersion();
}

// Caller holds the lock. The keys must match those init() reads. Of an entity's status only
// executed or not is kept; the bytes received so far are not stored.
JSONElement::Object QXAssetsUpgradeManager::configurationObject() const {
    JSONElement::Array paths;
    for (const std::string& name : m_vSearchablePaths) paths.emplace_back(name);
    JSONElement::Array assets;
    for (const QXAssetEntity& entity : m_vEntities) {
        JSONElement::Object e;
        e["download_url"] = JSONElement(entity.downloadURL());
        e["local_path"] = JSONElement(entity.localPath());
        e["md5"] = JSONElement(entity.md5());
        e["size"] = JSONElement(static_cast<double>(entity.expectedSize()));
        e["is_zip"] = JSONElement(entity.isCompressed());
        e["executed"] = JSONElement(entity.isExecuted());
        assets.emplace_back(std::move(e));
    }
    JSONElement::Object upgrading;
    upgrading["upgrading_ver"] = JSONElement(m_nUpgradingVersion);
    upgrading["upgrading_assets"] = JSONElement(std::move(assets));
    JSONElement::Object config;
    config["assets_ver"] = JSONElement(m_nAssetsVersion);
    config["searchable_paths"] = JSONElement(std::move(paths));
    config["upgrading"] = JSONElement(std::move(upgrading));
    return config;
}

// Takes a snapshot with its revision under the manager's lock, then writes it under m_fileMutex.
// Returns true when the file is written or already holds this state or a newer one, and false when
// the text is empty or the write fails. A change to stored state has to raise m_nRevision, or it
// is taken as already written.
bool QXAssetsUpgradeManager::flush() {
    const std::string path = pathForConfig();
    std::string text;
    unsigned long revision = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
        // Every chunk's completion flushes, and nearly none of them changes
        // what is stored (an executing entity is stored as not executed):
        // then the file already holds the current state.
        revision = m_nRevision;
        if (m_nWrittenRevision.load() == revision && files()->isFile(path)) return true;
        text = QXJSONSerialization::dataWithJSONObject(configurationObject());
    }
    if (text.empty()) return false;
    // One writer at a time, and never an older state over a newer one. The
    // manager's lock is not taken below, so a caller holding it may wait here.
    std::lock_guard<std::mutex> writing(m_fileMutex);
    // If this thread took revision 7 and another has meanwhile written 8, then 8 >= 7 and the
    // older text is dropped.
    if (m_nWrittenRevision.load() >= revision && files()->isFile(path)) return true;
    files()->createFolder(m_sRootFolder);
    if (!qx_support::writeStateFileAtomically(path, text)) return false;
    m_nWrittenRevision.store(revision);
    return true;
}

// Caller holds the lock, and the pointer is good only until m_vEntities changes. Version and index
// find the entry; path and URL confirm that it is still the same one, and a mismatch gives null.
QXAssetEntity* QXAssetsUpgradeManager::entityOf(const Slot& slot) const {
    if (slot.version != m_nUpgradingVersion || slot.index >= m_vEntities.size()) return nullptr;
    const QXAssetEntity& entity = m_vEntities[slot.index];
    if (entity.localPath() != slot.localPath || entity.downloadURL() != slot.downloadURL) return nullptr;
    return const_cast<QXAssetEntity*>(&entity);
}

// Caller holds the lock. The address is tried first, so an entity taken from the list finds its
// own entry even if another has the same path and URL; a copy falls back to the first match on
// both. When nothing matches, slot is left as it was.
bool QXAssetsUpgradeManager::findSlot(const QXAssetEntity& entity, Slot& slot) const {
    size_t found = m_vEntities.size();
    for (size_t i = 0; i < m_vEntities.size(); ++i) {
        if (&m_vEntities[i] == &entity) {
            found = i;
            break;
        }
    }
    if (found == m_vEntities.size()) {
        for (size_t i = 0; i < m_vEntities.size(); ++i) {
            if (m_vEntities[i].localPath() == entity.localPath() &&
                m_vEntities[i].downloadURL() == entity.downloadURL()) {
                found = i;
                break;
            }
        }
    }
    if (found == m_vEntities.size()) return false;
    slot.version = m_nUpgradingVersion;
    slot.index = found;
    slot.localPath = m_vEntities[found].localPath();
    slot.downloadURL = m_vEntities[found].downloadURL();
    return true;
}

// Caller holds the lock. The empty-list test keeps a second completion from switching again after
// the first has cleared the list, which would add the version to the search paths twice.
bool QXAssetsUpgradeManager::switchVersionIfDone() {
    if (m_vEntities.empty()) return false;
    for (const QXAssetEntity& entity : m_vEntities) {
        if (!entity.isExecuted()) return false;
    }
    // The same text targetPathOf() uses as the folder name: version 7 is installed under 7 and
    // searched for there.
    m_vSearchablePaths.push_back(std::to_string(m_nUpgradingVersion));
    m_nAssetsVersion = m_nUpgradingVersion;
    m_vEntities.clear();
    ++m_nRevision;
    m_mAttempts.clear();
    flush();
    return true;
}

// Does not wait for the downloads. The answer is true on both paths and says nothing of the
// results, which arrive through progress.
bool QXAssetsUpgradeManager::upgradeAssets(ProgressCallback progress) {
    // Copied out first because the list can change during the loop: an executed entity completes
    // inside upgradeAssetEntity(), and its completion may switch the version and empty
    // m_vEntities.
    std::vector<Slot> slots;
    {
        std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
        if (m_vEntities.empty()) return true;
        for (size_t i = 0; i < m_vEntities.size(); ++i) {
            Slot slot;
            findSlot(m_vEntities[i], slot);
            slot.index = i;
            slot.localPath = m_vEntities[i].localPath();
            slot.downloadURL = m_vEntities[i].downloadURL();
            slots.push_back(slot);
        }
    }
    std::shared_ptr<Shared> shared = m_pShared;
    for (const Slot& slot : slots) {
        // Shared by the copies of the completion that each retry passes on, so an entity gets its
        // first download and at most kMaxRetries more per call of upgradeAssets().
        auto retries = std::make_shared<int>(0);
        // Called with an empty error and ok false for a received chunk, with ok true once the
        // entity is installed, and with an error text for a failure. The first two update the
        // entity and report progress; a failure leads to a retry or ends without a report.
        CompletionCallback completion = [shared, slot, progress, retries](bool ok, const std::string& error,
                                                                         RetryCallback retry) {
            QXAssetEntity reported("", "", "", false, 0.0f);
            float fraction = 0.0f;
            {
                std::lock_guard<std::recursive_mutex> guard(shared->lock);
                QXAssetsUpgradeManager* self = shared->owner;
                if (!self) return;
                QXAssetEntity* entity = self->entityOf(slot);
                if (!entity) return;
                if (!error.empty()) {
                    // Failures that cannot change by trying again are reported once.
                    if (error == kEmptyURLError || error == kInvalidLocalPathError || error == kUnknownEntityError) {
                        return;
                    }
                    if (*retries >= kMaxRetries) return;
                    ++*retries;
                } else {
                    // Only a change of the stored executed flag raises the revision. A chunk for
                    // an unfinished entity compares false with false and leaves it alone, so the
                    // flush() below can return early.
                    if (entity->isExecuted() != ok) ++self->m_nRevision;
                    entity->setExecutStatus(ok ? QXAssetEntity::ASSET_EXECUTED : QXAssetEntity::ASSET_EXECUTING);
                    reported = *entity;
                    fraction = self->upgradingProgress();
                }
            }
            if (error.empty()) {
                // Written without the lock, so other downloads go on while
                // the state reaches storage. (The manager outlives every
                // completion running on a download thread.)
                std::unique_lock<std::recursive_mutex> guard(shared->lock);
                QXAssetsUpgradeManager* self = shared->owner;
                guard.unlock();
                if (self) self->flush();
            }
            if (!error.empty()) {
                // Starts a new download through the main-thread queue: never
                // a call back into this completion on the same stack.
                if (retry) retry();
                return;
            }
            if (progress) progress(reported, fraction);
            if (!ok) return;
            // The last installed entity switches to the new version.
            std::lock_guard<std::recursive_mutex> guard(shared->lock);
            QXAssetsUpgradeManager* self = shared->owner;
            // Looked up again, as the list may have been replaced while progress ran. Of
            // completions that arrive together, only one that finds the whole list executed
            // switches the version.
            if (self && self->entityOf(slot)) self->switchVersionIfDone();
        };
        std::unique_lock<std::recursive_mutex> guard(m_pShared->lock);
        QXAssetEntity* entity = entityOf(slot);
        if (!entity) break;  // the list changed meanwhile: the rest belongs to another version
        guard.unlock();
        upgradeAssetEntity(*entity, completion);
    }
    return true;
}

// Either answers at once through completion or queues a download. The checks come in order:
// listed, URL, path, already installed. Each releases the lock before calling completion, which
// may take long or call the manager again.
void QXAssetsUpgradeManager::upgradeAssetEntity(QXAssetEntity& entity, CompletionCallback completion) {
    std::unique_lock<std::recursive_mutex> guard(m_pShared->lock);
    Slot slot;
    const bool listed = findSlot(entity, slot);
    std::shared_ptr<Shared> shared = m_pShared;
    // Failures that trying again cannot mend get a retry that does nothing.
    RetryCallback noRetry = []() {};
    RetryCallback retry = noRetry;
    if (listed) {
        // Holds the slot and Shared rather than the entity or the manager, either of which may be
        // gone when the retry is called; the slot is looked up afresh.
        retry = [shared, slot, completion]() {
            std::unique_lock<std::recursive_mutex> guard(shared->lock);
            QXAssetsUpgradeManager* self = shared->owner;
            if (!self) return;
            QXAssetEntity* current = self->entityOf(slot);
            if (!current) return;
            // Released first, because upgradeAssetEntity() unlocks only its own level of the
            // recursive lock and would otherwise run the completion with the lock still held.
            guard.unlock();
            self->upgradeAssetEntity(*current, completion);
        };
    }
    const std::string url = entity.downloadURL();
    const std::string localPath = entity.localPath();
    const bool executed = entity.isExecuted();
    if (!listed) {
        guard.unlock();
        if (completion) completion(false, kUnknownEntityError, noRetry);
        return;
    }
    if (url.empty()) {
        guard.unlock();
        if (completion) completion(false, kEmptyURLError, noRetry);
        return;
    }
    if (!isSafeLocalPath(localPath)) {
        guard.unlock();
        if (completion) completion(false, kInvalidLocalPathError, noRetry);
        return;
    }
    // Needs no download but still reports success, which lets a stored list whose entities are all
    // installed reach the version switch in upgradeAssets().
    if (executed) {
        guard.unlock();
        if (completion) completion(true, "", retry);
        return;
    }
    // One download per entity: a newer one replaces an older one still
    // running, whose later callbacks then do nothing.
    auto attempt = std::make_shared<Attempt>();
    attempt->slot = slot;
    attempt->completion = completion;
    attempt->retry = retry;
    auto previous = m_mAttempts.find(slot.index);
    // An older attempt whose id is still unknown is not cancelled here: no longer in m_mAttempts,
    // it is dropped by startDownload() or cancelled in onStart().
    int previousId = previous != m_mAttempts.end() ? previous->second->id : -1;
    m_mAttempts[slot.index] = attempt;
    guard.unlock();
    if (previousId >= 0) m_pDownloadConnection->cancelDownloadRequest(previousId);

    QXRuningDispatcher::sharedDispatcher()->performFunctionInMainThread(
        [shared, attempt](void*) {
            std::unique_lock<std::recursive_mutex> guard(shared->lock);
            QXAssetsUpgradeManager* self = shared->owner;
            if (!self) return;
            self->startDownload(attempt);
        },
        nullptr);
}

void QXAssetsUpgradeManager::startDownload(const std::shared_ptr<Attempt>& attempt) {
    // (lock held by the caller)
    auto current = m_mAttempts.find(attempt->slot.index);
    // The main-thread queue runs this later, so a newer attempt or another list may have taken its
    // place by now.
    if (current == m_mAttempts.end() || current->second != attempt || !entityOf(attempt->slot)) return;
    QXHttpRequest request(QXHttpRequest::HTTP_GET, attempt->slot.downloadURL);
    std::shared_ptr<Shared> shared = m_pShared;
    // Each callback decides under the lock and runs what follows (cancel,
    // completion) after releasing it.
    auto withOwner = [shared](const std::function<std::function<void()>(QXAssetsUpgradeManager*)>& body) {
        std::function<void()> then;
        {
            std::lock_guard<std::recursive_mutex> guard(shared->lock);
            if (shared->owner) then = body(shared->owner);
            // Raised before the lock is released, so the destructor cannot slip in between and
            // finish while the action is still to run.
            if (then) ++shared->busy;
        }
        if (!then) return;
        then();
        std::lock_guard<std::recursive_mutex> guard(shared->lock);
        if (--shared->busy == 0) shared->idle.notify_all();
    };
    // The host calls back on its own threads; they wait for this thread's
    // lock, so the id is recorded before any callback reads it.
    int id = m_pDownloadConnection->sendDownloadRequest(
        request,
        [withOwner, attempt](int id, long, QXHttpResponse& response) {
            int code = response.code();
            std::string error = response.error();
            withOwner([&](QXAssetsUpgradeManager* self) { return self->onStart(attempt, id, code, error); });
        },
        [withOwner, attempt](int, QXHttpDownloadData& data) {
            withOwner([&](QXAssetsUpgradeManager* self) {
                return self->onReceiving(attempt, data.data(), data.size());
            });
        },
        [withOwner, attempt](int, std::string& error) {
            std::string text = error;
            withOwner([&](QXAssetsUpgradeManager* self) { return self->onFinish(attempt, text); });
        });
    if (attempt->id < 0) attempt->id = id;
}

// Caller holds the lock. Comparing the pointer tells this attempt from a newer one for the same
// index; entityOf() also catches a replaced or emptied list.
bool QXAssetsUpgradeManager::isCurrent(const std::shared_ptr<Attempt>& attempt) const {
    auto current = m_mAttempts.find(attempt->slot.index);
    return current != m_mAttempts.end() && current->second == attempt && entityOf(attempt->slot) != nullptr;
}

// Each version has a folder of its own, so an upgrade does not overwrite the files in use:
// ui/a.png of version 7 goes to 7/ui/a.png below the root folder.
std::string QXAssetsUpgradeManager::targetPathOf(const Slot& slot) const {
    std::string folder = files()->pathByAppendingComponent(m_sRootFolder, std::to_string(slot.version));
    return files()->pathByAppendingComponent(folder, slot.localPath);
}

// Called under the lock by the callbacks of startDownload(), like onReceiving() and onFinish().
// Whatever must run without the lock is returned as a function, null for nothing.
std::function<void()> QXAssetsUpgradeManager::onStart(const std::shared_ptr<Attempt>& attempt, int id, int code,
                                                      const std::string& error) {
    if (attempt->id < 0) attempt->id = id;
    if (!isCurrent(attempt)) {
        // A replaced list or a newer download of the entity: stop this one.
        return [id]() { QXDownloadConnection().cancelDownloadRequest(id); };
    }
    if (code != 200) {
        // Its chunks write nothing; the finish reports the failure once.
        attempt->rejected = true;
        attempt->startError = error;
        return [id]() { QXDownloadConnection().cancelDownloadRequest(id); };
    }
    // The download starts from nothing: an earlier file is replaced.
    const std::string tmp = temporaryPathOf(targetPathOf(attempt->slot));
    if (files()->isPathExist(tmp)) files()->removeFile(tmp);
    files()->createFolder(files()->pathByDeletingLastComponen(tmp));
    attempt->closeFile();
    // A failed open leaves fd negative; onReceiving() then writes nothing, and the missing data is
    // left to the MD5 check in installDownloaded().
    attempt->fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0640);
    return nullptr;
}

std::function<void()> QXAssetsUpgradeManager::onReceiving(const std::shared_ptr<Attempt>& attempt,
                                                          const signed char* data, unsigned int size) {
    if (attempt->rejected) return nullptr;
    if (!isCurrent(attempt)) {
        // Its list is gone: end the transfer instead of reading it to the end.
        attempt->closeFile();
        int id = attempt->id;
        return [id]() { QXDownloadConnection().cancelDownloadRequest(id); };
    }
    QXAssetEntity* entity = entityOf(attempt->slot);
    // A failed write leaves the file short; its MD5 check fails at the finish.
    for (unsigned int done = 0; attempt->fd >= 0 && done < size;) {
        // write() may take only part of a chunk: with 600 of 1000 bytes accepted, done becomes 600
        // and the next turn offers the other 400. An interrupted call is repeated; any other
        // failure closes the file, and later chunks skip the loop.
        ssize_t n = ::write(attempt->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            attempt->closeFile();
            break;
        }
        done += static_cast<unsigned int>(n);
    }
    entity->updateDownloadedSize(size);
    CompletionCallback completion = attempt->completion;
    RetryCallback retry = attempt->retry;
    return [completion, retry]() {
        if (completion) completion(false, "", retry);
    };
}

std::function<void()> QXAssetsUpgradeManager::onFinish(const std::shared_ptr<Attempt>& attempt,
                                                       const std::string& error) {
    attempt->closeFile();
    if (!isCurrent(attempt)) return nullptr;
    // Removed before the completion runs, so a retry finds no previous attempt and does not cancel
    // an id that has already ended.
    m_mAttempts.erase(attempt->slot.index);
    std::string failure;
    if (attempt->rejected) {
        failure = attempt->startError.empty() ? kDownloadError : attempt->startError;
    } else if (!error.empty()) {
        failure = kDownloadError;
    }
    CompletionCallback completion = attempt->completion;
    RetryCallback retry = attempt->retry;
    if (!failure.empty()) {
        return [completion, retry, failure]() {
            if (completion) completion(false, failure, retry);
        };
    }
    QXAssetEntity* entity = entityOf(attempt->slot);
    const std::string target = targetPathOf(attempt->slot);
    const std::string md5 = entity->md5();
    const bool compressed = entity->isCompressed();
    // Checking and installing happen after the lock is released, so other
    // downloads go on meanwhile; the completion checks the list again.
    return [completion, retry, target, md5, compressed]() {
        std::string result = installDownloaded(target, md5, compressed);
        if (completion) completion(result.empty(), result, retry);
    };
}

// Uses no manager state, so it can run without the lock. Returns an empty string on success,
// otherwise one of the error texts.
std::string QXAssetsUpgradeManager::installDownloaded(const std::string& target, const std::string& md5,
                                                      bool compressed) {
    const std::string tmp = temporaryPathOf(target);
    const long long size = files()->isFile(tmp) ? files()->getFileSize(tmp) : 0;
    const std::string bytes = files()->readFileData(tmp);
    // The size test catches a read that returned less than the file holds. The MD5 is compared as
    // text, so the listed value must have the same form and letter case as the one
    // QXCryptor::md5() gives.
    if (static_cast<long long>(bytes.size()) != size ||
        QXCryptor::md5(bytes.data(), static_cast<unsigned int>(bytes.size())) != md5) {
        files()->removeFile(tmp);
        return kMD5Error;
    }
    if (compressed) {
        QXZipArchive archive;
        // On either archive error the temporary file stays; the next download of the entity
        // replaces it in onStart().
        if (!archive.unzipOpenFile(tmp)) return kArchiveOpenError;
        if (!archive.unzipFileTo(target, true)) return kArchiveUnpackError;
        files()->removeFile(tmp);
        return std::string();
    }
    // Success exactly when every byte landed, an empty file included.
    size_t written = files()->writeFileData(target, bytes.data(), bytes.size(), false);
    // The count alone cannot vouch for an empty file: 0 written equals 0 expected even if nothing
    // was created, so the file's existence is tested too.
    if (written != bytes.size() || !files()->isFile(target)) return kWriteError;
    return std::string();
}
