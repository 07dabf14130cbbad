/*
 * Lets the player revive or give up, and sees to it that only one of the two happens.
 * countingRebirth, called by payToRebirth and open to outside callers, hands the run back to the
 * play scene; closeOffer slides the panel away and finishClosing then opens the results layer.
 * Whichever comes first sets m_bSettled, which blocks the other. While the offer is open,
 * s_pCurrentLayer points to it and s_bIsRelive is true. The scene and the remove callback must be
 * set before a revival, as each is skipped when unset.
 */
#include "game/screens/GameOverLayer.h"

#include <cstdio>
#include <vector>

#include "engine/actions/Actions.h"
#include "engine/media/Animation.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Button.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/content/GameDataManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameSceneDelegate.h"
#include "game/screens/AccountLayer.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/MusicManager.h"
#include "game/screens/QXRibboJumpOffersHandle.h"
#include "game/screens/ScreenWidgets.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using namespace engine;

GameOverLayer* GameOverLayer::s_pCurrentLayer = nullptr;
const char* const GameOverLayer::s_sTV_SHEET = "sprite_anim/tv_sprite_anim.plist";

namespace {

const char* const kButtonSound = "music/button.mp3";
const char* const kReliveSound = "music/relive.mp3";

// Rise 10 past the target, drop 10 below it, settle: the panel's and the
// frog's entrance from 500 below.
ActionInterval* enterFromBelow(const Vec2& target) {
    // For a target y of 660 the node appears at 160, rises to 670, drops to 650 and settles at 660
    // after 0.65 s. Show follows Place, so a hidden node is not seen at its old position.
    return EaseSineInOut::create(Sequence::create(
        Place::create(target - Vec2(0, 500)), Show::create(), MoveTo::create(0.5f, target + Vec2(0, 10)),
        MoveTo::create(0.1f, target - Vec2(0, 10)), MoveTo::create(0.05f, target)));
}

}  // namespace

bool GameOverLayer::init() {
    if (!Layer::init()) return false;
    m_pLayout = ui::loadLayout("layers/rebirth.json");
    if (!m_pLayout) return false;
    m_pLayout->setPosition(Vec2::ZERO);

    screens::bindButton(m_pLayout, "button", [this] { payToRebirth(); });
    if (ui::Widget* watch = screens::bindButton(m_pLayout, "watchmovie", [this] { watchVideo(); }))
        addTvAnimation(watch);
    screens::setNumber(ui::findWidgetByName<ui::Text>(m_pLayout, "number"), GameDataManager::s_nREBIRTH_COST);
    m_pTotalGoldText = ui::findWidgetByName<ui::Text>(m_pLayout, "allnumber");
    screens::setNumber(m_pTotalGoldText, GameKernel::getInstance()->getPlayerTotalGold());
    screens::bindButton(m_pLayout, "close", [this] { closeOffer(); });
    m_pPanel = ui::findWidgetByName(m_pLayout, "background");
    if (m_pPanel) m_pPanel->setVisible(false);

    addChild(m_pLayout, 0);
    setFocus(true);
    scheduleUpdate();
    MusicManager::getInstance()->play(kReliveSound);
    // Set only once the layout has loaded, so a failed init changes neither this pointer nor the
    // flag below.
    s_pCurrentLayer = this;
    GoldForFreeLayer::s_bIsRelive = true;
    MusicManager::getInstance()->setBGMVolume(0.4f);
    return true;
}

GameOverLayer::~GameOverLayer() {
    // The comparison keeps an old layer from clearing a pointer that already names a newer one.
    if (s_pCurrentLayer == this) s_pCurrentLayer = nullptr;
}

void GameOverLayer::onExit() {
    // Clears the pointer on leaving the scene graph, even if a reference still keeps the object
    // alive.
    if (s_pCurrentLayer == this) s_pCurrentLayer = nullptr;
    Layer::onExit();
}

void GameOverLayer::addTvAnimation(ui::Widget* button) {
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    frames->addSpriteFramesWithFile(s_sTV_SHEET);
    std::vector<SpriteFrame*> list;
    char name[32];
    for (int i = 1; i <= 9; ++i) {
        std::snprintf(name, sizeof name, "tv_0000%d.png", i);
        // A missing frame is left out of the list, which the size test below then notices.
        if (SpriteFrame* f = frames->getSpriteFrameByName(name)) list.push_back(f);
    }
    SpriteFrame* first = frames->getSpriteFrameByName("tv_00001.png");
    if (!first || list.size() != 9) return;  // the sheet is missing; the button works without it
    // Ten more copies of the first frame make the picture rest: 19 frames at 0.1 s give a loop of
    // 1.9 s, the last second of it still.
    for (int i = 0; i < 10; ++i) list.push_back(first);
    Animation* animation = Animation::createWithSpriteFrames(list, 0.1f);
    animation->setRestoreOriginalFrame(true);
    Sprite* tv = Sprite::createWithSpriteFrame(first);
    const Size size = button->getContentSize();
    tv->setPosition(Vec2(0.75f * size.width, 0.5f * size.height));
    tv->runAction(RepeatForever::create(Animate::create(animation)));
    button->addChild(tv);
}

