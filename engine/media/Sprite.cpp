/*
 * Shows a rectangular region of a texture as one quad, with support for trimmed and turned sheet
 * regions and for flips. The create functions all pass through finish, and the init variants end
 * in setTextureRect, directly or through setSpriteFrame, except for the plain init. That method
 * sets region, content size and offset together, and computeQuad later turns them into corners and
 * texture coordinates for draw. The sprite holds one reference each to its texture and its current
 * frame. The frame is also a cache that is dropped whenever the region is set.
 */
#include "engine/media/Sprite.h"

#include <cstdio>
#include <utility>

#include "engine/media/SpriteFrame.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"

namespace engine {

namespace {
// Runs init only if the allocation succeeded, as new with nothrow gives null on failure. The
// lambdas capture arguments by reference, which is fine because they run before the create call
// returns.
template <class F>
Sprite* finish(Sprite* s, F&& init) {
    return autoreleaseIfInitialised(s, s && init(s));
}
}  // namespace

Sprite* Sprite::create() {
    return finish(new (std::nothrow) Sprite(), [](Sprite* s) { return s->init(); });
}
Sprite* Sprite::create(const std::string& filename) {
    return finish(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithFile(filename); });
}
Sprite* Sprite::create(const std::string& filename, const Rect& rect) {
    return finish(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithFile(filename, rect); });
}
Sprite* Sprite::createWithTexture(Texture2D* texture) {
    return finish(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithTexture(texture); });
}
Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    return finish(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}
Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    return finish(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}
Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
    return finish(new (std::nothrow) Sprite(), [&](Sprite* s) { return s->initWithSpriteFrameName(name); });
}

// Gives back the references taken in setTextureInternal and in setSpriteFrame or getSpriteFrame.
Sprite::~Sprite() {
    if (m_pSpriteFrame) m_pSpriteFrame->release();
    if (m_pTexture) m_pTexture->release();
}

// Makes the centre the anchor. The other init variants call this before they set a region, so the
// content size is set with the anchor already in place.
bool Sprite::init() {
    if (!Node::init()) return false;
    m_vAnchorPoint = Vec2(0.5f, 0.5f);
    return true;
}

bool Sprite::initWithFile(const std::string& filename) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    if (!texture) {
        std::fprintf(stderr, "sprite: cannot load picture %s\n", filename.c_str());
        return false;
    }
    return initWithTexture(texture);
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    if (!texture) {
        std::fprintf(stderr, "sprite: cannot load picture %s\n", filename.c_str());
        return false;
    }
    return initWithTexture(texture, rect, false);
}

// The null test must come first because the texture's size is read to build a region covering the
// whole picture.
bool Sprite::initWithTexture(Texture2D* texture) {
    if (!texture) return false;
    return initWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize()), false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
    if (!init()) return false;
    if (!texture) return false;
    setTextureInternal(texture);
    // Passing the region's own size as the untrimmed size means nothing was trimmed, so the offset
    // comes out as zero.
    setTextureRect(rect, rotated, rect.size);
    return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame || !init()) return false;
    setSpriteFrame(frame);
    return true;
}

bool Sprite::initWithSpriteFrameName(const std::string& name) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!frame) return false;
    return initWithSpriteFrame(frame);
}

// Swaps only the reference; region and size still describe the old texture, so callers follow up
// with setTextureRect. The new texture is retained before the old one is released, and null just
// drops the old one.
void Sprite::setTextureInternal(Texture2D* texture) {
    if (texture == m_pTexture) return;
    if (texture) texture->retain();
    if (m_pTexture) m_pTexture->release();
    m_pTexture = texture;
}

// A null texture leaves an empty region and zero content size, and draw then emits nothing.
void Sprite::setTexture(Texture2D* texture) {
    setTextureInternal(texture);
    if (texture)
        setTextureRect(Rect(Vec2::ZERO, texture->getContentSize()), false, texture->getContentSize());
    else
        setTextureRect(Rect::ZERO, false, Size::ZERO);
}

void Sprite::setTexture(const std::string& filename) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    if (!texture) {
        std::fprintf(stderr, "sprite: cannot load picture %s; texture unchanged\n", filename.c_str());
        return;
    }
    setTexture(texture);
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

// rect.size is the picture's upright size even when the region is stored turned. The untrimmed
// size becomes the content size, so layout does not shift when frames are trimmed differently.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
    // The held frame describes the old region, so it is dropped here and getSpriteFrame builds a
    // new one when asked.
    if (m_pSpriteFrame) {
        m_pSpriteFrame->release();
        m_pSpriteFrame = nullptr;
    }
    m_rect = rect;
    m_bRectRotated = rotated;
    m_vUnflippedOffset = Vec2::ZERO;
    setContentSize(untrimmedSize);
    // Centres the trimmed pixels in the untrimmed box: 40 x 20 inside 64 x 64 gives (12, 22).
    m_vOffsetPosition = Vec2((untrimmedSize.width - rect.size.width) / 2.f,
                             (untrimmedSize.height - rect.size.height) / 2.f);
}

