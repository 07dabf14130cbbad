/*
 * Draws a DrawList with OpenGL ES 2.0 calls. init() builds the programs, buffers and white texture
 * once. Each render() then has buildOps() reduce the list to batches and clipping markers, uploads
 * vertices and indices in one go, and walks the ops in order. Clipping markers change m_vClip,
 * from which applyClipState() derives stencil state and program; draw ops bind their texture
 * through bindTexture(), which uploads stale pictures on the way. The current program and mask
 * threshold are cached in members, so code that switches programs has to keep those caches in
 * step.
 */
#include "engine/present/GlRenderer.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/media/Image.h"
#include "engine/media/Texture2D.h"
#include "engine/scene/Director.h"

namespace engine {
namespace {

// Every program gets the same attribute slots in link(), so render() can switch programs without
// setting the vertex pointers again.
constexpr GLuint kPosition = 0;
constexpr GLuint kColor = 1;
constexpr GLuint kTexCoord = 2;
// uint16 indices: a batch spans at most this many vertices.
constexpr uint32_t kMaxBatchVertices = 65536;

// u_projection packs a scale in xy and an offset in zw, which is all a 2D mapping needs; render()
// computes it once per frame for all three programs.
const char* kVertexShader = R"(
attribute vec2 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform vec4 u_projection;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
    gl_Position = vec4(a_position * u_projection.xy + u_projection.zw, 0.0, 1.0);
    v_color = a_color;
    v_texCoord = a_texCoord;
}
)";

// Texture and vertex colour are multiplied, so a white texel leaves the vertex colour as it is.
// That is why the 1x1 white texture can stand in for a missing picture.
const char* kFragmentShader = R"(
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = texture2D(u_texture, v_texCoord) * v_color;
}
)";

// Untextured commands (coloured quads): no sampling at all.
const char* kSolidFragmentShader = R"(
varying lowp vec4 v_color;
void main() {
    gl_FragColor = v_color;
}
)";

// A discarded fragment writes no stencil either, so the mask takes the shape of the picture's
// alpha rather than that of its quad. The comparison includes equality: at threshold 0, fully
// clear pixels are cut away.
const char* kMaskFragmentShader = R"(
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform mediump float u_alphaThreshold;
void main() {
    lowp vec4 c = texture2D(u_texture, v_texCoord) * v_color;
    if (c.a <= u_alphaThreshold) discard;
    gl_FragColor = c;
}
)";

