// Digests, escapes, base64, DES and the scramblers against published vectors
// and the toolbox's own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/config/QXBuildSettings.h"
#include "support/src/crypto/QXCryptor.h"
#include "support/src/crypto/QXData.h"
#include "support/src/device/QXDevice.h"
#include "support/src/extlib/qx_support_extlib.h"

namespace fs = std::filesystem;
namespace ext = qx_support_extlib;

namespace {

// Two digits make one byte, high half first. The loop condition drops a single digit left at the
// end, and std::stoi throws when a pair does not start with a number.
std::vector<unsigned char> unhex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Lower-case digits matter here, because the results are compared as text with vectors written in
// lower case.
std::string hex(const unsigned char* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
    return out;
}

std::string hex(const std::vector<unsigned char>& v) { return hex(v.data(), v.size()); }

// A scratch folder removed at the end of the test.
struct ScratchDir {
    fs::path path;
    ScratchDir() {
        // mkdtemp fills in the six X's in place, so it needs a writable array and not a string
        // literal.
        char tmpl[] = "/tmp/ribbo_crypto_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() {
        // The overload with an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
};

// Binary mode keeps zero bytes and line ends as given. The stream is flushed and closed on return,
// so the file can be read right after the call.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string. Where an empty file is expected, its
// existence needs a check of its own.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// ---- MD5 --------------------------------------------------------------------------

TEST(Md5, Rfc1321TestSuite) {
    // The 62-character text leaves no room in its 64-byte block for the padding and length, and
    // the 80 digits exceed one block, so both need a second block.
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QXCryptor::md5(std::string(c.first)), c.second) << c.first;
        // The form with pointer and length has to agree with the string form, also for length 0.
        EXPECT_EQ(QXCryptor::md5(c.first, static_cast<unsigned int>(std::strlen(c.first))), c.second) << c.first;
    }
}

TEST(Md5, PiecesAndStreamsDigestLikeTheWholeMessage) {
    std::string message;
    for (int i = 0; i < 100000; ++i) message += static_cast<char>('a' + i % 26);
    const std::string whole = QXCryptor::md5(message);

    ext::MD5 pieces;
    // A step of 777 is 12 * 64 + 9, so pieces end inside a 64-byte block and the digest object has
    // to carry the rest over to the next update. The last piece is shorter; substr cuts it at the
    // end of the message.
    for (size_t at = 0; at < message.size(); at += 777) pieces.update(message.substr(at, 777));
    EXPECT_EQ(pieces.hexdigest(), whole);

    std::istringstream in(message);
    ext::MD5 stream;
    EXPECT_TRUE(stream.update(in));
    EXPECT_EQ(stream.hexdigest(), whole);

    // Bytes above 0x7F and zero bytes are digested as they are.
    const std::string binary("\x00\xff\x80 x", 5);
    // The right-hand text lacks the leading zero byte. Equal digests would mean that the zero had
    // been skipped.
    EXPECT_NE(QXCryptor::md5(binary), QXCryptor::md5(std::string("\xff\x80 x")));
    EXPECT_EQ(QXCryptor::md5(binary.data(), 5), QXCryptor::md5(binary));
}

// ---- URL escapes -------------------------------------------------------------------

TEST(UrlEscapes, EncodeKeepsOnlyUnreservedBytes) {
    // A space becomes "%20" and not "+", the digits are upper case, and "~" is escaped although
    // RFC 3986 counts it as unreserved.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"~+", "%7E%2B"},
        {"AZaz09-._", "AZaz09-._"},
        {"\xe4\xb8\xad", "%E4%B8%AD"},
        {"/?#%", "%2F%3F%23%25"},
        {std::string("ab\0cd", 5), "ab"},  // ends at the first zero byte
    };
    for (const auto& c : cases) EXPECT_EQ(QXCryptor::urlEncode(c.first), c.second) << c.first;
}

TEST(UrlEscapes, DecodeTurnsPlusAndValidEscapesBackAndCopiesTheRest) {
    // A "%" without two hex digits after it is copied alone and reading goes on with the next
    // character. In "%%41" the first "%" therefore stays and "%41" still becomes "A".
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a+b%2fc%zz", "a b/c%zz"},
        {"%41%6a", "Aj"},
        {"100%", "100%"},
        {"%4", "%4"},
        {"%%41", "%A"},
        {"%E4%B8%AD", "\xe4\xb8\xad"},
    };
    for (const auto& c : cases) EXPECT_EQ(QXCryptor::urlDecode(c.first), c.second) << c.first;
    // A literal plus would also survive this round trip, since encoding turns it into "%2B" before
    // decoding can take it for a space.
    const std::string text = "key=v a&l\xc3\xbc~*";
    EXPECT_EQ(QXCryptor::urlDecode(QXCryptor::urlEncode(text)), text);
}

// ---- base64 ------------------------------------------------------------------------

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QXCryptor::base64Encode(c.first), c.second);
        EXPECT_EQ(QXCryptor::base64Decode(c.second), c.first);
    }
    // The 256 byte values include zero, so the string forms have to go by size and not stop at a
    // terminator. The length also leaves one byte over after 85 groups of three.
    const std::string all = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
        return s;
    }();
    EXPECT_EQ(QXCryptor::base64Decode(QXCryptor::base64Encode(all)), all);
}

