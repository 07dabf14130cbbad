// Sensitive-word filter: normalisation of case, full-width forms and
// traditional characters; where matches start and end (greedy descent, skip
// bytes inside words, overlapping and adjacent words, invalid UTF-8); the
// shared filter over the built-in list.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SensitiveReference.h"
#include "support/src/sensitive/QXSensitive.h"
#include "support/src/sensitive/QXSensitiveTables.h"

namespace {

using Matches = std::vector<std::pair<size_t, size_t>>;

using sensitivetest::passByPass;

TEST(Sensitive, TranslationNormalisesCaseFullWidthAndTraditional) {
    QXSensitive filter(std::vector<std::string>{});
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"Hello WORLD 123 !?", "hello world 123 !?"},
        {"ＡＢｃ１２３！～", "ABc123!~"},  // full-width capitals stay capitals
        {"a\xE3\x80\x80" "b", "a b"},     // ideographic space
        {"愛國發財", "爱国发财"},
        {"龍與鳳 Dragon", "龙与凤 dragon"},
        {"简体不变", "简体不变"},
        // Bytes that are not characters stay, and keys right after them still match.
        {"\xE6\xE6\x84\x9B", "\xE6爱"},
        {"\x84\x9B愛", "\x84\x9B爱"},
        {"愛\xE6\x84", "爱\xE6\x84"},
        {"\xC0\xAF\xE0\x80\xAF", "\xC0\xAF\xE0\x80\xAF"},  // overlong forms
        {std::string("a\0B", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter.translation(c.in), c.out) << c.in;
        EXPECT_EQ(filter.translation(c.in), passByPass(c.in)) << c.in;
    }
    // Some simplified forms are longer in UTF-8 than their traditional
    // characters (three bytes become four): the result grows past the text.
    std::string longer, expected;
    for (int i = 0; i < 5000; ++i) {
        longer += i % 3 ? "鰊" : "a鰊";
        expected += i % 3 ? "𬶠" : "a𬶠";
    }
    EXPECT_EQ(filter.translation(longer), expected);
}

TEST(Sensitive, TranslationInOnePassEqualsTheTablePasses) {
    QXSensitive filter(std::vector<std::string>{});
    // Pieces: every key and every replacement of both tables, ASCII, and
    // stray bytes, strung together at random.
    std::vector<std::string> pieces;
    for (const auto* table : {&kSensitiveFull, &kSensitiveHalf, &kSensitiveTraditionalChinese,
                              &kSensitiveSimplifiedChinese})
        pieces.insert(pieces.end(), table->begin(), table->end());
    for (const char* p : {"A", "z", " ", "-", "\x80", "\xE6", "\xEF\xBC", "\xF0\x9F\x98\x80", "\xFF", "0"})
        pieces.emplace_back(p);
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        int n = 1 + static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
        ASSERT_EQ(filter.translation(text), passByPass(text)) << "round " << round;
    }
    // Every table key on its own, chained replacements included.
    for (const auto* table : {&kSensitiveFull, &kSensitiveTraditionalChinese})
        for (const std::string& key : *table) ASSERT_EQ(filter.translation(key), passByPass(key)) << key;
}

TEST(Sensitive, MatchPositionsFollowTheGreedyDescent) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string text;
        Matches matches;
    } cases[] = {
        {"empty text", {"ab"}, "", {}},
        {"empty list", {}, "ab", {}},
        {"longer path ends no word", {"ab", "abcd"}, "abcx", {}},
        {"skip byte after a word", {"ab", "abcd"}, "ab x", {{0, 2}}},
        {"full longer word", {"ab", "abcd"}, "xxabcd", {{2, 4}}},
        {"hyphen swallowed", {"ab"}, "a-b", {{0, 3}}},
        {"several skip bytes swallowed", {"ab"}, "a -_b!", {{0, 5}}},
        {"digits are not skipped", {"ab"}, "a1b", {}},
        {"letters above 0x80 are not skipped", {"ab"}, "a\xC3\xA9" "b", {}},
        {"skip bytes at the end", {"ab"}, "a--", {}},
        {"adjacent words", {"ab"}, "abab", {{0, 2}, {2, 2}}},
        {"overlapping words: the first wins", {"abc", "bcd"}, "abcd", {{0, 3}}},
        {"retry one byte on after a failed descent", {"abcd", "bc"}, "abcx", {{1, 2}}},
        {"next start after a failed descent", {"abcd", "cab"}, "abcab", {{2, 3}}},
        {"word at the very end", {"a"}, "xxa", {{2, 1}}},
        {"single byte text", {"a"}, "a", {{0, 1}}},
        {"no start anywhere", {"a"}, "xyz", {}},
        {"word containing a skip byte", {"a b"}, "a b", {{0, 3}}},
        {"Chinese word with punctuation inside", {"你好"}, "说你-好啊", {{3, 7}}},
        {"Chinese words adjacent", {"你好", "好人"}, "你好人", {{0, 6}}},
        // Matching is on bytes: a word can be found inside broken UTF-8.
        {"word after a stray lead byte", {"爱"}, "\xE7爱\xE7", {{1, 3}}},
        {"cut-off character at the end", {"爱"}, "爱\xE7\x88", {{0, 3}}},
    };
    for (const Case& c : cases) {
        QXSensitive filter(c.words);
        EXPECT_EQ(filter.findSensitiveWordsPosition(c.text), c.matches) << c.what;
    }
}

