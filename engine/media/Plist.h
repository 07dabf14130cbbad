#pragma once
// Reader for XML property lists (the format of sprite sheets and particle
// files): dict, array, string, integer, real, true/false, data (base64, decoded
// to bytes) and date (kept as text). Malformed input is rejected with a clear
// message; nothing throws. Usable from any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class PlistValue {
public:
    enum class Type { NONE, DICT, ARRAY, STRING, INTEGER, REAL, BOOLEAN, DATA, DATE };
    using Dict = std::map<std::string, PlistValue>;
    using Array = std::vector<PlistValue>;

    PlistValue() = default;
    Type getType() const { return m_type; }
    bool isNone() const { return m_type == Type::NONE; }
    bool isDict() const { return m_type == Type::DICT; }
    bool isArray() const { return m_type == Type::ARRAY; }
    bool isString() const { return m_type == Type::STRING; }
    bool isNumber() const { return m_type == Type::INTEGER || m_type == Type::REAL; }

    // Lenient conversions: numbers from numeric strings and booleans, booleans
    // from numbers and "true"/"false" strings; `fallback` when not convertible.
    std::string asString(const std::string& fallback = std::string()) const;
    double asDouble(double fallback = 0.0) const;
    float asFloat(float fallback = 0.f) const { return static_cast<float>(asDouble(fallback)); }
    int64_t asInt(int64_t fallback = 0) const;
    bool asBool(bool fallback = false) const;

    const Dict& asDict() const;    // empty when not a dict
    const Array& asArray() const;  // empty when not an array
    const std::vector<uint8_t>& asData() const;  // empty when not data
    // Member of a dict; a NONE value when absent or not a dict.
    const PlistValue& operator[](const std::string& key) const;
    bool has(const std::string& key) const;

    static PlistValue makeString(std::string s, Type type = Type::STRING);
    static PlistValue makeBool(bool b);
    static PlistValue makeDict(Dict d);
    static PlistValue makeArray(Array a);
    static PlistValue makeData(std::vector<uint8_t> bytes);

private:
    Type m_type = Type::NONE;
    std::string m_sText;          // string, integer, real, date (as written)
    bool m_bValue = false;        // boolean
    std::shared_ptr<Dict> m_pDict;
    std::shared_ptr<Array> m_pArray;
    std::shared_ptr<std::vector<uint8_t>> m_pData;
};

// Parses a whole plist document. The top element inside <plist> (usually a
// dict) lands in `out`. False with `error` set when the XML is malformed, the
// root is not a plist, or a value is malformed (a dict key without a value,
// an unknown element, nesting deeper than 64).
bool parsePlist(const std::string& xml, PlistValue& out, std::string& error);
bool parsePlist(const char* data, std::size_t length, PlistValue& out, std::string& error);

// Plist geometry strings: "{x,y}" and "{{x,y},{w,h}}" (spaces allowed).
// False when the text does not have that shape or a number is not finite.
bool parsePlistPoint(const std::string& text, float& x, float& y);
bool parsePlistRect(const std::string& text, float& x, float& y, float& w, float& h);

// Standard base64 (whitespace ignored). False on a bad character or length.
bool decodeBase64(const std::string& text, std::vector<uint8_t>& out);

}  // namespace engine
