// Loading several pictures at once (decoded side by side) gives exactly what
// loading them one by one gives: the same textures, pixels and cache entries,
// in the caller's order, with misses and broken files answered null.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MediaTestSupport.h"
#include "engine/media/Animation.h"
#include "engine/media/Image.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"

using namespace engine;

namespace {

// Loads the same list of names twice, first with one addImage call per name and then with a single
// addImages call, and compares the answers position by position. The pictures are generated into a
// scratch folder with differing widths and contents, so an answer in the wrong place shows up.
// Results are copied into plain values before the cache is reset, because the second load starts
// from an emptied cache. The animation test makes the same comparison one level up, on the frames
// built from a list of files.
class BatchLoad : public mediatest::MediaTest {
protected:
    // Pictures of different sizes and contents in a scratch folder.
    std::vector<std::string> writePictures(const std::string& dir, int count) {
        std::vector<std::string> paths;
        for (int n = 0; n < count; ++n) {
            // Widths grow by one per picture, so no two share a size; heights stay between 2 and
            // 6, for example n = 2 gives 5 x 6.
            const int w = 3 + n, h = 2 + (n * 7) % 5;
            std::vector<uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
            // The cast keeps the low byte, so the pattern wraps at 256, and n shifts its start:
            // picture 1 begins with 17. Alpha varies along with the colours.
            for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31 + n * 17);
            Image image;
            EXPECT_TRUE(image.initWithRawData(rgba.data(), w, h));
            std::string path = dir + "/pic_" + std::to_string(n) + ".png";
            EXPECT_TRUE(image.saveToFile(path));
            paths.push_back(path);
        }
        return paths;
    }
    // Holds copies rather than texture pointers, so a description made before the cache reset can
    // still be compared after it.
    struct Seen {
        bool loaded;
        int w, h;
        std::vector<uint8_t> pixels;
        std::string key;
        bool operator==(const Seen& o) const {
            return loaded == o.loaded && w == o.w && h == o.h && pixels == o.pixels && key == o.key;
        }
    };
    static std::vector<Seen> describe(const std::vector<Texture2D*>& textures) {
        std::vector<Seen> seen;
        for (Texture2D* t : textures) {
            if (!t) {
                // A null answer keeps its place as a fixed entry, so a miss must occur at the same
                // position in both lists.
                seen.push_back({false, 0, 0, {}, ""});
                continue;
            }
            seen.push_back({true, t->getPixelsWide(), t->getPixelsHigh(), t->getPixels(), t->getPath()});
        }
        return seen;
    }
};

TEST_F(BatchLoad, AnswersWhatLoadingOneByOneAnswers) {
    const std::string dir = mediatest::scratchDir("batch");
    // The generated pictures take indexes 0 to 8. The names added below follow as 9 (second
    // spelling of 2), 10 (missing), 11 (broken), 12 (search path) and 13 (repeat of 4).
    std::vector<std::string> names = writePictures(dir, 9);
    // Two spellings of one picture, a miss, a broken file, a search-path name,
    // and a picture listed twice.
    names.push_back(dir + "/./pic_2.png");
    names.push_back("no_such_picture.png");
    names.push_back("broken.png");
    names.push_back("rgba_2x2.png");
    names.push_back(names[4]);

    TextureCache* cache = TextureCache::getInstance();
    std::vector<Texture2D*> oneByOne;
    for (const std::string& n : names) oneByOne.push_back(cache->addImage(n));
    // Must run before reset(), while the textures the pointers refer to are still held by the
    // cache.
    const std::vector<Seen> expected = describe(oneByOne);
    const std::size_t expectedCount = cache->getTextureCount();
    cache->reset();

    // One picture already cached: it is answered as is, not loaded again.
    Texture2D* early = cache->addImage(names[0]);
    ASSERT_NE(early, nullptr);
    std::vector<Texture2D*> batch = cache->addImages(names);
    ASSERT_EQ(batch.size(), names.size());
    // Compares the pointer itself: an equal copy loaded again would not do.
    EXPECT_EQ(batch[0], early);
    EXPECT_EQ(describe(batch), expected);
    EXPECT_EQ(cache->getTextureCount(), expectedCount);
    EXPECT_EQ(batch[9], batch[2]) << "two spellings share one texture";
    EXPECT_EQ(batch[13], batch[4]);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (batch[i]) {
            // Asking again by name must find the batch's own texture, which shows that the batch
            // stored its results under the keys single loads look up.
            EXPECT_EQ(cache->addImage(names[i]), batch[i]) << names[i];
        }
    }

    EXPECT_TRUE(cache->addImages({}).empty());
}

TEST_F(BatchLoad, AnimationFramesFromManyFilesSkipTheBadOnes) {
    const std::string dir = mediatest::scratchDir("batch_anim");
    std::vector<std::string> names = writePictures(dir, 6);
    // A bad file in the middle as well as one at the end: frames after the gap must close up
    // without losing their order. Eight names then leave six frames.
    names.insert(names.begin() + 2, "broken.png");
    names.push_back("no_such_picture.png");
    Animation* animation = Animation::create();
    animation->addSpriteFramesWithFiles(names);
    ASSERT_EQ(animation->getFrames().size(), 6u);
    Animation* single = Animation::create();
    for (const std::string& n : names) single->addSpriteFrameWithFile(n);
    ASSERT_EQ(single->getFrames().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SpriteFrame* a = animation->getFrames()[i]->getSpriteFrame();
        SpriteFrame* b = single->getFrames()[i]->getSpriteFrame();
        // Both animations draw on the shared cache, so equal order means identical texture
        // pointers, not just equal pixels.
        EXPECT_EQ(a->getTexture(), b->getTexture()) << i;
        EXPECT_EQ(a->getRect().size.width, b->getRect().size.width) << i;
        EXPECT_EQ(a->getRect().size.height, b->getRect().size.height) << i;
    }
}

}  // namespace
