#pragma once
// The tilt guide over the very first run: a rocking phone, the computer's
// controls in words, and a button that dismisses it for good.

#include <functional>

#include "engine/scene/Scene.h"

namespace engine {
class EventListenerTouchOneByOne;
namespace ui {
class Widget;
}
}  // namespace engine

class GuideLayer : public engine::Layer {
public:
    using CloseCallBack = std::function<void()>;

    ENGINE_CREATE_FUNC(GuideLayer)
    bool init() override;

    virtual void setCloseCallBack(CloseCallBack callback) { m_closeCallBack = std::move(callback); }
    virtual CloseCallBack getCloseCallBack() const { return m_closeCallBack; }
    void setFocus(bool focus);
    // Name of the label that gives a computer's controls under the button.
    static constexpr const char* s_sCONTROLS_HINT = "controls_hint";

protected:
    GuideLayer() = default;

private:
    void dismiss();
    void addControlsHint(engine::ui::Widget* layout);

    engine::Node* m_pLayout = nullptr;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;
    CloseCallBack m_closeCallBack;
    bool m_bDismissed = false;
};
