// ribbo_synth: renders one text sound definition (.snd) to an MP3 file.
//
//   ribbo_synth <definition.snd> <out.mp3> [--wav <out.wav>]
//
// The definition language is described in assets/sound/README.md. Output is
// deterministic: noise comes from seeded generators, the encoder writes no ID3
// tag, and the LAME info frame carries the encoder delay and padding so a
// gapless decoder gets back exactly the rendered sample count. Loops are
// rendered into a circular buffer (anything that rings past the end wraps to
// the start), which makes the sample sequence periodic and the loop seamless.

#include <lame/lame.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Carries the complete message to main, which catches it by reference, prints it and exits with
// code 1. Everything below throws this type instead of returning error codes.
struct Error {
  std::string text;
};

// Prefixes the message as file:line: so an author can jump to the faulty line of the definition.
// It does not return, so callers use it as a guard without an else branch.
[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  throw Error{file + ":" + std::to_string(line) + ": " + what};
}

using Params = std::map<std::string, std::string>;

// ---------------------------------------------------------------------------
// Voice: one sounding event (an effect layer or one note of a track).

struct Voice {
  std::string wave = "sine";  // sine square tri saw noise
  double at = 0;              // start, seconds
  double dur = 0.1;           // held time, seconds (release follows)
  double freq = 440;
  double to = 0;              // glide target frequency (0 = none)
  // Negative means the glide lasts as long as dur. An explicit 0 differs from that: renderVoice
  // then starts straight at the target frequency.
  double glide = -1;          // glide time (-1 = dur)
  // Share of the cycle during which a square wave is high; the other waves ignore it.
  double pw = 0.5;
  double amp = 0.5;
  // All in seconds except sustain, which is a level. Attack and decay run inside dur, while
  // release is added after it, so the voice occupies dur + release.
  double attack = 0.002, decay = 0, sustain = 1, release = 0.02;
  double vibRate = 0, vibDepth = 0;   // Hz, semitones
  double tremRate = 0, tremDepth = 0; // Hz, 0..1
  int unison = 1;
  double detune = 0;                  // cents between unison voices
  // Cutoffs in Hz, where 0 leaves that filter out. A positive lpTo sweeps the low-pass from lp to
  // lpTo over dur; all three filters share q.
  double lp = 0, lpTo = 0, hp = 0, bp = 0, q = 0.707;
  double drive = 0;
  std::vector<double> harm;           // additive partial amplitudes (sine only)
  // fmRatio sets the modulator frequency as a multiple of the voice frequency, and 0 turns
  // modulation off. fmIndex is the peak phase deviation in radians; fmDecay is its time constant
  // in seconds, with 0 keeping it constant.
  double fmRatio = 0, fmIndex = 0, fmDecay = 0;
  int repeat = 1;
  double every = 0;                   // spacing of repeats, seconds
  double repeatPitch = 1;             // frequency factor per repeat
  double repeatAmp = 1;               // amplitude factor per repeat
  double noiseHold = 0;               // sample-and-hold period for "noise" (0 = white)
  uint32_t seed = 1;
};

// Result of parse and sole input of render. By the time parse returns, tracks have been turned
// into plain voices and length is positive, whether it came from length or from beats.
struct Sound {
  int rate = 44100;
  int kbps = 96;
  bool loop = false;
  double length = 0;     // seconds
  double bpm = 120;
  double beats = 0;      // loop length in beats (alternative to length)
  double peak = 0.8;
  double fade = 0.005;   // one-shot end fade
  double echoTime = 0, echoFeedback = 0, echoMix = 0;
  uint32_t seed = 1;
  // Parameters stay as raw text here. They are converted only when a voice or track uses the
  // instrument, so a bad value is reported at the line of that use.
  std::map<std::string, Params> instruments;
  std::vector<Voice> voices;
};

// Accepts v only if strtod consumes all of it, so "3x" fails, as do infinities and NaN. The empty
// check is needed separately: for "" the end pointer already stands on the terminator and the text
// would pass as 0.
double toNumber(const std::string& file, int line, const std::string& key, const std::string& v) {
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0' || !std::isfinite(d)) fail(file, line, "bad number for " + key + ": '" + v + "'");
  return d;
}

// Splits at commas and converts each item. "1,,2" fails on its empty item, but a trailing comma
// adds nothing and an empty string gives an empty list, so callers check the size they need.
std::vector<double> toList(const std::string& file, int line, const std::string& key, const std::string& v) {
  std::vector<double> out;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(toNumber(file, line, key, item));
  return out;
}

