/*
 * Hands touch, key and acceleration input to registered listeners in priority order, and keeps the
 * listener list steady while their callbacks run. A dispatch raises a depth counter, takes an
 * ordered snapshot of the matching listeners and calls them in turn until one stops the event.
 * Listeners added meanwhile wait in toAdd and removed ones are only marked; sweepListeners settles
 * both when the outermost dispatch ends. A touch starts in dispatchTouchBegan, which records the
 * listeners that claim it, and the later touch calls go to those claimers through
 * deliverToClaimers.
 */
#include "engine/events/EventDispatcher.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace engine {

struct EventDispatcher::Impl {
    std::vector<EventListener*> listeners;  // retained, in registration order
    std::vector<EventListener*> toAdd;      // retained; registered after the current dispatch
    // A depth, not a flag: a callback may start another dispatch, and the lists may be rewritten
    // only when the outermost one is done.
    int dispatching = 0;
    // Not retained, so removeEventListener must blank a listener's entry here before the listener
    // can be destroyed.
    std::vector<EventListenerTouchOneByOne*> claimed;  // claimers of the current touch
    Touch touch;
};

// Created on first use. Methods that only look up or remove test m_pImpl for null instead, so they
// never create it.
EventDispatcher::Impl& EventDispatcher::impl() {
    if (!m_pImpl) m_pImpl = new Impl;
    return *m_pImpl;
}

EventDispatcher::~EventDispatcher() {
    // Works through m_pImpl, so it has to come before the delete; it gives back the references
    // held on the listeners.
    removeAllEventListeners();
    delete m_pImpl;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!listener || !node) return;
    registerListener(listener, node, 0);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int priority) {
    if (!listener) return;
    if (priority == 0) {
        std::fprintf(stderr, "engine: fixed priority 0 is reserved for scene-graph listeners\n");
        return;
    }
    registerListener(listener, nullptr, priority);
}

