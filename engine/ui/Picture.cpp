/*
 * Creates a widget's sprite from a file or frame name and fits it to the widget's box.
 */
#include "engine/ui/Picture.h"

#include "engine/media/Sprite.h"

namespace engine {
namespace ui {

Sprite* loadPicture(const std::string& picture) {
    if (picture.empty()) return nullptr;
    // The sprite logs a missing file or frame itself.
    return picture[0] == '#' ? Sprite::createWithSpriteFrameName(picture.substr(1)) : Sprite::create(picture);
}

void fitPicture(Sprite* picture, const Size& size, float zoom) {
    if (!picture) return;
    picture->setAnchorPoint(Vec2(0.5f, 0.5f));
    picture->setPosition(Vec2(size.width / 2.f, size.height / 2.f));
    const Size& own = picture->getContentSize();
    // An empty side keeps factor 1, avoiding division by zero. A 50 x 20 picture in a 100 x 60 box
    // scales by 2 and 3.
    const float sx = own.width > 0.f ? size.width / own.width : 1.f;
    const float sy = own.height > 0.f ? size.height / own.height : 1.f;
    picture->setScale(sx * zoom, sy * zoom);
}

}  // namespace ui
}  // namespace engine