// Sets one field of vo from text. Later calls overwrite earlier ones, which is how a voice's own
// settings replace those of its instrument. Both direct voices and instruments go through here, so
// a new parameter added here works for both.
void applyVoiceParam(Voice& vo, const std::string& file, int line, const std::string& k, const std::string& v) {
  auto num = [&]() { return toNumber(file, line, k, v); };
  if (k == "wave") {
    if (v != "sine" && v != "square" && v != "tri" && v != "saw" && v != "noise") fail(file, line, "unknown wave " + v);
    vo.wave = v;
  } else if (k == "at") vo.at = num();
  else if (k == "dur") vo.dur = num();
  else if (k == "freq") vo.freq = num();
  else if (k == "to") vo.to = num();
  else if (k == "glide") vo.glide = num();
  else if (k == "pw") vo.pw = num();
  else if (k == "amp") vo.amp = num();
  else if (k == "attack") vo.attack = num();
  else if (k == "decay") vo.decay = num();
  else if (k == "sustain") vo.sustain = num();
  else if (k == "release") vo.release = num();
  else if (k == "vib") {
    auto l = toList(file, line, k, v);
    if (l.size() != 2) fail(file, line, "vib=rate,semitones");
    vo.vibRate = l[0]; vo.vibDepth = l[1];
  } else if (k == "trem") {
    auto l = toList(file, line, k, v);
    if (l.size() != 2) fail(file, line, "trem=rate,depth");
    vo.tremRate = l[0]; vo.tremDepth = l[1];
  } else if (k == "unison") {
    auto l = toList(file, line, k, v);
    // The count sizes the phase array in renderVoice and is divided by there, so it must be at
    // least 1. A fraction is truncated: 2.7 gives 2 oscillators.
    if (l.size() != 2 || l[0] < 1 || l[0] > 16) fail(file, line, "unison=count,cents");
    vo.unison = static_cast<int>(l[0]); vo.detune = l[1];
  } else if (k == "lp") vo.lp = num();
  else if (k == "lpto") vo.lpTo = num();
  else if (k == "hp") vo.hp = num();
  else if (k == "bp") vo.bp = num();
  else if (k == "q") vo.q = num();
  else if (k == "drive") vo.drive = num();
  else if (k == "harm") vo.harm = toList(file, line, k, v);
  else if (k == "fm") {
    auto l = toList(file, line, k, v);
    if (l.size() < 2 || l.size() > 3) fail(file, line, "fm=ratio,index[,decay]");
    vo.fmRatio = l[0]; vo.fmIndex = l[1]; vo.fmDecay = l.size() > 2 ? l[2] : 0;
  } else if (k == "repeat") {
    auto l = toList(file, line, k, v);
    // Only the count is required. Without the rest, the repeats have spacing 0 and factors of 1,
    // so they all start together at the same pitch and level.
    if (l.empty() || l.size() > 4 || l[0] < 1 || l[0] > 1000) fail(file, line, "repeat=count,every[,pitch[,amp]]");
    vo.repeat = static_cast<int>(l[0]);
    vo.every = l.size() > 1 ? l[1] : 0;
    vo.repeatPitch = l.size() > 2 ? l[2] : 1;
    vo.repeatAmp = l.size() > 3 ? l[3] : 1;
  } else if (k == "hold") vo.noiseHold = num();
  else if (k == "seed") vo.seed = static_cast<uint32_t>(num());
  else fail(file, line, "unknown voice parameter " + k);
}

// ---------------------------------------------------------------------------
// Rendering

// xorshift32: small, fast and identical everywhere.
struct Noise {
  uint32_t s;
  // Zero is a fixed point of xorshift and would give the same output forever, so it is replaced by
  // a nonzero constant.
  explicit Noise(uint32_t seed) : s(seed ? seed : 0x9e3779b9u) {}
  double next() {
    s ^= s << 13; s ^= s >> 17; s ^= s << 5;
    // The state is nonzero, so the result runs from just above -1 up to and including 1.
    return (s / 4294967295.0) * 2.0 - 1.0;
  }
};

// RBJ biquad; coefficients recomputed when the cutoff moves.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // Changes only the coefficients and leaves the history in x1..y2 alone, so the cutoff can move
  // in the middle of a signal without restarting the filter.
  void set(int type, double f, double q, double rate) {
    // Keeps the cutoff below half the sample rate, where the formulas stop being usable, and above
    // zero. At 44100 Hz the upper bound is 19845 Hz.
    f = std::clamp(f, 10.0, rate * 0.45);
    double w = 2 * kPi * f / rate, c = std::cos(w), s = std::sin(w), al = s / (2 * q);
    double a0;
    if (type == 0) {  // low-pass
      b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2;
    } else if (type == 1) {  // high-pass
      b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2;
    } else {  // band-pass, 0 dB peak
      b0 = al; b1 = 0; b2 = -al;
    }
    a0 = 1 + al; a1 = -2 * c; a2 = 1 - al;
    // Dividing by a0 here lets run work without a division per sample. It must come after all the
    // other coefficients are set.
    b0 /= a0; b1 /= a0; b2 /= a0; a1 /= a0; a2 /= a0;
  }
  double run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older values have to be shifted before the newer ones are stored, or both history slots
    // would hold the same sample.
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
  }
};

// Returns the gain at t seconds after the voice starts: linear attack, exponential approach to
// sustain, then release from dur on. It depends on t alone and keeps no state, so it can be
// evaluated at any point.
double envelope(const Voice& v, double t) {
  if (t < 0) return 0;
  double level;
  auto held = [&](double tt) {
    if (tt < v.attack) return v.attack > 0 ? tt / v.attack : 1.0;
    double td = tt - v.attack;
    // Without a decay the level steps to sustain as soon as the attack ends.
    if (v.decay <= 0) return v.sustain >= 1 ? 1.0 : v.sustain;
    // decay is a time constant, not a duration: after one decay about 37 percent of the distance
    // to sustain is still left.
    return v.sustain + (1 - v.sustain) * std::exp(-td / v.decay);
  };
  if (t < v.dur) return held(t);
  // Release starts from the level actually reached, so a voice that ends during its attack does
  // not jump. With attack 0.1 and dur 0.05 it falls from 0.5 rather than from 1.
  level = held(v.dur);
  double tr = t - v.dur;
  if (v.release <= 0 || tr >= v.release) return 0;
  // Exponential fall to about -60 dB, with a linear taper so it ends at zero.
  return level * std::exp(-6.9 * tr / v.release) * (1 - tr / v.release);
}

