// The logo and loading scenes on the real Director, texture loader and built
// assets: one load per frame and the frog's cover, every entry counted
// whatever its outcome, the finish 1.0 s after the last report, the empty
// list, the purge; the logo's tap, its natural end and its sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/LogoScene.h"
#include "game/screens/VisibleRect.h"
#include "game/screens/WelcomeScene.h"
#include "flow_test_support.h"

using namespace flow_test;
using engine::AudioCall;

namespace {

// Pictures under fresh absolute paths, so none is in the texture cache yet.
class Pictures {
public:
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array. Each object
    // gets a directory of its own, which is what makes the paths new to the cache.
    Pictures() {
        char pattern[] = "/tmp/ribbo_loading_XXXXXX";
        if (char* made = ::mkdtemp(pattern)) m_sDir = made;
    }
    // The files disappear with this object, so a test must keep it in scope until its loads are
    // over.
    ~Pictures() { std::system(("rm -rf '" + m_sDir + "'").c_str()); }
    // Copies one frame of the logo animation under a new name; source 5 picks ostra_logo_0005.png.
    // Different sources give pictures with different content.
    std::string picture(const std::string& name, int source = 1) const {
        char from[128];
        std::snprintf(from, sizeof from, "%s/images/1136x640/scenes/logo/ostra_logo_00%02d.png", RIBBO_ASSET_DIR,
                      source);
        std::string to = m_sDir + "/" + name;
        std::system(("cp '" + std::string(from) + "' '" + to + "'").c_str());
        return to;
    }
    // The file exists and can be read but holds no image data, so a load fails at decoding instead
    // of at opening.
    std::string text(const std::string& name) const {
        std::string to = m_sDir + "/" + name;
        std::ofstream(to) << "this is no picture";
        return to;
    }
    // Only builds the path; nothing is created there.
    std::string missing(const std::string& name) const { return m_sDir + "/" + name; }

private:
    std::string m_sDir;
};

// The clock here moves only through tick(). The helpers frame(), frames() and runUntil() leave it
// alone, so a test that compares times has to drive its frames with tick().
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        setUpPackage();
        resetEngine();
    }
    void TearDown() override { resetEngine(); }

    // A loading scene as the first scene, with a finish step that notes the
    // time (sum of frame times) at which it ran.
    LoadingScene* startLoading(std::vector<std::string> files) {
        LoadingScene* scene = LoadingScene::create();
        EXPECT_NE(scene, nullptr);
        if (!scene) return nullptr;
        // The finish step writes into the fixture through this, and it is set before the scene
        // starts running.
        scene->setLoadingParam(std::move(files), [this] {
            ++finishCalls;
            finishTime = clock;
        });
        director()->runWithScene(scene);
        return scene;
    }
    void tick() {
        // The frame runs before the clock advances, so a finish inside the frame notes the time at
        // its start, while a test reading the clock after tick() sees its end. With a report seen
        // after tick 10 and a finish during tick 75, the times are 10 and 74 frames.
        frame();
        clock += kDt;
    }

    int finishCalls = 0;
    // Stays at -1 until the finish step has run.
    double finishTime = -1.0;
    double clock = 0.0;
};

