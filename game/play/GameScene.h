#pragma once

#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/events/Event.h"
#include "engine/scene/Scene.h"
#include "game/content/GameTypes.h"
#include "game/content/Item.h"
#include "game/content/Ladder.h"
#include "game/play/CannonLauncher.h"
#include "game/play/GameSceneDelegate.h"
#include "game/play/PlayerInfoPanel.h"
#include "game/play/PowerGaugeDisplay.h"

namespace engine {
class EventListenerAcceleration;
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class Layer;
class Node;
class ParticleSystem;
class SkeletonAnimation;
class Sprite;
class Touch;
}  // namespace engine

// The play scene of one run. Every frame: steering, vertical motion (ballistic
// or rocket), landings and pickups, moving ladders, the managers' update, the
// kernel's timers, the heads-up display and the magnet. The camera never moves:
// while the frog climbs above the scroll line everything else scrolls down.
//
// The implementation is split by concern, one file each:
//   GameScene.cpp            construction, the frame, teardown
//   GameSceneMotion.cpp      steering, jumps, falls, rocket phases, landings, moving ladders
//   GameSceneBackground.cpp  background sets, parallax, endless refill, moveDownView
//   GameScenePickups.cpp     layers' side of the managers' announcements, hit tests, magnet
//   GameSceneLooks.cpp       the frog's node tree and its looks under every effect
//   GameSceneRun.cpp         the run's start, touch, HUD step and end of lives
class GameScene : public engine::Scene, public GameSceneDelegate {
public:
    static GameScene* create();
    bool init() override;
    ~GameScene() override;

    static const int s_nFROG_STATUS_NORMAL = 0;
    static const int s_nFROG_STATUS_BLOWING = 1;
    static const int s_nFROG_STATUS_FULL_POWER = 2;
    static const int s_nFROG_STATUS_UNBEATABLE = 3;

    static const int s_nID_RECOVERY = 0;
    static const int s_nID_RUSH = 1;
    static const int s_nID_UNBEATABLE = 2;

    static const int s_nORDER_BACKGROUND_LAYER = 0;
    static const int s_nORDER_LADDER_LAYER = 1;
    static const int s_nORDER_ITEM_LAYER = 2;
    static const int s_nORDER_BACKGROUND = 0;
    static const int s_nORDER_LADDER = 1;
    static const int s_nORDER_ITEM = 2;
    static const int s_nORDER_CHAR = 3;
    static const int s_nORDER_PLAYER_INFO = 3;
    static const int s_nORDER_TEXT = 10;
    static const int s_nENERGY_ADD_SPEED = 1;

    // Rise speeds (units of 100 px/s) of the bounces the scene itself starts.
    static constexpr float s_fBOUNCE_SPEED = 18.f;
    static constexpr float s_fCANNON_SPEED = 27.f;
    static constexpr float s_fBOOST_SPEED = 15.f;
    static constexpr float s_fFALL_OUT_Y = -150.f;

    // ---- the frame ------------------------------------------------------------
    void update(float dt) override;

    // ---- own virtual operations -----------------------------------------------
    virtual void onAccelerate(engine::Acceleration* sample, engine::Event* event);
    void setFrogImageAndAnim(int frogStatus) override;
    void generateALadderInScene() override;
    void generateAItemInScene(bool isGold) override;
    void removeLadderInScene(engine::Node* node) override;
    void removeItemInScene(engine::Node* node) override;
    void playItemAnim(engine::Node* node) override;
    void removeItemWithEffect(ItemType type) override;
    void resetSceneNormalStatus(ItemType type, bool fromSuperMode) override;
    void rebirth() override;
    void playDisappearAnim(ItemType type) override;
    void refreshUI() override;
    void stopRushingParticle() override;

    // ---- motion and camera -------------------------------------------------------
    void updateCharacterXPosition(float dt);
    void updateCharacterYPosition(float dt);
    void updateCharacterYPositionWhenOnRocket(float dt);
    void frogStepAndJump(float speed);
    void checkIfStandAtLadder();
    void playStepAndJumpAnim(engine::SkeletonAnimation* ladderAnim, LadderType kind);
    void updateMoveLadderPosition(float dt);

    // ---- world scrolling and background ---------------------------------------
    void loadBackGround();
    void layoutBackGround();
    void moveDownView(float dy);

