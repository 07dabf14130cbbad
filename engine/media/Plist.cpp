/*
 * Reads an XML property list into a tree of PlistValue and converts its scalars on demand.
 * parsePlist loads the text with pugixml, checks the outer structure and hands the single top
 * element to parseNode, which recurses through dicts and arrays. Numbers are checked while parsing
 * but kept as trimmed text, so the number conversions parse that text again at each call. A
 * failure travels back as false with a message that gains context at each level. Geometry strings
 * and base64 have small parsers of their own; the base64 one also serves data elements.
 */
#include "engine/media/Plist.h"

#include <pugixml.hpp>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

// Shared result for failed lookups. As a static it outlives any caller, so operator[] can return a
// reference even when nothing was found. The three functions below do the same for the container
// accessors.
const PlistValue& noneValue() {
    static const PlistValue v;
    return v;
}
const PlistValue::Dict& emptyDict() {
    static const PlistValue::Dict d;
    return d;
}
const PlistValue::Array& emptyArray() {
    static const PlistValue::Array a;
    return a;
}
const std::vector<uint8_t>& emptyData() {
    static const std::vector<uint8_t> d;
    return d;
}

// The casts to unsigned char matter because isspace is undefined for negative char values, which
// UTF-8 bytes can be. Text of spaces alone gives an empty string.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The whole trimmed text must be one finite number: "1.5x" fails because strtod stops early,
// "1e999" because it overflows to infinity. out is left alone on failure.
bool parseDouble(const std::string& text, double& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Decimal only, so "010" is 10 and "0x10" fails at the x. "3.0" fails too; callers that accept it
// try parseDouble next.
bool parseInt(const std::string& text, int64_t& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    errno = 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number fail without the reset above.
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (end != t.c_str() + t.size() || errno == ERANGE) return false;
    out = static_cast<int64_t>(v);
    return true;
}

// Bounds the recursion of parseNode. The top value has depth 0 and each container adds 1, so a
// value at depth 64 is still read and one at 65 is refused.
constexpr int kMaxDepth = 64;

bool parseNode(const pugi::xml_node& node, PlistValue& out, int depth, std::string& error);

// Text lying between the elements of a container is passed over, not treated as an error.
bool isSkippable(const pugi::xml_node& n) { return n.type() != pugi::node_element; }

// Turns one element into a value. out is assigned only once the element and all it contains have
// been read, so a failure deep inside leaves no partial tree in the caller's value.
bool parseNode(const pugi::xml_node& node, PlistValue& out, int depth, std::string& error) {
    if (depth > kMaxDepth) {
        error = "nesting deeper than 64 levels";
        return false;
    }
    const char* name = node.name();
    if (std::strcmp(name, "dict") == 0) {
        PlistValue::Dict dict;
        pugi::xml_node child = node.first_child();
        // Each round takes a key and the next element as its value, then moves on from that value.
        while (child) {
            if (isSkippable(child)) {
                child = child.next_sibling();
                continue;
            }
            if (std::strcmp(child.name(), "key") != 0) {
                error = std::string("dict: expected <key>, found <") + child.name() + ">";
                return false;
            }
            std::string key = child.child_value();
            pugi::xml_node valueNode = child.next_sibling();
            while (valueNode && isSkippable(valueNode)) valueNode = valueNode.next_sibling();
            if (!valueNode) {
                error = "dict: key \"" + key + "\" has no value";
                return false;
            }
            // Two keys in a row would also fail in the recursion as an unknown element; testing
            // here gives a message that names the key without a value.
            if (std::strcmp(valueNode.name(), "key") == 0) {
                error = "dict: key \"" + key + "\" is followed by another key";
                return false;
            }
            PlistValue value;
            if (!parseNode(valueNode, value, depth + 1, error)) {
                // Context is put in front while the recursion unwinds, giving for example: in
                // "frames": in array item 2: malformed integer "x".
                error = "in \"" + key + "\": " + error;
                return false;
            }
            // When a key occurs twice, the later value replaces the earlier one.
            dict[key] = std::move(value);
            child = valueNode.next_sibling();
        }
        out = PlistValue::makeDict(std::move(dict));
        return true;
    }
    if (std::strcmp(name, "array") == 0) {
        PlistValue::Array array;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (isSkippable(child)) continue;
            PlistValue value;
            if (!parseNode(child, value, depth + 1, error)) {
                // The size before the push is the zero-based index of the failing item.
                error = "in array item " + std::to_string(array.size()) + ": " + error;
                return false;
            }
            array.push_back(std::move(value));
        }
        out = PlistValue::makeArray(std::move(array));
        return true;
    }
    if (std::strcmp(name, "string") == 0) {
        out = PlistValue::makeString(node.child_value());
        return true;
    }
    if (std::strcmp(name, "integer") == 0) {
        int64_t v = 0;
        double d = 0.0;
        std::string text = node.child_value();
        // Some writers put reals in <integer>; accept them as numbers.
        if (!parseInt(text, v) && !(parseDouble(text, d) && std::fabs(d) < 9.2e18)) {
            // Only the first 40 characters are quoted, which keeps the message short when the
            // content is long.
            error = "malformed integer \"" + text.substr(0, 40) + "\"";
            return false;
        }
        // The text is kept as written, so an integer element may hold "2.7"; asInt later cuts it
        // to 2.
        out = PlistValue::makeString(trim(text), PlistValue::Type::INTEGER);
        return true;
    }
    if (std::strcmp(name, "real") == 0) {
        double d = 0.0;
        std::string text = node.child_value();
        if (!parseDouble(text, d)) {
            error = "malformed real \"" + text.substr(0, 40) + "\"";
            return false;
        }
        out = PlistValue::makeString(trim(text), PlistValue::Type::REAL);
        return true;
    }
    if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        out = PlistValue::makeBool(name[0] == 't');
        return true;
    }
    if (std::strcmp(name, "data") == 0) {
        std::vector<uint8_t> bytes;
        if (!decodeBase64(node.child_value(), bytes)) {
            error = "malformed base64 in <data>";
            return false;
        }
        out = PlistValue::makeData(std::move(bytes));
        return true;
    }
    if (std::strcmp(name, "date") == 0) {
        // The date text is neither checked nor trimmed, and the numeric conversions give their
        // fallback for it.
        out = PlistValue::makeString(node.child_value(), PlistValue::Type::DATE);
        return true;
    }
    error = std::string("unknown element <") + name + ">";
    return false;
}

}  // namespace

