// Logging a connection on with SCRAM (RFC 5802 as MongoDB profiles it): SCRAM-SHA-1 over the
// MongoDB password digest and SCRAM-SHA-256 over the SASLprep-ed password, the mechanism
// negotiated with the server through saslSupportedMechs; MONGODB-CR for servers too old for SCRAM.
#pragma once

#include "mongo/mongoAuth.h"

#include <string>
#include <string_view>

namespace corvessa {

enum class TScramMechanism { Sha1, Sha256 };

// "SCRAM-SHA-1" or "SCRAM-SHA-256".
const char* ScramMechanismName(TScramMechanism mechanism);

// RFC 4013 SASLprep of a stored string (a password): maps spaces and soft characters, normalises
// to NFKC and refuses prohibited, unassigned and wrongly mixed bidirectional characters with
// EConvertError.
std::string SaslPrep(std::string_view text);

// The client's side of one SCRAM conversation, without I/O. Failures of the server's messages
// raise EMongoAuthenticationFailed with the logon's failure text.
class TScramConversation {
public:
    // A server may not ask for fewer PBKDF2 iterations than this.
    static constexpr int MinIterations = 4096;

    TScramConversation(TScramMechanism mechanism, std::string userName, std::string password,
                       std::string clientNonce);

    // 24 random bytes in Base64 (32 characters).
    static std::string NewClientNonce();

    // "n,," + client-first-message-bare.
    std::string ClientFirstMessage() const;
    // Reads server-first-message (nonce, salt, iteration count) and returns client-final-message
    // with the client proof.
    std::string ClientFinalMessage(std::string_view serverFirstMessage);
    // The server-final message the server must send: "v=" + Base64(ServerSignature).
    const std::string& ExpectedServerFinalMessage() const { return ExpectedServerFinal_; }
    // True when the server's final message proves that it knows the password.
    bool VerifyServerFinalMessage(std::string_view serverFinalMessage) const;

private:
    [[noreturn]] void Fail() const;

    TScramMechanism Mechanism_;
    std::string UserName_;
    std::string Password_;
    std::string ClientNonce_;
    std::string ClientFirstBare_;
    std::string ExpectedServerFinal_;
};

// SCRAM against the authentication database (empty: the connection's database). Raises
// EMongoAuthenticationFailed "MongoWire: failed to authenticate as "user"" when the server
// refuses or does not prove that it knows the password.
void AuthenticateScram(TMongoWire& wire, const std::string& userName, const std::string& password,
                       TScramMechanism mechanism = TScramMechanism::Sha1, const std::string& authDatabase = "");

// Logs on with the mechanism named ("SCRAM-SHA-1", "SCRAM-SHA-256", "MONGODB-X509" or "PLAIN"; see
// mongoAuthExternal.h for the last two), or, with none named, the one the server offers for the
// user: SCRAM-SHA-256 when offered, else SCRAM-SHA-1; MONGODB-CR on servers older than 3.0 (wire
// version below 3).
void Authenticate(TMongoWire& wire, const std::string& userName, const std::string& password,
                  const std::string& authDatabase = "", const std::string& mechanism = "");

} // namespace corvessa