    // ---- pickups ---------------------------------------------------------------
    void checkIfGainItem(float dy);
    bool chechIfActivateStandItemEffect(int ladderIndex);
    void checkIfMagnetEffecting();
    engine::Vec2 getARandomFlyPosition();
    void pauseAllBomb(bool pause);

    // ---- looks -----------------------------------------------------------------
    void initFrog();
    void useItemEffect(int id);

    // ---- the run: start, touch, boost, HUD, end of lives --------------------------
    void riseUpCannonToBoostFrog();
    void touchedToShootFrog();
    bool onTouchBegan(engine::Touch* touch, engine::Event* event);
    void checkIfGoThroughBoostLadder(float dy);
    void updateTextAndBloodInScene();
    void updateUI();
    void pauseGame(bool pause);
    void gameOver();
    // The pause button's step: the run paused under a pause layer. False (and
    // nothing done) while paused or over, or when the layer cannot be made.
    bool openPauseLayer();
    // The displayed power gauge is full: five seconds of invulnerable flight.
    void startSuperMode();

    // ---- read-outs (tests, the benchmark, the autoplay bot) ----------------------
    engine::Node* getFrog() const { return m_pFrog; }
    engine::SkeletonAnimation* getFrogAnim() const { return m_pFrogAnim; }
    engine::Sprite* getMagnetSprite() const { return m_pMagnetSprite; }
    engine::Node* getPrinceLayer() const { return m_pPrinceLayer; }
    engine::SkeletonAnimation* getPrinceAnim() const { return m_pPrinceAnim; }
    engine::SkeletonAnimation* getBlowBalloonAnim() const { return m_pBlowBalloonAnim; }
    engine::SkeletonAnimation* getSlowBalloonAnim() const { return m_pSlowBalloonAnim; }
    engine::SkeletonAnimation* getBounceAnim() const { return m_pBounceAnim; }
    engine::SkeletonAnimation* getBubbleAnim() const { return m_pBubbleAnim; }
    engine::SkeletonAnimation* getTransformAnim() const { return m_pTransformAnim; }
    engine::ParticleSystem* getRushParticle() const { return m_pRushParticle; }
    engine::ParticleSystem* getRushParticle2() const { return m_pRushParticle2; }
    engine::Layer* getFrontLayer() const { return m_pFrontLayer; }
    engine::Layer* getBackgroundLayer() const { return m_pBackgroundLayer; }
    engine::Layer* getLadderLayer() const { return m_pLadderLayer; }
    engine::Node* getCannonLayer() const { return m_pCannonLayer; }
    CannonLauncher& getCannon() { return m_cannon; }
    PlayerInfoPanel& getPlayerInfoPanel() { return m_playerInfoPanel; }
    float getDisplayedPowerGauge() const { return m_powerGauge.getDisplayed(); }
    const std::vector<engine::Sprite*>& getBackgroundSprites() const { return m_vBackgroundSprites; }
    const std::vector<engine::Sprite*>& getNextBackgroundSprites() const { return m_vNextBackgroundSprites; }
    const std::vector<engine::Sprite*>& getAfterNextBackgroundSprites() const {
        return m_vAfterNextBackgroundSprites;
    }
    const std::vector<int>& getBackgroundToggles() const { return m_vBackgroundToggles; }
    int getBackgroundSceneNo() const { return m_nBackgroundSceneNo; }
    // Frame names of every background sprite made, in order (layout and refills).
    const std::vector<std::string>& getBackgroundFramesMade() const { return m_vBackgroundFramesMade; }
    float getJumpTime() const { return m_fJumpTime; }
    float getStartSpeed() const { return m_fStartSpeed; }
    engine::Vec2 getJumpOrigin() const { return m_vJumpOrigin; }
    engine::Vec2 getTiltTarget() const { return m_vTiltTarget; }
    engine::Vec2 getTiltVelocity() const { return m_vTiltVelocity; }
    float getLastOffset() const { return m_fLastOffset; }
    float getScrollLineY() const;
    bool getIsGameOver() const { return m_bIsGameOver; }
    bool getIsFrogDown() const { return m_bIsFrogDown; }
    bool getIsInCannon() const { return m_bIsInCannon; }
    bool getIsPaused() const { return m_bIsPaused; }
    bool getCountHeightWhileRising() const { return m_bCountHeightWhileRising; }
    // The frog's box (the frog skeleton's bounding box).
    engine::Size getFrogSize() const;
    // The item paired with the ladder of `ladderIndex`: newest ladder first, one
    // non-bomb item (from the last) per ladder that carries one. -1 when none.
    static int itemIndexForLadder(const std::vector<Ladder>& ladders, const std::vector<Item>& items,
                                  int ladderIndex);
    // Places the frog and resets the motion's memory of where it was (tests, the bot).
    void placeFrogForTesting(const engine::Vec2& position);
    void setFrogDownForTesting(bool down) { m_bIsFrogDown = down; }

protected:
    GameScene();

private:
    // Construction steps of the run's own parts: the HUD (layout, widgets,
    // buttons, the gauge's first value) and the start (guide or cannon).
    void initPlayerInfo();
    void startRun();
    // The back key presses the pause button while that can be pressed.
    void initBackKey();