// Returns 0 on failure, with the driver's log in `why` if the caller gave one; the failed shader
// is already deleted then. On success the caller owns the shader.
GLuint compile(GLenum kind, const std::string& source, std::string* why) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        if (why) *why = std::string("shader does not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The prelude goes in front of both sources because #version has to come before any other shader
// code. Each failure path deletes what was made so far, so a return of 0 leaves nothing for the
// caller to free.
GLuint link(const std::string& prelude, const char* vs, const char* fsPrelude, const char* fs, std::string* why) {
    GLuint v = compile(GL_VERTEX_SHADER, prelude + vs, why);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, prelude + fsPrelude + fs, why);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    // Attribute locations take effect at link time, so these calls must come before glLinkProgram.
    // The solid program shares the vertex shader and its slots.
    glBindAttribLocation(p, kPosition, "a_position");
    glBindAttribLocation(p, kColor, "a_color");
    glBindAttribLocation(p, kTexCoord, "a_texCoord");
    glLinkProgram(p);
    // The shaders are still attached, so this only marks them: GL frees them together with the
    // program. Neither path below has to think of them again.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        if (why) *why = std::string("shaders do not link: ") + log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace

// No GL object is made here; isReady() stays false, and render() draws nothing, until init()
// succeeds.
GlRenderer::GlRenderer() = default;

// The release hook goes first because it captures this renderer: a texture dying later must not
// call into a destroyed object. The names are tested for 0 since init() may have failed or never
// run.
GlRenderer::~GlRenderer() {
    Texture2D::setBackendReleaseHook(nullptr);
    // Textures outlive the context: make them upload again into the next one.
    for (auto& entry : m_mTextures) {
        // Both fields describe an object in this context. Left in place, they would make the
        // texture look uploaded to the next renderer.
        entry.first->setBackendHandle(nullptr);
        entry.first->setUploadedGeneration(0);
        glDeleteTextures(1, &entry.second.name);
    }
    m_mTextures.clear();
    m_uTextureBytes = 0;
    if (m_uWhiteTexture) glDeleteTextures(1, &m_uWhiteTexture);
    if (m_uVertexBuffer) glDeleteBuffers(1, &m_uVertexBuffer);
    if (m_uIndexBuffer) glDeleteBuffers(1, &m_uIndexBuffer);
    if (m_uProgram) glDeleteProgram(m_uProgram);
    if (m_uMaskProgram) glDeleteProgram(m_uMaskProgram);
    if (m_uSolidProgram) glDeleteProgram(m_uSolidProgram);
}

// Call setFramebuffer() before this when drawing offscreen: the stencil bits are counted on the
// framebuffer set at this moment and are not queried again by render().
bool GlRenderer::init(std::string* why) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString returns null when no context is current, which makes this the earliest point to
    // stop with a readable reason.
    if (!version) {
        if (why) *why = "no current GL context";
        return false;
    }
    m_sRendererName = std::string(renderer ? renderer : "?") + " / " + version;
    // ES contexts are required to start their version string with "OpenGL ES", nine characters; a
    // desktop one starts with the number.
    const bool es = std::strncmp(version, "OpenGL ES", 9) == 0;
    // The same GLSL ES 1.00 text on a desktop context: 1.20 without precision.
    const std::string prelude =
        es ? "#version 100\n" : "#version 120\n#define lowp\n#define mediump\n#define highp\n";
    const char* fsPrelude = es ? "precision mediump float;\n" : "";
    m_uProgram = link(prelude, kVertexShader, fsPrelude, kFragmentShader, why);
    if (!m_uProgram) return false;
    m_uMaskProgram = link(prelude, kVertexShader, fsPrelude, kMaskFragmentShader, why);
    if (!m_uMaskProgram) {
        // isReady() looks at m_uProgram alone, so a later failure has to take it back to 0.
        // Otherwise render() would run with half the programs.
        glDeleteProgram(m_uProgram);
        m_uProgram = 0;
        return false;
    }
    m_uSolidProgram = link(prelude, kVertexShader, fsPrelude, kSolidFragmentShader, why);
    if (!m_uSolidProgram) {
        glDeleteProgram(m_uProgram);
        glDeleteProgram(m_uMaskProgram);
        m_uProgram = m_uMaskProgram = 0;
        return false;
    }
    // Uniform locations belong to one program and are known only after linking, so the same name
    // is looked up separately in each.
    m_nSolidProjection = glGetUniformLocation(m_uSolidProgram, "u_projection");
    m_nProjection = glGetUniformLocation(m_uProgram, "u_projection");
    m_nSampler = glGetUniformLocation(m_uProgram, "u_texture");
    m_nMaskProjection = glGetUniformLocation(m_uMaskProgram, "u_projection");
    m_nMaskSampler = glGetUniformLocation(m_uMaskProgram, "u_texture");
    m_nMaskThreshold = glGetUniformLocation(m_uMaskProgram, "u_alphaThreshold");

    glGenBuffers(1, &m_uVertexBuffer);
    glGenBuffers(1, &m_uIndexBuffer);
    // A single opaque white texel. The filters must be set because GL's default minifying filter
    // expects mipmaps, and without them the texture would be incomplete and sample as black.
    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &m_uWhiteTexture);
    glBindTexture(GL_TEXTURE_2D, m_uWhiteTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_nMaxTextureSize);
    // GL_STENCIL_BITS is answered for the bound framebuffer, hence the bind first.
    glBindFramebuffer(GL_FRAMEBUFFER, m_uFramebuffer);
    glGetIntegerv(GL_STENCIL_BITS, &m_nStencilBits);
    if (m_nStencilBits <= 0) std::fprintf(stderr, "gl renderer: no stencil buffer; clipping nodes draw unclipped\n");
    // One bit serves one nesting level, so this is also the clipping depth. With 0 bits every
    // level is skipped and its content drawn unclipped.
    m_nStencilBits = std::clamp(m_nStencilBits, 0, 8);

    // Lets a dying texture release its GL name and its share of m_uTextureBytes. The captured
    // pointer is valid until the destructor clears the hook.
    Texture2D::setBackendReleaseHook([this](Texture2D* t) { forgetTexture(t); });
    return true;
}

