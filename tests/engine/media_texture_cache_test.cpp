// The texture cache: one entry per resolved full path, purge of unused
// textures, and asynchronous loads completing in the timer phase in request
// order (cached and missing pictures at once, undecodable ones later with null).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MediaTestSupport.h"
#include "engine/media/Image.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

using namespace engine;

namespace {

// The tests work on the one cache that getInstance() hands out and expect exact entry counts, such
// as 1 after adding a single picture, so each needs an empty cache to start with. This class adds
// nothing to MediaTest, so any preparation comes from there.
class TextureCacheTest : public mediatest::MediaTest {};

TEST_F(TextureCacheTest, BothSpellingsOfAPictureShareOneEntry) {
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* viaSearchPath = cache->addImage("rgba_2x2.png");
    ASSERT_NE(viaSearchPath, nullptr);
    EXPECT_EQ(cache->addImage("media/rgba_2x2.png"), viaSearchPath);
    // The two absolute spellings must be reduced to one path before the look-up. The second climbs
    // out of the media directory and back in, so it names the same file only while that directory
    // is called "media".
    EXPECT_EQ(cache->addImage(mediatest::mediaDir() + "/./rgba_2x2.png"), viaSearchPath);
    EXPECT_EQ(cache->addImage(mediatest::mediaDir() + "//../media/rgba_2x2.png"), viaSearchPath);
    EXPECT_EQ(cache->getTextureCount(), 1u);
    EXPECT_EQ(cache->getTextureForKey("media/rgba_2x2.png"), viaSearchPath);
    EXPECT_EQ(cache->getTextureForKey(viaSearchPath->getPath()), viaSearchPath);
    EXPECT_EQ(viaSearchPath->getPath(), mediatest::mediaDir() + "/rgba_2x2.png");

    // A picture that can't be found and one that can't be decoded both give null, and neither
    // leaves an entry behind: the count below is still 1.
    EXPECT_EQ(cache->addImage("no_such_picture.png"), nullptr);
    EXPECT_EQ(cache->addImage("broken.png"), nullptr);
    EXPECT_EQ(cache->getTextureCount(), 1u);
}

TEST_F(TextureCacheTest, PurgeDropsOnlyTexturesNothingElseHolds) {
    TextureCache* cache = TextureCache::getInstance();
    Texture2D* held = cache->addImage("rgba_2x2.png");
    Texture2D* loose = cache->addImage("gray_3x1.png");
    ASSERT_TRUE(held && loose);
    Sprite* sprite = Sprite::create("rgba_2x2.png");
    ASSERT_NE(sprite, nullptr);
    // The retain carries the sprite through the clearing of the pool. Without it the sprite would
    // go with the pool, and its texture would look unused to the purge below.
    sprite->retain();
    AutoreleasePool::getInstance().clear();

    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureForKey("rgba_2x2.png"), held);
    // getTextureForKey() only looks up and doesn't load: the file is still on disk, yet the answer
    // is null once the entry has been purged.
    EXPECT_EQ(cache->getTextureForKey("gray_3x1.png"), nullptr);
    EXPECT_EQ(cache->getTextureCount(), 1u);

    sprite->release();  // its texture is now held by the cache alone
    cache->removeUnusedTextures();
    EXPECT_EQ(cache->getTextureCount(), 0u);
}

TEST_F(TextureCacheTest, AddsDecodedPicturesUnderAKey) {
    const uint8_t px[4] = {10, 20, 30, 40};
    Image image;
    ASSERT_TRUE(image.initWithRawData(px, 1, 1));
    TextureCache* cache = TextureCache::getInstance();
    // The key is not a file path here, so the entry depends on the text alone. Adding under the
    // same key again returns the first texture, and an empty key is refused with null.
    Texture2D* t = cache->addImage(image, "embedded:particle");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cache->addImage(image, "embedded:particle"), t);
    EXPECT_EQ(cache->getTextureForKey("embedded:particle"), t);
    EXPECT_EQ(cache->addImage(image, ""), nullptr);
}

