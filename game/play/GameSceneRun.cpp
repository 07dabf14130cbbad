// The run around the motion: its start (guide, cannon), the touch, boost
// ladders, the heads-up display's per-frame step with the power gauge and
// super mode, pausing, the end of lives and the revival.
#include <cstdio>

#include "engine/actions/Actions.h"
#include "engine/media/Sprite.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/play/RebirthCountdown.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/GuideLayer.h"
#include "game/screens/MusicManager.h"
#include "game/screens/PauseLayer.h"
#include "game/screens/SceneFlow.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

namespace {

// One order for the guide, pause and game-over layers, all added as direct children of this scene.
const int kOverlayOrder = 100;

void setShown(engine::Node* n, bool on) {
    if (n) n->setVisible(on);
}

}  // namespace

// If the layout cannot be read, this returns before anything is attached and the displayed gauge
// keeps its earlier value.
void GameScene::initPlayerInfo() {
    if (!m_playerInfoPanel.load()) return;
    m_pFrontLayer->addChild(m_playerInfoPanel.getRoot(), s_nORDER_PLAYER_INFO);

    // Each button clicks after its action; the use of a consumable is
    // reported whether or not there was one to use.
    m_playerInfoPanel.setActions(
        [this]() { openPauseLayer(); },
        [this]() {
            useItemEffect(s_nID_RECOVERY);
            QXTalkingDataHandle::onItemUse("recovery", 1);
        },
        [this]() {
            useItemEffect(s_nID_RUSH);
            QXTalkingDataHandle::onItemUse("rush", 1);
        },
        [this]() {
            useItemEffect(s_nID_UNBEATABLE);
            QXTalkingDataHandle::onItemUse("unbeatable", 1);
        });

    // The displayed value starts at the kernel's gauge. Left at 0 with a kernel gauge of 40, the
    // bar would take 40 frames to climb to a value the player already had.
    m_powerGauge.setDisplayed(GameKernel::getInstance()->getPowerGauge());
    m_playerInfoPanel.setGaugePercent(m_powerGauge.getDisplayed());
}

void GameScene::initBackKey() {
    m_pKeyboardListener = engine::EventListenerKeyboard::create();
    m_pKeyboardListener->onKeyReleased = [this](engine::KeyCode code, engine::Event*) {
        if (code != engine::KeyCode::KEY_BACK && code != engine::KeyCode::KEY_BACKSPACE) return;
        // The back key presses the pause button, and only while it could be pressed.
        engine::ui::Button* pause = m_playerInfoPanel.getPauseButton();
        // The enabled test fails while the frog waits in the cannon, since setControlsShown(false)
        // disables the button. The guide and the game-over layer hide only the panel's root, so
        // the button's own flag would still say visible; the test has to go up the tree.
        if (!pause || !pause->isEnabled() || !pause->isVisibleInTree()) return;
        // openPauseLayer reports whether a layer came up, so a refused press makes no sound.
        if (openPauseLayer()) MusicManager::getInstance()->play("music/button.mp3", false);
    };
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        m_pKeyboardListener, this);
}

void GameScene::startRun() {
    if (!GameKernel::getInstance()->getIsGuide()) {
        riseUpCannonToBoostFrog();
        return;
    }
    // The first run ever: the guide first, the cannon once it is dismissed.
    GuideLayer* guide = GuideLayer::create();
    // Without a guide there would be no close callback to raise the cannon, so the run goes
    // straight to it.
    if (!guide) {
        riseUpCannonToBoostFrog();
        return;
    }
    m_playerInfoPanel.setVisible(false);
    addChild(guide, kOverlayOrder);
    guide->setCloseCallBack([this]() {
        m_playerInfoPanel.setVisible(true);
        riseUpCannonToBoostFrog();
    });
}

// The first callback marks the frog as loaded, the second is the automatic shot. Controls hidden
// here come back from the callback given to m_cannon.fire, so each rise needs a shot after it to
// restore them.
void GameScene::riseUpCannonToBoostFrog() {
    m_cannon.rise(
        m_pFrog, [this]() { m_bIsInCannon = true; },
        [this]() {
            // A touch may already have fired and cleared the flag; without this test the frog
            // would be launched a second time.
            if (m_bIsInCannon) touchedToShootFrog();
        });
    m_playerInfoPanel.setControlsShown(false);
}

