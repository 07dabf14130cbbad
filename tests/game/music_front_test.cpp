// The sound front: effects gated by the sound switch, background music by
// music scene and the run's theme, the four looping effects and their ids,
// checked on the headless audio log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "game/play/GameKernel.h"
#include "game/screens/MusicManager.h"

namespace fs = std::filesystem;
using engine::AudioCall;
using Kind = AudioCall::Kind;

namespace {

// Checks the sound manager through the log of the audio engine: each request leaves an entry with
// its kind, path, loop flag and id, and the tests compare these entries, since nothing is heard.
// An environment first builds a temporary package root holding the files named here and the
// kernel's tables. The manager, the kernel and the audio engine are shared by the whole process,
// so the fixture sets the switches and the music scene again before each test and then clears the
// log. Within a test the order of calls matters, because entries are found by their place in the
// log.
const char* const kSounds[] = {
    "bgm_welcome.mp3",          "bgm_forest.mp3",
    "bgm_universe.mp3",         "button.mp3",
    "game_scene_blow_item.mp3", "game_scene_balloon_item.mp3",
    "game_scene_rush_02.mp3",   "result.mp3",
};

// One package root per process: the game tables (the kernel loads them) and
// the sounds under audio/music.
class MusicEnvironment : public ::testing::Environment {
public:
    // Runs once before all tests. The files must be in place before the kernel is first asked for,
    // because it loads its tables then.
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's directory; one left over under the same name is removed first.
        root = std::string(::testing::TempDir()) + "ribbo_kernel_music_" + std::to_string(::getpid());
        fs::remove_all(root);
        fs::create_directories(root + "/audio/music");
        fs::create_directories(root + "/data");
        fs::copy(std::string(RIBBO_TEST_DATA_DIR) + "/game/kernel/tables", root, fs::copy_options::recursive);
        // The file is closed at the end of each statement, so it is complete on disk. Its text
        // does not matter: the sound only has to be found, not decoded.
        for (const char* name : kSounds) std::ofstream(root + "/audio/music/" + name) << "not really sound";
        ::setenv("RIBBO_DATA_DIR", (root + "/data").c_str(), 1);
        // The reload comes after the data directory has been set, so settings are read with the
        // new value in place.
        engine::UserDefault::getInstance().reload();
        engine::FileUtils::getInstance().setDefaultResourceRootPath(root);
        // With this search path a request for music/button.mp3 finds audio/music/button.mp3 under
        // the root.
        engine::FileUtils::getInstance().setSearchPaths({"audio"});
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new MusicEnvironment);

// Defined first so it runs before any test flips a switch: nothing is stored,
// every start of the process begins with both on.
TEST(MusicStart, SwitchesStartOnInAFreshProcess) {
    MusicManager* music = MusicManager::getInstance();
    EXPECT_TRUE(music->getIsPlayMusic());
    EXPECT_TRUE(music->getIsPlayBackGroundMusic());
    EXPECT_EQ(music->getCurrentSceneId(), MusicManager::s_nScene_ID_WELCOME);
    // The background music table further down uses this number as its music scene 1.
    EXPECT_EQ(MusicManager::s_nScene_ID_GAME_SCENE, 1);
}

// Brings the shared manager to a known state: both switches on and the welcome scene. The log is
// cleared last, so neither the set-up calls nor the loading of the kernel count in a test.
class Music : public ::testing::Test {
protected:
    void SetUp() override {
        music = MusicManager::getInstance();
        GameKernel::getInstance();  // tables and managers before the log is cleared
        music->setIsPlayMusic(true);
        music->setIsPlayBackGroundMusic(true);
        music->setCurrentSceneId(MusicManager::s_nScene_ID_WELCOME);
        engine::AudioEngine::getInstance()->reset();
    }
    void TearDown() override { engine::AudioEngine::getInstance()->reset(); }

    // A reference to the live log, not a copy: entries made after the call show up in it, and
    // after a reset it is empty.
    const std::vector<AudioCall>& log() const { return engine::AudioEngine::getInstance()->getLog(); }
    std::string describe() const { return engine::AudioEngine::getInstance()->describeLog(); }

