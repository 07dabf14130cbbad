#pragma once
// A progress bar: its picture is shown from one end up to `percent` of its
// width (0..100, clamped). LEFT fills from the left edge, RIGHT from the right.

#include <string>

#include "engine/ui/Widget.h"

namespace engine {
class Sprite;
namespace ui {

class LoadingBar : public Widget {
public:
    static constexpr WidgetKind kKind = WidgetKind::LOADING_BAR;
    enum class Direction { LEFT, RIGHT };
    ENGINE_CREATE_FUNC(LoadingBar)
    static LoadingBar* create(const std::string& picture, float percent = 0.f);
    WidgetKind getKind() const override { return kKind; }

    void loadTexture(const std::string& picture);
    Sprite* getPicture() const { return m_pPicture; }
    // Clamped to 0..100; NaN counts as 0.
    void setPercent(float percent);
    float getPercent() const { return m_fPercent; }
    void setDirection(Direction direction) { m_direction = direction; }
    Direction getDirection() const { return m_direction; }

    void draw(DrawList& list, const VisitState& state) override;

protected:
    LoadingBar() = default;
    void onSizeChanged() override;
    Size getRendererSize() const override;
    Sprite* m_pPicture = nullptr;
    float m_fPercent = 100.f;
    Direction m_direction = Direction::LEFT;
};

}  // namespace ui
}  // namespace engine
