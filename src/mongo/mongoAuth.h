// Logging a connection on with MONGODB-CR (the challenge-response of servers before 3.0), the
// logout command, and the hash and text-encoding helpers both authentication units use (MD5,
// SHA-1, SHA-256, HMAC, PBKDF2, Base64, hex, random bytes, all through OpenSSL).
#pragma once

#include "mongo/mongoWire.h"

#include <string>
#include <string_view>

namespace corvessa {

// The server refused the logon (or the logon exchange broke off).
class EMongoAuthenticationFailed : public EMongoException {
public:
    using EMongoException::EMongoException;
};

enum class THashAlgorithm { Md5, Sha1, Sha256 };

std::string Digest(THashAlgorithm algorithm, std::string_view data);
std::string Hmac(THashAlgorithm algorithm, std::string_view key, std::string_view data);
std::string Pbkdf2(THashAlgorithm algorithm, std::string_view password, std::string_view salt, int iterations,
                   size_t length);
std::string HexEncode(std::string_view bytes); // lower case
std::string Base64Encode(std::string_view bytes);
// Standard alphabet with "=" padding; raises EConvertError on any other text.
std::string Base64Decode(std::string_view text);
// Bytes from the system's cryptographic random source.
std::string RandomBytes(size_t count);

// Lower-case hex MD5 of user name + ":mongo:" + password: the password both MONGODB-CR and
// SCRAM-SHA-1 use.
std::string MongoPasswordDigest(std::string_view userName, std::string_view password);
// The key of the MONGODB-CR answer: hex MD5 of nonce + user name + password digest.
std::string MongoCRKey(std::string_view nonce, std::string_view userName, std::string_view password);

// MONGODB-CR against the authentication database (empty: the connection's database). Raises
// EMongoAuthenticationFailed "MongoWire: failed to authenticate as "user"" when refused.
void AuthenticateCR(TMongoWire& wire, const std::string& userName, const std::string& password,
                    const std::string& authDatabase = "");

// Ends the logon on servers that still have the logout command (before MongoDB 5.0, wire version
// 13); on later servers closing the connection ends the session and nothing is sent. Raises
// EMongoException "MongoWire: logout failed" when the server does not confirm.
void Logout(TMongoWire& wire, const std::string& authDatabase = "");

} // namespace corvessa
