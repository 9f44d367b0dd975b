// MONGODB-CR, logout, and the OpenSSL-backed hash and encoding helpers.
#include "mongo/mongoAuth.h"

#include <cctype>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace corvessa {

namespace {

// Maps each enum value to the OpenSSL digest descriptor that Digest, Hmac and Pbkdf2 pass on to
// OpenSSL.
const EVP_MD* Algorithm(THashAlgorithm algorithm) {
    switch (algorithm) {
    case THashAlgorithm::Md5: return EVP_md5();
    case THashAlgorithm::Sha1: return EVP_sha1();
    case THashAlgorithm::Sha256: return EVP_sha256();
    }
    return nullptr;
}

// Reinterprets the chars as the unsigned bytes OpenSSL's functions take, with no copy, so the
// pointer is only valid while the viewed text lives.
const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// An empty authentication database means the connection's own database; AuthenticateCR and Logout
// both resolve it this way.
std::string DatabaseFor(const TMongoWire& wire, const std::string& authDatabase) {
    return authDatabase.empty() ? wire.Database() : authDatabase;
}

} // namespace

std::string Digest(THashAlgorithm algorithm, std::string_view data) {
    // EVP_MAX_MD_SIZE fits the largest digest OpenSSL makes; the result is raw bytes (16 for MD5,
    // 20 for SHA-1, 32 for SHA-256) and is hex-encoded only by callers such as
    // MongoPasswordDigest.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, Algorithm(algorithm), nullptr) != 1)
        throw Exception("Hash computation failed");
    return std::string(reinterpret_cast<char*>(digest), length);
}

std::string Hmac(THashAlgorithm algorithm, std::string_view key, std::string_view data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC returns null on failure, which becomes the exception below; the key sizes are narrowed
    // to int for OpenSSL's signature.
    if (!HMAC(Algorithm(algorithm), key.data(), int(key.size()), Bytes(data), data.size(), mac, &length))
        throw Exception("HMAC computation failed");
    return std::string(reinterpret_cast<char*>(mac), length);
}

std::string Pbkdf2(THashAlgorithm algorithm, std::string_view password, std::string_view salt, int iterations,
                   size_t length) {
    // Exactly length bytes are derived; the SCRAM code asks for the digest size of the chosen
    // hash.
    std::string key(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), Bytes(salt), int(salt.size()), iterations,
                          Algorithm(algorithm), int(length), reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw Exception("PBKDF2 computation failed");
    return key;
}

std::string HexEncode(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // Each byte becomes two digits, high nibble first: byte 0xA5 gives "a5", so the text is always
    // twice the byte count.
    for (const char byte : bytes) {
        text.push_back(digits[uint8_t(byte) >> 4]);
        text.push_back(digits[uint8_t(byte) & 15]);
    }
    return text;
}

std::string Base64Encode(std::string_view bytes) {
    // Four characters per started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8
    // characters.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), Bytes(bytes), int(bytes.size()));
    // Trimmed to the character count EVP_EncodeBlock reports.
    text.resize(size_t(length));
    return text;
}

std::string Base64Decode(std::string_view text) {
    auto invalid = [&] { return EConvertError("Invalid Base64 text \"" + std::string(text) + "\""); };
    // The text is checked before decoding: its length must be a multiple of four, "=" may stand
    // only in the last two places, and after the first "=" only "=" may follow.
    if (text.size() % 4 != 0) throw invalid();
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // i + 2 < size puts the "=" before the last two places, so "Q=QQ" is refused here
            // while "QQ=A" is refused at "A" by the padding test below.
            if (i + 2 < text.size()) throw invalid();
            ++padding;
        } else if (padding > 0 || !(std::isalnum(uint8_t(c)) || c == '+' || c == '/')) {
            throw invalid();
        }
    }
    // EVP_DecodeBlock writes three bytes for every four characters, padding included, so its count
    // is reduced by the "=" count: "QQ==" yields 3 bytes, minus 2, leaving 1.
    std::string bytes(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), Bytes(text), int(text.size()));
    if (length < 0) throw invalid();
    bytes.resize(size_t(length) - padding);
    return bytes;
}

std::string RandomBytes(size_t count) {
    std::string bytes(count, '\0');
    // Any result from RAND_bytes other than 1 counts as failure; count is narrowed to int.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1)
        throw Exception("The random source failed");
    return bytes;
}

std::string MongoPasswordDigest(std::string_view userName, std::string_view password) {
    // User "u" and password "p" hash the text "u:mongo:p"; the MD5 is given as 32 lower-case hex
    // digits.
    std::string text(userName);
    text += ":mongo:";
    text += password;
    return HexEncode(Digest(THashAlgorithm::Md5, text));
}

std::string MongoCRKey(std::string_view nonce, std::string_view userName, std::string_view password) {
    // Nonce "n1" and user "u" hash "n1u" followed by the 32-digit password digest.
    std::string text(nonce);
    text += userName;
    text += MongoPasswordDigest(userName, password);
    return HexEncode(Digest(THashAlgorithm::Md5, text));
}

void AuthenticateCR(TMongoWire& wire, const std::string& userName, const std::string& password,
                    const std::string& authDatabase) {
    const std::string database = DatabaseFor(wire, authDatabase);
    // The two commands run in this order on the same connection, since the key of the authenticate
    // command is computed over the nonce this reply carries.
    const IBSONDocument nonceReply = wire.RunCommand(database, BuildBSON({"getnonce", 1}));
    const std::string nonce = VarToStr(nonceReply->Item("nonce"));
    const IBSONDocument reply = wire.RunCommand(
        database, BuildBSON({"authenticate", 1, "nonce", nonce, "user", userName, "key",
                             MongoCRKey(nonce, userName, password)}));
    if (!IsReplyOk(*reply))
        throw EMongoAuthenticationFailed("MongoWire: failed to authenticate as \"" + userName + "\"");
}

void Logout(TMongoWire& wire, const std::string& authDatabase) {
    constexpr int32_t LogoutDeprecatedWireVersion = 13; // MongoDB 5.0
    // Servers at this wire version or later are not sent logout; the function returns with nothing
    // sent.
    if (wire.MaxWireVersion() >= LogoutDeprecatedWireVersion) return;
    const IBSONDocument reply = wire.RunCommand(DatabaseFor(wire, authDatabase), BuildBSON({"logout", 1}));
    if (!IsReplyOk(*reply)) throw EMongoException("MongoWire: logout failed");
}

} // namespace corvessa
