#pragma once

#include "game/content/GameTypes.h"

namespace engine {
class Node;
class Sprite;
class SkeletonAnimation;
}  // namespace engine

// One item, gold crystal or monster. A value record: the manager hands out
// copies. The node pointers are not owning; the play scene's layers hold them.
struct Item {
    ItemType type = ITEM_BLOW;
    float x = -1.f;  // centre; -1 before placement
    float y = -1.f;
    float width = 0.f;
    float height = 0.f;
    bool hasBeenGenerate = false;
    bool onMoveLadder = false;
    engine::Sprite* sprite = nullptr;
    engine::SkeletonAnimation* skeleton = nullptr;
    engine::Node* node = nullptr;
};
