#pragma once

// The power gauge as the HUD shows it: the displayed value climbs one unit
// per frame toward the kernel's gauge, and super mode starts when the
// displayed value (not the kernel's) has reached full.
class PowerGaugeDisplay {
public:
    struct Step {
        bool startSuperMode = false;  // the displayed gauge is full
        bool climbing = false;        // the displayed value moved toward the kernel's this frame
        bool barChanged = false;      // barPercent holds the bar's new value
        float barPercent = 0.f;
    };

    // Units per frame.
    static const int s_nENERGY_ADD_SPEED;

    // One frame: `kernelGauge` is the kernel's gauge (0..100), `powerRate`
    // the share of super mode left (1 at its start, 0 at its end). When the
    // answer asks for super mode, the caller starts it and calls reset().
    Step step(float kernelGauge, bool superMode, float powerRate);

    float getDisplayed() const { return m_fDisplayedPowerGauge; }
    void setDisplayed(float value) { m_fDisplayedPowerGauge = value; }
    void reset() { m_fDisplayedPowerGauge = 0.f; }

private:
    float m_fDisplayedPowerGauge = 0.f;
};