// Stores the text without checking that it suits the type; parseNode validates numbers before it
// calls this.
PlistValue PlistValue::makeString(std::string s, Type type) {
    PlistValue v;
    v.m_type = type;
    v.m_sText = std::move(s);
    return v;
}
PlistValue PlistValue::makeBool(bool b) {
    PlistValue v;
    v.m_type = Type::BOOLEAN;
    v.m_bValue = b;
    return v;
}
// The dict sits behind a shared pointer, so copying a value shares its contents instead of cloning
// the tree. The accessors give const access only, so copies cannot disturb each other. Arrays and
// data work the same way.
PlistValue PlistValue::makeDict(Dict d) {
    PlistValue v;
    v.m_type = Type::DICT;
    v.m_pDict = std::make_shared<Dict>(std::move(d));
    return v;
}
PlistValue PlistValue::makeArray(Array a) {
    PlistValue v;
    v.m_type = Type::ARRAY;
    v.m_pArray = std::make_shared<Array>(std::move(a));
    return v;
}
PlistValue PlistValue::makeData(std::vector<uint8_t> bytes) {
    PlistValue v;
    v.m_type = Type::DATA;
    v.m_pData = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    return v;
}

// Numbers come back exactly as written, so "1.50" stays "1.50". Containers, data and NONE give the
// fallback.
std::string PlistValue::asString(const std::string& fallback) const {
    switch (m_type) {
        case Type::STRING:
        case Type::INTEGER:
        case Type::REAL:
        case Type::DATE: return m_sText;
        case Type::BOOLEAN: return m_bValue ? "true" : "false";
        default: return fallback;
    }
}