// Both the touch and the automatic shot end here. Clearing m_bIsInCannon stops the next touch from
// firing again, and clearing m_bIsFrogDown lets onTouchBegan accept mid-air jumps once more.
void GameScene::touchedToShootFrog() {
    m_cannon.fire([this]() { m_playerInfoPanel.setControlsShown(true); });
    m_bIsFrogDown = false;
    m_bIsInCannon = false;
    CannonLauncher::addShotParticles(m_pFrog);
    frogStepAndJump(s_fCANNON_SPEED);
    GameKernel::getInstance()->setIfHasJustBeenShot(true);
    MusicManager::getInstance()->play("music/game_scene_shoot.mp3", false);
}

// Returns true in every case, so the touch is claimed even when it does nothing, as during a
// pause. The jump test must stay ahead of the cannon test: firing clears m_bIsFrogDown, and a jump
// test placed after it could then pass on the same touch.
bool GameScene::onTouchBegan(engine::Touch*, engine::Event*) {
    if (m_bIsPaused) return true;
    GameKernel* kernel = GameKernel::getInstance();
    ItemManager* im = ItemManager::getInstance();
    // One jump is allowed until something calls setHasUsedJump(false), as a boost ladder does
    // below.
    if (!kernel->getHasUsedJump() && !im->getIsBlowing() && !im->getIsRushing() && !m_bIsFrogDown) {
        frogStepAndJump(kernel->getJumpSpeed());
        kernel->setHasUsedJump(true);
        m_pFrogAnim->setAnimation(0, "2duantiao", false);
        MusicManager::getInstance()->play("music/game_scene_second_jump.mp3", false);
    }
    if (m_bIsInCannon) {
        m_cannon.cancelAutoShot();
        touchedToShootFrog();
    }
    return true;
}

// Looks for a boost ladder that the frog's rise of dy will cross, and launches the frog from the
// first one found. A dy of zero or less can match nothing, so falling through a ladder gives no
// boost.
void GameScene::checkIfGoThroughBoostLadder(float dy) {
    // The loop walks a copy, so a change to the manager's own list during the calls below cannot
    // invalidate l.
    const std::vector<Ladder> ladders = LadderManager::getInstance()->getLadders();
    const engine::Size box = getFrogSize();
    const engine::Vec2 pos = m_pFrog->getPosition();
    for (const Ladder& l : ladders) {
        if (l.type != LADDER_BOOST) continue;
        const float lo = l.x - l.width / 2.f, hi = l.x + l.width / 2.f;
        const float left = pos.x - box.width / 2.f, right = pos.x + box.width / 2.f;
        // One edge of the frog inside the ladder's span is enough. With a ladder from 100 to 200
        // and a frog 60 wide at x 80, the frog spans 50 to 110 and its right edge counts.
        const bool across = (left >= lo && left <= hi) || (right >= lo && right <= hi);
        // The line lies half a frog below the ladder, where the frog's top meets l.y. For a ladder
        // at 500 and a frog 80 high it is 460: a frog at 455 with dy 10 crosses it, while one
        // already at 460 does not, so the same line is not counted twice on the way up.
        const float line = l.y - box.height / 2.f;
        if (!across || !(pos.y < line && line <= pos.y + dy)) continue;
        frogStepAndJump(s_fBOOST_SPEED);
        playStepAndJumpAnim(l.skeleton, LADDER_BOOST);
        GameKernel::getInstance()->setHasUsedJump(false);
        return;
    }
}

// Refreshes the score and item counters only; the life icons are set each frame by updateUI.
void GameScene::updateTextAndBloodInScene() {
    GameKernel* kernel = GameKernel::getInstance();
    m_playerInfoPanel.updateTexts(kernel->getScore(), kernel->getBloodItemNumber(), kernel->getRushItemNumber(),
                                  kernel->getUnbeatableItemNumber());
}

// Advances the gauge by one step, then checks for death, then draws the lives. The lives come last
// and are drawn even on the frame the run ends, so a count of 0 leaves no icon lit.
void GameScene::updateUI() {
    GameKernel* kernel = GameKernel::getInstance();
    const PowerGaugeDisplay::Step gauge =
        m_powerGauge.step(kernel->getPowerGauge(), kernel->getIsOnsuperMode(), kernel->getCurrentPowerRate());
    if (gauge.startSuperMode) {
        startSuperMode();
    } else {
        // The prince still showing outside super mode: it has just ended.
        if (gauge.climbing && m_pPrinceLayer && m_pPrinceLayer->isVisible()) {
            showFrogStanding();
            setShown(m_pMagnetSprite, false);
            hideEffectLooks();
        }
        if (gauge.barChanged) m_playerInfoPanel.setGaugePercent(gauge.barPercent);
    }

    // m_bIsGameOver makes this run once per death: lives stay below 1 until the revival refills
    // them, and every frame until then would otherwise add another game-over layer.
    if (kernel->getPlayerBlood() < 1 && !m_bIsGameOver) {
        m_bIsGameOver = true;
        pauseGame(true);
        gameOver();
    }
    m_playerInfoPanel.showLives(kernel->getPlayerBlood());
}

