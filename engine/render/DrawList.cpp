/*
 * Records a frame as one ordered command stream plus shared vertex and index arrays. Triangle
 * commands hold ranges into those arrays, while stencil commands are plain markers whose place in
 * the stream gives them their meaning, so the order of calls is the order of drawing.
 * CountingBackend draws nothing and only notes the sizes of a list.
 */
#include "engine/render/DrawList.h"

#include <cstdio>

namespace engine {

// Both scale the source by its alpha. At alpha 0.25, ALPHA keeps 75% of what is behind, while
// ADDITIVE keeps all of it and so only brightens.
const BlendFunc BlendFunc::ALPHA{blend::SRC_ALPHA, blend::ONE_MINUS_SRC_ALPHA};
const BlendFunc BlendFunc::ADDITIVE{blend::SRC_ALPHA, blend::ONE};

// The vectors keep their capacity, so refilling a list of similar size needs no new allocation.
void DrawList::clear() {
    m_vCommands.clear();
    m_vVertices.clear();
    m_vIndices.clear();
    m_uQuads = 0;
    m_nStencilDepth = 0;
}

// The count is in addition to what the list already holds.
void DrawList::reserve(std::size_t quads) {
    m_vCommands.reserve(m_vCommands.size() + quads);
    m_vVertices.reserve(m_vVertices.size() + quads * 4);
    m_vIndices.reserve(m_vIndices.size() + quads * 6);
}

void DrawList::addQuad(Texture2D* texture, const BlendFunc& blend, const Vertex quad[4]) {
    // Two triangles share the edge between corners 1 and 2; corners 0 and 3 lie opposite each
    // other.
    static const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};
    addTriangles(texture, blend, quad, 4, kQuadIndices, 6);
    ++m_uQuads;
}

void DrawList::addTriangles(Texture2D* texture, const BlendFunc& blend, const Vertex* vertices,
                            uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) {
    if (vertexCount == 0 || indexCount == 0) return;
    DrawCommand cmd;
    cmd.type = DrawCommand::Type::Triangles;
    cmd.texture = texture;
    cmd.blendFunc = blend;
    // Indices are stored as given, relative to firstVertex. A second quad gets firstVertex 4 and
    // firstIndex 6 but still indices 0..3, so 16 bits limit one command, not the whole list. The
    // input must not point into this list's own arrays, which may move while growing.
    cmd.firstVertex = static_cast<uint32_t>(m_vVertices.size());
    cmd.vertexCount = vertexCount;
    cmd.firstIndex = static_cast<uint32_t>(m_vIndices.size());
    cmd.indexCount = indexCount;
    m_vVertices.insert(m_vVertices.end(), vertices, vertices + vertexCount);
    m_vIndices.insert(m_vIndices.end(), indices, indices + indexCount);
    m_vCommands.push_back(cmd);
}

void DrawList::beginStencil(float alphaThreshold, bool inverted) {
    DrawCommand cmd;
    cmd.type = DrawCommand::Type::StencilBegin;
    cmd.alphaThreshold = alphaThreshold;
    cmd.inverted = inverted;
    m_vCommands.push_back(cmd);
    ++m_nStencilDepth;
}

void DrawList::beginStencilContent() {
    DrawCommand cmd;
    cmd.type = DrawCommand::Type::StencilContentBegin;
    m_vCommands.push_back(cmd);
}

void DrawList::endStencil() {
    // Dropping an unmatched end keeps the depth from going below zero and the stream from holding
    // more ends than begins.
    if (m_nStencilDepth == 0) {
        std::fprintf(stderr, "draw list: stencil end without a begin; dropped\n");
        return;
    }
    --m_nStencilDepth;
    DrawCommand cmd;
    cmd.type = DrawCommand::Type::StencilEnd;
    m_vCommands.push_back(cmd);
}

std::size_t DrawList::triangleCommandCount() const {
    std::size_t n = 0;
    for (const auto& c : m_vCommands)
        if (c.type == DrawCommand::Type::Triangles) ++n;
    return n;
}

// Commands and vertices describe the latest list only, stencil markers included; the frame count
// adds up over calls.
void CountingBackend::render(const DrawList& list) {
    m_uCommands = list.commands().size();
    m_uVertices = list.vertices().size();
    ++m_uFrames;
}

}  // namespace engine
