// Word filter on 1 MB of mixed text (Chinese in simplified and traditional
// characters, English, full-width forms, punctuation, list words sprinkled
// in): normalisation and trie search against a plain substring search of
// every list word. Prints times and the ratio (goal: at least 50x faster),
// for the built-in list and for a list of 3,543 words.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/src/sensitive/QXSensitive.h"
#include "support/src/sensitive/QXSensitiveTables.h"

namespace {

std::string mixedText(size_t size) {
    std::mt19937 rng(11);
    const std::vector<std::string> common = {"的", "一", "是", "在", "不", "了", "有", "和", "人", "这", "中", "大",
                                             "為", "國", "們", "說", "時", "學", "會", "來", "青", "蛙", "跳", "梯"};
    const std::vector<std::string> english = {"the ", "frog ", "jumps ", "over ", "ladder ", "score ", "Crystal ",
                                              "MAGNET ", "power, ", "level. "};
    const std::vector<std::string> marks = {"，", "。", "！", "Ａ", "ｂ", "１", " ", "-", "?", "\n"};
    std::string text;
    while (text.size() < size) {
        unsigned r = rng() % 1000;
        if (r < 2) text += kSensitiveWords[rng() % kSensitiveWords.size()];
        else if (r < 560) text += common[rng() % common.size()];
        else if (r < 900) text += english[rng() % english.size()];
        else text += marks[rng() % marks.size()];
    }
    return text;
}

template <typename F>
double bestMs(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

struct Figures {
    double translateMs, searchMs, fetchMs, plainMs;
    size_t filterHits, plainHits;
};

Figures measure(const QXSensitive& filter, const std::vector<std::string>& words, const std::string& text) {
    std::vector<std::string> normalWords;
    for (const std::string& w : words) normalWords.push_back(filter.translation(w));
    Figures f{};
    f.translateMs = bestMs(5, [&] { f.filterHits = filter.translation(text).size(); });
    f.searchMs = bestMs(5, [&] { f.filterHits = filter.findSensitiveWordsPosition(text).size(); });
    f.fetchMs = bestMs(5, [&] { f.filterHits = filter.fetchSensitiveWords(text).size(); });
    // The plain way: every list word searched for on its own (no normalisation at all).
    f.plainMs = bestMs(3, [&] {
        f.plainHits = 0;
        for (const std::string& w : normalWords)
            for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) ++f.plainHits;
    });
    return f;
}

void print(const char* title, size_t words, const Figures& f) {
    std::printf("%s: %zu words\n", title, words);
    std::printf("  translation only            %8.2f ms\n", f.translateMs);
    std::printf("  trie search only            %8.2f ms\n", f.searchMs);
    std::printf("  fetchSensitiveWords (both)  %8.2f ms  %zu matches\n", f.fetchMs, f.filterHits);
    std::printf("  plain substring search      %8.2f ms  %zu occurrences\n", f.plainMs, f.plainHits);
    std::printf("  ratio plain / filter        %8.1fx  (goal >= 50x)\n", f.plainMs / f.fetchMs);
}

}  // namespace

int main() {
    const std::string text = mixedText(1u << 20);
    std::printf("word filter on %.2f MB of mixed text\n", text.size() / 1048576.0);
    print("built-in list", kSensitiveWords.size(), measure(*QXSensitive::sharedSensitive(), kSensitiveWords, text));

    // The same with a list of 3,543 entries: the built-in words plus words
    // made of the text's own characters and letters (so they do occur).
    std::vector<std::string> larger = kSensitiveWords;
    std::mt19937 rng(3);
    const char* han[] = {"的", "一", "是", "在", "不", "了", "有", "和", "人", "这", "中", "大", "为", "国", "们",
                         "说", "时", "学", "会", "来", "青", "蛙", "跳", "梯", "山", "水", "火", "木", "金", "土"};
    const char* latin = "abcdefghijklmnopqrstuvwxyz";
    while (larger.size() < 3543) {
        std::string w;
        if (rng() % 2) {
            for (unsigned n = 2 + rng() % 3; n > 0; --n) w += han[rng() % 30];
        } else {
            for (unsigned n = 4 + rng() % 5; n > 0; --n) w += latin[rng() % 26];
        }
        larger.push_back(w);
    }
    QXSensitive largerFilter(larger);
    print("built-in list plus generated words", larger.size(), measure(largerFilter, larger, text));
    return 0;
}
