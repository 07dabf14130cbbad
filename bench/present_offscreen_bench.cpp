// Offscreen frames of the engine's sample scene (as `--headless --frames N
// --screenshot F` draws them), against a minimal SDL_Renderer program drawing
// the same quads into an offscreen window on the same GL driver.
//
// Prints, from one run:
//  - resident memory after 300 and after 6,000 offscreen frames, and the ratio
//    (goal: within 1.10);
//  - time per frame of the engine (the whole frame: tick, draw list, GL
//    submission, the rasteriser's work) and of the SDL_Renderer peer (clear,
//    the same quads with the same colours and picture, present), measured in
//    interleaved blocks that each end waiting for the rasteriser, and the
//    ratio (goal: within 1.2).
//
//   ribbo_bench_present_offscreen [--frames F] [--blocks B]
//
// Needs no display: EGL on Mesa's surfaceless platform for the engine, SDL's
// "offscreen" video driver for the peer (falling back to SDL's software
// renderer, which the output then names).
#include <GLES2/gl2.h>
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/media/Texture2D.h"
#include "engine/platform/AppHost.h"
#include "engine/present/DesktopPresentation.h"
#include "engine/present/OffscreenContext.h"
#include "engine/render/DrawList.h"
#include "engine/sample/SampleScene.h"
#include "engine/scene/Director.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The peer: the recorded frame's triangles in SDL's vertex form (pixels, y
// down), one geometry call per command, pictures as SDL textures.
class SdlPeer {
public:
    bool open(int width, int height, const DrawList& list, std::string& kind) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            m_pWindow = SDL_CreateWindow("peer", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            if (m_pWindow) m_pRenderer = SDL_CreateRenderer(m_pWindow, -1, SDL_RENDERER_ACCELERATED);
        }
        if (!m_pRenderer) {
            std::fprintf(stderr, "peer: no accelerated offscreen renderer (%s); using the software one\n",
                         SDL_GetError());
            m_pSurface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
            m_pRenderer = m_pSurface ? SDL_CreateSoftwareRenderer(m_pSurface) : nullptr;
            if (!m_pRenderer) return false;
        }
        SDL_SetRenderDrawBlendMode(m_pRenderer, SDL_BLENDMODE_BLEND);  // the quads carry straight alpha
        SDL_RendererInfo info;
        SDL_GetRendererInfo(m_pRenderer, &info);
        kind = info.name;
        m_bGl = std::strncmp(info.name, "opengl", 6) == 0;

        Director* director = Director::getInstance();
        const float scale = director->getContentScale();
        const Vec2 offset = director->getViewportOffset();
        const auto& vertices = list.vertices();
        const auto& indices = list.indices();
        for (const DrawCommand& c : list.commands()) {
            if (c.type != DrawCommand::Type::Triangles || c.indexCount == 0) continue;
            Batch b;
            b.texture = c.texture ? textureFor(c.texture) : nullptr;
            for (uint32_t i = 0; i < c.vertexCount; ++i) {
                const Vertex& v = vertices[c.firstVertex + i];
                SDL_Vertex s;
                s.position.x = v.pos.x * scale + offset.x;
                s.position.y = static_cast<float>(height) - (v.pos.y * scale + offset.y);
                s.color = SDL_Color{v.color.r, v.color.g, v.color.b, v.color.a};
                s.tex_coord.x = v.u;
                s.tex_coord.y = v.v;
                b.vertices.push_back(s);
            }
            for (uint32_t i = 0; i < c.indexCount; ++i) b.indices.push_back(indices[c.firstIndex + i]);
            m_vBatches.push_back(std::move(b));
        }
        return true;
    }
    void frame() {
        SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
        SDL_RenderClear(m_pRenderer);
        for (const Batch& b : m_vBatches)
            SDL_RenderGeometry(m_pRenderer, b.texture, b.vertices.data(), static_cast<int>(b.vertices.size()),
                               b.indices.data(), static_cast<int>(b.indices.size()));
        SDL_RenderPresent(m_pRenderer);
    }
    void finish() {
        SDL_RenderFlush(m_pRenderer);
        if (m_bGl) glFinish();
    }
    // The engine's context becomes current next: SDL must make its own current
    // again before drawing.
    void yieldContext() {
        if (m_bGl) SDL_GL_MakeCurrent(m_pWindow, nullptr);
    }
    std::size_t quads() const {
        std::size_t n = 0;
        for (const Batch& b : m_vBatches) n += b.indices.size() / 6;
        return n;
    }

