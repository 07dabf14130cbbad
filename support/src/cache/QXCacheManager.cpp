/*
 * Keeps downloaded files on disk, with a table of entities that is saved as JSON after changes and
 * read back by the constructor. A lookup by URL goes to the table first and downloads on a miss,
 * with the MD5 of the URL as the key. Background tasks revalidate the stored copies after
 * construction and trim the table when it reaches its maximum. Table and files are guarded by the
 * lock in Shared, which the tasks co-own so that they can notice that the manager is gone. A
 * second mutex, m_fetchMutex, only coordinates downloads.
 */
#include "support/src/cache/QXCacheManager.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>

#include "support/src/crypto/QXCryptor.h"
#include "support/src/file/QXFileHandle.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/request/QXHttpConnection.h"
#include "support/src/request/QXHttpRequest.h"
#include "support/src/static/common/qx_support.h"
#include "support/src/thread/QXRuningDispatcher.h"
#include "support/src/upgrade/QXStateFile.h"

// The date form of HTTP headers. One format serves three uses: the If-Modified-Since header sent
// by refresh, the dates in the saved configuration and the parsing in purge. Changing it would
// affect dates already stored.
const char* const QXCacheEntity::kDateFormat = "%a, %d %b %Y %H:%M:%S GMT";

namespace {

QXFileHandle* files() { return QXFileHandle::sharedHandle(); }

std::string now() { return qx_support::date_to_string(std::time(nullptr), QXCacheEntity::kDateFormat); }

// Header names are not case-sensitive on the wire, and the host may hand
// them over in either case.
std::string headerValue(const QXHttpResponse& response, const std::string& name) {
    auto lower = [](std::string s) {
        // The cast to unsigned char matters: std::tolower is undefined for negative values, which
        // a plain char above 0x7F can have.
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(name);
    for (const auto& header : response.allHeaderFields()) {
        // The first match wins; when no header matches, the result is an empty string and callers
        // put the current time in its place.
        if (lower(header.first) == wanted) return header.second;
    }
    return std::string();
}

// Reads a key without inserting it, which operator[] would do and which a const object does not
// allow. A missing key yields a default element.
JSONElement valueOf(const JSONElement::Object& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? JSONElement() : it->second;
}

// Where a copy is written before it is renamed over name: name + ".tmp",
// cut so that it stays a usable file name.
std::string temporaryNameOf(const std::string& name) {
    // Names are limited to 255 characters in total. A name of 251 is kept and gives 255, while one
    // of 255 is cut to 251 before the suffix is added.
    return (name.size() + 4 <= 255 ? name : name.substr(0, 251)) + ".tmp";
}

// A stored file name must name a file directly inside the data folder.
bool isPlainFileName(const std::string& name) {
    // A NUL is refused as well, because file functions taking C strings would stop there and act
    // on a shorter name than the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------
// QXCacheEntity

QXCacheEntity::QXCacheEntity() = default;

QXCacheEntity::QXCacheEntity(const std::string& identify, const std::string& localPath, const std::string& remoteURL,
                             const std::string& lastModified)
    : m_sIdentify(identify),
      m_sLocalPath(localPath),
      m_sRemoteURL(remoteURL),
      m_sLastModified(lastModified),
      m_sLeastRecentlyUsed(now()) {}

QXCacheEntity::~QXCacheEntity() = default;

void QXCacheEntity::updateLRU() { m_sLeastRecentlyUsed = now(); }

// ---------------------------------------------------------------------------
// QXCacheManager

struct QXCacheManager::Shared {
    // Recursive because methods holding it call others that take it again: purge calls
    // removeEntity, which calls flush.
    std::recursive_mutex lock;
    // Cleared by the manager's destructor; background tasks read it under the lock and do nothing
    // once it is null.
    QXCacheManager* owner = nullptr;
};

QXCacheManager::QXCacheManager(const std::string& rootFolder, unsigned int min, unsigned int max)
    : m_sRootFolder(rootFolder), m_nMin(min), m_nMax(max), m_pShared(std::make_shared<Shared>()) {
    m_pShared->owner = this;
    // Runs before the refresh task is queued, so that task finds the saved entities already in the
    // table.
    init();
    std::shared_ptr<Shared> shared = m_pShared;
    QXRuningDispatcher::sharedDispatcher()->performFunctionImBackgroundThread(
        [shared](void*) {
            std::unique_lock<std::recursive_mutex> guard(shared->lock);
            QXCacheManager* self = shared->owner;
            guard.unlock();
            // refresh() itself checks the owner again after each request
            if (self) self->refresh();
        },
        nullptr);
}

QXCacheManager::~QXCacheManager() {
    // Waits for a purge in progress, which holds this lock throughout. Tasks that take the lock
    // later find no owner.
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    m_pShared->owner = nullptr;
}

std::string QXCacheManager::pathForConfig() const {
    return files()->pathByAppendingComponent(m_sRootFolder, "config_entities.json");
}

std::string QXCacheManager::pathForCacheData() const {
    return files()->pathByAppendingComponent(m_sRootFolder, "data");
}

std::string QXCacheManager::fileNameForURL(const std::string& identify, const std::string& url) {
    std::string tail = url.empty() ? std::string() : files()->lastPathComponent(url);
    // Everything but ASCII letters, digits, dot, underscore and hyphen becomes an underscore, byte
    // by byte: a tail of "a b?.png" turns into "a_b_.png", and a two-byte UTF-8 letter into two
    // underscores.
    for (char& c : tail) {
        unsigned char b = static_cast<unsigned char>(c);
        if (!(std::isalnum(b) && b < 0x80) && c != '.' && c != '_' && c != '-') c = '_';
    }
    // The identify in front keeps files of different URLs apart even when their last components
    // are equal. It also survives the cut to 255, which removes characters from the end.
    std::string name = identify + "-" + tail;
    if (name.size() > 255) name.resize(255);
    return name;
}

void QXCacheManager::init() {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    const std::string path = pathForConfig();
    // A first run has no configuration yet and starts with an empty table.
    if (!files()->isFile(path)) return;
    JSONElement::Object config = QXJSONSerialization::objectWithData(files()->readFileData(path));
    for (const JSONElement& item : valueOf(config, "entities").getArray()) {
        JSONElement::Object e = item.getObject();
        QXCacheEntity entity(valueOf(e, "identify").getString(), valueOf(e, "local_path").getString(),
                             valueOf(e, "remote_url").getString(), valueOf(e, "last_modified").getString());
        // A stored name that would reach outside the data folder (or name
        // the folder itself) is never read or deleted.
        if (entity.empty() || !isPlainFileName(entity.localPath())) continue;
        // The constructor has just stamped the entity with the current time, so the saved time of
        // last use must be put back; otherwise each start would make all entities look equally
        // recent to purge.
        entity.setLeastRecentlyUsed(valueOf(e, "least_recently_used").getString());
        int count = valueOf(e, "count").getInteger();
        // A negative count is read as 0, since converting it to unsigned would give a huge number.
        entity.setCount(count > 0 ? static_cast<unsigned int>(count) : 0u);
        m_mEntities[entity.identify()] = entity;
    }
}

QXCacheEntity* QXCacheManager::getEntityByURL(const std::string& url) {
    if (url.empty()) return nullptr;
    // The key is computed from the URL exactly as passed, so two spellings of the same address are
    // two entities.
    const std::string identify = QXCryptor::md5(url);
    {
        std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
        auto it = m_mEntities.find(identify);
        if (it != m_mEntities.end()) return &it->second;
    }
    // One download per URL at a time; later callers wait for it and then
    // find the stored entity (or fetch themselves when it failed).
    {
        std::unique_lock<std::mutex> fetching(m_fetchMutex);
        // The loop also copes with wakeups that have another cause. A caller woken after a failed
        // download finds neither an entity nor the mark, leaves the loop and becomes the one that
        // fetches.
        while (m_sFetching.count(identify)) {
            m_fetchDone.wait(fetching);
            std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
            auto it = m_mEntities.find(identify);
            if (it != m_mEntities.end()) return &it->second;
        }
        m_sFetching.insert(identify);
    }
    // Removes the mark and wakes the waiters on every way out, failures included. It is declared
    // before the table lock below, so that lock is released first on return. The waiting loop
    // above takes m_fetchMutex and then the table lock; taking them in the opposite order here
    // could deadlock.
    struct Done {
        QXCacheManager* self;
        std::string identify;
        ~Done() {
            std::lock_guard<std::mutex> fetching(self->m_fetchMutex);
            self->m_sFetching.erase(identify);
            self->m_fetchDone.notify_all();
        }
    } done{this, identify};

    QXHttpRequest request(QXHttpRequest::HTTP_GET, url);
    // Sent with neither lock held, so other threads can keep using the cache during the download.
    QXHttpResponse response = QXHttpConnection::sendSynchronousRequest(request);
    // An empty body counts as a failure, just like any status but 200, and nothing is stored.
    if (response.code() != 200 || response.size() == 0 || !response.data()) return nullptr;

    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    const std::string name = fileNameForURL(identify, url);
    const std::string folder = pathForCacheData();
    files()->createFolder(folder);
    // Written beside the copy and renamed over it once whole: a failed
    // write never leaves a truncated copy behind.
    if (!qx_support::replaceFileAtomically(files()->pathByAppendingComponent(folder, name),
                                           files()->pathByAppendingComponent(folder, temporaryNameOf(name)),
                                           response.data(), response.size())) {
        return nullptr;
    }
    std::string lastModified = headerValue(response, "Last-Modified");
    if (lastModified.empty()) lastModified = now();
    // Creates the slot if it is missing and then fills it, so the address returned below is that
    // of the stored entity and not of a local one.
    QXCacheEntity& stored = m_mEntities[identify];
    stored = QXCacheEntity(identify, name, url, lastModified);
    flush();
    // With a maximum of 100, storing the hundredth entity already triggers the trim. It is queued
    // for a worker and not run here, so this call does not wait for it.
    if (m_mEntities.size() >= m_nMax) schedulePurge();
    return &stored;
}

void QXCacheManager::schedulePurge() {
    std::shared_ptr<Shared> shared = m_pShared;
    QXRuningDispatcher::sharedDispatcher()->performFunctionImBackgroundThread(
        [shared](void*) {
            std::lock_guard<std::recursive_mutex> guard(shared->lock);
            if (shared->owner) shared->owner->purge();
        },
        nullptr);
}

std::string QXCacheManager::getDataByURL(const std::string& url) {
    if (!getEntityByURL(url)) return std::string();
    // Looked up again and loaded under one hold of the lock: a trim on
    // another thread may have removed the entity since.
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    // Loading also counts as a use. The result is empty when the entity is gone or its file is
    // missing.
    return loadEntityLocked(QXCryptor::md5(url));
}

QXCacheEntity* QXCacheManager::getEntityByIdentify(const std::string& identify) {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    auto it = m_mEntities.find(identify);
    return it == m_mEntities.end() ? nullptr : &it->second;
}

std::string QXCacheManager::getDataByIdentify(const std::string& identify) {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    return loadEntityLocked(identify);
}

std::string QXCacheManager::loadEntity(const QXCacheEntity* entity) {
    if (!entity) return std::string();
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    return loadEntityLocked(entity->identify());
}

// The caller holds the lock. A successful read raises the use count and renews the time of last
// use, the two values purge ranks by, and saves them.
std::string QXCacheManager::loadEntityLocked(const std::string& identify) {
    auto it = m_mEntities.find(identify);
    if (it == m_mEntities.end()) return std::string();
    const std::string path = files()->pathByAppendingComponent(pathForCacheData(), it->second.localPath());
    // A missing file gives an empty result and is not counted as a use; the entity itself stays in
    // the table.
    if (!files()->isFile(path)) return std::string();
    std::string bytes = files()->readFileData(path);
    it->second.incrCount();
    it->second.updateLRU();
    flush();
    return bytes;
}

std::vector<QXCacheEntity*> QXCacheManager::allEntities() {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    std::vector<QXCacheEntity*> all;
    // These point at the stored entities themselves, so removing an entity invalidates its
    // pointer.
    for (auto& entry : m_mEntities) all.push_back(&entry.second);
    return all;
}

size_t QXCacheManager::size() const {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    return m_mEntities.size();
}

void QXCacheManager::removeEntity(const QXCacheEntity* entity) {
    if (!entity) return;
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    const std::string identify = entity->identify();  // entity may be the stored one, erased below
    auto it = m_mEntities.find(identify);
    // The path in the table takes precedence over the one in the argument, which may be an older
    // copy. It is copied out because erasing the entry would destroy the original.
    const std::string localPath = it != m_mEntities.end() ? it->second.localPath() : entity->localPath();
    if (isPlainFileName(localPath)) {
        files()->removeFile(files()->pathByAppendingComponent(pathForCacheData(), localPath));
    }
    if (it != m_mEntities.end()) m_mEntities.erase(it);
    flush();
}

void QXCacheManager::clear() {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    while (!m_mEntities.empty()) {
        // A copy, because the entry it comes from is erased while the identify is still needed.
        QXCacheEntity entity = m_mEntities.begin()->second;
        removeEntity(&entity);
        // an entity whose file name was unusable still leaves the map
        m_mEntities.erase(entity.identify());
    }
}

// Shrinks the table to at most m_nMin entities. They are split into those used more than once and
// the rest, and each group keeps its share of the minimum, most recently used first. With a
// minimum of 10 and 20 entities, 5 of them frequent, the groups keep 10*5/20 = 2 and 10*15/20 = 7;
// rounding down leaves 9 in all.
void QXCacheManager::purge() {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    const size_t total = m_mEntities.size();
    if (total <= m_nMin) return;
    struct Ranked {
        std::string identify;
        time_t used;
    };
    std::vector<Ranked> frequent;
    std::vector<Ranked> others;
    for (auto& entry : m_mEntities) {
        QXCacheEntity& entity = entry.second;
        Ranked ranked{entity.identify(), qx_support::date_from_string(entity.leastRecentlyUsed(),
                                                                       QXCacheEntity::kDateFormat)};
        (entity.count() > 1 ? frequent : others).push_back(ranked);
        // Reset only after the count has chosen the group above.
        entity.resetCount();
    }
    std::vector<std::string> doomed;
    for (std::vector<Ranked>* group : {&frequent, &others}) {
        // Newest first, so the oldest end up in the tail that is dropped. The stored dates have
        // whole seconds, and the stable sort keeps the table's order among equal ones.
        std::stable_sort(group->begin(), group->end(),
                         [](const Ranked& a, const Ranked& b) { return a.used > b.used; });
        // Multiplied before dividing, in 64 bits so that the product does not wrap. The total
        // cannot be 0 here, as it is greater than m_nMin.
        const size_t keep = static_cast<size_t>(static_cast<unsigned long long>(m_nMin) * group->size() / total);
        for (size_t i = keep; i < group->size(); ++i) doomed.push_back((*group)[i].identify);
    }
    // Removal waits until both groups have been ranked, and each entity is looked up by its
    // identify again since the table changes along the way.
    for (const std::string& identify : doomed) {
        auto it = m_mEntities.find(identify);
        if (it == m_mEntities.end()) continue;
        QXCacheEntity entity = it->second;
        removeEntity(&entity);
    }
    flush();
}

void QXCacheManager::refresh() {
    // A reference of its own keeps the lock alive if the manager is destroyed while a request is
    // under way.
    std::shared_ptr<Shared> shared = m_pShared;
    std::vector<QXCacheEntity> snapshot;
    {
        std::lock_guard<std::recursive_mutex> guard(shared->lock);
        if (!shared->owner) return;
        // Copies are taken so that the slow requests below can run without the lock.
        for (const auto& entry : m_mEntities) snapshot.push_back(entry.second);
    }
    for (const QXCacheEntity& entity : snapshot) {
        QXHttpRequest request(QXHttpRequest::HTTP_GET, entity.remoteURL());
        // Lets the server answer 304 with no body for an unchanged file; such an answer fails the
        // test for 200 below and the stored copy stays as it is.
        request.setHeaderField("If-Modified-Since", entity.lastModified());
        QXHttpResponse response = QXHttpConnection::sendSynchronousRequest(request);
        if (response.code() != 200 || response.size() == 0 || !response.data()) continue;
        std::lock_guard<std::recursive_mutex> guard(shared->lock);
        // The manager may have been destroyed during the request; from here on members are touched
        // only with the lock held and the owner still present.
        if (!shared->owner) return;
        // Only an entity still stored under that identify is updated, in
        // place, so pointers callers hold stay valid.
        auto it = m_mEntities.find(entity.identify());
        if (it == m_mEntities.end() || it->second.localPath() != entity.localPath()) continue;
        const std::string folder = pathForCacheData();
        if (!qx_support::replaceFileAtomically(files()->pathByAppendingComponent(folder, entity.localPath()),
                                               files()->pathByAppendingComponent(folder, temporaryNameOf(entity.localPath())),
                                               response.data(), response.size())) {
            continue;
        }
        std::string lastModified = headerValue(response, "Last-Modified");
        if (lastModified.empty()) lastModified = now();
        // Only the modification date changes. Use count and time of last use stay, so a refresh
        // does not make an entity look used.
        it->second.setLastModified(lastModified);
        flush();
    }
}

// The caller holds the lock. The keys of each entity must match those read by init; of the outer
// members, init reads only the entities, so the limits in force are those given to the
// constructor.
JSONElement::Object QXCacheManager::configurationObject() const {
    JSONElement::Array entities;
    for (const auto& entry : m_mEntities) {
        const QXCacheEntity& entity = entry.second;
        JSONElement::Object e;
        e["identify"] = JSONElement(entity.identify());
        e["local_path"] = JSONElement(entity.localPath());
        e["remote_url"] = JSONElement(entity.remoteURL());
        e["last_modified"] = JSONElement(entity.lastModified());
        e["least_recently_used"] = JSONElement(entity.leastRecentlyUsed());
        // Written as a double, which holds every 32-bit unsigned value exactly.
        e["count"] = JSONElement(static_cast<double>(entity.count()));
        entities.emplace_back(std::move(e));
    }
    JSONElement::Object config;
    config["version"] = JSONElement("1.0");
    config["min"] = JSONElement(static_cast<double>(m_nMin));
    config["max"] = JSONElement(static_cast<double>(m_nMax));
    config["modified"] = JSONElement(now());
    config["entities"] = JSONElement(std::move(entities));
    return config;
}

bool QXCacheManager::flush() {
    std::lock_guard<std::recursive_mutex> guard(m_pShared->lock);
    const std::string text = QXJSONSerialization::dataWithJSONObject(configurationObject());
    // Without any text the previous configuration file is left untouched.
    if (text.empty()) return false;
    files()->createFolder(m_sRootFolder);
    return qx_support::writeStateFileAtomically(pathForConfig(), text);
}
