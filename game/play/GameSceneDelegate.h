#pragma once

#include "game/content/GameTypes.h"

namespace engine {
class Node;
}

// The play scene's callback interface: the kernel, the ladder and item
// managers and the rebirth layer reach the scene only through this.
class GameSceneDelegate {
public:
    virtual void removeLadderInScene(engine::Node* node) = 0;
    virtual void removeItemInScene(engine::Node* node) = 0;
    virtual void playItemAnim(engine::Node* node) = 0;
    virtual void removeItemWithEffect(ItemType type) = 0;
    virtual void generateALadderInScene() = 0;
    virtual void generateAItemInScene(bool isGoldOrMonster) = 0;
    virtual void setFrogImageAndAnim(int frogStatus) = 0;
    virtual void resetSceneNormalStatus(ItemType type, bool isSuperMode) = 0;
    virtual void rebirth() = 0;
    virtual void playDisappearAnim(ItemType type) = 0;
    virtual void refreshUI() = 0;
    virtual void stopRushingParticle() = 0;

protected:
    // Never deleted through this interface (the scene graph owns the scene),
    // so the twelve operations keep slots 0..11.
    ~GameSceneDelegate() = default;
};
