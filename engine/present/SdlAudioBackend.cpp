/*
 * Plays music and effects through SDL_mixer and picks the silent backend when no device opens. An
 * effect goes from its path to a cached chunk, then to a mixer channel, and m_vVoices records
 * under the channel's index which id and chunk it was given. The records are not cleared when a
 * sound ends by itself, so lookups by id also ask the mixer whether the channel is still playing.
 * Chunks and music belong to the backend, and whatever plays them is halted before they are freed.
 */
#include "engine/present/SdlAudioBackend.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace engine {

namespace {
// Limits to 0..1 first, then rounds: with a maximum of 128, 0.5 gives 64, 0.3 gives 38 (from 38.4)
// and 1.7 gives 128.
int toMixerVolume(float v) {
    return static_cast<int>(std::lround(std::min(1.f, std::max(0.f, v)) * MIX_MAX_VOLUME));
}
}  // namespace

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::open(std::string* why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (why) *why = std::string("SDL audio: ") + SDL_GetError();
        return nullptr;
    }
    // MP3 decoding may be built in; a failing Mix_Init only means loads will
    // report the format as unsupported.
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        // The message is copied before the shutdown calls, which undo the earlier steps in reverse
        // order.
        if (why) *why = std::string("mixer: ") + Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SdlAudioBackend> backend(new SdlAudioBackend());
    const int channels = Mix_AllocateChannels(kChannels);
    // One record per channel the mixer really granted, so a channel number can serve as the index.
    backend->m_vVoices.resize(static_cast<std::size_t>(std::max(0, channels)));
    return backend;
}

