#pragma once
// Small helpers the overlay layers share: buttons looked up in a layout with
// the press zoom every screen uses, "%d" texts, and the modality listener.

#include <functional>
#include <string>

#include "engine/core/Math.h"

namespace engine {
class EventListenerTouchOneByOne;
class FiniteTimeAction;
class Node;
namespace ui {
class Button;
class Text;
class Widget;
}  // namespace ui
}  // namespace engine

namespace screens {

// The layout's button `name` with press zoom -0.1 and `onClick`; null (and
// nothing attached) when the layout has no such button.
engine::ui::Button* bindButton(engine::Node* root, const std::string& name, std::function<void()> onClick);

// Sets a text to "%d" of the value; nothing for a null text.
void setNumber(engine::ui::Text* text, int value);

// A single-touch listener with the node's scene-graph priority that claims
// every touch (calling `onBegan` first when given), swallowing or not.
// Answers the registered listener (owned by the dispatcher).
engine::EventListenerTouchOneByOne* addModalListener(engine::Node* node, bool swallow,
                                                     std::function<void()> onBegan = {});
// Removes a listener added above; harmless for null.
void removeModalListener(engine::EventListenerTouchOneByOne*& listener);

// The success and reward pictures' show: fade in over 0.8 s while rising by
// 50, then fade out over 0.8 s while going back.
engine::FiniteTimeAction* tipShow();

extern const engine::Color3B kPriceAffordable;
extern const engine::Color3B kPriceTooDear;

}  // namespace screens
