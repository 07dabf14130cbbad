#pragma once

namespace engine {
class Node;
}

// Builds the display node of the newest ladder record that has none yet.
// Stateless; main thread only.
class LadderFactory {
public:
    static LadderFactory* getInstance();

    // The node (auto-released; the scene adds it to its layer), or null when
    // every ladder already has its node or the kind's node cannot be built.
    engine::Node* createLadderByManager();

private:
    LadderFactory() = default;
};
