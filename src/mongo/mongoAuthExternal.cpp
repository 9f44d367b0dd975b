// MONGODB-X509 and PLAIN: the authenticate and saslStart commands they send, and the reading of a
// certificate's subject through OpenSSL.
#include "mongo/mongoAuthExternal.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace corvessa {

namespace {

// Builds the failure text shared by X.509 and PLAIN. For X.509 with no user given, the caller
// passes the certificate's subject here rather than an empty name.
std::string FailureText(const std::string& userName) {
    return "MongoWire: failed to authenticate as \"" + userName + "\"";
}

// Only a Boolean true counts as done. An integer 1 or any other type reads as not done, so the
// PLAIN logon fails.
bool IsDone(const TBSONDocument& reply) {
    const Variant& done = reply.Item("done");
    return done.VarType() == varBoolean && done.AsBool();
}

} // namespace

std::string CertificateSubject(const std::string& pemFile) {
    // BIO_new_file gives null for a file it cannot open. The certificate is then null too, so a
    // missing file and a file with no PEM certificate raise the same error. The unique_ptr
    // deleters free both objects on every path, including the throws.
    const std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(pemFile.c_str(), "r"), BIO_free);
    const std::unique_ptr<X509, decltype(&X509_free)> certificate(
        file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
    if (!certificate)
        throw EMongoAuthenticationFailed("MongoWire: cannot read a certificate from \"" + pemFile + "\"");
    // A memory BIO collects the printed subject. With XN_FLAG_RFC2253 the name comes out
    // comma-separated, in the order the header's example shows.
    const std::unique_ptr<BIO, decltype(&BIO_free)> text(BIO_new(BIO_s_mem()), BIO_free);
    if (!text ||
        X509_NAME_print_ex(text.get(), X509_get_subject_name(certificate.get()), 0, XN_FLAG_RFC2253) < 0)
        throw EMongoAuthenticationFailed("MongoWire: cannot read the subject of the certificate in \"" +
                                         pemFile + "\"");
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer and carries no terminating NUL. The length is
    // therefore passed explicitly, and the bytes are copied into the string before text frees the
    // buffer at return.
    const long length = BIO_get_mem_data(text.get(), &data);
    return std::string(data, size_t(length));
}

std::string PlainMessage(std::string_view userName, std::string_view password) {
    // PLAIN separates its fields with NUL bytes, so an embedded NUL would shift where the server
    // splits user name and password.
    if (userName.find('\0') != std::string_view::npos || password.find('\0') != std::string_view::npos)
        throw EMongoAuthenticationFailed(
            "MongoWire: a PLAIN user name or password cannot hold a NUL character");
    std::string message;
    // The leading NUL leaves the authorization identity empty. For user "u" and password "p" the
    // message is the four bytes NUL u NUL p.
    message.push_back('\0');
    message.append(userName);
    message.push_back('\0');
    message.append(password);
    return message;
}

void AuthenticateX509(TMongoWire& wire, const std::string& userName) {
    constexpr int32_t ImplicitUserWireVersion = 5; // MongoDB 3.4 takes the user from the certificate
    if (!wire.Tls.Enabled || wire.Tls.CertificateKeyFile.empty())
        throw EMongoAuthenticationFailed("MongoWire: MONGODB-X509 needs TLS with a client certificate "
                                         "(tls=true and tlsCertificateKeyFile)");
    // The certificate file is read only when no user name is given. The subject then serves both
    // as the sent user and as the name in the failure text.
    const std::string subject = userName.empty() ? CertificateSubject(wire.Tls.CertificateKeyFile) : userName;
    IBSONDocument command = BuildBSON({"authenticate", 1, "mechanism", std::string(MongoX509Mechanism)});
    // The "user" field is omitted only when no name was given and the server's wire version is at
    // least 5.
    if (!userName.empty() || wire.MaxWireVersion() < ImplicitUserWireVersion)
        command->Set_Item("user", Variant(subject));
    const IBSONDocument reply = wire.RunCommand("$external", command);
    if (!IsReplyOk(*reply)) throw EMongoAuthenticationFailed(FailureText(subject));
}

void AuthenticatePlain(TMongoWire& wire, const std::string& userName, const std::string& password,
                       const std::string& authDatabase) {
    const std::string database = authDatabase.empty() ? "$external" : authDatabase;
    const std::string message = PlainMessage(userName, password);
    IBSONDocument start = BuildBSON({"saslStart", 1, "mechanism", std::string(PlainMechanism)});
    start->Set_Item("payload", Variant(TBytes(message.begin(), message.end())));
    // PLAIN finishes in this single saslStart: there is no saslContinue. The reply must therefore
    // be ok and done at once.
    start->Set_Item("autoAuthorize", Variant(1));
    const IBSONDocument reply = wire.RunCommand(database, start);
    if (!IsReplyOk(*reply) || !IsDone(*reply)) throw EMongoAuthenticationFailed(FailureText(userName));
}

} // namespace corvessa