TEST(Base64, BufferFormsAllocateZeroTerminatedBuffersAndIgnoreEmptyInput) {
    char* text = nullptr;
    // The 99 is a marker: empty or null input leaves pointer and size as they were, so a caller
    // has to initialise both.
    unsigned int textSize = 99;
    QXCryptor::base64Encode("foobar", 0, text, textSize);
    QXCryptor::base64Encode(nullptr, 6, text, textSize);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(textSize, 99u);

    QXCryptor::base64Encode("fooba", 5, text, textSize);
    ASSERT_NE(text, nullptr);
    // The size leaves out the terminating zero: five bytes become two groups of four characters.
    // The buffer belongs to the caller and is released with delete[].
    EXPECT_EQ(textSize, 8u);
    EXPECT_STREQ(text, "Zm9vYmE=");
    delete[] text;

    unsigned char* bytes = nullptr;
    unsigned int size = 99;
    QXCryptor::base64Decode("", 0, bytes, size);
    EXPECT_EQ(bytes, nullptr);
    // Eleven characters go in; without the three line-break characters eight remain. These two
    // groups, with one "=", give five bytes.
    QXCryptor::base64Decode("Zm9v\r\nYmE=\n", 11, bytes, size);  // line breaks skipped
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), "fooba");
    EXPECT_EQ(bytes[size], 0);
    delete[] bytes;
}

// Only complete four-character groups are decoded, so the output always fits
// the size / 4 * 3 + 1 bytes allocated (checked by the sanitizer build).
TEST(Base64, IncompleteTrailingGroupsAreIgnoredAndNeverOverflow) {
    const struct {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"QUJD", "ABC"}, {"QUJDRA", "ABC"}, {"QUJDRA=", "ABC"}, {"QUJDRA==", "ABCD"},
        {"QQ", ""},      {"Q", ""},         {"QUJDREVG", "ABCDEF"}, {"QUJDREVGRw", "ABCDEF"},
    };
    for (const auto& c : cases) {
        unsigned char* out = nullptr;
        // A start value other than zero shows that the size is written even when nothing could be
        // decoded.
        unsigned int outSize = 12345;
        QXCryptor::base64Decode(c.text.data(), static_cast<unsigned int>(c.text.size()), out, outSize);
        // "QQ" and "Q" hold no complete group, yet a buffer comes back because the input was not
        // empty. It has to be freed like the others.
        ASSERT_NE(out, nullptr) << c.text;
        // Seven characters as in "QUJDRA=" allow 7 / 4 * 3 = 3 bytes, exactly "ABC". With the
        // second "=" there are two groups, a limit of 6, and 4 bytes used.
        EXPECT_LE(outSize, c.text.size() / 4 * 3) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outSize), c.decoded) << c.text;
        EXPECT_EQ(out[outSize], 0) << c.text;
        delete[] out;
    }
}

// One bad character spoils the whole result, not just its own group: "Zm9v!!!!" gives six zeros
// although "Zm9v" is valid. Padding before the end and spaces count as bad too, while line breaks
// are skipped.
TEST(Base64, TextThatIsNotBase64DecodesToZeros) {
    for (const std::string text : {"@@@@", "Zm9v!!!!", "Zg==Zm9v", "Zm 9v"}) {
        unsigned char* out = nullptr;
        unsigned int outSize = 0;
        QXCryptor::base64Decode(text.data(), static_cast<unsigned int>(text.size()), out, outSize);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(outSize, text.size() / 4 * 3) << text;
        // The upper bound is inclusive so that the terminator behind the data is checked as well.
        for (unsigned int i = 0; i <= outSize; ++i) EXPECT_EQ(out[i], 0) << text << " at " << i;
        delete[] out;
    }
}

// ---- DES -----------------------------------------------------------------------------

