#pragma once
// The comparison of a drawn picture with its golden picture, shared by every
// golden test (the engine's scenes, the game's screen tour): per pixel the
// worst channel difference, counted as off beyond kChannelTolerance, and the
// mean absolute difference over all channels. A difference picture shows
// where they part (4 x the worst channel, grey).
//
// llvmpipe versions may round edges differently: a picture passes with a few
// pixels off (kAllowedShareOff of them) and a small mean, never with a moved
// or missing shape. Golden pictures are regenerated on purpose only
// (RIBBO_UPDATE_GOLDEN=1, tests/present/update_golden.sh).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/media/Image.h"

namespace golden {

struct Difference {
    int width = 0, height = 0;
    int pixelsOff = 0;   // a channel differs by more than kChannelTolerance
    double meanAbs = 0;  // mean absolute difference over all channels
    bool sizeDiffers = false;
};
constexpr int kChannelTolerance = 24;
constexpr int kAllowedShareOff = 500;  // 1 pixel in 500 (0.2 %) may be off
constexpr double kAllowedMean = 0.5;

inline Difference compare(const engine::Image& got, const engine::Image& want, engine::Image* diffPicture) {
    Difference d;
    d.width = got.getWidth(), d.height = got.getHeight();
    if (got.getWidth() != want.getWidth() || got.getHeight() != want.getHeight()) {
        d.sizeDiffers = true;
        return d;
    }
    std::vector<uint8_t> diff(got.getData().size());
    const auto& a = got.getData();
    const auto& b = want.getData();
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 4; ++c) {
            const int delta = std::abs(int(a[i + c]) - int(b[i + c]));
            sum += delta;
            worst = std::max(worst, delta);
        }
        if (worst > kChannelTolerance) ++d.pixelsOff;
        diff[i] = diff[i + 1] = diff[i + 2] = static_cast<uint8_t>(std::min(255, worst * 4));
        diff[i + 3] = 255;
    }
    d.meanAbs = a.empty() ? 0.0 : sum / a.size();
    if (diffPicture) diffPicture->initWithRawData(diff.data(), got.getWidth(), got.getHeight());
    return d;
}

inline int allowedPixelsOff(const Difference& d) { return d.width * d.height / kAllowedShareOff; }

inline bool withinTolerance(const Difference& d) {
    return !d.sizeDiffers && d.pixelsOff <= allowedPixelsOff(d) && d.meanAbs < kAllowedMean;
}

}  // namespace golden
