// Checks the built non-picture assets: every sound decodes to a plausible,
// clean signal (loops join without a click, one-shots start at once and end in
// silence), the build reproduces the same bytes from the definitions, the
// tuning tables hold every key the game reads with sane values, the translation
// tables are well formed in both languages, and the label font has a glyph for
// every character the game can draw with it.

#include <SDL.h>
#include <SDL_mixer.h>
#include <cjson/cJSON.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Both roots are macros set by the build. kTables further down is built from kAssets, so it must
// stay below it: objects at namespace scope in one file are initialised in order of definition.
const fs::path kAssets = RIBBO_ASSET_DIR;
const fs::path kSources = RIBBO_SOURCE_DIR;

// Answers an empty string when the file can't be opened. No caller gets an exception: parseJson
// then yields null, and readMp3 ends with ok still false.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The result is null when the file is missing or isn't valid JSON, so callers test it before use.
// The text buffer may die here because cJSON keeps its own copies of the strings.
Json parseJson(const fs::path& p) {
  std::string text = readFile(p);
  return Json(cJSON_ParseWithLength(text.data(), text.size()), &cJSON_Delete);
}

// ---------------------------------------------------------------------------
// MP3 reading

struct Mp3Info {
  // Set as the last step of readMp3; on each early return it stays false and error says why. Check
  // it before using samples.
  bool ok = false;
  std::string error;
  int frames = 0;       // audio frames, without the info frame
  // The -1 start values matter for an empty file: no frame is walked, keep becomes 0 + 1 + 1 = 2
  // and skip 528, which don't fit 0 decoded samples, so the file is refused.
  int delay = -1;       // encoder delay from the LAME tag
  int padding = -1;
  bool id3 = false;
  std::vector<float> samples;  // gapless: delay and padding removed
};

// Walks every frame header (MPEG-1 layer III, 44.1 kHz, mono), reads the info
// frame's LAME tag and decodes with the library's decoder.
Mp3Info readMp3(const fs::path& path) {
  Mp3Info info;
  std::string bytes = readFile(path);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // Looks for an ID3v2 tag at the front and an ID3v1 tag in the last 128 bytes. This comes before
  // the walk because the walk stops with an error at bytes that aren't a frame header.
  if (n >= 3 && bytes.compare(0, 3, "ID3") == 0) info.id3 = true;
  if (n >= 128 && bytes.compare(n - 128, 3, "TAG") == 0) info.id3 = true;
  // Kilobits per second by the 4-bit index of an MPEG-1 layer III header. Index 0 (free format)
  // and 15 (invalid) both map to 0, which the walk refuses, since no frame length could be
  // computed from it.
  static const int kBitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  size_t pos = 0;
  int index = 0;
  while (pos < n) {
    // The length test comes first so that the four header bytes can be read. The mask 0xFE drops
    // the CRC bit, so 0xFA and 0xFB both pass as MPEG-1 layer III.
    if (pos + 4 > n || b[pos] != 0xFF || (b[pos + 1] & 0xFE) != 0xFA) {
      info.error = "no frame header at byte " + std::to_string(pos);
      return info;
    }
    int br = kBitrates[b[pos + 2] >> 4];
    int sr = (b[pos + 2] >> 2) & 3;
    int pad = (b[pos + 2] >> 1) & 1;
    int mode = b[pos + 3] >> 6;
    // Sample rate index 0 is 44.1 kHz and mode 3 is mono. The fixed 44100 and the single channel
    // used below rely on this check.
    if (br == 0 || sr != 0 || mode != 3) {
      info.error = "unexpected bitrate, sample rate or channel mode at byte " + std::to_string(pos);
      return info;
    }
    // Frame length in bytes, with the integer division done before the padding byte is added. At
    // 128 kbit/s: 144 * 128 * 1000 / 44100 = 417, or 418 with padding. A wrong length would make
    // the next header check fail.
    size_t len = static_cast<size_t>(144 * br * 1000 / 44100 + pad);
    if (index == 0) {
      std::string frame = bytes.substr(pos, len);
      size_t tag = frame.find("Info");
      if (tag == std::string::npos) tag = frame.find("Xing");
      size_t lame = frame.find("LAME");
      // In a mono MPEG-1 frame without CRC the tag follows 4 header bytes and 17 bytes of side
      // information, hence offset 21. The last test keeps t[23], the highest byte read below,
      // inside the frame.
      if (tag != 21 || lame == std::string::npos || lame + 24 > frame.size()) {
        info.error = "first frame carries no info frame with a LAME tag";
        return info;
      }
      const auto* t = reinterpret_cast<const unsigned char*>(frame.data() + lame);
      // Delay and padding are 12-bit numbers packed into three bytes. Bytes 24 05 3A (hex) give
      // delay 0x240 = 576 and padding 0x53A = 1338.
      info.delay = (t[21] << 4) | (t[22] >> 4);
      info.padding = ((t[22] & 0x0F) << 8) | t[23];
    } else {
      ++info.frames;
    }
    pos += len;
    ++index;
  }
  // The walk adds whole frame lengths, so a last frame that is cut short carries pos beyond n.
  if (pos != n) {
    info.error = "last frame is truncated";
    return info;
  }

  hip_t hip = hip_decode_init();
  // Each call hands back at most one frame of 1152 samples per channel, so these buffers have room
  // to spare. The stream is mono, so the left one alone is read.
  std::vector<short> left(1152 * 4), right(1152 * 4);
  std::vector<short> pcm;
  mp3data_struct md{};
  int d = 0, p = 0;
  // The whole file goes in with this first call. The calls in the loop pass length 0 and draw out
  // the frames the decoder still holds.
  int got = hip_decode1_headersB(hip, const_cast<unsigned char*>(b), n, left.data(), right.data(), &md, &d, &p);
  int idle = 0;
  // A result of 0 means no samples this time, not the end, so the loop gives up after four such
  // calls in a row. The guard bounds it even if the decoder kept answering.
  for (int guard = 0; guard < info.frames + 16 && idle < 4; ++guard) {
    if (got < 0) {
      hip_decode_exit(hip);
      info.error = "decoder error";
      return info;
    }
    if (got > 0) {
      pcm.insert(pcm.end(), left.begin(), left.begin() + got);
      idle = 0;
    } else {
      ++idle;
    }
    got = hip_decode1_headersB(hip, const_cast<unsigned char*>(b), 0, left.data(), right.data(), &md, &d, &p);
  }
  hip_decode_exit(hip);
  // The info frame carries no audio, so each remaining frame must yield exactly 1152 samples. A
  // lost frame would shift the trimming below.
  if (pcm.size() != static_cast<size_t>(info.frames) * 1152) {
    info.error = "decoded " + std::to_string(pcm.size()) + " samples from " + std::to_string(info.frames) + " frames";
    return info;
  }
  const long skip = info.delay + 529;  // encoder delay plus the decoder's own
  // With 40 frames, delay 576 and padding 1338, keep is 46080 - 576 - 1338 = 44166 and skip is
  // 1105. They end at 45271, inside the stream. The sum fits just when padding is at least 529.
  const long keep = static_cast<long>(pcm.size()) - info.delay - info.padding;
  if (keep <= 0 || skip + keep > static_cast<long>(pcm.size())) {
    info.error = "delay and padding do not fit the stream";
    return info;
  }
  info.samples.resize(static_cast<size_t>(keep));
  // Dividing by 32768 maps 16-bit samples to -1 up to just below 1, the scale that the thresholds
  // in the tests assume.
  for (long i = 0; i < keep; ++i) info.samples[static_cast<size_t>(i)] = pcm[static_cast<size_t>(skip + i)] / 32768.0f;
  info.ok = true;
  return info;
}

