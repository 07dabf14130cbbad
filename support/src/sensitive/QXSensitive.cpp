#include "support/src/sensitive/QXSensitive.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "support/src/sensitive/QXSensitiveTables.h"
#include "support/src/static/common/QXLog.h"

namespace {

const uint32_t kNoCharacter = 0xFFFFFFFFu;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point of the well-formed UTF-8 character of two or more bytes at
// s[at] (its length in *length), or kNoCharacter. Overlong forms and values
// past U+10FFFF are not characters: their bytes never equal a table key.
uint32_t decodeAt(const std::string& s, size_t at, size_t* length) {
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
        size_t keyLength = keys[entry.second.front()]->size();
        m_nMaxGrowth = std::max(m_nMaxGrowth, (result.size() + keyLength - 1) / keyLength);
        m_vReplacements.push_back(result);
        uint16_t index = static_cast<uint16_t>(m_vReplacements.size());
        if (entry.first < 0x10000) m_vBmpReplacement[entry.first] = index;
        else m_vWideKeys.emplace_back(entry.first, index);
    }
}

std::string QXSensitive::translation(const std::string& text) const {
    const size_t length = text.size();
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
    // Room for the longest possible result, trimmed at the end.
    std::string out(length * m_nMaxGrowth, '\0');
    char* w = &out[0];
    size_t at = 0;
    while (at < length) {
        unsigned char b = in[at];
        if (b < 0x80) {
            *w++ = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
            ++at;
            continue;
        }
        size_t n = 0;
        uint32_t cp = decodeAt(text, at, &n);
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
            const std::string& replacement = m_vReplacements[index - 1];
            std::memcpy(w, replacement.data(), replacement.size());
            w += replacement.size();
        } else {
            std::memcpy(w, in + at, n);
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
    m_vStartFilter.clear();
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
    buildStartFilter();
}

std::vector<std::pair<size_t, size_t>> QXSensitive::findSensitiveWordsPosition(const std::string& text) const {
    std::vector<std::pair<size_t, size_t>> found;
    const size_t length = text.size();
    if (length == 0 || !m_pRoot) return found;
    const signed char* bytes = reinterpret_cast<const signed char*>(text.data());
    size_t pos = 0;
    while (pos < length) {
        signed char c = bytes[pos];
        // Positions whose first two bytes cannot begin a match are passed
        // over at once; the last byte is always tried.
        while (pos + 1 < length && !canStart(bytes[pos], bytes[pos + 1])) ++pos;
        c = bytes[pos];
        const QXFilterKeyWordsNode* node = m_pRoot;
        size_t len = 0;
        while (node->hasChildren()) {
            const QXFilterKeyWordsNode* next = node->child(c);
            if (!next) break;
            ++len;
            node = next;
            if (pos + len >= length) break;
            c = bytes[pos + len];
            while (isSkip(c) && !node->child(c) && !node->isEnd() && pos + len + 1 < length) c = bytes[pos + ++len];
        }
        if (node->isEnd()) {
            found.emplace_back(pos, len);
            pos += len - 1;
        }
        ++pos;
    }
    return found;
}

// A descent from a position with bytes b0 b1 can end a word only when the
// root has a child for b0 and that child ends a word, has a child for b1, or
// may swallow b1 as a skip byte. Any other position ends its descent on the
// child for b0 (or on the root) without a match.
void QXSensitive::buildStartFilter() {
    m_vStartFilter.assign(65536 / 64, 0);
    if (!m_pRoot) return;
    for (int b0 = 0; b0 < 256; ++b0) {
        const QXFilterKeyWordsNode* first = m_pRoot->child(static_cast<signed char>(b0));
        if (!first) continue;
        for (int b1 = 0; b1 < 256; ++b1) {
            signed char c = static_cast<signed char>(b1);
            if (first->isEnd() || first->child(c) || isSkip(c)) {
                unsigned bit = static_cast<unsigned>(b0 << 8 | b1);
                m_vStartFilter[bit >> 6] |= uint64_t(1) << (bit & 63);
            }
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