void GlRenderer::setFrameSize(const Size& frame) {
    m_frameSize = frame;
}

// At least one pixel each way, so a minimised window's 0x0 never yields an empty viewport.
void GlRenderer::setTargetSize(int width, int height) {
    m_nTargetWidth = std::max(1, width);
    m_nTargetHeight = std::max(1, height);
}

// The smaller of the two ratios keeps the whole frame visible, and the rest is split into equal
// bars. A 640x960 frame in a 1920x1080 target gives min(3, 1.125) = 1.125, so 720x1080 at x = 600,
// y = 0.
void GlRenderer::getFrameViewport(int& x, int& y, int& width, int& height) const {
    const float fw = std::max(1.f, m_frameSize.width), fh = std::max(1.f, m_frameSize.height);
    const float s = std::min(m_nTargetWidth / fw, m_nTargetHeight / fh);
    // Adding 0.5 rounds to the nearest pixel, where a plain cast could lose one to float error.
    width = std::max(1, static_cast<int>(fw * s + 0.5f));
    height = std::max(1, static_cast<int>(fh * s + 0.5f));
    x = (m_nTargetWidth - width) / 2;
    y = (m_nTargetHeight - height) / 2;
}

// Reached through the release hook. A texture that was never drawn has no entry and is left alone.
void GlRenderer::forgetTexture(Texture2D* texture) {
    auto it = m_mTextures.find(texture);
    if (it == m_mTextures.end()) return;
    glDeleteTextures(1, &it->second.name);
    // Takes off exactly what bindTexture() added for the last uploaded size, and must run before
    // erase() invalidates the iterator.
    m_uTextureBytes -= static_cast<uint64_t>(it->second.width) * it->second.height * 4;
    m_mTextures.erase(it);
    texture->setBackendHandle(nullptr);
}

// A texture object without pixels counts as untextured too. One that is too large for the GPU does
// not: it keeps the textured program and gets the white texture in bindTexture().
bool GlRenderer::isUntextured(const Texture2D* texture) const {
    return !texture || texture->getPixels().empty();
}

