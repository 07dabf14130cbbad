// The host's frame statistics: the percentiles its summary prints, and the
// report a headless host run writes with RIBBO_FRAME_STATS (one line per
// frame with the Director's step times in the right columns, the first drawn
// frame, the summary).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/AppHost.h"
#include "engine/platform/FrameStats.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

// Samples go into 10 microsecond bins and a percentile is answered with the upper edge of the bin
// holding the nearest rank. For {0.0161234, 0.02} at q 0.5 the rank is 1, and 16123.4 us rounds up
// to 16130 us, so 0.01613 is expected. A sample already on an edge, such as 0.00731, comes back
// unchanged.
TEST(DurationHistogram, PercentilesAreNearestRankToTheTenMicrosecondBin) {
    struct Case {
        const char* what;
        std::vector<double> samples;  // seconds
        double q;
        double expected;
    };
    std::vector<double> oneToHundredMs;
    for (int i = 1; i <= 100; ++i) oneToHundredMs.push_back(i * 1e-3);
    // 999 samples of 4 ms and one of 250 ms: p99 asks for rank 990 and still gets 4 ms, and of the
    // quantiles tried only q 1.0 reaches rank 1000 and the spike.
    std::vector<double> spike(999, 0.004);
    spike.push_back(0.250);
    const std::vector<Case> cases = {
        {"empty", {}, 0.5, 0.0},
        {"one sample", {0.00731}, 0.99, 0.00731},
        {"median of 1..100 ms", oneToHundredMs, 0.5, 0.050},
        {"p99 of 1..100 ms", oneToHundredMs, 0.99, 0.099},
        {"max of 1..100 ms", oneToHundredMs, 1.0, 0.100},
        {"lowest of 1..100 ms", oneToHundredMs, 0.0, 0.001},
        {"a single spike in 1,000 stays out of p99", spike, 0.99, 0.004},
        {"a single spike in 1,000 is the max", spike, 1.0, 0.250},
        {"rounds up to the bin edge", {0.0161234, 0.02}, 0.5, 0.01613},
        {"beyond the last bin: the exact maximum", {0.2, 2.5}, 1.0, 2.5},
        {"negative and NaN count as zero", {-1.0, std::nan("")}, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DurationHistogram h;
        for (double s : c.samples) h.add(s);
        // Negative, NaN and past-the-last-bin samples are counted too, so the ranks are taken over
        // everything that was added.
        EXPECT_EQ(h.count(), c.samples.size());
        // The tolerance is far below one bin, so an answer that is off by a single bin fails.
        EXPECT_NEAR(h.percentile(c.q), c.expected, 1e-9);
    }
}

// Cuts a report line at its commas and keeps empty cells, so that a cell's index matches its
// column in the header. An empty line gives no cells.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) out.push_back(cell);
    // getline yields nothing after a final comma: "a,b," would give two cells, and this adds the
    // empty third.
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

// Busy for `ms` milliseconds on this thread (a sleep could be longer).
void spin(double ms) {
    // The steady clock cannot be set back or forward, so the wait lasts at least the given time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(ms);
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Points the host's report at a scratch folder through the environment. The variable belongs to
// the whole process and has to be set before AppHost::init, so SetUp sets it and TearDown removes
// it for the tests that follow.
class FrameStatsReport : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        m_dir = fs::path(::testing::TempDir()) / ("ribbo_frame_stats_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_path = (m_dir / "frames.csv").string();
        ::setenv("RIBBO_FRAME_STATS", m_path.c_str(), 1);
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body early, so the host is ended here as well. After a
        // test that already called exit this is a second call, which has to stay harmless.
        AppHost::exit();
        AppHost::setLaunchHandler(nullptr);
        ::unsetenv("RIBBO_FRAME_STATS");
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    HostConfig config() const {
        HostConfig c;
        c.sAssetRoot = m_dir.string();
        c.sDataDir = (m_dir / "data").string();
        c.bHeadless = true;
        return c;
    }
    fs::path m_dir;
    std::string m_path;
};

// A colour block whose drawing costs 2 ms in the frames the Director counts
// as 4, 8, 12, ...
class SlowBlock : public LayerColor {
public:
    ENGINE_CREATE_FUNC(SlowBlock)
    bool init() override { return initWithColor(Color4B(200, 10, 10, 255), 100.f, 100.f); }
    // The wait happens inside draw, so its 2 ms must show up in the draw list column and not in
    // the tick column. A hidden block is not drawn and costs nothing.
    void draw(DrawList& list, const VisitState& state) override {
        LayerColor::draw(list, state);
        if (Director::getInstance()->getTotalFrames() % 4 == 0) spin(2.0);
    }
};

TEST_F(FrameStatsReport, AHostRunWritesOneLinePerFrameWithTheStepsWhereTheyHappen) {
    // The scene draws nothing until its update has run once; the update
    // costs 3 ms in the frames the Director counts as 3, 6, 9, ...
    static std::vector<uint64_t> s_slowTicks;
    // A static outlives the test, so frames recorded by an earlier repetition in the same process
    // are dropped first.
    s_slowTicks.clear();
    AppHost::setLaunchHandler([] {
        Scene* scene = Scene::create();
        SlowBlock* block = SlowBlock::create();
        block->setVisible(false);
        scene->addChild(block);
        Director::getInstance()->getScheduler()->scheduleUpdate(scene, 0, [block](float) {
            block->setVisible(true);
            const uint64_t frame = Director::getInstance()->getTotalFrames();
            if (frame % 3 == 0) {
                spin(3.0);
                // Records the frames that really were slowed, so the check below does not have to
                // assume when the first update runs.
                s_slowTicks.push_back(frame);
            }
        });
        Director::getInstance()->runWithScene(scene);
        return true;
    });
    ASSERT_TRUE(AppHost::init(config()));
    constexpr int kFrames = 12;
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(AppHost::frame());
    // Ends the run before the report is read, since the summary and the last row, with its empty
    // interval, are expected in the file.
    AppHost::exit();

    std::ifstream in(m_path);
    ASSERT_TRUE(in) << m_path;
    std::string line;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> notes;
    while (std::getline(in, line)) {
        // Notes may stand anywhere in the report; the first line without a leading # is the header
        // and the rest are frames.
        if (line.rfind("#", 0) == 0)
            notes.push_back(line);
        else if (header.empty())
            header = split(line);
        else
            rows.push_back(split(line));
    }
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFrames));
    // Finds columns by their header name, so their order may change. An unknown name is reported
    // as a failure and yields index 0, which keeps the later lookups in range.
    auto col = [&](const std::string& name) {
        for (std::size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return i;
        ADD_FAILURE() << "no column " << name;
        return std::size_t{0};
    };
    const std::size_t frame = col("frame"), interval = col("interval_ms"), busy = col("busy_ms"),
                      tick = col("tick_ms"), drawlist = col("drawlist_ms"), cpu = col("tickdraw_cpu_ms"),
                      commands = col("commands"), rss = col("rss_kib");
    // Zero means no drawn frame yet, which is unambiguous because the report numbers its frames
    // from 1.
    std::size_t firstWithCommands = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("frame " + std::to_string(r + 1));
        ASSERT_EQ(rows[r].size(), header.size());
        const uint64_t n = std::stoul(rows[r][frame]);
        EXPECT_EQ(n, r + 1);
        const double t = std::stod(rows[r][tick]), d = std::stod(rows[r][drawlist]);
        // Each step in its own column, and both inside the frame's busy time;
        // one thread's CPU time in them cannot exceed their wall time (within
        // the columns' rounding to 1 us and the clock reads between them).
        constexpr double kSlack = 0.02;
        EXPECT_LE(t + d, std::stod(rows[r][busy]) + kSlack);
        EXPECT_LE(std::stod(rows[r][cpu]), t + d + kSlack);
        const bool slowTick = std::find(s_slowTicks.begin(), s_slowTicks.end(), n) != s_slowTicks.end();
        if (slowTick) {
            // Only a lower bound: spin guarantees 3 ms, but a loaded machine may take longer.
            EXPECT_GE(t, 3.0);
        }
        const bool drawn = rows[r][commands] != "0";
        if (drawn && firstWithCommands == 0) firstWithCommands = n;
        if (drawn && n % 4 == 0) {
            EXPECT_GE(d, 2.0);
        }
        if (r + 1 < rows.size()) {
            // The interval runs from one frame's start to the next one's, so it covers at least
            // the busy time.
            EXPECT_GE(std::stod(rows[r][interval]), std::stod(rows[r][busy]) - kSlack);
        } else {
            EXPECT_EQ(rows[r][interval], "") << "the last frame has no next start";
        }
        EXPECT_GT(std::stol(rows[r][rss]), 0);
    }
    // Without enough slowed frames the tick check above would pass without testing anything.
    // Twelve frames hold four multiples of 3.
    EXPECT_GE(s_slowTicks.size(), 3u);
    ASSERT_GT(firstWithCommands, 1u) << "the block is hidden until the update ran";

    bool firstDrawn = false, summary = false;
    for (const std::string& n : notes) {
        // A match at position 0 is a prefix test, and the text after the number stops frame 2 from
        // matching 20.
        if (n.rfind("# first drawn frame " + std::to_string(firstWithCommands) + " presented at ", 0) == 0)
            firstDrawn = true;
        if (n.find("tick + draw list (ms): median") != std::string::npos) summary = true;
    }
    EXPECT_TRUE(firstDrawn);
    EXPECT_TRUE(summary);
}

// The folder "missing" is never created, so the report cannot be opened. The host must still start
// and run frames, with the Director's time measuring left off.
TEST_F(FrameStatsReport, AnUnwritableReportLeavesTheRunGoing) {
    ::setenv("RIBBO_FRAME_STATS", (m_dir / "missing" / "frames.csv").c_str(), 1);
    AppHost::setLaunchHandler([] {
        Director::getInstance()->runWithScene(Scene::create());
        return true;
    });
    ASSERT_TRUE(AppHost::init(config()));
    EXPECT_FALSE(Director::getInstance()->isMeasuringFrameTimes());
    EXPECT_TRUE(AppHost::frame());
}

}  // namespace
