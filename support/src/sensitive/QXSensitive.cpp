#include "support/src/sensitive/QXSensitive.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "support/src/sensitive/QXSensitiveTables.h"
#include "support/src/static/common/QXLog.h"

namespace {

const uint32_t kNoCharacter = 0xFFFFFFFFu;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed UTF-8 character of two or more bytes at
// s[at] (its length in *length), or kNoCharacter. Overlong forms and values
// past U+10FFFF are not characters: their bytes never equal a table key.
inline uint32_t decodeAt(const std::string& s, size_t at, size_t* length) {
    unsigned char b = static_cast<unsigned char>(s[at]);
    size_t n;
    uint32_t cp;
    uint32_t least;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, cp = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07, least = 0x10000;
    } else {
        return kNoCharacter;
    }
    if (s.size() - at < n) return kNoCharacter;
    for (size_t i = 1; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[at + i]);
        if (!isContinuation(c)) return kNoCharacter;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF) return kNoCharacter;
    *length = n;
    return cp;
}

// The single character s consists of, or kNoCharacter.
uint32_t singleCharacter(const std::string& s) {
    size_t n = 0;
    if (s.empty()) return kNoCharacter;
    uint32_t cp = decodeAt(s, 0, &n);
    return cp != kNoCharacter && n == s.size() ? cp : kNoCharacter;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

// ---------------------------------------------------------------- trie node

QXFilterKeyWordsNode* QXFilterKeyWordsNode::addChild(signed char c, bool isEnd) {
    unsigned u = static_cast<unsigned char>(c);
    size_t place = m_aBefore[u >> 6] + bitCount(m_aPresent[u >> 6] & ((uint64_t(1) << (u & 63)) - 1));
    QXFilterKeyWordsNode* node = new QXFilterKeyWordsNode(isEnd);
    m_vChildren.insert(m_vChildren.begin() + static_cast<long>(place), node);
    m_aPresent[u >> 6] |= uint64_t(1) << (u & 63);
    for (unsigned w = (u >> 6) + 1; w < 4; ++w) ++m_aBefore[w];
    return node;
}

void QXFilterKeyWordsNode::freeTree(QXFilterKeyWordsNode* root) {
    std::vector<QXFilterKeyWordsNode*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        QXFilterKeyWordsNode* node = pending.back();
        pending.pop_back();
        for (QXFilterKeyWordsNode* child : node->m_vChildren) pending.push_back(child);
        node->m_vChildren.clear();
        delete node;
    }
}

// ---------------------------------------------------------------- filter

QXSensitive* QXSensitive::sharedSensitive() {
    static QXSensitive shared(kSensitiveWords);
    return &shared;
}

QXSensitive::QXSensitive(const std::vector<std::string>& words) {
    QXLogLifecycle("Create", "QXSensitive");
    buildCharacterMap();
    init(words);
}

QXSensitive::~QXSensitive() {
    QXFilterKeyWordsNode::freeTree(m_pRoot);
    m_pRoot = nullptr;
    QXLogLifecycle("Destroy", "QXSensitive");
}

// The tables are applied one after the other (full-width pairs, then
// traditional pairs), each pair replacing every occurrence left to right.
// Every key is one UTF-8 character of two or more bytes, so occurrences of
// keys never overlap and a replacement never joins its neighbours into a new
// key; the only interplay between passes is a replacement that is itself the
// key of a later pair. Resolving those chains here gives, for every key, the
// text it finally becomes, and one pass over the text does the rest.
void QXSensitive::buildCharacterMap() {
    std::vector<const std::string*> keys, values;
    for (size_t i = 0; i < kSensitiveFull.size() && i < kSensitiveHalf.size(); ++i) {
        keys.push_back(&kSensitiveFull[i]);
        values.push_back(&kSensitiveHalf[i]);
    }
    for (size_t i = 0; i < kSensitiveTraditionalChinese.size() && i < kSensitiveSimplifiedChinese.size(); ++i) {
        keys.push_back(&kSensitiveTraditionalChinese[i]);
        values.push_back(&kSensitiveSimplifiedChinese[i]);
    }
    std::map<uint32_t, std::vector<size_t>> passesOf;  // key character → its passes, in order
    for (size_t i = 0; i < keys.size(); ++i) {
        uint32_t cp = singleCharacter(*keys[i]);
        if (cp == kNoCharacter) {
            QXLogError("word filter: table key %zu is not one character; left out", i);
            continue;
        }
        passesOf[cp].push_back(i);
    }

    m_vBmpReplacement.assign(0x10000, 0);
    m_vWideKeys.clear();
    m_vReplacements.clear();
    for (const auto& entry : passesOf) {
        // The first pass for this key replaces every occurrence in the text.
        size_t pass = entry.second.front();
        std::string result = *values[pass];
        uint32_t current = singleCharacter(result);
        while (current != kNoCharacter) {
            auto later = passesOf.find(current);
            if (later == passesOf.end()) break;
            auto next = std::upper_bound(later->second.begin(), later->second.end(), pass);
            if (next == later->second.end()) break;
            pass = *next;
            result = *values[pass];
            current = singleCharacter(result);
        }
        if (current == kNoCharacter && result.size() > 1) {
            // Several characters (not in the built-in data): the later passes
            // one by one.
            for (size_t k = pass + 1; k < keys.size(); ++k) replaceAll(result, *keys[k], *values[k]);
        }
        if (m_vReplacements.size() >= 0xFFFF) break;
        Replacement r;
        r.length = result.size();
        std::memcpy(r.bytes, result.data(), std::min<size_t>(result.size(), 4));
        if (result.size() > 4) r.longer = result;
        m_vReplacements.push_back(std::move(r));
        uint16_t index = static_cast<uint16_t>(m_vReplacements.size());
        if (entry.first < 0x10000) m_vBmpReplacement[entry.first] = index;
        else m_vWideKeys.emplace_back(entry.first, index);
    }
}