// Leaves the right GL texture bound to the active unit, creating it, setting its filter and
// uploading its pixels only as needed. Returns the bound name.
unsigned int GlRenderer::bindTexture(Texture2D* texture) {
    if (!texture || texture->getPixels().empty()) {
        glBindTexture(GL_TEXTURE_2D, m_uWhiteTexture);
        return m_uWhiteTexture;
    }
    // Such a texture gets no entry in m_mTextures, so it costs no GL memory. insert() reports true
    // only for a new id, which limits the message to one per texture rather than one per draw.
    if (texture->getPixelsWide() > m_nMaxTextureSize || texture->getPixelsHigh() > m_nMaxTextureSize) {
        // The GPU cannot hold it: the quads stay visible as their colour.
        if (m_mTooLarge.insert(texture->getId()).second)
            std::fprintf(stderr, "gl renderer: texture %dx%d is larger than the GPU's %d; drawn untextured\n",
                         texture->getPixelsWide(), texture->getPixelsHigh(), m_nMaxTextureSize);
        glBindTexture(GL_TEXTURE_2D, m_uWhiteTexture);
        return m_uWhiteTexture;
    }
    auto it = m_mTextures.find(texture);
    if (it == m_mTextures.end()) {
        // The fresh state has width and height 0, so the first upload of a real picture takes the
        // glTexImage2D path that allocates storage.
        TextureState st;
        glGenTextures(1, &st.name);
        glBindTexture(GL_TEXTURE_2D, st.name);
        // ES 2.0 samples textures whose sides are not powers of two only with edge clamping and
        // without mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        st.linear = !texture->isAntiAlias();  // forces the filter to be set below
        it = m_mTextures.emplace(texture, st).first;
        texture->setBackendHandle(reinterpret_cast<void*>(static_cast<uintptr_t>(st.name)));
        texture->setUploadedGeneration(0);
    } else {
        glBindTexture(GL_TEXTURE_2D, it->second.name);
    }
    // A reference into the map, so the size and filter changes below are remembered for the next
    // bind.
    TextureState& st = it->second;
    // Filters are stored in the texture object, so they are sent only when the texture's setting
    // differs from the last one applied.
    if (st.linear != texture->isAntiAlias()) {
        st.linear = texture->isAntiAlias();
        const GLint filter = st.linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    // The generation is compared for inequality, so several edits between two draws cost one
    // upload.
    if (texture->getUploadedGeneration() != texture->getGeneration()) {
        const int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
        // Rows are read as tightly packed. The setting is context-wide, so a value left by other
        // code is overridden here.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // An unchanged size reuses the existing storage; a new size needs it allocated again.
        if (w == st.width && h == st.height) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texture->getPixels().data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texture->getPixels().data());
            // The new size is added before the old is taken off, so the unsigned sum never dips
            // below zero. Growing from 64x64 to 128x64 adds 32768 and removes 16384.
            m_uTextureBytes += static_cast<uint64_t>(w) * h * 4;
            m_uTextureBytes -= static_cast<uint64_t>(st.width) * st.height * 4;
            st.width = w;
            st.height = h;
        }
        texture->setUploadedGeneration(texture->getGeneration());
        ++m_stats.textureUploads;
    }
    return st.name;
}

