/*
 * Turns audio requests into an AudioCall log entry and a call on the current backend. Each request
 * fills in an AudioCall, resolves the file name if it has one, records the entry and then forwards
 * it, unless the file was not found or the id is 0. Such requests therefore still appear in the
 * log though the backend never hears of them. The engine keeps the music volume itself, so it
 * outlives a change of backend.
 */
#include "engine/audio/AudioEngine.h"

#include <cstdio>
#include <sstream>

#include "engine/platform/FileUtils.h"

namespace engine {

// There is no default case, so a compiler that checks enum switches can point out a kind missing
// here; "?" answers a value outside the enum.
const char* toString(AudioCall::Kind kind) {
    switch (kind) {
        case AudioCall::Kind::PLAY_MUSIC: return "PLAY_MUSIC";
        case AudioCall::Kind::STOP_MUSIC: return "STOP_MUSIC";
        case AudioCall::Kind::SET_MUSIC_VOLUME: return "SET_MUSIC_VOLUME";
        case AudioCall::Kind::PLAY_EFFECT: return "PLAY_EFFECT";
        case AudioCall::Kind::STOP_EFFECT: return "STOP_EFFECT";
        case AudioCall::Kind::STOP_ALL_EFFECTS: return "STOP_ALL_EFFECTS";
        case AudioCall::Kind::PRELOAD_EFFECT: return "PRELOAD_EFFECT";
        case AudioCall::Kind::UNLOAD_EFFECT: return "UNLOAD_EFFECT";
    }
    return "?";
}

// ---- headless backend ---------------------------------------------------------

void HeadlessAudioBackend::playMusic(const std::string& fullPath, bool) {
    m_sMusic = fullPath;
    m_bMusicPlaying = true;
}

void HeadlessAudioBackend::stopMusic(bool releaseData) {
    m_bMusicPlaying = false;
    // Without releaseData the path stays readable through getMusicPath(), so a non-empty path does
    // not mean that music is playing.
    if (releaseData) m_sMusic.clear();
}

void HeadlessAudioBackend::playEffect(unsigned int id, const std::string&, bool, float, float, float) {
    m_sPlaying.insert(id);
}

// ---- engine -------------------------------------------------------------------

AudioEngine* AudioEngine::getInstance() {
    // Allocated on first use and not deleted, so destructors that run at process exit can still
    // call it.
    static AudioEngine* instance = new AudioEngine();
    return instance;
}

AudioEngine::AudioEngine() : m_pBackend(new HeadlessAudioBackend()) {}

void AudioEngine::setBackend(std::unique_ptr<AudioBackend> backend) {
    // m_pBackend must never be null: the other methods use it without a check.
    if (!backend) backend.reset(new HeadlessAudioBackend());
    m_pBackend = std::move(backend);
    // A new backend knows nothing of the volume set earlier, so it is told here.
    m_pBackend->setMusicVolume(m_fMusicVolume);
    // This overrides an earlier setLogEnabled(), so call that after setBackend(). Entries already
    // in the log stay.
    m_bLogEnabled = dynamic_cast<HeadlessAudioBackend*>(m_pBackend.get()) != nullptr;
}

HeadlessAudioBackend* AudioEngine::getHeadlessBackend() const {
    return dynamic_cast<HeadlessAudioBackend*>(m_pBackend.get());
}

void AudioEngine::record(AudioCall call) {
    if (!m_bLogEnabled) return;
    // At 65536 entries the first 32768 go, and the new call makes 32769. Dropping half at once
    // keeps the cost of shifting the vector rare instead of paying it on each call.
    if (m_vLog.size() >= kLogLimit) m_vLog.erase(m_vLog.begin(), m_vLog.begin() + kLogLimit / 2);
    m_vLog.push_back(std::move(call));
}

std::string AudioEngine::resolve(const std::string& path, const char* what) const {
    // An empty name skips the lookup and counts as not found. Callers test the result for
    // emptiness; the message goes to stderr even when the log is off.
    std::string full = path.empty() ? std::string() : FileUtils::getInstance().fullPathForFilename(path);
    if (full.empty()) std::fprintf(stderr, "audio: %s not found: %s\n", what, path.c_str());
    return full;
}

void AudioEngine::playBackgroundMusic(const std::string& path, bool loop) {
    AudioCall call{AudioCall::Kind::PLAY_MUSIC};
    call.path = path;
    call.fullPath = resolve(path, "music");
    call.loop = loop;
    call.volume = m_fMusicVolume;
    record(call);
    // A missing file leaves the current music playing, since the backend is not called.
    if (call.fullPath.empty()) return;
    // One stream: a new play (even of the same file) restarts it.
    m_pBackend->playMusic(call.fullPath, loop);
}

void AudioEngine::stopBackgroundMusic(bool releaseData) {
    AudioCall call{AudioCall::Kind::STOP_MUSIC};
    call.releaseData = releaseData;
    record(call);
    m_pBackend->stopMusic(releaseData);
}

void AudioEngine::setBackgroundMusicVolume(float volume) {
    if (!(volume >= 0.f)) volume = 0.f;  // also catches NaN
    if (volume > 1.f) volume = 1.f;
    // The clamped value is what gets stored, logged and forwarded: 1.7 becomes 1 and -0.2 becomes
    // 0.
    m_fMusicVolume = volume;
    AudioCall call{AudioCall::Kind::SET_MUSIC_VOLUME};
    call.volume = volume;
    record(call);
    m_pBackend->setMusicVolume(volume);
}

bool AudioEngine::isBackgroundMusicPlaying() const { return m_pBackend->isMusicPlaying(); }

unsigned int AudioEngine::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) {
    AudioCall call{AudioCall::Kind::PLAY_EFFECT};
    call.path = path;
    call.fullPath = resolve(path, "effect");
    call.loop = loop;
    call.pitch = pitch;
    call.pan = pan;
    call.gain = gain;
    // Only a file that was found uses up an id. Otherwise call.id keeps its default of 0, which is
    // also the answer to the caller.
    if (!call.fullPath.empty()) {
        call.id = m_uNextEffectId++;
        if (m_uNextEffectId == 0) m_uNextEffectId = 1;  // 0 stays "none"
    }
    // Recorded after the id is chosen, so the log entry carries the same id the caller receives.
    record(call);
    if (call.id != 0) m_pBackend->playEffect(call.id, call.fullPath, loop, pitch, pan, gain);
    return call.id;
}