std::string QXSensitive::translation(const std::string& text) const {
    const size_t length = text.size();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
    // Room for a result as long as the text plus slack for the fixed-width
    // stores below; it grows only for a replacement longer than its key
    // (rare), keeping room >= what is left of the text + the slack.
    const size_t slack = 8;
    std::string out(length + slack, '\0');
    char* w = &out[0];
    size_t at = 0;
    while (at < length) {
        unsigned char b = in[at];
        if (b < 0x80) {
            // A run of ASCII: eight bytes at a time, then one by one.
            while (at + 8 <= length) {
                uint64_t x;
                std::memcpy(&x, in + at, 8);
                if (x & 0x8080808080808080ull) break;
                const uint64_t ones = 0x0101010101010101ull;
                uint64_t aboveZ = x + ones * (0x7F - 'Z');  // high bit set where x > 'Z'
                uint64_t fromA = x + ones * (0x80 - 'A');   // high bit set where x >= 'A'
                x |= ((fromA & ~aboveZ) & 0x8080808080808080ull) >> 2;
                std::memcpy(w, &x, 8);
                w += 8;
                at += 8;
            }
            while (at < length && (b = in[at]) < 0x80) {
                *w++ = static_cast<char>(static_cast<unsigned>(b - 'A') < 26u ? b + ('a' - 'A') : b);
                ++at;
            }
            continue;
        }
        size_t n = 0;
        uint32_t cp;
        if (b >= 0xE1 && b <= 0xEF && at + 2 < length && (in[at + 1] & 0xC0) == 0x80 && (in[at + 2] & 0xC0) == 0x80) {
            // The common case of Chinese text: a three-byte character that
            // cannot be overlong (E0 can be, and takes the general way).
            cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(in[at + 1] & 0x3F) << 6) | (in[at + 2] & 0x3F);
            n = 3;
        } else {
            cp = decodeAt(text, at, &n);
        }
        if (cp == kNoCharacter) {
            // Not a character: keep the byte; a key may still start at the next.
            *w++ = static_cast<char>(b);
            ++at;
            continue;
        }
        uint16_t index = 0;
        if (cp < 0x10000) {
            index = m_vBmpReplacement[cp];
        } else {
            auto it = std::lower_bound(m_vWideKeys.begin(), m_vWideKeys.end(), std::make_pair(cp, uint16_t(0)));
            if (it != m_vWideKeys.end() && it->first == cp) index = it->second;
        }
        if (index) {
            const Replacement& r = m_vReplacements[index - 1];
            if (r.length > n) {
                size_t used = static_cast<size_t>(w - out.data());
                size_t needed = used + r.length + (length - at - n) + slack;
                if (needed > out.size()) {
                    out.resize(std::max(needed, out.size() + out.size() / 2));
                    w = &out[0] + used;
                }
            }
            if (r.length <= 4) {
                std::memcpy(w, r.bytes, 4);
            } else {
                std::memcpy(w, r.longer.data(), r.length);
            }
            w += r.length;
        } else {
            if (at + 4 <= length) std::memcpy(w, in + at, 4);  // the slack takes the extra byte
            else std::memcpy(w, in + at, n);
            w += n;
        }
        at += n;
    }
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
}

void QXSensitive::init(const std::vector<std::string>& words) {
    QXFilterKeyWordsNode::freeTree(m_pRoot);
    m_pRoot = nullptr;
    m_vNodes.clear();
    m_vPairs.clear();
    if (words.empty()) return;
    m_pRoot = new QXFilterKeyWordsNode(false);
    for (const std::string& raw : words) {
        std::string word = translation(raw);
        QXFilterKeyWordsNode* node = m_pRoot;
        for (size_t i = 0; i < word.size(); ++i) {
            signed char c = static_cast<signed char>(word[i]);
            bool last = i + 1 == word.size();
            QXFilterKeyWordsNode* next = node->child(c);
            if (!next) {
                next = node->addChild(c, last);
            } else if (last && !next->isEnd()) {
                next->setEnd();
            }
            node = next;
        }
    }
    layOut(m_pRoot);
    buildPairTable();
}

