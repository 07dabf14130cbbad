#pragma once
// The draw list: what visiting a scene produces, in drawing order. A renderer
// backend (OpenGL when windowed, a counter when headless) consumes it. Nothing
// above this list knows about the GPU.
//
// Vertices are already in world (design) space: the renderer only maps the
// design space onto the window. Colours carry the node's displayed colour and
// opacity, not premultiplied; textures are straight alpha.

#include <cstdint>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class Texture2D;

// Blend factors, numerically the GL enums, so the backend passes them through.
namespace blend {
constexpr uint32_t ZERO = 0;
constexpr uint32_t ONE = 1;
constexpr uint32_t SRC_COLOR = 0x0300;
constexpr uint32_t ONE_MINUS_SRC_COLOR = 0x0301;
constexpr uint32_t SRC_ALPHA = 0x0302;
constexpr uint32_t ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr uint32_t DST_ALPHA = 0x0304;
constexpr uint32_t ONE_MINUS_DST_ALPHA = 0x0305;
constexpr uint32_t DST_COLOR = 0x0306;
constexpr uint32_t ONE_MINUS_DST_COLOR = 0x0307;
}  // namespace blend

struct BlendFunc {
    uint32_t src = blend::SRC_ALPHA;
    uint32_t dst = blend::ONE_MINUS_SRC_ALPHA;
    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }
    static const BlendFunc ALPHA;     // straight alpha (the default)
    static const BlendFunc ADDITIVE;  // SRC_ALPHA, ONE
};

struct Vertex {
    Vec2 pos;       // world (design) space
    Color4B color;  // tint and opacity
    float u = 0.f;  // texture coordinates, 0..1, v = 0 at the top row of the picture
    float v = 0.f;
};

struct DrawCommand {
    enum class Type : uint8_t {
        Triangles,             // indexed triangles (quads are two)
        StencilBegin,          // start writing the stencil mask (the clipping node's stencil follows)
        StencilContentBegin,   // mask written; clipped content follows
        StencilEnd,            // back to the enclosing clip state
    };
    Type type = Type::Triangles;
    Texture2D* texture = nullptr;  // null = untextured (solid colour)
    BlendFunc blendFunc;
    uint32_t firstVertex = 0;  // into DrawList::vertices()
    uint32_t vertexCount = 0;
    uint32_t firstIndex = 0;   // into DrawList::indices(), relative to firstVertex
    uint32_t indexCount = 0;
    float alphaThreshold = 1.f;  // stencil: fragments with alpha <= threshold are discarded (1 = none)
    bool inverted = false;       // stencil: draw content outside the mask
};

class DrawList {
public:
    void clear();

    // A textured (or solid, texture = null) quad; corners in order
    // bottom-left, bottom-right, top-left, top-right.
    void addQuad(Texture2D* texture, const BlendFunc& blend, const Vertex quad[4]);
    // Indexed triangles (skeleton meshes, particles batched by the caller).
    void addTriangles(Texture2D* texture, const BlendFunc& blend, const Vertex* vertices,
                      uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount);

    void beginStencil(float alphaThreshold, bool inverted);
    void beginStencilContent();
    // An end without a matching begin is dropped (and logged), so a backend
    // never sees an unbalanced list.
    void endStencil();
    // Stencil sections begun and not yet ended (0 when the list is balanced).
    int stencilDepth() const { return m_nStencilDepth; }

    // Room for `quads` more quads without reallocating (a frame's list is
    // rebuilt every frame; reusing its capacity keeps that cheap).
    void reserve(std::size_t quads);

    const std::vector<DrawCommand>& commands() const { return m_vCommands; }
    const std::vector<Vertex>& vertices() const { return m_vVertices; }
    const std::vector<uint16_t>& indices() const { return m_vIndices; }

    // Counts for statistics and headless tests.
    std::size_t triangleCommandCount() const;
    std::size_t quadCount() const { return m_uQuads; }

private:
    std::vector<DrawCommand> m_vCommands;
    std::vector<Vertex> m_vVertices;
    std::vector<uint16_t> m_vIndices;
    std::size_t m_uQuads = 0;
    int m_nStencilDepth = 0;
};

// A backend turns a finished draw list into pixels (or just counts it).
class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    // Called once per frame with the list of that frame.
    virtual void render(const DrawList& list) = 0;
    // Frame size in pixels (what the resolution policy fits the design space into).
    virtual Size getFrameSize() const = 0;
};

// Headless backend: remembers the counts of the last frame.
class CountingBackend : public RenderBackend {
public:
    explicit CountingBackend(Size frameSize) : m_frameSize(frameSize) {}
    void render(const DrawList& list) override;
    Size getFrameSize() const override { return m_frameSize; }
    std::size_t lastCommandCount() const { return m_uCommands; }
    std::size_t lastVertexCount() const { return m_uVertices; }
    std::size_t framesRendered() const { return m_uFrames; }

private:
    Size m_frameSize;
    std::size_t m_uCommands = 0;
    std::size_t m_uVertices = 0;
    std::size_t m_uFrames = 0;
};

}  // namespace engine
