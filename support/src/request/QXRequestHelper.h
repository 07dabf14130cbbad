#pragma once
// Signed form requests to the service and the check of its signed replies.
//
// A request's parameters are signed together with a timestamp ("seed") and
// the request key; the reply envelope {"code", "msg", "data", "sign"} carries
// a signature of "data" made with the reply key. The keys and the service's
// base URL come from the build settings and are never logged.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/src/json/JSONElement.h"

class QXRequestHelper {
public:
    using Params = std::map<std::string, std::string>;
    using Reply = JSONElement::Object;
    // (reply, error text): an empty reply and a non-empty error on failure.
    using Callback = std::function<void(Reply& reply, std::string& error)>;

    // Signs and sends on the calling thread (it blocks for the whole
    // exchange). "seed" (unless given) and "sign" are added to params. On
    // failure error receives the reason and the result is empty; a reply
    // whose "code" is not 100 is returned as it came.
    static Reply sendSynchronousRequest(const std::string& url, bool isGet, Params& params, std::string& error,
                                        bool encrypted = false);
    // Copies everything and runs sendSynchronousRequest on a worker; the
    // callback, when set, runs on that worker (never the main thread).
    static void sendAsynchronousRequest(const std::string& url, bool isGet, Params& params, Callback callback);

    // md5(text + key): 32 lowercase hexadecimal characters.
    static std::string signatureWithString(const std::string& text, const std::string& key);
    static std::string signatureWithDictionary(const Params& params, const std::string& key);
    // key "=" urlEncode(value) for every pair in key order, joined with "&".
    static std::string convertRequestToStringWithDictionary(const Params& params);
    static std::string componentsJoinedByString(const std::vector<std::string>& pieces, const std::string& separator);
    // Empty pieces kept; an empty separator gives the text as one piece.
    static std::vector<std::string> componentsSplitedByString(const std::string& text, const std::string& separator);

    // Key of the enciphered reply form; empty until set.
    static void setProtectedKey(const std::string& key);

    // The reply check on a received body: parsed with the JSON nesting limit
    // (a body that is not an object gives an empty map), then the envelope's
    // signature verified and "data" replaced by the element it encodes.
    static Reply replyWithBody(const std::string& body, std::string& error, bool encrypted);

    // prefix + "/" + application id + "/" + version code + path.
    static std::string serviceURL(const std::string& path);
    // Points every later request at another service base (tests and tools
    // start their own service on a free port); empty restores the default:
    // $RIBBO_SERVICE_URL when set, else the build setting.
    static void setServiceURLPrefix(const std::string& prefix);

    // The error texts of the protocol.
    static const char* const kEmptyURLError;
    static const char* const kSignatureError;
    static std::string networkError(const std::string& hostError);
};