SdlAudioBackend::~SdlAudioBackend() {
    // Order matters: silence everything, free the data while the mixer is still open, then close
    // the device and the libraries.
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    if (m_pMusic) Mix_FreeMusic(m_pMusic);
    for (auto& entry : m_mChunks) Mix_FreeChunk(entry.second);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// ---- music -------------------------------------------------------------------

void SdlAudioBackend::playMusic(const std::string& fullPath, bool loop) {
    Mix_HaltMusic();
    // The loaded track is reused only for the same path. After a failed load both pointer and path
    // are empty, so the next request for that file tries again.
    if (!m_pMusic || m_sMusicPath != fullPath) {
        if (m_pMusic) Mix_FreeMusic(m_pMusic);
        m_pMusic = Mix_LoadMUS(fullPath.c_str());
        m_sMusicPath = m_pMusic ? fullPath : std::string();
        if (!m_pMusic) {
            std::fprintf(stderr, "audio: cannot load music %s: %s\n", fullPath.c_str(), Mix_GetError());
            return;
        }
    }
    // -1 repeats without end; 1 plays the track once.
    if (Mix_PlayMusic(m_pMusic, loop ? -1 : 1) != 0)
        std::fprintf(stderr, "audio: cannot play music %s: %s\n", fullPath.c_str(), Mix_GetError());
}

void SdlAudioBackend::stopMusic(bool releaseData) {
    Mix_HaltMusic();
    // Without releaseData the track stays loaded, and playMusic can restart it without reading the
    // file.
    if (releaseData && m_pMusic) {
        Mix_FreeMusic(m_pMusic);
        m_pMusic = nullptr;
        m_sMusicPath.clear();
    }
}

void SdlAudioBackend::setMusicVolume(float volume) { Mix_VolumeMusic(toMixerVolume(volume)); }

bool SdlAudioBackend::isMusicPlaying() const { return m_pMusic && Mix_PlayingMusic() != 0; }

// ---- effects -----------------------------------------------------------------

Mix_Chunk* SdlAudioBackend::chunkFor(const std::string& fullPath) {
    // The cache owns the chunk; callers borrow it until unloadEffect or the destructor frees it.
    // Failed loads are not remembered, so each later request tries the file again.
    auto it = m_mChunks.find(fullPath);
    if (it != m_mChunks.end()) return it->second;
    Mix_Chunk* chunk = Mix_LoadWAV(fullPath.c_str());
    if (!chunk) {
        std::fprintf(stderr, "audio: cannot load effect %s: %s\n", fullPath.c_str(), Mix_GetError());
        return nullptr;
    }
    m_mChunks.emplace(fullPath, chunk);
    return chunk;
}

// The smallest id counts as the oldest, which holds as long as callers hand out rising ids. With
// ids 7 (looping), 9 and 8 on channels 0 to 2, the answer is channel 2. It is -1 when every voice
// loops.
int SdlAudioBackend::stealChannel() const {
    int best = -1;
    for (std::size_t ch = 0; ch < m_vVoices.size(); ++ch) {
        const Voice& v = m_vVoices[ch];
        if (v.loop) continue;
        if (best < 0 || v.id < m_vVoices[static_cast<std::size_t>(best)].id) best = static_cast<int>(ch);
    }
    return best;
}

void SdlAudioBackend::playEffect(unsigned int id, const std::string& fullPath, bool loop, float /*pitch*/,
                                 float pan, float gain) {
    Mix_Chunk* chunk = chunkFor(fullPath);
    if (!chunk) return;
    // Channel -1 asks for any free one. The last argument counts repeats, so 0 plays the sound
    // once.
    int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
    if (channel < 0) {
        channel = stealChannel();
        if (channel < 0) {
            std::fprintf(stderr, "audio: no free voice for %s (all hold looping effects)\n", fullPath.c_str());
            return;
        }
        Mix_HaltChannel(channel);
        channel = Mix_PlayChannel(channel, chunk, loop ? -1 : 0);
        if (channel < 0) {
            std::fprintf(stderr, "audio: cannot play %s: %s\n", fullPath.c_str(), Mix_GetError());
            return;
        }
    }
    if (static_cast<std::size_t>(channel) >= m_vVoices.size()) m_vVoices.resize(static_cast<std::size_t>(channel) + 1);
    Mix_Volume(channel, toMixerVolume(gain));
    // Panning only lowers the far side: 0.5 gives left 128 and right 255, -1 gives left 255 and
    // right 0. The limit to -1..1 keeps both values within a Uint8.
    const float p = std::min(1.f, std::max(-1.f, pan));
    const auto left = static_cast<Uint8>(std::lround(255.f * (1.f - std::max(0.f, p))));
    const auto right = static_cast<Uint8>(std::lround(255.f * (1.f + std::min(0.f, p))));
    // 255/255 removes the panning effect a previous voice may have left.
    Mix_SetPanning(channel, left, right);
    // Overwriting the record is what cuts the previous id off from this channel.
    m_vVoices[static_cast<std::size_t>(channel)] = Voice{id, loop, chunk};
}

int SdlAudioBackend::channelOf(unsigned int id) const {
    // Id 0 marks an empty record, so it must not match one.
    if (id == 0) return -1;
    for (std::size_t ch = 0; ch < m_vVoices.size(); ++ch) {
        if (m_vVoices[ch].id == id) return Mix_Playing(static_cast<int>(ch)) ? static_cast<int>(ch) : -1;
    }
    return -1;
}

bool SdlAudioBackend::isEffectPlaying(unsigned int id) const { return channelOf(id) >= 0; }

void SdlAudioBackend::stopEffect(unsigned int id) {
    const int channel = channelOf(id);
    if (channel < 0) return;
    Mix_HaltChannel(channel);
    // Clearing the record lets the id stop matching at once.
    m_vVoices[static_cast<std::size_t>(channel)] = Voice{};
}

void SdlAudioBackend::stopAllEffects() {
    Mix_HaltChannel(-1);
    std::fill(m_vVoices.begin(), m_vVoices.end(), Voice{});
}

void SdlAudioBackend::preloadEffect(const std::string& fullPath) { chunkFor(fullPath); }

void SdlAudioBackend::unloadEffect(const std::string& fullPath) {
    auto it = m_mChunks.find(fullPath);
    if (it == m_mChunks.end()) return;
    // A chunk must not be freed while a channel still reads it.
    for (std::size_t ch = 0; ch < m_vVoices.size(); ++ch) {
        // Records of finished sounds match too and are cleared, so no voice keeps a pointer to the
        // freed chunk.
        if (m_vVoices[ch].chunk == it->second) {
            Mix_HaltChannel(static_cast<int>(ch));
            m_vVoices[ch] = Voice{};
        }
    }
    Mix_FreeChunk(it->second);
    m_mChunks.erase(it);
}

// ---- installation ------------------------------------------------------------

bool installDesktopAudio() {
    // Each call tries the device again; only the warning is limited to once per process.
    std::string why;
    std::unique_ptr<SdlAudioBackend> backend = SdlAudioBackend::open(&why);
    AudioEngine* audio = AudioEngine::getInstance();
    if (backend) {
        audio->setBackend(std::move(backend));
        return true;
    }
    static bool s_bWarned = false;
    if (!s_bWarned) {
        s_bWarned = true;
        std::fprintf(stderr, "audio: no audio device could be opened (%s); continuing without sound\n", why.c_str());
    }
    audio->setBackend(std::make_unique<HeadlessAudioBackend>());
    // The call log is for tests; a long silent session should not grow it.
    audio->setLogEnabled(false);
    return false;
}

}  // namespace engine