TEST(Des, PublishedEcbAndCbcVectors) {
    struct Case {
        const char* key;
        const char* iv;  // empty: ECB
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        // The worked example of the DES modes of operation standard ("Now is the time for all ").
        {"0123456789abcdef", "", "4e6f77206973207468652074696d6520666f7220616c6c20",
         "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53"},
        {"0123456789abcdef", "1234567890abcdef", "4e6f77206973207468652074696d6520666f7220616c6c20",
         "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
        // The textbook single-block example.
        {"133457799bbcdff1", "", "0123456789abcdef", "85e813540f0ab405"},
        // Known-answer rows of the validation suite (variable plaintext / key).
        {"0101010101010101", "", "8000000000000000", "95f8a5e5dd31d900"},
        {"8001010101010101", "", "0000000000000000", "95a8d72813daa94d"},
    };
    for (const Case& c : cases) {
        const auto key = unhex(c.key);
        const auto plain = unhex(c.plain);
        // The raw DES calls add no padding: the output is as long as the input, and these inputs
        // are whole blocks of eight bytes.
        std::vector<unsigned char> out(plain.size());
        ext::DES des;
        // The result is not asserted because the row with the key of repeated 01 bytes uses a weak
        // key. setKey reports false for it but still prepares the schedule that the vector needs.
        des.setKey(key.data());
        if (std::strlen(c.iv) == 0) {
            des.encryptECB(plain.data(), plain.size(), out.data());
            EXPECT_EQ(hex(out), c.cipher) << c.key;
            // Input and output are the same buffer, so each block has to be read completely before
            // it is written.
            des.decryptECB(out.data(), out.size(), out.data());
        } else {
            auto iv = unhex(c.iv);
            des.encryptCBC(iv.data(), plain.data(), plain.size(), out.data());
            EXPECT_EQ(hex(out), c.cipher) << c.key;
            // Decryption has to start from the original IV. Reading it again keeps the test
            // independent of what encryptCBC leaves in the buffer it was given.
            iv = unhex(c.iv);
            // In-place CBC decryption has to keep a copy of each cipher block before overwriting
            // it, because the next block is XORed with it.
            des.decryptCBC(iv.data(), out.data(), out.size(), out.data());
        }
        EXPECT_EQ(hex(out), c.plain) << c.key;
    }
}

TEST(Des, WeakAndSemiWeakKeysAreRejectedAndParityIsChecked) {
    // The first row holds the four weak keys, for which encrypting twice gives the text back. The
    // next three rows are the six semi-weak pairs, where one key undoes the other.
    const char* weak[] = {
        "0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e",
        "01fe01fe01fe01fe", "fe01fe01fe01fe01", "1fe01fe00ef10ef1", "e01fe01ff10ef10e",
        "01e001e001f101f1", "e001e001f101f101", "1ffe1ffe0efe0efe", "fe1ffe1ffe0efe0e",
        "011f011f010e010e", "1f011f010e010e01", "e0fee0fef1fef1fe", "fee0fee0fef1fef1",
        "0000000000000000",  // the first weak key with its parity bits cleared
    };
    for (const char* k : weak) {
        const auto key = unhex(k);
        // Parity bits take no part in the comparison; otherwise the last entry would not match.
        EXPECT_TRUE(ext::DES::isWeakKey(key.data())) << k;
        ext::DES des;
        EXPECT_FALSE(des.setKey(key.data())) << k;
    }
    for (const char* k : {"0123456789abcdef", "133457799bbcdff1", "fedcba9876543210"}) {
        const auto key = unhex(k);
        EXPECT_FALSE(ext::DES::isWeakKey(key.data())) << k;
        ext::DES des;
        EXPECT_TRUE(des.setKey(key.data())) << k;
    }
    auto key = unhex("0123456789abcdef");
    EXPECT_TRUE(ext::DES::hasOddParity(key.data()));
    // The last byte 0xf0 has four bits set, an even number. fixParity flips its lowest bit, giving
    // 0xf1 with five, and leaves the other bytes alone because they are already odd.
    key = unhex("133457799bbcdff0");
    EXPECT_FALSE(ext::DES::hasOddParity(key.data()));
    ext::DES::fixParity(key.data());
    EXPECT_EQ(hex(key), "133457799bbcdff1");
    // A weak key still gets its schedule: peers fix the key, not us.
    const auto zero = unhex("0000000000000000");
    ext::DES des;
    des.setKey(zero.data());
    unsigned char block[8] = {0};
    des.encryptECB(block, 8, block);
    EXPECT_EQ(hex(block, 8), "8ca64de9c1b123a7");
}

TEST(TripleDes, PublishedVectorAndSingleKeyEquivalence) {
    // Three DES keys of eight bytes, one after the other; setKey reads 24 bytes.
    const auto key = unhex("0123456789abcdef23456789abcdef01456789abcdef0123");
    // Exactly 24 characters, three whole blocks, so no padding is needed.
    const std::string plain = "The qufck brown fox jump";  // as printed in the standard's example
    std::vector<unsigned char> out(plain.size());
    ext::TripleDES des3;
    EXPECT_TRUE(des3.setKey(key.data()));
    des3.encryptECB(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out.data());
    EXPECT_EQ(hex(out), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
    des3.decryptECB(out.data(), out.size(), out.data());
    EXPECT_EQ(std::string(out.begin(), out.end()), plain);

    // Three equal keys are single DES, in both modes.
    const auto single = unhex("0123456789abcdef");
    std::vector<unsigned char> triple(single);
    triple.insert(triple.end(), single.begin(), single.end());
    triple.insert(triple.end(), single.begin(), single.end());
    // Triple DES encrypts, decrypts and encrypts. With equal keys the middle step undoes the
    // first, and one single encryption remains.
    ext::TripleDES ede;
    ede.setKey(triple.data());
    const auto block = unhex("4e6f772069732074");
    // The two ciphers get separate IV arrays with the same values, so neither run can influence
    // the other through a changed buffer.
    unsigned char a[8], iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ede.encryptCBC(iv, block.data(), 8, a);
    ext::DES des;
    des.setKey(single.data());
    unsigned char b[8], iv2[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    des.encryptCBC(iv2, block.data(), 8, b);
    EXPECT_EQ(hex(a, 8), hex(b, 8));

    std::vector<unsigned char> weakTriple(triple);
    // This replaces the middle key alone. One weak part is enough for setKey to return false, even
    // when the outer two are fine.
    std::memset(weakTriple.data() + 8, 0x01, 8);
    ext::TripleDES weak;
    EXPECT_FALSE(weak.setKey(weakTriple.data()));
}

TEST(Cryptor, PaddingRulesAndRejectedModes) {
    const auto key = unhex("0123456789abcdef");
    struct Case {
        QXCryptor::CryptPadding padding;
        unsigned int size;
        unsigned int expected;
    };
    // Zero padding fills up to the next multiple of eight and adds nothing to a full block: 8
    // stays 8, 9 becomes 16, 0 stays 0. The PKCS forms add one to eight bytes in these rows too,
    // so 8 becomes 16 and 0 becomes 8.
    const Case cases[] = {
        {QXCryptor::CRYPT_PADDING_ZEROS, 8, 8},  {QXCryptor::CRYPT_PADDING_ZEROS, 9, 16},
        {QXCryptor::CRYPT_PADDING_ZEROS, 0, 0},  {QXCryptor::CRYPT_PADDING_PKCS5, 8, 16},
        {QXCryptor::CRYPT_PADDING_PKCS7, 7, 8},  {QXCryptor::CRYPT_PADDING_PKCS5, 0, 8},
    };
    const std::string data = "0123456789abcdef";
    for (const Case& c : cases) {
        unsigned char* out = nullptr;
        unsigned int outSize = 0;
        // The last argument false asks for raw bytes; with true the result is base64 text. ECB has
        // no use for an IV, so null is passed.
        ASSERT_EQ(QXCryptor::encrypt(QXCryptor::CRYPT_MODE_ECB, c.padding, key.data(), nullptr, data.data(), c.size,
                                     out, outSize, false),
                  0);
        EXPECT_EQ(outSize, c.expected) << c.padding << " " << c.size;
        unsigned char* plain = nullptr;
        unsigned int plainSize = 0;
        ASSERT_EQ(QXCryptor::decrypt(QXCryptor::CRYPT_MODE_ECB, c.padding, key.data(), nullptr, out, outSize, plain,
                                     plainSize, false),
                  0);
        // Decryption returns the padded length, not the original one. Whoever needs the exact size
        // has to remove the padding or carry the length separately.
        ASSERT_EQ(plainSize, c.expected);
        EXPECT_EQ(std::memcmp(plain, data.data(), c.size), 0);
        // Padding stays in place: zeros, or n bytes of value n.
        for (unsigned int i = c.size; i < plainSize; ++i) {
            // For 7 bytes under PKCS padding this is one byte of value 1, for 8 bytes eight bytes
            // of value 8.
            EXPECT_EQ(plain[i], c.padding == QXCryptor::CRYPT_PADDING_ZEROS ? 0 : plainSize - c.size);
        }
        delete[] out;
        delete[] plain;
    }
    unsigned char* out = nullptr;
    unsigned int outSize = 0;
    // Modes and paddings outside the accepted values give -1, for decryption as well. The casts
    // are how a wrong number from a caller would arrive.
    for (int mode : {0, 3, -1}) {
        EXPECT_EQ(QXCryptor::encrypt(static_cast<QXCryptor::CryptMode>(mode), QXCryptor::CRYPT_PADDING_ZEROS,
                                     key.data(), nullptr, "abc", 3, out, outSize, false),
                  -1);
        EXPECT_EQ(QXCryptor::decrypt(static_cast<QXCryptor::CryptMode>(mode), QXCryptor::CRYPT_PADDING_ZEROS,
                                     key.data(), nullptr, "abcdefgh", 8, out, outSize, false),
                  -1);
    }
    for (int padding : {0, 4}) {
        EXPECT_EQ(QXCryptor::encrypt(QXCryptor::CRYPT_MODE_CBC, static_cast<QXCryptor::CryptPadding>(padding),
                                     key.data(), nullptr, "abc", 3, out, outSize, false),
                  -1);
    }
    // A missing key is refused before it is read, unlike a missing IV, which CBC replaces with
    // zeros.
    EXPECT_EQ(QXCryptor::encrypt(QXCryptor::CRYPT_MODE_ECB, QXCryptor::CRYPT_PADDING_ZEROS, nullptr, nullptr, "abc",
                                 3, out, outSize, false),
              -1);
    // None of the refused calls has set the pointer, so after a -1 there is nothing to free.
    EXPECT_EQ(out, nullptr);
}

TEST(Cryptor, CbcMatchesThePublishedVectorAndStringFormsRoundTrip) {
    const auto key = unhex("0123456789abcdef");
    const auto iv = unhex("1234567890abcdef");
    char* text = nullptr;
    // The text is exactly 24 bytes long, so zero padding adds nothing and the cipher text matches
    // the published vector.
    ASSERT_EQ(QXCryptor::encrypt(QXCryptor::CRYPT_MODE_CBC, QXCryptor::CRYPT_PADDING_ZEROS, key.data(), iv.data(),
                                 "Now is the time for all ", text, true),
              0);
    const auto expected = unhex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6");
    // The text form is the base64 of the same cipher bytes that the raw form returns.
    EXPECT_STREQ(text, QXCryptor::base64Encode(std::string(expected.begin(), expected.end())).c_str());
    char* plain = nullptr;
    ASSERT_EQ(QXCryptor::decrypt(QXCryptor::CRYPT_MODE_CBC, QXCryptor::CRYPT_PADDING_ZEROS, key.data(), iv.data(),
                                 text, plain, true),
              0);
    EXPECT_STREQ(plain, "Now is the time for all ");
    delete[] text;
    delete[] plain;

    // The string form ends at the first zero byte: zero padding disappears,
    // PKCS padding stays in the text.
    for (auto padding : {QXCryptor::CRYPT_PADDING_ZEROS, QXCryptor::CRYPT_PADDING_PKCS7}) {
        char* cipher = nullptr;
        ASSERT_EQ(QXCryptor::encrypt(QXCryptor::CRYPT_MODE_ECB, padding, key.data(), nullptr, "hello", cipher, true), 0);
        char* back = nullptr;
        ASSERT_EQ(QXCryptor::decrypt(QXCryptor::CRYPT_MODE_ECB, padding, key.data(), nullptr, cipher, back, true), 0);
        // Five characters leave three to fill, hence three bytes of value 3. They are not zero, so
        // they remain part of the string.
        EXPECT_EQ(std::string(back), padding == QXCryptor::CRYPT_PADDING_ZEROS ? "hello" : "hello\x03\x03\x03");
        delete[] cipher;
        delete[] back;
    }
    // A null IV is eight zero bytes.
    const unsigned char zeros[8] = {0};
    unsigned char *a = nullptr, *b = nullptr;
    unsigned int na = 0, nb = 0;
    // Ten bytes pad to two blocks, so an IV difference would show in the first block and be
    // chained into the second.
    QXCryptor::encrypt(QXCryptor::CRYPT_MODE_CBC, QXCryptor::CRYPT_PADDING_ZEROS, key.data(), nullptr, "abcdefghij", 10,
                       a, na, false);
    QXCryptor::encrypt(QXCryptor::CRYPT_MODE_CBC, QXCryptor::CRYPT_PADDING_ZEROS, key.data(), zeros, "abcdefghij", 10,
                       b, nb, false);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(hex(a, na), hex(b, nb));
    delete[] a;
    delete[] b;
}

// ---- XOR scrambler and hash ---------------------------------------------------------------

TEST(XorScrambler, MaskIsSeedPlusIndexModulo255WithTheSignOfTheDividend) {
    // XOR with zeros returns the other operand, so the output is the mask itself.
    const std::string zeros(4, '\0');
    const struct {
        int seed;
        std::vector<int> mask;
    } cases[] = {
        {0, {0, 1, 2, 3}},
        {253, {253, 254, 0, 1}},
        {-3, {0xFD, 0xFE, 0xFF, 0}},  // -3 % 255 = -3: low bits 0xFD
        {-256, {0xFF, 0, 2, 3}},      // -256 % 255 = -1, -254 % 255 = -254: low bits 0x02
        {510, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        unsigned char* out = nullptr;
        unsigned int size = 0;
        QXCryptor::xorEncode(c.seed, zeros.data(), 4, out, size);
        ASSERT_EQ(size, 4u);
        // The mask at position i is the low byte of (seed + i) % 255. For seed 253 this gives 253,
        // 254, then 255 % 255 = 0 and 1; the value 255 does not occur for seeds of zero or more.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], c.mask[static_cast<size_t>(i)]) << c.seed << " at " << i;
        // One byte behind the reported size is zero, so the buffer can also be read as a C string.
        EXPECT_EQ(out[4], 0);
        delete[] out;
    }
    unsigned char* out = nullptr;
    unsigned int size = 7;
    // Empty input allocates nothing and leaves the size at 7, as with the base64 buffer forms.
    QXCryptor::xorEncode(5, "", 0, out, size);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(size, 7u);

    const std::string text = "score=1200&gold=35";
    for (bool base64 : {false, true}) {
        const std::string scrambled = QXSimpleCryptor::encrypt(-7, text, base64);
        EXPECT_NE(scrambled, text);
        // XOR undoes itself, so decryption needs the same seed, and the same base64 flag to know
        // the form of its input.
        EXPECT_EQ(QXSimpleCryptor::decrypt(-7, scrambled, base64), text);
    }
    EXPECT_EQ(QXCryptor::xorEncrypt(3, text, true), QXCryptor::base64Encode(QXCryptor::xorEncrypt(3, text, false)));
}

TEST(Hash, OneAtATimeOverBytesUpToTheFirstZero) {
    EXPECT_EQ(QXCryptor::hash("a"), 0xca2e9442u);
    EXPECT_EQ(QXCryptor::hash("The quick brown fox jumps over the lazy dog"), 0x519e91f5u);
    // The sum starts at 0 and the closing shifts, adds and XORs keep 0 as it is, so an empty text
    // hashes to 0.
    EXPECT_EQ(QXCryptor::hash(""), 0u);
    EXPECT_EQ(QXCryptor::hash(std::string("ab\0cd", 5)), QXCryptor::hash("ab"));
    // The right-hand bytes are the left ones with the top bit cleared: 0xe4 becomes 0x64. A hash
    // that dropped that bit would make both equal.
    EXPECT_NE(QXCryptor::hash("\xe4\xb8\xad"), QXCryptor::hash("\x64\x38\x2d"));  // bytes read unsigned
}

// ---- file names and contents ---------------------------------------------------------------

TEST(FileCryptor, NamesScramblePieceByPiece) {
    // With an empty key the name passes through unchanged, slashes included, instead of being
    // split into pieces.
    EXPECT_EQ(QXFileCryptor::encryptFileName("a/b.png", ""), "a/b.png");
    EXPECT_EQ(QXFileCryptor::decryptFileName("a/b.png", ""), "a/b.png");
    for (const std::string name : {"ladder.png", "x", "\xe9\x9d\x92\xe8\x9b\x99.json", "a b+c=d"}) {
        const std::string scrambled = QXFileCryptor::encryptFileName(name, "k3y");
        // Base64 can produce "/", which would turn one file name into a path. The exchange for "_"
        // prevents that and is undone when decoding.
        EXPECT_EQ(scrambled.find('/'), std::string::npos) << name;
        EXPECT_NE(scrambled, name);
        EXPECT_EQ(QXFileCryptor::decryptFileName(scrambled, "k3y"), name);
    }
    // Each piece: XOR with the key from its first byte, base64, "/" -> "_".
    // "\xbf\xff" XOR "k3" = 0xd4 0xcc -> "1Mw=", and 0xfc 0x00 XOR "k3" -> "lzM=".
    EXPECT_EQ(QXFileCryptor::encryptFileName(std::string("\xbf\xff", 2), "k3"), "1Mw=");
    const std::string slashy = QXFileCryptor::encryptFileName(std::string("\x94\x0f", 2), "k3");  // 0xff 0x3c -> "/zw="
    EXPECT_EQ(slashy, "_zw=");
    EXPECT_EQ(QXFileCryptor::decryptFileName(slashy, "k3"), std::string("\x94\x0f", 2));
    // Pieces are written one after the other; an empty piece writes "/".
    EXPECT_EQ(QXFileCryptor::encryptFileName("a/b", "k"),
              QXFileCryptor::encryptFileName("a", "k") + QXFileCryptor::encryptFileName("b", "k"));
    // "/a" splits into an empty piece and "a". The empty one would otherwise leave no trace, so
    // the slash stands for it and decryption can restore the path.
    EXPECT_EQ(QXFileCryptor::encryptFileName("/a", "k"), "/" + QXFileCryptor::encryptFileName("a", "k"));
    EXPECT_EQ(QXFileCryptor::decryptFileName("/" + QXFileCryptor::encryptFileName("a", "k"), "k"), "/a");
}

TEST(FileCryptor, ContentIsXoredWithNameAndKeyRepeated) {
    const std::string data = "0123456789";
    const auto out = QXFileCryptor::encryptMemoryContent("ab", "c", data.data(), 10);
    ASSERT_EQ(out.size(), 10u);
    // The mask is the name followed by the key. With "ab" and "c" it repeats after three bytes, so
    // the last byte, at index 9, meets "a" again.
    const std::string mask = "abc";
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], static_cast<unsigned char>(data[i] ^ mask[i % 3]));
    // Applying the same mask again restores the data, so the decrypting call needs both the name
    // and the key in the same order.
    const auto back = QXSimpleCryptor::decryptMemoryContent(
        "ab", "c", reinterpret_cast<const char*>(out.data()), static_cast<unsigned int>(out.size()));
    EXPECT_EQ(std::string(back.begin(), back.end()), data);
    // With both texts empty the mask has length zero. The bytes are copied as they are, without an
    // index modulo that length.
    const auto copy = QXFileCryptor::encryptMemoryContent("", "", data.data(), 10);
    EXPECT_EQ(std::string(copy.begin(), copy.end()), data);
    EXPECT_TRUE(QXFileCryptor::encryptMemoryContent("a", "b", data.data(), 0).empty());
    // A file that cannot be read gives the same empty result as empty content; a caller has to
    // tell them apart by other means.
    EXPECT_TRUE(QXFileCryptor::encryptFileContent("/no/such/file", "n", "c").empty());
}

TEST(FileCryptor, DirectoriesRoundTripThroughScrambledNames) {
    ScratchDir dir;
    const fs::path source = dir.path / "plain";
    // Two nested levels, an empty file and a file starting with a zero byte cover recursion, zero
    // length and binary content.
    fs::create_directories(source / "sub" / "deeper");
    writeFile(source / "a.json", "{\"gold\": 35}");
    writeFile(source / "empty.txt", "");
    writeFile(source / "sub" / "b.bin", std::string("\x00\x01\xff", 3));
    writeFile(source / "sub" / "deeper" / "c.txt", "deep");

    const std::string nameKey = "names", contentKey = "bytes";
    // The target folder is made beforehand by the test, both here and before the decryption.
    ASSERT_TRUE(fs::create_directories(dir.path / "enc"));
    EXPECT_TRUE(QXFileCryptor::encryptFileDirectory(source.string(), (dir.path / "enc").string(), nameKey, contentKey));
    // Names are scrambled one component at a time with the name key. The content key plays no
    // part, so the path can be computed here.
    const fs::path encA = dir.path / "enc" / QXFileCryptor::encryptFileName("a.json", nameKey);
    ASSERT_TRUE(fs::is_regular_file(encA));
    EXPECT_NE(readFile(encA), "{\"gold\": 35}");
    EXPECT_TRUE(fs::is_directory(dir.path / "enc" / QXFileCryptor::encryptFileName("sub", nameKey)));
    EXPECT_FALSE(fs::exists(dir.path / "enc" / "a.json"));
    // The first key is the name key of the whole run, not the file's own name, so a file can be
    // decrypted without knowing what it was called.
    const auto content = QXFileCryptor::decryptFileContent(encA.string(), nameKey, contentKey);
    EXPECT_EQ(std::string(content.begin(), content.end()), "{\"gold\": 35}");

    ASSERT_TRUE(fs::create_directories(dir.path / "dec"));
    EXPECT_TRUE(QXFileCryptor::decryptFileDirectory((dir.path / "enc").string(), (dir.path / "dec").string(), nameKey,
                                                    contentKey));
    EXPECT_EQ(readFile(dir.path / "dec" / "a.json"), "{\"gold\": 35}");
    // readFile returns an empty string for a missing file too, so the existence of the empty one
    // is checked directly.
    EXPECT_TRUE(fs::is_regular_file(dir.path / "dec" / "empty.txt"));
    EXPECT_EQ(readFile(dir.path / "dec" / "sub" / "b.bin"), std::string("\x00\x01\xff", 3));
    EXPECT_EQ(readFile(dir.path / "dec" / "sub" / "deeper" / "c.txt"), "deep");

    // A single file as the source goes straight into the target.
    ASSERT_TRUE(fs::create_directories(dir.path / "one"));
    EXPECT_TRUE(QXFileCryptor::encryptFileDirectory((source / "a.json").string(), (dir.path / "one").string(),
                                                    nameKey, contentKey));
    EXPECT_TRUE(fs::is_regular_file(dir.path / "one" / QXFileCryptor::encryptFileName("a.json", nameKey)));
}

// Names whose plain form is not one component never leave or escape the target.
TEST(FileCryptor, DecryptedNamesThatAreNotOneComponentAreSkipped) {
    ScratchDir dir;
    const std::string key = "k";
    // Builds the scrambled form of a name as one single piece. encryptFileName would split the
    // name at its slashes and could not produce these entries. Using key[0] for each byte is
    // enough because the key has one character.
    auto scrambledAs = [&](const std::string& plain) {
        std::string xored = plain;
        for (char& c : xored) c = static_cast<char>(c ^ key[0]);
        std::string text = QXCryptor::base64Encode(xored);
        for (char& c : text) {
            if (c == '/') c = '_';
        }
        return text;
    };
    const fs::path source = dir.path / "in" / "src";
    fs::create_directories(source);
    const fs::path target = dir.path / "in" / "out";
    fs::create_directories(target);
    writeFile(source / scrambledAs("../escaped.txt"), "evil");
    writeFile(source / scrambledAs("sub/x.txt"), "evil");
    // The explicit length of 3 keeps the zero in the middle. Taken as a C string the name would
    // end there and look like a harmless "a".
    writeFile(source / scrambledAs(std::string("a\0b", 3)), "evil");
    writeFile(source / scrambledAs("."), "evil");
    // Not base64: a run of zeros, XORed with the key, is a plain name.
    writeFile(source / "@@@@", "zeros");
    // A folder that decodes to ".." is skipped with its contents; otherwise "up.txt" would land
    // next to the target.
    fs::create_directories(source / scrambledAs(".."));
    writeFile(source / scrambledAs("..") / scrambledAs("up.txt"), "evil");
    writeFile(source / scrambledAs("good.txt"), "fine");

    // Skipped entries make the result false, but the remaining files are still written.
    EXPECT_FALSE(QXFileCryptor::decryptFileDirectory(source.string(), target.string(), key, "c"));
    std::vector<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path / "in")) {
        const std::string p = entry.path().string();
        // The walk covers the parent of source and target, so a file that ended up beside the
        // target would be listed too. Entries of the source itself are left out by their path
        // prefix.
        if (p.rfind(source.string(), 0) != 0) made.push_back(fs::relative(entry.path(), dir.path).string());
    }
    // Directory iteration has no fixed order, so the list is sorted before the comparison.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"in/out", "in/out/good.txt", "in/out/kkk"}));
    EXPECT_FALSE(fs::exists(dir.path / "in" / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir.path / "in" / "up.txt"));
}

