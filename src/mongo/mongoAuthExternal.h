// Logging a connection on with the mechanisms whose users live outside MongoDB, in "$external":
// MONGODB-X509 (the client certificate shown in the TLS handshake proves the user, who is the
// certificate's subject) and PLAIN (RFC 4616: user name and password, checked by the server
// against LDAP).
#pragma once

#include "mongo/mongoAuth.h"

#include <string>
#include <string_view>

namespace corvessa {

inline constexpr std::string_view MongoX509Mechanism = "MONGODB-X509";
inline constexpr std::string_view PlainMechanism = "PLAIN";

// The subject of the first certificate in the PEM file in RFC 2253 form, as the server names an
// X.509 user ("CN=client,OU=Drivers,O=MongoDB,C=IS"). Raises EMongoAuthenticationFailed when the
// file holds no readable certificate.
std::string CertificateSubject(const std::string& pemFile);

// The PLAIN message without an authorization identity: NUL, user name, NUL, password. Raises
// EMongoAuthenticationFailed when either holds a NUL, which the message cannot carry.
std::string PlainMessage(std::string_view userName, std::string_view password);

// MONGODB-X509 on "$external" with the certificate of the wire's TLS settings (TLS and a
// certificate file are required). The user name is sent when given; without one, servers before
// MongoDB 3.4 (wire version below 5) are sent the certificate's subject and later ones work it
// out themselves. Raises EMongoAuthenticationFailed "MongoWire: failed to authenticate as
// "user"" (the subject when no user is given) when refused.
void AuthenticateX509(TMongoWire& wire, const std::string& userName);

// PLAIN against the authentication database (empty: "$external"). Raises
// EMongoAuthenticationFailed "MongoWire: failed to authenticate as "user"" when refused.
void AuthenticatePlain(TMongoWire& wire, const std::string& userName, const std::string& password,
                       const std::string& authDatabase = "");

} // namespace corvessa