double PlistValue::asDouble(double fallback) const {
    switch (m_type) {
        case Type::STRING:
        case Type::INTEGER:
        case Type::REAL: {
            double d = 0.0;
            return parseDouble(m_sText, d) ? d : fallback;
        }
        case Type::BOOLEAN: return m_bValue ? 1.0 : 0.0;
        default: return fallback;
    }
}

int64_t PlistValue::asInt(int64_t fallback) const {
    switch (m_type) {
        case Type::STRING:
        case Type::INTEGER:
        case Type::REAL: {
            int64_t i = 0;
            // Integers are tried first to keep all 64 bits: 9007199254740993 would lose its last
            // digit as a double.
            if (parseInt(m_sText, i)) return i;
            double d = 0.0;
            // Converting an out-of-range double to an integer is undefined, hence the bounds,
            // which lie just inside the int64 range. The cast cuts towards zero: "-2.7" gives -2.
            if (parseDouble(m_sText, d) && d > -9.2e18 && d < 9.2e18) return static_cast<int64_t>(d);
            return fallback;
        }
        case Type::BOOLEAN: return m_bValue ? 1 : 0;
        default: return fallback;
    }
}

bool PlistValue::asBool(bool fallback) const {
    switch (m_type) {
        case Type::BOOLEAN: return m_bValue;
        case Type::INTEGER:
        case Type::REAL: return asDouble(0.0) != 0.0;
        // The words are case-sensitive. Other text is tried as a number, so "1" is true, "0.0" is
        // false, and "maybe" or "True" gives the fallback.
        case Type::STRING: {
            std::string t = trim(m_sText);
            if (t == "true" || t == "YES" || t == "yes") return true;
            if (t == "false" || t == "NO" || t == "no") return false;
            double d = 0.0;
            return parseDouble(t, d) ? d != 0.0 : fallback;
        }
        default: return fallback;
    }
}

// The reference points into the shared contents, so it is good only while this value or a copy of
// it still holds them.
const PlistValue::Dict& PlistValue::asDict() const { return m_pDict ? *m_pDict : emptyDict(); }
const PlistValue::Array& PlistValue::asArray() const { return m_pArray ? *m_pArray : emptyArray(); }
const std::vector<uint8_t>& PlistValue::asData() const { return m_pData ? *m_pData : emptyData(); }

// Uses find because the map's own operator[] would insert missing keys. As a miss yields a NONE
// value, lookups can be chained, as in root["a"]["b"], without testing each step.
const PlistValue& PlistValue::operator[](const std::string& key) const {
    if (!m_pDict) return noneValue();
    auto it = m_pDict->find(key);
    return it == m_pDict->end() ? noneValue() : it->second;
}

// Tells an absent key from a present one without reading its value.
bool PlistValue::has(const std::string& key) const { return m_pDict && m_pDict->count(key) != 0; }

bool parsePlist(const std::string& xml, PlistValue& out, std::string& error) {
    return parsePlist(xml.data(), xml.size(), out, error);
}

// out and error are reset first, so after a false return out is NONE and does not keep an earlier
// result.
bool parsePlist(const char* data, std::size_t length, PlistValue& out, std::string& error) {
    out = PlistValue();
    error.clear();
    if (!data || length == 0) {
        error = "empty document";
        return false;
    }
    pugi::xml_document doc;
    // No DOCTYPE processing beyond skipping it: external entities are never fetched.
    pugi::xml_parse_result parsed =
        doc.load_buffer(data, length, pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed) {
        error = std::string("malformed XML at offset ") + std::to_string(parsed.offset) + ": " +
                parsed.description();
        return false;
    }
    pugi::xml_node root = doc.document_element();
    if (!root) {
        error = "no root element";
        return false;
    }
    if (std::strcmp(root.name(), "plist") != 0) {
        error = std::string("root element is <") + root.name() + ">, not <plist>";
        return false;
    }
    pugi::xml_node top;
    // The loop runs on after the first element so that a second one is noticed and refused rather
    // than ignored.
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (top) {
            error = "<plist> holds more than one value";
            return false;
        }
        top = c;
    }
    if (!top) {
        error = "<plist> is empty";
        return false;
    }
    return parseNode(top, out, 0, error);
}

