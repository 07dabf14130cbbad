// Seeded mutation run over base64 decoding and the signed parameter strings
// built on it: mutated texts must never write past the decoder's allocation
// (the sanitizer build checks), the result always fits and is terminated,
// and crypt_decode answers either nothing or exactly the original pairs.
// Bounded in time (RIBBO_FUZZ_SECONDS, default 2); prints how many it tried.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/src/crypto/QXCryptor.h"

namespace {

// Feeds randomly damaged texts to the base64 decoder until a time budget runs out, checking each
// result's size, terminator and agreement with the string overload. One seed in five is a signed
// parameter string, which also goes through crypt_decode. The random generator starts from a fixed
// value, so runs go through the same texts and differ only in how far they get. A time setting
// that is missing, not a number or not positive falls back to 2 seconds: atof turns abc into 0.
double fuzzSeconds() {
    const char* env = std::getenv("RIBBO_FUZZ_SECONDS");
    const double s = env ? std::atof(env) : 2.0;
    return s > 0 ? s : 2.0;
}

}  // namespace

TEST(Base64Fuzz, MutatedTextsDecodeWithinTheirAllocationAndNeverForgeParameters) {
    const std::map<std::string, std::string> params = {{"uid", "1001"}, {"gold", "35"}, {"ver", "65536"}};
    const std::string signedText = qx_support::crypt_encode(params);
    ASSERT_EQ(qx_support::crypt_decode(signedText), params);
    std::string binary;
    // 37 is odd, so the first 256 products hit every byte value once before repeating: i = 7 gives
    // 259, stored as byte 3.
    for (int i = 0; i < 300; ++i) binary += static_cast<char>(i * 37);
    // signedText must stay first: the loop takes a text as signed when its running number divides
    // by seeds.size().
    const std::vector<std::string> seeds = {
        signedText, QXCryptor::base64Encode(binary), QXCryptor::base64Encode("fo"),
        "Zm9v\r\nYmFy\nYg==", "QUJDRA"};
    const std::string alphabet = "ABCxyz019+/=\r\n_-@ \0";
    std::mt19937 rng(15151515u);
    auto pick = [&](size_t n) { return n == 0 ? size_t(0) : static_cast<size_t>(rng() % n); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzzSeconds());
    long tried = 0, invalid = 0, forged = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string s = seeds[static_cast<size_t>(tried) % seeds.size()];
        const bool fromSigned = tried % static_cast<long>(seeds.size()) == 0;
        ++tried;
        for (int e = 1 + static_cast<int>(pick(3)); e > 0; --e) {
            const size_t at = s.empty() ? 0 : pick(s.size());
            switch (pick(5)) {
                case 0:
                    if (!s.empty()) s[at] = alphabet[pick(alphabet.size())];
                    break;
                case 1:
                    s.insert(s.begin() + static_cast<long>(at), alphabet[pick(alphabet.size())]);
                    break;
                case 2:
                    // Removes one to six bytes but never past the end: with 2 left from at
                    // onwards, min gives 2 and 1 + pick(2) is 1 or 2.
                    if (!s.empty()) s.erase(at, 1 + pick(std::min<size_t>(6, s.size() - at)));
                    break;
                case 3:
                    s.resize(at);
                    break;
                case 4:
                    if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1u << pick(8)));
                    break;
            }
        }
        if (s.empty()) continue;
        unsigned char* out = nullptr;
        unsigned int outSize = 0;
        QXCryptor::base64Decode(s.data(), static_cast<unsigned int>(s.size()), out, outSize);
        ASSERT_NE(out, nullptr);
        // Each whole group of four characters allows three bytes, and the division comes first: 10
        // characters allow 2 * 3 = 6.
        ASSERT_LE(outSize, s.size() / 4 * 3) << s;
        ASSERT_EQ(out[outSize], 0) << s;
        const std::string viaString = QXCryptor::base64Decode(s);
        ASSERT_EQ(viaString, std::string(reinterpret_cast<char*>(out), outSize));
        bool allZero = true;
        for (unsigned int i = 0; i < outSize; ++i) allZero = allZero && out[i] == 0;
        if (allZero && outSize == s.size() / 4 * 3 && outSize > 0) ++invalid;
        delete[] out;

        if (fromSigned) {
            // An empty map means refusal; it cannot be confused with the original, which has three
            // pairs.
            const auto back = qx_support::crypt_decode(s);
            if (!back.empty()) {
                ASSERT_EQ(back, params) << "a mutated text decoded to other pairs: " << s;
                ++forged;  // only mutations that left the ciphertext as it was
            }
        }
    }
    std::printf("base64 mutation run: %ld texts, %ld not base64, %ld signed texts unchanged by their mutation\n",
                tried, invalid, forged);
    EXPECT_GT(tried, 100);
}
