/*
 * Turns text, memory blocks and whole folder trees into digests, escaped or base64 text,
 * XOR-masked bytes or DES blocks, and back. The raw-buffer functions allocate their result with
 * new[] and hand it over through a reference, so the caller must delete[] it; the string functions
 * wrap them and release the buffer themselves. DES calls share one block runner, which needs input
 * already cut or padded to whole blocks. The file functions derive their mask from the plain file
 * name plus a key, so a stored name has to be decrypted before its content. At the end, parameter
 * maps are joined, signed with an MD5 that includes the device identifier, enciphered and base64
 * encoded; decoding returns the map only when that signature matches again.
 */
#include "support/src/crypto/QXCryptor.h"

#include <cstring>

#include "support/config/QXBuildSettings.h"
#include "support/src/device/QXDevice.h"
#include "support/src/extlib/qx_support_extlib.h"
#include "support/src/file/QXFileHandle.h"
#include "support/src/static/common/qx_support.h"

namespace {

namespace ext = qx_support_extlib;

// Copies size bytes and adds a terminating NUL that is not part of size, so the result works both
// as a counted buffer and as a C string. The bytes may be null when size is 0, as an empty
// vector's data() can be. The caller owns the array and must use delete[].
char* newTextBuffer(const void* bytes, size_t size) {
    char* out = new char[size + 1];
    if (size) std::memcpy(out, bytes, size);
    out[size] = '\0';
    return out;
}

bool validMode(QXCryptor::CryptMode mode) {
    return mode == QXCryptor::CRYPT_MODE_ECB || mode == QXCryptor::CRYPT_MODE_CBC;
}

// PKCS5 and PKCS7 are both accepted and treated alike later on: encrypt only asks whether the
// padding is ZEROS or not.
bool validPadding(QXCryptor::CryptPadding padding) {
    return padding == QXCryptor::CRYPT_PADDING_ZEROS || padding == QXCryptor::CRYPT_PADDING_PKCS5 ||
           padding == QXCryptor::CRYPT_PADDING_PKCS7;
}

// Enciphers or deciphers whole blocks in place.
void runDes(bool encipher, QXCryptor::CryptMode mode, const unsigned char* key, const unsigned char* iv,
            unsigned char* blocks, size_t size) {
    ext::DES des;
    // The key comes as a bare pointer without a length, so it must point to a full DES key of
    // eight bytes.
    des.setKey(key);  // the key is fixed by the peer: a weak key is used as it is
    unsigned char chain[ext::DES::kBlockSize] = {0};
    // The chaining block is a local copy, which leaves the caller's const IV untouched. A null IV
    // means a block of zeros, and in ECB mode the value plays no part.
    if (iv) std::memcpy(chain, iv, sizeof chain);
    // Source and destination are the same memory in all four calls, and size must be a multiple of
    // the block size; encrypt pads and decrypt truncates before coming here.
    if (mode == QXCryptor::CRYPT_MODE_ECB) {
        if (encipher) des.encryptECB(blocks, size, blocks);
        else des.decryptECB(blocks, size, blocks);
    } else {
        if (encipher) des.encryptCBC(chain, blocks, size, blocks);
        else des.decryptCBC(chain, blocks, size, blocks);
    }
}

// XORs with the key repeated over the text, so applying it twice with the same key gives the text
// back. With a three-byte key, byte 4 is combined with key[1]. An empty key returns the text
// unchanged.
std::string xorWithKey(const std::string& text, const std::string& key) {
    std::string out(text);
    if (key.empty()) return out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    return out;
}

// A decrypted (or encrypted) name that may be used as one path component.
bool isPlainComponent(const std::string& name) {
    // A slash or ".." in a transformed name would make the joined path point outside the target
    // folder, and a NUL would cut the path short in C file calls. Such names are refused rather
    // than repaired.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    static const unsigned char kNothing = 0;
    // data() of an empty vector may be null, so an empty file is created through createFile with a
    // valid pointer and size 0. For other content a short write counts as failure, because the
    // written count must equal the full size.
    const void* data = bytes.empty() ? &kNothing : bytes.data();
    QXFileHandle* files = QXFileHandle::sharedHandle();
    if (bytes.empty()) return files->createFile(path, data, 0);
    return files->writeFileData(path, data, bytes.size(), false) == bytes.size();
}

using NameFn = std::string (*)(const std::string&, const std::string&);
using ContentFn = std::vector<unsigned char> (*)(const std::string&, const std::string&, const std::string&);

// Walks source recursively and writes each file and folder under its transformed name into target;
// the two function pointers decide whether this encrypts or decrypts. A failing entry makes the
// result false but does not stop its siblings, so a false return can leave a partly filled target.
bool scrambleTree(const std::string& source, const std::string& target, const std::string& nameKey,
                  const std::string& contentKey, NameFn nameFn, ContentFn contentFn) {
    QXFileHandle* files = QXFileHandle::sharedHandle();
    auto scrambleFile = [&](const std::string& file) {
        const std::string name = nameFn(files->lastPathComponent(file), nameKey);
        if (!isPlainComponent(name)) return false;
        // The content function gets the source path, not the new name, since it works out its mask
        // from the name the file has on disk.
        return writeBytes(files->pathByAppendingComponent(target, name), contentFn(file, nameKey, contentKey));
    };
    // A single file goes straight into target, and this branch does not create that folder first.
    if (files->isFile(source)) return scrambleFile(source);
    if (!files->isFolder(source)) return false;
    if (!files->isFolder(target) && !files->createFolder(target)) return false;
    bool ok = true;
    // The call stands before "&& ok" on purpose: the other way round, the first failure would
    // short-circuit and skip the remaining files. The recursive call below keeps the same order.
    for (const std::string& file : files->fetchFilesPath(source, "")) ok = scrambleFile(file) && ok;
    for (const std::string& folder : files->fetchFoldersPath(source)) {
        const std::string name = nameFn(files->lastPathComponent(folder), nameKey);
        if (!isPlainComponent(name)) {
            ok = false;
            continue;
        }
        const std::string sub = files->pathByAppendingComponent(target, name);
        if (!files->isFolder(sub) && !files->createFolder(sub)) {
            ok = false;
            continue;
        }
        ok = scrambleTree(folder, sub, nameKey, contentKey, nameFn, contentFn) && ok;
    }
    return ok;
}

}  // namespace

