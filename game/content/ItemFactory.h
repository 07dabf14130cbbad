#pragma once

#include "engine/core/Ref.h"

namespace engine {
class Node;
}

// Builds the display nodes of the newest item, crystal or monster the item
// manager placed, and the warning sign of a bomb. Main thread only.
class ItemFactory {
public:
    // The action under which a waiting bomb holds its place.
    static constexpr int s_nBOMB_WAIT_ACTION_TAG = 1;
    static constexpr float s_fBOMB_FALL_DISTANCE = 2500.f;
    static constexpr float s_fBOMB_FALL_TIME = 10.f;
    static constexpr float s_fBOMB_WARNING_TIME = 1.f;

    static ItemFactory* getInstance();

    virtual int getCurrentCreatedType() const { return m_nCurrentCreatedType; }

    // Node of the newest item-list entry without one (auto-released), or null.
    engine::Node* createItemByManager();
    // Node of the newest gold-list entry without one (auto-released), or null.
    engine::Node* createGoldByManager();
    // The blinking sign for the bomb made last; after 1 s it releases that
    // bomb and removes itself. Null when the sign picture is missing.
    engine::Node* createADangerSignal();

    float getBombX() const { return m_fBombX; }
    engine::Node* getBombNode() const { return m_pBombNode; }

protected:
    ItemFactory() = default;
    virtual ~ItemFactory() = default;

private:
    int m_nCurrentCreatedType = -1;
    float m_fBombX = 0.f;
    engine::Node* m_pBombNode = nullptr;  // not owned
    // The bomb made last, held until its sign takes it over, so the sign never
    // reaches a node that died in between.
    engine::RefPtr<engine::Node> m_pPendingBomb;
};