    MusicManager* music = nullptr;
};

TEST_F(Music, EffectsPlayWithTheFixedArgumentsOnlyWhileSoundIsOn) {
    const unsigned id = music->play("music/button.mp3", false);
    EXPECT_NE(id, 0u);
    // Checked with ASSERT because the lines below index into the log and must not run on an empty
    // one.
    ASSERT_EQ(log().size(), 1u) << describe();
    EXPECT_EQ(log()[0].kind, Kind::PLAY_EFFECT);
    EXPECT_EQ(log()[0].path, "music/button.mp3");
    EXPECT_FALSE(log()[0].fullPath.empty());  // found through the "audio" search path
    EXPECT_FALSE(log()[0].loop);
    EXPECT_FLOAT_EQ(log()[0].pitch, 1.f);
    EXPECT_FLOAT_EQ(log()[0].pan, 0.f);
    EXPECT_FLOAT_EQ(log()[0].gain, 1.f);
    EXPECT_EQ(log()[0].id, id);

    // Sound off: every request stops all effects instead and answers 0.
    music->setIsPlayMusic(false);
    // The loop flag makes no difference with sound off. The log holds two entries in all, the
    // first play and this stop, so turning the switch off wrote nothing: the sound that was
    // playing stops only with the next request.
    EXPECT_EQ(music->play("music/button.mp3", true), 0u);
    ASSERT_EQ(log().size(), 2u) << describe();
    EXPECT_EQ(log()[1].kind, Kind::STOP_ALL_EFFECTS);
    EXPECT_FALSE(engine::AudioEngine::getInstance()->isEffectPlaying(id));
}

TEST_F(Music, BackgroundMusicByMusicSceneAndTheme) {
    GameKernel* kernel = GameKernel::getInstance();
    // The kernel outlives this test, so the theme is kept here and put back at the end.
    const int savedTheme = kernel->getGameSceneId();
    // Music scene 0 plays the welcome music whatever the theme. Scene 1 chooses by theme, 1 for
    // the forest and 2 for the universe. Every other pair in the table leaves the log empty: there
    // is neither a fallback tune nor a stop.
    struct Case {
        int scene;
        int theme;
        const char* expected;  // null: nothing plays
    } cases[] = {
        {0, 1, "music/bgm_welcome.mp3"},
        {0, 2, "music/bgm_welcome.mp3"},
        {1, 1, "music/bgm_forest.mp3"},
        {1, 2, "music/bgm_universe.mp3"},
        {1, 0, nullptr},
        {1, 3, nullptr},
        {2, 1, nullptr},
        {-1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scene " << c.scene << " theme " << c.theme);
        // Clearing the log for each row lets an empty log mean that this very request did nothing.
        engine::AudioEngine::getInstance()->reset();
        music->setCurrentSceneId(c.scene);
        kernel->setGameSceneId(c.theme);
        music->playBackGroundMusic();
        if (!c.expected) {
            EXPECT_TRUE(log().empty()) << describe();
            continue;
        }
        ASSERT_EQ(log().size(), 1u) << describe();
        EXPECT_EQ(log()[0].kind, Kind::PLAY_MUSIC);
        EXPECT_EQ(log()[0].path, c.expected);
        EXPECT_TRUE(log()[0].loop);
    }
    kernel->setGameSceneId(savedTheme);
}

TEST_F(Music, EitherSwitchOffStopsTheMusicInsteadOfChoosingIt) {
    // The music plays only with both switches on. The sound switch rules it as well, which is why
    // the row with music on and sound off expects a stop.
    struct Case {
        bool sound, musicOn;
        bool plays;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "sound " << c.sound << " music " << c.musicOn);
        engine::AudioEngine::getInstance()->reset();
        music->setIsPlayMusic(c.sound);
        music->setIsPlayBackGroundMusic(c.musicOn);
        music->playBackGroundMusic();
        // Exactly one entry, either play or stop. It also shows that setting the two switches
        // writes nothing to the log on its own.
        ASSERT_EQ(log().size(), 1u) << describe();
        if (c.plays) {
            EXPECT_EQ(log()[0].kind, Kind::PLAY_MUSIC);
        } else {
            EXPECT_EQ(log()[0].kind, Kind::STOP_MUSIC);
            // The stop keeps the loaded data.
            EXPECT_FALSE(log()[0].releaseData);
        }
    }
    // Sound on again restarts the current scene's music.
    engine::AudioEngine::getInstance()->reset();
    music->setIsPlayMusic(true);
    music->setIsPlayBackGroundMusic(true);
    music->setCurrentSceneId(MusicManager::s_nScene_ID_GAME_SCENE);
    GameKernel::getInstance()->setGameSceneId(2);
    music->playBackGroundMusic();
    ASSERT_EQ(log().size(), 1u) << describe();
    EXPECT_EQ(log()[0].path, "music/bgm_universe.mp3");
}

// Unlike playBackGroundMusic(), this call takes a path and ignores the sound switch. With the
// music switch off it does nothing at all, where the other one sends a stop.
TEST_F(Music, PlayBackGroundFollowsOnlyTheMusicSwitch) {
    music->setIsPlayBackGroundMusic(false);
    music->playBackGround("music/bgm_forest.mp3");
    EXPECT_TRUE(log().empty()) << describe();
    music->setIsPlayBackGroundMusic(true);
    music->setIsPlayMusic(false);
    music->playBackGround("music/bgm_forest.mp3");
    ASSERT_EQ(log().size(), 1u) << describe();
    EXPECT_EQ(log()[0].kind, Kind::PLAY_MUSIC);
    EXPECT_TRUE(log()[0].loop);
}

TEST_F(Music, LoopingEffectsKeepTheirIdsAndStopOnlyTheirOwn) {
    MusicManager* m = music;
    // One row per looping effect, pairing its start, its stop and the getter of its id, so all
    // four go through the same checks.
    struct Loop {
        std::function<void()> start, stop;
        std::function<unsigned()> id;
        const char* file;
    } loops[] = {
        {[m] { m->playRushEffect(); }, [m] { m->stopRushEffect(); }, [m] { return m->getRushEffectId(); },
         "music/game_scene_blow_item.mp3"},
        {[m] { m->playBalloonEffect(); }, [m] { m->stopBalloonEffect(); },
         [m] { return m->getBalloonEffectId(); }, "music/game_scene_balloon_item.mp3"},
        {[m] { m->playSuperModeEffect(); }, [m] { m->stopSuperModeEffect(); },
         [m] { return m->getSuperModeEffectId(); }, "music/game_scene_rush_02.mp3"},
        {[m] { m->playShowingResultEffect(); }, [m] { m->stopShowingResultEffect(); },
         [m] { return m->getShowingResultEffectId(); }, "music/result.mp3"},
    };
    engine::AudioEngine* audio = engine::AudioEngine::getInstance();
    std::vector<unsigned> ids;
    for (const Loop& l : loops) {
        SCOPED_TRACE(l.file);
        l.start();
        // Refers to the entry just written, so it is read before the next request adds another;
        // the id is copied out for the second loop.
        const AudioCall& call = log().back();
        EXPECT_EQ(call.kind, Kind::PLAY_EFFECT);
        EXPECT_EQ(call.path, l.file);
        EXPECT_TRUE(call.loop);
        EXPECT_NE(call.id, 0u);
        // The id the manager keeps must be the one the engine gave out, since the later stop uses
        // it to find the effect.
        EXPECT_EQ(l.id(), call.id);
        ids.push_back(call.id);
    }
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(loops[i].file);
        loops[i].stop();
        EXPECT_EQ(log().back().kind, Kind::STOP_EFFECT);
        EXPECT_EQ(log().back().id, ids[i]);
        // After stop number i the effects up to i are silent and the later ones still play: after
        // the second stop, two are silent and two go on.
        for (size_t j = 0; j < 4; ++j) EXPECT_EQ(audio->isEffectPlaying(ids[j]), j > i);
    }

