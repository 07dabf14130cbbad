#pragma once
// The OpenGL renderer: turns each frame's DrawList into pixels.
//
// - Shaders are GLSL ES 1.00 and every call is core OpenGL ES 2.0, so the
//   same code runs on an ES 2.0 context (EGL, or SDL on X11) and on a desktop
//   context with the compatibility prelude.
// - Straight alpha all the way: textures are uploaded as they are (RGBA8,
//   not premultiplied) and the draw list's blend factors are used for colour
//   as given; alpha always accumulates as ONE, ONE_MINUS_SRC_ALPHA so the
//   framebuffer stays opaque where the background is.
// - Consecutive triangle commands with the same texture and blend factors are
//   one draw call (stencil markers always end a batch, so a batch never spans
//   a change of clipping state). Commands that cannot change a pixel (alpha 0
//   under straight or additive alpha, outside stencil masks) are dropped, and
//   opaque untextured ones are drawn without blending; both give the same
//   pixels as blending them would. Untextured commands use a colour-only
//   program; as stencil masks (which need the alpha test) they sample a 1x1
//   white texture.
// - A texture is uploaded the first time it is drawn and again whenever its
//   generation changes; the GL name lives in the texture's backend handle and
//   is deleted when the texture dies (or when this renderer goes away).
// - Clipping: every nesting level owns one stencil bit. The mask pass draws
//   the stencil with colour writes off and discards fragments whose alpha is
//   at or below the threshold (a threshold of 1 keeps the whole shape); the
//   content is drawn where every enclosing level's bit says "inside" (or
//   "outside" for an inverted level). Levels deeper than the stencil buffer
//   has bits are drawn unclipped, with a message.
// - World (design) coordinates are mapped through the Director's content
//   scale and viewport offset into the frame; the frame is fitted into the
//   target (letterboxed) when the target has another size, e.g. a fullscreen
//   window after start-up.
//
// Needs a current GL context on the calling thread for every call, including
// construction and destruction. One GL renderer at a time (the texture release
// hook is process-wide).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/render/DrawList.h"

namespace engine {

class Image;

class GlRenderer : public RenderBackend {
public:
    struct Stats {
        uint32_t drawCalls = 0;       // glDrawElements calls
        uint32_t vertices = 0;        // vertices submitted
        uint32_t triangles = 0;
        uint32_t textureUploads = 0;  // uploads (first or after a change)
        uint32_t stencilLevels = 0;   // deepest clipping nesting of the frame
        double submitSeconds = 0.0;   // CPU time spent in render()
    };

    GlRenderer();
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Compiles the shaders and makes the buffers. False (with the reason in
    // `why`) when the context cannot run them.
    bool init(std::string* why = nullptr);
    bool isReady() const { return m_uProgram != 0; }

    // The frame (what the resolution policy fits the design space into) and
    // the target it is drawn into, both in pixels. The target defaults to the
    // frame.
    void setFrameSize(const Size& frame);
    void setTargetSize(int width, int height);
    // Where the frame lands inside the target (x, y from the bottom left).
    void getFrameViewport(int& x, int& y, int& width, int& height) const;
    // The framebuffer object drawn into (0 = the window's).
    void setFramebuffer(unsigned int fbo) { m_uFramebuffer = fbo; }
    void setClearColor(const Color4B& color) { m_clearColor = color; }
    // Flush at the end of every frame: for targets that are never swapped
    // (offscreen), whose commands would otherwise pile up in the driver.
    void setFlushEachFrame(bool flush) { m_bFlushEachFrame = flush; }

    void render(const DrawList& list) override;
    Size getFrameSize() const override { return m_frameSize; }

    // The frame area of the current framebuffer, top row first, opaque.
    bool readPixels(Image& out) const;

    const Stats& getLastFrameStats() const { return m_stats; }
    uint64_t getFramesRendered() const { return m_uFrames; }
    // Textures with a live GL object, and the bytes their pictures take (RGBA8).
    std::size_t getUploadedTextureCount() const { return m_mTextures.size(); }
    uint64_t getTextureBytes() const { return m_uTextureBytes; }
    int getStencilBits() const { return m_nStencilBits; }
    const std::string& getRendererName() const { return m_sRendererName; }

private:
    struct TextureState {
        unsigned int name = 0;
        int width = 0;
        int height = 0;
        bool linear = true;
    };
    struct Op {
        enum class Kind : uint8_t { Draw, StencilBegin, StencilContent, StencilEnd } kind;
        Texture2D* texture = nullptr;
        BlendFunc blend;
        uint32_t firstVertex = 0;  // of the batch, into the list's vertices
        uint32_t firstIndex = 0;   // into m_vIndices (rebased to firstVertex)
        uint32_t indexCount = 0;
        float alphaThreshold = 1.f;
        bool inverted = false;
        bool opaque = false;  // untextured, fully opaque straight alpha: drawn without blending
    };
    struct ClipLevel {
        float alphaThreshold = 1.f;
        bool inverted = false;
        bool masking = true;   // drawing the mask (true) or the clipped content
        bool skipped = false;  // deeper than the stencil buffer has bits
    };

    void buildOps(const DrawList& list);
    bool isUntextured(const Texture2D* texture) const;
    unsigned int bindTexture(Texture2D* texture);
    void forgetTexture(Texture2D* texture);
    void applyClipState();
    void useProgram(bool masking, float threshold);

    Size m_frameSize{640.f, 960.f};
    int m_nTargetWidth = 640;
    int m_nTargetHeight = 960;
    unsigned int m_uFramebuffer = 0;
    Color4B m_clearColor{0, 0, 0, 255};

    unsigned int m_uProgram = 0;        // plain
    unsigned int m_uMaskProgram = 0;    // stencil mask: alpha test by discard
    unsigned int m_uSolidProgram = 0;   // untextured content
    int m_nSolidProjection = -1;
    bool m_bFlushEachFrame = false;
    int m_nProjection = -1, m_nMaskProjection = -1, m_nMaskThreshold = -1;
    int m_nSampler = -1, m_nMaskSampler = -1;
    unsigned int m_uVertexBuffer = 0;
    unsigned int m_uIndexBuffer = 0;
    unsigned int m_uWhiteTexture = 0;
    int m_nStencilBits = 0;
    int m_nMaxTextureSize = 2048;
    std::unordered_set<uint32_t> m_mTooLarge;  // texture ids already reported
    std::string m_sRendererName;

    std::unordered_map<Texture2D*, TextureState> m_mTextures;
    uint64_t m_uTextureBytes = 0;  // sum over m_mTextures of width x height x 4
    std::vector<Op> m_vOps;
    std::vector<uint16_t> m_vIndices;
    std::vector<ClipLevel> m_vClip;
    std::vector<bool> m_vMaskStack;  // buildOps: per open clipping level, still in its mask
    unsigned int m_uCurrentProgram = 0;
    float m_fCurrentThreshold = -2.f;

    Stats m_stats;
    uint64_t m_uFrames = 0;
};

}  // namespace engine
