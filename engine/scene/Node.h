#pragma once
// The scene-graph node: a transform, children ordered by local z then arrival,
// integer opacity and colour that cascade to children, actions, per-frame
// updates, timers and event listeners that belong to it.
//
// A node is "running" while it is in the running scene's tree (between
// onEnter and onExit). Only running nodes get actions, updates, timers and
// events; things set up before it enters start when it enters.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {

class Action;
class DrawList;

// What a parent hands down while visiting: the world transform and the
// displayed (cascaded) opacity and colour.
struct VisitState {
    AffineTransform transform;         // parent's node-to-world
    uint8_t opacity = 255;             // parent's displayed opacity
    Color3B color = Color3B::WHITE;    // parent's displayed colour
};

class Node : public Ref {
public:
    static constexpr int INVALID_TAG = -1;

    ENGINE_CREATE_FUNC(Node)
    virtual bool init();
    ~Node() override;

    // ---- children ------------------------------------------------------
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    Node* getChildByTag(int tag) const;
    Node* getChildByName(const std::string& name) const;
    // Children sorted by local z, ties in arrival order.
    const std::vector<Node*>& getChildren();
    std::size_t getChildrenCount() const { return m_vChildren.size(); }
    Node* getParent() const { return m_pParent; }

    // Removing cleans the child up (actions, timers, listeners) unless asked
    // not to; it dies at once if nothing else holds it.
    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);

    void setLocalZOrder(int z);
    int getLocalZOrder() const { return m_nLocalZOrder; }
    void reorderChild(Node* child, int localZOrder);

    // ---- identity ------------------------------------------------------
    void setTag(int tag) { m_nTag = tag; }
    int getTag() const { return m_nTag; }
    void setName(const std::string& name) { m_sName = name; }
    const std::string& getName() const { return m_sName; }
    void setUserData(void* data) { m_pUserData = data; }
    void* getUserData() const { return m_pUserData; }

    // ---- geometry ------------------------------------------------------
    virtual void setPosition(const Vec2& position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    const Vec2& getPosition() const { return m_vPosition; }
    void setPositionX(float x) { setPosition(Vec2(x, m_vPosition.y)); }
    void setPositionY(float y) { setPosition(Vec2(m_vPosition.x, y)); }
    float getPositionX() const { return m_vPosition.x; }
    float getPositionY() const { return m_vPosition.y; }

    virtual void setAnchorPoint(const Vec2& anchor);
    const Vec2& getAnchorPoint() const { return m_vAnchorPoint; }
    Vec2 getAnchorPointInPoints() const;

    virtual void setContentSize(const Size& size);
    virtual const Size& getContentSize() const { return m_contentSize; }

    virtual void setScale(float scale);
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    void setScale(float scaleX, float scaleY);
    // Uniform scale; meaningful when x and y agree (answers x otherwise).
    float getScale() const { return m_fScaleX; }
    float getScaleX() const { return m_fScaleX; }
    float getScaleY() const { return m_fScaleY; }

    // Degrees; positive turns clockwise on screen.
    virtual void setRotation(float degrees);
    float getRotation() const { return m_fRotation; }

    virtual void setVisible(bool visible) { m_bVisible = visible; }
    bool isVisible() const { return m_bVisible; }

    // The node's box in its parent's space: (0, 0, content size) through the
    // node-to-parent transform.
    virtual Rect getBoundingBox() const;

    // ---- opacity and colour (cascade to children) --------------------------
    virtual void setOpacity(uint8_t opacity) { m_nOpacity = opacity; }
    uint8_t getOpacity() const { return m_nOpacity; }
    // Own opacity times every ancestor's (cascading ones), as drawn.
    uint8_t getDisplayedOpacity() const;
    void setCascadeOpacityEnabled(bool enabled) { m_bCascadeOpacity = enabled; }
    bool isCascadeOpacityEnabled() const { return m_bCascadeOpacity; }
    virtual void setColor(const Color3B& color) { m_color = color; }
    const Color3B& getColor() const { return m_color; }
    Color3B getDisplayedColor() const;
    void setCascadeColorEnabled(bool enabled) { m_bCascadeColor = enabled; }
    bool isCascadeColorEnabled() const { return m_bCascadeColor; }

    // ---- transforms --------------------------------------------------------
    AffineTransform getNodeToParentTransform() const;
    AffineTransform getNodeToWorldTransform() const;
    AffineTransform getWorldToNodeTransform() const;
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    // Relative to the anchor point instead of the bottom-left corner.
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;

    // ---- life cycle --------------------------------------------------------
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    // Stops actions, unschedules timers and updates, removes listeners; recursive.
    virtual void cleanup();
    bool isRunning() const { return m_bRunning; }
    // The root of the tree this node is in (the scene when attached to one).
    Node* getRootNode();

    // ---- actions -----------------------------------------------------------
    // Retains the action; it starts in the next action phase (see ActionManager).
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag) const;
    std::size_t getNumberOfRunningActions() const;
    // A lasting pause: running and new actions of this node wait until resumed.
    void pauseActions();
    void resumeActions();
    bool areActionsPaused() const;

    // ---- per-frame update and timers ---------------------------------------
    // update(dt) once per frame while running, ordered by priority then
    // registration (lower priority first; the engine's own animation updates
    // use negative priorities so they run before the game's).
    void scheduleUpdate() { scheduleUpdateWithPriority(0); }
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    virtual void update(float dt) {}
    // A repeating timer: fires at most once per frame when `interval` seconds
    // have accumulated. repeat = number of extra firings after the first
    // (REPEAT_FOREVER for no end); delay = time before the first firing.
    static constexpr unsigned int REPEAT_FOREVER = 0xffffffffu;
    void schedule(std::function<void(float)> callback, float interval, const std::string& key);
    void schedule(std::function<void(float)> callback, float interval, unsigned int repeat, float delay,
                  const std::string& key);
    void scheduleOnce(std::function<void(float)> callback, float delay, const std::string& key);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    bool isScheduled(const std::string& key) const;

    // ---- drawing -----------------------------------------------------------
    // Visits the subtree: children with z < 0, then this node's draw(), then
    // the rest. Hidden nodes draw nothing below them.
    virtual void visit(DrawList& list, const VisitState& parentState);
    // Emits this node's own draw commands. `state` holds this node's world
    // transform and displayed opacity and colour.
    virtual void draw(DrawList& list, const VisitState& state) {}

protected:
    Node() = default;
    // Sorts children by z, ties by arrival, when needed.
    void sortAllChildren();
    void insertChild(Node* child, int localZOrder);
    void detachChild(Node* child, std::size_t index, bool cleanup);

    std::vector<Node*> m_vChildren;
    Node* m_pParent = nullptr;
    bool m_bReorderChildDirty = false;
    int m_nLocalZOrder = 0;
    uint64_t m_uOrderOfArrival = 0;
    int m_nTag = INVALID_TAG;
    std::string m_sName;
    void* m_pUserData = nullptr;

    Vec2 m_vPosition;
    Vec2 m_vAnchorPoint;
    Size m_contentSize;
    float m_fScaleX = 1.f;
    float m_fScaleY = 1.f;
    float m_fRotation = 0.f;
    bool m_bVisible = true;

    uint8_t m_nOpacity = 255;
    Color3B m_color = Color3B::WHITE;
    bool m_bCascadeOpacity = true;
    bool m_bCascadeColor = true;

    bool m_bRunning = false;
};

}  // namespace engine
