/*
 * Builds the title screen and runs its menu. A menu tap sets the busy flag and slides the title
 * and panel away; the callback at the end of the panel's slide then starts the game or adds a
 * layer. That layer's close callback calls hideWidgets(false), which clears the flag and brings
 * both back. After a start the flag stays set, because the scene is about to be left.
 */
#include "game/screens/WelcomeScene.h"

#include "engine/actions/Actions.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/Button.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"
#include "game/play/GameKernel.h"
#include "game/screens/MusicManager.h"
#include "game/screens/QXRibboJumpOffersHandle.h"
#include "game/screens/SceneFlow.h"
#include "game/screens/SettingLayer.h"
#include "game/screens/ShoppingLayer.h"
#include "game/screens/VisibleRect.h"
#include "support/src/static/common/QXCommonHelper.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

using namespace engine;

const char* const WelcomeScene::s_sLAYOUT = "scenes/welcome/welcome.json";
const float WelcomeScene::s_fFROG_TAP_SIZE = 250.f;

WelcomeScene::WelcomeScene() : m_vGamePreloadList(SceneFlow::gamePreloadList()) {}

// init() retained both listeners, so each one is taken off the dispatcher first and released after
// that. The null checks cover an init() that returned early.
WelcomeScene::~WelcomeScene() {
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (m_pTouchListener) {
        dispatcher->removeEventListener(m_pTouchListener);
        m_pTouchListener->release();
    }
    if (m_pKeyListener) {
        dispatcher->removeEventListener(m_pKeyListener);
        m_pKeyListener->release();
    }
}

Vec2 WelcomeScene::titleShownPosition() const {
    return VisibleRect::pointFromDockPosition(320.f, 775.f, HDOCK_CENTER, VDOCK_TOP, false);
}

// Docked to the top, y = 1500 lies 1500 - 960 = 540 above the visible top edge, whatever the
// visible height is.
Vec2 WelcomeScene::titleHiddenPosition() const {
    return VisibleRect::pointFromDockPosition(320.f, 1500.f, HDOCK_CENTER, VDOCK_TOP, false);
}

namespace {
ui::Button* menuButton(Node* layout, const char* name) {
    ui::Button* button = ui::findWidgetByName<ui::Button>(layout, name);
    if (button) {
        button->setPressedActionEnabled(true);
        button->setZoomScale(-0.1f);
    }
    return button;
}

// One name picks both files: "yun" loads yun.json and yun.atlas from the welcome folder. The
// animation loops; the result is null when loading fails, which callers check.
SkeletonAnimation* welcomeSkeleton(const char* name, float scale, const char* animation) {
    std::string base = std::string("anim/scenes/welcome/") + name;
    SkeletonAnimation* anim = SkeletonAnimation::createWithJsonFile(base + ".json", base + ".atlas", scale);
    if (anim) anim->setAnimation(0, animation, true);
    return anim;
}
}  // namespace

