// The SDL2_mixer backend on the dummy audio driver: real MP3 files (encoded
// here with lame) play as music and as effects, loop, stop, keep their ids, and
// reach the mix with their gain and pan; with no device the engine falls back
// to silence with one warning.

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/platform/FileUtils.h"
#include "engine/present/SdlAudioBackend.h"

using namespace engine;

namespace {

// A mono 16-bit 44.1 kHz sine, as a WAV file.
void writeSineWav(const std::string& path, double seconds) {
    // The tone becomes 6615 samples for 0.15 s, which is 13230 data bytes. The RIFF size is 36 +
    // 13230 = 13266, as it counts everything after its own eight bytes.
    const int rate = 44100;
    const auto n = static_cast<uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    // The fields are written straight from memory. WAV numbers are little-endian, so this relies
    // on a host with that byte order.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4); u32(36 + n * 2); out.write("WAVE", 4);
    out.write("fmt ", 4); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    out.write("data", 4); u32(n * 2);
    for (uint32_t i = 0; i < n; ++i) {
        // The amplitude of 12000 stays well inside the 16-bit limit of 32767, so the tone is not
        // clipped before encoding.
        const auto s = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        u16(static_cast<uint16_t>(s));
    }
}

// Sums of |sample| per side of the final mix, fed by the mixer's post-mix hook.
std::atomic<long long> g_left{0}, g_right{0};
// SDL_mixer calls this from the audio thread, hence the atomic totals; each buffer is summed
// locally and added once. len is in bytes, so 8 bytes are four samples, read as two left and right
// pairs. The stream must be 16-bit stereo for this split to hold.
void postMix(void*, Uint8* stream, int len) {
    const auto* s = reinterpret_cast<const int16_t*>(stream);
    long long l = 0, r = 0;
    for (int i = 0; i + 1 < len / 2; i += 2) {
        l += std::abs(s[i]);
        r += std::abs(s[i + 1]);
    }
    g_left += l;
    g_right += r;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return done();
}

class SdlAudioTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/ribbo_present_audio_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        s_sDir = dir;
        writeSineWav(s_sDir + "/tone.wav", 0.15);
        const std::string cmd = "lame --quiet -b 64 '" + s_sDir + "/tone.wav' '" + s_sDir + "/tone.mp3'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "lame must be installed";
    }
    static void TearDownTestSuite() { std::system(("rm -rf '" + s_sDir + "'").c_str()); }

    void SetUp() override {
        // Set again for every test, and before any device is opened, because one test below
        // replaces it with a driver that does not exist.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // With the folder on the search path, tests can play the bare name "tone.mp3" while the
        // backend reports the full path that mp3() returns.
        FileUtils::getInstance().addSearchPath(s_sDir + "/", true);
        AudioEngine::getInstance()->reset();
    }
    void TearDown() override {
        // The hook is taken out before the reset closes the device, so it does not go on counting
        // into the totals.
        Mix_SetPostMix(nullptr, nullptr);
        AudioEngine::getInstance()->reset();  // closes the device
    }
    static std::string mp3() { return s_sDir + "/tone.mp3"; }
    // Opens the mixer backend and hands it to the engine; answers it.
    SdlAudioBackend* install() {
        std::string why;
        auto backend = SdlAudioBackend::open(&why);
        if (!backend) ADD_FAILURE() << "the dummy driver should open: " << why;
        // The plain pointer is taken before the move, since the engine owns the backend
        // afterwards. It stays usable only until the engine resets or gets another backend. If
        // opening fails, the failure is recorded and null is returned, which callers assert on.
        SdlAudioBackend* raw = backend.get();
        AudioEngine::getInstance()->setBackend(std::move(backend));
        return raw;
    }
    static std::string s_sDir;
};
std::string SdlAudioTest::s_sDir;