    // A loop requested with sound off keeps id 0; its stop stops nothing.
    music->setIsPlayMusic(false);
    // With sound off the request answers 0 and that is kept as the id. The stop is still sent,
    // with id 0, so the log shows an entry though no effect belongs to it.
    music->playRushEffect();
    EXPECT_EQ(music->getRushEffectId(), 0u);
    music->stopRushEffect();
    EXPECT_EQ(log().back().kind, Kind::STOP_EFFECT);
    EXPECT_EQ(log().back().id, 0u);
}

TEST_F(Music, StopsVolumeAndPreload) {
    const unsigned a = music->play("music/button.mp3");
    const unsigned b = music->play("music/result.mp3", true);
    // Stops one effect by its id; the looping one goes on until all effects are stopped below.
    music->stop(a);
    EXPECT_FALSE(engine::AudioEngine::getInstance()->isEffectPlaying(a));
    EXPECT_TRUE(engine::AudioEngine::getInstance()->isEffectPlaying(b));
    music->stopAllEffect();
    EXPECT_FALSE(engine::AudioEngine::getInstance()->isEffectPlaying(b));
    music->setBGMVolume(0.4f);
    EXPECT_FLOAT_EQ(engine::AudioEngine::getInstance()->getBackgroundMusicVolume(), 0.4f);
    music->playBackGroundMusic();
    music->stopBackGroundMusic();
    // Puts the volume back to full after the change to 0.4.
    music->setBGMVolume(1.0f);
    // Each path makes an entry of its own, which is why the expected list ends with two preloads.
    music->preLoad({"music/button.mp3", "music/result.mp3"});

    std::vector<Kind> kinds;
    for (const AudioCall& call : log()) kinds.push_back(call.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::PLAY_EFFECT, Kind::PLAY_EFFECT, Kind::STOP_EFFECT,
                                        Kind::STOP_ALL_EFFECTS, Kind::SET_MUSIC_VOLUME, Kind::PLAY_MUSIC,
                                        Kind::STOP_MUSIC, Kind::SET_MUSIC_VOLUME, Kind::PRELOAD_EFFECT,
                                        Kind::PRELOAD_EFFECT}))
        << describe();
    // Entry 6, counted from 0, is the music stop: two plays, two kinds of effect stop, a volume
    // change and the music start come before it. Another call added above would shift this index
    // and the one below.
    EXPECT_FALSE(log()[6].releaseData);  // the music keeps its data
    EXPECT_EQ(log()[9].path, "music/result.mp3");
}

}  // namespace