bool WelcomeScene::init() {
    if (!Scene::init()) return false;
    m_pContentLayer = Layer::create();
    if (!m_pContentLayer) return false;
    addChild(m_pContentLayer, 0);
    m_pLayout = ui::loadLayout(s_sLAYOUT);
    if (!m_pLayout) return false;

    m_pStartButton = menuButton(m_pLayout, "start");
    if (m_pStartButton) m_pStartButton->addClickEventListener([this](Ref*) { onStartPressed(); });

    m_pFrog = welcomeSkeleton("baby", 0.45f, "baby");
    if (m_pFrog) {
        m_pFrog->setPosition(VisibleRect::pointFromDockPosition(157.f, 620.f, HDOCK_LEFT, VDOCK_BOTTOM, false));
        m_pContentLayer->addChild(m_pFrog, 1);
    }

    m_pTouchListener = EventListenerTouchOneByOne::create();
    m_pTouchListener->retain();
    // Touches are not swallowed, so the menu buttons still receive theirs although this handler
    // accepts every touch, on the frog or not.
    m_pTouchListener->setSwallowTouches(false);
    m_pTouchListener->onTouchBegan = [this](Touch* touch, Event*) {
        onFrogTouched(touch->getLocation());
        return true;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(m_pTouchListener, this);

    m_pTitleAnim = welcomeSkeleton("biaoti", 1.f, "biaoti_1");
    if (m_pTitleAnim) {
        m_pTitleAnim->setPosition(titleHiddenPosition());
        m_pLayout->addChild(m_pTitleAnim, 3);
        m_pTitleAnim->runAction(MoveTo::create(0.5f, titleShownPosition()));
    }

    if (SkeletonAnimation* clouds = welcomeSkeleton("yun", 1.f, "yun")) {
        clouds->setPosition(VisibleRect::pointFromDockPosition(320.f, 607.f, HDOCK_CENTER, VDOCK_BOTTOM, false));
        m_pLayout->addChild(clouds, 1);
    }

    m_pContentLayer->addChild(m_pLayout, 0);

    m_pPanel = ui::findWidgetByName(m_pLayout, "black");
    if (m_pPanel) {
        // The place given by the layout is the reference for every later slide, so it is stored
        // before the first entrance moves the panel.
        m_panelPosition = m_pPanel->getPosition();
        m_pPanel->setVisible(false);
        runPanelEntrance();
    }

    if (ui::Button* settings = menuButton(m_pLayout, "set"))
        settings->addClickEventListener([this](Ref*) { onSettingsPressed(); });
    if (ui::Button* shop = menuButton(m_pLayout, "shop"))
        shop->addClickEventListener([this](Ref*) { onShopPressed(); });

    MusicManager* music = MusicManager::getInstance();
    music->setCurrentSceneId(MusicManager::s_nScene_ID_WELCOME);
    music->playBackGroundMusic();

    m_pKeyListener = EventListenerKeyboard::create();
    m_pKeyListener->retain();
    m_pKeyListener->onKeyReleased = [this](KeyCode code, Event*) { onKeyReleased(code); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(m_pKeyListener, this);
    scheduleUpdate();
    return true;
}

void WelcomeScene::runPanelEntrance() {
    if (!m_pPanel) return;
    const Vec2 v = m_panelPosition;
    const float h = m_pPanel->getContentSize().height;
    m_pPanel->stopAllActions();
    // The panel is placed one height below its reference while still hidden, then shown, so it
    // does not flash at the final place. It rises to v, dips to 20 below and comes to rest 10
    // below v. The easing runs over the whole 0.8 s, not over each move.
    m_pPanel->runAction(EaseSineInOut::create(Sequence::create(
        DelayTime::create(0.f), Place::create(v - Vec2(0.f, h)), Show::create(), MoveTo::create(0.5f, v),
        MoveTo::create(0.2f, v - Vec2(0.f, 20.f)), MoveTo::create(0.1f, v - Vec2(0.f, 10.f)))));
}

void WelcomeScene::update(float dt) {
    // The test comes before the addition, so the first pulse starts in the first update after two
    // seconds have built up. Each pulse scales the button up and back twice in 0.4 s, well before
    // the next one is due.
    if (m_fPulseTimer >= 2.f) {
        if (m_pStartButton) {
            m_pStartButton->runAction(Sequence::create(ScaleTo::create(0.1f, 1.2f), ScaleTo::create(0.1f, 1.f),
                                                       ScaleTo::create(0.1f, 1.2f), ScaleTo::create(0.1f, 1.f)));
        }
        m_fPulseTimer = 0.f;
    }
    m_fPulseTimer += dt;
}

void WelcomeScene::hideWidgets(bool hide, HideCallBack callback) {
    if (hide) {
        if (m_pTitleAnim) {
            m_pTitleAnim->stopAllActions();
            m_pTitleAnim->runAction(MoveTo::create(0.2f, titleHiddenPosition()));
        }
        if (m_pPanel) {
            // The callback hangs on the panel's sequence alone. stopAllActions() would also drop a
            // callback still waiting from an earlier call; the busy flag keeps the menu from
            // causing that.
            const float h = m_pPanel->getContentSize().height;
            m_pPanel->stopAllActions();
            m_pPanel->runAction(Sequence::create(MoveTo::create(0.2f, m_panelPosition - Vec2(0.f, h)),
                                                 CallFunc::create([callback] {
                                                     if (callback) callback();
                                                 })));
        } else if (callback) {
            // Without a panel there is no slide to wait for, so the callback runs inside this
            // call.
            callback();
        }
        return;
    }
    // Cleared before the widgets are back in place, so a menu tap during the entrance is accepted
    // and turns the slide around.
    m_bIsMenuBusy = false;
    if (m_pTitleAnim) {
        m_pTitleAnim->stopAllActions();
        m_pTitleAnim->runAction(MoveTo::create(0.5f, titleShownPosition()));
    }
    runPanelEntrance();
}

void WelcomeScene::onStartPressed() {
    if (m_bIsMenuBusy) return;
    m_bIsMenuBusy = true;
    // The callback holds its own copy of the list, so it does not reach into this scene when the
    // slide ends.
    std::vector<std::string> list = m_vGamePreloadList;
    hideWidgets(true, [list] { SceneFlow::startGameFromWelcome(list); });
    MusicManager::getInstance()->stopBackGroundMusic();
    MusicManager::getInstance()->play("music/button.mp3");
}

void WelcomeScene::onSettingsPressed() {
    if (m_bIsMenuBusy) return;
    m_bIsMenuBusy = true;
    hideWidgets(true, [this] {
        SettingLayer* layer = SettingLayer::create();
        // With no layer there would be no close callback either, and the menu would stay hidden
        // and busy; so the widgets come back right here.
        if (!layer) {
            hideWidgets(false, nullptr);
            return;
        }
        layer->setCloseCallBack([this] { hideWidgets(false, nullptr); });
        m_pContentLayer->addChild(layer, 2);
    });
}

void WelcomeScene::onShopPressed() {
    if (m_bIsMenuBusy) return;
    m_bIsMenuBusy = true;
    hideWidgets(true, [this] {
        ShoppingLayer* layer = ShoppingLayer::create();
        if (!layer) {
            hideWidgets(false, nullptr);
            return;
        }
        layer->setCloseCallBack([this] { hideWidgets(false, nullptr); });
        m_pContentLayer->addChild(layer, 1);
        MusicManager::getInstance()->play("music/button.mp3");
    });
}

bool WelcomeScene::onFrogTouched(const Vec2& worldPoint) {
    if (!m_pFrog) return false;
    // The frog is a child of the content layer, so the touch is brought into that layer's space
    // before it is compared with the frog's position.
    const Vec2 p = m_pContentLayer->convertToNodeSpace(worldPoint);
    const Rect box = m_pFrog->getBoundingBox();
    const Vec2 frog = m_pFrog->getPosition();
    // The square's lower left corner depends on the skeleton's box, its size does not. A box of
    // 200 x 100 with the frog at (157, 620) gives x from 57 to 307 and y from 570 to 820.
    const Rect tap(frog.x - box.size.width / 2.f, frog.y - box.size.height / 2.f, s_fFROG_TAP_SIZE,
                   s_fFROG_TAP_SIZE);
    if (!tap.containsPoint(p)) return false;
    QXTalkingDataHandle::onEvent("welcome video", "clicked");
    QXRibboJumpOffersHandle::sharedOffersHandle()->openVideoOffer();
    return true;
}

void WelcomeScene::onKeyReleased(KeyCode code) {
    if (code != KeyCode::KEY_BACK && code != KeyCode::KEY_BACKSPACE) return;
    // Saving comes before the question, so it happens whatever the answer is. The busy flag is not
    // consulted: the key also works while a layer is open.
    GameKernel::getInstance()->saveData();
    QXCommonHelper::showMessageBox(
        "Info", "Do you want quit?", "Yes", "No",
        [](int choice) {
            // Choice 1 ends the game; any other value leaves the screen as it was.
            if (choice == 1) Director::getInstance()->end();
        },
        true);
}
