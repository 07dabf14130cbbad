/*
 * Builds signed form requests, sends them and checks the signature on the replies. A synchronous
 * call adds a seed and a signature to the parameters, encodes them as one form text, sends it and
 * hands the body of a 200 response to replyWithBody; the asynchronous call runs that same path in
 * a dispatcher job. The protected key and the URL prefix override are shared between threads under
 * one mutex, and a change affects only later reads.
 */
#include "support/src/request/QXRequestHelper.h"

#include <cstring>
#include <ctime>
#include <cstdlib>
#include <mutex>

#include "support/config/QXBuildSettings.h"
#include "support/src/crypto/QXCryptor.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/request/QXHttpConnection.h"
#include "support/src/static/common/qx_support.h"
#include "support/src/thread/QXRuningDispatcher.h"

const char* const QXRequestHelper::kEmptyURLError = "无法请求地址，地址为空";
const char* const QXRequestHelper::kSignatureError = "服务器响应签名错误";

namespace {

std::mutex g_settingsMutex;
std::string g_sProtectedKey;
std::string g_sURLPrefixOverride;

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new key.
std::string protectedKey() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_sProtectedKey;
}

}  // namespace

std::string QXRequestHelper::networkError(const std::string& hostError) { return "网络请求失败(" + hostError + ")"; }

void QXRequestHelper::setProtectedKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_sProtectedKey = key;
}

void QXRequestHelper::setServiceURLPrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_sURLPrefixOverride = prefix;
}

// The desktop's own setting: RIBBO_SERVICE_URL points a build at another
// service (the tests point theirs at a closed port, so they never write into a
// developer's running service). Read once.
static const std::string& environmentURLPrefix() {
    static const std::string prefix = [] {
        const char* env = std::getenv("RIBBO_SERVICE_URL");
        // getenv gives null for an unset variable, which std::string must not be built from.
        // Trailing slashes go because serviceURL adds its own: "base//" becomes "base".
        std::string value = env ? env : "";
        while (!value.empty() && value.back() == '/') value.pop_back();
        return value;
    }();
    return prefix;
}

std::string QXRequestHelper::serviceURL(const std::string& path) {
    std::string prefix;
    {
        // Held across both the test and the copy of the override, so a setter cannot change it in
        // between.
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        prefix = !g_sURLPrefixOverride.empty()      ? g_sURLPrefixOverride
                 : !environmentURLPrefix().empty() ? environmentURLPrefix()
                                                   : std::string(kQXSupportURLPrefix);
    }
    // No separator is put before path, so it must bring its own slash: prefix P, id A, version 7
    // and "/x" give "P/A/7/x".
    return prefix + "/" + kQXAppID + "/" + std::to_string(kQXVersionCode) + path;
}

std::string QXRequestHelper::signatureWithString(const std::string& text, const std::string& key) {
    return QXCryptor::md5(text + key);
}

std::string QXRequestHelper::signatureWithDictionary(const Params& params, const std::string& key) {
    return signatureWithString(convertRequestToStringWithDictionary(params), key);
}

std::string QXRequestHelper::convertRequestToStringWithDictionary(const Params& params) {
    std::vector<std::string> pieces;
    pieces.reserve(params.size());
    // Only values are encoded; keys go in as they are. The map's key order makes the text, and so
    // its signature, independent of insertion order: b=2 added before a=1 still gives "a=1&b=2".
    for (const auto& [key, value] : params) pieces.push_back(key + "=" + QXCryptor::urlEncode(value));
    return componentsJoinedByString(pieces, "&");
}

std::string QXRequestHelper::componentsJoinedByString(const std::vector<std::string>& pieces,
                                                      const std::string& separator) {
    return qx_support::join(pieces, separator);
}

std::vector<std::string> QXRequestHelper::componentsSplitedByString(const std::string& text,
                                                                    const std::string& separator) {
    return qx_support::split(text, separator);
}

