// The logons whose users live in "$external" and the Unix domain socket. MONGODB-X509: the client
// certificate (made at test time by the test's own CA) is shown to a FerretDB instance that asks
// for one, its subject is read in RFC 2253 form as OpenSSL's command line prints it, and the
// authenticate command carries the user as the server version needs (the scripted server, as no
// server here takes X.509 users). PLAIN: RFC 4616's message, the conversation with the scripted
// server, and a logon to FerretDB, which takes PLAIN when it runs without its own users.
#include "mongo/ScriptedServer.h"
#include "mongo/UMongoConnection.h"
#include "mongo/mongoAuthExternal.h"
#include "support/MongoTestServer.h"
#include "support/ProcessRunner.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

namespace corvessa {
namespace {

using namespace test;

std::string PercentEncodedPath(const std::string& path) {
    // Only "/" is replaced, by %2F, so a file path can stand as the host or as an option value in
    // a connection string. Every other character is copied as it is.
    std::string encoded;
    for (const char c : path)
        encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    return encoded;
}

class ExternalUsers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Folder and Server are made once for the whole suite and are shared by every test.
        // TearDownTestSuite deletes the server before the folder that holds its certificates and
        // socket.
        Folder = new TempDir();
        // A self-signed P-256 CA with no key password, valid for two days. It signs both the
        // server and the client certificates.
        OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", File("ca.key"), "-out", File("ca.pem"), "-days", "2", "-subj",
                 "/CN=Corvessa test CA"});
        // The server certificate names localhost as a DNS subject alternative name, which is what
        // hostname checking of a TLS connection to "localhost" matches against.
        Issue("server", "/CN=localhost", "subjectAltName=DNS:localhost\n");
        // The client subject has six parts, and its organisation contains a comma, so the RFC 2253
        // form must escape that comma, as the subject test checks.
        Issue("client", "/C=IS/ST=Reykjavik/L=Reykjavik/O=MongoDB, Inc./OU=Drivers/CN=client", "");
        // Certificate and key go into one PEM file, the form that tlsCertificateKeyFile and
        // CertificateKeyFile take.
        WriteFile(File("client-and-key.pem"), ReadFile(File("client.pem")) + ReadFile(File("client.key")));
        // The same key is encrypted with AES-256 under the password that the locked-key case
        // supplies, and is then joined to the certificate.
        OpenSsl({"pkey", "-in", File("client.key"), "-aes256", "-passout", "pass:pencil", "-out",
                 File("locked.key")});
        WriteFile(File("client-and-locked-key.pem"),
                  ReadFile(File("client.pem")) + ReadFile(File("locked.key")));
        // The server is given its own certificate and key, the CA for checking client
        // certificates, and a Unix socket path.
        Server = new TOwnFerretDB({"--tls", File("server.pem"), File("server.key"), "--tls-ca",
                                   File("ca.pem"), "--unix", File("mongodb.sock")});
    }

    static void TearDownTestSuite() {
        delete Server;
        delete Folder;
    }

    static std::string File(const std::string& name) { return Folder->File(name); }

    static std::string OpenSsl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/bin/openssl");
        const ProcessResult result = RunProgram(arguments);
        // EXPECT_EQ records a non-zero exit together with the command's output and carries on. The
        // output is returned either way for callers that parse it.
        EXPECT_EQ(result.ExitStatus, 0) << result.Output;
        return result.Output;
    }

    // name.pem and name.key: a certificate of the subject signed by the test's CA.
    static void Issue(const std::string& name, const std::string& subject, const std::string& extensions) {
        OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 File(name + ".key"), "-out", File(name + ".csr"), "-subj", subject});
        // -CAcreateserial makes the CA's serial file on the first signing, so the first call needs
        // no file prepared.
        std::vector<std::string> sign = {"x509",
                                         "-req",
                                         "-in",
                                         File(name + ".csr"),
                                         "-CA",
                                         File("ca.pem"),
                                         "-CAkey",
                                         File("ca.key"),
                                         "-CAcreateserial",
                                         "-out",
                                         File(name + ".pem"),
                                         "-days",
                                         "2"};
        // Extensions are written to a file only when there are some; the client certificate is
        // signed without one.
        if (!extensions.empty()) {
            WriteFile(File(name + ".cnf"), extensions);
            sign.insert(sign.end(), {"-extfile", File(name + ".cnf")});
        }
        OpenSsl(sign);
    }

    static TTlsSettings ClientTls(const std::string& certificateFile, const std::string& password = "") {
        TTlsSettings tls;
        tls.Enabled = true;
        tls.CAFile = File("ca.pem");
        // An empty file name leaves CertificateKeyFile empty rather than pointing at the folder.
        // This is the "no certificate" case.
        tls.CertificateKeyFile = certificateFile.empty() ? "" : File(certificateFile);
        tls.CertificateKeyFilePassword = password;
        return tls;
    }

    static TempDir* Folder;
    static TOwnFerretDB* Server;
};

