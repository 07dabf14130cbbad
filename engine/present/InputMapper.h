#pragma once
// Desktop input: turns SDL events into what a phone would deliver.
//
// - The left mouse button is the single touch: down / motion while held / up
//   become began / moved / ended, converted from window pixels to design space
//   through the resolution policy. Losing focus while held cancels the touch.
// - Escape is the back key (6) and Backspace is backspace (7), on key release.
// - Tilt (x, in g) comes from the keyboard (left/right arrows, A/D: ramps at a
//   fixed rate toward +-0.5 g while held, back to 0 when released), a game
//   controller's left stick (full deflection = 0.5 g), and optionally the
//   mouse pointer's horizontal offset from the window centre (edge = 0.5 g).
//   The sources add up and are limited to +-0.5 g (the raw tilt).
// - The raw tilt then passes through calibration, dead zone and sensitivity:
//     v   = raw - neutral
//     out = 0                                        when |v| <= deadZone
//     out = sign(v) * (|v| - deadZone) / (0.5 - deadZone) * 0.5 * sensitivity
//   so the dead zone does not cost range: a full 0.5 g still gives
//   0.5 g * sensitivity. The result is limited to +-1 g.
// - tick(dt), once per frame before Director::mainLoop, advances the ramp and
//   hands the tilt to Director::setCurrentAcceleration; the Director paces the
//   samples at the accelerometer interval.
//
// The tilt settings are stored as integers through UserDefault, in per-mille
// (of g for the dead zone and neutral offset, of 1.0 for the sensitivity).
// Stored values out of range are clamped on load.
//
// Pure logic over SDL_Event values: no window or SDL initialisation is needed,
// so tests feed it synthetic events. Main thread only.

#include <SDL.h>

#include "engine/core/Math.h"

namespace engine {

class Director;

class InputMapper {
public:
    static constexpr double kMaxTilt = 0.5;          // g, at full key / stick / mouse deflection
    static constexpr double kKeyRampPerSecond = 2.0; // g per second: 0 -> 0.5 g in 0.25 s
    static constexpr double kMaxDeadZone = 0.45;     // g
    static constexpr double kMinSensitivity = 0.1;
    static constexpr double kMaxSensitivity = 5.0;

    static constexpr const char* kKeyDeadZone = "input_tilt_deadzone";        // per-mille g
    static constexpr const char* kKeySensitivity = "input_tilt_sensitivity";  // per-mille, 1000 = 1.0
    static constexpr const char* kKeyNeutral = "input_tilt_neutral";          // per-mille g
    static constexpr const char* kKeyMouseTilt = "input_tilt_mouse";          // 0 / 1

    // Null = the Director singleton. Reads the stored tilt settings.
    explicit InputMapper(Director* director = nullptr);

    // Feeds one event. Answers whether the mapper used it.
    bool handleEvent(const SDL_Event& event);
    // Once per frame: advances the keyboard ramp and sets the current acceleration.
    void tick(float dt);

    // Window size in window coordinates (mouse events), and the ratio of frame
    // pixels to window coordinates (above 1 on high-density screens).
    void setWindowSize(int width, int height);
    void setPixelRatio(float ratio) { m_fPixelRatio = ratio > 0.f ? ratio : 1.f; }
    // Where the frame sits in the window's pixels when they differ (a
    // fullscreen window letterboxes the frame): top-left corner and scale.
    void setFrameViewport(const Vec2& topLeft, float scale) {
        m_vFrameOffset = topLeft;
        m_fFrameScale = scale > 0.f ? scale : 1.f;
    }

    // ---- tilt settings (each setter stores its value) ------------------------
    void setDeadZone(double g);
    double getDeadZone() const { return m_dDeadZone; }
    void setSensitivity(double factor);
    double getSensitivity() const { return m_dSensitivity; }
    void setNeutralOffset(double g);
    double getNeutralOffset() const { return m_dNeutral; }
    // The current raw tilt becomes the neutral position.
    void calibrate() { setNeutralOffset(getRawTilt()); }
    void setMouseTiltEnabled(bool enabled);
    bool isMouseTiltEnabled() const { return m_bMouseTilt; }
    // Reads the stored settings again.
    void loadSettings();

    // ---- state ----------------------------------------------------------------
    double getKeyboardTilt() const { return m_dKeyTilt; }
    double getGamepadTilt() const { return m_dPadTilt; }
    double getMouseTilt() const { return m_dMouseTilt; }
    double getRawTilt() const;
    // The raw tilt after calibration, dead zone and sensitivity.
    double getTilt() const { return shape(getRawTilt()); }
    double shape(double raw) const;
    bool isTouchDown() const { return m_bTouchDown; }

private:
    Director* director() const;
    Vec2 toDesign(int x, int y) const;
    void setKeyHeld(SDL_Scancode code, bool down);

    Director* m_pDirector;
    int m_nWindowWidth = 0;
    int m_nWindowHeight = 0;
    float m_fPixelRatio = 1.f;
    Vec2 m_vFrameOffset;
    float m_fFrameScale = 1.f;

    bool m_bTouchDown = false;
    Vec2 m_lastTouch;

    bool m_bLeftArrow = false, m_bKeyA = false, m_bRightArrow = false, m_bKeyD = false;
    double m_dKeyTilt = 0.0;
    double m_dPadTilt = 0.0;
    double m_dMouseTilt = 0.0;

    double m_dDeadZone = 0.0;
    double m_dSensitivity = 1.0;
    double m_dNeutral = 0.0;
    bool m_bMouseTilt = false;
};

}  // namespace engine
