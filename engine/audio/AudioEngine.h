#pragma once
// The audio engine: one background-music stream and any number of sound
// effects. Every call takes effect at once, in call order. Names are relative
// and resolved through the search paths.
//
// - Effect ids are non-zero, answered at once and never reused; 0 means
//   "none" (a file that cannot be found). Stopping 0 or a finished effect does
//   nothing.
// - Music volume (0..1) persists across tracks; playing music again, even the
//   same file, restarts it from the beginning.
// - Stopping music keeps its data unless asked to release it.
//
// The sound itself comes from a pluggable backend (headless by default, a
// mixer backend in windowed builds). The audio log records every call with its
// arguments, in order, for tests; it is on by default with the headless
// backend and off with others. It holds at most kLogLimit calls: past that
// the oldest half is dropped, so a long headless run that never clears it
// stays bounded (the host process, which has no reader, turns it off).
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

struct AudioCall {
    enum class Kind {
        PLAY_MUSIC,        // path, fullPath, loop
        STOP_MUSIC,        // releaseData
        SET_MUSIC_VOLUME,  // volume
        PLAY_EFFECT,       // path, fullPath, loop, pitch, pan, gain -> id
        STOP_EFFECT,       // id
        STOP_ALL_EFFECTS,
        PRELOAD_EFFECT,    // path, fullPath
        UNLOAD_EFFECT,     // path, fullPath
    };
    AudioCall() = default;
    explicit AudioCall(Kind k) : kind(k) {}
    Kind kind = Kind::PLAY_MUSIC;
    std::string path;      // as the caller named it
    std::string fullPath;  // resolved; empty when not found
    bool loop = false;
    float pitch = 1.f;
    float pan = 0.f;
    float gain = 1.f;
    float volume = 1.f;
    unsigned int id = 0;   // effect id answered (PLAY_EFFECT) or given (STOP_EFFECT)
    bool releaseData = false;
};

const char* toString(AudioCall::Kind kind);

// What actually makes sound. Calls arrive already resolved and validated, on
// the main thread, in call order. A mixing backend should offer at least 16
// voices and never steal one that plays a looping effect (its id is held for
// a later stop).
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void playMusic(const std::string& fullPath, bool loop) = 0;
    virtual void stopMusic(bool releaseData) = 0;
    virtual void setMusicVolume(float volume) = 0;
    virtual bool isMusicPlaying() const = 0;
    virtual void playEffect(unsigned int id, const std::string& fullPath, bool loop, float pitch, float pan,
                            float gain) = 0;
    virtual void stopEffect(unsigned int id) = 0;
    virtual void stopAllEffects() = 0;
    virtual void preloadEffect(const std::string& fullPath) = 0;
    virtual void unloadEffect(const std::string& fullPath) = 0;
    // Whether the effect is still sounding (a finished one-shot is not).
    virtual bool isEffectPlaying(unsigned int id) const = 0;
};

// No sound. Music plays until stopped; looping effects play until stopped;
// one-shot effects count as playing until stopped too (there is no clock).
class HeadlessAudioBackend : public AudioBackend {
public:
    void playMusic(const std::string& fullPath, bool loop) override;
    void stopMusic(bool releaseData) override;
    void setMusicVolume(float volume) override { m_fVolume = volume; }
    bool isMusicPlaying() const override { return m_bMusicPlaying; }
    void playEffect(unsigned int id, const std::string& fullPath, bool loop, float pitch, float pan,
                    float gain) override;
    void stopEffect(unsigned int id) override { m_sPlaying.erase(id); }
    void stopAllEffects() override { m_sPlaying.clear(); }
    void preloadEffect(const std::string& fullPath) override { m_sPreloaded.insert(fullPath); }
    void unloadEffect(const std::string& fullPath) override { m_sPreloaded.erase(fullPath); }
    bool isEffectPlaying(unsigned int id) const override { return m_sPlaying.count(id) != 0; }

    const std::string& getMusicPath() const { return m_sMusic; }
    float getMusicVolume() const { return m_fVolume; }
    std::size_t getPlayingEffectCount() const { return m_sPlaying.size(); }
    bool isPreloaded(const std::string& fullPath) const { return m_sPreloaded.count(fullPath) != 0; }

private:
    bool m_bMusicPlaying = false;
    std::string m_sMusic;
    float m_fVolume = 1.f;
    std::unordered_set<unsigned int> m_sPlaying;
    std::unordered_set<std::string> m_sPreloaded;
};

class AudioEngine {
public:
    // Lives for the whole process.
    static AudioEngine* getInstance();

    // Replaces the backend (null = a new headless one). Turns the log on for
    // the headless backend and off for any other.
    void setBackend(std::unique_ptr<AudioBackend> backend);
    AudioBackend* getBackend() const { return m_pBackend.get(); }
    // The backend when it is the headless one, else null.
    HeadlessAudioBackend* getHeadlessBackend() const;

    // ---- background music ----------------------------------------------
    void playBackgroundMusic(const std::string& path, bool loop = true);
    void stopBackgroundMusic(bool releaseData = false);
    void setBackgroundMusicVolume(float volume);  // clamped to 0..1
    float getBackgroundMusicVolume() const { return m_fMusicVolume; }
    bool isBackgroundMusicPlaying() const;

    // ---- effects -------------------------------------------------------
    unsigned int playEffect(const std::string& path, bool loop = false, float pitch = 1.f, float pan = 0.f,
                            float gain = 1.f);
    void stopEffect(unsigned int id);
    void stopAllEffects();
    void preloadEffect(const std::string& path);
    void unloadEffect(const std::string& path);
    bool isEffectPlaying(unsigned int id) const;

    // ---- the audio log -------------------------------------------------
    void setLogEnabled(bool enabled) { m_bLogEnabled = enabled; }
    bool isLogEnabled() const { return m_bLogEnabled; }
    const std::vector<AudioCall>& getLog() const { return m_vLog; }
    static constexpr std::size_t kLogLimit = 65536;
    void clearLog() { m_vLog.clear(); }
    // One line per call ("PLAY_EFFECT sound/click.mp3 loop=0 id=3"), for messages.
    std::string describeLog() const;

    // Headless backend, volume 1, log cleared and on; ids keep counting (they are
    // never reused within the process).
    void reset();

private:
    AudioEngine();
    void record(AudioCall call);
    std::string resolve(const std::string& path, const char* what) const;

    std::unique_ptr<AudioBackend> m_pBackend;
    float m_fMusicVolume = 1.f;
    unsigned int m_uNextEffectId = 1;
    bool m_bLogEnabled = true;
    std::vector<AudioCall> m_vLog;
};

}  // namespace engine