TempDir* ExternalUsers::Folder = nullptr;
TOwnFerretDB* ExternalUsers::Server = nullptr;

TEST_F(ExternalUsers, TheSubjectIsReadInRfc2253FormAsOpenSslPrintsIt) {
    std::string printed =
        OpenSsl({"x509", "-noout", "-subject", "-nameopt", "RFC2253", "-in", File("client.pem")});
    ASSERT_EQ(0u, printed.find("subject="));
    // The "subject=" prefix of 8 characters and the trailing line break are cut. For example,
    // "subject=AB\n" has its last non-break at index 9, so the length 9-7=2 yields "AB".
    printed = printed.substr(8, printed.find_last_not_of("\r\n") - 7);
    EXPECT_EQ("CN=client,OU=Drivers,O=MongoDB\\, Inc.,L=Reykjavik,ST=Reykjavik,C=IS", printed);
    // CertificateSubject reads the same text from the combined certificate-and-key file.
    EXPECT_EQ(printed, CertificateSubject(File("client-and-key.pem")));
    // A file without a certificate and a missing file both fail as EMongoAuthenticationFailed.
    EXPECT_THROW(CertificateSubject(File("client.key")), EMongoAuthenticationFailed);
    EXPECT_THROW(CertificateSubject(File("missing.pem")), EMongoAuthenticationFailed);
}

