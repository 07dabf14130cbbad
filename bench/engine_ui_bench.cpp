// UI figures:
// - LayoutLoad60: load and parse a 60-widget layout from disk (file read, JSON
//   parse, widget tree with pictures from the texture cache, 16 texts
//   rasterised with the CJK font), the tree released after each run.
// - LayoutParse60: the same from text already in memory.
// - LabelNewScore: re-rendering a 30 px outlined score label to a new number,
//   as the HUD does when the score changes; LabelSameScore: setting the same
//   string again (the per-frame HUD refresh).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/label/Label.h"
#include "engine/media/Image.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"

using namespace engine;

namespace {

// Writes a folder with pictures, a linked font and a layout of 60 widgets, then times building
// that layout and changing the text of labels. setUp has to run before the benchmarks, as it
// creates the files, sets the resolution and resource root, and fills g_sLayoutText. That string
// is also what the layout file contains, so the disk and memory benchmarks build the same tree. No
// main loop runs here, so each layout pass drains the autorelease pool itself to release its
// widgets.
const char* const kFont = "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf";
std::string g_sDir = "/tmp/ribbo_ui_bench";
std::string g_sLayoutText;

void writePicture(const std::string& name, int w, int h) {
    std::vector<uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    // The byte pattern repeats every 256 bytes, that is every 64 pixels, and varies alpha along
    // with the colours.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    Image image;
    image.initWithRawData(rgba.data(), w, h);
    image.saveToFile(g_sDir + "/" + name);
}

// 60 widgets: a root, 3 panels, 13 buttons, 16 texts, 25 images, 2 bars.
std::string makeLayout() {
    std::string kids;
    // Starts at 1 for the root, which is written only in the closing string and so passes through
    // neither lambda.
    int made = 1;
    auto add = [&](const std::string& w) {
        if (!kids.empty()) kids += ",\n";
        kids += w;
        ++made;
    };
    for (int p = 0; p < 3; ++p) {
        std::string inner;
        auto addInner = [&](const std::string& w) {
            if (!inner.empty()) inner += ",";
            inner += w;
            ++made;
        };
        for (int i = 0; i < 4; ++i) {
            // The panel number times ten keeps names distinct across panels: button_0 to button_3,
            // then button_10 to button_13, then button_20 to button_23.
            addInner(R"({"name":"button_)" + std::to_string(p * 10 + i) +
                     R"(","kind":"Button","normal":"button.png","position":[)" + std::to_string(80 + i * 120) +
                     R"(,100],"title":"OK"})");
        }
        for (int i = 0; i < 5; ++i) {
            addInner(R"({"name":"number_)" + std::to_string(p * 10 + i) + R"(","kind":"Text","text":")" +
                     std::to_string(1234 * (i + 1)) +
                     R"(","fontSize":30,"position":[320,)" + std::to_string(200 + i * 40) +
                     R"(],"outline":{"width":2,"color":[0,0,0,255]}})");
        }
        for (int i = 0; i < 8; ++i) {
            // Images 0, 3 and 6 of each panel are hidden. They are still part of the layout and
            // count towards the 60.
            addInner(R"({"name":"yellow_)" + std::to_string(p * 10 + i) +
                     R"(","kind":"ImageView","image":"icon.png","position":[)" + std::to_string(40 + i * 70) +
                     R"(,420],"visible":)" + (i % 3 ? "true" : "false") + "}");
        }
        // The panel's children are embedded in its own text, so inner has to be complete by now.
        // add then counts the panel itself.
        add(R"({"name":"Panel_)" + std::to_string(p) + R"(","kind":"Panel","size":[640,480],"position":[0,)" +
            std::to_string(p * 200) + R"(],"dock":["center","center"],"backgroundColor":[0,0,0],)" +
            R"("backgroundOpacity":120,"children":[)" + inner + "]}");
    }
    add(R"({"name":"title","kind":"Text","text":"商店 Shop","fontSize":40,"position":[320,900],"dock":["none","top"]})");
    add(R"({"name":"close","kind":"Button","normal":"button.png","position":[590,900],"dock":["right","top"]})");
    add(R"({"name":"crystal","kind":"ImageView","image":"icon.png","size":[40,40],"position":[40,900]})");
    add(R"({"name":"bar_1","kind":"LoadingBar","image":"bar.png","percent":40,"position":[320,60]})");
    add(R"({"name":"bar_2","kind":"LoadingBar","image":"bar.png","percent":80,"direction":"right","position":[320,30]})");
    // Each panel brings 4 + 5 + 8 children and itself, 18 in all; three panels make 54, the five
    // widgets above 59, and the root 60. A mismatch is only reported, and the benchmarks still
    // run.
    if (made != 60) std::fprintf(stderr, "bench layout has %d widgets, not 60\n", made);
    return R"({"format":"ribbo-layout","version":1,"designSize":[640,960],"root":{"name":"root","kind":"Panel",)"
           R"("size":[640,960],"fillVisible":true,"children":[)" +
           kids + "]}}";
}