// phase counts cycles, not radians. Taking off the floor keeps p in 0..1 even when modulation
// makes the phase negative. Any name not tested falls through to saw; renderVoice handles noise
// before it gets here.
double oscillator(const std::string& wave, double phase, double pw) {
  double p = phase - std::floor(phase);
  if (wave == "sine") return std::sin(2 * kPi * p);
  if (wave == "square") return p < pw ? 1.0 : -1.0;
  // Rises from -1 at p = 0 to 1 at p = 0.5 and falls back, so unlike the sine it starts at its
  // lowest point.
  if (wave == "tri") return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
  return 2 * p - 1;  // saw
}

// Renders one voice (one repeat) into out, starting at sample 'start'; indices
// wrap modulo out.size() when 'wrap' is set, otherwise fall off the end.
void renderVoice(const Voice& v, double freqScale, double ampScale, long start, int rate, bool wrap,
                 std::vector<double>& out, uint32_t seed) {
  const long total = static_cast<long>(std::ceil((v.dur + std::max(0.0, v.release)) * rate));
  const long n = static_cast<long>(out.size());
  Noise noise(seed);
  Biquad lp, hp, bp;
  const bool useLp = v.lp > 0, useHp = v.hp > 0, useBp = v.bp > 0;
  if (useLp) lp.set(0, v.lp, v.q, rate);
  if (useHp) hp.set(1, v.hp, v.q, rate);
  if (useBp) bp.set(2, v.bp, v.q, rate);
  std::vector<double> phases(static_cast<size_t>(v.unison), 0.0);
  // Several oscillators start at random phases in 0..1 so they do not peak together at the onset;
  // a single one starts at 0. These draws come from the voice's seed and so repeat exactly from
  // run to run.
  for (int u = 0; u < v.unison; ++u) phases[u] = v.unison > 1 ? noise.next() * 0.5 + 0.5 : 0.0;
  double fmPhase = 0, held = 0, holdLeft = 0;
  std::vector<double> partialPhase(v.harm.size(), 0.0);
  const double glideTime = v.glide >= 0 ? v.glide : v.dur;
  const double f0 = v.freq * freqScale;
  // Without a target f1 equals f0, so the power below is 1 and the pitch stays put. freqScale
  // applies to both ends and keeps the glide interval the same in each repeat.
  const double f1 = (v.to > 0 ? v.to : v.freq) * freqScale;
  for (long i = 0; i < total; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env = envelope(v, t);
    // The time test is needed because the envelope is also 0 on the very first sample of an
    // attack.
    if (env == 0 && t > v.dur) break;
    // exponential glide between f0 and f1
    double g = glideTime > 0 ? std::min(1.0, t / glideTime) : 1.0;
    // Interpolating by ratio makes equal times cover equal musical intervals: halfway from 440 to
    // 880 Hz is about 622 Hz, not 660.
    double f = f0 * std::pow(f1 / f0, g);
    if (v.vibRate > 0) f *= std::pow(2.0, v.vibDepth * std::sin(2 * kPi * v.vibRate * t) / 12.0);
    double s = 0;
    if (v.wave == "noise") {
      if (v.noiseHold > 0) {
        holdLeft -= 1.0 / rate;
        // holdLeft starts at 0, so the first sample draws a value. Adding the period instead of
        // assigning it carries the remainder over, so a period of 6.5 samples alternates between 6
        // and 7 and averages out right.
        if (holdLeft <= 0) { held = noise.next(); holdLeft += v.noiseHold; }
        s = held;
      } else {
        s = noise.next();
      }
    } else if (!v.harm.empty() && v.wave == "sine") {
      for (size_t h = 0; h < v.harm.size(); ++h) {
        // Phases are accumulated sample by sample rather than computed as f * t, because f changes
        // with glide and vibrato and a product would make the waveform jump.
        partialPhase[h] += f * static_cast<double>(h + 1) / rate;
        s += v.harm[h] * std::sin(2 * kPi * partialPhase[h]);
      }
    } else {
      double mod = 0;
      if (v.fmRatio > 0) {
        fmPhase += f * v.fmRatio / rate;
        double idx = v.fmIndex * (v.fmDecay > 0 ? std::exp(-t / v.fmDecay) : 1.0);
        // The index is in radians while oscillator takes cycles, hence the division: an index of 2
        // shifts the phase by at most about 0.318 cycles.
        mod = idx * std::sin(2 * kPi * fmPhase) / (2 * kPi);
      }
      for (int u = 0; u < v.unison; ++u) {
        // Spreads the oscillators evenly around the pitch: three with detune 20 lie at -10, 0 and
        // +10 cents. The test for a single one avoids dividing by zero.
        double cents = v.unison > 1 ? v.detune * (static_cast<double>(u) / (v.unison - 1) - 0.5) : 0;
        phases[u] += f * std::pow(2.0, cents / 1200.0) / rate;
        s += oscillator(v.wave, phases[u] + mod, v.pw);
      }
      // Oscillators with unrelated phases add in power, so dividing by the root keeps loudness
      // about the same for any count; four are divided by 2.
      s /= std::sqrt(static_cast<double>(v.unison));
    }
    if (useLp) {
      // Coefficients are refreshed every 32 samples, about 0.7 ms at 44100 Hz, because computing
      // them per sample would be costly. The sweep is geometric: from 400 to 1600 Hz it passes 800
      // halfway.
      if (v.lpTo > 0 && (i & 31) == 0) {
        double cg = v.dur > 0 ? std::min(1.0, t / v.dur) : 1.0;
        lp.set(0, v.lp * std::pow(v.lpTo / v.lp, cg), v.q, rate);
      }
      s = lp.run(s);
    }
    if (useHp) s = hp.run(s);
    if (useBp) s = bp.run(s);
    // Soft clipping, scaled so that an input of 1 still gives 1. It comes after the filters and
    // before the envelope, so the amount of distortion does not change as the voice fades.
    if (v.drive > 0) s = std::tanh(s * (1 + v.drive)) / std::tanh(1 + v.drive);
    // The gain moves between 1 and 1 - tremDepth and begins at 1.
    if (v.tremRate > 0) s *= 1 - v.tremDepth * 0.5 * (1 - std::cos(2 * kPi * v.tremRate * t));
    s *= env * v.amp * ampScale;
    long idx = start + i;
    if (wrap) {
      idx %= n;
      // The remainder of a negative index is negative in C++, so a voice that starts before 0
      // needs this step to land at the end of the loop.
      if (idx < 0) idx += n;
    } else if (idx < 0 || idx >= n) {
      continue;
    }
    // Adds rather than assigns: voices share the buffer, and a tail longer than the loop also
    // lands on top of itself.
    out[static_cast<size_t>(idx)] += s;
  }
}

