#pragma once
// The desktop sound: an AudioBackend on SDL2_mixer.
//
// - Music is one stream (Mix_Music); playing the same file again reuses its
//   data and restarts it. Volume 0..1 maps to the mixer's 0..128.
// - Effects play on mixer channels (kChannels voices). Each id remembers its
//   channel; a channel reused by a later effect no longer answers to the old
//   id, so stopping a finished effect never stops another. When every channel
//   is busy, the oldest one-shot effect gives up its voice; looping effects are
//   never taken (their ids are held for a later stop).
// - Gain sets the channel volume, pan (-1 left .. 1 right) goes through
//   Mix_SetPanning. Pitch is not supported by the mixer and is ignored.
// - Effect data is decoded once (Mix_LoadWAV) and cached by path until unloaded.
//
// open() answers null when no audio device opens; installDesktopAudio() then
// installs a silent backend and says so once on stderr.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace engine {

class SdlAudioBackend : public AudioBackend {
public:
    static constexpr int kChannels = 32;

    // Initialises SDL audio and opens the mixer; null (with the reason in
    // `why`) when that fails.
    static std::unique_ptr<SdlAudioBackend> open(std::string* why = nullptr);
    ~SdlAudioBackend() override;
    SdlAudioBackend(const SdlAudioBackend&) = delete;
    SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

    void playMusic(const std::string& fullPath, bool loop) override;
    void stopMusic(bool releaseData) override;
    void setMusicVolume(float volume) override;
    bool isMusicPlaying() const override;
    void playEffect(unsigned int id, const std::string& fullPath, bool loop, float pitch, float pan,
                    float gain) override;
    void stopEffect(unsigned int id) override;
    void stopAllEffects() override;
    void preloadEffect(const std::string& fullPath) override;
    void unloadEffect(const std::string& fullPath) override;
    bool isEffectPlaying(unsigned int id) const override;

    // The channel an id plays on, or -1 when it is not sounding.
    int channelOf(unsigned int id) const;
    bool isEffectCached(const std::string& fullPath) const { return m_mChunks.count(fullPath) != 0; }
    const std::string& getMusicPath() const { return m_sMusicPath; }

private:
    SdlAudioBackend() = default;
    Mix_Chunk* chunkFor(const std::string& fullPath);
    int stealChannel() const;

    struct Voice {
        unsigned int id = 0;
        bool loop = false;
        const Mix_Chunk* chunk = nullptr;
    };
    std::vector<Voice> m_vVoices;  // by channel
    std::map<std::string, Mix_Chunk*> m_mChunks;
    Mix_Music* m_pMusic = nullptr;
    std::string m_sMusicPath;
};

// Puts the mixer backend into the AudioEngine, or, when no device opens, a
// silent one (warning once per process on stderr). Answers whether real sound is on.
bool installDesktopAudio();

}  // namespace engine
