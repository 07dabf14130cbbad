/*
 * Runs the results as a per-frame count-up: init loads the layout with its panel hidden and
 * schedules updates, and update raises the shown score and crystals by random steps until both
 * reach the kernel's values. Counting out in update and cutting short in stopResultShowing both
 * end in finish, which does its work once, stops the updates and refreshes the best score. The
 * three buttons call stopResultShowing before anything else, so a quick press does not skip that
 * step. The panel enters on the second update, or from finish if that comes first.
 */
#include "game/screens/AccountLayer.h"

#include "engine/actions/Actions.h"
#include "engine/core/Random.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/play/GameKernel.h"
#include "game/screens/ItemShopLayer.h"
#include "game/screens/MusicManager.h"
#include "game/screens/SceneFlow.h"
#include "game/screens/ScreenWidgets.h"
#include "game/screens/VisibleRect.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using namespace engine;

namespace {
const char* const kButtonSound = "music/button.mp3";
const char* const kBestScoreSound = "music/best_score.mp3";
}  // namespace

bool AccountLayer::init() {
    if (!Layer::init()) return false;
    m_pLayout = ui::loadLayout("layers/account.json");
    if (!m_pLayout) return false;
    GameKernel* kernel = GameKernel::getInstance();

    screens::bindButton(m_pLayout, "home", [this] { goHome(); });
    screens::bindButton(m_pLayout, "again", [this] { playAgain(); });
    screens::bindButton(m_pLayout, "shop", [this] { openItemShop(); });
    if (ui::Widget* share = ui::findWidgetByName(m_pLayout, "share")) {
        share->setVisible(false);
        share->setEnabled(false);
    }
    // Hidden here and made visible again by the Show step in startEntrance.
    if (ui::Widget* panel = ui::findWidgetByName(m_pLayout, "background")) panel->setVisible(false);

    m_pScoreText = ui::findWidgetByName<ui::Text>(m_pLayout, "fraction");
    m_pBestText = ui::findWidgetByName<ui::Text>(m_pLayout, "fraction_best");
    m_pGoldText = ui::findWidgetByName<ui::Text>(m_pLayout, "fraction_gold");
    // Score and crystals start at 0 for update to count up; the best score is shown as it stands
    // before finish refreshes it.
    screens::setNumber(m_pScoreText, 0);
    screens::setNumber(m_pBestText, kernel->getHighestScore());
    screens::setNumber(m_pGoldText, 0);

    QXTalkingDataHandle::onEvent("score", std::to_string(kernel->getScore()));
    QXTalkingDataHandle::onEvent("crystal gained", std::to_string(kernel->getPlayerGold()));

    setFocus(true);
    scheduleUpdate();
    MusicManager::getInstance()->playShowingResultEffect();
    MusicManager::getInstance()->setBGMVolume(0.4f);
    addChild(m_pLayout);
    return true;
}

void AccountLayer::update(float /*dt*/) {
    // The counter stops at 3, so the test for 2 holds in the second update only.
    if (m_nFrameCount < 3) ++m_nFrameCount;
    if (m_nFrameCount == 2 && !m_bIntroDone) startEntrance();

    GameKernel* kernel = GameKernel::getInstance();
    if (!m_bScoreDone) {
        // A step is 0 to 199. For a score of 350, steps of 150 and 180 show 330, and a step of 90
        // gives 420, which is cut back to 350 and ends the count. The test is for greater, so a
        // count that lands exactly on the score needs a further step above 0 to finish.
        m_nShownScore += static_cast<int>(Random::getInstance().next32() % 200);
        if (m_nShownScore > kernel->getScore()) {
            m_nShownScore = kernel->getScore();
            m_bScoreDone = true;
        }
        screens::setNumber(m_pScoreText, m_nShownScore);
    }
    if (!m_bGoldDone) {
        // Same scheme in steps of 0 to 4: for 7 crystals, a count of 3, 6, 10 is cut back to 7.
        m_nShownGold += static_cast<int>(Random::getInstance().next32() % 5);
        if (m_nShownGold > kernel->getPlayerGold()) {
            m_nShownGold = kernel->getPlayerGold();
            m_bGoldDone = true;
        }
        screens::setNumber(m_pGoldText, m_nShownGold);
    }
    if (m_bScoreDone && m_bGoldDone) finish();
}