// ---------------------------------------------------------------------------
// Parsing

std::vector<std::string> splitWords(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string w;
  while (ss >> w) out.push_back(w);
  return out;
}

// Splits at the first '=', so the value may contain more of them. An empty key is refused but an
// empty value passes and is left to the parameter's own check.
bool splitKeyValue(const std::string& word, std::string& k, std::string& v) {
  auto eq = word.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  k = word.substr(0, eq);
  v = word.substr(eq + 1);
  return true;
}

// Semitone number of a note name such as C4, F#3, Bb5 (A4 = 440 Hz), or NaN.
double noteFrequency(const std::string& name) {
  // Semitones above C within one octave, indexed by letter from A. Octave numbers change at C,
  // which is why A and B have the largest values.
  static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2) return NAN;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  if (c < 'A' || c > 'G') return NAN;
  int semis = base[c - 'A'];
  size_t i = 1;
  // Only a lowercase b in second place is a flat; the first letter may have either case, so "bb3"
  // is B flat in octave 3.
  if (name[i] == '#') { ++semis; ++i; } else if (name[i] == 'b') { --semis; ++i; }
  if (i >= name.size()) return NAN;
  char* end = nullptr;
  long oct = std::strtol(name.c_str() + i, &end, 10);
  if (*end != '\0') return NAN;
  // MIDI numbering, where C4 is 60 and A4 is 69. For F#3: (3 + 1) * 12 + 6 = 54, which the next
  // line turns into about 185 Hz.
  int midi = static_cast<int>((oct + 1) * 12 + semis);
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

struct NoteEvent {
  std::vector<double> freqs;  // empty for a rest; {0} for "x" (instrument's own pitch)
  double beats = 1;
  double vel = 1;
};

// Appends one event per note, chord or rest to out, calling itself for @name and @name*count.
// Nested patterns take defLen from the calling track, so one pattern can play at different speeds
// in different tracks.
void expandTokens(const std::string& file, int line, const std::vector<std::string>& tokens,
                  const std::map<std::string, std::vector<std::string>>& patterns, double defLen,
                  std::vector<NoteEvent>& out, int depth) {
  // Also ends the recursion of a pattern that refers to itself, directly or through others.
  if (depth > 8) fail(file, line, "patterns nest too deep");
  for (const std::string& tok0 : tokens) {
    if (tok0 == "|") continue;
    if (tok0[0] == '@') {
      std::string name = tok0.substr(1);
      int times = 1;
      auto star = name.find('*');
      if (star != std::string::npos) {
        times = std::atoi(name.c_str() + star + 1);
        name = name.substr(0, star);
        if (times < 1 || times > 256) fail(file, line, "bad repeat in " + tok0);
      }
      auto it = patterns.find(name);
      if (it == patterns.end()) fail(file, line, "unknown pattern " + name);
      for (int r = 0; r < times; ++r) expandTokens(file, line, it->second, patterns, defLen, out, depth + 1);
      continue;
    }
    std::string tok = tok0;
    NoteEvent ev;
    ev.beats = defLen;
    // The velocity is cut off before the duration, so the order in a token is note, /beats,
    // !velocity, as in C4+E4/2!0.5. With the two swapped, the velocity text would contain the
    // slash and fail as a number.
    auto bang = tok.find('!');
    if (bang != std::string::npos) {
      ev.vel = toNumber(file, line, "velocity", tok.substr(bang + 1));
      tok = tok.substr(0, bang);
    }
    auto slash = tok.find('/');
    if (slash != std::string::npos) {
      ev.beats = toNumber(file, line, "duration", tok.substr(slash + 1));
      tok = tok.substr(0, slash);
    }
    if (tok == "r" || tok == "-") {
      // rest
    } else if (tok == "x") {
      ev.freqs.push_back(0);
    } else {
      std::stringstream ss(tok);
      std::string part;
      while (std::getline(ss, part, '+')) {
        double f = noteFrequency(part);
        if (std::isnan(f)) fail(file, line, "bad note " + part);
        ev.freqs.push_back(f);
      }
    }
    // Rests are stored too, with no frequencies, because their beats must still move the track
    // forward.
    out.push_back(ev);
  }
}

