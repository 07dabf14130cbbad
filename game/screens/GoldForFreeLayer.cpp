/*
 * Shows the crystal total and two buttons that lead to the offers service; the layer credits
 * nothing itself and reads the total from the kernel. init slides the panel in and publishes the
 * layer in s_pCurrentLayer. In spite of its name, close leaves the layer open and only refreshes
 * it; slideOut is what moves the panel away and removes the layer.
 */
#include "game/screens/GoldForFreeLayer.h"

#include "engine/actions/Actions.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/play/GameKernel.h"
#include "game/screens/QXRibboJumpOffersHandle.h"
#include "game/screens/ScreenWidgets.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using namespace engine;

const int GoldForFreeLayer::s_nCRYSTALS_PER_OFFER = 20;
GoldForFreeLayer* GoldForFreeLayer::s_pCurrentLayer = nullptr;
bool GoldForFreeLayer::s_bIsRelive = false;
bool GoldForFreeLayer::s_bIsGetGoldToRebirth = false;

bool GoldForFreeLayer::init() {
    if (!Layer::init()) return false;
    m_pLayout = ui::loadLayout("layers/gold_for_free_1.json");
    if (!m_pLayout) return false;
    m_pPanel = ui::findWidgetByName(m_pLayout, "background");
    if (m_pPanel) {
        const Vec2 p = m_pPanel->getPosition();
        const float w = m_pPanel->getContentSize().width;
        m_pPanel->setVisible(false);
        // The panel waits at y = -w / 2, so -300 for a width of 600, then rises 10 past its place,
        // dips 10 below it and settles, 0.9 s in all.
        m_pPanel->runAction(EaseSineOut::create(
            Sequence::create(DelayTime::create(0.f), Place::create(Vec2(p.x, -w / 2)), Show::create(),
                             MoveTo::create(0.3f, p + Vec2(0, 10)), MoveTo::create(0.1f, p - Vec2(0, 10)),
                             MoveTo::create(0.5f, p))));
    }
    m_pRewardTip = ui::findWidgetByName(m_pLayout, "get_crystal_reward");
    screens::bindButton(m_pLayout, "button_close", [this] { slideOut(); });
    screens::bindButton(m_pLayout, "button_get", [] {
        QXRibboJumpOffersHandle::sharedOffersHandle()->openVideoOffer();
        QXTalkingDataHandle::onEvent("video", "clicked");
    });
    screens::bindButton(m_pLayout, "button_get_1", [] {
        QXRibboJumpOffersHandle::sharedOffersHandle()->openCommonOffer();
        QXTalkingDataHandle::onEvent("common", "clicked");
    });
    m_pTotalGoldText = ui::findWidgetByName<ui::Text>(m_pLayout, "number_all_crystal");
    screens::setNumber(m_pTotalGoldText, GameKernel::getInstance()->getPlayerTotalGold());
    screens::setNumber(ui::findWidgetByName<ui::Text>(m_pLayout, "number_add_crystal"),
                       s_nCRYSTALS_PER_OFFER);
    addChild(m_pLayout);
    setFocus(true);
    s_pCurrentLayer = this;
    return true;
}

GoldForFreeLayer::~GoldForFreeLayer() {
    forgetSelf();
}

void GoldForFreeLayer::onExit() {
    forgetSelf();
    Layer::onExit();
}

void GoldForFreeLayer::forgetSelf() {
    // Reached from slideOut, onExit and the destructor, so it must bear repeated calls; the
    // comparison leaves a newer layer's pointer alone.
    if (s_pCurrentLayer == this) s_pCurrentLayer = nullptr;
}

void GoldForFreeLayer::slideOut() {
    // One close per layer, however often the button is pressed while it slides.
    if (m_bClosing) return;
    m_bClosing = true;
    auto finish = CallFunc::create([this] {
        // The close callback or the removal may drop the last other reference, while members are
        // still used in between.
        RefPtr<GoldForFreeLayer> keep(this);
        // Runs before the pointer is cleared and the layer removed, so the callback still finds
        // both in place.
        if (m_closeCallBack) m_closeCallBack();
        if (s_bIsGetGoldToRebirth) s_bIsGetGoldToRebirth = false;
        forgetSelf();
        removeFromParent();
    });
    // With no panel to move, the layer runs the finishing step itself, so closing works all the
    // same.
    if (!m_pPanel) {
        runAction(finish);
        return;
    }
    const float w = m_pPanel->getContentSize().width;
    // Ends at the same y from which init brought the panel in.
    m_pPanel->runAction(Sequence::create(
        EaseSineInOut::create(MoveTo::create(0.5f, Vec2(m_pPanel->getPositionX(), -w / 2))), finish));
}

void GoldForFreeLayer::close() {
    screens::setNumber(m_pTotalGoldText, GameKernel::getInstance()->getPlayerTotalGold());
    if (m_pRewardTip) m_pRewardTip->runAction(screens::tipShow());
}

void GoldForFreeLayer::setFocus(bool focus) {
    if (focus) {
        if (!m_pTouchListener) m_pTouchListener = screens::addModalListener(this, false);
    } else {
        screens::removeModalListener(m_pTouchListener);
    }
}
