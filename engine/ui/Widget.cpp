/*
 * Turns raw touches into highlight changes and callbacks on a node, and keeps the node's size in
 * step with the content it draws. A listener exists only for touch-enabled widgets; its four
 * handlers share m_bTracking, which an accepted began sets and which the end, a cancel, leaving
 * the scene or switching touch off clears. Sizes come either from setContentSize, which pins them,
 * or from updateSizeFromRenderer, and both paths finish in onSizeChanged. The lookups at the end
 * work on any node tree and report misses to stderr.
 */
#include "engine/ui/Widget.h"

#include <algorithm>
#include <cstdio>

#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"

namespace engine {
namespace ui {
namespace {

// Holds the widget and every ancestor while user code runs, so a handler that
// removes its own layer (or the widget) leaves nothing dangling until it returns.
class KeepAlive {
public:
    explicit KeepAlive(Node* node) {
        // The chain is recorded up front: a handler may detach nodes, and walking getParent()
        // again at release time could then miss some of them.
        for (Node* n = node; n; n = n->getParent()) {
            n->retain();
            m_vNodes.push_back(n);
        }
    }
    ~KeepAlive() {
        // Outermost first: a layer that dies here releases children we still hold.
        for (auto it = m_vNodes.rbegin(); it != m_vNodes.rend(); ++it) (*it)->release();
    }
    // A copy would release every node a second time against a single retain.
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

private:
    std::vector<Node*> m_vNodes;
};

// Kept apart from findWidgetByName, whose message would otherwise be printed for each subtree
// without a match.
Widget* findFirst(Node* node, const std::string& name) {
    if (!node) return nullptr;
    if (auto* w = dynamic_cast<Widget*>(node)) {
        if (w->getName() == name) return w;
    }
    for (Node* child : node->getChildren()) {
        if (Widget* found = findFirst(child, name)) return found;
    }
    return nullptr;
}

}  // namespace

const char* widgetKindName(WidgetKind kind) {
    switch (kind) {
        case WidgetKind::WIDGET: return "Widget";
        case WidgetKind::PANEL: return "Panel";
        case WidgetKind::BUTTON: return "Button";
        case WidgetKind::TEXT: return "Text";
        case WidgetKind::IMAGE_VIEW: return "ImageView";
        case WidgetKind::LOADING_BAR: return "LoadingBar";
    }
    return "?";
}

bool Widget::init() {
    if (!Node::init()) return false;
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

Widget::~Widget() {
    // The listener's callbacks capture a raw `this`, so it has to be removed before the widget is
    // gone.
    unregisterTouchListener();
    for (Node* r : m_vRenderers) r->release();
}

// ---- enabled and touch --------------------------------------------------------

void Widget::setEnabled(bool enabled) {
    if (enabled == m_bEnabled) return;
    m_bEnabled = enabled;
    // Tracking is left on, so a touch already down still reports MOVED and finishes as CANCELED if
    // the widget is still disabled then. On a highlighted widget onPressStateChanged runs twice
    // here, both times with m_bEnabled already false.
    if (!enabled) setHighlighted(false);
    onPressStateChanged();
}

void Widget::setTouchEnabled(bool enabled) {
    if (enabled == m_bTouchEnabled) return;
    m_bTouchEnabled = enabled;
    if (enabled) {
        // Outside a running scene the registration is left to onEnter.
        if (isRunning()) registerTouchListener();
    } else {
        unregisterTouchListener();
        // With the listener gone no end or cancel will arrive to reset this state. The touch
        // callback gets no CANCELED either.
        m_bTracking = false;
        setHighlighted(false);
    }
}

void Widget::setSwallowTouches(bool swallow) {
    m_bSwallowTouches = swallow;
    if (m_pTouchListener) m_pTouchListener->setSwallowTouches(swallow);
}

void Widget::onEnter() {
    Node::onEnter();
    // A cleanup (removal from the parent) drops the listener; entering again brings it back.
    if (m_bTouchEnabled && !(m_pTouchListener && m_pTouchListener->isRegistered())) registerTouchListener();
}

void Widget::onExit() {
    // The listener is not removed here; clearing the flag makes the handlers ignore the rest of a
    // touch that was down.
    m_bTracking = false;
    setHighlighted(false);
    Node::onExit();
}

void Widget::registerTouchListener() {
    unregisterTouchListener();
    // A fresh listener each time: the dispatcher may still hold a removed one
    // until its current dispatch ends.
    EventListenerTouchOneByOne* listener = EventListenerTouchOneByOne::create();
    // The widget stays touch-enabled without a listener, and the next onEnter tries again.
    if (!listener) return;
    // Our own reference keeps the pointer valid for the isRegistered() check in onEnter after the
    // dispatcher has let go of it.
    listener->retain();
    m_pTouchListener = listener;
    listener->setSwallowTouches(m_bSwallowTouches);
    listener->onTouchBegan = [this](Touch* t, Event*) { return handleTouchBegan(t); };
    listener->onTouchMoved = [this](Touch* t, Event*) { handleTouchMoved(t); };
    listener->onTouchEnded = [this](Touch* t, Event*) { handleTouchEnded(t); };
    listener->onTouchCancelled = [this](Touch*, Event*) { handleTouchCancelled(); };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
}

void Widget::unregisterTouchListener() {
    if (!m_pTouchListener) return;
    EventListenerTouchOneByOne* listener = m_pTouchListener;
    m_pTouchListener = nullptr;
    // The dispatcher calls nothing on a removed listener, even one it keeps
    // until its current dispatch ends, so the callbacks may stay (one of
    // them may be running right now).
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
    listener->release();
}

bool Widget::isVisibleInTree() const {
    for (const Node* n = this; n; n = n->getParent()) {
        if (!n->isVisible()) return false;
    }
    return true;
}

bool Widget::hitTest(const Vec2& worldPoint) const {
    const Size& s = getContentSize();
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones.
    if (!(s.width > 0.f) || !(s.height > 0.f)) return false;
    return Rect(Vec2::ZERO, s).containsPoint(convertToNodeSpace(worldPoint));
}

bool Widget::isClippedAway(const Vec2& worldPoint) const {
    // Starts at the parent, since the widget's own box is already covered by hitTest.
    for (const Node* n = getParent(); n; n = n->getParent()) {
        const auto* w = dynamic_cast<const Widget*>(n);
        if (w && w->clipsChildren() && !w->hitTest(worldPoint)) return true;
    }
    return false;
}

bool Widget::handleTouchBegan(Touch* touch) {
    const Vec2 p = touch->getLocation();
    if (!m_bEnabled || !m_bTouchEnabled || !isVisibleInTree() || !hitTest(p) || isClippedAway(p)) return false;
    // State is set before the callback, which may take the widget out of the scene; onExit then
    // clears it and nothing sets it again afterwards.
    m_bTracking = true;
    setHighlighted(true);
    fireTouchEvent(TouchEventType::BEGAN, false);
    return true;
}

void Widget::handleTouchMoved(Touch* touch) {
    if (!m_bTracking) return;
    // Sliding out only drops the highlight. Tracking goes on, so sliding back in highlights again
    // and can still end in a click.
    setHighlighted(m_bEnabled && hitTest(touch->getLocation()));
    fireTouchEvent(TouchEventType::MOVED, false);
}

void Widget::handleTouchEnded(Touch* touch) {
    if (!m_bTracking) return;
    m_bTracking = false;
    // Measured before the highlight is dropped, because that runs onPressStateChanged, where a
    // subclass may alter the box.
    const bool inside = hitTest(touch->getLocation());
    setHighlighted(false);
    // Disabled or hidden while the touch was down: no click.
    if (inside && m_bEnabled && isVisibleInTree())
        fireTouchEvent(TouchEventType::ENDED, true);
    else
        fireTouchEvent(TouchEventType::CANCELED, false);
}

void Widget::handleTouchCancelled() {
    if (!m_bTracking) return;
    m_bTracking = false;
    setHighlighted(false);
    fireTouchEvent(TouchEventType::CANCELED, false);
}

void Widget::setHighlighted(bool highlighted) {
    if (highlighted == m_bHighlighted) return;
    m_bHighlighted = highlighted;
    onPressStateChanged();
}

void Widget::fireTouchEvent(TouchEventType type, bool click) {
    if (!m_touchCallback && !(click && m_clickCallback)) return;
    KeepAlive guard(this);
    // Copies: a handler may replace its own callback.
    if (m_touchCallback) {
        TouchCallback touchCallback = m_touchCallback;
        touchCallback(this, type);
    }
    // Read after the touch callback has run, so an ENDED handler that replaces or clears the click
    // callback decides what is called here.
    if (click && m_clickCallback) {
        ClickCallback clickCallback = m_clickCallback;
        clickCallback(this);
    }
}

// ---- size -----------------------------------------------------------------------

void Widget::setContentSize(const Size& size) {
    m_bCustomSize = true;
    Node::setContentSize(size);
    onSizeChanged();
}

void Widget::ignoreCustomSize() {
    m_bCustomSize = false;
    updateSizeFromRenderer();
}

void Widget::updateSizeFromRenderer() {
    // Calls Node's version because Widget's own would mark the size as custom. With no custom
    // size, a text growing from 80 to 120 wide makes the box 120; with a custom width of 200 the
    // box stays 200 and only onSizeChanged runs.
    if (!m_bCustomSize) Node::setContentSize(getRendererSize());
    onSizeChanged();
}

// ---- renderers ----------------------------------------------------------------

void Widget::addRenderer(Node* renderer) {
    // Refusing duplicates keeps one retain per entry, which the single release in removeRenderer
    // or the destructor balances.
    if (!renderer || std::find(m_vRenderers.begin(), m_vRenderers.end(), renderer) != m_vRenderers.end()) return;
    renderer->retain();
    m_vRenderers.push_back(renderer);
}

void Widget::removeRenderer(Node* renderer) {
    auto it = std::find(m_vRenderers.begin(), m_vRenderers.end(), renderer);
    if (it == m_vRenderers.end()) return;
    m_vRenderers.erase(it);
    renderer->release();
}

void Widget::visit(DrawList& list, const VisitState& parentState) {
    // Stored before Node::visit so that draw() can use it; Text::draw needs the colour without the
    // widget's own tint.
    m_parentColor = parentState.color;
    Node::visit(list, parentState);
}

void Widget::draw(DrawList& list, const VisitState& state) { drawRenderers(list, state); }

void Widget::drawRenderers(DrawList& list, const VisitState& state) {
    for (Node* r : m_vRenderers) r->visit(list, state);
}

// ---- lookup ---------------------------------------------------------------------

Widget* findWidgetByName(Node* root, const std::string& name) {
    Widget* w = findFirst(root, name);
    if (!w) {
        std::fprintf(stderr, "ui: no widget named \"%s\" under \"%s\"\n", name.c_str(),
                     root ? root->getName().c_str() : "(null)");
    }
    return w;
}

Widget* findWidgetByName(Node* root, const std::string& name, WidgetKind kind) {
    Widget* w = findWidgetByName(root, name);
    // WIDGET accepts any kind; otherwise the kind must match exactly. The search does not continue
    // past a mismatch: asking for a BUTTON when a TEXT of that name comes first gives null, even
    // if a button follows. The template overload's static_cast relies on this check, so a class
    // must return its own kKind from getKind().
    if (!w || kind == WidgetKind::WIDGET || w->getKind() == kind) return w;
    std::fprintf(stderr, "ui: widget \"%s\" is a %s, not a %s\n", name.c_str(), widgetKindName(w->getKind()),
                 widgetKindName(kind));
    return nullptr;
}

}  // namespace ui
}  // namespace engine
