/*
 * Maps resolved paths to retained textures and fills that map by direct, batched or background
 * loading. A background load is split in two: a Request stays in the main-thread list while a Job
 * with the same serial goes to the loader thread, whose Result comes back under m_mutex and is
 * matched by serial. Textures are created on the calling thread, not on the loader or the batch
 * workers. The texture map and the request list have no lock, so they must stay on the main
 * thread.
 */
#include "engine/media/TextureCache.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "engine/media/Image.h"
#include "engine/media/Texture2D.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/sched/Scheduler.h"

namespace engine {

namespace {
const char* const kTimerKey = "TextureCache.asyncCompletions";
}

TextureCache* TextureCache::getInstance() {
    static TextureCache* instance = new TextureCache();
    return instance;
}

TextureCache::~TextureCache() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so the loader cannot test its wait condition, miss the change and
        // then sleep through the notification. It quits without draining the queue, and the join
        // keeps it from touching members that are about to die.
        m_bQuit = true;
    }
    m_cvWork.notify_all();
    if (m_loader.joinable()) m_loader.join();
    removeAllTextures();
}

Texture2D* TextureCache::findByKey(const std::string& key) const {
    auto it = m_mTextures.find(key);
    return it == m_mTextures.end() ? nullptr : it->second;
}

namespace {
// Lexically tidied full path, so "a//b", "a/./b" and "a/x/../b" share one key.
std::string normalisePath(const std::string& path) {
    // Works on the text of the path alone, so two symbolic links to one picture still get two
    // entries.
    return std::filesystem::path(path).lexically_normal().string();
}
}  // namespace

std::string TextureCache::keyForFilename(const std::string& filename) const {
    if (filename.empty()) return std::string();
    std::string full = FileUtils::getInstance().fullPathForFilename(filename);
    return full.empty() ? full : normalisePath(full);
}

Texture2D* TextureCache::addImage(const std::string& filename) {
    std::string key = keyForFilename(filename);
    if (key.empty()) {
        std::fprintf(stderr, "texture cache: picture not found: %s\n", filename.c_str());
        return nullptr;
    }
    // The pointer is lent, not retained for the caller: one that keeps it past a cache purge must
    // retain it.
    if (Texture2D* cached = findByKey(key)) return cached;
    std::vector<uint8_t> bytes = FileUtils::getInstance().getDataFromFile(key);
    Image image;
    if (bytes.empty() || !image.initWithImageData(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "texture cache: cannot decode %s: %s\n", key.c_str(),
                     bytes.empty() ? "empty or unreadable file" : image.getLastError().c_str());
        return nullptr;
    }
    auto* texture = new Texture2D();
    // The move picks the overload that takes over the decoded buffer, so the pixels are not
    // copied.
    if (!texture->initWithImage(std::move(image))) {
        texture->release();
        return nullptr;
    }
    texture->setPath(key);
    m_mTextures[key] = texture;  // the cache's reference is the initial one
    return texture;
}

