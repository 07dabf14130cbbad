/*
 * Builds the settings panel, animates it in and out, and blocks touches to what lies beneath. init
 * loads the layout, binds the switches, starts the entrance and takes the focus; close runs the
 * way out once and then tells the opener through the callback. The listener stays registered until
 * the panel has left, so touches remain blocked during that animation.
 */
#include "game/screens/SettingLayer.h"

#include "engine/actions/Actions.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"
#include "game/screens/MusicManager.h"
#include "game/screens/VisibleRect.h"

using namespace engine;

const char* const SettingLayer::s_sLAYOUT = "layers/setting.json";

// Covers a layer destroyed without close having finished; otherwise the listener is already gone
// and this does nothing.
SettingLayer::~SettingLayer() { setFocus(false); }

bool SettingLayer::init() {
    if (!Layer::init()) return false;
    m_pLayout = ui::loadLayout(s_sLAYOUT);
    if (!m_pLayout) return false;
    m_switches.bind(m_pLayout);

    m_pPanel = ui::findWidgetByName(m_pLayout, "background");
    if (m_pPanel) {
        const Vec2 laidOut = m_pPanel->getPosition();
        m_pPanel->setVisible(false);
        // From a laid-out y of 320 the panel is placed at 1020, drops to 310, rises to 330 and
        // settles at 320, all within 0.5 s.
        if (Action* entrance = EaseSineInOut::create(Sequence::create(
                DelayTime::create(0.f), Place::create(laidOut + Vec2(0.f, 700.f)), Show::create(),
                MoveTo::create(0.3f, laidOut - Vec2(0.f, 10.f)), MoveTo::create(0.1f, laidOut + Vec2(0.f, 10.f)),
                MoveTo::create(0.1f, laidOut)))) {
            m_pPanel->runAction(entrance);
        }
    }

    if (ui::Button* closeButton = ui::findWidgetByName<ui::Button>(m_pLayout, "close")) {
        closeButton->setPressedActionEnabled(true);
        closeButton->setZoomScale(-0.1f);
        closeButton->addClickEventListener([this](Ref*) { close(); });
    }

    setFocus(true);
    addChild(m_pLayout);
    return true;
}

void SettingLayer::setFocus(bool focus) {
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    if (focus) {
        if (m_pTouchListener) return;
        m_pTouchListener = EventListenerTouchOneByOne::create();
        // This is the layer's own reference, matched by the release below; it keeps the pointer
        // valid until then.
        m_pTouchListener->retain();
        m_pTouchListener->setSwallowTouches(true);
        m_pTouchListener->onTouchBegan = [](Touch*, Event*) { return true; };
        dispatcher->addEventListenerWithSceneGraphPriority(m_pTouchListener, this);
    } else if (m_pTouchListener) {
        dispatcher->removeEventListener(m_pTouchListener);
        m_pTouchListener->release();
        m_pTouchListener = nullptr;
    }
}

void SettingLayer::close() {
    if (m_bIsClosing) return;
    m_bIsClosing = true;
    auto finish = [this] {
        MusicManager::getInstance()->play("music/button.mp3");
        setFocus(false);
        // Calling a copy keeps the function alive even if the callback sets a new one on this
        // layer.
        CloseCallBack callback = m_closeCallBack;
        if (callback) callback();
        // Comes last because it may destroy the layer, whose members the steps above use.
        removeFromParent();
    };
    if (!m_pPanel) {
        finish();
        return;
    }
    const Vec2 now = m_pPanel->getPosition();
    const float height = m_pPanel->getContentSize().height;
    const Vec2 above = VisibleRect::pointFromDockPosition(now.x, height / 2.f + 960.f, HDOCK_CENTER, VDOCK_TOP, false);
    m_pPanel->runAction(EaseSineInOut::create(Sequence::create(MoveTo::create(0.1f, now - Vec2(0.f, 10.f)),
                                                               MoveTo::create(0.2f, above), CallFunc::create(finish))));
}
