/*
 * Serves the field's random draws from a replaceable function, or from the engine's generator when
 * none is set; below uses up one draw even for n = 0.
 */
#include "game/content/LadderRandom.h"

#include <utility>

#include "engine/core/Random.h"

namespace {
std::function<uint32_t()>& source() {
    static std::function<uint32_t()> s_source;
    return s_source;
}
}  // namespace

uint32_t FieldRandom::next32() {
    auto& s = source();
    return s ? s() : engine::random32();
}

uint32_t FieldRandom::below(uint32_t n) {
    const uint32_t v = next32();
    return n == 0 ? 0u : v % n;
}

void FieldRandom::setSourceForTesting(std::function<uint32_t()> fn) { source() = std::move(fn); }
