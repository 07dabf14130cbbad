#pragma once
// Upgrade of downloadable assets in place. The service names the latest
// asset version and its files; the files of a newer version are downloaded
// into root / <version>, checked against their MD5, unpacked when they are
// archives, and once every file is installed the version's folder joins the
// search paths the host hands to the engine. The whole state lives in
// root / "config.json", replaced atomically after every change, so an
// interrupted upgrade resumes without fetching installed files again.
//
// Threads: checkAssetsLatestVersion() blocks on the network (call it off the
// main thread); downloads are started on the engine's main thread and their
// callbacks, the completions and the progress callback run on the host's
// download threads. Every member is guarded by one recursive lock; the
// progress callback runs without it.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/src/json/JSONElement.h"

class QXDownloadConnection;

class QXAssetEntity {
public:
    enum ExecutStatus { ASSET_PENDING = 0, ASSET_EXECUTING = 1, ASSET_EXECUTED = 2 };

    QXAssetEntity(const std::string& downloadURL, const std::string& localPath, const std::string& md5,
                  bool compressed, float expectedSize);
    virtual ~QXAssetEntity();
    QXAssetEntity(const QXAssetEntity&) = default;
    QXAssetEntity& operator=(const QXAssetEntity&) = default;

    const std::string& downloadURL() const { return m_sDownloadURL; }
    const std::string& localPath() const { return m_sLocalPath; }
    const std::string& md5() const { return m_sMD5; }
    float expectedSize() const { return m_fExpectedSize; }
    float downloadedSize() const { return m_fDownloadedSize; }
    bool isCompressed() const { return m_bCompressed; }
    ExecutStatus executStatus() const { return m_nStatus; }

    void updateDownloadedSize(unsigned int bytes) { m_fDownloadedSize += static_cast<float>(bytes); }
    void setExecutStatus(ExecutStatus status) { m_nStatus = status; }
    bool isPending() const { return m_nStatus == ASSET_PENDING; }
    bool isExecuting() const { return m_nStatus == ASSET_EXECUTING; }
    bool isExecuted() const { return m_nStatus == ASSET_EXECUTED; }

private:
    std::string m_sDownloadURL;
    std::string m_sLocalPath;
    std::string m_sMD5;
    bool m_bCompressed;
    float m_fExpectedSize;
    float m_fDownloadedSize = 0.0f;
    ExecutStatus m_nStatus = ASSET_PENDING;
};

class QXAssetsUpgradeManager {
public:
    using ProgressCallback = std::function<void(QXAssetEntity& entity, float fraction)>;
    using RetryCallback = std::function<void()>;
    using CompletionCallback = std::function<void(bool ok, const std::string& error, RetryCallback retry)>;

    // Error texts handed to completions.
    static const char* const kEmptyURLError;          // "empty download url!"
    static const char* const kInvalidLocalPathError;  // "invalid local path!"
    static const char* const kDownloadError;          // "download error!"
    static const char* const kMD5Error;               // "md5 crypto error!"
    static const char* const kArchiveOpenError;       // "decompress file not found!"
    static const char* const kArchiveUnpackError;     // "decompress error!"
    static const char* const kWriteError;             // "write raw data error!"
    static const char* const kUnknownEntityError;     // "unknown asset entity!"

    // Failed downloads of one entity are started again at most this many
    // times per upgradeAssets() call.
    static constexpr int kMaxRetries = 3;

    QXAssetsUpgradeManager(const std::string& rootFolder, int assetsVersion);
    // Later callbacks of downloads still running do nothing.
    virtual ~QXAssetsUpgradeManager();
    QXAssetsUpgradeManager(const QXAssetsUpgradeManager&) = delete;
    QXAssetsUpgradeManager& operator=(const QXAssetsUpgradeManager&) = delete;

    void init();
    std::string pathForConfig() const;
    std::string fileNameForUpgradingVersion() const;
    int currentAssetsVersion() const;
    int upgradingVersion() const;
    std::vector<std::string> availableSearchPaths() const;
    std::vector<QXAssetEntity> upgradingAssetsEntities() const;
    float upgradingProgress() const;

    int checkAssetsLatestVersion();
    bool isAssetsLatestVersion();
    bool upgradeAssets(ProgressCallback progress);
    // The entity must be one of the upgrading list (or equal to one in URL
    // and local path); its callbacks act on that list entry while the list
    // still holds it.
    void upgradeAssetEntity(QXAssetEntity& entity, CompletionCallback completion);
    // True when the configuration file now holds the current state.
    bool flush();

    // A local path may not leave the version folder: no ".." component.
    static bool isSafeLocalPath(const std::string& localPath);

private:
    struct Slot;
    struct Attempt;
    struct Shared;

    // (called with the lock held)
    QXAssetEntity* entityOf(const Slot& slot) const;
    bool findSlot(const QXAssetEntity& entity, Slot& slot) const;
    JSONElement::Object configurationObject() const;
    void startDownload(const std::shared_ptr<Attempt>& attempt);
    bool isCurrent(const std::shared_ptr<Attempt>& attempt) const;
    std::string targetPathOf(const Slot& slot) const;
    // Download callbacks, under the lock; each answers what runs after it is released.
    std::function<void()> onStart(const std::shared_ptr<Attempt>& attempt, int id, int code, const std::string& error);
    std::function<void()> onReceiving(const std::shared_ptr<Attempt>& attempt, const signed char* data,
                                      unsigned int size);
    std::function<void()> onFinish(const std::shared_ptr<Attempt>& attempt, const std::string& error);
    // Checks the downloaded file of target and installs it; the error text or "".
    static std::string installDownloaded(const std::string& target, const std::string& md5, bool compressed);
    bool switchVersionIfDone();

    std::string m_sRootFolder;
    int m_nAssetsVersion;
    int m_nUpgradingVersion = 0;
    std::vector<std::string> m_vSearchablePaths;
    std::vector<QXAssetEntity> m_vEntities;
    std::unique_ptr<QXDownloadConnection> m_pDownloadConnection;
    std::shared_ptr<Shared> m_pShared;  // the lock, and what outlives the manager for late callbacks
    std::map<size_t, std::shared_ptr<Attempt>> m_mAttempts;  // current download of each list index
    // Changes of what the configuration file stores, and the one last written.
    unsigned long m_nRevision = 1;                      // under the lock
    std::atomic<unsigned long> m_nWrittenRevision{0};   // under m_fileMutex
    std::mutex m_fileMutex;                             // the configuration file's writer
};
