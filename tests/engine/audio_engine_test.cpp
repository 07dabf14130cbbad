// The audio engine: the call log games assert on, effect ids, music state,
// name resolution through the search paths, and the pluggable backend.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "MediaTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/platform/FileUtils.h"

using namespace engine;
using Kind = AudioCall::Kind;

namespace {

// SetUp and TearDown both reset the engine singleton, because it outlives a test and would
// otherwise carry log entries, playing effects or music into the next one.
class AudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = mediatest::scratchDir("audio");
        // The single quotes keep a root path with spaces in one piece. Asserting on the exit
        // status ends the set-up here instead of letting later lookups fail for a puzzling reason.
        ASSERT_EQ(std::system(("mkdir -p '" + root + "/audio/music' '" + root + "/audio/sound'").c_str()), 0);
        // The files hold plain text. Name resolution needs them to exist, and the tests here
        // decode no sound.
        for (const char* f : {"audio/music/bgm_forest.mp3", "audio/music/bgm_welcome.mp3", "audio/sound/click.mp3",
                              "audio/sound/spring.mp3"})
            mediatest::writeFile(root + "/" + f, "ID3 not really sound");
        FileUtils::getInstance().setDefaultResourceRootPath(root);
        // The search path sits between the root and the name a test passes, so
        // "music/bgm_forest.mp3" is found at root + "/audio/music/bgm_forest.mp3".
        FileUtils::getInstance().setSearchPaths({"audio/"});
        AudioEngine::getInstance()->reset();
    }
    void TearDown() override { AudioEngine::getInstance()->reset(); }
    std::string root;
};

TEST_F(AudioTest, TheLogRecordsEveryCallInOrderWithItsArguments) {
    AudioEngine* audio = AudioEngine::getInstance();
    audio->playBackgroundMusic("music/bgm_forest.mp3", true);
    audio->setBackgroundMusicVolume(0.4f);
    // Ids are handed out at run time, so both are kept for the expected rows below instead of
    // being written as constants.
    unsigned loopId = audio->playEffect("sound/spring.mp3", true, 1.f, 0.f, 1.f);
    unsigned oneShot = audio->playEffect("sound/click.mp3");
    audio->stopEffect(loopId);
    audio->stopAllEffects();
    audio->stopBackgroundMusic();
    audio->preloadEffect("sound/click.mp3");

    const auto& log = audio->getLog();
    // This has to be an ASSERT: the loop below runs over the log's size and indexes the eight
    // expected rows, so a longer log would read past the array.
    ASSERT_EQ(log.size(), 8u) << audio->describeLog();
    // The path is the name as the caller gave it, not the resolved one, and is empty for calls
    // that name no file. An id of 0 marks calls that concern no single effect, preloading
    // included.
    struct Expect {
        Kind kind;
        const char* path;
        bool loop;
        unsigned id;
    } expected[] = {
        {Kind::PLAY_MUSIC, "music/bgm_forest.mp3", true, 0}, {Kind::SET_MUSIC_VOLUME, "", false, 0},
        {Kind::PLAY_EFFECT, "sound/spring.mp3", true, loopId}, {Kind::PLAY_EFFECT, "sound/click.mp3", false, oneShot},
        {Kind::STOP_EFFECT, "", false, loopId},                 {Kind::STOP_ALL_EFFECTS, "", false, 0},
        {Kind::STOP_MUSIC, "", false, 0},                       {Kind::PRELOAD_EFFECT, "sound/click.mp3", false, 0},
    };
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].kind, expected[i].kind);
        EXPECT_EQ(log[i].path, expected[i].path);
        EXPECT_EQ(log[i].loop, expected[i].loop);
        EXPECT_EQ(log[i].id, expected[i].id);
    }
    EXPECT_EQ(log[0].fullPath, root + "/audio/music/bgm_forest.mp3");
    EXPECT_FLOAT_EQ(log[1].volume, 0.4f);
    EXPECT_FLOAT_EQ(log[2].pitch, 1.f);
    EXPECT_FLOAT_EQ(log[2].pan, 0.f);
    EXPECT_FLOAT_EQ(log[2].gain, 1.f);
    // Entry 6 is the stopBackgroundMusic() call without an argument, so this pins the default: the
    // data is kept.
    EXPECT_FALSE(log[6].releaseData);
    EXPECT_NE(audio->describeLog().find("PLAY_EFFECT sound/spring.mp3 loop=1"), std::string::npos);

    audio->clearLog();
    EXPECT_TRUE(audio->getLog().empty());
}

