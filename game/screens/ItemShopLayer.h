#pragma once
// The consumable shop opened from the results layer: recovery, rush and
// unbeatable, one at a time; prices turn red when crystals do not cover them.

#include "engine/scene/Scene.h"
#include "game/content/GameTypes.h"

namespace engine {
class EventListenerTouchOneByOne;
namespace ui {
class Text;
class Widget;
}  // namespace ui
}  // namespace engine

class ItemShopLayer : public engine::Layer {
public:
    ENGINE_CREATE_FUNC(ItemShopLayer)
    bool init() override;
    void update(float dt) override;

    // A free-crystal layer over the shop (on the shop's parent).
    void showGoldForFreeLayer();
    void setFocus(bool focus);

    static constexpr int s_nITEM_COUNT = 3;
    static const ItemType s_aITEMS[s_nITEM_COUNT];

protected:
    ItemShopLayer() = default;

private:
    void buy(int index);
    void colourPrice(int index, bool affordable);
    void refreshCounts();

    engine::ui::Text* m_pCountTexts[s_nITEM_COUNT] = {};
    engine::ui::Text* m_pPriceTexts[s_nITEM_COUNT] = {};
    engine::ui::Text* m_pTotalGoldText = nullptr;
    engine::ui::Widget* m_pSuccessTip = nullptr;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;
};