// ---- QXData ---------------------------------------------------------------------------------

TEST(Data, ValuesTextFormAndCopies) {
    QXData data(3);
    EXPECT_EQ(data.encode(), "0|0|0|");
    // setValue returns the value that was there before, here 0, while incrValue returns the new
    // one: 12 - 2 = 10. setBoolValue also returns the old value.
    EXPECT_EQ(data.setValue(1, 12), 0);
    EXPECT_EQ(data.encode(), "0|12|0|");
    EXPECT_EQ(data.incrValue(1, -2), 10);
    EXPECT_FALSE(data.setBoolValue(2, true));
    EXPECT_TRUE(data.getBoolValue(2));
    EXPECT_TRUE(data.setBoolValue(2, false));

    // The copy has its own values: changing slot 0 in it does not show in the source.
    QXData copy(data);
    copy.setValue(0, 99);
    EXPECT_EQ(data.getValue(0), 0);
    QXData assigned(1);
    // Assignment takes over the size as well, so the object grows from one slot to three.
    assigned = copy;
    EXPECT_EQ(assigned.size(), 3);
    EXPECT_EQ(assigned.encode(), "99|10|0|");

    QXData decoded(3);
    decoded.setValue(2, 4);
    // The empty piece is skipped and takes no slot, so 7 goes to slot 1 and not to slot 2, which
    // keeps its 4.
    decoded.decode("5||7");
    EXPECT_EQ(decoded.encode(), "5|7|4|");  // beyond the pieces values stay
    // Pieces beyond the three slots are dropped; decoding does not change the size.
    decoded.decode("1|2|3|4|5|");
    EXPECT_EQ(decoded.encode(), "1|2|3|");
    // Text without a number reads as 0, and the third slot keeps the 3 from the call before.
    decoded.decode("x|-3");
    EXPECT_EQ(decoded.encode(), "0|-3|3|");
    decoded.reset();
    EXPECT_EQ(decoded.encode(), "0|0|0|");

    QXData extremes(4);
    // With equal values the first position wins: 1 stands at index 1 and 2, and 4 at index 0 and
    // 3.
    extremes.decode("4|1|1|4");
    EXPECT_EQ(extremes.indexOfMinValue(), 1);
    EXPECT_EQ(extremes.indexOfMaxValue(), 0);
    EXPECT_EQ(extremes.getMinValue(), 1);
    EXPECT_EQ(extremes.getMaxValue(), 4);

    // A negative size is taken as zero. Index searches then answer -1, which must not be used as a
    // slot, and decoding adds no slots.
    QXData empty(-5);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.encode(), "");
    EXPECT_EQ(empty.indexOfMinValue(), -1);
    EXPECT_EQ(empty.indexOfMaxValue(), -1);
    empty.decode("1|2");
    EXPECT_EQ(empty.size(), 0);
}