std::vector<Texture2D*> TextureCache::addImages(const std::vector<std::string>& filenames) {
    std::vector<Texture2D*> textures(filenames.size(), nullptr);
    // What is not cached yet, once per key, in order of first appearance.
    struct Load {
        std::string key;
        Image image;
        std::string error;
        bool ok = false;
    };
    std::vector<std::string> keys(filenames.size());
    std::vector<Load> loads;
    std::unordered_map<std::string, std::size_t> loadOfKey;
    for (std::size_t i = 0; i < filenames.size(); ++i) {
        keys[i] = keyForFilename(filenames[i]);
        // Skips missing files, cached ones and repeats. For a, b, a with nothing cached, loads
        // gets two entries and loadOfKey maps a to 0 and b to 1.
        if (keys[i].empty() || findByKey(keys[i]) || loadOfKey.count(keys[i])) continue;
        loadOfKey.emplace(keys[i], loads.size());
        loads.push_back(Load{keys[i], Image(), std::string(), false});
    }
    // Writes to nothing but its own Load, which is why the workers need no lock around the
    // results.
    auto decodeOne = [](Load& load) {
        std::vector<uint8_t> bytes = FileUtils::getInstance().getDataFromFile(load.key);
        if (bytes.empty()) {
            load.error = "empty or unreadable file";
            return;
        }
        load.ok = load.image.initWithImageData(bytes.data(), bytes.size());
        if (!load.ok) load.error = load.image.getLastError();
    };
    if (loads.size() > 1) {
        const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
        // The calling thread counts as a worker: ten files on eight cores give four workers, that
        // is three new threads plus this one. hardware_concurrency may answer 0, hence the floor
        // of 1 above.
        const std::size_t workers = std::min<std::size_t>({loads.size(), hardware, 4});
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            // fetch_add hands each index to one worker. The loads vector must not grow from here
            // until the joins, or the references in use would dangle.
            for (std::size_t i; (i = next.fetch_add(1)) < loads.size();) decodeOne(loads[i]);
        };
        std::vector<std::thread> threads;
        for (std::size_t w = 1; w < workers; ++w) threads.emplace_back(work);
        work();
        for (std::thread& t : threads) t.join();
    } else if (loads.size() == 1) {
        decodeOne(loads.front());
    }
    // Textures are made and cached on this thread, in order.
    for (std::size_t i = 0; i < filenames.size(); ++i) {
        if (keys[i].empty()) {
            std::fprintf(stderr, "texture cache: picture not found: %s\n", filenames[i].c_str());
            continue;
        }
        // Also catches a repeated name whose texture was made earlier in this loop; by then its
        // Load's pixels have been moved away.
        if (Texture2D* cached = findByKey(keys[i])) {
            textures[i] = cached;
            continue;
        }
        Load& load = loads[loadOfKey.at(keys[i])];
        if (!load.ok) {
            // Reported once per file, as addImage would for its first try.
            if (!load.error.empty()) std::fprintf(stderr, "texture cache: cannot decode %s: %s\n", load.key.c_str(), load.error.c_str());
            load.error.clear();
            continue;
        }
        auto* texture = new Texture2D();
        if (!texture->initWithImage(std::move(load.image))) {
            texture->release();
            // Stops a repeat of the same name from trying again with an image that may have been
            // moved from.
            load.ok = false;
            continue;
        }
        texture->setPath(load.key);
        m_mTextures[load.key] = texture;
        textures[i] = texture;
    }
    return textures;
}

Texture2D* TextureCache::addImage(const Image& image, const std::string& key) {
    if (key.empty()) {
        std::fprintf(stderr, "texture cache: an added picture needs a key\n");
        return nullptr;
    }
    // The first texture under a key wins and the new image is ignored; replacing one means
    // removing the key beforehand.
    if (Texture2D* cached = findByKey(key)) return cached;
    auto* texture = new Texture2D();
    if (!texture->initWithImage(image)) {
        texture->release();
        return nullptr;
    }
    texture->setPath(key);
    m_mTextures[key] = texture;
    return texture;
}

Texture2D* TextureCache::getTextureForKey(const std::string& keyOrFilename) const {
    // The text is tried as a key first, so keys that are not file names, such as those of embedded
    // pictures, are found without a path search.
    if (Texture2D* t = findByKey(keyOrFilename)) return t;
    std::string key = keyForFilename(keyOrFilename);
    return key.empty() ? nullptr : findByKey(key);
}

void TextureCache::addImageAsync(const std::string& filename, Callback callback) {
    std::string key = keyForFilename(filename);
    if (key.empty()) {
        std::fprintf(stderr, "texture cache: picture not found: %s\n", filename.c_str());
        if (callback) callback(nullptr);
        return;
    }
    if (Texture2D* cached = findByKey(key)) {
        if (callback) callback(cached);
        return;
    }
    Request request;
    request.serial = m_uNextSerial++;
    request.fullPath = key;
    request.callback = std::move(callback);
    // A file already on its way is decoded once: this request completes after
    // the earlier one, from the cache.
    bool inFlight = false;
    for (const Request& r : m_vRequests)
        if (r.fullPath == key && r.ownsJob) inFlight = true;
    request.ownsJob = !inFlight;
    // A follower has no job and counts as decoded at once. It still waits its turn behind the
    // owner, then looks the texture up in the cache, and gets null if the owner's file failed to
    // decode.
    request.decoded = inFlight;
    if (request.ownsJob) {
        ensureLoaderThread();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_qJobs.push_back(Job{request.serial, key});
        }
        m_cvWork.notify_one();
    }
    // The loader may finish before this line, but nothing is lost: results are matched to requests
    // on this thread, in processAsyncCompletions.
    m_vRequests.push_back(std::move(request));
    ensureTimer();
}

void TextureCache::ensureLoaderThread() {
    if (m_loader.joinable()) return;
    m_loader = std::thread([this] { loaderMain(); });
}

