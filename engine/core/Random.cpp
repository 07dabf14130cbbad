/*
 * Produces random numbers from one 256-bit state guarded by a mutex. seed() fills the state,
 * nextRaw() advances it, and the public draws are cut from its results. The constructor seeds from
 * the system, so draws work before anyone calls seed().
 */
#include "engine/core/Random.h"

#include <chrono>
#include <cstdio>

namespace engine {
namespace {
// Advances x by reference, so repeated calls give different words even from seed 0. That keeps the
// generator out of the all-zero state, which it could never leave.
uint64_t splitmix64(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
// k must be 1 to 63, since a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

Random& Random::getInstance() {
    static Random instance;
    return instance;
}

Random::Random() { seedFromSystem(); }

void Random::seed(uint64_t seedValue) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t x = seedValue;
    for (auto& s : m_uState) s = splitmix64(x);
}

void Random::seedFromSystem() {
    uint64_t value = 0;
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        if (std::fread(&value, sizeof value, 1, f) != 1) value = 0;
        std::fclose(f);
    }
    // Zero marks a failed read, and the clock then supplies the seed.
    if (value == 0)
        value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed(value);
}

uint64_t Random::nextRaw() {
    // xoshiro256**
    std::lock_guard<std::mutex> lock(m_mutex);
    uint64_t* s = m_uState;
    const uint64_t result = rotl(s[1] * 5, 7) * 9;
    const uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return result;
}

uint32_t Random::next32() { return static_cast<uint32_t>(nextRaw() >> 32); }

uint32_t Random::uniform(uint32_t bound) {
    if (bound == 0) return 0;
    // Rejection sampling: no modulo bias.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    // limit is a multiple of bound: for bound 10 it is 4294967290, and the few draws from there up
    // are repeated.
    uint32_t v;
    do {
        v = next32();
    } while (v >= limit);
    return v % bound;
}

// 24 bits fit a float exactly, so the largest result is 16777215 / 16777216; rounding more bits
// could reach 1.
float Random::nextFloat01() { return static_cast<float>(next32() >> 8) * (1.0f / 16777216.0f); }

}  // namespace engine
