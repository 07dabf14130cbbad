#pragma once
// A texture: RGBA8 straight-alpha pixels kept in memory, rows top to bottom.
// Headless runs only read the pixels; a GPU backend uploads them on first use
// and keeps its own object in the backend handle, uploading again when the
// generation changes. Sizes are in pixels, which are also design units.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {

class Image;

class Texture2D : public Ref {
public:
    // Auto-released; null when the image is empty.
    static Texture2D* createWithImage(const Image& image);
    static Texture2D* createWithData(const uint8_t* rgba, int width, int height);

    Texture2D();
    ~Texture2D() override;

    bool initWithImage(const Image& image);
    // Takes the image's pixels without copying them; the image is left empty.
    bool initWithImage(Image&& image);
    bool initWithData(const uint8_t* rgba, int width, int height);

    int getPixelsWide() const { return m_nWidth; }
    int getPixelsHigh() const { return m_nHeight; }
    Size getContentSize() const { return Size(static_cast<float>(m_nWidth), static_cast<float>(m_nHeight)); }
    const std::vector<uint8_t>& getPixels() const { return m_vPixels; }
    // Alpha at pixel (x, y), y = 0 the top row; 0 outside.
    uint8_t getAlphaAt(int x, int y) const;
    uint32_t getPixelRGBA(int x, int y) const;  // 0xRRGGBBAA, 0 outside
    // Straight alpha: colours are not multiplied by alpha.
    bool hasPremultipliedAlpha() const { return false; }

    // Replaces the pixels (same or new size) and bumps the generation.
    bool updateWithData(const uint8_t* rgba, int width, int height);
    // Process-unique, never 0, never reused.
    uint32_t getId() const { return m_uId; }
    // Changes whenever the pixels change; the backend re-uploads when it differs
    // from what it uploaded.
    uint64_t getGeneration() const { return m_uGeneration; }

    // Smooth (linear) or pixel-exact (nearest) sampling; a hint for the backend.
    void setAntiAlias(bool linear) { m_bAntiAlias = linear; }
    bool isAntiAlias() const { return m_bAntiAlias; }

    // Backend slot. The backend sets it after uploading; the texture never
    // touches it except to hand it to the release hook when it dies.
    void setBackendHandle(void* handle) { m_pBackendHandle = handle; }
    void* getBackendHandle() const { return m_pBackendHandle; }
    uint64_t getUploadedGeneration() const { return m_uUploadedGeneration; }
    void setUploadedGeneration(uint64_t g) { m_uUploadedGeneration = g; }
    // Called (main thread) with each dying texture that has a backend handle.
    using ReleaseHook = std::function<void(Texture2D*)>;
    static void setBackendReleaseHook(ReleaseHook hook);

    // The cache key (resolved full path) when the texture came from a file;
    // empty otherwise.
    const std::string& getPath() const { return m_sPath; }
    void setPath(const std::string& path) { m_sPath = path; }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::vector<uint8_t> m_vPixels;
    uint32_t m_uId = 0;
    uint64_t m_uGeneration = 1;
    uint64_t m_uUploadedGeneration = 0;
    bool m_bAntiAlias = true;
    void* m_pBackendHandle = nullptr;
    std::string m_sPath;
};

}  // namespace engine
