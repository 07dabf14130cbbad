#pragma once
// A sprite frame: a rectangle of a texture plus how to place it in the
// untrimmed picture it was cut from.
//
// - rect: where the pixels are in the texture (pixels, origin top-left, y
//   down), with the width and height of the picture as displayed, i.e. before
//   rotation. A rotated frame is stored turned 90 degrees clockwise, so it
//   occupies rect.size.height x rect.size.width texture pixels.
// - offset: centre of the trimmed rectangle minus centre of the original,
//   in pixels, y up.
// - originalSize: the untrimmed size; it is the frame's size and the content
//   size of a sprite showing it.
// Frames retain their texture.

#include <string>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {

class Texture2D;

class SpriteFrame : public Ref {
public:
    // The whole picture, or a rectangle of it; null when the file cannot be loaded.
    static SpriteFrame* create(const std::string& filename);
    static SpriteFrame* create(const std::string& filename, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
    static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                          const Vec2& offset, const Size& originalSize);

    SpriteFrame() = default;
    ~SpriteFrame() override;
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                         const Size& originalSize);

    Texture2D* getTexture() const { return m_pTexture; }
    void setTexture(Texture2D* texture);
    const Rect& getRect() const { return m_rect; }
    void setRect(const Rect& rect) { m_rect = rect; }
    bool isRotated() const { return m_bRotated; }
    void setRotated(bool rotated) { m_bRotated = rotated; }
    const Vec2& getOffset() const { return m_vOffset; }
    void setOffset(const Vec2& offset) { m_vOffset = offset; }
    const Size& getOriginalSize() const { return m_originalSize; }
    void setOriginalSize(const Size& size) { m_originalSize = size; }
    // Trimmed rectangle inside the untrimmed picture, in node space (y up).
    Rect getTrimmedRectInOriginal() const;

    // An auto-released copy sharing the texture.
    SpriteFrame* clone() const;

private:
    Texture2D* m_pTexture = nullptr;  // retained
    Rect m_rect;
    bool m_bRotated = false;
    Vec2 m_vOffset;
    Size m_originalSize;
};

}  // namespace engine
