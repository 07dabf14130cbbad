#pragma once
// A sprite: a node that shows a rectangle of a texture (usually a sprite
// frame). Default anchor is the centre. The content size is the frame's
// original (untrimmed) size; a trimmed frame's pixels are drawn at their offset
// inside it, a rotated frame is turned back upright. An empty sprite (no
// texture) draws nothing and has content size (0, 0) until given a frame.
//
// Drawing emits one quad with the displayed colour and opacity in its vertex
// colours. `dynamic_cast<Sprite*>` is the "plain image" kind test.

#include <string>

#include "engine/core/Math.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Node.h"

namespace engine {

class SpriteFrame;
class Texture2D;

class Sprite : public Node {
public:
    // Empty sprite.
    static Sprite* create();
    // The whole picture (null and a log line when it cannot be loaded).
    static Sprite* create(const std::string& filename);
    static Sprite* create(const std::string& filename, const Rect& rect);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    // From the frame cache; null and a log line when the name is unknown.
    static Sprite* createWithSpriteFrameName(const std::string& name);

    ~Sprite() override;
    bool init() override;
    bool initWithFile(const std::string& filename);
    bool initWithFile(const std::string& filename, const Rect& rect);
    bool initWithTexture(Texture2D* texture);
    bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    bool initWithSpriteFrame(SpriteFrame* frame);
    bool initWithSpriteFrameName(const std::string& name);

    // A new texture; the rectangle becomes the whole picture (null = empty sprite).
    virtual void setTexture(Texture2D* texture);
    // Loads the file through the texture cache; ignored (logged) when missing.
    void setTexture(const std::string& filename);
    Texture2D* getTexture() const { return m_pTexture; }

    // Shows `rect` of the current texture; content size becomes rect's size.
    void setTextureRect(const Rect& rect);
    void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    const Rect& getTextureRect() const { return m_rect; }
    bool isTextureRectRotated() const { return m_bRectRotated; }
    // Where the trimmed pixels sit inside the content box (node space).
    const Vec2& getOffsetPosition() const { return m_vOffsetPosition; }

    // Texture, rectangle, rotation, trim and content size from the frame.
    virtual void setSpriteFrame(SpriteFrame* frame);
    void setSpriteFrame(const std::string& frameName);
    // The frame shown (one made from the texture and rectangle when the
    // sprite was not given a frame); null for an empty sprite.
    SpriteFrame* getSpriteFrame() const;
    bool isFrameDisplayed(SpriteFrame* frame) const;

    void setFlippedX(bool flipped) { m_bFlippedX = flipped; }
    void setFlippedY(bool flipped) { m_bFlippedY = flipped; }
    bool isFlippedX() const { return m_bFlippedX; }
    bool isFlippedY() const { return m_bFlippedY; }

    void setBlendFunc(const BlendFunc& blendFunc) { m_blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const { return m_blendFunc; }

    // The four corners this sprite would emit (BL, BR, TL, TR in world space)
    // for a node-to-world transform and displayed colour/opacity. False for an
    // empty sprite.
    bool computeQuad(const VisitState& state, Vertex quad[4]) const;
    void draw(DrawList& list, const VisitState& state) override;

protected:
    Sprite() = default;
    void setTextureInternal(Texture2D* texture);

    Texture2D* m_pTexture = nullptr;        // retained
    mutable SpriteFrame* m_pSpriteFrame = nullptr;  // retained; the frame last shown
    Rect m_rect;
    bool m_bRectRotated = false;
    Vec2 m_vOffsetPosition;                 // bottom-left of the trimmed pixels in node space
    Vec2 m_vUnflippedOffset;                // the frame's offset (y up)
    bool m_bFlippedX = false;
    bool m_bFlippedY = false;
    BlendFunc m_blendFunc;
};

}  // namespace engine