double rms(const std::vector<float>& x, size_t from, size_t count) {
  double s = 0;
  // Cuts the window to what the signal holds. A start at or beyond the end leaves count 0, and the
  // result is 0 instead of a division by zero.
  count = std::min(count, x.size() - std::min(from, x.size()));
  for (size_t i = from; i < from + count; ++i) s += double(x[i]) * x[i];
  return count ? std::sqrt(s / count) : 0;
}

// One file of the manifest. The path is relative to the asset folder, while the name is the
// shorter form under which the decoded sounds are cached.
struct SoundEntry {
  std::string path, name, kind;
  bool loop = false;
  double minSeconds = 0, maxSeconds = 0;
};

// An unreadable manifest gives an empty list, which would let the per-sound loops pass without
// checking anything. The manifest test therefore asserts that the list isn't empty and pins the
// number of sounds.
std::vector<SoundEntry> manifestEntries() {
  std::vector<SoundEntry> out;
  Json doc = parseJson(kSources / "assets/manifest_audio.json");
  if (!doc) return out;
  const cJSON* files = cJSON_GetObjectItemCaseSensitive(doc.get(), "files");
  const cJSON* f = nullptr;
  cJSON_ArrayForEach(f, files) {
    SoundEntry e;
    auto str = [&](const char* k) {
      const cJSON* v = cJSON_GetObjectItemCaseSensitive(f, k);
      // A missing or non-text field becomes an empty string rather than a crash on a null pointer.
      return cJSON_IsString(v) ? std::string(v->valuestring) : std::string();
    };
    e.path = str("path");
    e.name = str("name");
    e.kind = str("kind");
    e.loop = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(f, "loop"));
    const cJSON* lo = cJSON_GetObjectItemCaseSensitive(f, "min_seconds");
    const cJSON* hi = cJSON_GetObjectItemCaseSensitive(f, "max_seconds");
    e.minSeconds = cJSON_IsNumber(lo) ? lo->valuedouble : 0;
    // A missing upper limit reads as 0, so the length test fails for that sound instead of
    // skipping the check.
    e.maxSeconds = cJSON_IsNumber(hi) ? hi->valuedouble : 0;
    out.push_back(e);
  }
  return out;
}

std::vector<SoundEntry> soundEntries() {
  std::vector<SoundEntry> out;
  for (auto& e : manifestEntries())
    if (e.kind == "sound" || e.kind == "music") out.push_back(e);
  return out;
}