void AccountLayer::startEntrance() {
    // Both update and finish can call this; the flag is set before any node is made, so a second
    // call adds no second light or frog.
    if (m_bIntroDone) return;
    m_bIntroDone = true;
    SkeletonAnimation* light = SkeletonAnimation::createWithJsonFile("anim/layers/account/light.json",
                                                                     "anim/layers/account/light.atlas", 1.f);
    if (light) {
        light->setAnimation(0, "light", true);
        light->setPosition(VisibleRect::pointFromDockPosition(320, 568, HDOCK_CENTER, VDOCK_CENTER, false));
        m_pLayout->addChild(light, 0);
        light->setOpacity(0);
    }
    ui::Widget* panel = ui::findWidgetByName(m_pLayout, "background");
    if (!panel) return;
    const Vec2 p = panel->getPosition();
    if (SkeletonAnimation* frog = SkeletonAnimation::createWithJsonFile(
            "anim/layers/account/ribbo_3.json", "anim/layers/account/ribbo_3.atlas", 1.f)) {
        frog->setAnimation(0, "yaobai", true);
        frog->setPosition(Vec2(320, 438));
        panel->addChild(frog, 0);
    }
    // The callback holds its own reference, so the light is still valid when the panel's action
    // gets there. If loading failed the reference is null and the step does nothing.
    RefPtr<Node> lightRef(light);
    auto lightUp = CallFunc::create([lightRef] {
        if (lightRef) lightRef->runAction(FadeTo::create(0.5f, 255));
    });
    // The panel is placed its own height plus 100 below y = 0 (a height of 700 gives -800), shown
    // there, moved 10 past its place, 10 below it and back, 0.5 s in all. Only then does the light
    // fade in.
    panel->runAction(Sequence::create(
        EaseSineInOut::create(Sequence::create(
            DelayTime::create(0.f), Place::create(Vec2(p.x, -panel->getContentSize().height - 100)),
            Show::create(), MoveTo::create(0.2f, p + Vec2(0, 10)), MoveTo::create(0.2f, p - Vec2(0, 10)),
            MoveTo::create(0.1f, p))),
        lightUp));
}

void AccountLayer::stopResultShowing() {
    // Both flags set means finish has already been called, by update or by an earlier call of this
    // method.
    if (m_bScoreDone && m_bGoldDone) return;
    GameKernel* kernel = GameKernel::getInstance();
    m_nShownScore = kernel->getScore();
    m_nShownGold = kernel->getPlayerGold();
    m_bScoreDone = m_bGoldDone = true;
    screens::setNumber(m_pScoreText, m_nShownScore);
    screens::setNumber(m_pGoldText, m_nShownGold);
    finish();
}

void AccountLayer::finish() {
    if (m_bFinished) return;
    m_bFinished = true;
    MusicManager::getInstance()->stopShowingResultEffect();
    unscheduleUpdate();
    // The panel carries the buttons: it enters even when the counting ended
    // before the frame that normally starts it.
    startEntrance();
    if (ParticleSystem* stars = ParticleSystem::create("particle/star.plist")) {
        stars->setPosition(VisibleRect::pointFromDockPosition(320, 750, HDOCK_CENTER, VDOCK_CENTER, false));
        m_pLayout->addChild(stars, 1);
        stars->runAction(Sequence::create(DelayTime::create(1.4f), RemoveSelf::create()));
    }
    if (GameKernel::getInstance()->refreshHighestScore()) MusicManager::getInstance()->play(kBestScoreSound);
}

void AccountLayer::goHome() {
    // Ends the count first, so the best score is refreshed even when the button is pressed in
    // mid-count.
    stopResultShowing();
    setFocus(false);
    SceneFlow::homeFromResults(this);
}

void AccountLayer::playAgain() {
    stopResultShowing();
    SceneFlow::againFromResults();
}

void AccountLayer::openItemShop() {
    stopResultShowing();
    if (ItemShopLayer* shop = ItemShopLayer::create()) {
        shop->setPosition(Vec2::ZERO);
        addChild(shop, 100);
    }
    MusicManager::getInstance()->play(kButtonSound);
}

void AccountLayer::setFocus(bool focus) {
    if (focus) {
        // A repeated setFocus(true) keeps the listener it has instead of adding another. The
        // callback given here ends the counting early.
        if (!m_pTouchListener)
            m_pTouchListener = screens::addModalListener(this, false, [this] { stopResultShowing(); });
    } else {
        screens::removeModalListener(m_pTouchListener);
    }
}
