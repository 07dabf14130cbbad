#pragma once
// The published algorithms the support library builds on: MD5 (RFC 1321),
// base64 (RFC 4648, standard alphabet, "=" padding) and DES / triple DES
// (FIPS 46-3, with key-parity and weak-key checks), in ECB and CBC modes.
// They are thin wrappers over Nettle; nothing here is a hand-written cipher.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace qx_support_extlib {

// Incremental MD5 over memory, strings and input streams.
class MD5 {
public:
    MD5();
    ~MD5();
    MD5(const MD5&) = delete;
    MD5& operator=(const MD5&) = delete;

    void update(const void* data, size_t size);
    void update(const std::string& text);
    // Reads the stream to its end; false when the stream went bad before.
    bool update(std::istream& in);
    // Ends the message; later updates start a new one.
    void finalize();
    // The 16 digest bytes / 32 lowercase hexadecimal characters of the
    // finalized message (finalize() is called when it was not).
    const unsigned char* digest();
    std::string hexdigest();

    static std::string hexdigest(const void* data, size_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// RFC 4648 base64 with the standard alphabet.
namespace base64 {
// Length of the encoded text of size bytes ("=" padded, no line breaks).
size_t encodedLength(size_t size);
// Writes encodedLength(size) characters to out (no terminator).
void encode(const void* data, size_t size, char* out);
std::string encode(const void* data, size_t size);
// Decodes only complete 4-character groups (padding included); line breaks
// ("\r", "\n") are skipped and anything after the last complete group is
// ignored. Writes at most decodedCapacity(textSize) bytes to out and
// answers how many, or -1 when the text is not valid base64.
long decode(const char* text, size_t textSize, unsigned char* out);
// What decode() may write for a text of textSize characters.
size_t decodedCapacity(size_t textSize);
}  // namespace base64

// Single DES. Keys are 8 bytes; the low bit of each byte is the parity bit.
class DES {
public:
    static constexpr size_t kBlockSize = 8;
    static constexpr size_t kKeySize = 8;

    // Odd parity in every key byte.
    static bool hasOddParity(const unsigned char* key, size_t size = kKeySize);
    static void fixParity(unsigned char* key, size_t size = kKeySize);
    // One of the four weak or twelve semi-weak keys (parity bits ignored).
    static bool isWeakKey(const unsigned char key[kKeySize]);

    DES();
    ~DES();
    DES(const DES&) = delete;
    DES& operator=(const DES&) = delete;

    // Builds the key schedule (parity bits ignored). Answers false for a
    // weak or semi-weak key; the schedule is built either way, for callers
    // whose key is fixed by a peer.
    bool setKey(const unsigned char key[kKeySize]);

    // size must be a multiple of 8; out may equal in.
    void encryptECB(const unsigned char* in, size_t size, unsigned char* out) const;
    void decryptECB(const unsigned char* in, size_t size, unsigned char* out) const;
    // iv: 8 bytes, updated to the last ciphertext block (so calls chain).
    void encryptCBC(unsigned char iv[kBlockSize], const unsigned char* in, size_t size, unsigned char* out) const;
    void decryptCBC(unsigned char iv[kBlockSize], const unsigned char* in, size_t size, unsigned char* out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// Triple DES (EDE) with three independent keys (24 bytes).
class TripleDES {
public:
    static constexpr size_t kBlockSize = 8;
    static constexpr size_t kKeySize = 24;

    TripleDES();
    ~TripleDES();
    TripleDES(const TripleDES&) = delete;
    TripleDES& operator=(const TripleDES&) = delete;

    // False when any of the three keys is weak or semi-weak (the schedule
    // is built either way).
    bool setKey(const unsigned char key[kKeySize]);
    void encryptECB(const unsigned char* in, size_t size, unsigned char* out) const;
    void decryptECB(const unsigned char* in, size_t size, unsigned char* out) const;
    void encryptCBC(unsigned char iv[kBlockSize], const unsigned char* in, size_t size, unsigned char* out) const;
    void decryptCBC(unsigned char iv[kBlockSize], const unsigned char* in, size_t size, unsigned char* out) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace qx_support_extlib