void GameOverLayer::update(float /*dt*/) {
    // Read again in each update, so a total that changes while the offer is open shows without any
    // callback.
    screens::setNumber(m_pTotalGoldText, GameKernel::getInstance()->getPlayerTotalGold());
    if (m_nFrameCount < 2) {
        ++m_nFrameCount;
        // No entrance for an offer already closing or reviving.
        if (m_nFrameCount == 2 && m_pPanel && !m_bSettled) startEntrance();
    }
}

void GameOverLayer::startEntrance() {
    const Vec2 p = m_pPanel->getPosition();
    const Size size = m_pPanel->getContentSize();
    // Comes to p + (0, 0.45 * height): a panel at (320, 480) with a height of 400 gives (320,
    // 660).
    const Vec2 spot =
        p + Vec2(0.5f * size.width, 0.95f * size.height) - Vec2(size.width / 2, size.height / 2);
    m_pFrogAnim =
        SkeletonAnimation::createWithJsonFile("anim/global/ribbo_2.json", "anim/global/ribbo_2.atlas", 0.5f);
    if (m_pFrogAnim) {
        m_pFrogAnim->setAnimation(0, "tanchuang", true);
        m_pFrogAnim->setPosition(spot);
        m_pFrogAnim->setVisible(false);
        // The frog is a sibling of the panel and does not move with it, so it needs its own
        // entrance here and its own exit in closeOffer.
        m_pPanel->getParent()->addChild(m_pFrogAnim, 0);
        m_pFrogAnim->runAction(enterFromBelow(spot));
    }
    m_pPanel->runAction(enterFromBelow(p));
}

void GameOverLayer::payToRebirth() {
    if (m_bSettled) return;
    MusicManager::getInstance()->play(kButtonSound);
    if (GameKernel::getInstance()->useGoldsToRebirth()) {
        // The layer may be gone when this returns, so only static members are touched after it.
        // countingRebirth leaves s_bIsRelive alone, so it is cleared here.
        countingRebirth();
        s_pCurrentLayer = nullptr;
        GoldForFreeLayer::s_bIsRelive = false;
        return;
    }
    // When the payment is refused the offer stays open and unsettled, so the player can return
    // from the free-crystal layer and press again.
    GoldForFreeLayer* more = GoldForFreeLayer::create();
    if (!more || !getParent()) return;
    GoldForFreeLayer::s_bIsGetGoldToRebirth = true;
    getParent()->addChild(more, 150);
}

void GameOverLayer::watchVideo() {
    if (m_bSettled) return;
    // Does not settle the offer: the buttons keep working until countingRebirth or closeOffer is
    // called.
    QXRibboJumpOffersHandle::sharedOffersHandle()->openVideoOffer();
    QXTalkingDataHandle::onEvent("video for rebirth", "clicked");
}

void GameOverLayer::countingRebirth() {
    if (m_bSettled) return;
    m_bSettled = true;
    // The scene, the callback or the removal may drop the last other reference; this one keeps the
    // layer alive to the end of the method.
    RefPtr<GameOverLayer> keep(this);
    if (m_pGameScene) m_pGameScene->rebirth();
    if (m_removeCallBack) m_removeCallBack();
    setFocus(false);
    MusicManager::getInstance()->setBGMVolume(1.0f);
    removeFromParent();
}

void GameOverLayer::closeOffer() {
    if (m_bSettled) return;
    m_bSettled = true;
    auto done = CallFunc::create([this] { finishClosing(); });
    if (m_pPanel) {
        const Vec2 panel = m_pPanel->getPosition();
        if (m_pFrogAnim) {
            // Keeps the frog's distance to the panel on the way down: with the panel at 480 and
            // the frog at 660, d is 180, so the frog ends at -20 when the panel ends at -200.
            const float d = m_pFrogAnim->getPositionY() - panel.y;
            m_pFrogAnim->stopAllActions();
            m_pFrogAnim->runAction(EaseSineInOut::create(MoveTo::create(0.3f, Vec2(panel.x, -200 + d))));
        }
        // The entrance may still be running and would pull against the exit, or may not have
        // started and left the panel hidden; these two calls cover both cases.
        m_pPanel->stopAllActions();
        m_pPanel->setVisible(true);
        m_pPanel->runAction(
            Sequence::create(EaseSineInOut::create(MoveTo::create(0.3f, Vec2(panel.x, -200))), done));
    } else {
        runAction(done);
    }
    char mission[32];
    // Scene id 3 gives "game scene 03".
    std::snprintf(mission, sizeof mission, "game scene 0%d", GameKernel::getInstance()->getGameSceneId());
    QXTalkingDataHandle::onMissionCompleted(mission);
}

void GameOverLayer::finishClosing() {
    RefPtr<GameOverLayer> keep(this);
    setFocus(false);
    if (Node* parent = getParent()) {
        // The results go to the parent, because this layer is about to be removed and would take
        // its own children with it.
        if (AccountLayer* results = AccountLayer::create()) parent->addChild(results, 200);
    }
    unscheduleUpdate();
    if (s_pCurrentLayer == this) s_pCurrentLayer = nullptr;
    GoldForFreeLayer::s_bIsRelive = false;
    MusicManager::getInstance()->setBGMVolume(1.0f);
    removeFromParent();
}

void GameOverLayer::setFocus(bool focus) {
    if (focus) {
        if (!m_pTouchListener) m_pTouchListener = screens::addModalListener(this, true);
    } else {
        screens::removeModalListener(m_pTouchListener);
    }
}
