/*
 * Converts positions from the 640 x 960 design space to the visible rectangle that the Director
 * reports. Nothing is cached: size and origin are read again on each call, so a result holds only
 * for the view at that moment.
 */
#include "game/screens/VisibleRect.h"

#include "engine/scene/Director.h"
#include "engine/scene/Node.h"

const float VisibleRect::s_fDESIGN_WIDTH = 640.f;
const float VisibleRect::s_fDESIGN_HEIGHT = 960.f;

float VisibleRect::width() {
    return engine::Director::getInstance()->getVisibleSize().width;
}

float VisibleRect::height() {
    return engine::Director::getInstance()->getVisibleSize().height;
}

engine::Vec2 VisibleRect::leftBottom() {
    return engine::Director::getInstance()->getVisibleOrigin();
}

engine::Vec2 VisibleRect::center() {
    engine::Director* director = engine::Director::getInstance();
    const engine::Size size = director->getVisibleSize();
    const engine::Vec2 origin = director->getVisibleOrigin();
    return engine::Vec2(origin.x + size.width / 2, origin.y + size.height / 2);
}

engine::Vec2 VisibleRect::pointFromDockPosition(float x, float y, HorizontalDockType h, VerticalDockType v,
                                                bool /*scaled*/) {
    engine::Director* director = engine::Director::getInstance();
    const engine::Size size = director->getVisibleSize();
    const engine::Vec2 origin = director->getVisibleOrigin();

    // With a visible width of 720, x = 320 docked to the centre gives 320 - 320 + 360 = 360.
    // Docked right, x = 600 gives 600 - 640 + 720 = 680, still 40 from the right edge.
    float dx = x;
    if (h == HDOCK_CENTER)
        dx = x - s_fDESIGN_WIDTH / 2 + size.width / 2;
    else if (h == HDOCK_RIGHT)
        dx = x - s_fDESIGN_WIDTH + size.width;

    float dy = y;
    if (v == VDOCK_TOP)
        dy = y - s_fDESIGN_HEIGHT + size.height;
    else if (v == VDOCK_CENTER)
        dy = y - s_fDESIGN_HEIGHT / 2 + size.height / 2;

    return engine::Vec2(origin.x + dx, origin.y + dy);
}

engine::Vec2 VisibleRect::pointFromRateWithParent(const engine::Node* node, float rx, float ry,
                                                  const engine::Size& size) {
    if (!node) return engine::Vec2(0, 0);
    // A zero in either dimension leaves rx and ry as plain rates and avoids a division by zero.
    // With a size of 200 x 100, the point (50, 25) becomes 0.25 in both directions.
    if (size.width != 0 && size.height != 0) {
        rx /= size.width;
        ry /= size.height;
    }
    const engine::Size content = node->getContentSize();
    return engine::Vec2(rx * content.width, ry * content.height);
}