void QXSensitive::layOut(const QXFilterKeyWordsNode* root) {
    m_vNodes.clear();
    std::vector<const QXFilterKeyWordsNode*> order{root};
    for (size_t i = 0; i < order.size(); ++i)
        for (const QXFilterKeyWordsNode* child : order[i]->children()) order.push_back(child);
    m_vNodes.resize(order.size());
    uint32_t next = 1;  // where the next node's children start
    for (size_t i = 0; i < order.size(); ++i) {
        const QXFilterKeyWordsNode* node = order[i];
        FlatNode& flat = m_vNodes[i];
        for (int w = 0; w < 4; ++w) {
            flat.present[w] = node->presence()[w];
            flat.before[w] = node->before()[w];
        }
        flat.first = next;
        flat.isEnd = node->isEnd();
        flat.hasChildren = node->hasChildren();
        next += static_cast<uint32_t>(node->children().size());
    }
}

std::vector<std::pair<size_t, size_t>> QXSensitive::findSensitiveWordsPosition(const std::string& text) const {
    std::vector<std::pair<size_t, size_t>> found;
    const size_t length = text.size();
    if (length == 0 || m_vNodes.empty()) return found;
    const signed char* bytes = reinterpret_cast<const signed char*>(text.data());
    const FlatNode* nodes = m_vNodes.data();
    const uint16_t* pairs = m_vPairs.data();
    const uint32_t pairBase = m_nPairBase;
    size_t pos = 0;
    while (pos < length) {
        // Positions whose first two bytes cannot begin a match are passed
        // over at once; the last byte is always tried.
        uint16_t entry = kPairNone;
        while (pos + 1 < length && (entry = pairs[pairIndex(bytes[pos], bytes[pos + 1])]) == kPairNone) ++pos;
        uint32_t node;
        size_t len;
        bool stepped;  // just stepped into node: look at the next byte
        signed char c = bytes[pos];
        if (pos + 1 < length && entry != kPairDescend) {
            node = pairBase + entry - 1;  // the first two steps, from the table
            len = 2;
            stepped = true;
        } else {
            node = 0;
            len = 0;
            stepped = false;
        }
        for (;;) {
            if (stepped) {
                if (pos + len >= length) break;
                c = bytes[pos + len];
                // Skip bytes inside a word are swallowed and counted.
                while (isSkip(c) && !childOf(nodes[node], c) && !nodes[node].isEnd && pos + len + 1 < length)
                    c = bytes[pos + ++len];
            }
            if (!nodes[node].hasChildren) break;
            uint32_t next = childOf(nodes[node], c);
            if (!next) break;
            ++len;
            node = next;
            stepped = true;
        }
        if (nodes[node].isEnd) {
            found.emplace_back(pos, len);
            pos += len - 1;
        }
        ++pos;
    }
    return found;
}

// For a position with bytes b0 b1 (not the last byte of the text), the first
// two steps of the descent depend on those bytes alone:
// - no root child for b0: the descent ends on the root, no match (kPairNone);
// - b1 is a skip byte the child for b0 would swallow, or the descent would
//   stop on that child and it ends a word: walk it step by step (kPairDescend);
// - the child for b0 has a child for b1: the descent is there after two
//   steps (that node, stored relative to the first node two steps down;
//   breadth-first order keeps those together, and a list too wide for the
//   table walks step by step instead);
// - otherwise it stops on the child for b0, which ends no word (kPairNone).
void QXSensitive::buildPairTable() {
    m_vPairs.assign(65536, kPairNone);
    m_nPairBase = 0;
    if (m_vNodes.empty()) return;
    const FlatNode& root = m_vNodes[0];
    // Breadth-first: the nodes two steps down start after the root's children.
    m_nPairBase = root.first + static_cast<uint32_t>(root.before[3] + QXFilterKeyWordsNode::bitCount(root.present[3]));
    for (int b0 = 0; b0 < 256; ++b0) {
        uint32_t first = childOf(root, static_cast<signed char>(b0));
        if (!first) continue;
        const FlatNode& n0 = m_vNodes[first];
        for (int b1 = 0; b1 < 256; ++b1) {
            signed char c = static_cast<signed char>(b1);
            uint32_t second = childOf(n0, c);
            uint16_t& entry = m_vPairs[pairIndex(static_cast<signed char>(b0), c)];
            if (isSkip(c) && !second && !n0.isEnd) entry = kPairDescend;
            else if (second) entry = second - m_nPairBase + 1 < kPairDescend ? static_cast<uint16_t>(second - m_nPairBase + 1) : kPairDescend;
            else entry = n0.isEnd ? kPairDescend : kPairNone;
        }
    }
}

bool QXSensitive::hasSensitiveWords(const std::string& text) const {
    return !findSensitiveWordsPosition(translation(text)).empty();
}

std::vector<std::string> QXSensitive::fetchSensitiveWords(const std::string& text) const {
    std::string normalised = translation(text);
    std::vector<std::string> words;
    for (const auto& match : findSensitiveWordsPosition(normalised)) words.push_back(normalised.substr(match.first, match.second));
    return words;
}