// Drives frames until the cache has nothing pending (the loader thread needs
// wall time), failing after a generous bound.
void runUntilIdle(int maxFrames = 5000) {
    Director* director = Director::getInstance();
    // The count is checked between frames, so a request made by a callback inside mainLoop() keeps
    // the loop going. With the default bound the sleeps alone add up to at least 5 seconds before
    // it gives up.
    for (int i = 0; i < maxFrames && TextureCache::getInstance()->getPendingAsyncCount() > 0; ++i) {
        director->mainLoop(1.f / 60);
        // Frames without a pause could use up the bound before the loader thread has decoded
        // anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A fatal assertion leaves only this helper; the calling test still runs its remaining checks.
    ASSERT_EQ(TextureCache::getInstance()->getPendingAsyncCount(), 0u) << "loads never completed";
}

// A node whose per-frame update marks the log, to show completions run in
// the timer phase, after the updates of the same frame.
class Marker : public Node {
public:
    ENGINE_CREATE_FUNC(Marker)
    std::vector<std::string>* log = nullptr;
    // Each entry has the form "update@<frame>", the same form the load handlers use, so entries of
    // one frame can be matched by number. The log pointer is not checked, so it has to be set
    // before the first frame runs.
    void update(float) override { log->push_back("update@" + std::to_string(Director::getInstance()->getTotalFrames())); }
};

TEST_F(TextureCacheTest, AsyncLoadsCompleteInRequestOrderOnTheMainThread) {
    TextureCache* cache = TextureCache::getInstance();
    Director* director = Director::getInstance();
    Scene* scene = Scene::create();
    std::vector<std::string> log;
    Marker* marker = Marker::create();
    marker->log = &log;
    scene->addChild(marker);
    marker->scheduleUpdate();
    director->runWithScene(scene);
    // One frame with a zero step goes by before any request, so the marker's scene is in place by
    // the time completions are compared with its updates.
    director->mainLoop(0.f);

    Texture2D* cached = cache->addImage("gray_3x1.png");
    ASSERT_NE(cached, nullptr);
    const std::thread::id mainThread = std::this_thread::get_id();
    // The value 1 stands for "handler not called yet" and is not to be dereferenced. It lets the
    // null checks below tell a handler that received null from one that never ran.
    std::vector<Texture2D*> got(6, reinterpret_cast<Texture2D*>(1));
    std::vector<int> calls(6, 0);
    auto handler = [&](int i, const char* name) {
        // The index and name are copied because they are parameters of the outer lambda and are
        // gone when it returns. What is captured by reference lives in the test body, which
        // outlasts the loads.
        return [&, i, name](Texture2D* t) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            got[static_cast<size_t>(i)] = t;
            ++calls[static_cast<size_t>(i)];
            log.push_back(std::string(name) + "@" + std::to_string(director->getTotalFrames()));
        };
    };

    cache->addImageAsync("rgba_2x2.png", handler(0, "first"));
    EXPECT_EQ(calls[0], 0) << "a picture that is not cached must not complete inside the call";
    cache->addImageAsync("broken.png", handler(1, "undecodable"));
    EXPECT_EQ(calls[1], 0) << "an undecodable picture completes later";
    cache->addImageAsync("missing_picture.png", handler(2, "missing"));
    EXPECT_EQ(calls[2], 1) << "a missing picture completes before the call returns";
    EXPECT_EQ(got[2], nullptr);
    cache->addImageAsync("media/gray_3x1.png", handler(3, "cached"));
    EXPECT_EQ(calls[3], 1) << "a cached picture completes before the call returns";
    EXPECT_EQ(got[3], cached);
    cache->addImageAsync("palette_2x1.png", handler(4, "third"));
    cache->addImageAsync("media/rgba_2x2.png", handler(5, "again"));  // same file as the first, in flight
    // Four of the six requests are left: indexes 0, 1, 4 and 5. The missing and the cached picture
    // completed inside their calls, while the repeated request for the first file counts on its
    // own although it ends in the same texture.
    EXPECT_EQ(cache->getPendingAsyncCount(), 4u);

    runUntilIdle();
    for (int i = 0; i < 100; ++i) director->mainLoop(1.f / 60);  // nothing completes twice
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1, 1, 1, 1}));
    ASSERT_NE(got[0], nullptr);
    EXPECT_EQ(got[0], cache->getTextureForKey("rgba_2x2.png"));
    EXPECT_EQ(got[0]->getPixelRGBA(1, 0), 0x00ff00ffu);
    EXPECT_EQ(got[1], nullptr);
    ASSERT_NE(got[4], nullptr);
    EXPECT_EQ(got[4]->getPixelsWide(), 2);
    EXPECT_EQ(got[5], got[0]);

    // Order of the later completions, each after its frame's updates.
    std::vector<std::string> order;
    for (const std::string& entry : log) {
        std::string name = entry.substr(0, entry.find('@'));
        // Loads that completed inside their call are left out, because they overtake earlier
        // requests: "cached" was asked for fourth but is logged before "first".
        if (name == "update" || name == "missing" || name == "cached") continue;
        order.push_back(name);
        std::string frame = entry.substr(entry.find('@') + 1);
        auto at = std::find(log.begin(), log.end(), entry);
        // Only the part of the log before the completion is searched, and std::find returns the
        // end of that range when nothing matches. An entry "first@5" therefore needs "update@5"
        // ahead of it; one logged afterwards doesn't count.
        EXPECT_NE(std::find(log.begin(), at, "update@" + frame), at) << entry << " ran before the frame's updates";
    }
    EXPECT_EQ(order, (std::vector<std::string>{"first", "undecodable", "third", "again"}));
    EXPECT_FALSE(director->getScheduler()->isScheduled("TextureCache.asyncCompletions", cache))
        << "the completion timer stays registered with nothing pending";
}