// ---- signed parameter strings -----------------------------------------------------------------

TEST(CryptParams, RoundTripAndRejection) {
    EXPECT_EQ(qx_support::crypt_encode({}), "");
    EXPECT_TRUE(qx_support::crypt_decode("").empty());

    const std::map<std::string, std::string> params = {{"uid", "42"}, {"score", "1200"}, {"name", "\xe9\x9d\x92"}};
    // std::map hands out its keys in sorted order, so the text starts with "name" whatever the
    // order above. The signature depends on this order.
    const std::string text = qx_support::crypt_encode(params);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(qx_support::crypt_decode(text), params);

    // The text is the zero-padded DES-ECB of "k=v&...&_sign_=md5(text + device id)".
    const std::string plain = "name=\xe9\x9d\x92&score=1200&uid=42";
    // The signature covers the joined pairs followed directly by the device id, but the id itself
    // is not part of the text. Decoding therefore succeeds where the same id can be appended
    // again.
    const std::string signedText =
        plain + "&_sign_=" + QXCryptor::md5(plain + QXDevice::currentDevice()->uniqueIdentifier());
    char* expected = nullptr;
    ASSERT_EQ(QXCryptor::encrypt(QXCryptor::CRYPT_MODE_ECB, QXCryptor::CRYPT_PADDING_ZEROS,
                                 reinterpret_cast<const unsigned char*>(cryptKey), nullptr, signedText.c_str(),
                                 expected, true),
              0);
    EXPECT_EQ(text, expected);
    delete[] expected;

    // Made on another device: the signature does not match.
    const std::string foreign = plain + "&_sign_=" + QXCryptor::md5(plain + "another-device");
    char* foreignText = nullptr;
    QXCryptor::encrypt(QXCryptor::CRYPT_MODE_ECB, QXCryptor::CRYPT_PADDING_ZEROS,
                       reinterpret_cast<const unsigned char*>(cryptKey), nullptr, foreign.c_str(), foreignText, true);
    EXPECT_TRUE(qx_support::crypt_decode(foreignText).empty());
    delete[] foreignText;

    // Tampered, truncated, not base64, unsigned.
    std::string tampered = text;
    // Character 4 belongs to the first cipher block. In ECB the damage stays in the first eight
    // plain bytes, the "name" pair, while the signature stays intact and no longer matches.
    tampered[4] = tampered[4] == 'A' ? 'B' : 'A';
    EXPECT_TRUE(qx_support::crypt_decode(tampered).empty());
    // The signed text has 66 bytes, padded to 72, which makes 96 characters. Twelve fewer leave 63
    // bytes, which is not a whole number of blocks and cuts into the signature.
    EXPECT_TRUE(qx_support::crypt_decode(text.substr(0, text.size() - 12)).empty());
    EXPECT_TRUE(qx_support::crypt_decode("not base64 at all").empty());
    char* unsignedText = nullptr;
    // The text decrypts properly but has no "_sign_" pair, and that alone is enough to refuse it.
    QXCryptor::encrypt(QXCryptor::CRYPT_MODE_ECB, QXCryptor::CRYPT_PADDING_ZEROS,
                       reinterpret_cast<const unsigned char*>(cryptKey), nullptr, "a=1&b=2", unsignedText, true);
    EXPECT_TRUE(qx_support::crypt_decode(unsignedText).empty());
    delete[] unsignedText;

    // Values holding "&" or "=" cannot come back.
    EXPECT_TRUE(qx_support::crypt_decode(qx_support::crypt_encode({{"q", "a&b"}})).empty());
    EXPECT_TRUE(qx_support::crypt_decode(qx_support::crypt_encode({{"q", "a=b"}})).empty());
}
