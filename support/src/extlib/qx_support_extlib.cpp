/*
 * Wraps Nettle's MD5, base64, DES and triple DES behind small classes and functions, keeping
 * Nettle's context types out of the header by way of Impl structs. MD5 gathers updates in a
 * context and keeps the digest once the message is finalized. The ciphers need setKey before use;
 * their ECB and CBC methods then handle whole 8-byte blocks. Base64 decoding works on complete
 * groups of four characters and reports bad text by a negative result.
 */
#include "support/src/extlib/qx_support_extlib.h"

#include <nettle/base64.h>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/md5.h>

#include <cstring>
#include <vector>

namespace qx_support_extlib {

// ---- MD5 -------------------------------------------------------------------

struct MD5::Impl {
    md5_ctx ctx;
    unsigned char digest[MD5_DIGEST_SIZE];
    // True while digest holds a finished result and ctx is ready for a new message.
    bool finalized = false;
};

MD5::MD5() : m_pImpl(new Impl) { md5_init(&m_pImpl->ctx); }
MD5::~MD5() = default;

void MD5::update(const void* data, size_t size) {
    // An update after finalize begins a fresh message, even one of size 0, since this test comes
    // before the size check.
    if (m_pImpl->finalized) {
        md5_init(&m_pImpl->ctx);
        m_pImpl->finalized = false;
    }
    if (size == 0) return;
    md5_update(&m_pImpl->ctx, size, static_cast<const uint8_t*>(data));
}

void MD5::update(const std::string& text) { update(text.data(), text.size()); }

bool MD5::update(std::istream& in) {
    if (!in) return false;
    char buffer[64 * 1024];
    // The last read usually comes up short and sets both eof and fail, so the loop uses gcount to
    // hash that partial chunk before it ends. Only bad() counts as an error afterwards; reaching
    // the end does not.
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        if (got > 0) update(buffer, static_cast<size_t>(got));
    }
    return !in.bad();
}

void MD5::finalize() {
    // Nettle resets the context when it hands out the digest, so a second pass would overwrite the
    // result with the digest of an empty message. The early return makes repeated digest and
    // hexdigest calls give the same answer.
    if (m_pImpl->finalized) return;
    md5_digest(&m_pImpl->ctx, MD5_DIGEST_SIZE, m_pImpl->digest);  // also resets ctx
    m_pImpl->finalized = true;
}

const unsigned char* MD5::digest() {
    finalize();
    return m_pImpl->digest;
}

std::string MD5::hexdigest() {
    static const char kHex[] = "0123456789abcdef";
    const unsigned char* d = digest();
    std::string out(2 * MD5_DIGEST_SIZE, '0');
    for (size_t i = 0; i < MD5_DIGEST_SIZE; ++i) {
        // The high half of the byte comes first: 0xA7 becomes "a7".
        out[2 * i] = kHex[d[i] >> 4];
        out[2 * i + 1] = kHex[d[i] & 0x0F];
    }
    return out;
}

std::string MD5::hexdigest(const void* data, size_t size) {
    MD5 md5;
    md5.update(data, size);
    return md5.hexdigest();
}

// ---- base64 ----------------------------------------------------------------

namespace base64 {

// Every started group of 3 bytes takes 4 characters, so 4 bytes need 8.
size_t encodedLength(size_t size) { return BASE64_ENCODE_RAW_LENGTH(size); }

void encode(const void* data, size_t size, char* out) {
    if (size == 0) return;
    base64_encode_raw(out, size, static_cast<const uint8_t*>(data));
}

std::string encode(const void* data, size_t size) {
    std::string out(encodedLength(size), '\0');
    if (size) encode(data, size, &out[0]);
    return out;
}

size_t decodedCapacity(size_t textSize) { return textSize / 4 * 3; }

// Answers 0 when there is no complete group, which differs from -1 for bad text. For "QUJDREVGR"
// the 9 characters are cut to 8, and the 6 bytes "ABCDEF" are written. On -1, out may already hold
// bytes decoded before the bad character.
long decode(const char* text, size_t textSize, unsigned char* out) {
    // Only complete groups of four significant characters are decoded, so the
    // output never exceeds decodedCapacity(textSize).
    const bool hasBreaks = std::memchr(text, '\n', textSize) || std::memchr(text, '\r', textSize);
    std::vector<char> stripped;
    const char* groups = text;
    size_t length = textSize;
    // Breaks are removed first so that the cut to a multiple of four counts only significant
    // characters; the text is copied only when it has breaks.
    if (hasBreaks) {
        stripped.reserve(textSize);
        for (size_t i = 0; i < textSize; ++i) {
            if (text[i] != '\r' && text[i] != '\n') stripped.push_back(text[i]);
        }
        groups = stripped.data();
        length = stripped.size();
    }
    length = length / 4 * 4;
    if (length == 0) return 0;
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    size_t written = decodedCapacity(textSize);
    if (!base64_decode_update(&ctx, &written, out, length, groups)) return -1;
    // Fails when the groups read so far leave the decoder in the middle of a unit.
    if (!base64_decode_final(&ctx)) return -1;
    return static_cast<long>(written);
}

}  // namespace base64

