/*
 * Runs the shop in which crystals buy higher item levels. init ties each layout row to an item and
 * fills in levels, prices and the total; update then holds the panel's entrance back for a moment
 * before sliding it in. A purchase goes through GameKernel, and the row and total are read back
 * from it afterwards. Closing and moving on to the free-crystal layer both pass through slideOut,
 * which sets m_bLeaving so that further taps buy or open nothing, and both end with the layer
 * removing itself.
 */
#include "game/screens/ShoppingLayer.h"

#include <string>

#include "engine/actions/Actions.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/content/GameDataManager.h"
#include "game/play/GameKernel.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/MusicManager.h"
#include "game/screens/ScreenWidgets.h"
#include "game/screens/VisibleRect.h"

using namespace engine;

namespace {

const char* const kButtonSound = "music/button.mp3";
const char* const kSuccessSound = "music/buy_item_success.mp3";

// Row order of the layout: magnet, rush, jump, slow, unbeatable.
const ItemType kRowItems[ShoppingLayer::s_nROW_COUNT] = {ITEM_MAGNET, ITEM_BLOW, ITEM_JUMP, ITEM_SLOW,
                                                         ITEM_UNBEATABLE};

}  // namespace

int ShoppingLayer::itemLevel(ItemType item) {
    GameKernel* kernel = GameKernel::getInstance();
    switch (item) {
        case ITEM_MAGNET:
            return kernel->getMagnetItemLevel();
        case ITEM_BLOW:
            return kernel->getBlowItemLevel();
        case ITEM_JUMP:
            return kernel->getJumpItemLevel();
        case ITEM_SLOW:
            return kernel->getSlowItemLevel();
        case ITEM_UNBEATABLE:
            return kernel->getUnbeatableItemLevel();
        default:
            return 0;
    }
}

int ShoppingLayer::upgradePrice(ItemType item) {
    const int level = itemLevel(item);
    const std::map<ItemType, std::vector<int>> table = GameDataManager::getInstance()->getUpdateItemCost();
    auto it = table.find(item);
    // Level 1 uses the first entry: with prices 100, 200, 300 an item at level 2 costs 200, from
    // index 1. An item without an entry, a level below 1 or one past the end of the list gives -1,
    // which callers must tell apart from a price of 0.
    if (it == table.end() || level < 1 || static_cast<size_t>(level - 1) >= it->second.size()) return -1;
    return it->second[static_cast<size_t>(level - 1)];
}

int ShoppingLayer::rowOf(ItemType item) const {
    for (int row = 0; row < s_nROW_COUNT; ++row)
        if (kRowItems[row] == item) return row;
    return -1;
}

bool ShoppingLayer::init() {
    if (!Layer::init()) return false;
    m_pLayout = ui::loadLayout("layers/shop.json");
    if (!m_pLayout) return false;
    // Pips are numbered through all rows, so row r begins at yellow_ followed by r *
    // s_nPIPS_PER_ROW + 1. One the layout lacks stays null, which refreshItemLevel allows for.
    for (int i = 0; i < s_nROW_COUNT * s_nPIPS_PER_ROW; ++i)
        m_pLevelPips[i] = ui::findWidgetByName(m_pLayout, "yellow_" + std::to_string(i + 1));
    // The name must match the layout's spelling exactly. Without the panel both slides are
    // skipped, but the layer can still close.
    m_pPanel = ui::findWidgetByName(m_pLayout, "backgroung_white");
    if (m_pPanel) m_pPanel->setVisible(false);
    m_pSuccessTip = ui::findWidgetByName(m_pLayout, "upgrade_success");
    for (int row = 0; row < s_nROW_COUNT; ++row) {
        // Widget names count from 1 and rows from 0, so row 0 uses Button_1, number_1 and max_1.
        const std::string n = std::to_string(row + 1);
        const ItemType item = kRowItems[row];
        screens::bindButton(m_pLayout, "Button_" + n, [this, item] { upgrade(item); });
        m_pPriceTexts[row] = ui::findWidgetByName<ui::Text>(m_pLayout, "number_" + n);
        m_pMaxPictures[row] = ui::findWidgetByName(m_pLayout, "max_" + n);
    }
    screens::bindButton(m_pLayout, "add_crystal", [this] {
        if (m_bLeaving) return;
        MusicManager::getInstance()->play(kButtonSound);
        showAddGold();
    });
    screens::bindButton(m_pLayout, "close", [this] {
        if (m_bLeaving) return;
        MusicManager::getInstance()->play(kButtonSound);
        slideOut([this] {
            setFocus(false);
            if (m_closeCallBack) m_closeCallBack();
            removeFromParent();
        });
    });
    m_pTotalGoldText = ui::findWidgetByName<ui::Text>(m_pLayout, "all_crystal_number");
    screens::setNumber(m_pTotalGoldText, GameKernel::getInstance()->getPlayerTotalGold());
    for (ItemType item : {ITEM_MAGNET, ITEM_BLOW, ITEM_SLOW, ITEM_JUMP, ITEM_UNBEATABLE})
        refreshItemLevel(item);
    addChild(m_pLayout);
    setFocus(true);
    scheduleUpdate();
    return true;
}

