/*
 * Routes music and effects to the audio engine according to two switches and the current scene id.
 * Effects pass through play(), and the looping ones keep the returned id so that their stop method
 * can end that one sound. Setting a switch or the scene id only stores the value, so
 * playBackGroundMusic() has to be called afterwards for the background music to follow.
 */
#include "game/screens/MusicManager.h"

#include "engine/audio/AudioEngine.h"
#include "game/play/GameKernel.h"

const int MusicManager::s_nScene_ID_WELCOME = 0;
const int MusicManager::s_nScene_ID_GAME_SCENE = 1;

MusicManager* MusicManager::s_pInstance = nullptr;

namespace {
const char* const kBgmWelcome = "music/bgm_welcome.mp3";
const char* const kBgmForest = "music/bgm_forest.mp3";
const char* const kBgmUniverse = "music/bgm_universe.mp3";
const char* const kRushLoop = "music/game_scene_blow_item.mp3";
const char* const kBalloonLoop = "music/game_scene_balloon_item.mp3";
const char* const kSuperModeLoop = "music/game_scene_rush_02.mp3";
const char* const kResultLoop = "music/result.mp3";
}  // namespace

MusicManager* MusicManager::getInstance() {
    // Created on first use without a lock, which relies on calls coming from one thread.
    if (!s_pInstance) s_pInstance = new MusicManager();
    return s_pInstance;
}

unsigned int MusicManager::play(const std::string& file, bool loop) {
    engine::AudioEngine* audio = engine::AudioEngine::getInstance();
    if (!m_bIsPlayMusic) {
        audio->stopAllEffects();
        return 0;
    }
    return audio->playEffect(file, loop, 1.0f, 0.0f, 1.0f);
}

void MusicManager::playBackGround(const std::string& file) {
    if (m_bIsPlayBackGroundMusic) engine::AudioEngine::getInstance()->playBackgroundMusic(file, true);
}

void MusicManager::playBackGroundMusic() {
    // Either switch being off silences the background music, so the sound switch affects more than
    // effects here.
    if (!m_bIsPlayBackGroundMusic || !m_bIsPlayMusic) {
        stopBackGroundMusic();
        return;
    }
    if (m_nCurrentSceneId == s_nScene_ID_WELCOME) {
        playBackGround(kBgmWelcome);
    } else if (m_nCurrentSceneId == s_nScene_ID_GAME_SCENE) {
        // Only themes 1 and 2 have a track. Another theme or scene id starts nothing and leaves
        // whatever is playing untouched.
        const int theme = GameKernel::getInstance()->getGameSceneId();
        if (theme == 1)
            playBackGround(kBgmForest);
        else if (theme == 2)
            playBackGround(kBgmUniverse);
    }
}

void MusicManager::stopBackGroundMusic() {
    engine::AudioEngine::getInstance()->stopBackgroundMusic(false);
}

void MusicManager::stop(unsigned int effectId) {
    engine::AudioEngine::getInstance()->stopEffect(effectId);
}

void MusicManager::stopAllEffect() {
    engine::AudioEngine::getInstance()->stopAllEffects();
}

void MusicManager::setBGMVolume(float volume) {
    engine::AudioEngine::getInstance()->setBackgroundMusicVolume(volume);
}

void MusicManager::playRushEffect() {
    // Only the latest id is kept, so a running loop has to be stopped before it is started again,
    // or its handle is lost. The same holds for the other loops below. With the sound switch off
    // the stored id is 0.
    m_nRushEffectId = play(kRushLoop, true);
}
void MusicManager::stopRushEffect() {
    stop(m_nRushEffectId);
}
void MusicManager::playBalloonEffect() {
    m_nBalloonEffectId = play(kBalloonLoop, true);
}
void MusicManager::stopBalloonEffect() {
    stop(m_nBalloonEffectId);
}
void MusicManager::playSuperModeEffect() {
    m_nSuperModeEffectId = play(kSuperModeLoop, true);
}
void MusicManager::stopSuperModeEffect() {
    stop(m_nSuperModeEffectId);
}
void MusicManager::playShowingResultEffect() {
    m_nShowingResultEffectId = play(kResultLoop, true);
}
void MusicManager::stopShowingResultEffect() {
    stop(m_nShowingResultEffectId);
}

void MusicManager::preLoad(const std::vector<std::string>& files) {
    engine::AudioEngine* audio = engine::AudioEngine::getInstance();
    // Preloading ignores the switches, so effects are ready if sound is turned on later.
    for (const std::string& file : files) audio->preloadEffect(file);
}