// ---- DES -------------------------------------------------------------------

namespace {

// Nettle's mode helpers take a generic block function; these have its exact type.
void desEncryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
    des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}
void desDecryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
    des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}
void des3EncryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
    des3_encrypt(static_cast<const des3_ctx*>(ctx), length, dst, src);
}
void des3DecryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
    des3_decrypt(static_cast<const des3_ctx*>(ctx), length, dst, src);
}

// Tests count consecutive 8-byte keys, so key must hold 8 * count bytes.
bool anyWeak(const unsigned char* key, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (DES::isWeakKey(key + 8 * i)) return true;
    }
    return false;
}

}  // namespace

bool DES::hasOddParity(const unsigned char* key, size_t size) { return des_check_parity(size, key) != 0; }

void DES::fixParity(unsigned char* key, size_t size) { des_fix_parity(size, key, key); }

bool DES::isWeakKey(const unsigned char key[kKeySize]) {
    des_ctx ctx;
    // Nettle answers 0 for weak and semi-weak keys, so a throwaway schedule is built just for that
    // answer.
    return des_set_key(&ctx, key) == 0;
}

struct DES::Impl {
    des_ctx ctx;
};

// The context is cleared so that it holds defined bytes before setKey fills in the schedule.
DES::DES() : m_pImpl(new Impl) { std::memset(&m_pImpl->ctx, 0, sizeof m_pImpl->ctx); }
DES::~DES() = default;

bool DES::setKey(const unsigned char key[kKeySize]) { return des_set_key(&m_pImpl->ctx, key) != 0; }

void DES::encryptECB(const unsigned char* in, size_t size, unsigned char* out) const {
    // The size is rounded down to whole blocks, as Nettle requires: for 20 bytes, 16 are processed
    // and the last 4 bytes of out are not written. The other mode methods round the same way.
    // Nettle takes the destination before the source, the reverse of this method's parameters.
    des_encrypt(&m_pImpl->ctx, size / kBlockSize * kBlockSize, out, in);
}

void DES::decryptECB(const unsigned char* in, size_t size, unsigned char* out) const {
    des_decrypt(&m_pImpl->ctx, size / kBlockSize * kBlockSize, out, in);
}

void DES::encryptCBC(unsigned char iv[kBlockSize], const unsigned char* in, size_t size, unsigned char* out) const {
    // Nettle writes the last ciphertext block back into iv, so a long message can be passed in
    // pieces with the same iv buffer. Callers that need the starting value again must keep a copy.
    cbc_encrypt(&m_pImpl->ctx, desEncryptBlocks, kBlockSize, iv,
                size / kBlockSize * kBlockSize, out, in);
}

void DES::decryptCBC(unsigned char iv[kBlockSize], const unsigned char* in, size_t size, unsigned char* out) const {
    cbc_decrypt(&m_pImpl->ctx, desDecryptBlocks, kBlockSize, iv,
                size / kBlockSize * kBlockSize, out, in);
}

struct TripleDES::Impl {
    des3_ctx ctx;
};

TripleDES::TripleDES() : m_pImpl(new Impl) { std::memset(&m_pImpl->ctx, 0, sizeof m_pImpl->ctx); }
TripleDES::~TripleDES() = default;

bool TripleDES::setKey(const unsigned char key[kKeySize]) {
    des3_set_key(&m_pImpl->ctx, key);
    // The answer comes from checking bytes 0-7, 8-15 and 16-23 one by one as single DES keys. It
    // does not compare the three keys with each other.
    return !anyWeak(key, 3);
}

void TripleDES::encryptECB(const unsigned char* in, size_t size, unsigned char* out) const {
    des3_encrypt(&m_pImpl->ctx, size / kBlockSize * kBlockSize, out, in);
}

void TripleDES::decryptECB(const unsigned char* in, size_t size, unsigned char* out) const {
    des3_decrypt(&m_pImpl->ctx, size / kBlockSize * kBlockSize, out, in);
}

void TripleDES::encryptCBC(unsigned char iv[kBlockSize], const unsigned char* in, size_t size,
                           unsigned char* out) const {
    cbc_encrypt(&m_pImpl->ctx, des3EncryptBlocks, kBlockSize, iv,
                size / kBlockSize * kBlockSize, out, in);
}

void TripleDES::decryptCBC(unsigned char iv[kBlockSize], const unsigned char* in, size_t size,
                           unsigned char* out) const {
    cbc_decrypt(&m_pImpl->ctx, des3DecryptBlocks, kBlockSize, iv,
                size / kBlockSize * kBlockSize, out, in);
}

}  // namespace qx_support_extlib