// Decoding is slow, so it happens once, on the first call, and the tests share the result. Failed
// files are in the map too, with ok false. The key is the entry's name, such as
// "music/button.mp3"; at() throws for an unlisted one.
const std::map<std::string, Mp3Info>& decodedSounds() {
  static std::map<std::string, Mp3Info> cache = [] {
    std::map<std::string, Mp3Info> m;
    for (auto& e : soundEntries()) m[e.name] = readMp3(kAssets / e.path);
    return m;
  }();
  return cache;
}

// ---------------------------------------------------------------------------

TEST(AudioManifest, ListsEveryBuiltFileAndEverySoundDefinition) {
  auto entries = manifestEntries();
  ASSERT_FALSE(entries.empty()) << "assets/manifest_audio.json is missing or empty";
  std::set<std::string> listed;
  for (auto& e : entries) {
    EXPECT_TRUE(fs::is_regular_file(kAssets / e.path)) << e.path;
    // file_size throws for a missing file, so it is asked for after the existence check. The
    // failure has been reported by then and the loop can go on to the next entry.
    if (fs::is_regular_file(kAssets / e.path)) {
      EXPECT_GT(fs::file_size(kAssets / e.path), 0u) << e.path;
    }
    EXPECT_TRUE(listed.insert(e.path).second) << "listed twice: " << e.path;
    if (e.kind == "sound" || e.kind == "music") {
      // The game asks for "music/x.mp3"; the search path "audio" must find it.
      EXPECT_EQ("audio/" + e.name, e.path);
      // The stem links a sound to its source: "music/button.mp3" needs "assets/sound/button.snd".
      EXPECT_TRUE(fs::is_regular_file(kSources / "assets/sound" / (fs::path(e.name).stem().string() + ".snd")))
          << "no definition for " << e.name;
    }
  }
  // The opposite direction: a definition that was added but never listed would otherwise go
  // unnoticed.
  for (auto& d : fs::directory_iterator(kSources / "assets/sound")) {
    if (d.path().extension() != ".snd") continue;
    EXPECT_TRUE(listed.count("audio/music/" + d.path().stem().string() + ".mp3")) << d.path() << " is not in the manifest";
  }
  // Catches a sound that vanished from the manifest and the definitions together, which the two
  // cross-checks can't see. Adding or removing a sound means changing this number.
  EXPECT_EQ(soundEntries().size(), 25u);
}

TEST(Sounds, DecodeToCleanSignalsOfPlausibleLength) {
  for (auto& e : soundEntries()) {
    SCOPED_TRACE(e.name);
    const Mp3Info& m = decodedSounds().at(e.name);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_FALSE(m.id3) << "tags would carry build dates";
    // Uses the trimmed samples, so the manifest's limits apply to the audible length and not to
    // the encoder's padding.
    const double seconds = m.samples.size() / 44100.0;
    EXPECT_GE(seconds, e.minSeconds);
    EXPECT_LE(seconds, e.maxSeconds);
    float peak = 0;
    for (float s : m.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_LT(peak, 0.99f) << "clipped";
    EXPECT_GT(rms(m.samples, 0, m.samples.size()), 0.01) << "too quiet to hear";
  }
}

TEST(Sounds, OneShotsStartAtOnceAndEndInSilence) {
  for (auto& e : soundEntries()) {
    if (e.loop) continue;
    SCOPED_TRACE(e.name);
    const Mp3Info& m = decodedSounds().at(e.name);
    ASSERT_TRUE(m.ok) << m.error;
    // Effects answer an event: audible within 20 ms, or the game feels late.
    size_t onset = 0;
    while (onset < m.samples.size() && std::fabs(m.samples[onset]) < 0.05f) ++onset;
    // 20 ms are 882 samples at 44.1 kHz. A sound that never reaches 0.05 leaves onset at its full
    // length, so it fails here too unless it is itself shorter than that.
    EXPECT_LT(onset / 44100.0, 0.02);
    // A sound cut off while loud clicks at its end.
    EXPECT_LT(rms(m.samples, m.samples.size() - 64, 64), 0.01);
  }
}

TEST(Sounds, LoopsJoinWithoutAClickOrAGap) {
  for (auto& e : soundEntries()) {
    if (!e.loop) continue;
    SCOPED_TRACE(e.name);
    const Mp3Info& m = decodedSounds().at(e.name);
    ASSERT_TRUE(m.ok) << m.error;
    const std::vector<float>& x = m.samples;
    const size_t n = x.size();
    // Leaves room for the 2000 samples inspected at each end and for enough 10 ms windows that the
    // list below isn't empty.
    ASSERT_GT(n, 8000u);
    // A click is a jump in the waveform: its second difference at the join
    // stands out against the second differences on either side of it.
    auto d2 = [&](size_t i) {  // circular
      return std::fabs(x[(i + 1) % n] - 2 * x[i % n] + x[(i + n - 1) % n]);
    };
    float local = 0;
    // Starts at 2 so that the two values under test, at 0 and n - 1, don't raise their own limit.
    for (size_t i = 2; i < 2000; ++i) local = std::max({local, d2(i), d2(n - i)});
    // The factor allows for ordinary variation. The small constant keeps a loop that is almost
    // silent near the join, where local is close to 0, from failing on rounding noise.
    EXPECT_LE(std::max(d2(0), d2(n - 1)), 1.5f * local + 0.002f) << "click at the join";
    // No dip at the join (an end fade, or encoder padding left in): the 10 ms
    // just before and just after it are no quieter than the loop's own quiet
    // moments (rhythmic loops have silent gaps, steady ones do not).
    std::vector<double> windows;
    // Windows of 441 samples (10 ms) that overlap by about half. The range leaves out both edge
    // windows, which are what gets compared.
    for (size_t i = 441; i + 882 < n; i += 220) windows.push_back(rms(x, i, 441));
    std::sort(windows.begin(), windows.end());
    // About the second percentile rather than the minimum, so one odd window doesn't set the
    // level. A one-second loop gives 195 windows, and index 195 / 50 = 3 picks the fourth
    // quietest.
    const double quietest = windows[windows.size() / 50];
    EXPECT_GE(rms(x, 0, 441), 0.6 * quietest) << "dip at the start of the loop";
    EXPECT_GE(rms(x, n - 441, 441), 0.6 * quietest) << "dip at the end of the loop";
  }
}

// The mixer the game plays through must honour the gapless information too,
// or every loop would carry the encoder's silence at its join.
TEST(Sounds, MixerDecodesEverySoundToItsGaplessLength) {
  // The last argument 0 keeps a driver already chosen in the environment. Otherwise the dummy
  // driver lets the test run without a sound card.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
  Mix_Init(MIX_INIT_MP3);
  // Opened in the files' own format, 44.1 kHz mono with 16-bit samples, so that loading does no
  // resampling or channel mixing that would change the length.
  ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 1, 1024), 0) << Mix_GetError();
  for (auto& e : soundEntries()) {
    SCOPED_TRACE(e.name);
    const Mp3Info& m = decodedSounds().at(e.name);
    ASSERT_TRUE(m.ok) << m.error;
    Mix_Chunk* chunk = Mix_LoadWAV((kAssets / e.path).c_str());
    ASSERT_NE(chunk, nullptr) << Mix_GetError();
    // alen counts bytes, and a mono 16-bit sample takes two. Untrimmed encoder delay or padding
    // would make this larger than the length readMp3 worked out.
    EXPECT_EQ(chunk->alen / 2, m.samples.size());
    Mix_FreeChunk(chunk);
  }
  Mix_CloseAudio();
  Mix_Quit();
  SDL_Quit();
}