// Scrambles two numbers into one seed, so that neighbouring voices or repeats get unrelated noise.
// The result is nonzero, as Noise needs.
uint32_t mixSeed(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u + (a << 6) + (a >> 2));
  h ^= h >> 15; h *= 0x2c1b3c6du; h ^= h >> 12;
  return h ? h : 1;
}

// Reads the file line by line, storing voices at once and tracks for later. Once everything is
// read it fixes the length and expands each track into voices. Any problem ends in an Error.
Sound parse(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw Error{"cannot open " + file};
  Sound snd;
  std::map<std::string, std::vector<std::string>> patterns;
  struct PendingTrack {
    int line;
    Params params;
    std::vector<std::string> tokens;
  };
  std::vector<PendingTrack> tracks;
  std::string raw;
  int line = 0;
  bool haveSound = false;
  while (std::getline(in, raw)) {
    ++line;
    // '#' starts a comment at the start of a line or after a space; F#4 is a note.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
        raw.resize(i);
        break;
      }
    }
    std::string head, body = raw;
    auto colon = raw.find(':');
    std::vector<std::string> after;
    if (colon != std::string::npos) {
      body = raw.substr(0, colon);
      after = splitWords(raw.substr(colon + 1));
    }
    auto words = splitWords(body);
    if (words.empty()) continue;
    head = words[0];
    if (head == "sound") {
      haveSound = true;
      for (size_t i = 1; i < words.size(); ++i) {
        std::string k, v;
        if (!splitKeyValue(words[i], k, v)) fail(file, line, "expected key=value, got " + words[i]);
        if (k == "loop") snd.loop = v == "1" || v == "yes";
        else if (k == "length") snd.length = toNumber(file, line, k, v);
        else if (k == "bpm") snd.bpm = toNumber(file, line, k, v);
        else if (k == "beats") snd.beats = toNumber(file, line, k, v);
        else if (k == "peak") snd.peak = toNumber(file, line, k, v);
        else if (k == "fade") snd.fade = toNumber(file, line, k, v);
        else if (k == "rate") snd.rate = static_cast<int>(toNumber(file, line, k, v));
        else if (k == "kbps") snd.kbps = static_cast<int>(toNumber(file, line, k, v));
        else if (k == "seed") snd.seed = static_cast<uint32_t>(toNumber(file, line, k, v));
        else if (k == "echo") {
          auto l = toList(file, line, k, v);
          if (l.size() != 3) fail(file, line, "echo=time,feedback,mix");
          snd.echoTime = l[0]; snd.echoFeedback = l[1]; snd.echoMix = l[2];
        } else fail(file, line, "unknown sound parameter " + k);
      }
    } else if (head == "instr") {
      if (words.size() < 2) fail(file, line, "instr needs a name");
      Params p;
      for (size_t i = 2; i < words.size(); ++i) {
        std::string k, v;
        if (!splitKeyValue(words[i], k, v)) fail(file, line, "expected key=value, got " + words[i]);
        p[k] = v;
      }
      snd.instruments[words[1]] = p;
    } else if (head == "voice") {
      Voice v;
      std::vector<std::pair<std::string, std::string>> kv;
      for (size_t i = 1; i < words.size(); ++i) {
        std::string k, val;
        if (!splitKeyValue(words[i], k, val)) fail(file, line, "expected key=value, got " + words[i]);
        // Looks up instruments read so far, so a voice must stand below the instrument it uses.
        // Tracks are resolved after the whole file and have no such limit.
        if (k == "inst") {
          auto it = snd.instruments.find(val);
          if (it == snd.instruments.end()) fail(file, line, "unknown instrument " + val);
          for (auto& e : it->second) applyVoiceParam(v, file, line, e.first, e.second);
        } else {
          kv.emplace_back(k, val);
        }
      }
      // Applied after the loop so that the voice's own settings win over the instrument wherever
      // inst= stands on the line.
      for (auto& e : kv) applyVoiceParam(v, file, line, e.first, e.second);
      // Mixes in the voice's index and line number, so identical voices differ in their noise.
      // Moving a voice in the file therefore changes its noise as well.
      v.seed = mixSeed(snd.seed, static_cast<uint32_t>(snd.voices.size() * 7919 + line));
      snd.voices.push_back(v);
    } else if (head == "pat") {
      if (words.size() != 2) fail(file, line, "pat NAME : tokens");
      patterns[words[1]] = after;
    } else if (head == "track") {
      PendingTrack t;
      t.line = line;
      for (size_t i = 1; i < words.size(); ++i) {
        std::string k, v;
        if (!splitKeyValue(words[i], k, v)) fail(file, line, "expected key=value, got " + words[i]);
        t.params[k] = v;
      }
      t.tokens = after;
      tracks.push_back(t);
    } else {
      fail(file, line, "unknown statement " + head);
    }
  }
  if (!haveSound) fail(file, line, "missing 'sound' line");
  // beats takes precedence over length: 16 beats at 120 bpm give 8 seconds.
  if (snd.beats > 0) snd.length = snd.beats * 60.0 / snd.bpm;
  if (snd.length <= 0) fail(file, line, "sound has no length");

  // Tracks turn into voices now that all patterns are known.
  const double beatSec = 60.0 / snd.bpm;
  for (size_t ti = 0; ti < tracks.size(); ++ti) {
    PendingTrack& t = tracks[ti];
    Params p = t.params;
    Voice proto;
    if (p.count("inst")) {
      auto it = snd.instruments.find(p["inst"]);
      if (it == snd.instruments.end()) fail(file, t.line, "unknown instrument " + p["inst"]);
      for (auto& e : it->second) applyVoiceParam(proto, file, t.line, e.first, e.second);
    }
    double startBeat = 0, gate = 0.9, vel = 1, len = 1, semi = 0;
    // When set, the note length and gate no longer affect how long a note sounds, only when the
    // next one starts.
    bool fixedDur = false;  // percussion: keep the instrument's own length
    for (auto& e : p) {
      if (e.first == "inst") continue;
      double d = toNumber(file, t.line, e.first, e.second);
      if (e.first == "at") startBeat = d;
      else if (e.first == "gate") gate = d;
      else if (e.first == "vel") vel = d;
      else if (e.first == "len") len = d;
      else if (e.first == "oct") semi += 12 * d;
      else if (e.first == "semi") semi += d;
      else if (e.first == "fixed") fixedDur = d != 0;
      else fail(file, t.line, "unknown track parameter " + e.first);
    }
    std::vector<NoteEvent> events;
    expandTokens(file, t.line, t.tokens, patterns, len, events, 0);
    double beat = startBeat;
    const double ratio = std::pow(2.0, semi / 12.0);
    uint32_t n = 0;
    for (const NoteEvent& ev : events) {
      for (double f : ev.freqs) {
        Voice v = proto;
        v.at = beat * beatSec;
        // gate shortens the sounding part but not the step to the next note: one beat at 120 bpm
        // with gate 0.9 holds for 0.45 s of its 0.5 s.
        if (!fixedDur) v.dur = ev.beats * beatSec * gate;
        double base = f > 0 ? f : proto.freq;
        // The glide target moves along with the note. An instrument gliding from 440 to 220 Hz
        // played at 880 Hz glides to 440, still one octave down.
        double scale = base / proto.freq;
        v.freq = base * ratio;
        if (proto.to > 0) v.to = proto.to * scale * ratio;
        v.amp = proto.amp * vel * ev.vel;
        // n counts every note of the track, including those within a chord, so simultaneous notes
        // get different seeds.
        v.seed = mixSeed(snd.seed, static_cast<uint32_t>(ti * 100003 + (n++)));
        snd.voices.push_back(v);
      }
      // Advances once per event, outside the note loop, so all notes of a chord share a start
      // time.
      beat += ev.beats;
    }
    // A track longer than its loop would overlap itself; that is a typo, not music.
    if (snd.loop && beat * beatSec > snd.length + 1e-9)
      fail(file, t.line, "track runs " + std::to_string(beat) + " beats, longer than the loop");
  }
  return snd;
}

