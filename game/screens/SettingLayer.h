#pragma once
// The settings panel opened from the welcome scene: the music and sound
// switches and a close button. The panel drops in from above and leaves
// upwards; while open the layer swallows every touch.

#include <functional>

#include "engine/scene/Scene.h"
#include "game/screens/SoundSwitches.h"

namespace engine {
class EventListenerTouchOneByOne;
namespace ui {
class Widget;
}
}  // namespace engine

class SettingLayer : public engine::Layer {
public:
    ~SettingLayer() override;
    using CloseCallBack = std::function<void()>;

    ENGINE_CREATE_FUNC(SettingLayer)
    bool init() override;

    void setMusicStatus(bool on) { m_switches.setMusicStatus(on); }
    void setVolumnStatus(bool on) { m_switches.setVolumnStatus(on); }
    // True: a swallowing listener claims every touch that begins, so nothing
    // below receives touches (registered once however often it is asked for).
    // False removes it.
    void setFocus(bool focus);
    bool hasFocus() const { return m_pTouchListener != nullptr; }

    virtual void setCloseCallBack(CloseCallBack callback) { m_closeCallBack = std::move(callback); }
    virtual CloseCallBack getCloseCallBack() const { return m_closeCallBack; }

    // The close button's action: the panel leaves, then the click, focus off,
    // the close callback and the layer removes itself. A second tap while it
    // leaves does nothing.
    void close();

    engine::ui::Widget* getLayout() const { return m_pLayout; }
    engine::ui::Widget* getPanel() const { return m_pPanel; }
    bool isClosing() const { return m_bIsClosing; }

    static const char* const s_sLAYOUT;

protected:
    SettingLayer() = default;

private:
    SoundSwitches m_switches;
    engine::ui::Widget* m_pLayout = nullptr;
    engine::ui::Widget* m_pPanel = nullptr;                          // "background"
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;  // retained while registered
    CloseCallBack m_closeCallBack;
    bool m_bIsClosing = false;
};
