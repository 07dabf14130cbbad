#pragma once
// The tilt guide over the very first run: a rocking phone and a button that
// dismisses it for good.

#include <functional>

#include "engine/scene/Scene.h"

namespace engine {
class EventListenerTouchOneByOne;
}

class GuideLayer : public engine::Layer {
public:
    using CloseCallBack = std::function<void()>;

    ENGINE_CREATE_FUNC(GuideLayer)
    bool init() override;

    virtual void setCloseCallBack(CloseCallBack callback) { m_closeCallBack = std::move(callback); }
    virtual CloseCallBack getCloseCallBack() const { return m_closeCallBack; }
    void setFocus(bool focus);

protected:
    GuideLayer() = default;

private:
    void dismiss();

    engine::Node* m_pLayout = nullptr;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;
    CloseCallBack m_closeCallBack;
    bool m_bDismissed = false;
};