void TextureCache::loaderMain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cvWork.wait(lock, [this] { return m_bQuit || !m_qJobs.empty(); });
        if (m_bQuit) return;
        Job job = std::move(m_qJobs.front());
        m_qJobs.pop_front();
        // Set in the same locked section as the pop, so a waiter cannot see an empty queue while a
        // job is still in hand.
        m_bLoaderBusy = true;
        lock.unlock();

        std::shared_ptr<Image> image;
        std::vector<uint8_t> bytes = FileUtils::getInstance().getDataFromFile(job.fullPath);
        auto decoded = std::make_shared<Image>();
        if (!bytes.empty() && decoded->initWithImageData(bytes.data(), bytes.size())) {
            image = std::move(decoded);
        } else {
            std::fprintf(stderr, "texture cache: cannot decode %s: %s\n", job.fullPath.c_str(),
                         bytes.empty() ? "empty or unreadable file" : decoded->getLastError().c_str());
        }

        lock.lock();
        // A failed decode posts a result too, with a null image; without it the request would
        // block those queued behind it for good.
        m_vResults.push_back(Result{job.serial, std::move(image)});
        m_bLoaderBusy = false;
        m_cvIdle.notify_all();
    }
}

void TextureCache::waitForLoader() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once if the loader was never started, since the queue is empty and the busy flag
    // is false.
    m_cvIdle.wait(lock, [this] { return m_qJobs.empty() && !m_bLoaderBusy; });
}

void TextureCache::ensureTimer() {
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    if (scheduler->isScheduled(kTimerKey, this)) return;
    scheduler->schedule([this](float) { processAsyncCompletions(); }, this, 0.f, Scheduler::REPEAT_FOREVER, 0.f,
                        false, kTimerKey);
}

void TextureCache::processAsyncCompletions() {
    if (m_bLockstep) waitForLoader();
    std::vector<Result> results;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Swapping keeps the lock short, so the loader can post more results while callbacks run.
        results.swap(m_vResults);
    }
    for (Result& result : results) {
        for (Request& r : m_vRequests) {
            if (r.serial == result.serial) {
                r.decoded = true;
                r.image = std::move(result.image);
                break;
            }
        }
        // Results of requests dropped by reset() find nothing and vanish.
    }
    // Stops at the first undecoded request. If the second of two files is ready first, it stays in
    // the list until the first is done too.
    while (!m_vRequests.empty() && m_vRequests.front().decoded) {
        // Moved out and popped before its callback runs, so a callback that changes the list
        // cannot invalidate it.
        Request r = std::move(m_vRequests.front());
        m_vRequests.pop_front();
        // Looked up first because a direct addImage may have loaded the same file in the meantime.
        Texture2D* texture = findByKey(r.fullPath);
        if (!texture && r.image) texture = addImage(*r.image, r.fullPath);
        // The callback may queue more loads or even reset the cache.
        if (r.callback) r.callback(texture);
    }
    if (m_vRequests.empty())
        Director::getInstance()->getScheduler()->unschedule(kTimerKey, this);
}

void TextureCache::removeTexture(Texture2D* texture) {
    if (!texture) return;
    for (auto it = m_mTextures.begin(); it != m_mTextures.end(); ++it) {
        if (it->second == texture) {
            // Erased before the release, so the map does not hold a pointer that may just have
            // been destroyed. A texture that is not in the map is not released.
            m_mTextures.erase(it);
            texture->release();
            return;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& keyOrFilename) {
    removeTexture(getTextureForKey(keyOrFilename));
}

void TextureCache::removeUnusedTextures() {
    for (auto it = m_mTextures.begin(); it != m_mTextures.end();) {
        if (it->second->getReferenceCount() == 1) {
            Texture2D* t = it->second;
            it = m_mTextures.erase(it);
            t->release();
        } else {
            ++it;
        }
    }
}

void TextureCache::removeAllTextures() {
    // Emptied through a local map, so code reached from a release, such as the backend hook, sees
    // an empty cache and not a half-released one.
    auto textures = std::move(m_mTextures);
    m_mTextures.clear();
    for (auto& entry : textures) entry.second->release();
}

void TextureCache::reset() {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Clearing the queue first leaves at most the job in hand to wait for. Its result is then
        // discarded before the lock is given up.
        m_qJobs.clear();
        m_cvIdle.wait(lock, [this] { return !m_bLoaderBusy; });
        m_vResults.clear();
    }
    m_vRequests.clear();
    Director::getInstance()->getScheduler()->unschedule(kTimerKey, this);
    removeAllTextures();
}

}  // namespace engine
