// Seeded mutation runs over the word filter. Random and mutated texts (word
// pieces, skip bytes, broken UTF-8) must give the same matches as a model of
// the trie kept as plain sets of words and prefixes, and the one-pass
// normalisation must equal the table passes. Each run is bounded in time
// (RIBBO_FUZZ_SECONDS, default 2) and prints how many inputs it tried.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SensitiveReference.h"
#include "support/src/sensitive/QXSensitive.h"
#include "support/src/sensitive/QXSensitiveTables.h"

namespace {

using Matches = std::vector<std::pair<size_t, size_t>>;

// atof gives 0 for text that is not a number, so such a value, like zero or a negative one, falls
// back to 2 seconds.
double fuzzSeconds() {
    const char* env = std::getenv("RIBBO_FUZZ_SECONDS");
    double s = env ? std::atof(env) : 2.0;
    return s > 0 ? s : 2.0;
}

// The trie as sets: a node is the prefix leading to it.
class PrefixModel {
public:
    // The word "abc" adds the prefixes "a", "ab" and "abc". Empty words are dropped, since
    // otherwise the root itself would end a word.
    explicit PrefixModel(const std::vector<std::string>& words) {
        for (const std::string& w : words) {
            if (w.empty()) continue;
            m_sWords.insert(w);
            for (size_t n = 1; n <= w.size(); ++n) m_sPrefixes.insert(w.substr(0, n));
        }
    }
    bool hasChild(const std::string& node, char c) const { return m_sPrefixes.count(node + c) > 0; }
    bool hasChildren(const std::string& node) const {
        // Strings that extend a node sort directly after it, so looking at the first greater entry
        // is enough. For the empty root this is the first prefix of all.
        auto it = m_sPrefixes.upper_bound(node);
        return it != m_sPrefixes.end() && it->compare(0, node.size(), node) == 0;
    }
    bool isEnd(const std::string& node) const { return m_sWords.count(node) > 0; }
    bool empty() const { return m_sWords.empty(); }

