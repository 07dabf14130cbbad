#pragma once
// What a player's finger does, for the programs that play the game by itself
// (the autoplay, the screen tour): find a widget the player can see by its
// name in the loaded layouts, and tap it at its centre.

#include <string>

#include "engine/core/Math.h"

namespace engine {
class Node;
namespace ui {
class Widget;
}
}  // namespace engine

namespace autoplay {

// A point on the play field away from every button of the heads-up display.
extern const engine::Vec2 kFieldPoint;

// The widget `name` under `root` that a player can see: visible on screen,
// the topmost drawn when there are several. Null when there is none.
engine::ui::Widget* visibleWidget(engine::Node* root, const std::string& name);

// A finger down and up at `at` (design space), delivered with the next frame.
void tapAt(const engine::Vec2& at);

// Taps the centre of visibleWidget(root, name); false when there is none.
bool tapWidget(engine::Node* root, const std::string& name);

}  // namespace autoplay
