#pragma once
// Sensitive-word filter: normalises free text (ASCII lower case, full-width
// forms to ASCII, traditional to simplified characters) and finds the words
// of a list in it with a byte trie over their UTF-8 bytes.
//
// The shared filter holds the built-in word list. After construction every
// operation only reads, so one filter may be used from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One trie node: the children by byte, kept in byte order, and whether a
// word ends here. A 256-bit presence map answers "is there a child for this
// byte" at once, and its bit count below the byte gives the child's place.
class QXFilterKeyWordsNode {
public:
    QXFilterKeyWordsNode() = default;
    explicit QXFilterKeyWordsNode(bool isEnd) : m_bIsEnd(isEnd) {}
    QXFilterKeyWordsNode(const QXFilterKeyWordsNode&) = delete;
    QXFilterKeyWordsNode& operator=(const QXFilterKeyWordsNode&) = delete;

    QXFilterKeyWordsNode* child(signed char c) const {
        unsigned u = static_cast<unsigned char>(c);
        uint64_t word = m_aPresent[u >> 6];
        uint64_t bit = uint64_t(1) << (u & 63);
        if (!(word & bit)) return nullptr;
        return m_vChildren[m_aBefore[u >> 6] + bitCount(word & (bit - 1))];
    }
    // Adds a child for c (which must not exist yet) and answers it.
    QXFilterKeyWordsNode* addChild(signed char c, bool isEnd);
    bool hasChildren() const { return !m_vChildren.empty(); }
    bool isEnd() const { return m_bIsEnd; }
    void setEnd() { m_bIsEnd = true; }

    // Children leave with their parent: the caller frees the whole tree with
    // freeTree (iteratively, so a very long word cannot exhaust the stack).
    static void freeTree(QXFilterKeyWordsNode* root);

    const std::vector<QXFilterKeyWordsNode*>& children() const { return m_vChildren; }
    const uint64_t* presence() const { return m_aPresent; }
    const uint16_t* before() const { return m_aBefore; }

    static unsigned bitCount(uint64_t v) {
        v = v - ((v >> 1) & 0x5555555555555555ull);
        v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<unsigned>((v * 0x0101010101010101ull) >> 56);
    }

private:
    std::vector<QXFilterKeyWordsNode*> m_vChildren;  // in byte order
    uint64_t m_aPresent[4] = {0, 0, 0, 0};           // one bit per byte value with a child
    uint16_t m_aBefore[4] = {0, 0, 0, 0};            // children in the earlier words of m_aPresent
    bool m_bIsEnd = false;
};

class QXSensitive {
public:
    // The filter over the built-in word list, built on first call.
    static QXSensitive* sharedSensitive();

    // A filter over words (the built-in list for the shared one).
    explicit QXSensitive(const std::vector<std::string>& words);
    virtual ~QXSensitive();
    QXSensitive(const QXSensitive&) = delete;
    QXSensitive& operator=(const QXSensitive&) = delete;

    // The normalised copy of text: bytes below 0x80 in ASCII lower case, then
    // full-width forms replaced by their ASCII characters (so full-width
    // capitals become ASCII capitals), then traditional characters by
    // simplified ones. Other bytes, valid UTF-8 or not, are kept.
    std::string translation(const std::string& text) const;

    // Builds the trie from words (each normalised first); replaces a trie
    // built before. An empty list leaves no trie: nothing is ever found.
    void init(const std::vector<std::string>& words);

    // (start, length) in bytes of every match in text as given (not
    // normalised). The descent is greedy: it follows the longest path the
    // text allows and reports a match only where that path ends a word;
    // skip bytes (isSkip) inside a word are swallowed into the match.
    std::vector<std::pair<size_t, size_t>> findSensitiveWordsPosition(const std::string& text) const;
    bool hasSensitiveWords(const std::string& text) const;
    // The matched pieces of the normalised text, in order.
    std::vector<std::string> fetchSensitiveWords(const std::string& text) const;

    // Bytes 0x00-0x2F, 0x3A-0x40, 0x5B-0x60 and 0x7B-0x7F: ASCII that is
    // neither a digit nor a letter.
    static bool isSkip(signed char ch) {
        unsigned c = static_cast<unsigned char>(ch);
        if (c >= 0x80) return false;
        return c <= 0x2F || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || c >= 0x7B;
    }

private:
    // The trie laid out for searching: nodes in breadth-first order, the
    // children of a node side by side, so the levels every search visits
    // stay close together in memory. Index 0 is the root; no node has the
    // root as its child, so 0 also means "no child".
    struct FlatNode {
        uint64_t present[4];
        uint16_t before[4];
        uint32_t first;  // index of the first child
        bool isEnd;
        bool hasChildren;
    };
    static uint32_t childOf(const FlatNode& node, signed char c) {
        unsigned u = static_cast<unsigned char>(c);
        uint64_t word = node.present[u >> 6];
        uint64_t bit = uint64_t(1) << (u & 63);
        if (!(word & bit)) return 0;
        return node.first + node.before[u >> 6] + QXFilterKeyWordsNode::bitCount(word & (bit - 1));
    }
    void layOut(const QXFilterKeyWordsNode* root);

    void buildCharacterMap();
    void buildPairTable();
    static size_t pairIndex(signed char b0, signed char b1) {
        return static_cast<size_t>(static_cast<unsigned char>(b0)) << 8 | static_cast<unsigned char>(b1);
    }
    static constexpr uint16_t kPairNone = 0;
    static constexpr uint16_t kPairDescend = 0xFFFF;

    QXFilterKeyWordsNode* m_pRoot = nullptr;
    std::vector<FlatNode> m_vNodes;  // empty when there is no trie
    // Normalisation of one character, in one pass: for every code point of
    // the Basic Multilingual Plane, 1 + the index of its replacement in
    // m_vReplacements, or 0; characters beyond it in m_vWideKeys.
    std::vector<uint16_t> m_vBmpReplacement;
    std::vector<std::pair<uint32_t, uint16_t>> m_vWideKeys;  // sorted by code point
    struct Replacement {
        char bytes[4] = {0, 0, 0, 0};  // the text when it is at most four bytes
        size_t length = 0;
        std::string longer;  // the text when it is longer
    };
    std::vector<Replacement> m_vReplacements;
    // What the first two bytes at a position decide (see buildPairTable);
    // a node two steps down is stored as 1 + its place after m_nPairBase.
    std::vector<uint16_t> m_vPairs;
    uint32_t m_nPairBase = 0;
};
