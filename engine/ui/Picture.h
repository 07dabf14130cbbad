#pragma once
// Pictures of widgets: a file through the search paths, or a sprite frame
// from the frame cache when the name starts with '#'.

#include <string>

#include "engine/core/Math.h"

namespace engine {
class Sprite;
namespace ui {

// An auto-released sprite, or null (the sprite logs why).
Sprite* loadPicture(const std::string& picture);
// Centres `picture` in a box of `size` and stretches it to fill the box,
// times `zoom` (1 = none). Pictures without a size are left unscaled.
void fitPicture(Sprite* picture, const Size& size, float zoom = 1.f);

}  // namespace ui
}  // namespace engine
