#pragma once
// The wire side of the reference service: form parsing, request signature
// checks and signed reply envelopes. Pure functions, no I/O, so the rules can
// be tested without a socket.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace service {

// Percent-encoding as the client writes it: letters, digits, "-", "." and
// "_" copied, everything else (space included) as %XX with uppercase hex.
std::string urlEncode(const std::string& text);
// "+" is a space, %XX (either case) a byte, anything else copied.
std::string urlDecode(const std::string& text);
std::string md5Hex(const std::string& data);
std::string base64Encode(const std::string& data);
// False on a character outside the alphabet or a bad length.
bool base64Decode(const std::string& text, std::string& out);
// Byte-for-byte comparison that does not stop at the first difference.
bool constantTimeEquals(const std::string& a, const std::string& b);

// One "k=v" piece of a form as it arrived (value still encoded).
using RawPair = std::pair<std::string, std::string>;
// Splits a form text on "&" and each piece at its first "=". False when a
// piece has no "=" or an empty key. An empty text is an empty form.
bool parseForm(const std::string& text, std::vector<RawPair>& out);

// Why a request was refused. The HTTP status and the envelope "code" are the
// same number, so a client sees the reason in either.
enum class Refusal {
    None = 0,
    Malformed = 400,       // unparsable form, repeated or unordered keys, bad values
    BadSignature = 401,    // missing or wrong "sign"
    StaleTimestamp = 403,  // "seed" missing, not a number, or outside the window
    NotFound = 404,        // unknown application or operation
    TooLarge = 413,        // body over the limit
    Internal = 500,        // the store failed
};

struct VerifiedRequest {
    std::map<std::string, std::string> params;  // decoded; "sign" removed, "seed" kept
    int64_t seed = 0;
};

struct VerifyResult {
    Refusal refusal = Refusal::None;
    std::string message;  // for the envelope's "msg"
};

// Checks a signed form: keys strictly in bytewise order (the client's
// canonical order, so each key at most once), "sign" = md5 of the other
// pieces as sent joined with "&", followed by the key, and "seed" within
// `window` seconds of `now`.
VerifyResult verifyRequest(const std::string& form, const std::string& requestKey, int64_t now, int64_t window,
                           VerifiedRequest& out);

// The signature a client computes over a parameter map (for tests and tools):
// md5(canonical text + key).
std::string signParams(const std::map<std::string, std::string>& params, const std::string& key);
std::string canonicalText(const std::map<std::string, std::string>& params);

// A success envelope around `dataJson` (compact JSON text): "data" is the
// URL-encoded text, "sign" its md5 with the reply key. With a protected key
// the "data" is the URL-encoded text XORed with that key (repeated from its
// start) and base64-encoded; the signature stays over the URL-encoded text.
std::string successEnvelope(const std::string& dataJson, const std::string& replyKey,
                            const std::string& protectedKey = std::string());
// A refusal envelope: {"code": n, "msg": text}, neither "data" nor "sign".
std::string refusalEnvelope(int code, const std::string& message);

}  // namespace service
