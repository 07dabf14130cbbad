#pragma once
// What a player sees and does, for the programs that play the game by itself
// (the autoplay, the screen tour): find a widget the player can see by its
// name in the loaded layouts, tap it at its centre, and watch the cannon come
// to rest before shooting it.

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

// The cannon as a player watches it: how many frames in a row it has stood
// still at the bottom edge, shown (0 while it rises, is hidden or lies below
// the screen). Call update once a frame; reset for a new run.
class CannonWatch {
public:
    void reset() { *this = CannonWatch(); }
    int update(engine::Node* cannon);
    // Where the cannon was at the last update (world space).
    const engine::Vec2& position() const { return m_position; }

private:
    float m_fLastY = -1e9f;
    int m_nStill = 0;
    engine::Vec2 m_position;
};

}  // namespace autoplay
