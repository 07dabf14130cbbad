#pragma once
// A layout panel: a container widget with an optional solid background
// colour (with its own opacity), an optional background picture stretched to
// the panel, and optional clipping of everything it draws to its box.
// Anchor (0, 0); not touch-enabled unless asked.

#include <string>

#include "engine/ui/Widget.h"

namespace engine {
class Sprite;
namespace ui {

class Layout : public Widget {
public:
    static constexpr WidgetKind kKind = WidgetKind::PANEL;
    ENGINE_CREATE_FUNC(Layout)
    bool init() override;
    WidgetKind getKind() const override { return kKind; }

    void setBackGroundColor(const Color3B& color);
    void setBackGroundColorOpacity(uint8_t opacity) { m_nBackgroundOpacity = opacity; }
    uint8_t getBackGroundColorOpacity() const { return m_nBackgroundOpacity; }
    void removeBackGroundColor() { m_bHasBackgroundColor = false; }
    bool hasBackGroundColor() const { return m_bHasBackgroundColor; }
    const Color3B& getBackGroundColor() const { return m_backgroundColor; }

    // A file or "#frame"; a missing one is logged and nothing is drawn for it.
    void setBackGroundImage(const std::string& picture);
    Sprite* getBackGroundImage() const { return m_pBackgroundImage; }

    void setClippingEnabled(bool enabled) { m_bClipping = enabled; }
    bool isClippingEnabled() const { return m_bClipping; }
    bool clipsChildren() const override { return m_bClipping; }

    void visit(DrawList& list, const VisitState& parentState) override;
    void draw(DrawList& list, const VisitState& state) override;

protected:
    Layout() = default;
    void onSizeChanged() override;
    Size getRendererSize() const override;

    bool m_bHasBackgroundColor = false;
    Color3B m_backgroundColor = Color3B::WHITE;
    uint8_t m_nBackgroundOpacity = 255;
    Sprite* m_pBackgroundImage = nullptr;
    bool m_bClipping = false;
};

}  // namespace ui
}  // namespace engine