// Each frame the test works out how many loads were issued so far and samples the cover when that
// number grows. It also notes the time of the fourth report, to measure the wait before the
// finish.
TEST_F(Screens, FourFilesFillTheFrogOneLoadPerFrameAndFinishOneSecondAfterTheLastReport) {
    Pictures pictures;
    std::vector<std::string> files;
    for (int i = 1; i <= 4; ++i) files.push_back(pictures.picture("p" + std::to_string(i) + ".png", i));
    LoadingScene* scene = startLoading(files);
    ASSERT_NE(scene, nullptr);

    std::vector<float> coverScales;  // the cover's vertical scale as each load is issued
    double lastReport = -1.0;
    int previousCount = 0;
    int previousIssued = 0;
    // The limit of 400 frames turns a stuck load into a failed assertion instead of an endless
    // loop.
    for (int i = 0; i < 400 && finishCalls == 0; ++i) {
        tick();
        const int count = scene->getLoadedCount();
        // Issued loads are those that reported plus the one in flight: two reported and one
        // loading makes three.
        const int issued = count + (scene->isLoading() ? 1 : 0);
        ASSERT_LE(issued - previousIssued, 1) << "at most one new load per frame";
        // The cover shows the share still to load at the moment of issue: before the third of four
        // files two have reported, so its scale is 1 - 2/4 = 0.5.
        if (issued > previousIssued) coverScales.push_back(scene->getBlankFrog()->getScaleY());
        // Only the step from three to four is noted, so later frames do not move the starting
        // point of the wait.
        if (count == 4 && previousCount == 3) lastReport = clock;
        if (count < 4) {
            EXPECT_FALSE(scene->getFullFrog()->isVisible());
        }
        EXPECT_FLOAT_EQ(scene->getBlankFrog()->getScaleX(), 1.f);
        previousCount = count;
        previousIssued = issued;
    }
    ASSERT_EQ(finishCalls, 1);
    ASSERT_EQ(coverScales.size(), 4u);
    const float expected[] = {1.f, 0.75f, 0.5f, 0.25f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(coverScales[static_cast<std::size_t>(i)], expected[i]) << i;
    EXPECT_TRUE(scene->getFullFrog()->isVisible());
    EXPECT_FLOAT_EQ(scene->getFullFrog()->getScaleX(), 1.f) << "the pop ends at scale 1";
    // The pop and the wait take 1.0 s; the sequence starts in the first
    // frames after the report.
    EXPECT_GE(finishTime - lastReport, 1.0 - 1e-3);
    // Two frames of slack cover the late start of the sequence, and the extra half absorbs
    // rounding.
    EXPECT_LE(finishTime - lastReport, 1.0 + 2.5 * kDt);

    // Keeps the scene running well past the finish, so a second call would be counted.
    frames(120);
    EXPECT_EQ(finishCalls, 1) << "the finish runs once";
}

TEST_F(Screens, ACachedEntryCompletesAtOnceAndTheNextIsIssuedTheFollowingFrame) {
    Pictures pictures;
    const std::string cached = pictures.picture("cached.png", 5);
    const std::string fresh = pictures.picture("fresh.png", 6);
    // startLoading() calls setLoadingParam(), which purges unused textures. The picture is put in
    // the cache only after that, or the purge would drop it again.
    LoadingScene* scene = startLoading({cached, fresh});
    ASSERT_NE(scene, nullptr);
    // Held by this test, so the loading scene's purge keeps it.
    engine::Texture2D* held = engine::TextureCache::getInstance()->addImage(cached);
    ASSERT_NE(held, nullptr);
    // Paired with the release at the end of the test; in between the texture has an owner besides
    // the cache.
    held->retain();

    // Stops at the first frame that shows any sign of the first entry, reported or in flight. The
    // two checks below then tell an immediate completion from a load still waiting.
    ASSERT_TRUE(runUntil([&] { return scene->getLoadedCount() >= 1 || scene->isLoading(); }, 10));
    EXPECT_EQ(scene->getLoadedCount(), 1) << "the cached picture reported back in the frame it was issued";
    EXPECT_FALSE(scene->isLoading());
    // Next frame: the second entry is issued (and may even be done).
    director()->mainLoop(kDt);
    // A quick load may report within the frame that issued it, so both states are right.
    EXPECT_TRUE(scene->isLoading() || scene->getLoadedCount() == 2);
    // One of two entries had reported when the second was issued, so 1 - 1/2 = 0.5. The scale is
    // the one set at the issue, even if the second has reported since.
    EXPECT_FLOAT_EQ(scene->getBlankFrog()->getScaleY(), 0.5f);
    ASSERT_TRUE(runUntil([&] { return finishCalls == 1; }, 200));
    held->release();
}

TEST_F(Screens, EveryEntryCountsWhateverItsOutcome) {
    Pictures pictures;
    // In order: a path with no file, text under a picture's name, a file that is not a picture by
    // its extension, a relative path that does not exist, and a real picture. The good one comes
    // last, so the list has to get past every failure to reach it.
    const std::vector<std::string> files = {pictures.missing("gone.png"), pictures.text("words.png"),
                                            pictures.text("notes.json"), "layers/not/there.png",
                                            pictures.picture("real.png", 7)};
    LoadingScene* scene = startLoading(files);
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(runUntil([&] { return finishCalls == 1; }, 400));
    // All five count, though only one produced a picture; a failure that did not count would keep
    // the finish from coming.
    EXPECT_EQ(scene->getLoadedCount(), 5);
    EXPECT_FALSE(scene->isLoading());
}

TEST_F(Screens, AnEmptyListCountsAsFullyLoaded) {
    LoadingScene* scene = startLoading({});
    ASSERT_NE(scene, nullptr);
    tick();  // the scene enters
    double firstUpdate = -1.0;
    // The full frog's appearance marks the moment the scene takes the list as loaded, as there is
    // no report to time from.
    for (int i = 0; i < 200 && finishCalls == 0; ++i) {
        tick();
        if (firstUpdate < 0 && scene->getFullFrog()->isVisible()) firstUpdate = clock;
    }
    ASSERT_EQ(finishCalls, 1);
    EXPECT_GE(firstUpdate, 0.0);
    // The start is read after its tick and the finish during one, so the two readings alone differ
    // by a frame; the slack covers that and the start of the sequence.
    EXPECT_NEAR(finishTime - firstUpdate, 1.0, 2.5 * kDt);
    frames(120);
    EXPECT_EQ(finishCalls, 1);
}

// A scene that was not given parameters must not be taken for one with an empty list, which would
// show the full frog and finish.
TEST_F(Screens, ACreatedSceneWithoutWorkWaits) {
    LoadingScene* scene = LoadingScene::create();
    ASSERT_NE(scene, nullptr);
    director()->runWithScene(scene);
    frames(120);
    EXPECT_FALSE(scene->getFullFrog()->isVisible());
    EXPECT_FALSE(scene->isFinishing());
}

TEST_F(Screens, TheParametersPurgeUnusedTexturesBeforeTheFirstLoad) {
    Pictures pictures;
    const std::string unused = pictures.picture("unused.png", 8);
    const std::string kept = pictures.picture("kept.png", 9);
    engine::TextureCache* cache = engine::TextureCache::getInstance();
    // Loading straight into the cache leaves a texture that nothing else uses, the kind the purge
    // must drop.
    ASSERT_NE(cache->addImage(unused), nullptr);
    engine::Sprite* holder = engine::Sprite::create(kept);
    ASSERT_NE(holder, nullptr);
    // The sprite, and with it its hold on the texture, must last through the checks whatever the
    // autorelease pool does.
    holder->retain();
    LoadingScene* scene = LoadingScene::create();
    ASSERT_NE(scene, nullptr);
    // The purge happens inside this call; the scene does not have to be running.
    scene->setLoadingParam({}, [] {});
    EXPECT_EQ(cache->getTextureForKey(unused), nullptr) << "nothing used it";
    EXPECT_NE(cache->getTextureForKey(kept), nullptr) << "a sprite still shows it";
    EXPECT_NE(cache->getTextureForKey("scenes/loading/frog.png"), nullptr) << "the loading scene's own frog";
    holder->release();
}

TEST_F(Screens, LayoutOfTheLoadingScene) {
    LoadingScene* scene = LoadingScene::create();
    ASSERT_NE(scene, nullptr);
    const engine::Vec2 centre = VisibleRect::center();
    const engine::Sprite* cover = scene->getBlankFrog();
    const engine::Sprite* full = scene->getFullFrog();
    // With a height of 0 the position checks below could pass without a picture.
    ASSERT_GT(cover->getContentSize().height, 0.f) << "the cover picture was found";
    // Anchored at its top edge, the cover shrinks upwards when its vertical scale drops: the top
    // stays put and the bottom rises.
    EXPECT_EQ(cover->getAnchorPoint(), engine::Vec2(0.5f, 1.f));
    EXPECT_FLOAT_EQ(cover->getPosition().x, centre.x);
    EXPECT_FLOAT_EQ(cover->getPosition().y, centre.y + 80.f + cover->getContentSize().height);
    // Half the height where the cover uses all of it: for pictures 200 high the cover sits at +280
    // and the full frog at +180, so with a centred anchor both span +80 to +280.
    EXPECT_FLOAT_EQ(full->getPosition().y, centre.y + 80.f + full->getContentSize().height / 2.f);
    EXPECT_FALSE(full->isVisible());
}

// ---- logo ------------------------------------------------------------------

template <class T>
bool running() {
    // With no running scene the cast yields null, so the answer is false for every type.
    return dynamic_cast<T*>(director()->getRunningScene()) != nullptr;
}

// The kinds of scene the Director runs, one entry per change.
std::vector<std::string> sceneTrail(int frameCount) {
    std::vector<std::string> trail;
    // Only compared, not dereferenced, so it may point to a scene that has already been destroyed.
    const engine::Scene* last = nullptr;
    for (int i = 0; i < frameCount; ++i) {
        frame();
        const engine::Scene* now = director()->getRunningScene();
        if (now == last) continue;
        last = now;
        if (running<LogoScene>()) trail.push_back("logo");
        else if (running<LoadingScene>()) trail.push_back("loading");
        else if (running<WelcomeScene>()) trail.push_back("welcome");
        else trail.push_back("other");
    }
    return trail;
}

TEST_F(Screens, LogoRunsItsAnimationThenGoesToTheWelcomePreload) {
    // The sound switch does not silence the logo.
    MusicManager::getInstance()->setIsPlayMusic(false);
    LogoScene* logo = LogoScene::create();
    ASSERT_NE(logo, nullptr);
    director()->runWithScene(logo);
    frame();
    ASSERT_TRUE(running<LogoScene>());
    // An index into the audio log, negative when no such call was made, so it is checked before it
    // is used.
    const int played = findAudio(AudioCall::Kind::PLAY_EFFECT, "music/logo.mp3");
    ASSERT_GE(played, 0) << engine::AudioEngine::getInstance()->describeLog();
    const AudioCall& sound = audioLog()[static_cast<std::size_t>(played)];
    EXPECT_FALSE(sound.loop);
    EXPECT_FLOAT_EQ(sound.pitch, 1.f);
    EXPECT_FLOAT_EQ(sound.pan, 0.f);
    EXPECT_FLOAT_EQ(sound.gain, 1.f);
    EXPECT_FALSE(sound.fullPath.empty()) << "found in the audio folder";
    EXPECT_EQ(logo->getLogo()->getPosition(), VisibleRect::center());
    frame();  // the animation's first step
    EXPECT_GT(logo->getLogo()->getContentSize().width, 0.f) << "the first frame shows";

    // 72 frames of 0.04 s: 2.88 s, then the switch.
    int switchedAt = -1;
    // Counts frames since the one that entered the scene: that one is 0, the animation's first
    // step was 1, so the loop goes on at 2.
    for (int i = 2; i <= 240 && switchedAt < 0; ++i) {
        frame();
        if (running<LoadingScene>()) switchedAt = i;
    }
    // 72 * 0.04 = 2.88 s; three frames of slack allow for the start and for the switch taking
    // effect at a frame boundary.
    EXPECT_NEAR(switchedAt * kDt, 2.88, 3 * kDt);
    EXPECT_EQ(director()->getEventDispatcher()->getListenerCount(), 0u) << "the logo's listener left with it";
    // The switch belongs to a singleton and would stay off for later tests.
    MusicManager::getInstance()->setIsPlayMusic(true);
}

TEST_F(Screens, ATapSkipsTheLogoAndItsAnimationEndThenDoesNothing) {
    LogoScene* logo = LogoScene::create();
    ASSERT_NE(logo, nullptr);
    director()->runWithScene(logo);
    frames(10);
    ASSERT_TRUE(running<LogoScene>());
    // Touches are queued and reach the scene in the next frame, so both phases of the tap arrive
    // together.
    director()->queueTouch(engine::TouchPhase::BEGAN, engine::Vec2(50.f, 50.f));
    director()->queueTouch(engine::TouchPhase::ENDED, engine::Vec2(50.f, 50.f));
    // Without the host the welcome preload list is empty: loading, then welcome
    // about a second later; nothing follows, though the logo's 2.88 s pass.
    const std::vector<std::string> trail = sceneTrail(400);
    // The trail has no leading "logo", so the switch must be done by the end of the first frame
    // after the tap. If the animation's end still acted, another "loading" would follow.
    const std::vector<std::string> expected = {"loading", "welcome"};
    EXPECT_EQ(trail, expected);
}

}  // namespace
