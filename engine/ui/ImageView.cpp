/*
 * Shows one picture as a renderer, replacing it on each load and refitting it whenever the size
 * hook runs.
 */
#include "engine/ui/ImageView.h"

#include "engine/media/Sprite.h"
#include "engine/ui/Picture.h"

namespace engine {
namespace ui {

ImageView* ImageView::create(const std::string& picture) {
    ImageView* v = create();
    if (v) v->loadTexture(picture);
    return v;
}

void ImageView::loadTexture(const std::string& picture) {
    if (m_pPicture) removeRenderer(m_pPicture);
    m_pPicture = loadPicture(picture);
    if (m_pPicture) addRenderer(m_pPicture);
    updateSizeFromRenderer();
}

// With no picture the current size comes back, so a failed load measures as no change.
Size ImageView::getRendererSize() const { return m_pPicture ? m_pPicture->getContentSize() : getContentSize(); }

void ImageView::onSizeChanged() { fitPicture(m_pPicture, getContentSize()); }

}  // namespace ui
}  // namespace engine