TEST(Sensitive, SearchesNormaliseBothTheListAndTheText) {
    // The list word in traditional characters and in upper case.
    QXSensitive filter(std::vector<std::string>{"愛國", "BadWord", "简单"});
    struct Case {
        std::string text;
        bool has;
        std::vector<std::string> fetched;
    } cases[] = {
        {"我爱国", true, {"爱国"}},
        {"我愛國", true, {"爱国"}},           // traditional text comes back simplified
        {"這很簡單", true, {"简单"}},         // traditional text, simplified list word
        {"a BADWORD and a badword", true, {"badword", "badword"}},
        {"ｂａｄｗｏｒｄ", true, {"badword"}},  // full-width lower case
        {"ＢＡＤＷＯＲＤ", false, {}},         // full-width capitals stay capitals
        {"bad-word", true, {"bad-word"}},
        {"", false, {}},
        {"nothing here", false, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter.hasSensitiveWords(c.text), c.has) << c.text;
        EXPECT_EQ(filter.fetchSensitiveWords(c.text), c.fetched) << c.text;
    }
    // Positions are taken from the text exactly as given.
    EXPECT_TRUE(filter.findSensitiveWordsPosition("我愛國").empty());
    EXPECT_EQ(filter.findSensitiveWordsPosition("我爱国"), (Matches{{3, 6}}));
}

TEST(Sensitive, SkipBytesAreAsciiOtherThanDigitsAndLetters) {
    for (int b = 0; b < 256; ++b) {
        bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        EXPECT_EQ(QXSensitive::isSkip(static_cast<signed char>(b)), b < 0x80 && !alnum) << b;
    }
}

TEST(Sensitive, SharedFilterFindsEveryBuiltInWord) {
    QXSensitive* shared = QXSensitive::sharedSensitive();
    ASSERT_EQ(shared, QXSensitive::sharedSensitive());
    bool chinese = false, latin = false;
    for (const std::string& word : kSensitiveWords) {
        std::string normal = shared->translation(word);
        ASSERT_EQ(shared->findSensitiveWordsPosition(normal), (Matches{{0, normal.size()}})) << word;
        ASSERT_EQ(shared->fetchSensitiveWords(word), std::vector<std::string>{normal}) << word;
        chinese = chinese || static_cast<unsigned char>(word[0]) >= 0x80;
        latin = latin || (word[0] >= 'a' && word[0] <= 'z');
    }
    EXPECT_TRUE(chinese && latin);
    EXPECT_FALSE(shared->hasSensitiveWords("The frog climbs the ladders every morning."));
}

TEST(Sensitive, SharedFilterAnswersAlikeFromManyThreads) {
    const std::string text = "mixed 文本 with 愛 and " + kSensitiveWords.front() + " and " + kSensitiveWords.back();
    std::vector<std::vector<std::string>> results(6);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &text] {
            for (int i = 0; i < 50; ++i) result = QXSensitive::sharedSensitive()->fetchSensitiveWords(text);
        });
    for (auto& t : threads) t.join();
    ASSERT_FALSE(results[0].empty());
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

TEST(Sensitive, CreationAndDestructionAreAnnounced) {
    testing::internal::CaptureStdout();
    { QXSensitive filter(std::vector<std::string>{"x"}); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Create QXSensitive\nDestroy QXSensitive\n");
}

TEST(Sensitive, VeryLongWordsBuildAndFreeWithoutRecursion) {
    std::string longWord(200000, 'q');
    QXSensitive filter(std::vector<std::string>{longWord, "qq"});
    EXPECT_EQ(filter.findSensitiveWordsPosition(longWord), (Matches{{0, longWord.size()}}));
    // Greedy: every descent runs to the end of the text and ends no word,
    // until only two bytes are left.
    EXPECT_EQ(filter.findSensitiveWordsPosition(std::string(1000, 'q')), (Matches{{998, 2}}));
    filter.init({"other"});  // replaces the trie
    EXPECT_TRUE(filter.findSensitiveWordsPosition(longWord).empty());
    EXPECT_EQ(filter.findSensitiveWordsPosition("another"), (Matches{{2, 5}}));
}

}  // namespace