private:
    struct Batch {
        SDL_Texture* texture = nullptr;
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
    };
    SDL_Texture* textureFor(Texture2D* t) {
        auto it = m_mTextures.find(t);
        if (it != m_mTextures.end()) return it->second;
        SDL_Texture* tex = SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                             t->getPixelsWide(), t->getPixelsHigh());
        if (tex) {
            SDL_UpdateTexture(tex, nullptr, t->getPixels().data(), t->getPixelsWide() * 4);
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        }
        m_mTextures[t] = tex;
        return tex;
    }

    SDL_Window* m_pWindow = nullptr;
    SDL_Surface* m_pSurface = nullptr;
    SDL_Renderer* m_pRenderer = nullptr;
    bool m_bGl = false;
    std::vector<Batch> m_vBatches;
    std::unordered_map<Texture2D*, SDL_Texture*> m_mTextures;
};

}  // namespace

int main(int argc, char** argv) {
    int blockFrames = 100, blocks = 15;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            blockFrames = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--blocks") && i + 1 < argc) {
            blocks = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--frames F] [--blocks B]\n", argv[0]);
            return 2;
        }
    }
    HostConfig config;
    config.bHeadless = true;
    config.sAssetRoot = RIBBO_ASSET_DIR;
    config.sScreenshotPath = "/tmp/ribbo_offscreen_bench.png";  // asks for the offscreen renderer
    config.nScreenshotFrame = 1L << 40;    // never reached
    installDesktopPresentation();
    sample::runSampleScene();
    if (!AppHost::init(config)) return 1;
    auto* offscreen = dynamic_cast<OffscreenRenderer*>(AppHost::presentation());
    if (!offscreen) {
        std::fprintf(stderr, "bench: no offscreen renderer\n");
        return 1;
    }
    const int width = offscreen->context().getWidth(), height = offscreen->context().getHeight();
    std::printf("offscreen %dx%d, %s\n", width, height, offscreen->renderer().getRendererName().c_str());

    // Memory: 300 frames, then on to 6,000.
    long frames = 0;
    auto runTo = [&](long target) {
        for (; frames < target; ++frames) AppHost::frame();
        glFinish();
    };
    runTo(300);
    const long rss300 = residentKilobytes();
    runTo(6000);
    const long rss6000 = residentKilobytes();
    std::printf("resident memory: %ld KB after 300 frames, %ld KB after 6000 (ratio %.3f, goal <= 1.10)\n", rss300,
                rss6000, static_cast<double>(rss6000) / static_cast<double>(rss300));

    // The peer draws what the engine's last frame drew.
    SdlPeer peer;
    std::string peerKind;
    if (!peer.open(width, height, Director::getInstance()->getLastDrawList(), peerKind)) {
        std::fprintf(stderr, "bench: no SDL renderer: %s\n", SDL_GetError());
        return 1;
    }
    std::printf("peer: SDL_Renderer \"%s\", %zu quads a frame\n", peerKind.c_str(), peer.quads());

    // Each block pair gives one ratio; the median resists the bursts of load
    // a shared machine adds to either side.
    std::vector<double> engineBlocks, peerBlocks, ratios;
    for (int b = 0; b < blocks; ++b) {
        peer.yieldContext();
        offscreen->context().makeCurrent();
        auto t0 = Clock::now();
        for (int i = 0; i < blockFrames; ++i) AppHost::frame();
        glFinish();
        engineBlocks.push_back(seconds(t0) / blockFrames * 1e3);

        t0 = Clock::now();
        for (int i = 0; i < blockFrames; ++i) peer.frame();
        peer.finish();
        peerBlocks.push_back(seconds(t0) / blockFrames * 1e3);
        ratios.push_back(engineBlocks.back() / peerBlocks.back());
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const auto range = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("per frame (median of %d blocks of %d): engine %.3f ms (%u draw calls), SDL_Renderer peer %.3f ms; "
                "ratio %.2f (blocks %.2f..%.2f; goal <= 1.2)\n",
                blocks, blockFrames, median(engineBlocks), offscreen->renderer().getLastFrameStats().drawCalls,
                median(peerBlocks), median(ratios), *range.first, *range.second);
    peer.yieldContext();
    offscreen->context().makeCurrent();
    AppHost::exit();
    return 0;
}