void setUp() {
    // The link gives the system font the name that the label benchmarks ask for. Creating the
    // fonts folder with -p also creates its parent, where the pictures and the layout go.
    std::system(("rm -rf " + g_sDir + " && mkdir -p " + g_sDir + "/fonts && ln -s " + kFont + " " + g_sDir +
                 "/fonts/zh_CN.ttf")
                    .c_str());
    writePicture("button.png", 120, 60);
    writePicture("icon.png", 50, 50);
    writePicture("bar.png", 400, 20);
    g_sLayoutText = makeLayout();
    if (FILE* f = std::fopen((g_sDir + "/bench_layout.json").c_str(), "wb")) {
        std::fwrite(g_sLayoutText.data(), 1, g_sLayoutText.size(), f);
        std::fclose(f);
    }
    Director* d = Director::getInstance();
    // The sizes are set before the warm-up load, so it and the timed passes lay out under the same
    // resolution.
    d->setFrameSize(Size(640, 1136));
    d->setDesignResolutionSize(640, 960, ResolutionPolicy::FIXED_WIDTH);
    FileUtils::getInstance().setDefaultResourceRootPath(g_sDir);
    FileUtils::getInstance().setSearchPaths({});
    // Warm the texture cache and the font once, as a running game would be.
    ui::loadLayout("bench_layout.json");
    // Releases the tree of the warm-up load, whose result is not kept.
    AutoreleasePool::getInstance().clear();
}

void LayoutLoad60(benchmark::State& state) {
    std::size_t widgets = 0;
    for (auto _ : state) {
        ui::LayoutReader reader;
        ui::Widget* root = reader.readFile("bench_layout.json");
        benchmark::DoNotOptimize(root);
        // The count of the last pass is shown beside the time, to be compared with the 60 that
        // makeLayout wrote.
        widgets = reader.getWidgetCount();
        AutoreleasePool::getInstance().clear();
    }
    state.counters["widgets"] = static_cast<double>(widgets);
}
BENCHMARK(LayoutLoad60)->Unit(benchmark::kMicrosecond);

void LayoutParse60(benchmark::State& state) {
    for (auto _ : state) {
        ui::LayoutReader reader;
        // The text is already in memory, so no file is read; building the tree and, through the
        // pool, releasing it are both timed.
        benchmark::DoNotOptimize(reader.readString(g_sLayoutText, "bench"));
        AutoreleasePool::getInstance().clear();
    }
    state.counters["bytes"] = static_cast<double>(g_sLayoutText.size());
}
BENCHMARK(LayoutParse60)->Unit(benchmark::kMicrosecond);

void LabelNewScore(benchmark::State& state) {
    // The RefPtr holds the label for the whole loop, as it has no parent to keep it alive.
    RefPtr<Label> label(Label::createWithTTF("0", "fonts/zh_CN.ttf", 30.f));
    label->enableOutline(Color4B(0, 0, 0, 255), 2);
    int score = 1000;
    // Counting up before each call makes each string differ from the last, so no pass meets an
    // unchanged text. The first is "1001", and from pass 9,000 on the numbers have five digits.
    for (auto _ : state) label->setString(std::to_string(++score));
}
BENCHMARK(LabelNewScore)->Unit(benchmark::kMicrosecond);

void LabelSameScore(benchmark::State& state) {
    RefPtr<Label> label(Label::createWithTTF("12345", "fonts/zh_CN.ttf", 30.f));
    // Built outside the loop, so that constructing the string is not timed. The label already
    // shows this text, so the first pass is also a repeat.
    const std::string same = "12345";
    for (auto _ : state) label->setString(same);
}
// No unit is given, so this one is reported in nanoseconds, the library's default, while the other
// three use microseconds.
BENCHMARK(LabelSameScore);

}  // namespace

// setUp comes first, so its file writing and warm-up load fall outside the measured times.
int main(int argc, char** argv) {
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
