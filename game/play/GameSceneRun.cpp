// The run around the motion: its start, the touch, boost ladders, the
// heads-up display's per-frame step and the end of lives.
//
// The start is the first jump from the bottom edge at the cannon's speed;
// the cannon's rise and shot, super mode, the pause layer, the rebirth offer
// and the revival countdown take these entry points over as they arrive.
#include <cstdio>

#include "engine/actions/Actions.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/MusicManager.h"
#include "game/screens/VisibleRect.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

namespace {
std::string number(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", n);
    return buf;
}

void setShown(engine::Node* n, bool on) {
    if (n) n->setVisible(on);
}
}  // namespace

void GameScene::initPlayerInfo() {
    m_pPlayerInfo = engine::ui::loadLayout("layers/player_info.json");
    if (!m_pPlayerInfo) return;
    m_pFrontLayer->addChild(m_pPlayerInfo, 3);
    using namespace engine::ui;
    m_pPauseButton = findWidgetByName<Button>(m_pPlayerInfo, "pause");
    m_pBloodButton = findWidgetByName<Button>(m_pPlayerInfo, "blood");
    m_pSprintButton = findWidgetByName<Button>(m_pPlayerInfo, "sprint");
    m_pInvincibleButton = findWidgetByName<Button>(m_pPlayerInfo, "invincible");
    m_pScoreText = findWidgetByName<Text>(m_pPlayerInfo, "score_number");
    m_pBloodNumberText = findWidgetByName<Text>(m_pPlayerInfo, "blood_number");
    m_pSprintNumberText = findWidgetByName<Text>(m_pPlayerInfo, "sprint_number");
    m_pInvincibleNumberText = findWidgetByName<Text>(m_pPlayerInfo, "invincilble_number");
    m_pCrystalImage = findWidgetByName<ImageView>(m_pPlayerInfo, "crystal");
    m_pCrystalPanel = findWidgetByName<Layout>(m_pPlayerInfo, "Panel_14");

    for (Button* b : {m_pPauseButton, m_pBloodButton, m_pSprintButton, m_pInvincibleButton}) {
        if (!b) continue;
        b->setPressedActionEnabled(true);
        b->setZoomScale(-0.1f);
    }
    auto consumable = [this](Button* b, int id, const char* report) {
        if (!b) return;
        b->addClickEventListener([this, id, report](engine::Ref*) {
            MusicManager::getInstance()->play("music/button.mp3", false);
            useItemEffect(id);
            QXTalkingDataHandle::onItemUse(report, 1);
        });
    };
    consumable(m_pBloodButton, s_nID_RECOVERY, "recovery");
    consumable(m_pSprintButton, s_nID_RUSH, "rush");
    consumable(m_pInvincibleButton, s_nID_UNBEATABLE, "unbeatable");
    if (m_pPauseButton) {
        m_pPauseButton->addClickEventListener([this](engine::Ref*) {
            MusicManager::getInstance()->play("music/button.mp3", false);
            pauseGame(!m_bIsPaused);
        });
    }

    m_fDisplayedPowerGauge = GameKernel::getInstance()->getPowerGauge();
    for (const char* name : {"blood_3", "blood_2", "blood_1"}) m_vLifeIcons.push_back(findWidgetByName(m_pPlayerInfo, name));
    if (auto* bar = findWidgetByName<LoadingBar>(m_pPlayerInfo, "crystal_ProgressBar"))
        bar->setPercent(m_fDisplayedPowerGauge / 100.f * 100.f);
}

void GameScene::startRun() { riseUpCannonToBoostFrog(); }

void GameScene::riseUpCannonToBoostFrog() {
    // The frog comes in at the bottom edge below where it is and is shot up.
    const engine::Vec2 p =
        VisibleRect::pointFromDockPosition(m_pFrog->getPositionX(), 0.f, HDOCK_CENTER, VDOCK_BOTTOM, false);
    placeFrogForTesting(p);
    touchedToShootFrog();
}

