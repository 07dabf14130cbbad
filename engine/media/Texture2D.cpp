/*
 * Builds textures from RGBA8 pixels held in memory and numbers each change of pixels so that a
 * backend can tell a stale upload. The copying init paths end in updateWithData, which replaces
 * size, pixels and generation together; the rvalue path does the same but takes over the image's
 * buffer. The process-wide counters are atomic, while a texture's own fields have no lock.
 */
#include "engine/media/Texture2D.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "engine/media/Image.h"

namespace engine {

namespace {
std::atomic<uint32_t> g_nextTextureId{1};
// The value used is the old counter plus one, so the first pixels get generation 2, which differs
// from both a fresh object's 1 and the initial uploaded generation 0.
std::atomic<uint64_t> g_nextGeneration{1};

Texture2D::ReleaseHook& releaseHook() {
    static Texture2D::ReleaseHook hook;
    return hook;
}
}  // namespace

Texture2D* Texture2D::createWithImage(const Image& image) {
    auto* t = new (std::nothrow) Texture2D();
    return autoreleaseIfInitialised(t, t && t->initWithImage(image));
}

Texture2D* Texture2D::createWithData(const uint8_t* rgba, int width, int height) {
    auto* t = new (std::nothrow) Texture2D();
    return autoreleaseIfInitialised(t, t && t->initWithData(rgba, width, height));
}

Texture2D::Texture2D() : m_uId(g_nextTextureId.fetch_add(1)) {}

Texture2D::~Texture2D() {
    // Runs in the destructor body, so the hook can still read the members, but it must not keep
    // the pointer.
    if (m_pBackendHandle && releaseHook()) releaseHook()(this);
}

void Texture2D::setBackendReleaseHook(ReleaseHook hook) { releaseHook() = std::move(hook); }

bool Texture2D::initWithImage(const Image& image) {
    if (image.isEmpty()) {
        std::fprintf(stderr, "texture: empty image\n");
        return false;
    }
    return initWithData(image.getData().data(), image.getWidth(), image.getHeight());
}

bool Texture2D::initWithImage(Image&& image) {
    if (image.isEmpty()) {
        std::fprintf(stderr, "texture: empty image\n");
        return false;
    }
    const int width = image.getWidth(), height = image.getHeight();
    std::vector<uint8_t>& pixels = image.getMutableData();
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height * 4)
        return initWithImage(static_cast<const Image&>(image));
    m_nWidth = width;
    m_nHeight = height;
    m_vPixels = std::move(pixels);
    pixels.clear();
    m_uGeneration = g_nextGeneration.fetch_add(1) + 1;
    return true;
}

bool Texture2D::initWithData(const uint8_t* rgba, int width, int height) {
    return updateWithData(rgba, width, height);
}

bool Texture2D::updateWithData(const uint8_t* rgba, int width, int height) {
    // Checked before anything is assigned, so a refused call leaves the old pixels and generation
    // in place. The buffer's length cannot be checked here: the caller must supply width * height
    // * 4 bytes.
    if (!rgba || width <= 0 || height <= 0) {
        std::fprintf(stderr, "texture: bad pixel data (%dx%d)\n", width, height);
        return false;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_vPixels.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
    m_uGeneration = g_nextGeneration.fetch_add(1) + 1;
    return true;
}

uint32_t Texture2D::getPixelRGBA(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
    const uint8_t* p = m_vPixels.data() + (static_cast<std::size_t>(y) * m_nWidth + x) * 4;
    // Bytes 11 22 33 44 (hex) give 0x11223344, whatever the machine's byte order.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint8_t Texture2D::getAlphaAt(int x, int y) const { return static_cast<uint8_t>(getPixelRGBA(x, y) & 0xff); }

}  // namespace engine
