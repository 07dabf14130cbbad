/*
 * Turns SDL events into touches, key releases and a tilt reading for the Director. handleEvent()
 * queues touches and keys at once, but for tilt it only records what keyboard, mouse and
 * controller are doing. tick() then ramps the keyboard's share and publishes an acceleration, so
 * it has to run regularly even when no event arrives. Tilt settings are clamped when set and when
 * loaded, and are kept in UserDefault as whole thousandths.
 */
#include "engine/present/InputMapper.h"

#include <algorithm>
#include <cmath>

#include "engine/events/Event.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Director.h"

namespace engine {

namespace {
double clampTo(double v, double lo, double hi) { return std::min(hi, std::max(lo, v)); }
// Rounds to nearest, so 0.0996 is stored as 100; a plain cast would give 99.
int toPerMille(double v) { return static_cast<int>(std::lround(v * 1000.0)); }
}  // namespace

InputMapper::InputMapper(Director* director) : m_pDirector(director) { loadSettings(); }

// Without a director of its own the mapper asks for the shared instance on each call, so it does
// not hold on to one.
Director* InputMapper::director() const { return m_pDirector ? m_pDirector : Director::getInstance(); }

// A width of 0 means unknown; mouse tilt then works from the Director's frame size.
void InputMapper::setWindowSize(int width, int height) {
    m_nWindowWidth = std::max(0, width);
    m_nWindowHeight = std::max(0, height);
}

// Window units become pixels first, then the frame's offset and scale are undone. With pixel ratio
// 2, offset 100 and scale 1.5, x = 200 gives (400 - 100) / 1.5 = 200 in the frame.
Vec2 InputMapper::toDesign(int x, int y) const {
    return director()->convertFrameToDesign(
        Vec2((static_cast<float>(x) * m_fPixelRatio - m_vFrameOffset.x) / m_fFrameScale,
             (static_cast<float>(y) * m_fPixelRatio - m_vFrameOffset.y) / m_fFrameScale));
}

// Each key has its own flag, so letting go of A while the left arrow is still down keeps the tilt
// to the left.
void InputMapper::setKeyHeld(SDL_Scancode code, bool down) {
    switch (code) {
        case SDL_SCANCODE_LEFT: m_bLeftArrow = down; break;
        case SDL_SCANCODE_A: m_bKeyA = down; break;
        case SDL_SCANCODE_RIGHT: m_bRightArrow = down; break;
        case SDL_SCANCODE_D: m_bKeyD = down; break;
        default: break;
    }
}

// Returns whether the event was used. Only the left button makes a touch, and one at a time, so
// each BEGAN is followed by one ENDED or CANCELLED.
bool InputMapper::handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button != SDL_BUTTON_LEFT || m_bTouchDown) return false;
            m_bTouchDown = true;
            m_lastTouch = toDesign(event.button.x, event.button.y);
            director()->queueTouch(TouchPhase::BEGAN, m_lastTouch);
            return true;
        case SDL_MOUSEMOTION: {
            bool used = false;
            if (m_bMouseTilt) {
                int width = m_nWindowWidth;
                // Mouse positions are in window units, so the frame's pixels are divided by the
                // pixel ratio to match.
                if (width <= 0) width = static_cast<int>(director()->getFrameSize().width / m_fPixelRatio);
                if (width > 0) {
                    const double half = width / 2.0;
                    // Measures from the window's centre: at x = 600 of 800 this is (600 - 400) /
                    // 400 = 0.5 of kMaxTilt. The clamp covers positions outside the window.
                    m_dMouseTilt = clampTo((event.motion.x - half) / half, -1.0, 1.0) * kMaxTilt;
                    used = true;
                }
            }
            if (m_bTouchDown) {
                m_lastTouch = toDesign(event.motion.x, event.motion.y);
                director()->queueTouch(TouchPhase::MOVED, m_lastTouch);
                used = true;
            }
            return used;
        }
        case SDL_MOUSEBUTTONUP:
            if (event.button.button != SDL_BUTTON_LEFT || !m_bTouchDown) return false;
            m_bTouchDown = false;
            m_lastTouch = toDesign(event.button.x, event.button.y);
            director()->queueTouch(TouchPhase::ENDED, m_lastTouch);
            return true;
        case SDL_WINDOWEVENT:
            if (event.window.event != SDL_WINDOWEVENT_FOCUS_LOST) return false;
            // Whatever was held is released with the focus: the button-up and
            // key-up go to another window.
            m_bLeftArrow = m_bKeyA = m_bRightArrow = m_bKeyD = false;
            // The result speaks for the touch alone; held keys have been released either way. A
            // focus event has no position, so the last known one is sent.
            if (!m_bTouchDown) return false;
            m_bTouchDown = false;
            director()->queueTouch(TouchPhase::CANCELLED, m_lastTouch);
            return true;
        case SDL_KEYDOWN:
            // Auto-repeat changes nothing about a key that is already held, but still counts as
            // used.
            if (event.key.repeat) return true;
            setKeyHeld(event.key.keysym.scancode, true);
            return true;
        case SDL_KEYUP:
            setKeyHeld(event.key.keysym.scancode, false);
            // Sent on release, so holding the key queues a single action.
            if (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_AC_BACK) {
                director()->queueKeyReleased(KeyCode::KEY_BACK);
            } else if (event.key.keysym.sym == SDLK_BACKSPACE) {
                director()->queueKeyReleased(KeyCode::KEY_BACKSPACE);
            }
            return true;
        case SDL_CONTROLLERAXISMOTION:
            if (event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX) return false;
            // The axis runs from -32768 to 32767, so its lowest value divides to slightly below -1
            // and needs the clamp.
            m_dPadTilt = clampTo(event.caxis.value / 32767.0, -1.0, 1.0) * kMaxTilt;
            return true;
        case SDL_CONTROLLERDEVICEADDED:
            // Controllers send events only once opened. Without the controller
            // subsystem this fails quietly, which is fine.
            SDL_GameControllerOpen(event.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            // A removed controller sends no centring motion, so its last tilt would otherwise stay
            // for good.
            m_dPadTilt = 0.0;
            return true;
        default:
            return false;
    }
}

