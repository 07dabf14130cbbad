#pragma once
// The upgrade shop opened from the welcome scene: five items, five levels
// each, one upgrade at a time through the kernel; too few crystals lead to
// the free-crystal layer.

#include <functional>

#include "engine/scene/Scene.h"
#include "game/content/GameTypes.h"

namespace engine {
class EventListenerTouchOneByOne;
namespace ui {
class Text;
class Widget;
}  // namespace ui
}  // namespace engine

class ShoppingLayer : public engine::Layer {
public:
    using CloseCallBack = std::function<void()>;

    ENGINE_CREATE_FUNC(ShoppingLayer)
    bool init() override;
    void update(float dt) override;

    virtual void setCloseCallBack(CloseCallBack callback) { m_closeCallBack = std::move(callback); }
    virtual CloseCallBack getCloseCallBack() const { return m_closeCallBack; }

    // Redraws one row: pips, the next level's price or the max picture.
    void refreshItemLevel(ItemType item);
    // Slides the shop out and puts a free-crystal layer in its place.
    void showAddGold();
    void setFocus(bool focus);

    // The next upgrade's price of an item, or -1 when the price table has no
    // entry for its level (at the top level with the usual tables).
    static int upgradePrice(ItemType item);
    static int itemLevel(ItemType item);

    static constexpr int s_nROW_COUNT = 5;
    static constexpr int s_nPIPS_PER_ROW = 5;

protected:
    ShoppingLayer() = default;

private:
    int rowOf(ItemType item) const;
    void upgrade(ItemType item);
    // Moves the panel out above the top edge, then runs `then`.
    void slideOut(std::function<void()> then);

    engine::ui::Widget* m_pLayout = nullptr;
    engine::ui::Widget* m_pLevelPips[s_nROW_COUNT * s_nPIPS_PER_ROW] = {};
    engine::ui::Widget* m_pPanel = nullptr;
    engine::ui::Widget* m_pSuccessTip = nullptr;
    engine::ui::Text* m_pPriceTexts[s_nROW_COUNT] = {};
    engine::ui::Widget* m_pMaxPictures[s_nROW_COUNT] = {};
    engine::ui::Text* m_pTotalGoldText = nullptr;
    CloseCallBack m_closeCallBack;
    int m_nFrameCount = 0;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;
    bool m_bLeaving = false;
};