// Band-energy profile of a sound (a coarse timbre fingerprint), as a unit vector.
std::vector<double> fingerprint(const std::vector<float>& x) {
  std::vector<double> bands;
  // Thirteen centre frequencies, each 1.45 times the last, from 120 Hz to about 10.4 kHz. Every
  // band runs the whole signal through its own band-pass filter with Q = 2, starting from zero
  // state.
  for (double f = 120; f < 12000; f *= 1.45) {
    double w = 2 * M_PI * f / 44100, c = std::cos(w), s = std::sin(w), al = s / (2 * 2.0);
    double b0 = al / (1 + al), b2 = -al / (1 + al), a1 = -2 * c / (1 + al), a2 = (1 - al) / (1 + al);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, e = 0;
    for (float in : x) {
      // The band-pass has no term for the previous input x1, because that coefficient is zero. x1
      // is kept since it becomes x2 on the next sample.
      double y = b0 * in + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1; x1 = in; y2 = y1; y1 = y;
      e += y * y;
    }
    // Divides by the length, so x must not be empty. An Mp3Info with ok set holds at least one
    // sample.
    bands.push_back(std::sqrt(e / x.size()));
  }
  double norm = 0;
  for (double v : bands) norm += v * v;
  // Scaling to unit length removes loudness, so two sounds are compared by the shape of their
  // spectrum alone. The tiny constant avoids dividing by zero for silence.
  for (double& v : bands) v /= std::sqrt(norm) + 1e-12;
  return bands;
}