QXRequestHelper::Reply QXRequestHelper::replyWithBody(const std::string& body, std::string& error, bool encrypted) {
    // The parser's nesting limit bounds the work done on an unauthenticated body.
    Reply reply = QXJSONSerialization::objectWithData(std::string(body.c_str()));
    bool hasData = reply.count("data") != 0;
    bool hasSign = reply.count("sign") != 0;
    if (!hasData && !hasSign) return reply;
    // One field without the other leaves nothing to verify, so the whole reply is dropped.
    if (hasData != hasSign) {
        error = kSignatureError;
        return Reply();
    }
    std::string text = reply["data"].getString();
    if (encrypted) {
        // Without a key there is nothing to undo the XOR with: the reply
        // cannot be checked, so it fails like any unverifiable reply.
        std::string key = protectedKey();
        // This also keeps the remainder by key.size() below from dividing by zero.
        if (key.empty()) {
            error = kSignatureError;
            return Reply();
        }
        std::string plain = QXCryptor::base64Decode(text);
        // The key repeats along the text: with a 3-byte key, byte 4 is combined with key[1].
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(plain[i] ^ key[i % key.size()]);
        text = plain;
    }
    // The signature covers the text after deciphering but while still URL-encoded, so urlDecode
    // has to wait until the comparison is done.
    std::string expected = signatureWithString(text, kQXResponseMD5);
    if (expected != reply["sign"].getString()) {
        error = kSignatureError;
        return Reply();
    }
    reply["data"] = QXJSONSerialization::elementWithData(QXCryptor::urlDecode(text));
    return reply;
}

// error is written only on failure and not cleared first, so a caller reusing one string must
// empty it before the call.
QXRequestHelper::Reply QXRequestHelper::sendSynchronousRequest(const std::string& url, bool isGet, Params& params,
                                                               std::string& error, bool encrypted) {
    if (url.empty()) {
        error = kEmptyURLError;
        return Reply();
    }
    // Has to come before signing, because the seed is one of the signed pairs.
    if (!params.count("seed")) params["seed"] = std::to_string(static_cast<long long>(std::time(nullptr)));
    // The right side is computed before "sign" is stored, then the body is encoded again with it:
    // a=1 and seed=5 are signed as "a=1&seed=5" and sent with "&sign=" and the digest appended.
    params["sign"] = signatureWithDictionary(params, kQXRequestMD5);
    std::string body = convertRequestToStringWithDictionary(params);

    QXHttpRequest request(isGet ? QXHttpRequest::HTTP_GET : QXHttpRequest::HTTP_POST, isGet ? url + "?" + body : url);
    request.setPostData(reinterpret_cast<const signed char*>(body.c_str()),
                        static_cast<unsigned int>(std::strlen(body.c_str())));
    request.setHeaderField("Content-Type", "application/x-www-form-urlencoded;charset=UTF-8");
    QXHttpResponse response = QXHttpConnection::sendSynchronousRequest(request);
    // A request that got no response has code -1 and fails here too.
    if (response.code() != 200) {
        error = networkError(response.error());
        return Reply();
    }
    std::string text;
    // Without a body the text stays empty, which replyWithBody turns into an empty map while
    // leaving error untouched.
    if (response.data() && response.size() > 0)
        text.assign(reinterpret_cast<const char*>(response.data()), response.size());
    return replyWithBody(text, error, encrypted);
}

void QXRequestHelper::sendAsynchronousRequest(const std::string& url, bool isGet, Params& params, Callback callback) {
    // The lambda is mutable because the synchronous call writes seed and sign into params; they
    // land in the captured copy, so the caller's map stays unchanged. Replies are handled as not
    // enciphered on this path.
    QXRuningDispatcher::sharedDispatcher()->performFunctionImBackgroundThread(
        [url, isGet, params, callback](void*) mutable {
            std::string error;
            Reply reply = sendSynchronousRequest(url, isGet, params, error, false);
            if (callback) callback(reply, error);
        },
        nullptr);
}
