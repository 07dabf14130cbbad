#pragma once
// Widgets: nodes with their own touch handling.
//
// A touch-enabled widget registers a one-by-one listener with the scene-graph
// priority of itself when it enters the running scene, so it is offered a
// touch in draw order like any other listener (above the layer it sits in).
// It claims (and, by default, swallows) a touch that begins inside its box
// only while it is enabled and it and all of its ancestors are visible;
// otherwise the touch goes on to the listeners below. A claimed touch is
// tracked while it moves (the widget is "highlighted" while the touch is
// inside); the click fires when the touch ends inside.
//
// A widget's own pictures and title are "renderers": nodes the widget owns and
// draws as its content, between its children with z < 0 and the others. They
// are not children, so getChildren() holds only child widgets and whatever the
// game adds.
//
// While a click or touch callback runs, the widget and all of its ancestors
// are retained, so a handler may remove the widget's own layer.

#include <functional>
#include <string>
#include <vector>

#include "engine/scene/Node.h"

namespace engine {

class EventListenerTouchOneByOne;
class Touch;
class Event;

namespace ui {

enum class WidgetKind { WIDGET, PANEL, BUTTON, TEXT, IMAGE_VIEW, LOADING_BAR };
// "Widget", "Panel", "Button", "Text", "ImageView", "LoadingBar".
const char* widgetKindName(WidgetKind kind);

class Widget : public Node {
public:
    static constexpr WidgetKind kKind = WidgetKind::WIDGET;
    enum class TouchEventType { BEGAN, MOVED, ENDED, CANCELED };
    using ClickCallback = std::function<void(Ref*)>;
    using TouchCallback = std::function<void(Ref*, TouchEventType)>;

    ENGINE_CREATE_FUNC(Widget)
    bool init() override;
    ~Widget() override;

    virtual WidgetKind getKind() const { return kKind; }

    // A disabled widget claims no touch (and shows its disabled look, if any).
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return m_bEnabled; }
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return m_bTouchEnabled; }
    // On by default.
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return m_bSwallowTouches; }
    // A claimed touch is down and currently inside the box.
    bool isHighlighted() const { return m_bHighlighted; }

    void addClickEventListener(ClickCallback callback) { m_clickCallback = std::move(callback); }
    void addTouchEventListener(TouchCallback callback) { m_touchCallback = std::move(callback); }

    // The world point lies in (0, 0)-(content size); an empty box holds nothing.
    virtual bool hitTest(const Vec2& worldPoint) const;
    // Visible itself and every ancestor visible.
    bool isVisibleInTree() const;
    // The point lies outside an ancestor that clips its children (a part
    // that is not drawn takes no touch).
    bool isClippedAway(const Vec2& worldPoint) const;
    virtual bool clipsChildren() const { return false; }

    // A size given by the code or the layout file (instead of the picture's
    // or text's own); renderers are stretched to it.
    void setContentSize(const Size& size) override;
    bool isCustomSize() const { return m_bCustomSize; }
    // Back to the renderer's own size.
    void ignoreCustomSize();

    void onEnter() override;
    void onExit() override;
    void visit(DrawList& list, const VisitState& parentState) override;
    void draw(DrawList& list, const VisitState& state) override;

    // Owned renderer nodes, in drawing order (tests and tools).
    const std::vector<Node*>& getRenderers() const { return m_vRenderers; }

protected:
    Widget() = default;

    // Hooks for the kinds.
    virtual void onPressStateChanged() {}
    virtual void onSizeChanged() {}
    // The renderer's natural size, used when no custom size is set.
    virtual Size getRendererSize() const { return m_contentSize; }
    // Re-applies the natural size unless a custom one is set; then onSizeChanged.
    void updateSizeFromRenderer();

    void addRenderer(Node* renderer);
    void removeRenderer(Node* renderer);
    // Draws the renderers with `state` as their parent state.
    void drawRenderers(DrawList& list, const VisitState& state);
    // The cascaded colour handed down by the parent in the current visit.
    Color3B m_parentColor = Color3B::WHITE;

private:
    void registerTouchListener();
    void unregisterTouchListener();
    bool handleTouchBegan(Touch* touch);
    void handleTouchMoved(Touch* touch);
    void handleTouchEnded(Touch* touch);
    void handleTouchCancelled();
    void setHighlighted(bool highlighted);
    void fireTouchEvent(TouchEventType type, bool click);

    bool m_bEnabled = true;
    bool m_bTouchEnabled = false;
    bool m_bSwallowTouches = true;
    bool m_bHighlighted = false;
    bool m_bTracking = false;  // a claimed touch is down
    bool m_bCustomSize = false;
    EventListenerTouchOneByOne* m_pTouchListener = nullptr;  // retained
    ClickCallback m_clickCallback;
    TouchCallback m_touchCallback;
    std::vector<Node*> m_vRenderers;  // retained
};

// Depth-first, pre-order search from `root` (included) for the first widget
// with this exact name; plain nodes are searched through. Null (and a log
// line) when there is none.
Widget* findWidgetByName(Node* root, const std::string& name);
// The same search; null (and a log line) when the first widget with the name
// is of another kind.
Widget* findWidgetByName(Node* root, const std::string& name, WidgetKind kind);
template <class T>
T* findWidgetByName(Node* root, const std::string& name) {
    return static_cast<T*>(findWidgetByName(root, name, T::kKind));
}

}  // namespace ui
}  // namespace engine