TEST_F(AudioTest, ALogNeverClearedStaysBoundedAndKeepsTheNewestCalls) {
    AudioEngine* audio = AudioEngine::getInstance();
    unsigned last = 0;
    // Three times the limit makes the log overflow more than once. The size is checked after each
    // call, since a check at the end would miss a log that grew too far in between.
    for (std::size_t i = 0; i < 3 * AudioEngine::kLogLimit; ++i) {
        last = audio->playEffect("sound/click.mp3");
        ASSERT_LE(audio->getLog().size(), AudioEngine::kLogLimit);
    }
    const auto& log = audio->getLog();
    // The lower bound is half the limit, which leaves the engine free to drop old entries in
    // batches rather than one by one.
    ASSERT_GE(log.size(), AudioEngine::kLogLimit / 2);
    EXPECT_EQ(log.back().id, last) << "the newest call is the last one";
    // The loop above makes nothing but successful playEffect calls, so neighbouring entries must
    // have ids that differ by exactly one. A lost or swapped entry would break the chain.
    for (std::size_t i = 1; i < log.size(); ++i) ASSERT_EQ(log[i].id, log[i - 1].id + 1) << "in call order, no gaps";
}

TEST_F(AudioTest, EffectIdsAreNonZeroNeverReusedAndStopsTakeEffectAtOnce) {
    AudioEngine* audio = AudioEngine::getInstance();
    std::vector<unsigned> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(audio->playEffect("sound/click.mp3"));
    audio->reset();  // even a reset does not hand out an id twice
    // Loops are requested for i = 0, 2 and 4, so ids[5], the first id after the reset, belongs to
    // a looping effect that cannot end by itself.
    for (int i = 0; i < 5; ++i) ids.push_back(audio->playEffect("sound/click.mp3", i % 2 == 0));
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i], 0u);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]);
    }
    HeadlessAudioBackend* backend = audio->getHeadlessBackend();
    ASSERT_NE(backend, nullptr);
    // Ten effects were started, but the reset dropped the first five.
    EXPECT_EQ(backend->getPlayingEffectCount(), 5u);
    EXPECT_TRUE(audio->isEffectPlaying(ids[5]));
    audio->stopEffect(ids[5]);
    EXPECT_FALSE(audio->isEffectPlaying(ids[5]));
    audio->stopEffect(ids[5]);  // already stopped: nothing happens
    audio->stopEffect(0);       // "none": nothing happens
    // One real stop out of five leaves four. The repeated stop and the stop of id 0 must not lower
    // the count again.
    EXPECT_EQ(backend->getPlayingEffectCount(), 4u);

    // Sound switched off: the click starts and stops at once with all effects.
    unsigned click = audio->playEffect("sound/click.mp3");
    audio->stopAllEffects();
    EXPECT_FALSE(audio->isEffectPlaying(click));
    EXPECT_EQ(backend->getPlayingEffectCount(), 0u);
}

TEST_F(AudioTest, MissingFilesAnswerNoIdAndPlayNothing) {
    AudioEngine* audio = AudioEngine::getInstance();
    EXPECT_EQ(audio->playEffect("sound/none.mp3"), 0u);
    EXPECT_EQ(audio->playEffect(""), 0u);
    audio->playBackgroundMusic("music/none.mp3");
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    // Failed plays are logged too: two effects and one music call give three entries. An empty
    // fullPath with id 0 is how a game can tell a missing file from the log.
    ASSERT_EQ(audio->getLog().size(), 3u);
    EXPECT_TRUE(audio->getLog()[0].fullPath.empty());
    EXPECT_EQ(audio->getLog()[0].id, 0u);
    EXPECT_EQ(audio->getHeadlessBackend()->getPlayingEffectCount(), 0u);
}