    // Word "ab" in "a-b": 'a' matches, the hyphen is swallowed, 'b' matches, and the result is
    // position 0 with length 3. The length counts swallowed bytes, so it can exceed the word's
    // own.
    Matches find(const std::string& text) const {
        Matches found;
        const size_t length = text.size();
        if (length == 0 || empty()) return found;
        size_t pos = 0;
        while (pos < length) {
            char c = text[pos];
            while (!hasChild("", c) && pos + 1 < length) c = text[++pos];
            std::string node;
            size_t len = 0;
            while (hasChildren(node) && hasChild(node, c)) {
                ++len;
                node += c;
                // Leaves before the next byte would be read past the end of the text.
                if (pos + len >= length) break;
                c = text[pos + len];
                // A skip byte is swallowed only if the node has no child for it, is not already a
                // word, and another byte follows. So "ab x" matches "ab" without the space, while
                // a listed "a-b" takes its hyphen as an ordinary step.
                while (QXSensitive::isSkip(static_cast<signed char>(c)) && !hasChild(node, c) && !isEnd(node) &&
                       pos + len + 1 < length)
                    c = text[pos + ++len];
            }
            // Only the node where the descent stopped counts. With "ab" and "abcd" listed, "abcx"
            // stops at "abc" and gives nothing, although it passed "ab".
            if (isEnd(node)) {
                found.emplace_back(pos, len);
                // Together with the increment below this moves to the byte after the match, so
                // matches never overlap. After a failed descent the search moves on by one byte
                // only.
                pos += len - 1;
            }
            ++pos;
        }
        return found;
    }

private:
    std::set<std::string> m_sWords;
    std::set<std::string> m_sPrefixes;
};

using sensitivetest::passByPass;

class TextMaker {
public:
    // The same seed and pieces give the same sequence of texts; how far a run gets depends on the
    // time allowed.
    TextMaker(uint32_t seed, std::vector<std::string> pieces) : m_rng(seed), m_vPieces(std::move(pieces)) {}
    std::string make() {
        std::string s;
        int n = 1 + static_cast<int>(pick(16));
        for (int i = 0; i < n; ++i) {
            const std::string& p = m_vPieces[pick(m_vPieces.size())];
            // Cases 0 to 2 each take one draw in five; the other two add the piece whole, so
            // intact words stay frequent.
            switch (pick(5)) {
                case 0: s += p.substr(0, 1 + pick(p.size())); break;  // a piece cut short
                case 1: s += static_cast<char>(pick(256)); break;    // any byte
                // The literal has 11 characters, so its terminating zero is never picked.
                case 2: s += " -_.,!@[`{~"[pick(11)]; break;          // skip bytes
                default: s += p;
            }
        }
        // A few byte edits on top.
        for (int e = static_cast<int>(pick(3)); e > 0 && !s.empty(); --e) {
            size_t at = pick(s.size());
            // Flips a single bit or drops a byte, either of which can break a multi-byte
            // character.
            if (pick(2)) s[at] = static_cast<char>(s[at] ^ (1u << pick(8)));
            else s.erase(at, 1);
        }
        return s;
    }
    size_t pick(size_t n) { return n == 0 ? 0 : static_cast<size_t>(m_rng() % n); }

private:
    std::mt19937 m_rng;
    std::vector<std::string> m_vPieces;
};

TEST(SensitiveFuzz, MatchesAgreeWithAModelOfTheTrie) {
    // A small list dense in shared prefixes, skip bytes and multi-byte
    // characters, so that random text hits every branch of the descent.
    const std::vector<std::string> words = {"ab", "abcd", "abc d", "b", "bca", "a-b", "x.y", "你好", "你好吗", "好人",
                                            "爱", "爱国", "\xE7", "q", "qqq", "1a", "a1", "[x]", "~", "ab~cd"};
    QXSensitive filter(words);
    std::vector<std::string> normal;
    // The filter normalises its list itself but the model does not, so the model is given words
    // already translated.
    for (const std::string& w : words) normal.push_back(filter.translation(w));
    PrefixModel model(normal);
    std::vector<std::string> pieces = words;
    // These add upper case, traditional and full-width forms, which match only after
    // normalisation, and incomplete UTF-8.
    for (const char* p : {"A", "B", "國", "愛", "ｂ", "\x80", "\xE4\xBD", "zz"}) pieces.emplace_back(p);
    TextMaker maker(99u, pieces);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    size_t tried = 0, matched = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = maker.make();
        ++tried;
        Matches got = filter.findSensitiveWordsPosition(text);
        // Positions refer to the text as given, so the model searches it unnormalised here.
        ASSERT_EQ(got, model.find(text)) << "text of " << text.size() << " bytes: " << text;
        // Tracks where the previous match ended, to check that matches are in order, apart, not
        // empty and inside the text.
        size_t end = 0;
        for (const auto& m : got) {
            ASSERT_GE(m.first, end);
            ASSERT_GE(m.second, 1u);
            ASSERT_LE(m.first + m.second, text.size());
            end = m.first + m.second;
        }
        matched += got.size();
        // hasSensitiveWords and fetchSensitiveWords search the normalised text.
        std::string norm = filter.translation(text);
        // Searched separately, because normalising can create matches and change byte lengths;
        // positions from the raw text would not fit norm.
        Matches onNormal = model.find(norm);
        ASSERT_EQ(filter.hasSensitiveWords(text), !onNormal.empty());
        std::vector<std::string> fetched = filter.fetchSensitiveWords(text);
        ASSERT_EQ(fetched.size(), onNormal.size());
        for (size_t i = 0; i < fetched.size(); ++i)
            ASSERT_EQ(fetched[i], norm.substr(onNormal[i].first, onNormal[i].second));
    }
    std::printf("word filter: %zu texts tried, %zu matches\n", tried, matched);
    // Guards against a run that passes without having tested a single text.
    EXPECT_GT(tried, 0u);
}

TEST(SensitiveFuzz, OnePassNormalisationEqualsTheTablePasses) {
    QXSensitive* shared = QXSensitive::sharedSensitive();
    std::vector<std::string> pieces(kSensitiveWords.begin(), kSensitiveWords.end());
    // Takes every seventh traditional character, at indexes 0, 7, 14 and so on, so the pool holds
    // a sample of that table.
    for (size_t i = 0; i < kSensitiveTraditionalChinese.size(); i += 7) pieces.push_back(kSensitiveTraditionalChinese[i]);
    pieces.insert(pieces.end(), kSensitiveFull.begin(), kSensitiveFull.end());
    TextMaker maker(2026u, pieces);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    size_t tried = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string text = maker.make();
        ++tried;
        // The expected text comes from the reference that applies the tables one after another.
        ASSERT_EQ(shared->translation(text), passByPass(text)) << text;
        // The built-in trie: matches stay in bounds and in order.
        size_t end = 0;
        // No model is built for the built-in list, so only order and bounds are checked here, not
        // which words are found.
        for (const auto& m : shared->findSensitiveWordsPosition(text)) {
            ASSERT_GE(m.first, end);
            ASSERT_LE(m.first + m.second, text.size());
            end = m.first + m.second;
        }
    }
    std::printf("normalisation: %zu texts tried\n", tried);
    EXPECT_GT(tried, 0u);
}

}  // namespace
