// A seeded mutation run of the layout reader for a bounded time: byte-level
// damage (flips, cuts, copies, JSON tokens) and structural damage (values of
// the wrong type or extreme size swapped into valid files). Every input must
// either load (and then be searchable and drawable) or be rejected with a
// reason; the sanitizer build checks that nothing reads or leaks memory.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/core/Random.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/Texture2D.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/DrawList.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Feeds the layout reader damaged copies of good layouts until the time is up, counting what loads
// and what is refused. Each round sends a seed either through byteMutation, which edits the raw
// text and may break the JSON, or through structuralMutation, which edits the parsed cJSON tree
// and prints it back as JSON. A fresh LayoutReader takes the result; a loaded tree is searched and
// visited, a refused one must have set an error. The draws made here come from one shared Random,
// seeded just before the loop, so adding or removing a draw shifts the inputs after it.
constexpr uint64_t kSeed = 20261223;

}  // namespace

// Present in sanitizer builds only: where their reports go.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace {

// Callers use the result as an index, so it has to stay below n. They test for empty strings and
// lists first, which keeps n above zero.
uint32_t pick(uint32_t n) { return Random::getInstance().uniform(n); }

// Besides syntax and member names, this holds values at the edge of a type: 256 is one past a
// byte, 2147483648 one past a 32-bit int, 3.4e39 past a float and 1e400 past a double. Some
// strings carry a zero character, a lone surrogate or bytes that are not UTF-8.
const char* const kTokens[] = {
    "{", "}", "[", "]", ",", ":", "\"", "null", "true", "false", "0", "-1", "1e400", "-1e400", "1e9", "255", "256",
    "0.5", "-0", "\"\"", "\"#\"", "\"#gold_1.png\"", "\"name\"", "\"kind\"", "\"Panel\"", "\"Button\"", "\"Text\"",
    "\"ImageView\"", "\"LoadingBar\"", "\"children\"", "\"position\"", "\"percentSize\"", "\"dock\"", "\"top\"",
    "\"fillVisible\"", "\"fontSize\"", "\"outline\"", "\"text\"", "\"\\u0000\"", "\"\\ud800\"", "\"\xff\xfe\"",
    "[[[[[[[[", "]]]]]]]]", "{\"name\":\"x\",\"kind\":\"Panel\",\"children\":[", "\"pictures/button_normal.png\"",
    "\"文字\"", "1e38", "3.4e39", "-2147483649", "2147483648",
};

std::string byteMutation(std::string s, const std::vector<std::string>& seeds) {
    const int rounds = 1 + static_cast<int>(pick(4));
    for (int r = 0; r < rounds; ++r) {
        // Read again each round, since every edit can change the length.
        const std::size_t n = s.size();
        switch (pick(6)) {
            case 0:  // one byte to any value
                if (n) s[pick(static_cast<uint32_t>(n))] = static_cast<char>(pick(256));
                break;
            case 1: {  // a JSON token in
                const char* t = kTokens[pick(sizeof kTokens / sizeof kTokens[0])];
                // n + 1 lets the token land after the last byte too.
                s.insert(n ? pick(static_cast<uint32_t>(n + 1)) : 0, t);
                break;
            }
            case 2: {  // a range out
                if (!n) break;
                const std::size_t at = pick(static_cast<uint32_t>(n));
                // The cap keeps the range inside the text: with n = 100 and at = 90, 1 to 10 bytes
                // go; further from the end, up to 64.
                s.erase(at, 1 + pick(static_cast<uint32_t>(std::min<std::size_t>(n - at, 64))));
                break;
            }
            case 3: {  // a range copied elsewhere
                if (!n) break;
                const std::size_t at = pick(static_cast<uint32_t>(n));
                const std::size_t len = 1 + pick(static_cast<uint32_t>(std::min<std::size_t>(n - at, 200)));
                // Copied out before the insert, whose position may fall inside the very range
                // being copied.
                const std::string piece = s.substr(at, len);
                s.insert(pick(static_cast<uint32_t>(n + 1)), piece);
                break;
            }
            case 4: {  // cut short
                if (n) s.resize(pick(static_cast<uint32_t>(n)));
                break;
            }
            default: {  // spliced with another seed
                const std::string& other = seeds[pick(static_cast<uint32_t>(seeds.size()))];
                if (other.empty() || !n) break;
                // Joins a head of this text, possibly empty, to a tail of the other that has at
                // least one byte.
                s = s.substr(0, pick(static_cast<uint32_t>(n))) + other.substr(pick(static_cast<uint32_t>(other.size())));
                break;
            }
        }
    }
    return s;
}