void AudioEngine::stopEffect(unsigned int id) {
    AudioCall call{AudioCall::Kind::STOP_EFFECT};
    call.id = id;
    record(call);
    // A caller may pass on the 0 from a failed playEffect() without checking it.
    if (id != 0) m_pBackend->stopEffect(id);
}

void AudioEngine::stopAllEffects() {
    record(AudioCall{AudioCall::Kind::STOP_ALL_EFFECTS});
    m_pBackend->stopAllEffects();
}

void AudioEngine::preloadEffect(const std::string& path) {
    AudioCall call{AudioCall::Kind::PRELOAD_EFFECT};
    call.path = path;
    call.fullPath = resolve(path, "effect");
    record(call);
    if (!call.fullPath.empty()) m_pBackend->preloadEffect(call.fullPath);
}

void AudioEngine::unloadEffect(const std::string& path) {
    AudioCall call{AudioCall::Kind::UNLOAD_EFFECT};
    call.path = path;
    // Looked up directly instead of through resolve(), so unloading a file that cannot be found
    // prints no message.
    call.fullPath = path.empty() ? std::string() : FileUtils::getInstance().fullPathForFilename(path);
    record(call);
    if (!call.fullPath.empty()) m_pBackend->unloadEffect(call.fullPath);
}

bool AudioEngine::isEffectPlaying(unsigned int id) const { return id != 0 && m_pBackend->isEffectPlaying(id); }

std::string AudioEngine::describeLog() const {
    std::ostringstream out;
    for (const AudioCall& c : m_vLog) {
        out << toString(c.kind);
        // Prints just the fields that this kind fills in; the others hold defaults. The resolved
        // path is left out, so a missing effect shows up as id=0.
        switch (c.kind) {
            case AudioCall::Kind::PLAY_MUSIC: out << ' ' << c.path << " loop=" << c.loop; break;
            case AudioCall::Kind::STOP_MUSIC: out << " release=" << c.releaseData; break;
            case AudioCall::Kind::SET_MUSIC_VOLUME: out << ' ' << c.volume; break;
            case AudioCall::Kind::PLAY_EFFECT:
                out << ' ' << c.path << " loop=" << c.loop << " pitch=" << c.pitch << " pan=" << c.pan
                    << " gain=" << c.gain << " id=" << c.id;
                break;
            case AudioCall::Kind::STOP_EFFECT: out << " id=" << c.id; break;
            case AudioCall::Kind::PRELOAD_EFFECT:
            case AudioCall::Kind::UNLOAD_EFFECT: out << ' ' << c.path; break;
            case AudioCall::Kind::STOP_ALL_EFFECTS: break;
        }
        out << '\n';
    }
    return out.str();
}

void AudioEngine::reset() {
    // A new headless backend starts at volume 1, the value stored below, so the volume need not be
    // sent to it.
    m_pBackend.reset(new HeadlessAudioBackend());
    m_fMusicVolume = 1.f;
    m_bLogEnabled = true;
    m_vLog.clear();
}

}  // namespace engine
