// Digests, ciphers and base64 side by side with OpenSSL's libcrypto on the
// same buffers, in one run; prints MB/s and the ratio ours / libcrypto.
//   ribbo_bench_support_crypto [megabytes (default 16)]
#define OPENSSL_SUPPRESS_DEPRECATED  // the single-DES block functions are the comparable ones
#include <openssl/des.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/src/crypto/QXCryptor.h"
#include "support/src/extlib/qx_support_extlib.h"

namespace {

// Best of five runs, in MB/s of input.
double megabytesPerSecond(size_t bytes, const std::function<void()>& work) {
    // The fastest run is the one least disturbed by other load, so it is kept instead of an
    // average. A 16 MB buffer done in 0.05 s counts as 320 MB/s.
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::max(best, static_cast<double>(bytes) / (1024.0 * 1024.0) / s);
    }
    return best;
}

// Above 1 means ours is faster: 300 against 400 MB/s prints 0.75x.
void row(const char* name, double ours, double reference) {
    std::printf("%-28s %10.1f %12.1f %8.2fx\n", name, ours, reference, ours / reference);
}

// A volatile write counts as an observable effect, so the compiler can't treat a result stored
// here as unused.
volatile unsigned char g_sink;

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number converts to 0 and is raised to 1, so the buffers are never empty.
    const size_t megabytes = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 16;
    const size_t size = megabytes * 1024 * 1024;
    std::vector<unsigned char> input(size);
    // Repeatable filler that varies from byte to byte: the cast keeps bits 13 to 20 of the
    // product, so index 0 gives 0 and index 1 gives 187.
    for (size_t i = 0; i < size; ++i) input[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    // The 16 spare bytes give room for output longer than the input, which the base64 block
    // decoder at the end needs.
    std::vector<unsigned char> out(size + 16), ref(size + 16);
    const unsigned char key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    const unsigned char iv[8] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};

    std::printf("%zu MB buffers, best of 5\n", megabytes);
    std::printf("%-28s %10s %12s %9s\n", "", "ours MB/s", "libcrypto", "ratio");

    // MD5
    std::string ourDigest, refDigest;
    const double md5Ours = megabytesPerSecond(size, [&] { ourDigest = QXCryptor::md5(input.data(), size); });
    const double md5Ref = megabytesPerSecond(size, [&] {
        unsigned char d[16];
        unsigned int n = 0;
        EVP_Digest(input.data(), size, d, &n, EVP_md5(), nullptr);
        static const char kHex[] = "0123456789abcdef";
        refDigest.clear();
        // Turns each byte into two lowercase digits, high half first, so 0xbc becomes "bc" and the
        // text can be compared with our digest.
        for (unsigned int i = 0; i < n; ++i) {
            refDigest += kHex[d[i] >> 4];
            refDigest += kHex[d[i] & 15];
        }
    });
    row("MD5", md5Ours, md5Ref);
    if (ourDigest != refDigest) std::printf("  MISMATCH: MD5 digests differ\n");

    // DES ECB: the extension layer in place, and the QXCryptor front (padding, buffers).
    DES_cblock k;
    std::memcpy(k, key, 8);
    DES_key_schedule schedule;
    // Both key setups happen outside the timed work, so the ECB and CBC rows measure only the
    // block processing.
    DES_set_key_unchecked(&k, &schedule);
    qx_support_extlib::DES des;
    des.setKey(key);
    // The size is a whole number of megabytes and so a multiple of 8; these direct calls need no
    // padding.
    const double ecbOurs = megabytesPerSecond(size, [&] { des.encryptECB(input.data(), size, out.data()); });
    const double ecbRef = megabytesPerSecond(size, [&] {
        // This libcrypto function handles one 8-byte block per call, so the loop walks the buffer.
        for (size_t off = 0; off < size; off += 8) {
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(input.data() + off),
                            reinterpret_cast<DES_cblock*>(ref.data() + off), &schedule, DES_ENCRYPT);
        }
    });
    row("DES-ECB encrypt", ecbOurs, ecbRef);
    if (std::memcmp(out.data(), ref.data(), size) != 0) std::printf("  MISMATCH: DES-ECB ciphertexts differ\n");

    const double cbcOurs = megabytesPerSecond(size, [&] {
        // Every run starts from a fresh copy of the IV. DES_ncbc_encrypt writes the last
        // ciphertext block back into its chain, so reusing it would make each run encrypt
        // differently and leave the two outputs impossible to compare.
        unsigned char chain[8];
        std::memcpy(chain, iv, 8);
        des.encryptCBC(chain, input.data(), size, out.data());
    });
    const double cbcRef = megabytesPerSecond(size, [&] {
        DES_cblock chain;
        std::memcpy(chain, iv, 8);
        DES_ncbc_encrypt(input.data(), ref.data(), static_cast<long>(size), &schedule, &chain, DES_ENCRYPT);
    });
    row("DES-CBC encrypt", cbcOurs, cbcRef);
    if (std::memcmp(out.data(), ref.data(), size) != 0) std::printf("  MISMATCH: DES-CBC ciphertexts differ\n");

    const double cbcDecOurs = megabytesPerSecond(size, [&] {
        unsigned char chain[8];
        std::memcpy(chain, iv, 8);
        // Reads the ciphertext that the CBC encryption left in ref, so this must follow it. Both
        // decryptions write to out and leave ref intact for the next run.
        des.decryptCBC(chain, ref.data(), size, out.data());
    });
    const double cbcDecRef = megabytesPerSecond(size, [&] {
        DES_cblock chain;
        std::memcpy(chain, iv, 8);
        DES_ncbc_encrypt(ref.data(), out.data(), static_cast<long>(size), &schedule, &chain, DES_DECRYPT);
    });
    row("DES-CBC decrypt", cbcDecOurs, cbcDecRef);

    // Measures the complete call, including the padding and the output buffer it hands back, which
    // is freed here with delete[]. PKCS7 adds a full block of 8 bytes when the size is already a
    // multiple of 8. The row reuses the plain CBC reference, which does neither.
    const double frontOurs = megabytesPerSecond(size, [&] {
        unsigned char* cipher = nullptr;
        unsigned int cipherSize = 0;
        QXCryptor::encrypt(QXCryptor::CRYPT_MODE_CBC, QXCryptor::CRYPT_PADDING_PKCS7, key, iv, input.data(),
                           static_cast<unsigned int>(size), cipher, cipherSize, false);
        g_sink = cipher[0];
        delete[] cipher;
    });
    row("QXCryptor::encrypt CBC", frontOurs, cbcRef);

    // base64 (libcrypto's block coder as the reference)
    std::string text;
    // The copy into text is part of the measured time; the text is needed afterwards for the
    // comparison and as input for decoding.
    const double encOurs = megabytesPerSecond(size, [&] {
        char* encoded = nullptr;
        unsigned int encodedSize = 0;
        QXCryptor::base64Encode(input.data(), static_cast<unsigned int>(size), encoded, encodedSize);
        text.assign(encoded, encodedSize);
        delete[] encoded;
    });
    // Base64 needs four characters for every three bytes, rounded up, plus the closing zero that
    // EVP_EncodeBlock writes. For 16 MB that is 22,369,625 bytes, and this reserves 22,369,628.
    std::vector<unsigned char> refText(size / 3 * 4 + 8);
    const double encRef = megabytesPerSecond(size, [&] {
        EVP_EncodeBlock(refText.data(), input.data(), static_cast<int>(size));
    });
    row("base64 encode", encOurs, encRef);
    if (std::memcmp(text.data(), refText.data(), text.size()) != 0) std::printf("  MISMATCH: base64 texts differ\n");
    std::string decoded;
    // The rate is based on the characters read, not the bytes produced, so it is about a third
    // higher than a rate over the decoded data.
    const double decOurs = megabytesPerSecond(text.size(), [&] {
        unsigned char* bytes = nullptr;
        unsigned int bytesSize = 0;
        QXCryptor::base64Decode(text.data(), static_cast<unsigned int>(text.size()), bytes, bytesSize);
        decoded.assign(reinterpret_cast<char*>(bytes), bytesSize);
        delete[] bytes;
    });
    // Overwrites the ciphertext in ref, which is no longer needed. The block decoder also writes
    // bytes for the padding characters: for 16 MB it produces 2 bytes more than the input, which
    // fit in the spare room.
    const double decRef = megabytesPerSecond(text.size(), [&] {
        EVP_DecodeBlock(ref.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    });
    row("base64 decode (text MB/s)", decOurs, decRef);
    // The length is compared first, so memcmp never reads past the end of a shorter result.
    if (decoded.size() != size || std::memcmp(decoded.data(), input.data(), size) != 0) {
        std::printf("  MISMATCH: base64 round trip\n");
    }
    return 0;
}
