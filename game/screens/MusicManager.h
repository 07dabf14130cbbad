#pragma once

#include <string>
#include <vector>

// The game's single front to the engine's audio: background music by scene
// and theme, effects gated by the sound switch, and the handles of the four
// looping effects. The switches live in memory only. Main thread only.
class MusicManager {
public:
    static MusicManager* getInstance();

    virtual bool getIsPlayMusic() const { return m_bIsPlayMusic; }
    virtual void setIsPlayMusic(bool v) { m_bIsPlayMusic = v; }
    virtual bool getIsPlayBackGroundMusic() const { return m_bIsPlayBackGroundMusic; }
    virtual void setIsPlayBackGroundMusic(bool v) { m_bIsPlayBackGroundMusic = v; }
    virtual int getCurrentSceneId() const { return m_nCurrentSceneId; }
    virtual void setCurrentSceneId(int v) { m_nCurrentSceneId = v; }

    // Plays an effect while the sound switch is on and answers its id; with
    // the switch off stops all effects and answers 0.
    unsigned int play(const std::string& file, bool loop = false);
    void playBackGround(const std::string& file);
    void playBackGroundMusic();
    void stopBackGroundMusic();
    void stop(unsigned int effectId);
    void stopAllEffect();
    void setBGMVolume(float volume);

    void playRushEffect();
    void stopRushEffect();
    void playBalloonEffect();
    void stopBalloonEffect();
    void playSuperModeEffect();
    void stopSuperModeEffect();
    void playShowingResultEffect();
    void stopShowingResultEffect();

    void preLoad(const std::vector<std::string>& files);

    unsigned int getRushEffectId() const { return m_nRushEffectId; }
    unsigned int getSuperModeEffectId() const { return m_nSuperModeEffectId; }
    unsigned int getBalloonEffectId() const { return m_nBalloonEffectId; }
    unsigned int getShowingResultEffectId() const { return m_nShowingResultEffectId; }

    static const int s_nScene_ID_WELCOME;
    static const int s_nScene_ID_GAME_SCENE;

protected:
    MusicManager() = default;
    virtual ~MusicManager() = default;

    static MusicManager* s_pInstance;

private:
    bool m_bIsPlayMusic = true;
    bool m_bIsPlayBackGroundMusic = true;
    int m_nCurrentSceneId = 0;
    unsigned int m_nRushEffectId = 0;
    unsigned int m_nSuperModeEffectId = 0;
    unsigned int m_nBalloonEffectId = 0;
    unsigned int m_nShowingResultEffectId = 0;
};