// ---------------------------------------------------------------------------

std::vector<double> render(const Sound& snd) {
  const long n = static_cast<long>(std::llround(snd.length * snd.rate));
  std::vector<double> out(static_cast<size_t>(n), 0.0);
  for (const Voice& v : snd.voices) {
    if (snd.loop && v.repeat == 1 && v.at <= 0 && v.dur >= snd.length) {
      // A voice that sounds through the whole loop is rendered a little past
      // the end and that overhang is cross-faded into the head, so the seam
      // is continuous and the filters' start-up transient is faded out.
      const long f = std::min(n / 4, static_cast<long>(0.25 * snd.rate));
      std::vector<double> tmp(static_cast<size_t>(n + f), 0.0);
      Voice w = v;
      w.dur = static_cast<double>(n + f) / snd.rate;
      // dur now covers the overhang and there is no release, so the voice does not fade inside the
      // stretch that is blended into the head.
      w.release = 0;
      renderVoice(w, 1, 1, 0, snd.rate, false, tmp, v.seed);
      const bool noisy = v.wave == "noise";
      for (long i = 0; i < n; ++i) {
        double s = tmp[static_cast<size_t>(i)];
        if (i < f) {
          double x = (i + 0.5) / f;
          // Separate stretches of noise are unrelated and add in power, so the weights are sine
          // and cosine, whose squares sum to 1; a linear blend would dip in the middle. Tones use
          // weights that sum to 1 directly.
          double a = noisy ? std::sin(0.5 * kPi * x) : x;
          double b = noisy ? std::cos(0.5 * kPi * x) : 1 - x;
          // At i = 0 the result is almost entirely tmp[n], the sample that followed tmp[n - 1], so
          // playback running from the last sample back to the first stays continuous.
          s = s * a + tmp[static_cast<size_t>(n + i)] * b;
        }
        out[static_cast<size_t>(i)] += s;
      }
      continue;
    }
    for (int r = 0; r < v.repeat; ++r) {
      double at = v.at + r * v.every;
      long start = std::lround(at * snd.rate);
      // The factors are powers of the repeat number, so r = 0 is unchanged and a pitch factor of 2
      // gives 1, 2, 4 and so on. Each repeat gets its own noise seed.
      renderVoice(v, std::pow(v.repeatPitch, r), std::pow(v.repeatAmp, r), start, snd.rate, snd.loop, out,
                  mixSeed(v.seed, static_cast<uint32_t>(r)));
    }
  }
  if (snd.echoTime > 0 && snd.echoMix > 0) {
    const long d = std::max(1L, std::lround(snd.echoTime * snd.rate));
    std::vector<double> line(static_cast<size_t>(d), 0.0);
    // The copy is needed because out is overwritten with the mix; the delay line must be fed from
    // the signal without echoes.
    std::vector<double> dry = out;
    // A loop runs the feedback delay over the buffer twice and keeps the
    // second pass, so the echoes from the end are heard at the start.
    const int passes = snd.loop ? 2 : 1;
    long pos = 0;
    for (int pass = 0; pass < passes; ++pass) {
      for (long i = 0; i < n; ++i) {
        // The old value is read before the slot is overwritten, which makes the delay exactly d
        // samples. With feedback 0.5 and mix 0.4 the echoes of a unit pulse are 0.4, 0.2 and 0.1.
        double delayed = line[static_cast<size_t>(pos)];
        line[static_cast<size_t>(pos)] = dry[static_cast<size_t>(i)] + delayed * snd.echoFeedback;
        pos = (pos + 1) % d;
        if (pass == passes - 1) out[static_cast<size_t>(i)] = dry[static_cast<size_t>(i)] + delayed * snd.echoMix;
      }
    }
  }
  if (!snd.loop) {
    const long f = std::min(n, std::lround(snd.fade * snd.rate));
    // Counts backwards from the end, so the very last sample is multiplied by 0 and the sound
    // stops without a click.
    for (long i = 0; i < f; ++i) out[static_cast<size_t>(n - 1 - i)] *= static_cast<double>(i) / f;
  }
  double peak = 0;
  for (double s : out) peak = std::max(peak, std::fabs(s));
  // A silent buffer is left as it is, since scaling would divide by zero.
  if (peak > 0) {
    const double g = snd.peak / peak;
    for (double& s : out) s *= g;
  }
  return out;
}