// Turns commands into ops without touching GL. Order is kept, since later commands paint over
// earlier ones; only neighbours are merged.
void GlRenderer::buildOps(const DrawList& list) {
    m_vOps.clear();
    m_vIndices.clear();
    m_vIndices.reserve(list.indices().size());
    const auto& indices = list.indices();
    const auto& vertices = list.vertices();
    // Points into m_vOps, which may move when it grows. It is therefore cleared or set anew around
    // every push_back.
    Op* open = nullptr;  // the batch still accepting commands
    m_vMaskStack.clear();  // per clipping level: still drawing its mask
    for (const DrawCommand& c : list.commands()) {
        // A level begins in its mask, switches to content, then goes. Markers without an open
        // level are ignored here, and render() tolerates them as well.
        if (c.type == DrawCommand::Type::StencilBegin) m_vMaskStack.push_back(true);
        if (c.type == DrawCommand::Type::StencilContentBegin && !m_vMaskStack.empty()) m_vMaskStack.back() = false;
        if (c.type == DrawCommand::Type::StencilEnd && !m_vMaskStack.empty()) m_vMaskStack.pop_back();
        if (c.type != DrawCommand::Type::Triangles) {
            Op op;
            op.kind = c.type == DrawCommand::Type::StencilBegin          ? Op::Kind::StencilBegin
                      : c.type == DrawCommand::Type::StencilContentBegin ? Op::Kind::StencilContent
                                                                         : Op::Kind::StencilEnd;
            op.alphaThreshold = c.alphaThreshold;
            op.inverted = c.inverted;
            m_vOps.push_back(op);
            open = nullptr;
            continue;
        }
        // Besides having nothing to draw, an empty command would make vertexCount - 1 below wrap
        // around to a huge number.
        if (c.indexCount == 0 || c.vertexCount == 0) continue;
        bool opaque = false;
        // Mask commands are exempt from the shortcuts because they write stencil, not colour: at
        // threshold 1 even an alpha of 0 marks its pixels.
        const bool inMask = !m_vMaskStack.empty() && m_vMaskStack.back();
        if (!inMask && c.blendFunc.src == GL_SRC_ALPHA &&
            (c.blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA || c.blendFunc.dst == GL_ONE)) {
            // Colour scaled by an alpha of 0 over a kept destination (colour
            // and alpha): nothing changes, so nothing is drawn. A fully opaque
            // untextured command under straight alpha replaces the destination
            // exactly (alpha ONE, ONE_MINUS_SRC_ALPHA gives 255): no blending.
            bool allClear = true, allOpaque = true;
            // Alpha is interpolated between vertices, so the whole command is clear or opaque only
            // if every vertex is. A quad with alphas 255, 255, 255, 254 still blends.
            for (uint32_t i = 0; i < c.vertexCount; ++i) {
                const uint8_t a = vertices[c.firstVertex + i].color.a;
                allClear = allClear && a == 0;
                allOpaque = allOpaque && a == 255;
            }
            if (allClear) continue;
            // Additive blending is left out because it keeps the destination even at full alpha.
            // Textured commands are left out because the picture may bring its own transparency.
            opaque = allOpaque && c.blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA && isUntextured(c.texture);
        }
        // The span is counted from the batch's first vertex to the command's last. For a batch
        // starting at 1000, a command of 600 vertices at 66000 gives 65600, above 65536, and
        // starts a new batch.
        if (open && (open->texture != c.texture || open->blend != c.blendFunc || open->opaque != opaque ||
                     c.firstVertex + c.vertexCount - open->firstVertex > kMaxBatchVertices))
            open = nullptr;
        if (!open) {
            Op op;
            op.kind = Op::Kind::Draw;
            op.texture = c.texture;
            op.blend = c.blendFunc;
            op.opaque = opaque;
            op.firstVertex = c.firstVertex;
            // Indices are appended in draw order, so a batch is one unbroken range starting here.
            op.firstIndex = static_cast<uint32_t>(m_vIndices.size());
            m_vOps.push_back(op);
            open = &m_vOps.back();
        }
        // Shifts the command's own indices to the batch's start. In a batch from vertex 100, a
        // command at 104 has base 4, so its index 2 is stored as 6 and reads vertex 106.
        const uint32_t base = c.firstVertex - open->firstVertex;
        for (uint32_t i = 0; i < c.indexCount; ++i) {
            const uint32_t idx = indices[c.firstIndex + i];
            // Indices past the command's own vertices would read another
            // command's: drop the triangle list's remainder instead.
            m_vIndices.push_back(static_cast<uint16_t>(base + std::min<uint32_t>(idx, c.vertexCount - 1)));
        }
        // The clamp replaces indices and removes none, so the full count is added: in a command of
        // four vertices, index 7 becomes 3.
        open->indexCount += c.indexCount;
    }
}

// Chooses between the mask and the textured program; the solid one is chosen later, per draw.
// glUniform1f acts on the current program, so the switch has to come before the threshold.
void GlRenderer::useProgram(bool masking, float threshold) {
    const GLuint program = masking ? m_uMaskProgram : m_uProgram;
    if (program != m_uCurrentProgram) {
        glUseProgram(program);
        m_uCurrentProgram = program;
    }
    // A program keeps its uniform values while another is in use, so the cached threshold stays
    // true across switches.
    if (masking && threshold != m_fCurrentThreshold) {
        // Threshold 1 keeps the whole shape: nothing is discarded.
        glUniform1f(m_nMaskThreshold, threshold >= 1.f ? -1.f : threshold);
        m_fCurrentThreshold = threshold;
    }
}

