#pragma once
// A local cache of files fetched over HTTP. Each URL is downloaded once into
// root / "data" and served from there afterwards; the cache remembers per URL
// the copy's file name, the server's Last-Modified stamp, the last use and a
// use count. At start it revalidates every copy in the background
// (If-Modified-Since; a 304 keeps the copy), and it trims itself when it
// reaches its maximum. Its state lives in root / "config_entities.json",
// replaced atomically after every change.
//
// Threads: any caller thread; refresh and trimming run on the dispatcher's
// pool. Every access to the entities and the cache's files holds one
// recursive lock; network requests are sent without it. Entity pointers stay
// valid until that entity is removed (a trim or removeEntity/clear).

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/src/json/JSONElement.h"

class QXCacheEntity {
public:
    static const char* const kDateFormat;  // "%a, %d %b %Y %H:%M:%S GMT"

    QXCacheEntity();
    // Last use = now, count 0.
    QXCacheEntity(const std::string& identify, const std::string& localPath, const std::string& remoteURL,
                  const std::string& lastModified);
    virtual ~QXCacheEntity();
    QXCacheEntity(const QXCacheEntity&) = default;
    QXCacheEntity& operator=(const QXCacheEntity&) = default;

    const std::string& identify() const { return m_sIdentify; }
    const std::string& localPath() const { return m_sLocalPath; }
    const std::string& remoteURL() const { return m_sRemoteURL; }
    const std::string& lastModified() const { return m_sLastModified; }
    const std::string& leastRecentlyUsed() const { return m_sLeastRecentlyUsed; }
    unsigned int count() const { return m_nCount; }

    void setLastModified(const std::string& stamp) { m_sLastModified = stamp; }
    void setLeastRecentlyUsed(const std::string& stamp) { m_sLeastRecentlyUsed = stamp; }
    void setCount(unsigned int count) { m_nCount = count; }

    bool empty() const { return m_sIdentify.empty(); }
    void incrCount() { ++m_nCount; }
    void resetCount() { m_nCount /= 2; }
    void updateLRU();

private:
    std::string m_sIdentify;
    std::string m_sLocalPath;
    std::string m_sRemoteURL;
    std::string m_sLastModified;
    std::string m_sLeastRecentlyUsed;
    unsigned int m_nCount = 0;
};

class QXCacheManager {
public:
    // Loads the configuration, then revalidates every entity on a pool worker.
    QXCacheManager(const std::string& rootFolder, unsigned int min, unsigned int max);
    // Background work still queued finds the manager gone and does nothing.
    virtual ~QXCacheManager();
    QXCacheManager(const QXCacheManager&) = delete;
    QXCacheManager& operator=(const QXCacheManager&) = delete;

    void init();

    // The stored entity, downloading the URL on a miss (synchronously, on
    // the calling thread); none when the URL is empty or the fetch fails.
    QXCacheEntity* getEntityByURL(const std::string& url);
    // The copy's bytes; empty when unavailable. Counts one use.
    std::string getDataByURL(const std::string& url);
    QXCacheEntity* getEntityByIdentify(const std::string& identify);
    std::string getDataByIdentify(const std::string& identify);
    std::string loadEntity(const QXCacheEntity* entity);

    std::vector<QXCacheEntity*> allEntities();
    size_t size() const;

    void removeEntity(const QXCacheEntity* entity);
    void clear();
    void purge();
    void refresh();
    bool flush();

    std::string pathForConfig() const;
    std::string pathForCacheData() const;

    unsigned int min() const { return m_nMin; }
    unsigned int max() const { return m_nMax; }

    // The copy's file name for a URL: identify "-" and the URL's last path
    // component with every byte outside [A-Za-z0-9._-] replaced by "_", cut
    // to at most 255 bytes in all.
    static std::string fileNameForURL(const std::string& identify, const std::string& url);

private:
    struct Shared;

    JSONElement::Object configurationObject() const;
    std::string loadEntityLocked(const std::string& identify);
    void schedulePurge();

    std::string m_sRootFolder;
    unsigned int m_nMin;
    unsigned int m_nMax;
    std::map<std::string, QXCacheEntity> m_mEntities;
    std::shared_ptr<Shared> m_pShared;  // the lock, and what background work checks

    // URLs being downloaded: a second caller of the same URL waits for the
    // first instead of fetching it again.
    std::mutex m_fetchMutex;
    std::condition_variable m_fetchDone;
    std::set<std::string> m_sFetching;
};