cJSON* randomValue(int depth) {
    // A depth above 2 narrows the draw to 0 to 6, which leaves out the widget. The full draw of
    // nine gives both the array and the widget two chances.
    switch (pick(depth > 2 ? 7 : 9)) {
        case 0: return cJSON_CreateNull();
        case 1: return cJSON_CreateBool(pick(2) != 0);
        case 2: {
            const double numbers[] = {0, -1, 1, 0.5, 255, 256, -300, 1e9, -1e9, 1e30, 3e38, -3e38, 1e-30, 64, 65, 512, 513};
            return cJSON_CreateNumber(numbers[pick(sizeof numbers / sizeof numbers[0])]);
        }
        case 3: {
            const char* strings[] = {"", "#", "#gold_1.png", "#missing", "pictures/icon.png", "pictures/nothing.png",
                                     "Panel", "Button", "Text", "ImageView", "LoadingBar", "left", "right", "top",
                                     "center", "bottom", "none", "文字\n两行", "fonts/zh_CN.ttf", "/dev/null", "../../x"};
            return cJSON_CreateString(strings[pick(sizeof strings / sizeof strings[0])]);
        }
        case 4: {  // a long string (big labels)
            // cJSON_CreateString copies the text, so the temporary string may die at the end of
            // the statement.
            return cJSON_CreateString(std::string(1 + pick(600), static_cast<char>('A' + pick(26))).c_str());
        }
        case 5:
        case 6: {
            cJSON* a = cJSON_CreateArray();
            const int n = static_cast<int>(pick(5));
            // Gives 0 to 4 numbers from -500 to 1499, so the length is often wrong for a member
            // that wants a pair or a triple.
            for (int i = 0; i < n; ++i) cJSON_AddItemToArray(a, cJSON_CreateNumber(static_cast<double>(pick(2000)) - 500));
            return a;
        }
        default: {  // a small widget
            cJSON* w = cJSON_CreateObject();
            // Both names are ones the test looks up after a load, so an inserted widget can become
            // the match.
            cJSON_AddStringToObject(w, "name", pick(2) ? "pause" : "w");
            const char* kinds[] = {"Panel", "Button", "Text", "ImageView", "LoadingBar", "Nope"};
            cJSON_AddStringToObject(w, "kind", kinds[pick(6)]);
            if (pick(2)) cJSON_AddItemToObject(w, "children", cJSON_CreateArray());
            return w;
        }
    }
}

// Every value of the tree with its container, to pick one to replace.
void collect(cJSON* node, std::vector<std::pair<cJSON*, cJSON*>>& out) {
    // Lists children at every level but not the starting node, so the document's root object is
    // never picked.
    for (cJSON* c = node->child; c; c = c->next) {
        out.emplace_back(node, c);
        if (c->child) collect(c, out);
    }
}

std::string structuralMutation(const std::string& seed) {
    cJSON* doc = cJSON_Parse(seed.c_str());
    if (!doc) return seed;
    const int rounds = 1 + static_cast<int>(pick(5));
    for (int r = 0; r < rounds; ++r) {
        // Rebuilt each round, because an edit frees nodes and would leave old pointers dangling.
        std::vector<std::pair<cJSON*, cJSON*>> nodes;
        collect(doc, nodes);
        if (nodes.empty()) break;
        auto [parent, victim] = nodes[pick(static_cast<uint32_t>(nodes.size()))];
        if (pick(8) == 0) {
            // Detaching comes first: deleting a node that is still linked would leave its parent
            // and siblings pointing at freed memory.
            cJSON_Delete(cJSON_DetachItemViaPointer(parent, victim));  // a member or element dropped
        } else {
            cJSON_ReplaceItemViaPointer(parent, victim, randomValue(0));  // keeps the member name
        }
    }
    char* printed = pick(2) ? cJSON_PrintUnformatted(doc) : cJSON_Print(doc);
    // Printing can fail and return null; the seed then stands in. The text is copied before the
    // buffer is freed.
    std::string out = printed ? printed : seed;
    cJSON_free(printed);
    cJSON_Delete(doc);
    return out;
}