TEST_F(SdlAudioTest, MusicPlaysOnceOrLoopsAndStops) {
    SdlAudioBackend* backend = install();
    ASSERT_NE(backend, nullptr);
    AudioEngine* audio = AudioEngine::getInstance();

    audio->playBackgroundMusic("tone.mp3", false);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(backend->getMusicPath(), mp3());
    EXPECT_TRUE(waitFor([&] { return !audio->isBackgroundMusicPlaying(); }, 1.5))
        << "a track played once ends by itself";

    audio->playBackgroundMusic("tone.mp3", true);
    std::this_thread::sleep_for(std::chrono::milliseconds(450));  // three times its length
    EXPECT_TRUE(audio->isBackgroundMusicPlaying()) << "a looped track goes on";
    // The argument decides what happens to the data: false stops but keeps the track and its path
    // for another play, true releases it and leaves the path empty.
    audio->stopBackgroundMusic(false);
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(backend->getMusicPath(), mp3()) << "stopping keeps the data";
    audio->setBackgroundMusicVolume(0.5f);
    // Passing -1 asks for the music volume without changing it. The engine's 0 to 1 range maps
    // onto the mixer's, so 0.5 reads as half of MIX_MAX_VOLUME.
    EXPECT_EQ(Mix_VolumeMusic(-1), MIX_MAX_VOLUME / 2);
    audio->playBackgroundMusic("tone.mp3", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying()) << "the kept data plays again";
    audio->stopBackgroundMusic(true);
    EXPECT_EQ(backend->getMusicPath(), "");
}

TEST_F(SdlAudioTest, EffectsHaveIdsLoopStopAndFinish) {
    SdlAudioBackend* backend = install();
    ASSERT_NE(backend, nullptr);
    AudioEngine* audio = AudioEngine::getInstance();

    const unsigned int once = audio->playEffect("tone.mp3", false);
    const unsigned int looped = audio->playEffect("tone.mp3", true);
    const unsigned int second = audio->playEffect("tone.mp3", true);
    ASSERT_NE(once, 0u);
    EXPECT_NE(once, looped);
    EXPECT_NE(looped, second);
    EXPECT_TRUE(backend->isEffectCached(mp3())) << "decoded once, kept for the next play";
    // All three are checked straight away, because the one-shot lasts only about 0.15 s.
    for (unsigned int id : {once, looped, second}) EXPECT_TRUE(audio->isEffectPlaying(id)) << id;
    EXPECT_NE(backend->channelOf(looped), backend->channelOf(second)) << "effects play together";

    EXPECT_TRUE(waitFor([&] { return !audio->isEffectPlaying(once); }, 1.5)) << "a one-shot ends by itself";
    EXPECT_TRUE(audio->isEffectPlaying(looped)) << "a looping effect plays until stopped";

    audio->stopEffect(once);  // finished: nothing happens
    // Zero is what playEffect returns when a file cannot be played, so stopping it has to be
    // harmless to callers that never check their id.
    audio->stopEffect(0);
    EXPECT_TRUE(audio->isEffectPlaying(looped));
    audio->stopEffect(looped);
    EXPECT_FALSE(audio->isEffectPlaying(looped));
    EXPECT_TRUE(audio->isEffectPlaying(second));

    // A new effect may reuse a freed channel; the old id must not answer for it.
    const unsigned int reuse = audio->playEffect("tone.mp3", true);
    EXPECT_FALSE(audio->isEffectPlaying(looped));
    audio->stopEffect(looped);
    EXPECT_TRUE(audio->isEffectPlaying(reuse)) << "stopping a stale id leaves the new effect alone";

    audio->stopAllEffects();
    EXPECT_FALSE(audio->isEffectPlaying(second));
    EXPECT_FALSE(audio->isEffectPlaying(reuse));
    // With -1 the mixer reports how many channels are playing, which confirms the stop in the
    // mixer itself and not only in the engine's bookkeeping.
    EXPECT_EQ(Mix_Playing(-1), 0);

    audio->preloadEffect("tone.mp3");
    audio->unloadEffect("tone.mp3");
    EXPECT_FALSE(backend->isEffectCached(mp3()));
    const unsigned int missing = audio->playEffect("no_such_sound.mp3");
    EXPECT_EQ(missing, 0u);
}