void GameScene::touchedToShootFrog() {
    m_bIsFrogDown = false;
    m_bIsInCannon = false;
    const struct {
        const char* file;
        float y;
    } exhaust[] = {{"particle/qwchongci02.plist", -35.f}, {"particle/qwchongci01.plist", -61.f}};
    for (const auto& e : exhaust) {
        engine::ParticleSystem* p = engine::ParticleSystem::create(e.file);
        if (!p) continue;
        p->setPosition(0.f, e.y);
        m_pFrog->addChild(p);
        p->runAction(engine::Sequence::create(engine::DelayTime::create(0.5f), engine::RemoveSelf::create()));
    }
    frogStepAndJump(s_fCANNON_SPEED);
    GameKernel::getInstance()->setIfHasJustBeenShot(true);
    MusicManager::getInstance()->play("music/game_scene_shoot.mp3", false);
}

bool GameScene::onTouchBegan(engine::Touch*, engine::Event*) {
    if (m_bIsPaused) return true;
    GameKernel* kernel = GameKernel::getInstance();
    ItemManager* im = ItemManager::getInstance();
    if (!kernel->getHasUsedJump() && !im->getIsBlowing() && !im->getIsRushing() && !m_bIsFrogDown) {
        frogStepAndJump(kernel->getJumpSpeed());
        kernel->setHasUsedJump(true);
        m_pFrogAnim->setAnimation(0, "2duantiao", false);
        MusicManager::getInstance()->play("music/game_scene_second_jump.mp3", false);
    }
    if (m_bIsInCannon) {
        if (m_pCannonAnim) m_pCannonAnim->stopAllActions();
        touchedToShootFrog();
    }
    return true;
}

void GameScene::checkIfGoThroughBoostLadder(float dy) {
    const std::vector<Ladder> ladders = LadderManager::getInstance()->getLadders();
    const engine::Size box = getFrogSize();
    const engine::Vec2 pos = m_pFrog->getPosition();
    for (const Ladder& l : ladders) {
        if (l.type != LADDER_BOOST) continue;
        const float lo = l.x - l.width / 2.f, hi = l.x + l.width / 2.f;
        const float left = pos.x - box.width / 2.f, right = pos.x + box.width / 2.f;
        const bool across = (left >= lo && left <= hi) || (right >= lo && right <= hi);
        const float line = l.y - box.height / 2.f;
        if (!across || !(pos.y < line && line <= pos.y + dy)) continue;
        frogStepAndJump(s_fBOOST_SPEED);
        playStepAndJumpAnim(l.skeleton, LADDER_BOOST);
        GameKernel::getInstance()->setHasUsedJump(false);
        return;
    }
}

void GameScene::updateTextAndBloodInScene() {
    GameKernel* kernel = GameKernel::getInstance();
    if (m_pScoreText) m_pScoreText->setString(number(kernel->getScore()));
    if (m_pBloodNumberText) m_pBloodNumberText->setString(number(kernel->getBloodItemNumber()));
    if (m_pSprintNumberText) m_pSprintNumberText->setString(number(kernel->getRushItemNumber()));
    if (m_pInvincibleNumberText) m_pInvincibleNumberText->setString(number(kernel->getUnbeatableItemNumber()));
}

void GameScene::updateUI() {
    GameKernel* kernel = GameKernel::getInstance();
    if (kernel->getPlayerBlood() < 1 && !m_bIsGameOver) {
        m_bIsGameOver = true;
        pauseGame(true);
        gameOver();
    }
    if (!m_pPlayerInfo) return;
    // Lives can read 4 for one frame after a revival below the screen; the
    // icons stop at three.
    const int b = kernel->getPlayerBlood();
    for (size_t i = 0; i < m_vLifeIcons.size(); ++i) setShown(m_vLifeIcons[i], static_cast<int>(i) < b);
}

void GameScene::pauseGame(bool pause) { m_bIsPaused = pause; }

void GameScene::gameOver() {
    setShown(m_pPlayerInfo, false);
    pauseAllBomb(true);
}

void GameScene::rebirth() {
    // Three seconds, then the run goes on.
    scheduleOnce(
        [this](float) {
            GameKernel* kernel = GameKernel::getInstance();
            m_bIsGameOver = false;
            if (!m_bIsFrogDown) {
                kernel->EffectPlayerBlood(LIFE_REFILL);
                ItemManager::getInstance()->stopEffect();
                frogStepAndJump(s_fBOUNCE_SPEED);
            } else {
                kernel->EffectPlayerBlood(LIFE_REFILL_PLUS_ONE);
                m_bIsFrogDown = false;
            }
            setShown(m_pPlayerInfo, true);
            pauseGame(false);
            pauseAllBomb(false);
        },
        3.0f, "rebirth");
}