void GameScene::startSuperMode() {
    GameKernel* kernel = GameKernel::getInstance();
    ItemManager::getInstance()->stopEffect();
    kernel->activateSuperMode();
    setFrogImageAndAnim(s_nFROG_STATUS_FULL_POWER);
    // Needed to stop a repeat: a displayed value left at full would make the next step ask for
    // super mode again as soon as it is not below the kernel's gauge.
    m_powerGauge.reset();

    // The frog and the item looks give way to the prince layer. setShown passes over those that
    // are null.
    setShown(m_pFrogAnim, false);
    setShown(m_pBounceAnim, false);
    setShown(m_pBlowBalloonAnim, false);
    setShown(m_pBubbleAnim, false);
    setShown(m_pSlowBalloonAnim, false);
    if (m_pPrinceLayer) {
        m_pPrinceLayer->setVisible(true);
        if (m_pPrinceAnim) m_pPrinceAnim->setAnimation(0, "wangzichongci", true);
        m_pPrinceLayer->setOpacity(0);
        m_pPrinceLayer->runAction(engine::FadeTo::create(0.09f, 255));
    }

    MusicManager* music = MusicManager::getInstance();
    music->play("music/game_scene_rush_01.mp3", false);
    music->playSuperModeEffect();

    if (m_pTransformAnim) {
        engine::SkeletonAnimation* flash = m_pTransformAnim;
        flash->clearTracks();
        flash->setVisible(true);
        engine::skeleton::TrackEntry* entry = flash->setAnimation(0, "bianshen", false);
        // The flash hides itself when its track completes. With no track entry there is no
        // completion to wait for, so it is hidden at once instead of staying on screen.
        if (entry)
            flash->setTrackCompleteListener(entry, [flash](engine::skeleton::TrackEntry*) { flash->setVisible(false); });
        else
            flash->setVisible(false);
    }
}

// Returns true only if a layer was added. The layer is created before the pause, so a failed
// creation leaves the run going.
bool GameScene::openPauseLayer() {
    if (m_bIsPaused || m_bIsGameOver) return false;
    PauseLayer* layer = PauseLayer::create();
    if (!layer) return false;
    pauseGame(true);
    layer->setResumeGameCallBack([this, layer]() {
        pauseGame(false);
        // Removal comes last because it may free the layer, and with it the captures this callback
        // is using.
        layer->removeFromParent();
    });
    layer->setRestartGameCallBack([]() { SceneFlow::againFromPause(); });
    addChild(layer, kOverlayOrder);
    return true;
}

// Sets the flag and nothing more; code that must hold still has to test it, as onTouchBegan does.
// Bombs are halted separately by pauseAllBomb.
void GameScene::pauseGame(bool pause) { m_bIsPaused = pause; }

// Expects updateUI to have set m_bIsGameOver and the pause already. Hiding the panel also silences
// the back key, whose handler requires a visible pause button.
void GameScene::gameOver() {
    GameOverLayer* layer = GameOverLayer::create();
    if (layer) {
        layer->setGameScene(this);
        layer->setRemoveCallBack([this]() { m_playerInfoPanel.setVisible(true); });
    }
    m_playerInfoPanel.setVisible(false);
    if (layer) addChild(layer, kOverlayOrder);
    pauseAllBomb(true);
}

void GameScene::rebirth() {
    // Only a run that is over can be revived, and only once per countdown.
    if (!m_bIsGameOver || m_bIsReviving) return;
    // Set before the countdown starts, because start runs its callback immediately when it has no
    // label; setting it afterwards would leave the flag stuck and block later revivals.
    m_bIsReviving = true;
    RebirthCountdown::start(this, [this]() {
        GameKernel* kernel = GameKernel::getInstance();
        m_bIsReviving = false;
        // Stays true through the whole countdown so that updateUI does not end the run again while
        // lives are still below 1. The refill must follow in this same callback for the same
        // reason.
        m_bIsGameOver = false;
        if (!m_bIsFrogDown) {
            // Died by damage: full lives, and a bounce from where it was.
            kernel->EffectPlayerBlood(LIFE_REFILL);
            ItemManager::getInstance()->stopEffect();
            frogStepAndJump(s_fBOUNCE_SPEED);
        } else {
            // Fell out: one life more than full; the next frame's fall-out takes
            // it back and raises the cannon.
            kernel->EffectPlayerBlood(LIFE_REFILL_PLUS_ONE);
            m_bIsFrogDown = false;
        }
        pauseGame(false);
        pauseAllBomb(false);
    });
}
