#pragma once
// The one random source of the process. Every random draw in the engine, the
// support library and the game goes through it, so tests can fix the draws by
// seeding it. Production seeds it from the operating system at start-up.

#include <cstdint>
#include <mutex>

namespace engine {

class Random {
public:
    static Random& getInstance();

    // Restarts the sequence; the same seed gives the same draws.
    void seed(uint64_t seedValue);
    // Seeds from the operating system's entropy source.
    void seedFromSystem();

    // 32 uniformly distributed bits (the arc4random role).
    uint32_t next32();
    // Uniform integer in [0, bound); 0 when bound is 0.
    uint32_t uniform(uint32_t bound);
    // Uniform float in [0, 1).
    float nextFloat01();
    // Uniform float in [-1, 1), as particle variances use it.
    float nextFloatMinus1To1() { return nextFloat01() * 2.f - 1.f; }

private:
    Random();
    uint64_t nextRaw();
    std::mutex m_mutex;  // loader threads may draw too
    uint64_t m_uState[4]{};
};

// Free function in the arc4random role, for code that reads like the platform call.
inline uint32_t random32() { return Random::getInstance().next32(); }

}  // namespace engine
