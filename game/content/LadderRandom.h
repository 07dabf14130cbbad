#pragma once

#include <cstdint>
#include <functional>

// Draws of the play field: a uniform 32-bit value reduced modulo N, taken from
// the engine's one random source. Tests may put a table of draws in front of it.
class FieldRandom {
public:
    // A value below n (unsigned modulo); 0 when n is 0.
    static uint32_t below(uint32_t n);
    static uint32_t next32();
    // An empty function restores the engine's source.
    static void setSourceForTesting(std::function<uint32_t()> source);
};
