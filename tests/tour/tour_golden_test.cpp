// The screen tour against its golden pictures: the shipped launcher's
// --tour, headless and offscreen, at 640 x 960 and at a tall 640 x 1136 frame
// (the field is 640 wide: the taller frame shows a taller visible area). Every
// picture the tour names must be written at the frame's size and match its
// golden picture, stored at half size (each 2 x 2 block averaged), within the
// tolerance of the engine's golden tests; a second tour of the same build must
// write the very same pictures; a tour that cannot reach a screen fails.
//
// To regenerate on purpose: RIBBO_UPDATE_GOLDEN=1 tour_golden_test (the
// script tests/present/update_golden.sh does it with the engine's), then look
// at the pictures and commit them. A failing comparison writes the half-size
// picture and a difference picture into the test's working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/media/Image.h"
#include "game/tour/ScreenTour.h"
#include "golden_compare.h"

using engine::Image;

namespace {

struct FrameSize {
    int width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

std::string goldenPath(const FrameSize& size, const std::string& picture) {
    return std::string(RIBBO_TEST_DATA_DIR) + "/tour/golden/" + size.name() + "/" + picture + ".png";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each 2 x 2 block averaged (rounded): the golden pictures' size.
Image halved(const Image& full) {
    const int w = full.getWidth() / 2, h = full.getHeight() / 2;
    const auto& src = full.getData();
    std::vector<uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += src[((static_cast<std::size_t>(2 * y + dy) * full.getWidth()) + 2 * x + dx) * 4 + c];
                out[(static_cast<std::size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
    Image small;
    small.initWithRawData(out.data(), w, h);
    return small;
}

struct TourRun {
    std::string folder;  // the pictures
    std::string log;     // the launcher's output
    int status = -1;
};

std::string tempFolder(const std::string& name) {
    return ::testing::TempDir() + "ribbo_tour_" + std::to_string(getpid()) + "_" + name;
}

// Runs the launcher's tour with the pictures into `base`/pictures and the
// stored progress in `data`.
TourRun runTourIn(const FrameSize& size, const std::string& base, const std::string& data) {
    TourRun run;
    run.folder = base + "/pictures";
    const std::string logPath = base + "/log.txt";
    const std::string cmd = "rm -rf '" + base + "' && mkdir -p '" + base + "' && '" RIBBO_LAUNCHER "' --tour '" +
                            run.folder + "' --width " + std::to_string(size.width) + " --height " +
                            std::to_string(size.height) + " --lang zh_CN --data '" + data + "' > '" + logPath +
                            "' 2>&1";
    const int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.log = readFile(logPath);
    return run;
}

// A tour in a folder of its own, from a fresh data folder.
TourRun runTour(const FrameSize& size, int number) {
    const std::string base = tempFolder(size.name() + "_" + std::to_string(number));
    return runTourIn(size, base, base + "/data");
}

// One tour per size and number, shared by the tests of this process.
const TourRun& tour(const FrameSize& size, int number) {
    static std::map<std::string, TourRun> runs;
    const std::string key = size.name() + "#" + std::to_string(number);
    auto it = runs.find(key);
    if (it == runs.end()) it = runs.emplace(key, runTour(size, number)).first;
    return it->second;
}

class TourGoldenTest : public ::testing::TestWithParam<FrameSize> {};

TEST_P(TourGoldenTest, EveryScreenIsReachedAndMatchesItsGoldenPicture) {
    const FrameSize size = GetParam();
    const TourRun& run = tour(size, 1);
    ASSERT_EQ(run.status, 0) << "the tour failed:\n" << run.log;
    EXPECT_EQ(run.log.find("tour: FAILED"), std::string::npos) << run.log;
    const bool update = std::getenv("RIBBO_UPDATE_GOLDEN") != nullptr;
    for (const std::string& name : tour::pictureNames()) {
        SCOPED_TRACE(name);
        Image full;
        ASSERT_TRUE(full.initWithImageFile(run.folder + "/" + name + ".png")) << "the tour wrote no " << name;
        ASSERT_EQ(full.getWidth(), size.width);
        ASSERT_EQ(full.getHeight(), size.height);
        const Image got = halved(full);
        if (update) {
            const std::string path = goldenPath(size, name);
            const std::string dir = path.substr(0, path.rfind('/'));
            ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
            ASSERT_TRUE(got.saveToFile(path)) << path;
            std::printf("wrote %s\n", path.c_str());
            continue;
        }
        Image want;
        ASSERT_TRUE(want.initWithImageFile(goldenPath(size, name)))
            << "missing golden picture " << goldenPath(size, name) << " (RIBBO_UPDATE_GOLDEN=1 makes it)";
        Image diff;
        const golden::Difference d = golden::compare(got, want, &diff);
        ASSERT_FALSE(d.sizeDiffers);
        const bool ok = golden::withinTolerance(d);
        const std::string out = size.name() + "_" + name;
        if (!ok) {
            got.saveToFile(out + ".got.png");
            diff.saveToFile(out + ".diff.png");
        }
        EXPECT_TRUE(ok) << name << " at " << size.name() << ": " << d.pixelsOff << " pixels off (allowed "
                        << golden::allowedPixelsOff(d) << "), mean difference " << d.meanAbs << "; wrote " << out
                        << ".got.png and " << out << ".diff.png";
    }
}

TEST_P(TourGoldenTest, TwoToursOfTheSameBuildWriteTheSamePictures) {
    const FrameSize size = GetParam();
    const TourRun& first = tour(size, 1);
    const TourRun& second = tour(size, 2);
    ASSERT_EQ(first.status, 0) << first.log;
    ASSERT_EQ(second.status, 0) << second.log;
    for (const std::string& name : tour::pictureNames()) {
        Image a, b;
        ASSERT_TRUE(a.initWithImageFile(first.folder + "/" + name + ".png")) << name;
        ASSERT_TRUE(b.initWithImageFile(second.folder + "/" + name + ".png")) << name;
        ASSERT_EQ(a.getWidth(), b.getWidth()) << name;
        ASSERT_EQ(a.getHeight(), b.getHeight()) << name;
        EXPECT_TRUE(a.getData() == b.getData()) << name << " differs between two tours";
    }
}

// The tour needs a first start (the guide shows only then): on the progress
// of a finished tour it cannot reach the guide, and must say so and fail
// rather than write a partial set of pictures and succeed.
TEST(TourFailure, AScreenNotReachedEndsTheTourWithAFailure) {
    const FrameSize size{640, 960};
    const std::string data = tempFolder("stored_progress");
    std::system(("rm -rf '" + data + "'").c_str());
    const TourRun first = runTourIn(size, tempFolder("first_start"), data);
    ASSERT_EQ(first.status, 0) << first.log;
    const TourRun again = runTourIn(size, tempFolder("second_start"), data);
    EXPECT_EQ(again.status, 1) << again.log;
    EXPECT_NE(again.log.find("tour: FAILED: \"guide\" not reached"), std::string::npos) << again.log;
    EXPECT_EQ(again.log.find("tour: 15 pictures written"), std::string::npos) << again.log;
}

INSTANTIATE_TEST_SUITE_P(Frames, TourGoldenTest, ::testing::Values(FrameSize{640, 960}, FrameSize{640, 1136}),
                         [](const ::testing::TestParamInfo<FrameSize>& info) { return "f" + info.param.name(); });

}  // namespace
