/*
 * Shows the pause menu and keeps touches from reaching what lies beneath it. init() loads the
 * layout, binds the sound switches, attaches the three buttons and takes the touch focus. Continue
 * and again are passed to callbacks set by the owner, while home goes directly to the scene flow.
 * The touch listener is held from setFocus(true) until setFocus(false), which the destructor also
 * calls.
 */
#include "game/screens/PauseLayer.h"

#include <new>

#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"
#include "game/screens/MusicManager.h"
#include "game/screens/SceneFlow.h"

using engine::ui::Button;
using engine::ui::Widget;

namespace {

const char* const kButtonSound = "music/button.mp3";

// A tap handler on a button of the layout (press zoom -0.1); a missing button gets none.
void attach(Widget* root, const char* name, std::function<void()> onTap) {
    Button* button = engine::ui::findWidgetByName<Button>(root, name);
    if (!button) return;
    button->setPressedActionEnabled(true);
    button->setZoomScale(-0.1f);
    // The handler is captured by value because it is called long after attach() has returned.
    button->addClickEventListener([onTap](engine::Ref*) { onTap(); });
}

}  // namespace

PauseLayer* PauseLayer::create() {
    PauseLayer* p = new (std::nothrow) PauseLayer();
    // The allocation may yield null, so init() is only called on a real object.
    return engine::autoreleaseIfInitialised(p, p && p->init());
}

// Gives back the retained listener if the layer still holds focus; otherwise this does nothing.
PauseLayer::~PauseLayer() { setFocus(false); }

bool PauseLayer::init() {
    if (!Layer::init()) return false;
    engine::ui::LayoutReader reader;
    m_pLayout = reader.readFile("layers/pause.json");
    // A missing layout makes init() fail before any listener is registered.
    if (!m_pLayout) return false;
    m_pLayout->setPosition(0.f, 0.f);
    addChild(m_pLayout);

    // The switch pictures follow the current state; the sliders flip them.
    m_switches.bind(m_pLayout);
    attach(m_pLayout, "home", [this]() { onHome(); });
    attach(m_pLayout, "continue", [this]() { onContinue(); });
    attach(m_pLayout, "again", [this]() { onAgain(); });

    setFocus(true);
    return true;
}

void PauseLayer::setMusicStatus(bool on) { m_switches.setMusicStatus(on); }

void PauseLayer::setVolumnStatus(bool on) { m_switches.setVolumnStatus(on); }

void PauseLayer::setFocus(bool focus) {
    engine::EventDispatcher* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    if (focus) {
        // A second request would otherwise overwrite the pointer and lose the retained listener.
        if (m_pTouchListener) return;
        m_pTouchListener = engine::EventListenerTouchOneByOne::create();
        m_pTouchListener->retain();
        m_pTouchListener->setSwallowTouches(true);
        m_pTouchListener->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
        dispatcher->addEventListenerWithSceneGraphPriority(m_pTouchListener, this);
    } else if (m_pTouchListener) {
        dispatcher->removeEventListener(m_pTouchListener);
        m_pTouchListener->release();
        // Clearing the pointer makes hasFocus() answer false and lets a later setFocus(true)
        // create a new listener.
        m_pTouchListener = nullptr;
    }
}

void PauseLayer::onHome() {
    // Saving, the music and the button sound belong to the scene change itself.
    SceneFlow::homeFromPause();
}

void PauseLayer::onContinue() {
    if (m_resumeGameCallBack) {
        // The callback usually removes this layer; keep it alive to the end.
        engine::RefPtr<PauseLayer> keep(this);
        m_resumeGameCallBack();
    }
    // The sound plays even when no callback is set, and it comes after the callback, so it follows
    // any change of the sound switch made there.
    MusicManager::getInstance()->play(kButtonSound, false);
}

void PauseLayer::onAgain() {
    if (m_restartGameCallBack) {
        engine::RefPtr<PauseLayer> keep(this);
        m_restartGameCallBack();
    }
    MusicManager::getInstance()->play(kButtonSound, false);
}