TEST_F(SdlAudioTest, BusyVoicesGiveUpTheOldestOneShotButNeverALoop) {
    SdlAudioBackend* backend = install();
    ASSERT_NE(backend, nullptr);
    AudioEngine* audio = AudioEngine::getInstance();
    std::vector<unsigned int> loops;
    // Loops fill all voices but two, and the next two one-shots take those. The third one-shot
    // finds none free, so it must take the voice of the older shot.
    for (int i = 0; i < SdlAudioBackend::kChannels - 2; ++i) loops.push_back(audio->playEffect("tone.mp3", true));
    const unsigned int oldShot = audio->playEffect("tone.mp3", false);
    const unsigned int newShot = audio->playEffect("tone.mp3", false);
    const unsigned int stealer = audio->playEffect("tone.mp3", false);
    EXPECT_FALSE(audio->isEffectPlaying(oldShot)) << "the oldest one-shot gave up its voice";
    EXPECT_TRUE(audio->isEffectPlaying(newShot));
    EXPECT_TRUE(audio->isEffectPlaying(stealer));

    // Two freed voices are given to two more loops, so every one of the kChannels voices now holds
    // a loop and nothing may be taken over.
    audio->stopEffect(newShot);
    audio->stopEffect(stealer);
    loops.push_back(audio->playEffect("tone.mp3", true));
    loops.push_back(audio->playEffect("tone.mp3", true));
    // Only the outcome is checked, that the effect does not play; the test does not pin which id a
    // refused effect gets.
    const unsigned int refused = audio->playEffect("tone.mp3", false);
    EXPECT_FALSE(audio->isEffectPlaying(refused)) << "all voices hold loops";
    for (unsigned int id : loops) EXPECT_TRUE(audio->isEffectPlaying(id)) << id;
    EXPECT_GE(backend->channelOf(loops.back()), 0);
}

TEST_F(SdlAudioTest, GainAndPanReachTheMix) {
    ASSERT_NE(install(), nullptr);
    AudioEngine* audio = AudioEngine::getInstance();
    Mix_SetPostMix(postMix, nullptr);
    struct Case {
        const char* what;
        float pan, gain;
        bool left, right;
    };
    const Case cases[] = {
        {"centre", 0.f, 1.f, true, true},
        {"hard right", 1.f, 1.f, false, true},
        {"hard left", -1.f, 1.f, true, false},
        {"silent", 0.f, 0.f, false, false},
    };
    for (const Case& c : cases) {
        audio->stopAllEffects();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // let the previous mix drain
        // The hook keeps running between cases, so the totals are zeroed only after the pause has
        // let the stopped sound leave the mix.
        g_left = 0;
        g_right = 0;
        const unsigned int id = audio->playEffect("tone.mp3", true, 1.f, c.pan, c.gain);
        ASSERT_NE(id, 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        audio->stopEffect(id);
        // Waits for the last buffers to pass the hook before the totals are read.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        const long long l = g_left, r = g_right;
        // A leftover buffer from the previous case may leak a little; real
        // sound is millions.
        const long long loud = 1000000;
        // The tone's mean level is about 7600 (12000 x 2 / pi). At 44.1 kHz, 150 ms is 6615
        // samples a side, so full gain gives roughly 50 million, far above the limit of one
        // million.
        EXPECT_EQ(l > loud, c.left) << c.what << " left " << l;
        EXPECT_EQ(r > loud, c.right) << c.what << " right " << r;
    }
}

TEST_F(SdlAudioTest, NoDeviceGivesTheSilentBackendWithOneWarning) {
    setenv("SDL_AUDIODRIVER", "no_such_audio_driver", 1);
    std::string why;
    EXPECT_EQ(SdlAudioBackend::open(&why), nullptr);
    EXPECT_FALSE(why.empty());

    AudioEngine* audio = AudioEngine::getInstance();
    // Only the two install calls are captured, so the count below covers both of them: each must
    // answer false, but they may print just one warning between them.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(installDesktopAudio());
    EXPECT_FALSE(installDesktopAudio());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(audio->getHeadlessBackend(), nullptr);
    std::size_t count = 0;
    for (std::size_t at = err.find("no audio device"); at != std::string::npos;
         at = err.find("no audio device", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << err;

    // The game goes on: calls are accepted and answered as with any backend.
    EXPECT_NE(audio->playEffect("tone.mp3", true), 0u);
    audio->playBackgroundMusic("tone.mp3", true);
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
}

}  // namespace
