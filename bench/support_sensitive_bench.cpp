// Word filter on 1 MB of mixed text (Chinese in simplified and traditional
// characters, English, full-width forms, punctuation, list words sprinkled
// in): normalisation and trie search against a plain substring search of
// every list word. Prints times and the ratio (goal: at least 50x faster).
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

}  // namespace

int main() {
    const std::string text = mixedText(1u << 20);
    QXSensitive* filter = QXSensitive::sharedSensitive();
    std::vector<std::string> normalWords;
    for (const std::string& w : kSensitiveWords) normalWords.push_back(filter->translation(w));

    size_t filterHits = 0, plainHits = 0;
    double translateMs = bestMs(5, [&] { filterHits = filter->translation(text).size(); });
    double searchMs = bestMs(5, [&] { filterHits = filter->findSensitiveWordsPosition(text).size(); });
    double fetchMs = bestMs(5, [&] { filterHits = filter->fetchSensitiveWords(text).size(); });
    // The plain way: every list word searched for on its own (no normalisation at all).
    double plainMs = bestMs(3, [&] {
        plainHits = 0;
        for (const std::string& w : normalWords)
            for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) ++plainHits;
    });
    std::printf("word filter, %zu words, %.2f MB mixed text\n", kSensitiveWords.size(), text.size() / 1048576.0);
    std::printf("  translation only            %8.2f ms\n", translateMs);
    std::printf("  trie search only            %8.2f ms\n", searchMs);
    std::printf("  fetchSensitiveWords (both)  %8.2f ms  %zu matches\n", fetchMs, filterHits);
    std::printf("  plain substring search      %8.2f ms  %zu occurrences\n", plainMs, plainHits);
    std::printf("  ratio plain / filter        %8.1fx  (goal >= 50x)\n", plainMs / fetchMs);
    return 0;
}
