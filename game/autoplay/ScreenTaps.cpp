/*
 * Turns a widget name into a queued touch by searching the node tree, and counts how long a cannon
 * has stood still by comparing its height between updates.
 */
#include "game/autoplay/ScreenTaps.h"

#include <cmath>
#include <vector>

#include "engine/events/Event.h"
#include "engine/scene/Director.h"
#include "engine/ui/Widget.h"

namespace autoplay {

const engine::Vec2 kFieldPoint(320.f, 560.f);

engine::ui::Widget* visibleWidget(engine::Node* root, const std::string& name) {
    if (!root) return nullptr;
    engine::ui::Widget* found = nullptr;
    std::vector<engine::Node*> todo{root};
    while (!todo.empty()) {
        engine::Node* n = todo.back();
        todo.pop_back();
        // A hidden node is dropped before its children are pushed, so nothing beneath it is
        // searched.
        if (!n->isVisible()) continue;
        if (auto* w = dynamic_cast<engine::ui::Widget*>(n))
            if (w->getName() == name && w->isVisibleInTree()) found = w;
        for (engine::Node* c : n->getChildren()) todo.push_back(c);
    }
    return found;
}

void tapAt(const engine::Vec2& at) {
    engine::Director* d = engine::Director::getInstance();
    d->queueTouch(engine::TouchPhase::BEGAN, at);
    d->queueTouch(engine::TouchPhase::ENDED, at);
}

bool tapWidget(engine::Node* root, const std::string& name) {
    engine::ui::Widget* w = visibleWidget(root, name);
    if (!w) return false;
    const engine::Size s = w->getContentSize();
    // Half the content size is a point in the widget's own space, (100, 40) for 200 by 80, hence
    // the conversion.
    tapAt(w->convertToWorldSpace(engine::Vec2(s.width / 2.f, s.height / 2.f)));
    return true;
}

int CannonWatch::update(engine::Node* cannon) {
    m_position = cannon->convertToWorldSpaceAR(engine::Vec2::ZERO);
    // The last height starts at -1e9, so the first update after a reset gives 0; a cannon resting
    // at y = 50 then gives 1, 2, 3.
    const bool still = cannon->isVisible() && std::abs(m_position.y - m_fLastY) < 0.01f && m_position.y > -60.f;
    m_nStill = still ? m_nStill + 1 : 0;
    m_fLastY = m_position.y;
    return m_nStill;
}

}  // namespace autoplay
