#pragma once
// A picture widget. Its size is the picture's unless a size is given; the
// picture is stretched to a given size.

#include <string>

#include "engine/ui/Widget.h"

namespace engine {
class Sprite;
namespace ui {

class ImageView : public Widget {
public:
    static constexpr WidgetKind kKind = WidgetKind::IMAGE_VIEW;
    ENGINE_CREATE_FUNC(ImageView)
    static ImageView* create(const std::string& picture);
    WidgetKind getKind() const override { return kKind; }

    // A file, or "#frame"; a missing one is logged and nothing is drawn.
    void loadTexture(const std::string& picture);
    Sprite* getPicture() const { return m_pPicture; }

protected:
    ImageView() = default;
    void onSizeChanged() override;
    Size getRendererSize() const override;
    Sprite* m_pPicture = nullptr;
};

}  // namespace ui
}  // namespace engine
