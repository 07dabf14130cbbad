#pragma once
// The free-crystal layer: a reward video or an offer wall credits crystals
// (through the host's offer service); every closed offer refreshes the total
// and shows the reward picture. Opened by the rebirth offer and both shops.

#include <functional>

#include "engine/scene/Scene.h"

namespace engine {
class EventListenerTouchOneByOne;
namespace ui {
class ImageView;
class Text;
class Widget;
}  // namespace ui
}  // namespace engine

class GoldForFreeLayer : public engine::Layer {
public:
    using CloseCallBack = std::function<void()>;

    ENGINE_CREATE_FUNC(GoldForFreeLayer)
    bool init() override;
    ~GoldForFreeLayer() override;
    void onExit() override;

    virtual void setCloseCallBack(CloseCallBack callback) { m_closeCallBack = std::move(callback); }
    virtual CloseCallBack getCloseCallBack() const { return m_closeCallBack; }

    // An offer was closed: shows the crystals now owned and the reward picture.
    void close();
    void setFocus(bool focus);

    // The crystals credited per finished offer, as the layer announces it.
    static const int s_nCRYSTALS_PER_OFFER;

    // The layer now showing (cleared when it closes or leaves the scene graph).
    static GoldForFreeLayer* s_pCurrentLayer;
    // A rebirth offer is open.
    static bool s_bIsRelive;
    // A free-crystal layer opened from the rebirth offer is showing.
    static bool s_bIsGetGoldToRebirth;

protected:
    GoldForFreeLayer() = default;

private:
    void slideOut();
    void forgetSelf();

    engine::ui::Widget* m_pLayout = nullptr;
    engine::ui::Widget* m_pPanel = nullptr;
    engine::ui::Text* m_pTotalGoldText = nullptr;
    engine::ui::Widget* m_pRewardTip = nullptr;
    CloseCallBack m_closeCallBack;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;
    bool m_bClosing = false;
};
