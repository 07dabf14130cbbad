/*
 * Collects frame timings into a CSV report and into histograms of fixed size. beginFrame opens a
 * pending record, endFrame fills it, and the next beginFrame writes it, since a frame's interval
 * is known only once its successor starts. finish writes the last record and the summary. These
 * three do nothing without an open file. Nothing here is locked, so the calls must not overlap
 * between threads.
 */
#include "engine/platform/FrameStats.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/scene/Director.h"

namespace engine {
namespace {

constexpr double kBinSeconds = 10e-6;
// The bin vector has one entry more than this, because bin 0 is for zeros; index kBins also takes
// everything longer than 1 s.
constexpr std::size_t kBins = 100000;  // 1 s
constexpr uint64_t kRssEvery = 60;     // frames between two RSS samples

double ms(double seconds) {
    return seconds * 1e3;
}

}  // namespace

// ---- histogram ----------------------------------------------------------------

DurationHistogram::DurationHistogram() : m_vBins(kBins + 1, 0) {}

void DurationHistogram::add(double seconds) {
    // The negated test is true for NaN as well, which a plain "seconds < 0.0" would let through.
    if (!(seconds >= 0.0)) seconds = 0.0;  // NaN and clock hiccups count as 0
    // Bin b holds ((b-1) x 10 µs, b x 10 µs]; bin 0 holds exact zeros.
    const double bin = std::ceil(seconds / kBinSeconds);
    // The comparison is done in double before the cast, since converting a value too large for
    // size_t is undefined. A sample of 25 µs gives ceil(2.5), bin 3; one of 2 s goes to bin
    // 100000.
    const std::size_t b = bin >= static_cast<double>(kBins) ? kBins : static_cast<std::size_t>(bin);
    ++m_vBins[b];
    ++m_uCount;
    m_fSum += seconds;
    m_fMax = std::max(m_fMax, seconds);
}

double DurationHistogram::percentile(double q) const {
    if (m_uCount == 0) return 0.0;
    q = std::clamp(q, 0.0, 1.0);
    // Nearest rank: the k-th smallest sample, k = ceil(q n), at least 1.
    uint64_t rank = static_cast<uint64_t>(std::ceil(q * static_cast<double>(m_uCount)));
    // With q = 0 the rank comes out as 0 and is raised to 1, the smallest sample. Five samples at
    // q = 0.5 give ceil(2.5), the third smallest.
    rank = std::clamp<uint64_t>(rank, 1, m_uCount);
    uint64_t seen = 0;
    for (std::size_t b = 0; b < m_vBins.size(); ++b) {
        seen += m_vBins[b];
        // A bin only tells its upper edge, which can exceed every sample: if the largest was 25
        // µs, bin 3 would answer 30 µs, so the maximum caps it.
        if (seen >= rank) return b == kBins ? m_fMax : std::min(static_cast<double>(b) * kBinSeconds, m_fMax);
    }
    return m_fMax;
}

long residentKiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    // The second field of statm is the resident size in pages; the first is read only to get past
    // it. With 4096-byte pages, 500 pages make 2000 KiB.
    const int got = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    if (got != 2) return 0;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// ---- report -------------------------------------------------------------------

FrameStats::~FrameStats() {
    // Closes a report that finish() did not end; its pending frame and summary are then not
    // written.
    if (m_pFile) std::fclose(m_pFile);
}

bool FrameStats::open(const std::string& path, std::string* why) {
    // A running report is left untouched; finish() has to close it before another can be opened.
    if (m_pFile) {
        if (why) *why = "a report is already being written to " + m_sPath;
        return false;
    }
    m_pFile = std::fopen(path.c_str(), "w");
    if (!m_pFile) {
        if (why) *why = path + ": " + std::strerror(errno);
        return false;
    }
    m_sPath = path;
    std::fprintf(m_pFile,
                 "# frame statistics: one line per frame, times in ms (interval: to the next frame's start)\n"
                 "frame,start_ms,interval_ms,busy_ms,input_ms,tick_ms,drawlist_ms,tickdraw_cpu_ms,render_ms,"
                 "present_ms,"
                 "wait_ms,commands,quads,draw_calls,vertices,textures,texture_kib,rss_kib\n");
    return true;
}

void FrameStats::writeLine(const Pending& p, double interval) {
    const Frame& f = p.figures;
    // A negative interval means there is no next frame. The column then stays empty, so the line
    // keeps its number of fields.
    char intervalText[32] = "";
    if (interval >= 0.0) std::snprintf(intervalText, sizeof intervalText, "%.3f", ms(interval));
    std::fprintf(m_pFile, "%llu,%.3f,%s,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%u,%u,%u,%u,%u,%llu,%ld\n",
                 static_cast<unsigned long long>(p.frame), ms(p.start), intervalText, ms(f.busySeconds),
                 ms(p.input), ms(p.tick), ms(p.drawList), ms(p.tickDrawCpu), ms(p.render),
                 ms(f.presentSeconds), ms(f.waitSeconds), f.commands, f.quads, f.drawCalls, f.vertices,
                 f.textures, static_cast<unsigned long long>(f.textureBytes / 1024), p.rss);
}

void FrameStats::beginFrame(double now) {
    if (!m_pFile) return;
    // A frame that began but never ended is dropped without a line or an interval. Its number is
    // used again, because m_uFrames grows only in endFrame.
    if (m_bHavePending && m_pending.ended) {
        const double interval = now - m_pending.start;
        m_interval.add(interval);
        writeLine(m_pending, interval);
    }
    m_pending = Pending();
    m_pending.frame = m_uFrames + 1;
    m_pending.start = now;
    m_bHavePending = true;
}

void FrameStats::endFrame(const Director& director, const Frame& frame, double presentedAt) {
    // The check on ended keeps a repeated call from counting the same frame twice.
    if (!m_pFile || !m_bHavePending || m_pending.ended) return;
    ++m_uFrames;
    const Director::FrameTimes& t = director.getLastFrameTimes();
    m_pending.input = t.input;
    m_pending.tick = t.tick;
    m_pending.drawList = t.drawList;
    m_pending.render = t.render;
    m_pending.tickDrawCpu = t.tickAndDrawListCpu;
    m_pending.figures = frame;
    m_pending.ended = true;
    // Each sample opens and reads a /proc file, so it is taken at frames 1, 60, 120 and so on. The
    // frames between repeat the last value.
    if (m_uFrames == 1 || m_uFrames % kRssEvery == 0) {
        m_nRss = residentKiB();
        if (m_uFrames == 1) m_nRssFirst = m_nRss;
        m_nRssPeak = std::max(m_nRssPeak, m_nRss);
    }
    m_pending.rss = m_nRss;

    m_busy.add(frame.busySeconds);
    m_tickDraw.add(t.tick + t.drawList);
    m_tickDrawCpu.add(t.tickAndDrawListCpu);
    m_render.add(t.render);
    m_present.add(frame.presentSeconds);
    m_uDrawCallsSum += frame.drawCalls;
    m_uDrawCallsMax = std::max(m_uDrawCallsMax, frame.drawCalls);
    m_uTextureBytesPeak = std::max(m_uTextureBytesPeak, frame.textureBytes);
    m_uTextureBytesLast = frame.textureBytes;
    m_uTexturesLast = frame.textures;

    // Frames count from 1, so 0 can stand for "none yet" and the note is written once per object.
    // It comes before the frame's own line, which waits for the next beginFrame or finish.
    if (m_uFirstDrawn == 0 && frame.commands > 0) {
        m_uFirstDrawn = m_uFrames;
        std::fprintf(m_pFile, "# first drawn frame %llu presented at %.0f us since the epoch\n",
                     static_cast<unsigned long long>(m_uFrames), presentedAt * 1e6);
    }
}

std::vector<std::string> FrameStats::summary() const {
    std::vector<std::string> out;
    char line[256];
    // All lines are formatted in the one shared buffer, so each must be copied into out before the
    // next is built.
    auto figures = [&](const char* what, const DurationHistogram& h) {
        std::snprintf(line, sizeof line, "%s (ms): median %.2f, p99 %.2f, max %.2f over %llu frames", what,
                      ms(h.percentile(0.5)), ms(h.percentile(0.99)), ms(h.max()),
                      static_cast<unsigned long long>(h.count()));
        out.emplace_back(line);
    };
    std::snprintf(line, sizeof line, "%llu frames, the first drawn one is frame %llu",
                  static_cast<unsigned long long>(m_uFrames), static_cast<unsigned long long>(m_uFirstDrawn));
    out.emplace_back(line);
    figures("frame interval", m_interval);
    figures("frame busy", m_busy);
    figures("tick + draw list", m_tickDraw);
    figures("tick + draw list, CPU", m_tickDrawCpu);
    figures("render", m_render);
    figures("present", m_present);
    std::snprintf(line, sizeof line, "draw calls per frame: mean %.1f, max %u",
                  m_uFrames ? static_cast<double>(m_uDrawCallsSum) / static_cast<double>(m_uFrames) : 0.0,
                  m_uDrawCallsMax);
    out.emplace_back(line);
    std::snprintf(line, sizeof line, "texture memory: %.1f MiB in %u textures at the end, peak %.1f MiB",
                  static_cast<double>(m_uTextureBytesLast) / (1024.0 * 1024.0), m_uTexturesLast,
                  static_cast<double>(m_uTextureBytesPeak) / (1024.0 * 1024.0));
    out.emplace_back(line);
    std::snprintf(line, sizeof line,
                  "resident set: %.1f MiB at the first frame, %.1f MiB at the end, peak %.1f MiB",
                  m_nRssFirst / 1024.0, m_nRss / 1024.0, m_nRssPeak / 1024.0);
    out.emplace_back(line);
    return out;
}

void FrameStats::finish() {
    if (!m_pFile) return;
    // The last frame has no successor, so m_interval gets no sample for it, although m_busy
    // already has one.
    if (m_bHavePending && m_pending.ended) writeLine(m_pending, -1.0);
    m_bHavePending = false;
    // Sampled before summary() is called, so that its end and peak figures include this reading.
    m_nRss = residentKiB();
    m_nRssPeak = std::max(m_nRssPeak, m_nRss);
    const std::vector<std::string> lines = summary();
    for (const std::string& l : lines) {
        std::fprintf(m_pFile, "# %s\n", l.c_str());
        std::fprintf(stderr, "frame stats: %s\n", l.c_str());
    }
    // Buffered text may reach the disk only now, so a full disk can first show up as a failed
    // fclose.
    const bool ok = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    if (!ok) std::fprintf(stderr, "frame stats: cannot write %s\n", m_sPath.c_str());
}

}  // namespace engine
