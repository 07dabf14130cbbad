/*
 * Turns raw form text into checked parameters and JSON text into signed replies, working on
 * strings alone with no state kept between calls. On the way in, verifyRequest splits the form
 * with parseForm, rebuilds the signed text from the pieces as sent, compares the md5 and only then
 * reads the seed. On the way out, successEnvelope encodes and signs the data before it optionally
 * masks it. signParams builds the same kind of signature from a decoded map, so it and
 * verifyRequest must change together.
 */
#include "service/src/ServiceProtocol.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace service {

namespace {

const char kHex[] = "0123456789ABCDEF";
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The limit of 18 digits keeps the value below the int64_t maximum, which has 19, so std::stoll in
// verifyRequest cannot overflow or throw. Signs and spaces are refused too.
bool isDecimal(const std::string& text) {
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// md5Hex writes lowercase, so a signature in uppercase hex is refused here.
bool isLowerHex32(const std::string& text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// cJSON hands over a heap buffer that must go back through cJSON_free. A failed print becomes an
// empty string.
std::string printJson(cJSON* item) {
    std::unique_ptr<char, void (*)(void*)> text(cJSON_PrintUnformatted(item), cJSON_free);
    return text ? std::string(text.get()) : std::string();
}

}  // namespace

std::string urlEncode(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        // Encoding ends at the first zero byte, so nothing after it reaches the output.
        if (c == 0) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            // Both hex digits must exist: "%41" becomes 4 * 16 + 1 = 65, "A", while a cut-off "%4"
            // or a bad "%zz" is copied unchanged instead of failing.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    static const char lower[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += lower[digest[i] >> 4];
        out += lower[digest[i] & 15];
    }
    return out;
}

std::string base64Encode(const std::string& data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = (uint8_t(data[i]) << 16) | (uint8_t(data[i + 1]) << 8) | uint8_t(data[i + 2]);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One or two bytes are left over. "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < data.size()) {
        uint32_t v = uint8_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= uint8_t(data[i + 1]) << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool base64Decode(const std::string& text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    uint32_t v = 0;
    int bits = 0;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // "=" may stand only in the last two places: in a text of 4 it is refused at index 1
            // and accepted at index 2.
            if (i + 2 < text.size()) return false;
            ++padding;
            continue;
        }
        if (padding) return false;
        const char* p = std::strchr(kBase64, c);
        // strchr also matches the terminating zero of kBase64, so a zero byte would otherwise
        // count as index 64.
        if (!p || c == 0) return false;
        // Old bits drop off the top of v, and bits counts those not yet written. For "TQ==" v is
        // 19 * 64 + 16 = 1232 with 12 bits; shifting by 4 gives 77, "M", and the last 4 bits are
        // ignored.
        v = (v << 6) | uint32_t(p - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return true;
}

bool constantTimeEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool parseForm(const std::string& text, std::vector<RawPair>& out) {
    out.clear();
    if (text.empty()) return true;
    size_t start = 0;
    // The "<=" gives a trailing "&" one more, empty piece, so "a=1&" is refused. After the last
    // piece start is size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        size_t eq = piece.find('=');
        if (eq == std::string::npos || eq == 0) return false;
        out.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
        start = end + 1;
    }
    return true;
}

// Use out only when the result is Refusal::None; a later refusal can leave it partly filled.
VerifyResult verifyRequest(const std::string& form, const std::string& requestKey, int64_t now, int64_t window,
                           VerifiedRequest& out) {
    out = VerifiedRequest();
    std::vector<RawPair> pairs;
    if (!parseForm(form, pairs)) return {Refusal::Malformed, "malformed parameters"};
    std::string sign;
    bool hasSign = false;
    std::string canonical;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // One strict comparison of neighbours catches both repeats and wrong order. "sign" takes
        // part too, so it must stand at its sorted place.
        if (i > 0 && !(pairs[i - 1].first < pairs[i].first))
            return {Refusal::Malformed, "parameters repeated or out of order: " + pairs[i].first};
        if (pairs[i].first == "sign") {
            hasSign = true;
            sign = pairs[i].second;
            continue;
        }
        // The signed text takes the values undecoded, because "+" and "%20" both decode to a space
        // and the sender's choice could not be restored.
        if (!canonical.empty()) canonical += '&';
        canonical += pairs[i].first;
        canonical += '=';
        canonical += pairs[i].second;
        out.params[pairs[i].first] = urlDecode(pairs[i].second);
    }
    if (!hasSign || sign.empty()) return {Refusal::BadSignature, "missing signature"};
    // An empty key would let anyone sign; the service refuses to run without one.
    if (requestKey.empty() || !isLowerHex32(sign) || !constantTimeEquals(sign, md5Hex(canonical + requestKey)))
        return {Refusal::BadSignature, "bad signature"};
    auto seed = out.params.find("seed");
    if (seed == out.params.end() || !isDecimal(seed->second)) return {Refusal::StaleTimestamp, "missing timestamp"};
    out.seed = std::stoll(seed->second);
    // A clock may be off either way, limits included: with now 1000 and window 300, seeds 700 to
    // 1300 pass.
    int64_t age = now - out.seed;
    if (age > window || age < -window) return {Refusal::StaleTimestamp, "stale timestamp"};
    return {};
}

// std::map iterates in the bytewise key order that verifyRequest demands. Keys are written as they
// are, only values are encoded: {a: "x y", b: "1"} gives "a=x%20y&b=1".
std::string canonicalText(const std::map<std::string, std::string>& params) {
    std::string text;
    for (const auto& [key, value] : params) {
        if (!text.empty()) text += '&';
        text += key + "=" + urlEncode(value);
    }
    return text;
}

std::string signParams(const std::map<std::string, std::string>& params, const std::string& key) {
    return md5Hex(canonicalText(params) + key);
}

std::string successEnvelope(const std::string& dataJson, const std::string& replyKey,
                            const std::string& protectedKey) {
    std::string encoded = urlEncode(dataJson);
    std::string sign = md5Hex(encoded + replyKey);
    std::string data = encoded;
    if (!protectedKey.empty()) {
        std::string mixed = encoded;
        // The key "AB" turns "%7B" into the bytes 64 75 03 (hex). Results can be zero or
        // unprintable, which is why base64 follows before the text goes to cJSON as a C string.
        for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<char>(mixed[i] ^ protectedKey[i % protectedKey.size()]);
        data = base64Encode(mixed);
    }
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "code", 100);
    cJSON_AddStringToObject(root, "msg", "ok");
    cJSON_AddStringToObject(root, "data", data.c_str());
    cJSON_AddStringToObject(root, "sign", sign.c_str());
    std::string text = printJson(root);
    cJSON_Delete(root);
    return text;
}

std::string refusalEnvelope(int code, const std::string& message) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddNumberToObject(root, "code", code);
    cJSON_AddStringToObject(root, "msg", message.c_str());
    std::string text = printJson(root);
    cJSON_Delete(root);
    return text;
}

}  // namespace service