// Rounds to 16 bits. Values outside -1..1 are clipped, and the range is symmetric at 32767, so
// -32768 does not occur.
std::vector<short> toPcm(const std::vector<double>& x) {
  std::vector<short> pcm(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    pcm[i] = static_cast<short>(std::lround(std::clamp(x[i], -1.0, 1.0) * 32767.0));
  return pcm;
}

// Writes to a temporary name and renames at the end, so a failed write leaves an earlier output in
// place instead of a truncated one.
bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered data may only reach the disk on closing, so a failure here counts as well. fclose
  // stands first in the expression so that it runs even after a short write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// CRC-16 as the LAME info tag uses it (reflected polynomial 0x8005, start 0).
uint16_t tagCrc(const unsigned char* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// Encodes pcm; 'lead' and 'trail' extra samples around the wanted ones are
// coded too but declared as encoder delay and padding in the info frame, so a
// gapless decoder drops them. A loop passes its own tail as lead and its head
// as trail: the encoder then codes the join like any other stretch of the
// signal instead of as a start from and an end into silence.
std::vector<unsigned char> encodeMp3(const std::vector<short>& pcm, int rate, int kbps, int lead = 0, int trail = 0) {
  lame_t g = lame_init();
  if (!g) throw Error{"lame_init failed"};
  lame_set_num_channels(g, 1);
  lame_set_in_samplerate(g, rate);
  lame_set_out_samplerate(g, rate);
  lame_set_mode(g, MONO);
  lame_set_VBR(g, vbr_off);
  lame_set_brate(g, kbps);
  lame_set_quality(g, 2);
  lame_set_write_id3tag_automatic(g, 0);  // no tag, no dates: same input, same bytes
  lame_set_bWriteVbrTag(g, 1);            // info frame with encoder delay and padding
  if (lame_init_params(g) < 0) {
    lame_close(g);
    throw Error{"lame_init_params failed"};
  }
  std::vector<unsigned char> out;
  // Worst-case output size that LAME documents for one call: 1.25 times the samples plus 7200,
  // here 17440 bytes for a chunk of 8192. A larger chunk needs a larger buffer.
  std::vector<unsigned char> buf(static_cast<size_t>(1.25 * 8192 + 7200));
  const size_t chunk = 8192;
  for (size_t i = 0; i < pcm.size(); i += chunk) {
    int count = static_cast<int>(std::min(chunk, pcm.size() - i));
    int r = lame_encode_buffer(g, pcm.data() + i, nullptr, count, buf.data(), static_cast<int>(buf.size()));
    // The encoder handle is a plain C resource, so each failing path must close it before
    // throwing.
    if (r < 0) { lame_close(g); throw Error{"lame_encode_buffer failed"}; }
    out.insert(out.end(), buf.begin(), buf.begin() + r);
  }
  int r = lame_encode_flush(g, buf.data(), static_cast<int>(buf.size()));
  if (r < 0) { lame_close(g); throw Error{"lame_encode_flush failed"}; }
  out.insert(out.end(), buf.begin(), buf.begin() + r);
  // The first frame of the stream was reserved for the info frame; fill it in.
  std::vector<unsigned char> tag(2880);
  // Has to follow the flush, as the final frame count and padding are only known then, and precede
  // lame_close, which frees the encoder.
  size_t tagSize = lame_get_lametag_frame(g, tag.data(), tag.size());
  const int delay = lame_get_encoder_delay(g) + lead;
  const int padding = lame_get_encoder_padding(g) + trail;
  lame_close(g);
  if (tagSize == 0 || tagSize > out.size()) throw Error{"no info frame"};
  if (lead > 0 || trail > 0) {
    const std::string t(tag.begin(), tag.begin() + static_cast<long>(tagSize));
    const size_t lameAt = t.find("LAME");
    // The last byte touched below is at lameAt + 35, so 36 bytes must be present from there.
    if (lameAt == std::string::npos || lameAt + 36 > tagSize) throw Error{"info frame without LAME tag"};
    // Each value has only 12 bits in the tag, so 4095 is the largest that can be stored.
    if (delay > 4095 || padding > 4095) throw Error{"delay or padding does not fit the info frame"};
    unsigned char* d = tag.data() + lameAt;
    // Make sure this CRC is the one the encoder wrote before rewriting it.
    if (tagCrc(tag.data(), lameAt + 34) != ((d[34] << 8) | d[35])) throw Error{"unexpected info frame checksum"};
    // Two 12-bit numbers are packed into three bytes. Delay 1728 (0x6C0) and padding 2000 (0x7D0)
    // become 6C 07 D0.
    d[21] = static_cast<unsigned char>(delay >> 4);
    d[22] = static_cast<unsigned char>(((delay & 0x0F) << 4) | (padding >> 8));
    d[23] = static_cast<unsigned char>(padding & 0xFF);
    // The checksum covers the three bytes just changed, so it must be computed after them. It is
    // stored high byte first.
    const uint16_t crc = tagCrc(tag.data(), lameAt + 34);
    d[34] = static_cast<unsigned char>(crc >> 8);
    d[35] = static_cast<unsigned char>(crc & 0xFF);
  }
  std::copy(tag.begin(), tag.begin() + static_cast<long>(tagSize), out.begin());
  return out;
}

// Builds a 44-byte header for mono 16-bit PCM followed by the samples. Numbers are written byte by
// byte, low byte first, so the result does not depend on the machine's byte order.
std::vector<unsigned char> encodeWav(const std::vector<short>& pcm, int rate) {
  std::vector<unsigned char> b;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { b.push_back(v & 0xff); b.push_back(v >> 8); };
  auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
  uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 bytes plus the samples. One
  // second at 44100 Hz has 88200 data bytes and a size of 88236.
  tag("RIFF"); u32(36 + data); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(1); u32(static_cast<uint32_t>(rate)); u32(static_cast<uint32_t>(rate * 2)); u16(2); u16(16);
  tag("data"); u32(data);
  for (short s : pcm) u16(static_cast<uint16_t>(s));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::fprintf(stderr, "usage: %s <definition.snd> <out.mp3> [--wav <out.wav>]\n", argv[0]);
    return 2;
  }
  try {
    Sound snd = parse(argv[1]);
    std::vector<short> pcm = toPcm(render(snd));
    std::vector<unsigned char> mp3;
    if (snd.loop) {
      // The number of samples in one MPEG-1 Layer III frame. It is added on both sides and passed
      // as lead and trail, so the decoder drops exactly what was added.
      const int wrap = 1152;
      std::vector<short> padded;
      padded.reserve(pcm.size() + 2 * wrap);
      const long n = static_cast<long>(pcm.size());
      // The double remainder maps any i into 0..n-1: -1 gives the last sample and n gives the
      // first. It also holds for loops shorter than the padding, which then repeat several times.
      for (long i = -wrap; i < n + wrap; ++i) padded.push_back(pcm[static_cast<size_t>(((i % n) + n) % n)]);
      mp3 = encodeMp3(padded, snd.rate, snd.kbps, wrap, wrap);
    } else {
      mp3 = encodeMp3(pcm, snd.rate, snd.kbps);
    }
    if (!writeFile(argv[2], mp3)) throw Error{std::string("cannot write ") + argv[2]};
    if (argc == 5) {
      if (std::string(argv[3]) != "--wav") throw Error{"unknown option " + std::string(argv[3])};
      // The WAV gets the unpadded samples, because it has no delay or padding fields to tell a
      // player what to drop.
      if (!writeFile(argv[4], encodeWav(pcm, snd.rate))) throw Error{std::string("cannot write ") + argv[4]};
    }
  } catch (const Error& e) {
    std::fprintf(stderr, "ribbo_synth: %s\n", e.text.c_str());
    return 1;
  }
  return 0;
}