// Binds the listener and takes one reference for its list entry. The binding lives in the listener
// itself, which is why one listener cannot serve two nodes or priorities at once. The node is not
// retained here.
void EventDispatcher::registerListener(EventListener* listener, Node* node, int fixedPriority) {
    if (listener->m_bRegistered) {
        std::fprintf(stderr, "engine: a listener can be registered only once\n");
        return;
    }
    listener->m_pNode = node;
    listener->m_nFixedPriority = fixedPriority;
    listener->m_bRegistered = true;
    listener->retain();
    Impl& d = impl();
    // The main list must not change while it is being dispatched from; the sweep moves the entry
    // over later.
    if (d.dispatching > 0)
        d.toAdd.push_back(listener);
    else
        d.listeners.push_back(listener);
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (!listener || !m_pImpl) return;
    Impl& d = *m_pImpl;
    // Touch the listener only while we hold it: one that went with its node
    // may already be destroyed when its owner removes it again (a scene's
    // destructor after the switch cleaned the scene up).
    auto pending = std::find(d.toAdd.begin(), d.toAdd.end(), listener);
    if (pending == d.toAdd.end() && std::find(d.listeners.begin(), d.listeners.end(), listener) == d.listeners.end())
        return;
    // Still listed but already marked: it was removed earlier in this dispatch, and a second
    // removal must not release it again.
    if (!listener->m_bRegistered) return;
    listener->m_bRegistered = false;  // gets nothing more, even in this dispatch
    for (auto& c : d.claimed)
        if (c == listener) c = nullptr;
    // Dispatch loops never walk toAdd, so this entry can go at once, even mid-dispatch. If the
    // listener also has an old entry in listeners, that one keeps its own reference until the
    // sweep.
    if (pending != d.toAdd.end()) {
        d.toAdd.erase(pending);
        listener->m_pNode = nullptr;
        listener->release();
        return;
    }
    // The running dispatch holds plain pointers to its listeners, so the entry and its reference
    // must stay until the loop is over.
    if (d.dispatching > 0) return;  // swept after the dispatch
    auto it = std::find(d.listeners.begin(), d.listeners.end(), listener);
    if (it != d.listeners.end()) {
        d.listeners.erase(it);
        listener->m_pNode = nullptr;
        listener->release();
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* node, bool recursive) {
    if (!node || !m_pImpl) return;
    // Matches are collected first because removeEventListener erases from the very lists searched
    // here. A listener present in both lists comes up twice; the second removal finds it
    // unregistered and returns.
    std::vector<EventListener*> matches;
    for (EventListener* l : m_pImpl->listeners)
        if (l->m_bRegistered && l->m_pNode == node) matches.push_back(l);
    for (EventListener* l : m_pImpl->toAdd)
        if (l->m_pNode == node) matches.push_back(l);
    for (EventListener* l : matches) removeEventListener(l);
    if (recursive)
        for (Node* child : node->getChildren()) removeEventListenersForTarget(child, true);
}

void EventDispatcher::removeAllEventListeners() {
    if (!m_pImpl) return;
    // A copy, since each removal may erase from the original.
    std::vector<EventListener*> all = m_pImpl->listeners;
    all.insert(all.end(), m_pImpl->toAdd.begin(), m_pImpl->toAdd.end());
    for (EventListener* l : all) removeEventListener(l);
}

std::size_t EventDispatcher::getListenerCount() const {
    if (!m_pImpl) return 0;
    std::size_t n = 0;
    // Entries that are only waiting for the sweep are left out.
    for (EventListener* l : m_pImpl->listeners)
        if (l->m_bRegistered) ++n;
    return n + m_pImpl->toAdd.size();
}

namespace {

// Scene-graph listeners in reverse draw order (topmost first), between the
// negative and the positive fixed priorities.
void collectInDrawOrder(Node* node, const std::unordered_map<Node*, std::vector<EventListener*>>& byNode,
                        std::vector<EventListener*>& out) {
    const std::vector<Node*>& children = node->getChildren();
    // Relies on the children being sorted by local z order, as the first loop stops at the first
    // child that is not negative. With children at -1, 0 and 2 the order is child -1, the node
    // itself, child 0, child 2.
    std::size_t i = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) collectInDrawOrder(children[i], byNode, out);
    auto it = byNode.find(node);
    if (it != byNode.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    for (; i < children.size(); ++i) collectInDrawOrder(children[i], byNode, out);
}

}  // namespace

// The listeners of one type, in the order they are offered an event.
static std::vector<EventListener*> orderedListeners(const std::vector<EventListener*>& all,
                                                    EventListener::Type type) {
    std::vector<EventListener*> negative, positive;
    std::unordered_map<Node*, std::vector<EventListener*>> byNode;
    for (EventListener* l : all) {
        if (!l->isRegistered() || l->getListenerType() != type) continue;
        if (Node* n = l->getAssociatedNode()) {
            // Listeners of a node that is not running are left out of this event but stay
            // registered.
            if (n->isRunning()) byNode[n].push_back(l);
        } else if (l->getFixedPriority() < 0) {
            negative.push_back(l);
        } else {
            // Priority 0 is refused at registration for listeners without a node, so what arrives
            // here is above 0.
            positive.push_back(l);
        }
    }
    auto byPriority = [](EventListener* a, EventListener* b) { return a->getFixedPriority() < b->getFixedPriority(); };
    // Stable, so listeners of equal priority keep their registration order.
    std::stable_sort(negative.begin(), negative.end(), byPriority);
    std::stable_sort(positive.begin(), positive.end(), byPriority);

    std::vector<EventListener*> sceneGraph;
    if (!byNode.empty()) {
        // Walk every tree that holds listeners: normally just the running scene.
        std::vector<Node*> roots;
        for (auto& [node, _] : byNode) {
            // Several nodes usually share a root; each root is kept once, or its listeners would
            // be collected repeatedly.
            Node* root = node->getRootNode();
            if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
        }
        Scene* running = Director::getInstance()->getRunningScene();
        std::stable_sort(roots.begin(), roots.end(), [running](Node* a, Node* b) {
            return (a != running) && (b == running);  // the running scene last = topmost
        });
        for (Node* root : roots) collectInDrawOrder(root, byNode, sceneGraph);
        // Within a node: registration order, so reverse per node before reversing all.
        std::vector<EventListener*> reversed;
        reversed.reserve(sceneGraph.size());
        // Takes whole runs from the back: with A1 drawn first and then B1, B2 on a later node, the
        // result is B1, B2, A1. A node is visited once in the walk, so its listeners are always
        // adjacent.
        for (std::size_t i = sceneGraph.size(); i > 0;) {
            // find the run of listeners of the same node ending at i-1
            std::size_t end = i;
            Node* n = sceneGraph[i - 1]->getAssociatedNode();
            while (i > 0 && sceneGraph[i - 1]->getAssociatedNode() == n) --i;
            reversed.insert(reversed.end(), sceneGraph.begin() + static_cast<long>(i),
                            sceneGraph.begin() + static_cast<long>(end));
        }
        sceneGraph.swap(reversed);
    }
    // Final order, for example: -5, -1, the scene-graph listeners, then 1, 3.
    std::vector<EventListener*> out;
    out.reserve(negative.size() + sceneGraph.size() + positive.size());
    out.insert(out.end(), negative.begin(), negative.end());
    out.insert(out.end(), sceneGraph.begin(), sceneGraph.end());
    out.insert(out.end(), positive.begin(), positive.end());
    return out;
}

namespace {
// Keeps a listener and its node alive while user code runs.
struct CallGuard {
    EventListener* listener;
    // Kept separately from the listener's own pointer: the callback may remove or rebind the
    // listener, and the release must reach the node that was retained.
    Node* node;
    explicit CallGuard(EventListener* l) : listener(l), node(l->getAssociatedNode()) {
        listener->retain();
        if (node) node->retain();
    }
    ~CallGuard() {
        if (node) node->release();
        listener->release();
    }
};
}  // namespace

// Runs the sweep on every way out of a dispatch. A key dispatch started inside a touch callback
// takes the depth 1, 2, 1 without sweeping; the touch dispatch then brings it to 0 and sweeps.
struct DispatchScope {
    int& depth;
    std::function<void()> sweep;
    DispatchScope(int& d, std::function<void()> s) : depth(d), sweep(std::move(s)) { ++depth; }
    ~DispatchScope() {
        if (--depth == 0) sweep();
    }
};

static void sweepListeners(std::vector<EventListener*>& listeners, std::vector<EventListener*>& toAdd) {
    std::vector<EventListener*> dead;
    // A listener removed and added again during the dispatch is both here and
    // in toAdd; keep only the toAdd entry so it is listed (and retained) once.
    auto keep = std::stable_partition(listeners.begin(), listeners.end(), [&toAdd](EventListener* l) {
        return l->isRegistered() && std::find(toAdd.begin(), toAdd.end(), l) == toAdd.end();
    });
    // A listener removed and added again holds two references, one per entry. The dead entry gives
    // one back and the toAdd entry carries the other into the list.
    dead.assign(keep, listeners.end());
    listeners.erase(keep, listeners.end());
    std::vector<EventListener*> added;
    added.swap(toAdd);
    listeners.insert(listeners.end(), added.begin(), added.end());
    // Released last, when both lists are settled, because a release can destroy the listener and
    // run code that calls back into the dispatcher.
    for (EventListener* l : dead) l->release();
}

void EventDispatcher::dispatchTouchBegan(const Vec2& worldPoint) {
    if (!m_bEnabled) return;
    Impl& d = impl();
    DispatchScope scope(d.dispatching, [&d] { sweepListeners(d.listeners, d.toAdd); });
    // Drops claims left over from a touch that was never ended or cancelled.
    d.claimed.clear();
    d.touch.setTouchInfo(0, worldPoint, true);
    Event event(Event::Type::TOUCH);
    for (EventListener* base : orderedListeners(d.listeners, EventListener::Type::TOUCH_ONE_BY_ONE)) {
        auto* l = static_cast<EventListenerTouchOneByOne*>(base);
        // Tested at each turn, not once up front: an earlier callback may have removed or disabled
        // this listener since the snapshot was taken.
        if (!l->isRegistered() || !l->isEnabled() || !l->onTouchBegan) continue;
        CallGuard guard(l);
        event.setCurrentTarget(l->getAssociatedNode());
        bool claimed = l->onTouchBegan(&d.touch, &event);
        if (claimed) {
            // A listener that removed itself must not be recorded: the blanking of claimed has
            // already happened, and the pointer could outlive the listener.
            if (l->isRegistered()) d.claimed.push_back(l);
            // Swallows even when it removed itself (a layer closing on the tap):
            // the touch must not fall through to what lay below it.
            if (l->isSwallowTouches()) break;
        }
        // Stopping ends the round even without a claim; a claim made in this same call is already
        // recorded.
        if (event.isStopped()) break;
    }
}

// Moved, ended and cancelled go to the listeners that claimed the touch, in
// the order they claimed it; ended and cancelled close the touch.
void EventDispatcher::deliverToClaimers(const Vec2& worldPoint, TouchHandler handler, bool endsTouch) {
    if (!m_pImpl) return;
    Impl& d = *m_pImpl;
    DispatchScope scope(d.dispatching, [&d] { sweepListeners(d.listeners, d.toAdd); });
    d.touch.setTouchInfo(0, worldPoint, false);
    Event event(Event::Type::TOUCH);
    // Iterates over a copy, because a callback may blank entries in d.claimed or start a new touch
    // that clears it.
    std::vector<EventListenerTouchOneByOne*> claimed = d.claimed;
    // Cleared before the callbacks run, so claims of a touch begun from inside one of them are not
    // wiped afterwards.
    if (endsTouch) d.claimed.clear();
    for (EventListenerTouchOneByOne* l : claimed) {
        if (!l || !l->isRegistered() || !l->isEnabled()) continue;
        CallGuard guard(l);
        event.setCurrentTarget(l->getAssociatedNode());
        // The handler is a pointer to one of the listener's callback members; a claimer that left
        // it unset is skipped.
        if (l->*handler) (l->*handler)(&d.touch, &event);
        if (event.isStopped()) break;
    }
}

void EventDispatcher::dispatchTouchMoved(const Vec2& worldPoint) {
    if (m_bEnabled) deliverToClaimers(worldPoint, &EventListenerTouchOneByOne::onTouchMoved, false);
}

void EventDispatcher::dispatchTouchEnded(const Vec2& worldPoint) {
    if (m_bEnabled) deliverToClaimers(worldPoint, &EventListenerTouchOneByOne::onTouchEnded, true);
}

// Has no m_bEnabled test, unlike the other entry points, so a touch claimed before input was
// disabled can still be closed.
void EventDispatcher::dispatchTouchCancelled(const Vec2& worldPoint) {
    deliverToClaimers(worldPoint, &EventListenerTouchOneByOne::onTouchCancelled, true);
}

namespace {
// Every listener of a kind gets the event, in priority order, until one stops it.
template <class Listener, class Call>
void broadcast(const std::vector<EventListener*>& listeners, EventListener::Type type, Event& event, Call call) {
    for (EventListener* base : orderedListeners(listeners, type)) {
        // The cast depends on the caller passing the type that belongs to Listener;
        // orderedListeners has filtered by that type.
        auto* l = static_cast<Listener*>(base);
        if (!l->isRegistered() || !l->isEnabled()) continue;
        CallGuard guard(l);
        event.setCurrentTarget(l->getAssociatedNode());
        call(l);
        if (event.isStopped()) break;
    }
}
}  // namespace

void EventDispatcher::dispatchKeyPressed(KeyCode code) {
    if (!m_bEnabled) return;
    Impl& d = impl();
    DispatchScope scope(d.dispatching, [&d] { sweepListeners(d.listeners, d.toAdd); });
    Event event(Event::Type::KEYBOARD);
    broadcast<EventListenerKeyboard>(d.listeners, EventListener::Type::KEYBOARD, event, [&](EventListenerKeyboard* l) {
        if (l->onKeyPressed) l->onKeyPressed(code, &event);
    });
}

void EventDispatcher::dispatchKeyReleased(KeyCode code) {
    if (!m_bEnabled) return;
    Impl& d = impl();
    DispatchScope scope(d.dispatching, [&d] { sweepListeners(d.listeners, d.toAdd); });
    Event event(Event::Type::KEYBOARD);
    broadcast<EventListenerKeyboard>(d.listeners, EventListener::Type::KEYBOARD, event, [&](EventListenerKeyboard* l) {
        if (l->onKeyReleased) l->onKeyReleased(code, &event);
    });
}

void EventDispatcher::dispatchAcceleration(const Acceleration& sample) {
    if (!m_bEnabled) return;
    Impl& d = impl();
    DispatchScope scope(d.dispatching, [&d] { sweepListeners(d.listeners, d.toAdd); });
    Event event(Event::Type::ACCELERATION);
    // Callbacks get a pointer to this copy and never to the caller's sample; one copy serves the
    // whole round.
    Acceleration copy = sample;
    broadcast<EventListenerAcceleration>(d.listeners, EventListener::Type::ACCELERATION, event,
                                         [&](EventListenerAcceleration* l) {
                                             if (l->onAcceleration) l->onAcceleration(&copy, &event);
                                         });
}

}  // namespace engine
