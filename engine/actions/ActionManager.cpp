/*
 * Steps actions grouped into one Element per target, and keeps its lists stable while action code
 * calls back into the manager. While m_bUpdating is set, new actions wait in m_vPending, and
 * removing a listed action only nulls its slot and sets m_bDirty. After the loop compact() drops
 * the null slots and empty elements, and then the pending actions join their elements. Outside
 * update() both happen at once. A listed action holds one reference, an element one on its target,
 * and a pending entry one on each.
 */
#include "engine/actions/ActionManager.h"

#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/scene/Node.h"

namespace engine {

ActionManager::~ActionManager() { removeAllActions(); }

ActionManager::Element* ActionManager::find(const Node* target) {
    auto it = m_mIndex.find(target);
    return it == m_mIndex.end() ? nullptr : it->second;
}

const ActionManager::Element* ActionManager::find(const Node* target) const {
    auto it = m_mIndex.find(target);
    return it == m_mIndex.end() ? nullptr : it->second;
}

void ActionManager::addAction(Action* action, Node* target) {
    if (!action || !target) return;
    // Both references are taken before the branch because a pending entry keeps both. On the
    // direct path the action's passes to the element's list, while the target's only bridges the
    // time until an element surely holds its own.
    action->retain();
    target->retain();
    if (m_bUpdating) {
        // Started now (so getTarget() answers), stepped from the next frame on.
        m_vPending.emplace_back(action, target);
        action->startWithTarget(target);
        return;
    }
    Element* e = find(target);
    if (!e) {
        e = new Element;
        e->target = target;
        target->retain();
        m_vElements.push_back(e);
        m_mIndex[target] = e;
    }
    e->actions.push_back(action);
    target->release();  // the element holds the target
    // The action is listed before it starts, so a lookup made during the start already finds it.
    action->startWithTarget(target);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    // An action is not indexed, so pending entries and then all elements are searched. The pointer
    // is only compared until it matches, and only the first match is removed.
    for (auto& p : m_vPending) {
        if (p.first == action) {
            p.first->release();
            p.second->release();
            p.first = nullptr;
            p.second = nullptr;
            return;
        }
    }
    for (Element* e : m_vElements) {
        for (Action*& a : e->actions) {
            if (a == action) {
                // Cleared before stop(), so a nested removal of the same action finds nothing and
                // the list's reference is released once.
                a = nullptr;
                m_bDirty = true;
                action->stop();
                action->release();
                // update() walks these lists by index, so during a step the null slot stays until
                // the loop is over.
                if (!m_bUpdating) compact();
                return;
            }
        }
    }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    if (!target) return;
    for (auto& p : m_vPending) {
        if (p.second == target) {
            p.first->release();
            p.second->release();
            p.first = nullptr;
            p.second = nullptr;
        }
    }
    Element* e = find(target);
    if (!e) return;
    // Stop a copy: stop() may remove further actions re-entrantly.
    std::vector<Action*> actions;
    actions.swap(e->actions);
    // The list keeps its length with null slots, so an index loop running over it in update()
    // stays in range, and a nested removal of one of these actions finds nothing to release twice.
    e->actions.assign(actions.size(), nullptr);
    m_bDirty = true;
    for (Action* a : actions) {
        if (!a) continue;
        a->stop();
        a->release();
    }
    if (!m_bUpdating) compact();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    // Removes at most one action, even if several share the tag.
    if (Action* a = getActionByTag(tag, target)) removeAction(a);
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    // Listed actions are searched before pending ones, so with equal tags the one already being
    // stepped wins.
    if (const Element* e = find(target)) {
        for (Action* a : e->actions)
            if (a && a->getTag() == tag) return a;
    }
    for (const auto& p : m_vPending)
        if (p.first && p.second == target && p.first->getTag() == tag) return p.first;
    return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    // Null slots are actions removed during the current step and do not count: three slots with
    // one null, plus two pending actions, give 4.
    std::size_t n = 0;
    if (const Element* e = find(target))
        n += static_cast<std::size_t>(std::count_if(e->actions.begin(), e->actions.end(),
                                                    [](Action* a) { return a != nullptr; }));
    for (const auto& p : m_vPending)
        if (p.first && p.second == target) ++n;
    return n;
}

void ActionManager::pauseTarget(Node* target) {
    // The set holds plain pointers and does not retain the node. forgetTarget() has to erase the
    // entry when the node dies, or a new node at the same address would begin paused.
    if (target) m_sPausedTargets.insert(target);
}

void ActionManager::resumeTarget(Node* target) { m_sPausedTargets.erase(target); }

bool ActionManager::isTargetPaused(const Node* target) const {
    return m_sPausedTargets.count(target) != 0;
}

void ActionManager::forgetTarget(const Node* target) { m_sPausedTargets.erase(target); }

void ActionManager::update(float dt) {
    m_bUpdating = true;
    // Index loop: elements added during the loop wait in m_vPending instead.
    const std::size_t count = m_vElements.size();
    for (std::size_t i = 0; i < count; ++i) {
        Element* e = m_vElements[i];
        Node* target = e->target;
        // Tested once per target: if one of its actions pauses it, its remaining actions still
        // step in this frame and the pause holds from the next.
        if (!target || !target->isRunning() || isTargetPaused(target)) continue;
        target->retain();  // an action may remove the target from the tree
        for (std::size_t j = 0; j < e->actions.size(); ++j) {
            Action* a = e->actions[j];
            if (!a) continue;
            // Keeps the action alive through its own step, which may remove it and drop the list's
            // reference.
            a->retain();
            a->step(dt);
            // The step may have stopped this action, or all of the target's.
            if (j < e->actions.size() && e->actions[j] == a && a->isDone()) {
                // As in removeAction(), the slot is cleared before stop() so that nested calls no
                // longer find the action.
                e->actions[j] = nullptr;
                m_bDirty = true;
                a->stop();
                // Drops the list's reference; the temporary one taken before the step goes right
                // after this block.
                a->release();
            }
            a->release();
        }
        target->release();
    }
    // Cleared before compact(), so that manager calls made by the releases in there act directly
    // and are not postponed.
    m_bUpdating = false;
    if (m_bDirty) compact();
    if (!m_vPending.empty()) {
        std::vector<std::pair<Action*, Node*>> pending;
        pending.swap(m_vPending);
        for (auto& p : pending) {
            if (!p.first) continue;
            // Looked up only after compact(), which may have deleted the element. If a target's
            // sole action finished and its callback ran another, the old element is gone and a new
            // one is appended here, so that target now steps last.
            Element* e = find(p.second);
            if (!e) {
                e = new Element;
                e->target = p.second;
                p.second->retain();
                m_vElements.push_back(e);
                m_mIndex[p.second] = e;
            }
            e->actions.push_back(p.first);  // keeps the reference taken in addAction
            // The element holds its own reference by now, so giving back the pending one cannot
            // destroy the target.
            p.second->release();
        }
    }
}

void ActionManager::compact() {
    m_bDirty = false;
    std::vector<Element*> kept;
    kept.reserve(m_vElements.size());
    std::vector<Node*> toRelease;
    for (Element* e : m_vElements) {
        e->actions.erase(std::remove(e->actions.begin(), e->actions.end(), nullptr), e->actions.end());
        if (e->actions.empty()) {
            // Leaves the index before the element is deleted, so find() cannot answer a dangling
            // pointer.
            m_mIndex.erase(e->target);
            toRelease.push_back(e->target);
            delete e;
        } else {
            kept.push_back(e);
        }
    }
    // From here list and index agree again, which the calls triggered by the releases below rely
    // on.
    m_vElements.swap(kept);
    // Released last: a dying target's destructor comes back into the manager.
    for (Node* n : toRelease) n->release();
}

void ActionManager::removeAllActions() {
    // Collected first, because a removal may compact and replace m_vElements while it would be
    // iterated.
    std::vector<Node*> targets;
    for (Element* e : m_vElements) targets.push_back(e->target);
    for (Node* t : targets) removeAllActionsFromTarget(t);
    // What is left here belongs to targets with pending actions but no element; the loop above has
    // nulled the others.
    for (auto& p : m_vPending) {
        if (!p.first) continue;
        p.first->release();
        p.second->release();
    }
    m_vPending.clear();
    compact();
}

}  // namespace engine