TEST_F(ExternalUsers, TheClientCertificateIsShownToTheServer) {
    struct Case {
        std::string Name, File, Password, Error; // Error: "" when the connection works
    };
    const std::vector<Case> cases = {
        {"certificate and key", "client-and-key.pem", "", ""},
        {"key locked by a password", "client-and-locked-key.pem", "pencil", ""},
        {"wrong password", "client-and-locked-key.pem", "pen",
         "Cannot load the private key of the client certificate"},
        {"no certificate in the file", "client.key", "", "Cannot load the client certificate"},
        {"no certificate", "", "", "TLS"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh wire to a database named uniquely for the run.
        TMongoWire wire(UniqueDatabaseName("x509"));
        wire.Tls = ClientTls(c.File, c.Password);
        // The five-second limits keep a refused handshake from stalling the loop.
        wire.ConnectTimeoutMs = wire.ReadTimeoutMs = 5000;
        try {
            wire.Connect("localhost", Server->TlsPort());
            EXPECT_TRUE(c.Error.empty()) << c.Name << ": connected";
            EXPECT_TRUE(wire.Ping()) << c.Name;
        } catch (const std::exception& error) {
            EXPECT_FALSE(c.Error.empty()) << c.Name << ": " << error.what();
            // A failure must carry the case's fragment in its text. "TLS" alone is expected when
            // no certificate is shown to the server that asks for one.
            EXPECT_NE(std::string::npos, std::string(error.what()).find(c.Error))
                << c.Name << ": " << error.what();
        }
    }
}

// FerretDB knows no X.509 users: the logon runs the whole road (TLS with the certificate, the
// authenticate command) and fails naming the certificate's subject.
TEST_F(ExternalUsers, AnX509LogonRefusedNamesTheCertificatesSubject) {
    TMongoConnection connection;
    // The connection string names the shop database with the X.509 mechanism, TLS on, and both
    // file paths percent-encoded.
    connection.ConnectionString =
        "mongodb://localhost:" + std::to_string(Server->TlsPort()) +
        "/shop?authMechanism=MONGODB-X509&tls=true&tlsCAFile=" + PercentEncodedPath(File("ca.pem")) +
        "&tlsCertificateKeyFile=" + PercentEncodedPath(File("client-and-key.pem"));
    try {
        connection.Connect();
        ADD_FAILURE() << "logged on";
    } catch (const Exception& error) {
        EXPECT_EQ("MongoWire: failed to authenticate as \"CN=client,OU=Drivers,O=MongoDB\\, "
                  "Inc.,L=Reykjavik,ST=Reykjavik,C=IS\"",
                  error.Message());
    }
    // A failed logon leaves no wire behind on the connection.
    EXPECT_EQ(nullptr, connection.Wire);
}

// The authenticate command: on "$external", with the user when one is given; without one, the
// certificate's subject for servers before 3.4 (wire version 4) and nothing for later ones.
TEST_F(ExternalUsers, TheX509ConversationCarriesTheUserAsTheServerVersionNeeds) {
    const std::string subject = CertificateSubject(File("client-and-key.pem"));
    struct Case {
        int WireVersion;
        std::string User, Sent; // Sent: "(none)" when no user goes
    };
    const std::vector<Case> cases = {
        {17, "", "(none)"},
        {17, "CN=other", "CN=other"},
        {5, "", "(none)"},
        {4, "", subject},
    };
    for (const Case& c : cases) {
        // The scripted server answers the hello with the case's wire version and then replies ok
        // to the next request.
        TScriptedServer server({Hello(c.WireVersion), Answer([](const TRequest& r) {
                                    return CommandReply(r, BuildBSON({"ok", 1.0}));
                                })});
        TMongoWire wire("shop");
        wire.Connect("127.0.0.1", server.Port());
        // The scripted server speaks no TLS: the certificate is set where the logon looks for it.
        wire.Tls = ClientTls("client-and-key.pem");
        AuthenticateX509(wire, c.User);
        // Request 0 is the hello, so the authenticate command is the second request.
        const TRequest request = server.Requests().at(1);
        const std::string label = std::to_string(c.WireVersion) + " " + c.User;
        EXPECT_EQ("authenticate", request.CommandName()) << label;
        EXPECT_EQ("MONGODB-X509", VarToStr(request.Command->Item("mechanism"))) << label;
        const Variant* user = request.Command->Find("user");
        EXPECT_EQ(c.Sent, user ? VarToStr(*user) : "(none)") << label;
        const std::string database =
            c.WireVersion >= 6 ? VarToStr(request.Command->Item("$db")) : request.Namespace.substr(0, 9);
        EXPECT_EQ("$external", database) << label;
    }
}

TEST_F(ExternalUsers, X509WithoutTlsAndACertificateIsRefusedBeforeAsking) {
    TScriptedServer server({Hello(17)});
    TMongoWire wire("shop");
    wire.Connect("127.0.0.1", server.Port());
    try {
        AuthenticateX509(wire, "");
        ADD_FAILURE() << "accepted";
    } catch (const EMongoAuthenticationFailed& error) {
        EXPECT_STREQ("MongoWire: MONGODB-X509 needs TLS with a client certificate (tls=true and "
                     "tlsCertificateKeyFile)",
                     error.what());
    }
    // Only the hello reached the server: the lack of TLS and a certificate is caught before any
    // authenticate command is sent.
    EXPECT_EQ(1u, server.Requests().size());
}

TEST_F(ExternalUsers, AUnixDomainSocketCarriesTheConnection) {
    const std::string database = UniqueDatabaseName("unix");
    TMongoConnection connection;
    // The percent-encoded socket path takes the place of host and port.
    connection.ConnectionString = "mongodb://" + PercentEncodedPath(File("mongodb.sock")) + "/" + database;
    connection.Connect();
    connection.RunCommand("{ insert: \"items\", documents: [ { a: 1 }, { a: 2 } ] }");
    // The count reply must show both inserted documents.
    EXPECT_NE(std::string::npos, connection.RunCommand("{ count: \"items\" }").find("\"n\":2"));
    EXPECT_TRUE(connection.IsConnected());

    // TLS does not go over the socket; a socket nobody listens on fails as a refused connection.
    TMongoWire tls(database);
    tls.Tls.Enabled = true;
    // Given a socket path, the port argument is 0. Asking for TLS over the socket throws
    // ETcpSocketError.
    EXPECT_THROW(tls.Connect(File("mongodb.sock"), 0), ETcpSocketError);
    TMongoWire none(database);
    try {
        none.Connect(File("nobody.sock"), 0);
        ADD_FAILURE() << "connected";
    } catch (const ETcpSocketError& error) {
        // The error text names the socket path it tried to reach.
        EXPECT_NE(std::string::npos,
                  std::string(error.what()).find("(connecting to " + File("nobody.sock") + ")"));
    }
}

// ---- PLAIN ----

TEST(PlainLogon, TheMessageOfRfc4616) {
    // The expected Base64 of the message for user "user", so the encoding is checked as well as
    // the layout.
    EXPECT_EQ("AHVzZXIAcGVuY2ls", Base64Encode(PlainMessage("user", "pencil")));
    // The layout is an empty authorisation identity, a NUL, the user as UTF-8 bytes, a NUL and the
    // password: 1+5+1+3 makes 10 bytes.
    EXPECT_EQ(std::string("\0caf\xC3\xA9\0p w", 10), PlainMessage("caf\xC3\xA9", "p w"));
    // A NUL inside the user or the password would break that layout, so either one is refused.
    EXPECT_THROW(PlainMessage(std::string("us\0er", 5), "pencil"), EMongoAuthenticationFailed);
    EXPECT_THROW(PlainMessage("user", std::string("pen\0cil", 7)), EMongoAuthenticationFailed);
}

TEST(PlainLogon, TheConversationAndItsRefusal) {
    struct Case {
        std::string Name;
        IBSONDocument Reply;
        bool LogsOn;
    };
    // Only a reply that is ok and done logs on. An ok reply that is not done fails with the same
    // message as a refusal.
    const std::vector<Case> cases = {
        {"done", BuildBSON({"conversationId", 1, "done", true, "payload", "", "ok", 1.0}), true},
        {"refused", BuildBSON({"ok", 0.0, "errmsg", "Authentication failed.", "code", 18}), false},
        {"not done", BuildBSON({"conversationId", 1, "done", false, "ok", 1.0}), false},
    };
    for (const Case& c : cases) {
        // The reply is captured by value, so the answer owns its own copy for as long as the
        // server lives.
        const IBSONDocument reply = c.Reply;
        TScriptedServer server(
            {Hello(17), Answer([reply](const TRequest& r) { return CommandReply(r, reply); })});
        TMongoWire wire("shop");
        wire.Connect("127.0.0.1", server.Port());
        try {
            AuthenticatePlain(wire, "ldap user", "pencil");
            EXPECT_TRUE(c.LogsOn) << c.Name;
        } catch (const EMongoAuthenticationFailed& error) {
            EXPECT_FALSE(c.LogsOn) << c.Name;
            EXPECT_STREQ("MongoWire: failed to authenticate as \"ldap user\"", error.what()) << c.Name;
        }
        // Whatever the outcome, the second request is checked: saslStart with PLAIN on $external,
        // carrying exactly the RFC 4616 message.
        const TRequest request = server.Requests().at(1);
        EXPECT_EQ("saslStart", request.CommandName());
        EXPECT_EQ("PLAIN", VarToStr(request.Command->Item("mechanism")));
        EXPECT_EQ("$external", VarToStr(request.Command->Item("$db")));
        const TBytes& payload = request.Command->Item("payload").AsBytes();
        EXPECT_EQ(PlainMessage("ldap user", "pencil"), std::string(payload.begin(), payload.end()));
    }
}

// FerretDB without users of its own takes PLAIN logons (it would pass them to a backend that
// checks them). A connection string naming no database logs PLAIN users on to "$external".
TEST(PlainLogonFerretDB, AConnectionStringNamingPlainLogsOn) {
    TMongoConnection connection;
    // The connection string names no database, so this name serves the commands, while the logon
    // itself goes to "$external".
    connection.Database = UniqueDatabaseName("plain");
    // The user "ldap user" is written with %20, and host and port come from the shared test
    // server.
    connection.ConnectionString = "mongodb://ldap%20user:pencil@" + MongoTestServer().Host + ":" +
                                  std::to_string(MongoTestServer().Port) + "/?authMechanism=PLAIN";
    connection.Connect();
    EXPECT_EQ("PLAIN", connection.AuthMechanism);
    EXPECT_EQ("$external", connection.AuthDatabase);
    // An insert that succeeds shows the logon really took effect.
    EXPECT_NO_THROW(connection.RunCommand("{ insert: \"items\", documents: [ { a: 1 } ] }"));
    EXPECT_TRUE(connection.IsConnected());
    connection.Disconnect();
}

} // namespace
} // namespace corvessa
