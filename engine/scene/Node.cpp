/*
 * Keeps a tree of reference-counted nodes and turns it into draw calls. A parent holds one
 * reference per child from insertChild to detachChild, while the child's parent pointer holds
 * none. Adding to a running parent sends the enter callbacks at once; removing from one sends the
 * exit callbacks, and cleanup follows if asked for. Order changes only mark the list dirty, and
 * the sort waits until getChildren or visit needs it. Actions, timers and listeners live in the
 * Director's managers, registered under the node's pointer, so the destructor has to withdraw
 * them.
 */
#include "engine/scene/Node.h"

#include <algorithm>
#include <cstdio>

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Director.h"
#include "engine/sched/Scheduler.h"

namespace engine {
namespace {
// Shared by all parents and never reset, so a higher number means a later attach or reorder. A
// node that was never attached keeps 0.
uint64_t g_uNextOrderOfArrival = 1;
}

bool Node::init() { return true; }

Node::~Node() {
    // A child held elsewhere outlives this node, so its parent link is cut before the release.
    // This path sends no exit callbacks.
    for (Node* child : m_vChildren) {
        child->m_pParent = nullptr;
        child->release();
    }
    m_vChildren.clear();
    // The managers forget the node; all of this is harmless if it was cleaned up already.
    Director* director = Director::getInstance();
    director->getActionManager()->forgetTarget(this);
    director->getScheduler()->unscheduleAllForTarget(this);
    director->getEventDispatcher()->removeEventListenersForTarget(this);
}

// ---- children ---------------------------------------------------------------

void Node::addChild(Node* child) { addChild(child, child ? child->m_nLocalZOrder : 0); }

void Node::addChild(Node* child, int localZOrder) {
    if (!child) return;
    if (child->m_pParent) {
        std::fprintf(stderr, "engine: addChild of a node that already has a parent; ignored\n");
        return;
    }
    // Only a parentless node gets this far, so this catches a root added to itself, which would
    // make walks such as getRootNode loop forever.
    if (child == this) return;
    insertChild(child, localZOrder);
    // Under a parent that isn't running yet, the child waits for the parent's own onEnter to reach
    // it.
    if (m_bRunning) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (!child) return;
    // Set before attaching, so the child's onEnter can already read the tag.
    child->setTag(tag);
    addChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    if (!child) return;
    child->setName(name);
    addChild(child, localZOrder);
}

// Does the bookkeeping without callbacks and relies on addChild for the null and parent checks.
// The retain is the one that detachChild or the destructor gives back.
void Node::insertChild(Node* child, int localZOrder) {
    child->retain();
    child->m_pParent = this;
    child->m_nLocalZOrder = localZOrder;
    child->m_uOrderOfArrival = g_uNextOrderOfArrival++;
    m_vChildren.push_back(child);
    m_bReorderChildDirty = true;
}

// Looks at direct children only and returns the first match in the list's present order, which may
// not be sorted yet. With duplicate tags, the winner can change after a sort.
Node* Node::getChildByTag(int tag) const {
    for (Node* c : m_vChildren)
        if (c->m_nTag == tag) return c;
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
    for (Node* c : m_vChildren)
        if (c->m_sName == name) return c;
    return nullptr;
}

// The reference is to the live list, so a caller that may add or remove children while looping
// needs a copy, as the life-cycle methods below make.
const std::vector<Node*>& Node::getChildren() {
    sortAllChildren();
    return m_vChildren;
}

void Node::sortAllChildren() {
    if (!m_bReorderChildDirty) return;
    // Example: (z 0, arrival 7), (z -1, arrival 9) and (z 0, arrival 5) end up as arrivals 9, 5,
    // 7.
    std::stable_sort(m_vChildren.begin(), m_vChildren.end(), [](const Node* a, const Node* b) {
        return a->m_nLocalZOrder != b->m_nLocalZOrder ? a->m_nLocalZOrder < b->m_nLocalZOrder
                                                      : a->m_uOrderOfArrival < b->m_uOrderOfArrival;
    });
    m_bReorderChildDirty = false;
}

// An attached node goes through its parent, whose list has to be marked dirty. A detached one just
// stores the value, which addChild(child) picks up later.
void Node::setLocalZOrder(int z) {
    if (m_pParent) {
        m_pParent->reorderChild(this, z);
    } else {
        m_nLocalZOrder = z;
    }
}

// Gives a new arrival number even if z stays the same, so the child moves after its siblings of
// equal z: with A at 1 and B at 2, reordering A gives it 3 and the order becomes B, A.
void Node::reorderChild(Node* child, int localZOrder) {
    if (!child || child->m_pParent != this) return;
    child->m_nLocalZOrder = localZOrder;
    child->m_uOrderOfArrival = g_uNextOrderOfArrival++;
    m_bReorderChildDirty = true;
}

void Node::removeChild(Node* child, bool cleanup) {
    if (!child) return;
    auto it = std::find(m_vChildren.begin(), m_vChildren.end(), child);
    if (it == m_vChildren.end()) return;
    detachChild(child, static_cast<std::size_t>(it - m_vChildren.begin()), cleanup);
}

void Node::detachChild(Node* child, std::size_t, bool doCleanup) {
    // Keep the child alive through its exit callbacks, which may run user code.
    child->retain();
    // The exit callbacks run while the child is still linked, so they can use getParent. Cleanup
    // comes after them and so also clears whatever they scheduled.
    if (m_bRunning) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (doCleanup) child->cleanup();
    // The callbacks may have moved things around; find it again.
    auto it = std::find(m_vChildren.begin(), m_vChildren.end(), child);
    // Gives back insertChild's reference. If a callback already removed the child, that reference
    // is gone and another release would be one too many.
    if (it != m_vChildren.end()) {
        m_vChildren.erase(it);
        child->m_pParent = nullptr;
        child->release();
    }
    child->release();
}

// Removes one match; further children with the same tag stay.
void Node::removeChildByTag(int tag, bool cleanup) {
    if (Node* c = getChildByTag(tag)) removeChild(c, cleanup);
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
    if (Node* c = getChildByName(name)) removeChild(c, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
    // Works on a retained copy, since exit callbacks may add or remove siblings. A child that has
    // already left is skipped, and one added meanwhile stays.
    std::vector<Node*> children = m_vChildren;
    for (Node* c : children) c->retain();
    for (Node* c : children) {
        if (c->m_pParent == this) removeChild(c, cleanup);
        c->release();
    }
}

// The node may be destroyed before this returns, if the parent held the last reference, so callers
// must not rely on it afterwards.
void Node::removeFromParentAndCleanup(bool cleanup) {
    if (m_pParent) m_pParent->removeChild(this, cleanup);
}

Node* Node::getRootNode() {
    Node* n = this;
    while (n->m_pParent) n = n->m_pParent;
    return n;
}

// ---- geometry ---------------------------------------------------------------

void Node::setPosition(const Vec2& position) { m_vPosition = position; }
void Node::setAnchorPoint(const Vec2& anchor) { m_vAnchorPoint = anchor; }
// The anchor is a fraction of the size: (0.5, 0.5) on 20 by 10 gives (10, 5).
Vec2 Node::getAnchorPointInPoints() const {
    return Vec2(m_vAnchorPoint.x * getContentSize().width, m_vAnchorPoint.y * getContentSize().height);
}
void Node::setContentSize(const Size& size) { m_contentSize = size; }
void Node::setScale(float scale) {
    m_fScaleX = scale;
    m_fScaleY = scale;
}
void Node::setScale(float scaleX, float scaleY) {
    m_fScaleX = scaleX;
    m_fScaleY = scaleY;
}
void Node::setScaleX(float scaleX) { m_fScaleX = scaleX; }
void Node::setScaleY(float scaleY) { m_fScaleY = scaleY; }
void Node::setRotation(float degrees) { m_fRotation = degrees; }

Rect Node::getBoundingBox() const {
    const Size& s = getContentSize();
    return getNodeToParentTransform().applyToRect(Rect(0.f, 0.f, s.width, s.height));
}

// Integer division rounds down at each level: 128 under a parent of 128 gives 16384 / 255 = 64.
uint8_t Node::getDisplayedOpacity() const {
    unsigned int value = m_nOpacity;
    for (const Node* p = m_pParent; p; p = p->m_pParent) {
        // The flag read is the ancestor's. One that doesn't cascade blocks its own value and
        // everything above it, matching the reset to 255 in visit.
        if (!p->m_bCascadeOpacity) break;
        value = value * p->m_nOpacity / 255u;
    }
    return static_cast<uint8_t>(value);
}

Color3B Node::getDisplayedColor() const {
    unsigned int r = m_color.r, g = m_color.g, b = m_color.b;
    for (const Node* p = m_pParent; p; p = p->m_pParent) {
        if (!p->m_bCascadeColor) break;
        r = r * p->m_color.r / 255u;
        g = g * p->m_color.g / 255u;
        b = b * p->m_color.b / 255u;
    }
    return Color3B(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

// ---- transforms -------------------------------------------------------------

AffineTransform Node::getNodeToParentTransform() const {
    // Position, then rotation (clockwise for positive degrees) and scale about the anchor.
    const float radians = -degreesToRadians(m_fRotation);
    const float cs = std::cos(radians), sn = std::sin(radians);
    const Vec2 ap = getAnchorPointInPoints();
    AffineTransform t;
    // (a, b) and (c, d) are where the node's x and y axes land, so scale applies before rotation.
    // At 90 degrees and scale 1, the x axis maps to about (0, -1).
    t.a = cs * m_fScaleX;
    t.b = sn * m_fScaleX;
    t.c = -sn * m_fScaleY;
    t.d = cs * m_fScaleY;
    // Picks the shift that puts the anchor on m_vPosition. At position (100, 50), scale 2, no
    // rotation and anchor point (10, 5), the shift is (80, 40), and the anchor lands on (100, 50).
    t.tx = m_vPosition.x - (t.a * ap.x + t.c * ap.y);
    t.ty = m_vPosition.y - (t.b * ap.x + t.d * ap.y);
    return t;
}

AffineTransform Node::getNodeToWorldTransform() const {
    AffineTransform t = getNodeToParentTransform();
    // Each parent's transform goes on the outside, so the node's own applies first, as in visit.
    for (const Node* p = m_pParent; p; p = p->m_pParent) t = p->getNodeToParentTransform().concat(t);
    return t;
}

AffineTransform Node::getWorldToNodeTransform() const { return getNodeToWorldTransform().inverse(); }

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
    return getWorldToNodeTransform().apply(worldPoint);
}
Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
    return getNodeToWorldTransform().apply(nodePoint);
}
// The anchor offset is in node space, so it is subtracted after the conversion here and added
// before it in convertToWorldSpaceAR.
Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const {
    return convertToNodeSpace(worldPoint) - getAnchorPointInPoints();
}
Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const {
    return convertToWorldSpace(nodePoint + getAnchorPointInPoints());
}

// ---- life cycle -------------------------------------------------------------

void Node::onEnter() {
    // Set before the children enter, so one added from a child's callback is entered by addChild
    // itself. The m_bRunning test below keeps a child from entering twice.
    m_bRunning = true;
    std::vector<Node*> children = getChildren();
    for (Node* c : children) c->retain();
    for (Node* c : children) {
        if (c->m_pParent == this && !c->m_bRunning) c->onEnter();
        c->release();
    }
}

void Node::onEnterTransitionDidFinish() {
    std::vector<Node*> children = getChildren();
    for (Node* c : children) c->retain();
    for (Node* c : children) {
        if (c->m_pParent == this) c->onEnterTransitionDidFinish();
        c->release();
    }
}

void Node::onExitTransitionDidStart() {
    std::vector<Node*> children = getChildren();
    for (Node* c : children) c->retain();
    for (Node* c : children) {
        if (c->m_pParent == this) c->onExitTransitionDidStart();
        c->release();
    }
}

void Node::onExit() {
    // Cleared first, so a child added during the exit isn't entered. Scheduler entries stay but
    // are skipped while the node isn't running; without cleanup they go on once it enters again.
    m_bRunning = false;
    std::vector<Node*> children = getChildren();
    for (Node* c : children) c->retain();
    for (Node* c : children) {
        if (c->m_pParent == this && c->m_bRunning) c->onExit();
        c->release();
    }
}

// Clears this node, then its descendants, whether or not they are running. The children stay
// attached.
void Node::cleanup() {
    stopAllActions();
    unscheduleAllCallbacks();
    unscheduleUpdate();
    Director::getInstance()->getEventDispatcher()->removeEventListenersForTarget(this);
    std::vector<Node*> children = m_vChildren;
    for (Node* c : children) c->retain();
    for (Node* c : children) {
        c->cleanup();
        c->release();
    }
}

// ---- actions ----------------------------------------------------------------

Action* Node::runAction(Action* action) {
    if (!action) return nullptr;
    Director::getInstance()->getActionManager()->addAction(action, this);
    return action;
}
void Node::stopAllActions() { Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this); }
void Node::stopAction(Action* action) { Director::getInstance()->getActionManager()->removeAction(action); }
void Node::stopActionByTag(int tag) { Director::getInstance()->getActionManager()->removeActionByTag(tag, this); }
Action* Node::getActionByTag(int tag) const {
    return Director::getInstance()->getActionManager()->getActionByTag(tag, this);
}
std::size_t Node::getNumberOfRunningActions() const {
    return Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(this);
}
void Node::pauseActions() { Director::getInstance()->getActionManager()->pauseTarget(this); }
void Node::resumeActions() { Director::getInstance()->getActionManager()->resumeTarget(this); }
bool Node::areActionsPaused() const { return Director::getInstance()->getActionManager()->isTargetPaused(this); }

// ---- scheduling -------------------------------------------------------------

void Node::scheduleUpdateWithPriority(int priority) {
    // The lambda holds a bare pointer, so the entry must go before the node does; cleanup and the
    // destructor see to that. A second call replaces the first, along with its priority.
    Director::getInstance()->getScheduler()->scheduleUpdate(this, priority, [this](float dt) { update(dt); });
}
void Node::unscheduleUpdate() { Director::getInstance()->getScheduler()->unscheduleUpdate(this); }
void Node::schedule(std::function<void(float)> callback, float interval, const std::string& key) {
    schedule(std::move(callback), interval, REPEAT_FOREVER, 0.f, key);
}
void Node::schedule(std::function<void(float)> callback, float interval, unsigned int repeat, float delay,
                    const std::string& key) {
    Director::getInstance()->getScheduler()->schedule(std::move(callback), this, interval, repeat, delay, false,
                                                      key);
}
// A repeat of 0 means nothing after the first firing. With a delay of 0 as well, it fires in the
// next timer pass that finds the node active.
void Node::scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key) {
    schedule(std::move(callback), 0.f, 0, delay, key);
}
void Node::unschedule(const std::string& key) { Director::getInstance()->getScheduler()->unschedule(key, this); }
// Timers and the per-frame update alike.
void Node::unscheduleAllCallbacks() { Director::getInstance()->getScheduler()->unscheduleAllForTarget(this); }
bool Node::isScheduled(const std::string& key) const {
    return Director::getInstance()->getScheduler()->isScheduled(key, this);
}