void ShoppingLayer::update(float /*dt*/) {
    // Until the counter reaches 2 the panel stays hidden, as init left it; after that no more
    // updates are needed.
    if (++m_nFrameCount < 2) return;
    unscheduleUpdate();
    if (!m_pPanel) return;
    const Vec2 p = m_pPanel->getPosition();
    m_pPanel->setPosition(p + Vec2(0, 1000));
    // For a laid-out y of 320 the panel starts at 1320, moves to 310, then 330, and rests at 320
    // after 0.45 s. Show follows Place, so the panel is first seen at its starting point.
    m_pPanel->runAction(EaseSineInOut::create(
        Sequence::create(DelayTime::create(0.f), Place::create(p + Vec2(0, 1000)), Show::create(),
                         MoveTo::create(0.3f, p - Vec2(0, 10)), MoveTo::create(0.1f, p + Vec2(0, 10)),
                         MoveTo::create(0.05f, p))));
}

void ShoppingLayer::refreshItemLevel(ItemType item) {
    const int row = rowOf(item);
    if (row < 0) return;
    const int level = itemLevel(item);
    if (level < GameKernel::s_nITEM_MAX_LEVEL) {
        // A level without a price entry shows no price and no max picture.
        const int price = upgradePrice(item);
        if (m_pPriceTexts[row])
            m_pPriceTexts[row]->setString(price >= 0 ? std::to_string(price) : std::string());
    } else {
        if (m_pPriceTexts[row]) m_pPriceTexts[row]->setString("");
        // Nothing here hides the picture again, so below the top level it stays as the layout has
        // it.
        if (m_pMaxPictures[row]) m_pMaxPictures[row]->setVisible(true);
    }
    // At level 2 the first two pips of the row are shown and the rest hidden.
    for (int k = 0; k < s_nPIPS_PER_ROW; ++k)
        if (ui::Widget* pip = m_pLevelPips[row * s_nPIPS_PER_ROW + k]) pip->setVisible(k < level);
}

void ShoppingLayer::upgrade(ItemType item) {
    MusicManager::getInstance()->play(kButtonSound);
    if (m_bLeaving) return;
    if (itemLevel(item) >= GameKernel::s_nITEM_MAX_LEVEL) return;
    // No price for this level: nothing to buy, and no hand-over either.
    if (upgradePrice(item) < 0) return;
    // The top level and a missing price are ruled out above, so a refusal here is treated as too
    // few crystals and leads to the free-crystal layer.
    if (GameKernel::getInstance()->itemLevelUp(item)) {
        screens::setNumber(m_pTotalGoldText, GameKernel::getInstance()->getPlayerTotalGold());
        refreshItemLevel(item);
        if (m_pSuccessTip) m_pSuccessTip->runAction(screens::tipShow());
        MusicManager::getInstance()->play(kSuccessSound);
    } else {
        showAddGold();
    }
}

void ShoppingLayer::slideOut(std::function<void()> then) {
    // No method here resets this, so a layer that has begun to leave stays unusable until it is
    // gone.
    m_bLeaving = true;
    auto done = CallFunc::create([this, then = std::move(then)] {
        // The step passed in ends by removing the layer from its parent, which may drop the last
        // reference; keep delays destruction until the step has returned.
        RefPtr<ShoppingLayer> keep(this);
        then();
    });
    if (!m_pPanel) {
        runAction(done);
        return;
    }
    const Vec2 p = m_pPanel->getPosition();
    const float h = m_pPanel->getContentSize().height;
    // Half the height goes into the offset, so a taller panel is sent further: a height of 600
    // gives 1260, one of 800 gives 1360.
    const Vec2 out = VisibleRect::pointFromDockPosition(p.x, h / 2 + 960, HDOCK_CENTER, VDOCK_TOP, false);
    // Ends an entrance slide that is still running, which would otherwise go on setting the
    // position against the exit.
    m_pPanel->stopAllActions();
    m_pPanel->runAction(
        Sequence::create(MoveTo::create(0.1f, p - Vec2(0, 10)), MoveTo::create(0.3f, out), done));
}

void ShoppingLayer::showAddGold() {
    if (m_bLeaving) return;
    MusicManager::getInstance()->play(kButtonSound);
    slideOut([this] {
        setFocus(false);
        GoldForFreeLayer* more = GoldForFreeLayer::create();
        // The new layer is added to this layer's parent, so this has to happen before
        // removeFromParent.
        if (more && getParent()) {
            // The callback is handed on instead of called, so the opener is not told yet that the
            // shop has gone.
            more->setCloseCallBack(m_closeCallBack);
            getParent()->addChild(more, 100);
        } else if (m_closeCallBack) {
            // Nothing to show instead: the opener gets its screen back.
            m_closeCallBack();
        }
        removeFromParent();
    });
}

void ShoppingLayer::setFocus(bool focus) {
    if (focus) {
        // The pointer doubles as the focus state: asking twice registers one listener, and removal
        // sets it to null so that focus can be taken again.
        if (!m_pTouchListener) m_pTouchListener = screens::addModalListener(this, true);
    } else {
        screens::removeModalListener(m_pTouchListener);
    }
}