void Sprite::setSpriteFrame(SpriteFrame* frame) {
    if (!frame) return;
    // setTextureRect below releases the held frame; if that is this one, it could be destroyed
    // before its offset is read. This reference is also the one kept in m_pSpriteFrame at the end.
    frame->retain();  // it may be the frame we hold now
    setTextureInternal(frame->getTexture());
    setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
    m_vUnflippedOffset = frame->getOffset();
    // Adds the frame's offset from the centre: (12, 22) with an offset of (3, -2) becomes (15,
    // 20). It must follow setTextureRect, which overwrites both offsets.
    m_vOffsetPosition += m_vUnflippedOffset;
    if (m_pSpriteFrame) m_pSpriteFrame->release();
    m_pSpriteFrame = frame;
}

// An unknown name leaves the sprite as it was.
void Sprite::setSpriteFrame(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (frame) setSpriteFrame(frame);
}

// Builds a frame from the current region on first request and keeps it, so repeated calls return
// the same object until the region is set again. The sprite owns the reference; a caller that
// wants to keep the frame must retain it. Null without a texture.
SpriteFrame* Sprite::getSpriteFrame() const {
    if (m_pSpriteFrame) return m_pSpriteFrame;
    if (!m_pTexture) return nullptr;
    SpriteFrame* frame =
        SpriteFrame::createWithTexture(m_pTexture, m_rect, m_bRectRotated, m_vUnflippedOffset, m_contentSize);
    if (frame) {
        frame->retain();
        m_pSpriteFrame = frame;
    }
    return frame;
}

// Compares contents, not pointers, so a separate frame object with equal values counts as
// displayed. Flips play no part.
bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
    if (!frame) return false;
    return frame->getTexture() == m_pTexture && frame->getRect() == m_rect && frame->isRotated() == m_bRectRotated &&
           frame->getOffset() == m_vUnflippedOffset && frame->getOriginalSize() == m_contentSize;
}

bool Sprite::computeQuad(const VisitState& state, Vertex quad[4]) const {
    if (!m_pTexture) return false;
    const float w = m_rect.size.width;
    const float h = m_rect.size.height;
    // A flip mirrors the trimmed pixels inside the untrimmed box too.
    float x0 = m_vOffsetPosition.x;
    float y0 = m_vOffsetPosition.y;
    // With x offset 15, width 40 and content width 64, the flipped quad starts at 64 - 15 - 40 =
    // 9, so the empty margins change sides as well.
    if (m_bFlippedX) x0 = m_contentSize.width - x0 - w;
    if (m_bFlippedY) y0 = m_contentSize.height - y0 - h;

    const float tw = static_cast<float>(m_pTexture->getPixelsWide());
    const float th = static_cast<float>(m_pTexture->getPixelsHigh());
    struct UV {
        float u, v;
    } bl, br, tl, tr;
    if (!m_bRectRotated) {
        float left = m_rect.origin.x / tw, right = (m_rect.origin.x + w) / tw;
        float top = m_rect.origin.y / th, bottom = (m_rect.origin.y + h) / th;
        bl = {left, bottom};
        br = {right, bottom};
        tl = {left, top};
        tr = {right, top};
    } else {
        // Stored turned 90 degrees clockwise: the picture's left edge runs
        // along the region's top edge.
        float left = m_rect.origin.x / tw, right = (m_rect.origin.x + h) / tw;
        float top = m_rect.origin.y / th, bottom = (m_rect.origin.y + w) / th;
        bl = {left, top};
        br = {left, bottom};
        tl = {right, top};
        tr = {right, bottom};
    }
    // The positions stay in order and only the texture coordinates trade places, which mirrors the
    // pixels. This runs after the turned case is resolved, so it acts on the upright picture.
    if (m_bFlippedX) {
        std::swap(bl, br);
        std::swap(tl, tr);
    }
    if (m_bFlippedY) {
        std::swap(bl, tl);
        std::swap(br, tr);
    }
    const Color4B color(state.color, state.opacity);
    // Corners and coordinates share one order: bottom left, bottom right, top left, top right.
    // Changing one array without the other would distort the picture.
    const Vec2 corners[4] = {Vec2(x0, y0), Vec2(x0 + w, y0), Vec2(x0, y0 + h), Vec2(x0 + w, y0 + h)};
    const UV uvs[4] = {bl, br, tl, tr};
    for (int i = 0; i < 4; ++i) {
        quad[i].pos = state.transform.apply(corners[i]);
        quad[i].color = color;
        quad[i].u = uvs[i].u;
        quad[i].v = uvs[i].v;
    }
    return true;
}

void Sprite::draw(DrawList& list, const VisitState& state) {
    // An empty region covers no pixels, so no quad is added to the list for it.
    if (!m_pTexture || m_rect.size.width <= 0.f || m_rect.size.height <= 0.f) return;
    Vertex quad[4];
    if (computeQuad(state, quad)) list.addQuad(m_pTexture, m_blendFunc, quad);
}

}  // namespace engine
