/*
 * Builds the play scene, runs its frame and detaches it at the end. Creation goes through init,
 * which makes the layers, background, cannon and frog, adds the input listeners, registers the
 * scene with three singletons and only then asks for ladders. After that, each frame moves the
 * frog first, then the ladders, managers and kernel timers, and finally the display and the
 * magnet. The destructor undoes the registrations and listeners, because the singletons outlive
 * the scene.
 */
#include "game/play/GameScene.h"

#include <new>

#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "game/screens/VisibleRect.h"

GameScene::GameScene() = default;

GameScene* GameScene::create() {
    // The nothrow form gives null when memory runs out, and the && below then keeps init from
    // being called on it.
    GameScene* p = new (std::nothrow) GameScene();
    return engine::autoreleaseIfInitialised(p, p && p->init());
}

GameScene::~GameScene() {
    // The managers outlive every scene; they must never call a scene that is gone.
    GameSceneDelegate* self = this;
    // The comparison matters when a new scene has registered before the old one is destroyed:
    // clearing without it would disconnect the new scene.
    if (GameKernel::getInstance()->getGameScene() == self) GameKernel::getInstance()->setGameScene(nullptr);
    if (LadderManager::getInstance()->getGameScene() == self) LadderManager::getInstance()->setGameScene(nullptr);
    if (ItemManager::getInstance()->getGameScene() == self) ItemManager::getInstance()->setGameScene(nullptr);
    engine::EventDispatcher* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    // The listeners are still null if init stopped early. Those that exist must go, since their
    // callbacks capture this scene.
    if (m_pTouchListener) dispatcher->removeEventListener(m_pTouchListener);
    if (m_pAccelerationListener) dispatcher->removeEventListener(m_pAccelerationListener);
    if (m_pKeyboardListener) dispatcher->removeEventListener(m_pKeyboardListener);
}

bool GameScene::init() {
    if (!engine::Scene::init()) return false;

    // Layers: front (items, frog, cannon, HUD), background, ladders.
    m_pFrontLayer = engine::Layer::create();
    m_pBackgroundLayer = engine::Layer::create();
    m_pLadderLayer = engine::Layer::create();
    if (!m_pFrontLayer || !m_pBackgroundLayer || !m_pLadderLayer) return false;
    m_pFrontLayer->setPosition(0.f, 0.f);
    m_pBackgroundLayer->setPosition(0.f, 0.f);
    m_pLadderLayer->setPosition(0.f, 0.f);
    addChild(m_pFrontLayer, s_nORDER_ITEM_LAYER);
    addChild(m_pBackgroundLayer, s_nORDER_BACKGROUND_LAYER);
    addChild(m_pLadderLayer, s_nORDER_LADDER_LAYER);

    // Loading makes the sprites and layout places them, so the order is fixed. Both need the
    // background layer made above.
    loadBackGround();
    layoutBackGround();

    // The cannon waits below the bottom edge, centred.
    if (!m_cannon.build()) return false;
    m_pCannonLayer = m_cannon.getContainer();
    m_pCannonAnim = m_cannon.getAnim();
    m_pFrontLayer->addChild(m_pCannonLayer, 4);

    initFrog();
    // initFrog returns nothing, so its success is judged by the two nodes that later code uses
    // without checking.
    if (!m_pFrog || !m_pFrogAnim) return false;

    // Input: tilt samples every 0.05 s and single touches, both with this
    // scene's scene-graph priority.
    engine::Director* director = engine::Director::getInstance();
    director->setAccelerometerEnabled(true);
    director->setAccelerometerInterval(0.05f);
    engine::EventDispatcher* dispatcher = director->getEventDispatcher();
    m_pAccelerationListener = engine::EventListenerAcceleration::create(
        [this](engine::Acceleration* sample, engine::Event* event) { onAccelerate(sample, event); });
    dispatcher->addEventListenerWithSceneGraphPriority(m_pAccelerationListener, this);
    m_pTouchListener = engine::EventListenerTouchOneByOne::create();
    // Touches are not swallowed, so other listeners still receive a touch that this scene has
    // handled.
    m_pTouchListener->setSwallowTouches(false);
    m_pTouchListener->onTouchBegan = [this](engine::Touch* touch, engine::Event* event) {
        return onTouchBegan(touch, event);
    };
    dispatcher->addEventListenerWithSceneGraphPriority(m_pTouchListener, this);
    initBackKey();

    // Registration, then the first ladders (their nodes come back through
    // generateALadderInScene).
    LadderManager::getInstance()->setGameScene(this);
    ItemManager::getInstance()->setGameScene(this);
    GameKernel::getInstance()->setGameScene(this);
    LadderManager::getInstance()->onInitgenerateLadders();

    initPlayerInfo();

    scheduleUpdate();

    startRun();
    return true;
}

float GameScene::getScrollLineY() const {
    // The stored 480 is an offset from the vertical centre, not a scene coordinate, so it is
    // converted on each call.
    return VisibleRect::pointFromDockPosition(0.f, m_fScrollLineY, HDOCK_CENTER, VDOCK_CENTER, false).y;
}

engine::Size GameScene::getFrogSize() const {
    if (!m_pFrogAnim) return engine::Size::ZERO;
    return m_pFrogAnim->getBoundingBox().size;
}

// Position alone is not enough: the jump origin, last position and tilt target must move along, or
// the next step would work from the old place. The frog must already exist.
void GameScene::placeFrogForTesting(const engine::Vec2& position) {
    m_pFrog->setPosition(position);
    m_vJumpOrigin = position;
    m_vLastPosition = position;
    m_vTiltTarget = position;
    m_vTiltVelocity = engine::Vec2::ZERO;
    m_bHasNewTilt = false;
    m_fLastLandingX = position.x;
    m_fLastLandingY = position.y;
    m_fJumpTime = 0.f;
    m_fStartSpeed = 0.f;
    m_fLastOffset = 0.f;
}

void GameScene::update(float dt) {
    // Returning here also stops the managers and the kernel, so timed effects do not run down
    // during a pause.
    if (m_bIsPaused || m_bIsGameOver) return;

    updateCharacterXPosition(dt);
    // Steering has already run for a frog that is down, but vertical motion, timers and display
    // are skipped.
    if (m_bIsFrogDown) return;

    ItemManager* items = ItemManager::getInstance();
    GameKernel* kernel = GameKernel::getInstance();
    // Any one of the three flight modes replaces the ballistic jump.
    if (!items->getIsBlowing() && !items->getIsRushing() && !kernel->getIsOnsuperMode()) {
        updateCharacterYPosition(dt);
    } else {
        // Super mode is tested first, so it wins over blowing: with both active the speed is 15,
        // not 7. Rushing falls to the last branch and also gets 15, the value of s_fBOOST_SPEED.
        if (kernel->getIsOnsuperMode())
            m_fStartSpeed = 15.f;
        else if (items->getIsBlowing())
            m_fStartSpeed = 7.f;
        else
            m_fStartSpeed = 15.f;
        updateCharacterYPositionWhenOnRocket(dt);
    }

    updateMoveLadderPosition(dt);
    LadderManager::getInstance()->update(dt);
    // Runs before the display steps, so they show this frame's values.
    kernel->update(dt);
    updateTextAndBloodInScene();
    updateUI();
    checkIfMagnetEffecting();
}

void GameScene::refreshUI() {}
