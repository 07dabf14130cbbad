/*
 * Plays a frame-by-frame logo with its sound and then hands over to the welcome flow. onEnter()
 * registers the touch listener and starts the animation; a tap and the end of the animation both
 * lead to showWelcomeScene(), where a flag lets only the first one through.
 */
#include "game/screens/LogoScene.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/actions/Actions.h"
#include "engine/audio/AudioEngine.h"
#include "engine/events/EventDispatcher.h"
#include "engine/media/Animation.h"
#include "engine/media/Sprite.h"
#include "engine/scene/Director.h"
#include "game/screens/SceneFlow.h"
#include "game/screens/VisibleRect.h"

using namespace engine;

const int LogoScene::s_nFRAME_COUNT = 72;
const float LogoScene::s_fFRAME_DELAY = 0.04f;

LogoScene::~LogoScene() {
    if (m_pTouchListener) {
        // Unregistering comes before release(), which gives back the hold taken in onEnter().
        Director::getInstance()->getEventDispatcher()->removeEventListener(m_pTouchListener);
        m_pTouchListener->release();
    }
}

bool LogoScene::init() { return Scene::init(); }

void LogoScene::onEnter() {
    Scene::onEnter();

    // onExit() unregisters the listener but keeps it, so entering again registers the same object.
    if (!m_pTouchListener) {
        m_pTouchListener = EventListenerTouchOneByOne::create();
        m_pTouchListener->retain();
        m_pTouchListener->onTouchBegan = [this](Touch*, Event*) {
            showWelcomeScene();
            return true;
        };
    }
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(m_pTouchListener, this);

    Animation* animation = Animation::create();
    char name[64];
    std::vector<std::string> frameFiles;
    for (int i = 1; i <= s_nFRAME_COUNT; ++i) {
        // Tens and units are written separately, so 7 gives 0007 and 72 gives 0072; this numbering
        // holds up to 99.
        std::snprintf(name, sizeof name, "scenes/logo/ostra_logo_00%d%d.png", i / 10, i % 10);
        frameFiles.push_back(name);
    }
    animation->addSpriteFramesWithFiles(frameFiles);  // decoded side by side
    animation->setDelayPerUnit(s_fFRAME_DELAY);

    m_pLogo = Sprite::create();
    m_pLogo->setPosition(VisibleRect::center());
    addChild(m_pLogo);
    // 72 frames at 0.04 s make the switch come after about 2.88 s without a tap.
    m_pLogo->runAction(Sequence::create(Animate::create(animation), CallFunc::create([this] { showWelcomeScene(); })));

    playEffect();
}

void LogoScene::onExit() {
    if (m_pTouchListener) Director::getInstance()->getEventDispatcher()->removeEventListener(m_pTouchListener);
    Scene::onExit();
}

void LogoScene::playEffect() { AudioEngine::getInstance()->playEffect("music/logo.mp3", false, 1.f, 0.f, 1.f); }

void LogoScene::showWelcomeScene() {
    // A tap and the animation's end in the same frame switch once.
    if (m_bIsSwitching) return;
    m_bIsSwitching = true;
    SceneFlow::showWelcomeFromLogo();
}
