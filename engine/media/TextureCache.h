#pragma once
// The texture cache: one texture per picture file, keyed by the file's
// resolved full path, so "images/x/items.png" and "items.png" found through a
// search path share one entry.
//
// Asynchronous loads decode on one loader thread and complete on the main
// thread, in the scheduler's timer phase, in request order:
// - a picture already cached, or a file that does not exist, completes at once
//   (texture, or null), before addImageAsync returns;
// - a file that exists but does not decode completes later with null;
// - every request completes exactly once (reset() drops pending callbacks
//   without calling them; only tests and shutdown use it).
// The cache retains its textures; a texture is "unused" when only the cache
// holds it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/Ref.h"

namespace engine {

class Image;
class Texture2D;

class TextureCache : public Ref {
public:
    using Callback = std::function<void(Texture2D*)>;

    // Lives for the whole process.
    static TextureCache* getInstance();

    // Synchronous load; the cached texture when the file was loaded before.
    // Null (and a log line) when the file is missing or does not decode.
    Texture2D* addImage(const std::string& filename);
    // Synchronous load of several pictures, answered in the same order and
    // with the same results as addImage one by one; the ones not cached yet
    // are read and decoded on a few threads at once (an animation's frames).
    std::vector<Texture2D*> addImages(const std::vector<std::string>& filenames);
    // Adds an already decoded picture under `key` (embedded particle pictures,
    // generated textures). An existing texture under the key is answered as is.
    Texture2D* addImage(const Image& image, const std::string& key);
    // See the header comment for when `callback` runs.
    void addImageAsync(const std::string& filename, Callback callback);
    // Requests still waiting for completion.
    std::size_t getPendingAsyncCount() const { return m_vRequests.size(); }
    // Blocks until the loader has decoded every file asked for so far (their
    // callbacks still run in a timer phase).
    void waitForLoader();
    // Lock-step completions: each timer phase first waits for the loader, so
    // every load asked for before it completes in it, however long decoding
    // takes. A program that must draw the same frames on every run (the
    // screen tour) turns it on; off by default.
    void setLockstep(bool on) { m_bLockstep = on; }
    bool isLockstep() const { return m_bLockstep; }

    // By file name (resolved through the search paths) or by key as given.
    Texture2D* getTextureForKey(const std::string& keyOrFilename) const;
    // The key a file name maps to (its full path), empty when missing.
    std::string keyForFilename(const std::string& filename) const;

    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& keyOrFilename);
    // Drops every texture nothing but the cache holds. Pending loads are not
    // affected.
    void removeUnusedTextures();
    void removeAllTextures();
    std::size_t getTextureCount() const { return m_mTextures.size(); }

    // Drops every texture and every pending request (callbacks not called) and
    // waits for the loader to go idle. For tests and shutdown.
    void reset();

    // Main thread: completes finished loads, in request order (the timer
    // callback; public so a frame loop without a scheduler can drive it).
    void processAsyncCompletions();

private:
    TextureCache() = default;
    ~TextureCache() override;
    struct Request {
        uint64_t serial;
        std::string fullPath;
        Callback callback;
        bool ownsJob = true;                // false: waits for an earlier request of the same file
        bool decoded = false;               // loader finished (successfully or not)
        std::shared_ptr<Image> image;       // null when decoding failed
    };
    struct Job {
        uint64_t serial;
        std::string fullPath;
    };
    void ensureLoaderThread();
    void loaderMain();
    void ensureTimer();
    Texture2D* findByKey(const std::string& key) const;

    std::unordered_map<std::string, Texture2D*> m_mTextures;  // retained

    // Main-thread list of requests in order.
    std::deque<Request> m_vRequests;
    uint64_t m_uNextSerial = 1;

    // Shared with the loader thread.
    std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvIdle;
    std::deque<Job> m_qJobs;
    struct Result {
        uint64_t serial;
        std::shared_ptr<Image> image;
    };
    std::vector<Result> m_vResults;
    bool m_bLoaderBusy = false;
    bool m_bLockstep = false;
    bool m_bQuit = false;
    std::thread m_loader;
};

}  // namespace engine