TEST_F(AudioTest, MusicIsOneStreamWhoseVolumePersists) {
    AudioEngine* audio = AudioEngine::getInstance();
    HeadlessAudioBackend* backend = audio->getHeadlessBackend();
    // The volume is set before any music exists, so the checks below show that it survives both
    // the start of a track and the change to another.
    audio->setBackgroundMusicVolume(0.4f);
    audio->playBackgroundMusic("music/bgm_welcome.mp3");
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->playBackgroundMusic("music/bgm_forest.mp3");
    EXPECT_EQ(backend->getMusicPath(), root + "/audio/music/bgm_forest.mp3");
    EXPECT_FLOAT_EQ(audio->getBackgroundMusicVolume(), 0.4f);
    EXPECT_FLOAT_EQ(backend->getMusicVolume(), 0.4f);
    // The same file again restarts it (a second play is logged, still one stream).
    audio->playBackgroundMusic("music/bgm_forest.mp3");
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    audio->stopBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_FALSE(backend->getMusicPath().empty()) << "a plain stop keeps the data";
    // Releasing must work on music that is already stopped, since the plain stop above came first.
    audio->stopBackgroundMusic(true);
    EXPECT_TRUE(backend->getMusicPath().empty());

    // Values outside 0 to 1 are clamped: 1.5 gives 1 and -0.2 gives 0. NaN needs its own row
    // because it compares false with everything, so a plain range check can let it through; it
    // must become 0.
    const std::pair<float, float> volumes[] = {{1.5f, 1.f}, {-0.2f, 0.f}, {std::nanf(""), 0.f}, {0.25f, 0.25f}};
    for (const auto& v : volumes) {
        audio->setBackgroundMusicVolume(v.first);
        EXPECT_FLOAT_EQ(audio->getBackgroundMusicVolume(), v.second);
    }
    audio->preloadEffect("sound/spring.mp3");
    // The engine takes the short name, while the backend is asked with the resolved path, as it
    // deals in full paths.
    EXPECT_TRUE(backend->isPreloaded(root + "/audio/sound/spring.mp3"));
    audio->unloadEffect("sound/spring.mp3");
    EXPECT_FALSE(backend->isPreloaded(root + "/audio/sound/spring.mp3"));
}

// Writes the calls it receives as short text lines into a vector owned by the test, which must
// outlive the backend. Preloads and unloads leave no line.
class RecordingBackend : public AudioBackend {
public:
    explicit RecordingBackend(std::vector<std::string>* calls) : m_calls(calls) {}
    void playMusic(const std::string& p, bool loop) override { add("music " + p + (loop ? " loop" : "")); }
    void stopMusic(bool) override { add("stop music"); }
    // The cast cuts off the fraction. The 0.5 used below is exact in binary, so it gives "volume
    // 50" without rounding trouble.
    void setMusicVolume(float v) override { add("volume " + std::to_string(static_cast<int>(v * 100))); }
    bool isMusicPlaying() const override { return false; }
    void playEffect(unsigned id, const std::string&, bool, float, float, float) override { add("effect " + std::to_string(id)); }
    void stopEffect(unsigned id) override { add("stop " + std::to_string(id)); }
    void stopAllEffects() override { add("stop all"); }
    void preloadEffect(const std::string&) override {}
    void unloadEffect(const std::string&) override {}
    bool isEffectPlaying(unsigned) const override { return false; }

private:
    void add(const std::string& s) { m_calls->push_back(s); }
    std::vector<std::string>* m_calls;
};

TEST_F(AudioTest, ABackendReceivesResolvedCallsAndTheLogFollowsTheBackend) {
    AudioEngine* audio = AudioEngine::getInstance();
    std::vector<std::string> calls;
    // Set before the backend is swapped in, yet "volume 50" is expected as its first call:
    // setBackend hands the current volume on to the newcomer.
    audio->setBackgroundMusicVolume(0.5f);
    audio->setBackend(std::make_unique<RecordingBackend>(&calls));
    EXPECT_FALSE(audio->isLogEnabled());
    EXPECT_EQ(audio->getHeadlessBackend(), nullptr);
    audio->playBackgroundMusic("music/bgm_forest.mp3");
    unsigned id = audio->playEffect("sound/click.mp3");
    audio->playEffect("sound/none.mp3");  // never reaches the backend
    audio->stopEffect(id);
    audio->stopEffect(0);
    audio->stopAllEffects();
    // The music line ends in "loop" although the call passed no flag, so looping is the default.
    // The missing file and stopEffect(0) leave no line at all.
    EXPECT_EQ(calls, (std::vector<std::string>{"volume 50", "music " + root + "/audio/music/bgm_forest.mp3 loop",
                                               "effect " + std::to_string(id), "stop " + std::to_string(id),
                                               "stop all"}));
    // The recorder points at the local vector, which is gone before TearDown runs, so it is
    // replaced while the vector still exists. Passing null brings back the headless backend and
    // its log.
    audio->setBackend(nullptr);
    EXPECT_NE(audio->getHeadlessBackend(), nullptr);
    EXPECT_TRUE(audio->isLogEnabled());
}

}  // namespace
