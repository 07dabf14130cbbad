// Signed requests without a network: the canonical form and its signature,
// the reply check (signature, enciphered form, malformed and hostile
// bodies) and what a send does to the caller's parameters.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "support/config/QXBuildSettings.h"
#include "support/src/crypto/QXCryptor.h"
#include "support/src/request/QXRequestHelper.h"

namespace {

using Params = QXRequestHelper::Params;

// A reply envelope signed the way the service signs it.
std::string signedBody(const std::string& dataJson, const std::string& protectedKey = std::string()) {
    // The signature covers the URL-encoded text, not the raw JSON and not the enciphered form. A
    // receiver must therefore undo base64 and XOR before it checks the signature. Encoding also
    // removes quotes, so the text can be spliced into the envelope without JSON escaping.
    std::string encoded = QXCryptor::urlEncode(dataJson);
    std::string sign = QXCryptor::md5(encoded + kQXResponseMD5);
    std::string data = encoded;
    if (!protectedKey.empty()) {
        // XOR with the repeating key is its own inverse. Its result can be any byte, hence the
        // base64 step before it goes into a JSON string.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ protectedKey[i % protectedKey.size()]);
        data = QXCryptor::base64Encode(data);
    }
    return R"({"code":100,"msg":"ok","data":")" + data + R"(","sign":")" + sign + R"("})";
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, which a plain char above 0x7F can
    // be.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(RequestForm, CanonicalTextAndSignature) {
    // Pairs come out sorted by key in byte order, so "K" precedes "k". A space becomes %20 rather
    // than a plus, an empty value keeps its "K=", and a multi-byte character is escaped byte by
    // byte.
    struct Case {
        Params params;
        const char* text;
    } cases[] = {
        {{{"b", "x y"}, {"a", "1"}}, "a=1&b=x%20y"},
        {{{"user_id", "a b"}, {"platform", "android"}, {"seed", "1400000000"}},
         "platform=android&seed=1400000000&user_id=a%20b"},
        {{}, ""},
        {{{"k", "~+&=/"}}, "k=%7E%2B%26%3D%2F"},
        {{{"k", "跳"}, {"K", ""}}, "K=&k=%E8%B7%B3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QXRequestHelper::convertRequestToStringWithDictionary(c.params), c.text);
        // Signing a dictionary must equal signing its canonical text. The key is appended with no
        // separator, so "ab" with key "c" hashes the same bytes as "abc".
        EXPECT_EQ(QXRequestHelper::signatureWithDictionary(c.params, "key"),
                  QXRequestHelper::signatureWithString(c.text, "key"));
    }
    // MD5 of "abc" (text + empty key).
    EXPECT_EQ(QXRequestHelper::signatureWithString("ab", "c"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(RequestForm, JoinAndSplit) {
    EXPECT_EQ(QXRequestHelper::componentsJoinedByString({}, "&"), "");
    EXPECT_EQ(QXRequestHelper::componentsJoinedByString({"a"}, "&"), "a");
    EXPECT_EQ(QXRequestHelper::componentsJoinedByString({"a", "", "b"}, "&"), "a&&b");
    // Splitting keeps empty pieces, including one after a trailing separator, and an empty
    // separator leaves the text whole. Joining is not a full inverse: no pieces join to "", but ""
    // splits into one empty piece.
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a&", "&", {"a", ""}},
        {"", "&", {""}},
        {"a&&b", "&", {"a", "", "b"}},
        {"a::b", "::", {"a", "b"}},
        {"a&b", "", {"a&b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(QXRequestHelper::componentsSplitedByString(c.text, c.separator), c.pieces) << c.text;
}

TEST(RequestForm, ServiceURLOfAnOperation) {
    // The build setting, unless the desktop's RIBBO_SERVICE_URL names another
    // service (the test presets point it at a closed port).
    const char* env = std::getenv("RIBBO_SERVICE_URL");
    // An environment variable that is set but empty counts as unset.
    const std::string base = env && *env ? std::string(env) : std::string(kQXSupportURLPrefix);
    EXPECT_EQ(QXRequestHelper::serviceURL("/analysis/device"), base + "/ribbojump/65536/analysis/device");
    QXRequestHelper::setServiceURLPrefix("http://127.0.0.1:2");
    EXPECT_EQ(QXRequestHelper::serviceURL("/custom/update"), "http://127.0.0.1:2/ribbojump/65536/custom/update");
    // An empty prefix drops the override and brings back the base address. Without this the static
    // setting would carry over into later tests.
    QXRequestHelper::setServiceURLPrefix("");
    EXPECT_EQ(QXRequestHelper::serviceURL(""), base + "/ribbojump/65536");
}

TEST(ReplyCheck, EnvelopesSignedOrNot) {
    const std::string good = signedBody(R"({"interval":60})");
    std::string uppercase = good;
    // The 8 skips the characters of "sign":" and lands on the first of the 32 hex digits. Only
    // their case changes, which shows that the comparison is case-sensitive.
    size_t at = uppercase.find("\"sign\":\"") + 8;
    uppercase.replace(at, 32, upper(uppercase.substr(at, 32)));
    std::string otherData = good;
    // The data comes before the signature in the envelope, so the first "60" found is the
    // payload's interval. The replacement has the same length and leaves the JSON valid, so only
    // the signature check can reject it.
    otherData.replace(otherData.find("60"), 2, "61");
    // A reply with neither data nor sign passes unchecked, even when it reports a failure; having
    // just one of them is a signature error. Bodies that do not parse to an object give an empty
    // reply with no error text, so a caller cannot rely on the error string alone. The deeply
    // nested bodies must return normally rather than exhaust the stack.
    struct Case {
        const char* what;
        std::string body;
        bool empty;
        const char* error;
    } cases[] = {
        {"neither data nor sign", R"({"code":100,"msg":"ok"})", false, ""},
        {"service failure", R"({"code":401,"msg":"bad signature"})", false, ""},
        {"data without sign", R"({"code":100,"data":"%7B%7D"})", true, "服务器响应签名错误"},
        {"sign without data", R"({"code":100,"sign":"00000000000000000000000000000000"})", true, "服务器响应签名错误"},
        {"uppercase signature", uppercase, true, "服务器响应签名错误"},
        {"data changed", otherData, true, "服务器响应签名错误"},
        {"not JSON", "<html>oops</html>", true, ""},
        {"an array", "[1,2]", true, ""},
        {"empty body", "", true, ""},
        {"100000 nested arrays", std::string(100000, '['), true, ""},
        {"100000 nested arrays closed", std::string(100000, '[') + std::string(100000, ']'), true, ""},
        {"100000 nested objects", [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "{\"a\":";
             return s + "1" + std::string(100000, '}');
         }(), true, ""},
    };
    for (const Case& c : cases) {
        std::string error;
        QXRequestHelper::Reply reply = QXRequestHelper::replyWithBody(c.body, error, false);
        EXPECT_EQ(reply.empty(), c.empty) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    std::string error;
    QXRequestHelper::Reply reply = QXRequestHelper::replyWithBody(good, error, false);
    EXPECT_EQ(error, "");
    EXPECT_EQ(reply["code"].getInteger(), 100);
    // After a successful check, data holds the parsed JSON value in place of the encoded string.
    // The assertion guards the getObject call below.
    ASSERT_TRUE(reply["data"].isObject());
    EXPECT_EQ(reply["data"].getObject()["interval"].getInteger(), 60);
}

TEST(ReplyCheck, NestingWithinTheLimitParses) {
    // One hundred arrays around a 7, inside the outer object, must still parse, so the depth limit
    // lies above that.
    std::string nested = std::string(100, '[') + "7" + std::string(100, ']');
    std::string error;
    QXRequestHelper::Reply reply = QXRequestHelper::replyWithBody(R"({"code":100,"x":)" + nested + "}", error, false);
    EXPECT_EQ(error, "");
    EXPECT_EQ(reply["code"].getInteger(), 100);
    EXPECT_TRUE(reply["x"].isArray());
    // A correctly signed payload nested beyond the limit reads as nothing.
    reply = QXRequestHelper::replyWithBody(signedBody(std::string(5000, '[') + std::string(5000, ']')), error, false);
    // The signature matches, so there is no error and the reply itself survives; only the payload
    // fails to parse and becomes null. Callers have to test the type of data before using it.
    EXPECT_EQ(error, "");
    EXPECT_TRUE(reply["data"].isNull());
}

TEST(ReplyCheck, TextAfterAZeroByteIsIgnored) {
    std::string body = signedBody(R"({"a":1})");
    // The zero byte is built as a counted string because a literal beginning with \0 would append
    // nothing. Were the tail read, the body would not be valid JSON.
    body += std::string(1, '\0') + "garbage";
    std::string error;
    QXRequestHelper::Reply reply = QXRequestHelper::replyWithBody(body, error, false);
    EXPECT_EQ(error, "");
    EXPECT_EQ(reply["data"].getObject()["a"].getInteger(), 1);
}

TEST(ReplyCheck, EncipheredForm) {
    const std::string key = "protected-test-key";
    const std::string body = signedBody(R"({"interval":60})", key);
    std::string error;
    // No key: nothing to undo the XOR with, so the reply cannot be verified.
    QXRequestHelper::setProtectedKey("");
    EXPECT_TRUE(QXRequestHelper::replyWithBody(body, error, true).empty());
    EXPECT_EQ(error, "服务器响应签名错误");

    // A wrong key yields different text whose MD5 does not match, so it gives the same message as
    // a missing key.
    QXRequestHelper::setProtectedKey("another-key");
    // Cleared before each attempt so that a message left by the previous one cannot satisfy the
    // next check.
    error.clear();
    EXPECT_TRUE(QXRequestHelper::replyWithBody(body, error, true).empty());
    EXPECT_EQ(error, "服务器响应签名错误");

    QXRequestHelper::setProtectedKey(key);
    error.clear();
    QXRequestHelper::Reply reply = QXRequestHelper::replyWithBody(body, error, true);
    EXPECT_EQ(error, "");
    EXPECT_EQ(reply["data"].getObject()["interval"].getInteger(), 60);
    // The plain form of the same reply is not accepted as enciphered, nor the reverse.
    error.clear();
    // The last argument alone decides how data is read; the form is not detected from the body, so
    // a mismatch in either direction ends as a signature error.
    EXPECT_TRUE(QXRequestHelper::replyWithBody(signedBody(R"({"interval":60})"), error, true).empty());
    EXPECT_EQ(error, "服务器响应签名错误");
    error.clear();
    EXPECT_TRUE(QXRequestHelper::replyWithBody(body, error, false).empty());
    EXPECT_EQ(error, "服务器响应签名错误");
    // The key is static state, so it is reset for the tests that follow.
    QXRequestHelper::setProtectedKey("");
}

TEST(RequestSend, EmptyURLAndWhatASendAddsToTheParameters) {
    Params params = {{"a", "1"}};
    std::string error;
    EXPECT_TRUE(QXRequestHelper::sendSynchronousRequest("", true, params, error).empty());
    EXPECT_EQ(error, "无法请求地址，地址为空");
    // An empty address is refused before anything is added, so the parameters come back unchanged.
    EXPECT_EQ(params, (Params{{"a", "1"}}));

    // No host here: the send fails, but seed and sign were added first. A
    // caller's seed is kept; a caller's sign takes part and is replaced.
    params = {{"a", "1"}, {"seed", "1400000000"}, {"sign", "mine"}};
    error.clear();
    EXPECT_TRUE(QXRequestHelper::sendSynchronousRequest("http://127.0.0.1:9/x", false, params, error).empty());
    // rfind with position 0 is a starts-with test; the detail after the bracket is left open.
    EXPECT_EQ(error.rfind("网络请求失败(", 0), 0u) << error;
    EXPECT_EQ(params["seed"], "1400000000");
    // The signed text still contains the caller's "sign=mine", in key order, and the result then
    // overwrites that value. Sending the same parameters again would therefore sign a different
    // text.
    EXPECT_EQ(params["sign"], QXCryptor::md5("a=1&seed=1400000000&sign=mine" + std::string(kQXRequestMD5)));

    params = {{"a", "1"}};
    error.clear();
    // Taken before the send so that the generated seed, in whole seconds, can be bracketed between
    // two clock readings.
    time_t before = time(nullptr);
    QXRequestHelper::sendSynchronousRequest("http://127.0.0.1:9/x", true, params, error);
    long long seed = std::stoll(params["seed"]);
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, time(nullptr));
    EXPECT_EQ(params["sign"].size(), 32u);
}

}  // namespace