// Beats per minute of a piece: the strongest period of its onset envelope
// (rises in energy, 512-sample frames) between 60 and 180 bpm, folded into 80..160.
double tempo(const std::vector<float>& x) {
  const size_t hop = 512;
  std::vector<double> energy, onset;
  for (size_t i = 0; i + hop <= x.size(); i += hop) {
    double e = 0;
    for (size_t k = i; k < i + hop; ++k) e += double(x[k]) * x[k];
    energy.push_back(std::sqrt(e));
  }
  // Keeps rises and drops falls, so a decaying note counts at its start and not during its tail.
  // onset is one shorter than energy.
  for (size_t i = 1; i < energy.size(); ++i) onset.push_back(std::max(0.0, energy[i] - energy[i - 1]));
  const double fps = 44100.0 / hop;
  double best = 0, bestBpm = 0;
  for (double bpm = 60; bpm <= 180; bpm += 0.5) {
    // The lag in frames is rarely whole: at 86.13 frames per second, 120 bpm gives 43.07. The sum
    // below therefore interpolates between two neighbouring frames, or close tempos would fall on
    // the same lag.
    const double lag = fps * 60 / bpm;
    double sum = 0;
    // The + 1 keeps onset[j0 + 1] inside the vector. A piece shorter than the lag adds nothing to
    // the sum.
    for (size_t i = 0; i + static_cast<size_t>(lag) + 1 < onset.size(); ++i) {
      const double j = i + lag;
      const size_t j0 = static_cast<size_t>(j);
      const double frac = j - j0;
      sum += onset[i] * (onset[j0] * (1 - frac) + onset[j0 + 1] * frac);
    }
    // A strict comparison, so the slower tempo wins a tie. With no onsets at all the result stays
    // 0, and the folding loops below leave it alone.
    if (sum > best) { best = sum; bestBpm = bpm; }
  }
  // Half or double the beat is the same pace; fold into one octave of tempo.
  while (bestBpm > 0 && bestBpm < 80) bestBpm *= 2;
  while (bestBpm >= 160) bestBpm /= 2;
  return bestBpm;
}

TEST(Sounds, EventsThatMustBeToldApartSoundDifferent) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"game_scene_warning", "game_scene_hurt"},       {"game_scene_warning", "button"},
      {"game_scene_warning", "ladder_effect1"},        {"game_scene_hurt", "game_scene_gain_item"},
      {"game_scene_hurt", "game_scene_gain_gold"},     {"game_scene_hurt", "game_scene_magnet_item"},
      {"ladder_fake", "ladder_effect1"},               {"ladder_fake", "ladder_effect2"},
      {"ladder_effect2", "ladder_effect1"},            {"game_scene_second_jump", "ladder_effect1"},
      {"game_scene_second_jump", "ladder_effect2"},    {"game_scene_gain_gold", "game_scene_gain_item"},
      {"game_scene_gain_gold", "game_scene_magnet_item"}, {"bgm_welcome", "bgm_forest"},
      {"bgm_welcome", "bgm_universe"},                 {"bgm_forest", "bgm_universe"},
      {"best_score", "result"},                        {"game_scene_rush_01", "game_scene_rush_02"},
  };
  std::map<std::string, std::vector<double>> prints;
  for (auto& p : pairs) {
    for (const std::string& name : {p.first, p.second}) {
      // Many names occur in several pairs, and a fingerprint filters the whole signal thirteen
      // times, so each is computed once.
      if (prints.count(name)) continue;
      const Mp3Info& m = decodedSounds().at("music/" + name + ".mp3");
      ASSERT_TRUE(m.ok) << name << ": " << m.error;
      prints[name] = fingerprint(m.samples);
    }
  }
  for (auto& p : pairs) {
    const auto& a = prints[p.first];
    const auto& b = prints[p.second];
    double dot = 0;
    // Both vectors have unit length, so this is the cosine of the angle between them: near 1 means
    // the same spread of energy over the bands.
    for (size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
    const double la = decodedSounds().at("music/" + p.first + ".mp3").samples.size();
    const double lb = decodedSounds().at("music/" + p.second + ".mp3").samples.size();
    const double lengthRatio = std::max(la, lb) / std::min(la, lb);
    // Pieces of music also differ by their pace.
    bool differentPace = false;
    // Tempo is compared when both pieces exceed ten seconds; short effects have too few onsets to
    // show a period.
    if (la > 10 * 44100 && lb > 10 * 44100) {
      const double ta = tempo(decodedSounds().at("music/" + p.first + ".mp3").samples);
      const double tb = tempo(decodedSounds().at("music/" + p.second + ".mp3").samples);
      // 120 against 127 bpm gives 1.058 and counts as different, 120 against 124 gives 1.033 and
      // doesn't.
      differentPace = std::max(ta, tb) / std::min(ta, tb) > 1.05;
    }
    EXPECT_TRUE(dot < 0.97 || lengthRatio > 1.5 || differentPace)
        << p.first << " and " << p.second << " have nearly the same timbre (" << dot << "), length and pace";
  }
}

