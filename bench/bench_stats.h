#pragma once
// Figures over a benchmark's samples.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchstats {

// The sample nearest to fraction p (0..1) of the sorted samples; 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace benchstats