// Opposite keys cancel to a target of 0. The keyboard tilt moves towards its target by at most one
// step and stops exactly there, so it neither jumps nor swings past. A negative dt counts as 0.
void InputMapper::tick(float dt) {
    const double target = ((m_bRightArrow || m_bKeyD) ? kMaxTilt : 0.0) - ((m_bLeftArrow || m_bKeyA) ? kMaxTilt : 0.0);
    const double step = kKeyRampPerSecond * std::max(0.0, static_cast<double>(dt));
    if (m_dKeyTilt < target) m_dKeyTilt = std::min(target, m_dKeyTilt + step);
    else if (m_dKeyTilt > target) m_dKeyTilt = std::max(target, m_dKeyTilt - step);

    Acceleration reading;
    reading.x = getTilt();
    director()->setCurrentAcceleration(reading);
}

// The sources add up and the sum is clamped, so a key and a stick pushed the same way do not
// exceed full tilt.
double InputMapper::getRawTilt() const {
    const double sum = m_dKeyTilt + m_dPadTilt + (m_bMouseTilt ? m_dMouseTilt : 0.0);
    return clampTo(sum, -kMaxTilt, kMaxTilt);
}

// Subtracting the dead zone makes the output start from 0 at its edge instead of jumping. With a
// dead zone of 0.1 kMaxTilt, a deflection of 0.55 kMaxTilt gives 0.45 / 0.9, half of kMaxTilt,
// before sensitivity. The dead zone must stay below kMaxTilt for the division.
double InputMapper::shape(double raw) const {
    const double v = raw - m_dNeutral;
    const double mag = std::fabs(v);
    if (mag <= m_dDeadZone) return 0.0;
    const double out = (mag - m_dDeadZone) / (kMaxTilt - m_dDeadZone) * kMaxTilt * m_dSensitivity;
    return clampTo(v < 0 ? -out : out, -1.0, 1.0);
}

// The clamped value is the one stored, so a reload gives the same setting to within a thousandth.
void InputMapper::setDeadZone(double g) {
    m_dDeadZone = clampTo(g, 0.0, kMaxDeadZone);
    UserDefault::getInstance().setIntegerForKey(kKeyDeadZone, toPerMille(m_dDeadZone));
}

void InputMapper::setSensitivity(double factor) {
    m_dSensitivity = clampTo(factor, kMinSensitivity, kMaxSensitivity);
    UserDefault::getInstance().setIntegerForKey(kKeySensitivity, toPerMille(m_dSensitivity));
}

void InputMapper::setNeutralOffset(double g) {
    m_dNeutral = clampTo(g, -kMaxTilt, kMaxTilt);
    UserDefault::getInstance().setIntegerForKey(kKeyNeutral, toPerMille(m_dNeutral));
}

void InputMapper::setMouseTiltEnabled(bool enabled) {
    m_bMouseTilt = enabled;
    // Clears the old position so that enabling it again starts level until the mouse moves.
    if (!enabled) m_dMouseTilt = 0.0;
    UserDefault::getInstance().setIntegerForKey(kKeyMouseTilt, enabled ? 1 : 0);
}

// Stored values are clamped again because they may come from outside the setters. Absent keys give
// no dead zone, sensitivity 1000 / 1000 = 1, no offset and mouse tilt off.
void InputMapper::loadSettings() {
    UserDefault& settings = UserDefault::getInstance();
    m_dDeadZone = clampTo(settings.getIntegerForKey(kKeyDeadZone, 0) / 1000.0, 0.0, kMaxDeadZone);
    m_dSensitivity =
        clampTo(settings.getIntegerForKey(kKeySensitivity, 1000) / 1000.0, kMinSensitivity, kMaxSensitivity);
    m_dNeutral = clampTo(settings.getIntegerForKey(kKeyNeutral, 0) / 1000.0, -kMaxTilt, kMaxTilt);
    m_bMouseTilt = settings.getIntegerForKey(kKeyMouseTilt, 0) != 0;
    if (!m_bMouseTilt) m_dMouseTilt = 0.0;
}

}  // namespace engine
