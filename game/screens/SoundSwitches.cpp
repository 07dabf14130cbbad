/*
 * Keeps two on/off switches in step with MusicManager, which holds the real state; the class
 * itself stores nothing but widget pointers. bind() has to run first, because it fills those
 * pointers. A slider tap then goes through toggleMusic() or toggleVolume(), which read the current
 * flag, and on to the matching setter, which writes the opposite flag, updates the playback and
 * swaps the pictures.
 */
#include "game/screens/SoundSwitches.h"

#include "engine/ui/Button.h"
#include "engine/ui/Widget.h"
#include "game/screens/MusicManager.h"

using engine::ui::Button;
using engine::ui::findWidgetByName;

void SoundSwitches::show(engine::Node* node, bool visible) {
    if (node) node->setVisible(visible);
}

void SoundSwitches::bind(engine::Node* root) {
    m_pMusicOffKnob = findWidgetByName(root, "button_1");
    m_pMusicOnKnob = findWidgetByName(root, "button_2");
    m_pMusicOn = findWidgetByName(root, "music_on");
    m_pMusicOff = findWidgetByName(root, "music_off");
    m_pSoundOffKnob = findWidgetByName(root, "button_3");
    m_pSoundOnKnob = findWidgetByName(root, "button_4");
    m_pSoundOn = findWidgetByName(root, "volume_on");
    m_pSoundOff = findWidgetByName(root, "volume_off");
    if (Button* slider = findWidgetByName<Button>(root, "slider_1")) {
        slider->setPressedActionEnabled(false);
        slider->addClickEventListener([this](engine::Ref*) { toggleMusic(); });
    }
    if (Button* slider = findWidgetByName<Button>(root, "slider_2")) {
        slider->setPressedActionEnabled(false);
        slider->addClickEventListener([this](engine::Ref*) { toggleVolume(); });
    }
    // Handing the manager's own flags back to the setters makes `was` equal `on`, so this sets the
    // pictures without restarting or stopping any playback.
    MusicManager* music = MusicManager::getInstance();
    setMusicStatus(music->getIsPlayBackGroundMusic());
    setVolumnStatus(music->getIsPlayMusic());
}

void SoundSwitches::setMusicStatus(bool on) {
    MusicManager* music = MusicManager::getInstance();
    // The old flag has to be read before it is overwritten. playBackGroundMusic() is called after
    // a change in either direction, so it already sees the new flag.
    bool was = music->getIsPlayBackGroundMusic();
    music->setIsPlayBackGroundMusic(on);
    if (was != on) music->playBackGroundMusic();
    show(m_pMusicOffKnob, !on);
    show(m_pMusicOff, !on);
    show(m_pMusicOnKnob, on);
    show(m_pMusicOn, on);
}

void SoundSwitches::setVolumnStatus(bool on) {
    MusicManager* music = MusicManager::getInstance();
    bool was = music->getIsPlayMusic();
    music->setIsPlayMusic(on);
    if (was != on) {
        if (!on) music->stopAllEffect();
        music->playBackGroundMusic();
    }
    show(m_pSoundOffKnob, !on);
    show(m_pSoundOff, !on);
    show(m_pSoundOnKnob, on);
    show(m_pSoundOn, on);
}

void SoundSwitches::toggleMusic() {
    MusicManager* music = MusicManager::getInstance();
    music->play("music/button.mp3");
    setMusicStatus(!music->getIsPlayBackGroundMusic());
}

void SoundSwitches::toggleVolume() {
    MusicManager* music = MusicManager::getInstance();
    music->play("music/button.mp3");
    setVolumnStatus(!music->getIsPlayMusic());
}