// Runs the synthesiser on a definition and answers the MP3 bytes.
std::string synthesise(const fs::path& definition, const fs::path& out) {
  pid_t pid = fork();
  if (pid == 0) {
    // execl returns only on failure. _exit then ends the child without running the parent's exit
    // handlers or flushing its copied output buffers, and 127 reaches the parent as a failed run.
    execl(RIBBO_SYNTH, RIBBO_SYNTH, definition.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A non-zero exit code or death by a signal both answer an empty string, which is how the
  // callers recognise failure.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return readFile(out);
}

TEST(Sounds, BuildIsReproducibleFromTheDefinitions) {
  // The process id in the name keeps test runs at the same time from writing into each other's
  // files.
  fs::path dir = fs::temp_directory_path() / ("ribbo_audio_test_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // A noisy loop with echo and a one-shot with seeded noise: the risky cases.
  for (const char* name : {"game_scene_rush_02", "ladder_fake", "bgm_forest"}) {
    SCOPED_TRACE(name);
    fs::path def = kSources / "assets/sound" / (std::string(name) + ".snd");
    std::string first = synthesise(def, dir / "a.mp3");
    std::string second = synthesise(def, dir / "b.mp3");
    // Needed before the comparison, since two failed runs would both be empty and count as equal.
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second) << "two renders differ";
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a mismatch.
    EXPECT_TRUE(first == readFile(kAssets / "audio/music" / (std::string(name) + ".mp3"))) << "built file is stale";
  }
  fs::remove_all(dir);
}

TEST(Sounds, SynthesiserRejectsBrokenDefinitions) {
  fs::path dir = fs::temp_directory_path() / ("ribbo_audio_bad_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Each text breaks one rule, named by the first string. In the overlong track the notes take 3 +
  // 2 = 5 beats while the loop has 4.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no sound line", "voice wave=sine dur=0.1\n"},
      {"unknown wave", "sound length=0.2\nvoice wave=organ dur=0.1\n"},
      {"bad number", "sound length=0.2\nvoice freq=4x0\n"},
      {"unknown note", "sound loop=1 bpm=120 beats=4\ninstr a wave=sine\ntrack inst=a : H4/4\n"},
      {"track longer than loop", "sound loop=1 bpm=120 beats=4\ninstr a wave=sine\ntrack inst=a : C4/3 D4/2\n"},
      {"unknown pattern", "sound loop=1 bpm=120 beats=4\ninstr a wave=sine\ntrack inst=a : @nope\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.first);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // child process opens the file.
    std::ofstream(dir / "bad.snd") << c.second;
    // Clears what an earlier case may have left, so the existence check below speaks for this case
    // alone. Removing a missing file is no error.
    fs::remove(dir / "bad.mp3");
    EXPECT_TRUE(synthesise(dir / "bad.snd", dir / "bad.mp3").empty());
    EXPECT_FALSE(fs::exists(dir / "bad.mp3")) << "no output may be left behind";
  }
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------
// Tuning and price tables

const fs::path kTables = kAssets / "localization/game_data";

// Answers 0 for a missing or non-numeric value and tells that apart from a real 0 through present.
// Each call overwrites the flag, so it must be read before the next one.
double number(const cJSON* obj, const char* key, bool* present) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(obj, key);
  *present = cJSON_IsNumber(v);
  return *present ? v->valuedouble : 0;
}

// Every key must be present as a number: the game silently reads a missing or
// misspelt one as 0, which would quietly remove a ladder or item kind.
void expectWeights(const cJSON* row, const std::vector<const char*>& keys, const std::string& where) {
  // Just the listed keys are checked and summed. A misspelt key thus shows up as missing, and its
  // weight is lacking from the total as well.
  double sum = 0;
  for (const char* k : keys) {
    bool present = false;
    double v = number(row, k, &present);
    EXPECT_TRUE(present) << where << ": \"" << k << "\" missing or not a number";
    EXPECT_GE(v, 0.0) << where << " " << k;
    EXPECT_LE(v, 1.0) << where << " " << k;
    sum += v;
  }
  // The tolerance allows for decimal fractions such as 0.1 that binary numbers can't hold exactly.
  EXPECT_NEAR(sum, 1.0, 1e-6) << where << ": weights must cover every draw";
}

TEST(TuningTables, LadderRatesHaveNormalAndSpecialRowsWithFullWeights) {
  Json doc = parseJson(kTables / "ladder_rate.json");
  ASSERT_TRUE(doc && cJSON_IsObject(doc.get()));
  const std::vector<const char*> kinds = {"normal", "boost", "move", "twinkling", "broken", "fake", "sink"};
  for (const char* group : {"Normal", "Special"}) {
    const cJSON* rows = cJSON_GetObjectItemCaseSensitive(doc.get(), group);
    ASSERT_TRUE(cJSON_IsArray(rows)) << group;
    ASSERT_GT(cJSON_GetArraySize(rows), 0) << group;
    double rateSum = 0;
    int i = 0;
    const cJSON* row = nullptr;
    cJSON_ArrayForEach(row, rows) {
      std::string where = std::string(group) + "[" + std::to_string(i++) + "]";
      expectWeights(row, kinds, where);
      bool present = false;
      EXPECT_GT(number(row, "height", &present), 0.0) << where << ": a row must govern some climb";
      // Refers to the height read on the line before; the next call reuses the same flag for the
      // rate.
      EXPECT_TRUE(present) << where;
      double rate = number(row, "rate", &present);
      if (std::string(group) == "Special") {
        EXPECT_TRUE(present) << where << ": special rows are drawn by rate";
        rateSum += rate;
      }
    }
    if (std::string(group) == "Special") {
      // The rates are shares across all Special rows, unlike the ladder weights, which must add up
      // to 1 within each row.
      EXPECT_NEAR(rateSum, 1.0, 1e-6);
    }
  }
  // The opening stretch must be safe to learn on: no fall-through ladders.
  bool present = false;
  const cJSON* first = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(doc.get(), "Normal"), 0);
  // A missing "fake" would also read as 0 here, but expectWeights has already reported that for
  // this row.
  EXPECT_EQ(number(first, "fake", &present), 0.0);
}

TEST(TuningTables, ItemAndGoldRowsStartAtZeroAndClimb) {
  struct Case {
    const char* file;
    std::vector<const char*> weights;  // must sum to 1
    std::vector<const char*> fractions; // each within 0..1
  };
  // Item weights are shares of one draw and must sum to 1. The gold fractions are separate
  // chances, so each is checked for its range alone. An empty list turns off that kind of check.
  const std::vector<Case> cases = {
      {"item_rate.json", {"blow", "recovery", "jump", "magnet", "slow", "unbeatable", "spring", "thorn", "bomb"}, {}},
      {"gold_rate.json", {}, {"rate", "crystalRate", "MonsterRate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Json doc = parseJson(kTables / c.file);
    ASSERT_TRUE(doc && cJSON_IsArray(doc.get()));
    ASSERT_GT(cJSON_GetArraySize(doc.get()), 0);
    // Below any valid height, so the first row at 0 passes the same strict comparison as the rest.
    // Two rows with equal heights fail.
    double lastHeight = -1;
    int i = 0;
    const cJSON* row = nullptr;
    cJSON_ArrayForEach(row, doc.get()) {
      std::string where = std::string(c.file) + "[" + std::to_string(i) + "]";
      bool present = false;
      double h = number(row, "height", &present);
      EXPECT_TRUE(present) << where;
      if (i == 0) {
        EXPECT_EQ(h, 0.0) << "the first row must apply from the start";
      }
      EXPECT_GT(h, lastHeight) << where << ": rows must be in climbing order";
      lastHeight = h;
      if (!c.weights.empty()) expectWeights(row, c.weights, where);
      for (const char* k : c.fractions) {
        double v = number(row, k, &present);
        EXPECT_TRUE(present) << where << " " << k;
        EXPECT_GE(v, 0.0) << where << " " << k;
        EXPECT_LE(v, 1.0) << where << " " << k;
      }
      ++i;
    }
  }
}

TEST(PriceTables, UpgradeAndBuyPricesArePositiveWholeNumbers) {
  Json upgrades = parseJson(kTables / "update_item_cost.json");
  ASSERT_TRUE(upgrades && cJSON_IsObject(upgrades.get()));
  for (const char* key : {"blow", "jump", "magnet", "slow", "unbeatable"}) {
    SCOPED_TRACE(key);
    const cJSON* arr = cJSON_GetObjectItemCaseSensitive(upgrades.get(), key);
    ASSERT_TRUE(cJSON_IsArray(arr));
    EXPECT_EQ(cJSON_GetArraySize(arr), 4) << "levels 1 to 5 need four upgrade prices";
    // Starting at 0 makes the first comparison demand a positive price. The sequence 10, 20, 20
    // would fail at its third entry.
    double last = 0;
    const cJSON* v = nullptr;
    cJSON_ArrayForEach(v, arr) {
      ASSERT_TRUE(cJSON_IsNumber(v));
      EXPECT_EQ(v->valuedouble, std::floor(v->valuedouble)) << "prices are read as integers";
      EXPECT_GT(v->valuedouble, last) << "each level must cost more than the one before";
      last = v->valuedouble;
    }
  }
  Json buys = parseJson(kTables / "buy_item_cost.json");
  ASSERT_TRUE(buys && cJSON_IsObject(buys.get()));
  for (const char* key : {"rush", "recovery", "unbeatable"}) {
    bool present = false;
    double v = number(buys.get(), key, &present);
    EXPECT_TRUE(present) << key << ": a missing price makes the item free";
    EXPECT_GT(v, 0.0) << key;
    EXPECT_EQ(v, std::floor(v)) << key;
  }
}

// ---------------------------------------------------------------------------
// Translation tables

using Table = std::map<std::string, std::string>;

// Reads a table the way the game does (array of {"key","value"}), but also
// reports what the game would silently accept: duplicates and malformed entries.
Table readTable(const fs::path& p) {
  Table t;
  Json doc = parseJson(p);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so can't
  // be used in a function that answers a table.
  EXPECT_TRUE(doc && cJSON_IsArray(doc.get())) << p << " is not a JSON array";
  if (!doc) return t;
  const cJSON* e = nullptr;
  cJSON_ArrayForEach(e, doc.get()) {
    const cJSON* k = cJSON_GetObjectItemCaseSensitive(e, "key");
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(e, "value");
    EXPECT_TRUE(cJSON_IsString(k) && cJSON_IsString(v)) << p << ": entry without text key and value";
    if (!cJSON_IsString(k) || !cJSON_IsString(v)) continue;
    // On a duplicate, emplace keeps the first value and answers false, so the table still holds
    // one text per key after the failure is reported.
    EXPECT_TRUE(t.emplace(k->valuestring, v->valuestring).second) << p << ": duplicate key " << k->valuestring;
    EXPECT_STRNE(v->valuestring, "") << p << ": empty value for " << k->valuestring;
  }
  return t;
}

TEST(Translations, BothLanguagesCarryTheSameKeysInEveryTable) {
  for (const char* table : {"Localizable.strings", "Localizable.res"}) {
    SCOPED_TRACE(table);
    Table zh = readTable(kAssets / "localization/zh_CN" / table);
    Table en = readTable(kAssets / "localization/en_US" / table);
    EXPECT_FALSE(zh.empty());
    std::set<std::string> zk, ek;
    for (auto& e : zh) zk.insert(e.first);
    for (auto& e : en) ek.insert(e.first);
    // Comparing whole sets catches a key missing from either side, and gtest prints both sets on a
    // mismatch.
    EXPECT_EQ(zk, ek);
  }
  Table zh = readTable(kAssets / "localization/zh_CN/Localizable.strings");
  Table en = readTable(kAssets / "localization/en_US/Localizable.strings");
  for (const char* key : {"loading", "quit_title", "quit_message", "yes", "no", "ok", "cancel", "data_error_title",
                          "file_not_found", "error_title", "got_it", "update", "skip"}) {
    EXPECT_TRUE(zh.count(key)) << key;
    EXPECT_TRUE(en.count(key)) << key;
  }
  // The Chinese table carries the texts the game shows in its own dialogs.
  EXPECT_EQ(zh["data_error_title"], "数值文件出错啦！！");
  // operator[] inserts an empty text for a missing key, so the comparison fails with a readable
  // message rather than an exception.
  EXPECT_EQ(zh["file_not_found"], "找不到文件");
  EXPECT_EQ(zh["error_title"], "抱歉，错误啦");
  EXPECT_EQ(zh["got_it"], "知道了");
  // A resource table names files of the asset folder.
  for (const char* lang : {"zh_CN", "en_US"}) {
    for (auto& e : readTable(kAssets / "localization" / lang / "Localizable.res")) {
      // The values are paths relative to the asset folder, not to the language's own folder.
      EXPECT_TRUE(fs::is_regular_file(kAssets / e.second)) << lang << " " << e.first << " -> " << e.second;
    }
  }
}

// ---------------------------------------------------------------------------
// Font

std::vector<char32_t> codepoints(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the length of a UTF-8 sequence: 110 means two bytes,
    // 1110 three, and what remains is taken as four. The next line strips those marker bits.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // Each following byte adds its low six bits. For 错, bytes E9 94 99 (hex): 9, then 0x254, then
    // 0x9519. The size check stops a sequence cut off at the end of the text from reading beyond
    // it.
    for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

TEST(Font, HasAGlyphForEveryCharacterTheGameCanDraw) {
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(lib, (kAssets / "fonts/zh_CN.ttf").c_str(), 0, &face), 0) << "fonts/zh_CN.ttf does not open";
  EXPECT_TRUE(FT_IS_SCALABLE(face));

  std::vector<std::string> texts = {
      "loading", "0123456789", "3", "2", "1", "%d",
      // texts the game itself shows
      "数值文件出错啦！！", "找不到文件", "抱歉，错误啦", "知道了", "更新", "放弃", "OK", "cancle", "Info",
      "Do you want quit?", "Yes", "No",
  };
  // The translated texts join the fixed ones, so a new translation with a character the font lacks
  // fails here without any change to this test.
  for (const char* lang : {"zh_CN", "en_US"})
    for (auto& e : readTable(kAssets / "localization" / lang / "Localizable.strings")) texts.push_back(e.second);
  // A set counts each missing character once and is ordered, so the message names the one with the
  // lowest code point.
  std::set<char32_t> missing;
  for (auto& t : texts)
    for (char32_t cp : codepoints(t))
      if (cp != ' ' && cp != '\n' && FT_Get_Char_Index(face, cp) == 0) missing.insert(cp);  // labels break lines at '\n'
  EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph, first U+" << std::hex
                               << (missing.empty() ? 0u : static_cast<unsigned>(*missing.begin()));

  // The glyphs are real outlines: rendering draws ink.
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 32), 0);
  // One Latin letter, one digit and one Chinese character. A glyph index alone doesn't prove an
  // outline, since a font can map a character to an empty glyph.
  for (char32_t cp : {U'g', U'3', U'错'}) {
    ASSERT_EQ(FT_Load_Char(face, cp, FT_LOAD_RENDER), 0);
    // The bitmap belongs to the face and is replaced by the next FT_Load_Char, so its pixels are
    // counted before the loop moves on.
    const FT_Bitmap& bm = face->glyph->bitmap;
    int ink = 0;
    // Rows are stepped by pitch, not width, because a row in memory can be longer than its visible
    // pixels. A pixel counts as ink when it is more than about half covered.
    for (unsigned y = 0; y < bm.rows; ++y)
      for (unsigned x = 0; x < bm.width; ++x) ink += bm.buffer[y * bm.pitch + x] > 128;
    EXPECT_GT(ink, 20) << "glyph U+" << std::hex << static_cast<unsigned>(cp) << " draws nothing";
  }
  // The face goes first because it belongs to the library, and closing the library destroys the
  // faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

}  // namespace
