#include "game/play/PowerGaugeDisplay.h"

#include <algorithm>

#include "game/play/GameKernel.h"

const int PowerGaugeDisplay::s_nENERGY_ADD_SPEED = 1;

PowerGaugeDisplay::Step PowerGaugeDisplay::step(float kernelGauge, bool superMode, float powerRate) {
    Step out;
    float& shown = m_fDisplayedPowerGauge;
    if (shown >= kernelGauge && shown >= 0.1f) {
        // Caught up: the bar keeps its value; a full bar starts super mode.
        out.startSuperMode = shown >= GameKernel::s_fFULL_ENERGY_VALUE;
        return out;
    }
    out.climbing = !superMode;
    shown = std::min(shown + static_cast<float>(s_nENERGY_ADD_SPEED), kernelGauge);
    out.barChanged = true;
    // While super mode runs the bar drains with its remaining time instead.
    out.barPercent = superMode ? powerRate * 100.f : shown / 100.f * 100.f;
    return out;
}
