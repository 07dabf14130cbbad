#pragma once
// The support library's crypto toolbox: MD5 text digests, URL escapes,
// base64, single DES in ECB / CBC, a keyed XOR scrambler, the file-name and
// file-content scramblers, and the signed, enciphered parameter strings of
// qx_support::crypt_encode / crypt_decode.
//
// Buffers handed out through `out` parameters are allocated with new[] and
// always zero-terminated; the caller releases them with delete[].

#include <map>
#include <string>
#include <vector>

class QXCryptor {
public:
    enum CryptMode { CRYPT_MODE_ECB = 1, CRYPT_MODE_CBC = 2 };
    enum CryptPadding { CRYPT_PADDING_ZEROS = 1, CRYPT_PADDING_PKCS5 = 2, CRYPT_PADDING_PKCS7 = 3 };

    // 32 lowercase hexadecimal characters.
    static std::string md5(const void* data, unsigned int size);
    static std::string md5(const std::string& text);

    // Letters, digits and "-._" stay; a space becomes "%20"; every other byte
    // "%XX" (uppercase). Stops at the first zero byte.
    static std::string urlEncode(const std::string& text);
    // "+" is a space, "%XX" (either case) a byte; anything else, a lone "%"
    // included, is copied.
    static std::string urlDecode(const std::string& text);

    // Nothing happens (out and outSize untouched) for null or empty input.
    static void base64Encode(const void* data, unsigned int size, char*& out, unsigned int& outSize);
    static std::string base64Encode(const std::string& data);
    // Allocates size / 4 * 3 + 1 bytes. Only complete 4-character groups are
    // decoded (line breaks skipped); text that is not base64 decodes to
    // size / 4 * 3 zero bytes. Nothing happens for null or empty input.
    static void base64Decode(const char* text, unsigned int size, unsigned char*& out, unsigned int& outSize);
    static std::string base64Decode(const std::string& text);

    // out[i] = data[i] ^ ((seed + i) % 255) (C remainder, low 8 bits).
    // Nothing happens for null or empty input.
    static void xorEncode(int seed, const void* data, unsigned int size, unsigned char*& out, unsigned int& outSize);
    static std::string xorEncrypt(int seed, const std::string& text, bool base64);
    static std::string xorDecrypt(int seed, const std::string& text, bool base64);

    // DES with an 8-byte key (parity not checked) and an 8-byte IV (zeros
    // when null). 0 on success; -1 for a rejected mode or padding or a null
    // key, with no output. With base64 the output is the ciphertext's base64
    // text (outSize = its length).
    static int encrypt(CryptMode mode, CryptPadding padding, const unsigned char* key, const unsigned char* iv,
                       const void* data, unsigned int size, unsigned char*& out, unsigned int& outSize, bool base64);
    static int encrypt(CryptMode mode, CryptPadding padding, const unsigned char* key, const unsigned char* iv,
                       const char* text, char*& out, bool base64);
    // Whole blocks of the input (base64-decoded first when asked) are
    // deciphered; padding is left in place. The string form's text ends at
    // the first zero byte.
    static int decrypt(CryptMode mode, CryptPadding padding, const unsigned char* key, const unsigned char* iv,
                       const void* data, unsigned int size, unsigned char*& out, unsigned int& outSize, bool base64);
    static int decrypt(CryptMode mode, CryptPadding padding, const unsigned char* key, const unsigned char* iv,
                       const char* text, char*& out, bool base64);

    // One-at-a-time hash of the bytes up to the first zero byte.
    static unsigned int hash(const std::string& text);
};

class QXFileCryptor {
public:
    // Each "/"-separated piece: XOR with the key, base64, "/" -> "_"; an
    // empty piece writes "/". An empty key leaves the name as it is.
    static std::string encryptFileName(const std::string& name, const std::string& key);
    static std::string decryptFileName(const std::string& name, const std::string& key);

    // Each byte XORed with name + key repeated from its start.
    static std::vector<unsigned char> encryptMemoryContent(const std::string& name, const std::string& key,
                                                           const char* data, unsigned int size);
    static std::vector<unsigned char> decryptMemoryContent(const std::string& name, const std::string& key,
                                                           const char* data, unsigned int size);
    // Empty when path is not a file.
    static std::vector<unsigned char> encryptFileContent(const std::string& path, const std::string& nameKey,
                                                         const std::string& contentKey);
    static std::vector<unsigned char> decryptFileContent(const std::string& path, const std::string& nameKey,
                                                         const std::string& contentKey);

    // A file, or a folder tree, scrambled into targetFolder. Names that do
    // not come out as one plain component (empty, ".", "..", holding "/" or
    // a zero byte) are skipped. True when every entry was written.
    static bool encryptFileDirectory(const std::string& source, const std::string& targetFolder,
                                     const std::string& nameKey, const std::string& contentKey);
    static bool decryptFileDirectory(const std::string& source, const std::string& targetFolder,
                                     const std::string& nameKey, const std::string& contentKey);
};

class QXSimpleCryptor {
public:
    static std::string encrypt(signed char seed, const std::string& text, bool base64);
    static std::string decrypt(signed char seed, const std::string& text, bool base64);
    static std::vector<unsigned char> encryptMemoryContent(const std::string& name, const std::string& key,
                                                           const char* data, unsigned int size);
    static std::vector<unsigned char> decryptMemoryContent(const std::string& name, const std::string& key,
                                                           const char* data, unsigned int size);
    static std::vector<unsigned char> decryptFileContent(const std::string& path, const std::string& contentKey);
};

namespace qx_support {

// The pairs as "k=v&..." in key order, signed with the MD5 of the text and
// the device's unique identifier, enciphered (DES-ECB, zero padding, the
// build's cipher key) and base64-encoded. "" for an empty map.
std::string crypt_encode(const std::map<std::string, std::string>& params);
// The map back, or an empty map when the text is damaged, foreign, tampered
// with or made on another device.
std::map<std::string, std::string> crypt_decode(const std::string& text);

}  // namespace qx_support