// Recomputes the whole stencil state from m_vClip, so popping a level restores its parent. With an
// outer normal level and an inner inverted one, both in content, mask is 3 and ref is 1: the outer
// bit must be set and the inner one clear.
void GlRenderer::applyClipState() {
    // The innermost level decides whether we draw a mask or content.
    int bitsUsed = 0;
    GLuint ref = 0, mask = 0;
    for (std::size_t i = 0; i < m_vClip.size(); ++i) {
        if (m_vClip[i].skipped) continue;
        // Bits are handed out in nesting order to levels that are not skipped. render() numbers
        // them the same way with activeLevels, and the two must agree or a level would clear
        // another's bit.
        const GLuint bit = 1u << bitsUsed++;
        // A level still drawing its mask takes no part in the test yet.
        if (m_vClip[i].masking) continue;
        mask |= bit;
        if (!m_vClip[i].inverted) ref |= bit;
    }
    // Skipped levels are passed over, so their content is drawn under the state of the nearest
    // level that has a bit.
    const ClipLevel* top = nullptr;
    GLuint topBit = 0;
    for (std::size_t i = m_vClip.size(); i-- > 0;) {
        if (!m_vClip[i].skipped) {
            top = &m_vClip[i];
            int n = 0;
            for (std::size_t j = 0; j < i; ++j)
                if (!m_vClip[j].skipped) ++n;
            topBit = 1u << n;
            break;
        }
    }
    // Covers both no clipping at all and nothing but skipped levels.
    if (!top) {
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        useProgram(false, 1.f);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    if (top->masking) {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // Only this level's bit can be written, so the masks of enclosing levels survive. Every
        // fragment that is not discarded sets it; the enclosing levels are tested later, with the
        // content.
        glStencilMask(topBit);
        glStencilFunc(GL_ALWAYS, topBit, topBit);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        useProgram(true, top->alphaThreshold);
    } else {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Content must not alter the stencil, or later content in the same level would be clipped
        // differently.
        glStencilMask(0);
        glStencilFunc(GL_EQUAL, ref, mask);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        useProgram(false, 1.f);
    }
}

// Draws one frame. GL state it depends on is set outright at the start, since other code may have
// used the context between frames.
void GlRenderer::render(const DrawList& list) {
    const auto started = std::chrono::steady_clock::now();
    // Reset before the readiness check, so a call that draws nothing reports zeros and not the
    // previous frame.
    m_stats = Stats();
    if (!isReady()) return;

    buildOps(list);

    glBindFramebuffer(GL_FRAMEBUFFER, m_uFramebuffer);
    glViewport(0, 0, m_nTargetWidth, m_nTargetHeight);
    // glClear obeys the scissor and the colour mask but not the viewport. With both opened, the
    // letterbox bars get the clear colour too.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xff);
    glClearColor(m_clearColor.r / 255.f, m_clearColor.g / 255.f, m_clearColor.b / 255.f, m_clearColor.a / 255.f);
    // The stencil needs no clearing here: every clipping level clears its
    // own bit before drawing its mask.
    glClear(GL_COLOR_BUFFER_BIT);
    int vx, vy, vw, vh;
    getFrameViewport(vx, vy, vw, vh);
    // From here on drawing is confined to the frame; clip space -1 to 1 covers it exactly.
    glViewport(vx, vy, vw, vh);

    // World -> frame pixels through the resolution policy, then -> clip space.
    Director* director = Director::getInstance();
    const float scale = director->getContentScale();
    const Vec2 offset = director->getViewportOffset();
    const float fw = std::max(1.f, m_frameSize.width), fh = std::max(1.f, m_frameSize.height);
    // Maps 0 to -1 and the frame's far edge to 1. With scale 2, offset 0 and a 640 pixel wide
    // frame the x factor is 0.00625, so world x 160 lands at 0, the centre, and 320 at 1.
    const float projection[4] = {2.f * scale / fw, 2.f * scale / fh, 2.f * offset.x / fw - 1.f,
                                 2.f * offset.y / fh - 1.f};
    // Uniforms are set on the program in use, so each one is made current in turn. m_uProgram
    // comes last to match the cache set below.
    glUseProgram(m_uMaskProgram);
    glUniform4fv(m_nMaskProjection, 1, projection);
    glUniform1i(m_nMaskSampler, 0);
    glUseProgram(m_uSolidProgram);
    glUniform4fv(m_nSolidProjection, 1, projection);
    glUseProgram(m_uProgram);
    glUniform4fv(m_nProjection, 1, projection);
    glUniform1i(m_nSampler, 0);
    m_uCurrentProgram = m_uProgram;
    // Differs from any ordinary alpha threshold, so the first mask of the frame sends its own.
    m_fCurrentThreshold = -2.f;
    glActiveTexture(GL_TEXTURE0);

    const auto& vertices = list.vertices();
    // All vertices go up in one buffer, and batches select their part by offset. The index buffer
    // below stays bound too, which makes the pointer arguments of the draw calls byte offsets.
    glBindBuffer(GL_ARRAY_BUFFER, m_uVertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                 vertices.empty() ? nullptr : vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_uIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_vIndices.size() * sizeof(uint16_t)),
                 m_vIndices.empty() ? nullptr : m_vIndices.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(kPosition);
    glEnableVertexAttribArray(kColor);
    glEnableVertexAttribArray(kTexCoord);
    glEnable(GL_BLEND);
    bool blending = true;

    m_vClip.clear();
    bool warnedDepth = false;
    // Impossible values, so the first draw op always sets its blend factors and vertex pointers.
    BlendFunc currentBlend{0xffffffffu, 0xffffffffu};
    uint32_t currentBase = 0xffffffffu;
    // Counts only levels that own a stencil bit, so it is also the number of the next free bit.
    int activeLevels = 0;
    for (const Op& op : m_vOps) {
        switch (op.kind) {
            case Op::Kind::StencilBegin: {
                ClipLevel level;
                level.alphaThreshold = op.alphaThreshold;
                level.inverted = op.inverted;
                // With 8 bits the ninth nested level is skipped, and so is anything nested inside
                // it, because activeLevels does not grow.
                level.skipped = activeLevels >= m_nStencilBits;
                if (level.skipped && !warnedDepth) {
                    std::fprintf(stderr, "gl renderer: clipping nested deeper than %d levels drawn unclipped\n",
                                 m_nStencilBits);
                    warnedDepth = true;
                }
                if (!level.skipped) {
                    // Clear this level's bit before the mask is drawn.
                    const GLuint bit = 1u << activeLevels;
                    // glClear honours the stencil mask, so only this bit is wiped and enclosing
                    // masks stay. Sibling levels reuse the same bit, which is why it may hold an
                    // old mask.
                    glStencilMask(bit);
                    glClear(GL_STENCIL_BUFFER_BIT);
                    ++activeLevels;
                }
                m_vClip.push_back(level);
                // Measures the nesting the list asked for, skipped levels included.
                m_stats.stencilLevels = std::max<uint32_t>(m_stats.stencilLevels, static_cast<uint32_t>(m_vClip.size()));
                applyClipState();
                break;
            }
            case Op::Kind::StencilContent:
                if (!m_vClip.empty()) m_vClip.back().masking = false;
                applyClipState();
                break;
            case Op::Kind::StencilEnd:
                if (!m_vClip.empty()) {
                    // Must mirror the increment at the level's start; a skipped level never took a
                    // bit to give back.
                    if (!m_vClip.back().skipped) --activeLevels;
                    m_vClip.pop_back();
                }
                applyClipState();
                break;
            case Op::Kind::Draw: {
                // A skipped level's mask is not drawn at all.
                if (!m_vClip.empty() && m_vClip.back().skipped && m_vClip.back().masking) break;
                // Content drawn without a picture skips sampling; masks keep
                // the textured program, whose alpha test they need.
                const bool masking = m_uCurrentProgram == m_uMaskProgram;  // as the clip state chose
                // A picture that exists but is too large is not solid; it takes the other branch
                // and samples white.
                const bool solid = !masking && isUntextured(op.texture);
                if (solid) {
                    if (m_uCurrentProgram != m_uSolidProgram) {
                        glUseProgram(m_uSolidProgram);
                        m_uCurrentProgram = m_uSolidProgram;
                    }
                } else {
                    if (!masking && m_uCurrentProgram != m_uProgram) {
                        glUseProgram(m_uProgram);
                        m_uCurrentProgram = m_uProgram;
                    }
                    bindTexture(op.texture);
                }
                // Equality means the GL state is wrong for this op: opaque while blending is on,
                // or not opaque while it is off.
                if (op.opaque == blending) {
                    if (op.opaque)
                        glDisable(GL_BLEND);
                    else
                        glEnable(GL_BLEND);
                    blending = !op.opaque;
                }
                if (op.blend != currentBlend) {
                    // Alpha has its own factors. A source alpha of 128 over 255 gives 128 + 255 *
                    // 127/255 = 255, so an opaque background stays opaque.
                    glBlendFuncSeparate(op.blend.src, op.blend.dst, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                    currentBlend = op.blend;
                }
                // ES 2.0 has no base vertex for indexed draws, so the attribute pointers are moved
                // to the batch's first vertex instead. This is what lets 16-bit indices reach any
                // part of a large buffer.
                if (op.firstVertex != currentBase) {
                    const char* base = reinterpret_cast<const char*>(static_cast<uintptr_t>(op.firstVertex) *
                                                                     sizeof(Vertex));
                    glVertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                          base + offsetof(Vertex, pos));
                    glVertexAttribPointer(kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                          base + offsetof(Vertex, color));
                    glVertexAttribPointer(kTexCoord, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                          base + offsetof(Vertex, u));
                    currentBase = op.firstVertex;
                }
                // The last argument is a byte offset into the index buffer: a firstIndex of 6
                // becomes 12.
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(op.indexCount), GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(op.firstIndex) * sizeof(uint16_t)));
                ++m_stats.drawCalls;
                m_stats.triangles += op.indexCount / 3;
                break;
            }
        }
    }
    // Unbalanced markers could leave clipping active, so the masks are opened again for whoever
    // draws or clears next.
    m_vClip.clear();
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xff);
    m_stats.vertices = static_cast<uint32_t>(vertices.size());
    // Offscreen nothing swaps: without a flush the driver keeps queueing
    // frames (and their buffers) for ever.
    if (m_bFlushEachFrame) glFlush();
    ++m_uFrames;
    // Covers building and submitting only; the GPU may still be working on the frame.
    m_stats.submitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Reads just the frame's area, without letterbox bars. It waits for the GPU to finish the drawing,
// so it is costly within a running frame loop.
bool GlRenderer::readPixels(Image& out) const {
    if (!isReady()) return false;
    int vx, vy, vw, vh;
    getFrameViewport(vx, vy, vw, vh);
    std::vector<uint8_t> pixels(static_cast<std::size_t>(vw) * vh * 4);
    // GL errors stay queued until fetched. Old ones are drained first so that the check after
    // glReadPixels judges this read alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_uFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(vx, vy, vw, vh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (glGetError() != GL_NO_ERROR) return false;
    // GL rows run bottom to top; pictures top to bottom.
    std::vector<uint8_t> flipped(pixels.size());
    const std::size_t row = static_cast<std::size_t>(vw) * 4;
    // With four rows, output row 0 comes from GL row 3 and row 3 from row 0.
    for (int y = 0; y < vh; ++y)
        std::memcpy(&flipped[static_cast<std::size_t>(y) * row], &pixels[static_cast<std::size_t>(vh - 1 - y) * row],
                    row);
    // Every fourth byte from index 3 is an alpha; it is forced to opaque whatever the framebuffer
    // held.
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    return out.initWithRawData(flipped.data(), vw, vh);
}

}  // namespace engine