// ---- digests and escapes -----------------------------------------------------

std::string QXCryptor::md5(const void* data, unsigned int size) {
    // Null data is hashed as empty input, whatever size says.
    return ext::MD5::hexdigest(data, data ? size : 0);
}

std::string QXCryptor::md5(const std::string& text) { return ext::MD5::hexdigest(text.data(), text.size()); }

std::string QXCryptor::urlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three output characters per input byte is the worst case, so the string need not grow again.
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // The unsigned conversion keeps bytes above 0x7F positive; otherwise the shift below could
        // index kHex with a negative number. Byte 0xE9 gives indexes 14 and 9, hence "%E9".
        const auto c = static_cast<unsigned char>(ch);
        // Encoding ends at the first NUL, as it would for a C string, even if the std::string goes
        // on.
        if (c == 0) break;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string QXCryptor::urlDecode(const std::string& text) {
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A plus sign decodes to a space although urlEncode writes "%20". A literal plus still
        // survives the round trip, because urlEncode turns it into "%2B".
        if (c == '+') {
            // An escape is decoded only if two hex digits follow: "%41" becomes "A", while the
            // percent sign in "100%" or "%zz" is copied as it stands.
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own increment steps past the percent sign.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// ---- base64 --------------------------------------------------------------------

void QXCryptor::base64Encode(const void* data, unsigned int size, char*& out, unsigned int& outSize) {
    // Null or empty input leaves out and outSize as they were, so callers must initialise both.
    // base64Decode and xorEncode follow the same rule.
    if (!data || size == 0) return;
    const size_t length = ext::base64::encodedLength(size);
    out = new char[length + 1];
    ext::base64::encode(data, size, out);
    out[length] = '\0';
    outSize = static_cast<unsigned int>(length);
}

std::string QXCryptor::base64Encode(const std::string& data) { return ext::base64::encode(data.data(), data.size()); }

void QXCryptor::base64Decode(const char* text, unsigned int size, unsigned char*& out, unsigned int& outSize) {
    if (!text || size == 0) return;
    // The capacity is an upper bound worked out from the text length; the extra byte holds the
    // terminator, which outSize does not count.
    const size_t capacity = ext::base64::decodedCapacity(size);
    out = new unsigned char[capacity + 1];
    const long written = ext::base64::decode(text, size, out);
    if (written < 0) {
        std::memset(out, 0, capacity + 1);  // not base64: a run of zeros
        // Malformed text therefore yields a non-empty result as long as the capacity, and a caller
        // cannot recognise the failure from the size.
        outSize = static_cast<unsigned int>(capacity);
    } else {
        out[written] = 0;
        outSize = static_cast<unsigned int>(written);
    }
}

std::string QXCryptor::base64Decode(const std::string& text) {
    if (text.empty()) return std::string();
    unsigned char* out = nullptr;
    unsigned int outSize = 0;
    base64Decode(text.data(), static_cast<unsigned int>(text.size()), out, outSize);
    std::string result(reinterpret_cast<char*>(out), outSize);
    delete[] out;
    return result;
}

// ---- XOR scrambler ---------------------------------------------------------------

void QXCryptor::xorEncode(int seed, const void* data, unsigned int size, unsigned char*& out, unsigned int& outSize) {
    if (!data || size == 0) return;
    const auto* in = static_cast<const unsigned char*>(data);
    out = new unsigned char[size + 1];
    for (unsigned int i = 0; i < size; ++i) {
        // The sum is taken in long long because int plus unsigned would turn a negative seed into
        // a huge positive number. Seed 250 at i = 5 gives 255 % 255 = 0, leaving that byte
        // unchanged; seed -3 at i = 0 gives -3, which the 0xFF mask turns into 0xFD.
        const long long mask = (static_cast<long long>(seed) + i) % 255;  // sign of the dividend
        out[i] = static_cast<unsigned char>(in[i] ^ static_cast<unsigned char>(mask & 0xFF));
    }
    out[size] = 0;
    outSize = size;
}

std::string QXCryptor::xorEncrypt(int seed, const std::string& text, bool base64) {
    unsigned char* out = nullptr;
    unsigned int outSize = 0;
    xorEncode(seed, text.data(), static_cast<unsigned int>(text.size()), out, outSize);
    std::string result(reinterpret_cast<char*>(out), outSize);
    delete[] out;
    return base64 ? base64Encode(result) : result;
}

std::string QXCryptor::xorDecrypt(int seed, const std::string& text, bool base64) {
    // Undoes the steps of xorEncrypt in reverse order: base64 first, then the same XOR, which is
    // its own inverse for an equal seed. The base64 flag must match the one used for encrypting.
    const std::string bytes = base64 ? base64Decode(text) : text;
    unsigned char* out = nullptr;
    unsigned int outSize = 0;
    xorEncode(seed, bytes.data(), static_cast<unsigned int>(bytes.size()), out, outSize);
    std::string result(reinterpret_cast<char*>(out), outSize);
    delete[] out;
    return result;
}

// ---- DES -------------------------------------------------------------------------

int QXCryptor::encrypt(CryptMode mode, CryptPadding padding, const unsigned char* key, const unsigned char* iv,
                       const void* data, unsigned int size, unsigned char*& out, unsigned int& outSize, bool base64) {
    // A bad mode, padding or key returns -1 before out or outSize is touched. A null IV is
    // allowed.
    if (!validMode(mode) || !validPadding(padding) || !key) return -1;
    if (!data) size = 0;
    const size_t block = ext::DES::kBlockSize;
    // Rounds up to whole blocks for zero padding: with 8-byte blocks, 10 bytes become 16, while 16
    // stay 16 and 0 stay 0.
    size_t padded = (size + block - 1) / block * block;
    unsigned char fill = 0;
    if (padding != CRYPT_PADDING_ZEROS) {
        // PKCS padding adds 1 to 8 bytes, each holding the number added. Ten bytes get six bytes
        // of value 6; a full 16 bytes get a whole extra block of value 8, making 24.
        fill = static_cast<unsigned char>(block - size % block);
        padded = size + fill;
    }
    // The buffer starts out filled with the pad value and the data is copied over its front, which
    // leaves exactly the padding at the end.
    std::vector<unsigned char> blocks(padded, fill);
    if (size) std::memcpy(blocks.data(), data, size);
    runDes(true, mode, key, iv, blocks.data(), blocks.size());
    if (base64) {
        const std::string text = ext::base64::encode(blocks.data(), blocks.size());
        out = reinterpret_cast<unsigned char*>(newTextBuffer(text.data(), text.size()));
        outSize = static_cast<unsigned int>(text.size());
    } else {
        out = reinterpret_cast<unsigned char*>(newTextBuffer(blocks.data(), blocks.size()));
        outSize = static_cast<unsigned int>(blocks.size());
    }
    return 0;
}

int QXCryptor::encrypt(CryptMode mode, CryptPadding padding, const unsigned char* key, const unsigned char* iv,
                       const char* text, char*& out, bool base64) {
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    const int result = encrypt(mode, padding, key, iv, text, text ? static_cast<unsigned int>(std::strlen(text)) : 0,
                               bytes, size, base64);
    // On failure the caller's pointer keeps its old value, so it should be initialised before the
    // call.
    if (result == 0) out = reinterpret_cast<char*>(bytes);
    return result;
}

int QXCryptor::decrypt(CryptMode mode, CryptPadding padding, const unsigned char* key, const unsigned char* iv,
                       const void* data, unsigned int size, unsigned char*& out, unsigned int& outSize, bool base64) {
    if (!validMode(mode) || !validPadding(padding) || !key) return -1;
    if (!data) size = 0;
    std::vector<unsigned char> blocks;
    if (base64) {
        const std::string bytes = base64Decode(std::string(static_cast<const char*>(data), size));
        blocks.assign(bytes.begin(), bytes.end());
    } else if (size) {
        const auto* in = static_cast<const unsigned char*>(data);
        blocks.assign(in, in + size);
    }
    // Drops a trailing partial block, for example 20 bytes become 16, since DES works on whole
    // blocks.
    blocks.resize(blocks.size() / ext::DES::kBlockSize * ext::DES::kBlockSize);
    runDes(false, mode, key, iv, blocks.data(), blocks.size());
    // The padding argument is only checked for validity here; padding bytes stay in the output and
    // are counted in outSize.
    out = reinterpret_cast<unsigned char*>(newTextBuffer(blocks.data(), blocks.size()));
    outSize = static_cast<unsigned int>(blocks.size());
    return 0;
}

int QXCryptor::decrypt(CryptMode mode, CryptPadding padding, const unsigned char* key, const unsigned char* iv,
                       const char* text, char*& out, bool base64) {
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    const int result = decrypt(mode, padding, key, iv, text, text ? static_cast<unsigned int>(std::strlen(text)) : 0,
                               bytes, size, base64);
    if (result != 0) return result;
    // Copies again up to the first NUL, which removes zero padding from the text. The search for
    // that NUL stays inside the buffer because newTextBuffer added a terminator.
    out = newTextBuffer(bytes, std::strlen(reinterpret_cast<char*>(bytes)));
    delete[] bytes;
    return 0;
}

// Jenkins' one-at-a-time hash over the bytes up to the first NUL; overflow wraps, as unsigned
// arithmetic defines. Empty text gives 0. For "a" the loop goes from 97 to 99425 (0x18461) and,
// after the shift and XOR, to 0x18270, before the three final mixing steps.
unsigned int QXCryptor::hash(const std::string& text) {
    unsigned int h = 0;
    for (char ch : text) {
        // Without the unsigned conversion, bytes above 0x7F would hash differently on platforms
        // where char is signed.
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) break;
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// ---- file names and contents -------------------------------------------------------

std::string QXFileCryptor::encryptFileName(const std::string& name, const std::string& key) {
    if (key.empty()) return name;
    std::string out;
    for (const std::string& piece : qx_support::split(name, "/")) {
        if (piece.empty()) {
            out += "/";
            continue;
        }
        // XOR can produce any byte, including a slash or NUL, so the result is base64 encoded to
        // be usable in a file name. Name "a" with key "a" gives one zero byte, hence "AA==".
        std::string text = QXCryptor::base64Encode(xorWithKey(piece, key));
        for (char& c : text) {
            // The base64 alphabet contains a slash, which would split the name into path parts.
            // Underscore is not in that alphabet, so decryptFileName can reverse the swap without
            // ambiguity: byte 0xFF gives "/w==", stored as "_w==".
            if (c == '/') c = '_';
        }
        out += text;
    }
    return out;
}

std::string QXFileCryptor::decryptFileName(const std::string& name, const std::string& key) {
    if (key.empty()) return name;
    std::string out;
    for (std::string piece : qx_support::split(name, "/")) {
        if (piece.empty()) {
            out += "/";
            continue;
        }
        for (char& c : piece) {
            // The slash must be restored before decoding, because the decoder expects the standard
            // alphabet.
            if (c == '_') c = '/';
        }
        out += xorWithKey(QXCryptor::base64Decode(piece), key);
    }
    return out;
}

std::vector<unsigned char> QXFileCryptor::encryptMemoryContent(const std::string& name, const std::string& key,
                                                               const char* data, unsigned int size) {
    if (!data || size == 0) return {};
    // The mask is the plain name followed by the key, so the same content is masked differently
    // under another name, and renaming a file changes the mask needed to read it. Name "a.txt"
    // with key "k" makes six mask bytes, and byte 6 of the data starts again at mask[0].
    const std::string mask = name + key;
    std::vector<unsigned char> out(data, data + size);
    if (mask.empty()) return out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(out[i] ^ mask[i % mask.size()]);
    return out;
}

std::vector<unsigned char> QXFileCryptor::decryptMemoryContent(const std::string& name, const std::string& key,
                                                               const char* data, unsigned int size) {
    // Encrypting and decrypting are the same XOR, provided both sides pass the same plain name and
    // key.
    return encryptMemoryContent(name, key, data, size);
}

// nameKey is not used, but the parameter keeps the signature equal to ContentFn so that
// scrambleTree can take this function or its counterpart. A path that is not a file gives an empty
// vector, just as an empty file does.
std::vector<unsigned char> QXFileCryptor::encryptFileContent(const std::string& path, const std::string& /*nameKey*/,
                                                             const std::string& contentKey) {
    QXFileHandle* files = QXFileHandle::sharedHandle();
    if (!files->isFile(path)) return {};
    const std::string bytes = files->readFileData(path);
    return encryptMemoryContent(files->lastPathComponent(path), contentKey, bytes.data(),
                                static_cast<unsigned int>(bytes.size()));
}

std::vector<unsigned char> QXFileCryptor::decryptFileContent(const std::string& path, const std::string& nameKey,
                                                             const std::string& contentKey) {
    QXFileHandle* files = QXFileHandle::sharedHandle();
    if (!files->isFile(path)) return {};
    // On disk the file carries its encrypted name, while the content was masked with the plain
    // one, so the name has to be recovered first. A wrong nameKey thus spoils the content as well.
    const std::string plainName = decryptFileName(files->lastPathComponent(path), nameKey);
    const std::string bytes = files->readFileData(path);
    return decryptMemoryContent(plainName, contentKey, bytes.data(), static_cast<unsigned int>(bytes.size()));
}

bool QXFileCryptor::encryptFileDirectory(const std::string& source, const std::string& targetFolder,
                                         const std::string& nameKey, const std::string& contentKey) {
    return scrambleTree(source, targetFolder, nameKey, contentKey, &QXFileCryptor::encryptFileName,
                        &QXFileCryptor::encryptFileContent);
}

bool QXFileCryptor::decryptFileDirectory(const std::string& source, const std::string& targetFolder,
                                         const std::string& nameKey, const std::string& contentKey) {
    return scrambleTree(source, targetFolder, nameKey, contentKey, &QXFileCryptor::decryptFileName,
                        &QXFileCryptor::decryptFileContent);
}

// ---- thin fronts -------------------------------------------------------------------

std::string QXSimpleCryptor::encrypt(signed char seed, const std::string& text, bool base64) {
    // The seed is widened with its sign, so it ranges from -128 to 127, and xorEncode handles the
    // negative half through its remainder.
    return QXCryptor::xorEncrypt(seed, text, base64);
}

std::string QXSimpleCryptor::decrypt(signed char seed, const std::string& text, bool base64) {
    return QXCryptor::xorDecrypt(seed, text, base64);
}

std::vector<unsigned char> QXSimpleCryptor::encryptMemoryContent(const std::string& name, const std::string& key,
                                                                 const char* data, unsigned int size) {
    return QXFileCryptor::encryptMemoryContent(name, key, data, size);
}

std::vector<unsigned char> QXSimpleCryptor::decryptMemoryContent(const std::string& name, const std::string& key,
                                                                 const char* data, unsigned int size) {
    return QXFileCryptor::decryptMemoryContent(name, key, data, size);
}

std::vector<unsigned char> QXSimpleCryptor::decryptFileContent(const std::string& path, const std::string& contentKey) {
    // The empty name key makes decryptFileName return the name unchanged, so this variant is for
    // files whose content is masked but whose name on disk is still the plain one.
    return QXFileCryptor::decryptFileContent(path, "", contentKey);
}

// ---- signed parameter strings --------------------------------------------------------

namespace qx_support {

namespace {

const unsigned char* cipherKey() { return reinterpret_cast<const unsigned char*>(cryptKey); }
const unsigned char* cipherIV() { return reinterpret_cast<const unsigned char*>(cryptIV); }

// Mixing in the device identifier ties the signature to the device: text encoded under one
// identifier is rejected by crypt_decode under another.
std::string signatureOf(const std::string& text) {
    return QXCryptor::md5(text + QXDevice::currentDevice()->uniqueIdentifier());
}

}  // namespace

std::string crypt_encode(const std::map<std::string, std::string>& params) {
    if (params.empty()) return std::string();
    std::string text = join(params, "&");
    // The signature covers the joined text as it is before "_sign_" is appended, so crypt_decode
    // must take that entry out before it computes the value again.
    text += "&_sign_=" + signatureOf(text);
    char* out = nullptr;
    // ECB makes no use of the IV passed here. Zero padding suits the text overload of decrypt,
    // which ends its result at the first NUL and so drops the padding.
    if (QXCryptor::encrypt(QXCryptor::CRYPT_MODE_ECB, QXCryptor::CRYPT_PADDING_ZEROS, cipherKey(), cipherIV(),
                           text.c_str(), out, true) != 0) {
        return std::string();
    }
    std::string result(out);
    delete[] out;
    return result;
}

std::map<std::string, std::string> crypt_decode(const std::string& text) {
    std::map<std::string, std::string> params;
    if (text.empty()) return params;
    char* out = nullptr;
    if (QXCryptor::decrypt(QXCryptor::CRYPT_MODE_ECB, QXCryptor::CRYPT_PADDING_ZEROS, cipherKey(), cipherIV(),
                           text.c_str(), out, true) != 0) {
        return params;
    }
    const std::string plain(out);
    delete[] out;
    for (const std::string& piece : split(plain, "&")) {
        const std::vector<std::string> parts = split(piece, "=");
        // Keys and values must not contain "&" or "=": a piece such as "k=a=b" splits into three
        // parts, is left out, and the signature check below then fails.
        if (parts.size() == 2) params[parts[0]] = parts[1];
    }
    const auto it = params.find("_sign_");
    // The signature is copied before the erase, which invalidates the iterator.
    const std::string sign = it == params.end() ? std::string() : it->second;
    if (it != params.end()) params.erase(it);
    // Joining again reproduces the signed text because std::map keeps its keys sorted, whatever
    // order the pieces arrived in. A missing or different signature gives an empty map, the same
    // result as for empty input.
    if (sign.empty() || signatureOf(join(params, "&")) != sign) return {};
    return params;
}

}  // namespace qx_support
