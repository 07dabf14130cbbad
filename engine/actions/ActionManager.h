#pragma once
// Runs every node's actions once per frame, in the order they were run per
// node. Actions added while the manager is stepping (from a callback inside an
// action) take their first step in the next frame. A paused target keeps its
// actions, and actions added to it later start paused, until resumed.

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace engine {

class Action;
class Node;

class ActionManager {
public:
    ActionManager() = default;
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Retains the action and the target; starts the action on the target.
    void addAction(Action* action, Node* target);
    void removeAction(Action* action);
    void removeAllActionsFromTarget(Node* target);
    void removeActionByTag(int tag, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);
    bool isTargetPaused(const Node* target) const;
    // Forgets everything about a node that is being destroyed.
    void forgetTarget(const Node* target);

    // One action phase: steps the actions of every running, unpaused target.
    void update(float dt);
    // Drops everything (engine shutdown).
    void removeAllActions();

private:
    struct Element {
        Node* target = nullptr;        // retained while it has actions
        std::vector<Action*> actions;  // retained; null slots are removed later
    };
    Element* find(const Node* target);
    const Element* find(const Node* target) const;
    void compact();

    std::vector<Element*> m_vElements;  // in order of first action, for a stable order
    std::unordered_map<const Node*, Element*> m_mIndex;
    // The pause belongs to the node, not to its current actions, so it also
    // holds for actions run later.
    std::unordered_set<const Node*> m_sPausedTargets;
    std::vector<std::pair<Action*, Node*>> m_vPending;  // added while stepping
    bool m_bUpdating = false;
    bool m_bDirty = false;
};

}  // namespace engine
