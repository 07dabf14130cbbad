/*
 * Implements the shared pieces the overlay layers use for buttons, number texts, tip animation and
 * touch blocking. The helpers keep no state of their own: a callback lives in the button or
 * listener it was given to, and the caller keeps a modal listener's pointer for removing it later.
 */
#include "game/screens/ScreenWidgets.h"

#include "engine/actions/Actions.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"

namespace screens {

const engine::Color3B kPriceAffordable(255, 255, 255);
const engine::Color3B kPriceTooDear(255, 0, 0);

engine::ui::Button* bindButton(engine::Node* root, const std::string& name, std::function<void()> onClick) {
    engine::ui::Button* button = engine::ui::findWidgetByName<engine::ui::Button>(root, name);
    if (!button) return nullptr;
    button->setPressedActionEnabled(true);
    button->setZoomScale(-0.1f);
    // An empty callback makes the click do nothing instead of throwing std::bad_function_call.
    button->addClickEventListener([onClick = std::move(onClick)](engine::Ref*) {
        if (onClick) onClick();
    });
    return button;
}

engine::FiniteTimeAction* tipShow() {
    using namespace engine;
    // The two moves cancel out: a picture at y 300 goes to 250 and is back at 300 after 1.6 s,
    // ready for another show.
    return Sequence::create(Spawn::create(FadeIn::create(0.8f), MoveBy::create(0.8f, Vec2(0, -50))),
                            Spawn::create(FadeOut::create(0.8f), MoveBy::create(0.8f, Vec2(0, 50))));
}

void setNumber(engine::ui::Text* text, int value) {
    if (text) text->setString(std::to_string(value));
}

engine::EventListenerTouchOneByOne* addModalListener(engine::Node* node, bool swallow,
                                                     std::function<void()> onBegan) {
    engine::EventListenerTouchOneByOne* listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(swallow);
    listener->onTouchBegan = [onBegan = std::move(onBegan)](engine::Touch*, engine::Event*) {
        if (onBegan) onBegan();
        return true;
    };
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                                  node);
    return listener;
}

void removeModalListener(engine::EventListenerTouchOneByOne*& listener) {
    if (!listener) return;
    engine::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    // Clearing the caller's own pointer makes a second removal do nothing.
    listener = nullptr;
}

}  // namespace screens