namespace {
// Parses "{a,b}" starting at s[pos] (after optional spaces); advances pos.
bool parsePair(const std::string& s, std::size_t& pos, float& a, float& b) {
    auto skip = [&] {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
    };
    auto number = [&](float& v) {
        skip();
        if (pos >= s.size()) return false;
        const char* begin = s.c_str() + pos;
        // strtod alone would also take "inf", "nan" and hex; only plain decimals are geometry.
        char c0 = *begin;
        if (!(std::isdigit(static_cast<unsigned char>(c0)) || c0 == '-' || c0 == '+' || c0 == '.')) return false;
        for (const char* p = begin; *p && *p != ',' && *p != '}' && !std::isspace(static_cast<unsigned char>(*p)); ++p)
            if (*p == 'x' || *p == 'X' || *p == 'n' || *p == 'N' || *p == 'i' || *p == 'I') return false;
        char* end = nullptr;
        double d = std::strtod(begin, &end);
        // A lone "-" or "." passes the first-character test but gives strtod nothing to convert,
        // so end stays at begin. Sizes above 1e9 are refused as well.
        if (end == begin || !std::isfinite(d) || std::fabs(d) > 1e9) return false;
        pos += static_cast<std::size_t>(end - begin);
        v = static_cast<float>(d);
        skip();
        return true;
    };
    skip();
    if (pos >= s.size() || s[pos] != '{') return false;
    ++pos;
    if (!number(a)) return false;
    if (pos >= s.size() || s[pos] != ',') return false;
    ++pos;
    if (!number(b)) return false;
    if (pos >= s.size() || s[pos] != '}') return false;
    ++pos;
    skip();
    return true;
}
}  // namespace

// The final position test refuses trailing text such as "{1,2}3". On "{1,x}" the result is false
// although x has already been set to 1.
bool parsePlistPoint(const std::string& text, float& x, float& y) {
    std::size_t pos = 0;
    return parsePair(text, pos, x, y) && pos == text.size();
}

// In "{{0,0},{32,16}}" the first pair starts at index 1 and ends with pos at 6, the comma; the
// second runs from 7 to 14, the outer brace; pos then reaches 15, the length.
bool parsePlistRect(const std::string& text, float& x, float& y, float& w, float& h) {
    std::size_t pos = 0;
    auto skip = [&] {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    };
    skip();
    if (pos >= text.size() || text[pos] != '{') return false;
    ++pos;
    if (!parsePair(text, pos, x, y)) return false;
    if (pos >= text.size() || text[pos] != ',') return false;
    ++pos;
    if (!parsePair(text, pos, w, h)) return false;
    if (pos >= text.size() || text[pos] != '}') return false;
    ++pos;
    skip();
    return pos == text.size();
}

// Collects 6 bits per symbol and emits a byte whenever 8 are ready. "TQ==" gives 19 and 16, so acc
// is 1232 with 12 bits; shifted right by 4 that is 77, and the 4 spare bits are dropped. On false,
// out may hold the bytes decoded so far.
bool decodeBase64(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    std::size_t symbols = 0;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (std::isspace(c)) continue;
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') {
            ++padding;
            ++symbols;
            continue;
        } else {
            return false;
        }
        if (padding) return false;  // data after padding
        ++symbols;
        // Old bits fall off the top of the unsigned accumulator; that is harmless, as fewer than 8
        // unread bits remain between symbols.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>((acc >> bits) & 0xff));
        }
    }
    if (padding > 2) return false;
    // Padding, if used, must complete a group of four: "TQ==" and bare "TQ" pass, "TQ=" does not.
    // A single left-over symbol carries 6 bits, too few for a byte.
    if (symbols % 4 != 0 && padding) return false;
    // Unpadded input is accepted when its length is a valid remainder.
    if (symbols % 4 == 1) return false;
    return true;
}

}  // namespace engine