std::string readAll(const std::string& path) {
    return FileUtils::getInstance().getStringFromFile(path);
}

class LayoutFuzzTest : public uitest::UiTest {};

TEST_F(LayoutFuzzTest, MutatedLayoutsLoadOrAreRejectedWithAReason) {
    Texture2D* tex = TextureCache::getInstance()->addImage("pictures/icon.png");
    ASSERT_NE(tex, nullptr);
    // Makes "#gold_1.png" in the mutated files name a real frame, while "#missing" still has none.
    SpriteFrameCache::getInstance()->addSpriteFrame(SpriteFrame::createWithTexture(tex, Rect(0, 0, 30, 20)),
                                                    "gold_1.png");

    std::vector<std::string> seeds{readAll("every_kind.json")};
    for (const char* f : {"layers/shop.json", "layers/player_info.json", "layers/pause.json", "layers/loading.json"}) {
        std::string text = readAll(std::string(RIBBO_TEST_DATA_DIR) + "/../../assets/layouts/" + f);
        // A layout that cannot be read is left out; only every_kind.json is required, by the check
        // below.
        if (!text.empty()) seeds.push_back(text);
    }
    ASSERT_FALSE(seeds[0].empty());

    double seconds = 3.0;
    if (const char* env = std::getenv("RIBBO_UI_FUZZ_SECONDS")) seconds = std::atof(env);
    Random::getInstance().seed(kSeed);

    // The reader reports every problem on stderr; keep the run's output readable.
    std::fflush(stderr);
    // Keeps a second handle on the real stderr, needed to put it back after the loop.
    const int savedStderr = dup(2);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, 2);
    // A sanitizer report must still be seen.
    if (__sanitizer_set_report_fd && savedStderr >= 0)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(savedStderr)));

    std::size_t tried = 0, loaded = 0, rejected = 0, unexplained = 0;
    std::string firstUnexplained;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        const std::string& seed = seeds[pick(static_cast<uint32_t>(seeds.size()))];
        const std::string input = pick(2) ? byteMutation(seed, seeds) : structuralMutation(seed);
        LayoutReader reader;
        // Heights run from 700 to 1499, so the same layout is placed in rectangles of many shapes.
        reader.setVisibleSize(Size(640.f, 700.f + static_cast<float>(pick(800))));
        Widget* root = reader.readString(input, "fuzz");
        ++tried;
        if (root) {
            ++loaded;
            findWidgetByName(root, "pause");
            findWidgetByName(root, "w", WidgetKind::BUTTON);
            DrawList list;
            root->visit(list, VisitState());
        } else {
            ++rejected;
            // Only the first such input is kept. The check waits until after the loop, since
            // leaving early would skip putting stderr back.
            if (reader.getError().empty() && unexplained++ == 0) firstUnexplained = input;
        }
        // Lets go of this round's objects so they don't pile up; root must not be used after this.
        AutoreleasePool::getInstance().clear();
    }

    std::fflush(stderr);
    if (savedStderr >= 0) {
        dup2(savedStderr, 2);
        // The weak symbol is null without a sanitizer, hence the test. Reports move back to
        // descriptor 2 before the saved one is closed, or they would go to a closed descriptor.
        if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(2)));
        close(savedStderr);
    }
    if (devNull >= 0) close(devNull);

    std::printf("layout reader mutation run: %zu inputs tried in %.1f s (seed %llu): %zu loaded, %zu rejected\n",
                tried, seconds, static_cast<unsigned long long>(kSeed), loaded, rejected);
    RecordProperty("inputs_tried", static_cast<int>(tried));
    EXPECT_EQ(unexplained, 0u) << "rejected without a reason: " << firstUnexplained.substr(0, 300);
    EXPECT_GT(tried, 50u);
    // Together with the next check this shows that the run reached both branches.
    EXPECT_GT(loaded, 0u);
    EXPECT_GT(rejected, 0u);
}

}  // namespace
