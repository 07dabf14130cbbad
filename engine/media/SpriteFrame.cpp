/*
 * Builds sprite frames and does their placement arithmetic. The factories that take a file name
 * get the texture from the texture cache, and each factory ends in the five-argument
 * createWithTexture, which allocates, initialises and auto-releases the frame. Texture ownership
 * goes through setTexture, and the destructor gives up that reference.
 */
#include "engine/media/SpriteFrame.h"

#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"

namespace engine {

SpriteFrame* SpriteFrame::create(const std::string& filename) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    if (!texture) return nullptr;
    return createWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()));
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    if (!texture) return nullptr;
    return createWithTexture(texture, rect);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
    return createWithTexture(texture, rect, false, Vec2::ZERO, rect.size);
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                            const Size& originalSize) {
    auto* f = new (std::nothrow) SpriteFrame();
    // The `f &&` test keeps a failed allocation from being initialised.
    return autoreleaseIfInitialised(f, f && f->initWithTexture(texture, rect, rotated, offset, originalSize));
}

SpriteFrame::~SpriteFrame() {
    if (m_pTexture) m_pTexture->release();
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                                  const Size& originalSize) {
    // Refused before any member changes. A null texture is accepted.
    if (rect.size.width < 0.f || rect.size.height < 0.f) return false;
    setTexture(texture);
    m_rect = rect;
    m_bRotated = rotated;
    m_vOffset = offset;
    // One zero or negative side discards the whole original size: 0x50 with a 32x16 rect gives
    // 32x16.
    m_originalSize = (originalSize.width > 0.f && originalSize.height > 0.f) ? originalSize : rect.size;
    return true;
}

void SpriteFrame::setTexture(Texture2D* texture) {
    if (texture == m_pTexture) return;
    if (texture) texture->retain();
    if (m_pTexture) m_pTexture->release();
    m_pTexture = texture;
}

Rect SpriteFrame::getTrimmedRectInOriginal() const {
    // Centres the trimmed box, then shifts it: original 100x80, rect 60x40 and offset (5, -10)
    // give origin (25, 10).
    float x = (m_originalSize.width - m_rect.size.width) / 2.f + m_vOffset.x;
    float y = (m_originalSize.height - m_rect.size.height) / 2.f + m_vOffset.y;
    return Rect(x, y, m_rect.size.width, m_rect.size.height);
}

SpriteFrame* SpriteFrame::clone() const {
    return createWithTexture(m_pTexture, m_rect, m_bRotated, m_vOffset, m_originalSize);
}

}  // namespace engine
