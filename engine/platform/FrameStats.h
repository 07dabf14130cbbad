#pragma once
// Frame statistics of a host run (opt-in: RIBBO_FRAME_STATS=FILE, the
// launcher's --frame-stats FILE): one line per frame into FILE with where the
// frame's time went, what it drew and the process's memory, and a summary at
// the end (into FILE as '#' lines and on stderr).
//
// Times per frame (milliseconds):
//   interval  from this frame's start to the next one's (what a player sees
//             as the frame rate; includes the host's pacing and its tasks)
//   busy      from the frame's start to the end of its present, without the
//             wait for the next frame's time
//   input, tick, drawlist, render   the Director's steps (Director::FrameTimes)
//   tickdraw_cpu                    this thread's CPU time in tick + draw list
//   present, wait                   the presentation's swap and pacing wait
// Counts: draw-list commands and quads, GPU draw calls and vertices, textures
// with a GPU object and their bytes (0 without a GPU renderer), and the
// resident set size (sampled every 60 frames).
//
// The first frame whose draw list holds anything is the first drawn frame:
// the file notes when it was presented (microseconds since the epoch), so a
// caller that noted its launch time has the start-up to the first picture.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace engine {

class Director;

// Durations in 10 µs bins up to 1 s (longer ones land in the last bin; the
// maximum is kept exactly), so percentiles of any number of frames take
// fixed memory.
class DurationHistogram {
public:
    DurationHistogram();
    void add(double seconds);
    uint64_t count() const { return m_uCount; }
    double max() const { return m_fMax; }
    double mean() const { return m_uCount ? m_fSum / static_cast<double>(m_uCount) : 0.0; }
    // The nearest-rank percentile (q in 0..1) to the bin: the upper edge of
    // the bin holding the ceil(q n)-th smallest sample, capped at the maximum
    // (the maximum itself for the last, open-ended bin); 0 without samples.
    double percentile(double q) const;

private:
    std::vector<uint32_t> m_vBins;
    uint64_t m_uCount = 0;
    double m_fSum = 0.0;
    double m_fMax = 0.0;
};

// Whole-process resident set size in KiB (0 when /proc cannot be read).
long residentKiB();

class FrameStats {
public:
    // What one frame measured, beyond the Director's own times.
    struct Frame {
        double busySeconds = 0.0;
        double presentSeconds = 0.0;
        double waitSeconds = 0.0;
        uint32_t commands = 0;
        uint32_t quads = 0;
        uint32_t drawCalls = 0;
        uint32_t vertices = 0;
        uint32_t textures = 0;
        uint64_t textureBytes = 0;
    };

    ~FrameStats();
    // Starts a report into `path`. False (with the reason) when it cannot be written.
    bool open(const std::string& path, std::string* why = nullptr);
    bool isOpen() const { return m_pFile != nullptr; }
    // A frame starts now (steady clock, seconds): closes the previous
    // frame's interval and writes its line.
    void beginFrame(double now);
    // The frame that began last ended its work (before any pacing wait).
    // `director` gives the step times.
    void endFrame(const Director& director, const Frame& frame, double presentedAt);
    // Writes the last frame's line and the summary, prints the summary and
    // closes the file.
    void finish();

    const DurationHistogram& intervals() const { return m_interval; }
    const DurationHistogram& busy() const { return m_busy; }
    const DurationHistogram& tickAndDrawList() const { return m_tickDraw; }
    const DurationHistogram& tickAndDrawListCpu() const { return m_tickDrawCpu; }
    uint64_t frames() const { return m_uFrames; }
    // The first frame with something in its draw list (0 = none yet).
    uint64_t firstDrawnFrame() const { return m_uFirstDrawn; }
    // The summary lines as finish() writes them (without the '#').
    std::vector<std::string> summary() const;

private:
    struct Pending {
        uint64_t frame = 0;
        double start = 0.0;
        double input = 0, tick = 0, drawList = 0, render = 0, tickDrawCpu = 0;
        Frame figures;
        long rss = 0;
        bool ended = false;
    };
    void writeLine(const Pending& p, double interval);

    FILE* m_pFile = nullptr;
    std::string m_sPath;
    Pending m_pending;
    bool m_bHavePending = false;
    uint64_t m_uFrames = 0;
    uint64_t m_uFirstDrawn = 0;
    long m_nRss = 0;
    long m_nRssFirst = 0;
    long m_nRssPeak = 0;
    DurationHistogram m_interval, m_busy, m_tickDraw, m_tickDrawCpu, m_render, m_present;
    uint64_t m_uDrawCallsSum = 0;
    uint32_t m_uDrawCallsMax = 0;
    uint64_t m_uTextureBytesPeak = 0;
    uint64_t m_uTextureBytesLast = 0;
    uint32_t m_uTexturesLast = 0;
};

}  // namespace engine
