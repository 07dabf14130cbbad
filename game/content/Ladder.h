#pragma once

#include "game/content/GameTypes.h"

namespace engine {
class Node;
class Sprite;
class SkeletonAnimation;
}  // namespace engine

// One ladder of the field. A value record: the manager hands out copies.
// The node pointers are not owning; the play scene's layer holds the nodes.
struct Ladder {
    LadderType type = LADDER_NORMAL;
    float x = 0.f;  // centre; design units until the node exists, then screen units
    float y = 0.f;
    float height = 0.f;
    float width = 0.f;
    float hasStanded = 0.f;  // 0 or 1.0
    bool hasBeenGenerate = false;
    bool hasItem = false;
    bool isMovingLeftWard = true;
    engine::Sprite* sprite = nullptr;
    engine::SkeletonAnimation* skeleton = nullptr;
    engine::Node* node = nullptr;
};