// ---- drawing ----------------------------------------------------------------

void Node::visit(DrawList& list, const VisitState& parentState) {
    if (!m_bVisible) return;
    VisitState state;
    state.transform = parentState.transform.concat(getNodeToParentTransform());
    state.opacity = static_cast<uint8_t>(static_cast<unsigned>(m_nOpacity) * parentState.opacity / 255u);
    state.color = Color3B(static_cast<uint8_t>(m_color.r * parentState.color.r / 255u),
                          static_cast<uint8_t>(m_color.g * parentState.color.g / 255u),
                          static_cast<uint8_t>(m_color.b * parentState.color.b / 255u));
    // Turning a cascade off changes only what the children receive; this node still draws with its
    // parent's values multiplied in.
    VisitState childState = state;
    if (!m_bCascadeOpacity) childState.opacity = 255;
    if (!m_bCascadeColor) childState.color = Color3B::WHITE;

    sortAllChildren();
    std::size_t i = 0;
    // The index carries over into the second loop: z values -2, -1, 0, 3 draw as -2, -1, this
    // node, 0, 3. This needs the sorted list.
    for (; i < m_vChildren.size() && m_vChildren[i]->m_nLocalZOrder < 0; ++i) m_vChildren[i]->visit(list, childState);
    draw(list, state);
    for (; i < m_vChildren.size(); ++i) m_vChildren[i]->visit(list, childState);
}

}  // namespace engine
