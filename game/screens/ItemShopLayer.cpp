/*
 * Sells three consumables for gold through one index that links item, labels, button and analytics
 * name. Setup fills the prices once and colours them by affordability, while counts and total gold
 * are read again from the game kernel on every update. A tap goes to buy(), which lets the kernel
 * take the gold, then recolours the prices and either shows the success tip or offers free gold.
 * The kernel holds the balances, so the layer keeps only widget pointers, which may be null when
 * the layout lacks a name.
 */
#include "game/screens/ItemShopLayer.h"

#include <string>

#include "engine/actions/Actions.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/content/GameDataManager.h"
#include "game/play/GameKernel.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/ScreenWidgets.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using namespace engine;

// The order here must match kAnalyticsNames and the widget numbering in the layout. Index 1, for
// example, is ITEM_BLOW: count in Label_2, price in Label_5, button_2, reported as "rush".
const ItemType ItemShopLayer::s_aITEMS[ItemShopLayer::s_nITEM_COUNT] = {ITEM_RECOVERY, ITEM_BLOW,
                                                                        ITEM_UNBEATABLE};

namespace {

const char* const kAnalyticsNames[ItemShopLayer::s_nITEM_COUNT] = {"recovery", "rush", "unbeatable"};

int ownedCount(ItemType item) {
    GameKernel* kernel = GameKernel::getInstance();
    switch (item) {
        case ITEM_RECOVERY:
            return kernel->getBloodItemNumber();
        case ITEM_BLOW:
            return kernel->getRushItemNumber();
        case ITEM_UNBEATABLE:
            return kernel->getUnbeatableItemNumber();
        default:
            return 0;
    }
}

}  // namespace

bool ItemShopLayer::init() {
    if (!Layer::init()) return false;
    ui::Widget* layout = ui::loadLayout("layers/item_shop.json");
    if (!layout) return false;
    const std::map<ItemType, int> prices = GameDataManager::getInstance()->getBuyItemCost();
    for (int i = 0; i < s_nITEM_COUNT; ++i) {
        m_pCountTexts[i] = ui::findWidgetByName<ui::Text>(layout, "Label_" + std::to_string(i + 1));
        m_pPriceTexts[i] = ui::findWidgetByName<ui::Text>(layout, "Label_" + std::to_string(i + 4));
        auto price = prices.find(s_aITEMS[i]);
        // An item with no entry in the price map gets an empty price text instead of a number.
        if (m_pPriceTexts[i])
            m_pPriceTexts[i]->setString(price != prices.end() ? std::to_string(price->second)
                                                              : std::string());
        screens::bindButton(layout, "button_" + std::to_string(i + 1), [this, i] { buy(i); });
    }
    m_pTotalGoldText = ui::findWidgetByName<ui::Text>(layout, "Label_20");
    m_pSuccessTip = ui::findWidgetByName(layout, "purchase_success");
    refreshCounts();
    screens::bindButton(layout, "close", [this] { removeFromParent(); });
    for (int i = 0; i < s_nITEM_COUNT; ++i)
        colourPrice(i, GameKernel::getInstance()->checkIsGoldEnough(s_aITEMS[i]));
    setFocus(true);
    addChild(layout);
    scheduleUpdate();
    return true;
}

void ItemShopLayer::update(float /*dt*/) {
    // Polling each frame lets purchases and gold gained elsewhere show up without any notification
    // to this layer.
    refreshCounts();
}

void ItemShopLayer::refreshCounts() {
    for (int i = 0; i < s_nITEM_COUNT; ++i) screens::setNumber(m_pCountTexts[i], ownedCount(s_aITEMS[i]));
    screens::setNumber(m_pTotalGoldText, GameKernel::getInstance()->getPlayerTotalGold());
}

void ItemShopLayer::colourPrice(int index, bool affordable) {
    if (m_pPriceTexts[index])
        m_pPriceTexts[index]->setColor(affordable ? screens::kPriceAffordable : screens::kPriceTooDear);
}

void ItemShopLayer::buy(int index) {
    GameKernel* kernel = GameKernel::getInstance();
    // True only when another one is still affordable: after the last
    // affordable purchase the price turns red and free crystals are offered.
    if (kernel->useGoldsToBuyItem(s_aITEMS[index])) {
        colourPrice(index, true);
        if (m_pSuccessTip) m_pSuccessTip->runAction(screens::tipShow());
        QXTalkingDataHandle::onItemPurchase(kAnalyticsNames[index], 1, 0);
    } else {
        colourPrice(index, false);
        showGoldForFreeLayer();
    }
    // A purchase spends gold the other items share, so their affordability is asked again. The
    // bought item is skipped because its colour already follows the purchase result.
    for (int other = 0; other < s_nITEM_COUNT; ++other)
        if (other != index) colourPrice(other, kernel->checkIsGoldEnough(s_aITEMS[other]));
}

void ItemShopLayer::showGoldForFreeLayer() {
    // The new layer becomes a sibling of the shop, so there is nothing to attach it to while the
    // shop has no parent.
    if (!getParent()) return;
    if (GoldForFreeLayer* more = GoldForFreeLayer::create()) getParent()->addChild(more, 100);
}

void ItemShopLayer::setFocus(bool focus) {
    if (focus) {
        if (!m_pTouchListener) m_pTouchListener = screens::addModalListener(this, false);
    } else {
        screens::removeModalListener(m_pTouchListener);
    }
}