    void showFrogStanding();
    void hideEffectLooks();
    void addRecoveryParticle(float seconds);
    void crystalAnswer(const engine::Vec2& at, bool superMode);
    void monsterAnswer(const Item& monster);
    void monsterKnockAway(const Item& monster);
    engine::Sprite* makeBackgroundSprite(int layer, bool second);

    // Motion (declaration order of the data model).
    float m_fJumpTime = 0.f;
    float m_fStartSpeed = 0.f;
    engine::Vec2 m_vJumpOrigin;
    engine::Vec2 m_vLastPosition;
    bool m_bCountHeightWhileRising = true;
    float m_fLastLandingY = 0.f;
    float m_fLastLandingX = 0.f;
    float m_fScrollLineY = 480.f;
    float m_fLastOffset = 0.f;
    bool m_bIsGameOver = false;
    bool m_bIsFrogDown = true;
    bool m_bIsInCannon = false;
    engine::Vec2 m_vTiltTarget;
    engine::Vec2 m_vTiltVelocity;
    bool m_bHasNewTilt = false;
    bool m_bIsPaused = false;

    // Scene tree and input.
    engine::EventListenerAcceleration* m_pAccelerationListener = nullptr;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;
    engine::Layer* m_pFrontLayer = nullptr;
    engine::Layer* m_pBackgroundLayer = nullptr;
    engine::Layer* m_pLadderLayer = nullptr;

    // Cannon.
    engine::Node* m_pCannonLayer = nullptr;
    engine::SkeletonAnimation* m_pCannonAnim = nullptr;

    // The run's own parts: cannon, HUD panel, the displayed gauge's rule, back key.
    CannonLauncher m_cannon;
    PlayerInfoPanel m_playerInfoPanel;
    PowerGaugeDisplay m_powerGauge;
    engine::EventListenerKeyboard* m_pKeyboardListener = nullptr;
    bool m_bIsReviving = false;  // the revival countdown runs

    // Background.
    int m_nBackgroundSceneNo = 0;
    std::vector<engine::Sprite*> m_vBackgroundSprites;
    std::vector<engine::Sprite*> m_vNextBackgroundSprites;
    std::vector<engine::Sprite*> m_vAfterNextBackgroundSprites;
    std::vector<int> m_vBackgroundToggles;
    std::vector<std::string> m_vBackgroundFramesMade;

    // The frog's looks.
    engine::Node* m_pFrog = nullptr;
    engine::SkeletonAnimation* m_pFrogAnim = nullptr;
    engine::Sprite* m_pMagnetSprite = nullptr;
    engine::Node* m_pPrinceLayer = nullptr;
    engine::SkeletonAnimation* m_pPrinceAnim = nullptr;
    engine::SkeletonAnimation* m_pBlowBalloonAnim = nullptr;
    engine::SkeletonAnimation* m_pSlowBalloonAnim = nullptr;
    engine::SkeletonAnimation* m_pBounceAnim = nullptr;
    engine::SkeletonAnimation* m_pBubbleAnim = nullptr;
    engine::SkeletonAnimation* m_pTransformAnim = nullptr;
    engine::ParticleSystem* m_pRushParticle = nullptr;
    engine::ParticleSystem* m_pRushParticle2 = nullptr;
};
