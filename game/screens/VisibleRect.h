#pragma once

#include "engine/core/Math.h"

namespace engine {
class Node;
}

// Any int is a valid value (others dock left / bottom), hence the fixed type.
enum HorizontalDockType : int {
    HDOCK_LEFT = 0,
    HDOCK_CENTER = 1,
    HDOCK_RIGHT = 2,
};

enum VerticalDockType : int {
    VDOCK_TOP = 0,
    VDOCK_CENTER = 1,
    VDOCK_BOTTOM = 2,
};

// Design positions docked to an edge or the centre of the engine's visible
// rectangle, so a picture keeps its distance from that edge on every aspect.
class VisibleRect {
public:
    static const float s_fDESIGN_WIDTH;
    static const float s_fDESIGN_HEIGHT;

    static float width();
    static float height();
    static engine::Vec2 leftBottom();
    static engine::Vec2 center();

    // (x, y) in the 640 x 960 design space; the offset from the chosen edge or
    // centre stays at design scale. A horizontal value other than centre and
    // right docks left; a vertical one other than top and centre docks bottom.
    // Only the unscaled form (last argument false) is in use; true is treated
    // the same way.
    static engine::Vec2 pointFromDockPosition(float x, float y, HorizontalDockType h, VerticalDockType v,
                                              bool scaled = false);
    // A point inside `node` given as rates of its content size; a non-zero
    // `size` gives the rates in its units instead.
    static engine::Vec2 pointFromRateWithParent(const engine::Node* node, float rx, float ry,
                                                const engine::Size& size = engine::Size::ZERO);
};
