#pragma once

#include <functional>

namespace engine {
class Label;
class Node;
}  // namespace engine

// The 3-2-1 before a revived frog moves again: one big yellow digit per
// second at the centre of the screen, fading in while it grows to 1.2. After
// the "1" the label goes away and `onFinished` runs, 3.0 s after the start.
class RebirthCountdown {
public:
    static const float s_fSTEP_TIME;
    static const int s_nLABEL_ORDER;

    // Adds the label to `parent` and starts it; answers the label (owned by
    // `parent`), or null when no label could be made (then `onFinished` runs
    // at once).
    static engine::Label* start(engine::Node* parent, std::function<void()> onFinished);
};
