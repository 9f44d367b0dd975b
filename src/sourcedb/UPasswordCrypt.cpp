/*
 * Encrypts and decrypts stored passwords as lower-case hex text, using DES in ECB mode through
 * OpenSSL. The key comes from a process-wide seed: SetPasswordSeed changes it, and RunDes derives
 * the key again on every call, so later calls use the new seed. DerivePasswordKey hashes the
 * seed's UTF-16LE bytes with MD5 and keeps the first four digest bytes as eight hex characters.
 * EncryptPassword pads with NULs to whole 8-byte blocks and DecryptPassword strips trailing NULs,
 * so the pair round-trips any text that does not end in NUL.
 */
#include "sourcedb/UPasswordCrypt.h"

#include "base/UExceptions.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace corvessa {

namespace {

std::string& CurrentPasswordSeed() {
    // Initialised on first use, so SetPasswordSeed and PasswordSeed share one value.
    static std::string seed = DefaultPasswordSeed;
    return seed;
}

// The UTF-16LE bytes of a UTF-8 text.
std::vector<unsigned char> Utf16LeBytes(const std::string& text) {
    std::vector<unsigned char> bytes;
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The sequence length comes from the lead byte. For example, "é" is C3 A9, and lead C3
        // gives a length of 2.
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A sequence cut off at the end of the text uses only the bytes that are present.
        if (at + length > text.size()) length = text.size() - at;
        // Keeps the lead byte's payload bits. For C3, 0xFF >> 3 = 0x1F leaves 0x03; with A9 the
        // code becomes 0xE9, which is written as E9 00.
        uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t i = 1; i < length; ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        at += length;
        auto put = [&](uint32_t unit) {
            bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
            bytes.push_back(static_cast<unsigned char>(unit >> 8));
        };
        // Code points above the 16-bit range become a surrogate pair; for example, U+1F600 gives
        // 0xD83D and then 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            put(0xD800 + (code >> 10));
            put(0xDC00 + (code & 0x3FF));
        } else {
            put(code);
        }
    }
    return bytes;
}

// DES lives in OpenSSL 3's legacy provider; the default provider stays loaded beside it.
const EVP_CIPHER* DesEcb() {
    // The lambda runs once. If the fetch fails, the null result is kept and every call throws
    // below.
    static const EVP_CIPHER* cipher = [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return static_cast<const EVP_CIPHER*>(EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr));
    }();
    if (!cipher) throw Exception("DES is not available: the OpenSSL legacy provider could not be loaded.");
    return cipher;
}

std::string RunDes(const std::string& input, bool encrypt) {
    // The key is derived from the current seed on each call and never cached.
    const std::string key = DerivePasswordKey(PasswordSeed());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
    // Leaves room for one block beyond the input. Callers pass whole 8-byte blocks with padding
    // off, and EVP_CipherUpdate processes those in full, so no final call is made.
    std::string output(input.size() + 8, '\0');
    int written = 0;
    if (!context ||
        EVP_CipherInit_ex(context.get(), DesEcb(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1 ||
        EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1)
        throw Exception("DES encryption failed.");
    output.resize(static_cast<size_t>(written));
    return output;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

void SetPasswordSeed(const std::string& seed) { CurrentPasswordSeed() = seed.empty() ? DefaultPasswordSeed : seed; }

const std::string& PasswordSeed() { return CurrentPasswordSeed(); }

std::string DerivePasswordKey(const std::string& seed) {
    const std::vector<unsigned char> utf16 = Utf16LeBytes(seed);
    // Only as many bytes as the seed has characters take part.
    const size_t count = utf16.size() / 2;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(utf16.data(), count, digest, &digestLength, EVP_md5(), nullptr) != 1)
        throw Exception("MD5 is not available.");
    char hex[3];
    std::string key;
    // The first four digest bytes become eight upper-case hex characters, and these eight
    // characters are the 8-byte DES key that RunDes uses.
    for (unsigned int i = 0; i < 4; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", digest[i]);
        key += hex;
    }
    return key;
}

std::string EncryptPassword(const std::string& text) {
    if (text.empty()) return "";
    // Decryption strips trailing NULs, so such a text could not come back unchanged and is
    // refused.
    if (text.back() == '\0') throw Exception("Error: the last char is NULL char.");
    std::string padded = text;
    // Rounds up to whole 8-byte blocks: 5 characters become 8, 8 stay 8, and 9 become 16.
    padded.resize((text.size() + 7) / 8 * 8, '\0');
    const std::string cipher = RunDes(padded, true);
    std::string hex;
    char pair[3];
    for (unsigned char c : cipher) {
        // Each byte gives two lower-case hex digits, so one block gives 16 characters.
        std::snprintf(pair, sizeof pair, "%02x", c);
        hex += pair;
    }
    return hex;
}

std::string DecryptPassword(const std::string& hexText) {
    std::string bytes;
    for (size_t at = 0; at < hexText.size(); at += 2) {
        const int high = HexDigit(hexText[at]);
        if (high < 0) throw Exception("Error: not a Hex String");
        if (at + 1 >= hexText.size()) break; // a final unpaired digit is ignored
        const int low = HexDigit(hexText[at + 1]);
        if (low < 0) throw Exception("Error: not a Hex String");
        bytes += static_cast<char>(high * 16 + low);
    }
    // Anything shorter than one whole block cannot be decrypted and yields "".
    if (bytes.size() < 8) return "";
    // Drops a partial final block, so 20 bytes become 16.
    bytes.resize(bytes.size() / 8 * 8);
    std::string plain = RunDes(bytes, false);
    // Removes the NUL padding that EncryptPassword added.
    while (!plain.empty() && plain.back() == '\0')
        plain.pop_back();
    return plain;
}

} // namespace corvessa