TEST_F(TextureCacheTest, LoadsRequestedBeforeTheFirstFrameAndFromACallbackComplete) {
    TextureCache* cache = TextureCache::getInstance();
    Director* director = Director::getInstance();
    std::vector<std::string> done;
    // The game keeps one load in flight and asks for the next from the handler.
    const char* names[] = {"rgba_2x2.png", "gray_3x1.png", "palette_2x1.png"};
    // The function refers to itself by reference so that a handler can start the next load. It has
    // to stay alive until the last handler has run, which runUntilIdle() below sees to.
    std::function<void(int)> next = [&](int i) {
        if (i == 3) return;
        cache->addImageAsync(names[i], [&, i](Texture2D* t) {
            done.push_back(std::string(names[i]) + (t ? "" : ":null"));
            // The next request is made while the cache is still delivering the previous one, so
            // the cache has to accept new requests from inside a callback.
            next(i + 1);
        });
    };
    // The first request goes in before a scene is set or a frame has run, and must still be
    // delivered once frames start.
    next(0);
    director->runWithScene(Scene::create());
    runUntilIdle();
    EXPECT_EQ(done, (std::vector<std::string>{"rgba_2x2.png", "gray_3x1.png", "palette_2x1.png"}));
    EXPECT_EQ(cache->getTextureCount(), 3u);
}

TEST_F(TextureCacheTest, InLockstepEveryLoadCompletesInAKnownFrame) {
    // Without lock-step a load completes in whichever timer phase finds it
    // decoded; with it, in the first timer phase after the request, however
    // slow the decoding: a chain of loads (the loading scene's way) takes one
    // frame per picture, and loads asked for together complete together.
    TextureCache* cache = TextureCache::getInstance();
    Director* director = Director::getInstance();
    cache->setLockstep(true);
    director->runWithScene(Scene::create());
    director->mainLoop(0.f);
    // Frames are counted from here, just before the first request, so "@1" means the first frame
    // after it.
    const unsigned start = director->getTotalFrames();
    std::vector<std::string> done;
    const char* chain[] = {"rgba_2x2.png", "gray_3x1.png", "palette_2x1.png", "broken.png"};
    std::function<void(int)> next = [&](int i) {
        if (i == 4) return;
        cache->addImageAsync(chain[i], [&, i](Texture2D* t) {
            done.push_back(std::string(chain[i]) + (t ? "" : ":null") + "@" +
                           std::to_string(director->getTotalFrames() - start));
            next(i + 1);
        });
    };
    next(0);
    // Four pictures need four frames; the two extra ones would show a handler being called again.
    // The loop has no sleep, so a load can't depend on the decoder happening to be quick.
    for (int i = 0; i < 6; ++i) director->mainLoop(1.f / 60);  // no waiting between frames
    EXPECT_EQ(done, (std::vector<std::string>{"rgba_2x2.png@1", "gray_3x1.png@2", "palette_2x1.png@3",
                                              "broken.png:null@4"}));

    // The cache is emptied because cached pictures would complete inside addImageAsync() and prove
    // nothing about the frame in which waiting loads finish.
    cache->removeAllTextures();
    int together = 0;
    for (const char* name : {"rgba_2x2.png", "gray_3x1.png", "palette_2x1.png"})
        cache->addImageAsync(name, [&](Texture2D* t) { together += t ? 1 : 0; });
    director->mainLoop(1.f / 60);
    EXPECT_EQ(together, 3);
    // The setting stays on the shared cache, so it is switched back before other tests use it.
    cache->setLockstep(false);
}

TEST_F(TextureCacheTest, PurgeDuringALoadLeavesTheLoadAlone) {
    TextureCache* cache = TextureCache::getInstance();
    Director::getInstance()->runWithScene(Scene::create());
    Texture2D* result = nullptr;
    cache->addImageAsync("rgba_2x2.png", [&](Texture2D* t) {
        result = t;
        // The retain keeps the texture alive past the callback, whatever the cache does with its
        // own reference. The release() at the end of the test balances it.
        if (t) t->retain();
    });
    // Both purges run while the request is still pending. They drop entries but not requests,
    // unlike reset(), so the picture is still delivered and ends up in the cache.
    cache->removeUnusedTextures();
    cache->removeAllTextures();
    runUntilIdle();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(cache->getTextureForKey("rgba_2x2.png"), result);
    result->release();
}

TEST_F(TextureCacheTest, ResetDropsPendingRequestsWithoutCallingThem) {
    TextureCache* cache = TextureCache::getInstance();
    Director::getInstance()->runWithScene(Scene::create());
    int calls = 0;
    // Two files take turns over 20 requests, so the queue holds many repeats of the same picture
    // when it is dropped.
    for (int i = 0; i < 20; ++i) cache->addImageAsync(i % 2 ? "rgba_2x2.png" : "gray_3x1.png", [&](Texture2D*) { ++calls; });
    cache->reset();
    EXPECT_EQ(cache->getPendingAsyncCount(), 0u);
    // The pauses give the loader thread time to finish whatever it had begun before the reset. A
    // late result would show up as a handler call or as a texture in the cache.
    for (int i = 0; i < 50; ++i) {
        Director::getInstance()->mainLoop(1.f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(cache->getTextureCount(), 0u);
    // The cache keeps working after a reset.
    Texture2D* t = nullptr;
    cache->addImageAsync("rgba_2x2.png", [&](Texture2D* got) { t = got; });
    runUntilIdle();
    EXPECT_NE(t, nullptr);
}

}  // namespace
