#pragma once
// The music and sound switches as a panel shows them: two slider buttons
// ("slider_1" music, "slider_2" sound), their knobs ("button_1"/"button_2",
// "button_3"/"button_4") and state labels ("music_on"/"music_off",
// "volume_on"/"volume_off"). Flipping a switch acts on MusicManager at once.
// Used by the settings and the pause layers.

namespace engine {
class Node;
}

class SoundSwitches {
public:
    // Looks the widgets up under `root` and attaches the sliders' taps; shows
    // the current state. Missing sliders get no tap; missing pictures are skipped.
    void bind(engine::Node* root);

    // Sets the music switch (restarting or stopping the music when it
    // changes) and shows it.
    void setMusicStatus(bool on);
    // Sets the sound switch (off stops every effect, and the music with it)
    // and shows it.
    void setVolumnStatus(bool on);

    // The slider taps: the click first (only heard while sound is on), then
    // the opposite of the switch.
    void toggleMusic();
    void toggleVolume();

private:
    static void show(engine::Node* node, bool visible);

    engine::Node* m_pMusicOffKnob = nullptr;  // "button_1"
    engine::Node* m_pMusicOnKnob = nullptr;   // "button_2"
    engine::Node* m_pMusicOn = nullptr;       // "music_on"
    engine::Node* m_pMusicOff = nullptr;      // "music_off"
    engine::Node* m_pSoundOffKnob = nullptr;  // "button_3"
    engine::Node* m_pSoundOnKnob = nullptr;   // "button_4"
    engine::Node* m_pSoundOn = nullptr;       // "volume_on"
    engine::Node* m_pSoundOff = nullptr;      // "volume_off"
};
