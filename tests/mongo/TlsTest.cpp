// TLS against a FerretDB instance listening for TLS with a certificate made by the test's own CA:
// the chain and the host name are verified unless invalid certificates are allowed explicitly.
#include "mongo/mongoWire.h"
#include "support/MongoTestServer.h"
#include "support/ProcessRunner.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvessa {
namespace {

class TlsFerretDB : public ::testing::Test {
protected:
    // The CAs, the server certificate and the server are made once and shared by every test of the
    // suite.
    static void SetUpTestSuite() {
        Folder = new test::TempDir();
        MakeCA("ca");
        // A second, unrelated CA that serves as the untrusted issuer in the refused cases.
        MakeCA("other");
        // The server's certificate names localhost only, not 127.0.0.1.
        OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 File("server.key"), "-out", File("server.csr"), "-subj", "/CN=localhost"});
        test::WriteFile(File("ext.cnf"), "subjectAltName=DNS:localhost\n");
        // The certificate is signed by "ca" and valid for two days. -CAcreateserial writes the
        // serial file the signing needs.
        OpenSsl({"x509", "-req", "-in", File("server.csr"), "-CA", File("ca.pem"), "-CAkey", File("ca.key"),
                 "-CAcreateserial", "-out", File("server.pem"), "-days", "2", "-extfile", File("ext.cnf")});
        // The server starts only after its certificate and key exist in the folder.
        Server = new test::TOwnFerretDB({"--tls", File("server.pem"), File("server.key")});
    }

    static void TearDownTestSuite() {
        // The server goes first because its certificate and key live in the folder.
        delete Server;
        delete Folder;
    }

    static std::string File(const std::string& name) { return Folder->File(name); }

    static void OpenSsl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/bin/openssl");
        const test::ProcessResult result = test::RunProgram(arguments);
        ASSERT_EQ(result.ExitStatus, 0) << result.Output;
    }

    static void MakeCA(const std::string& name) {
        OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 File(name + ".key"), "-out", File(name + ".pem"), "-days", "2", "-subj", "/CN=Corvessa test " + name});
    }

    // The 5000 ms timeouts keep a failing handshake from blocking a test.
    static std::unique_ptr<TMongoWire> Wire(const std::string& caFile, bool allowInvalid) {
        auto wire = std::make_unique<TMongoWire>(test::UniqueDatabaseName("tls"));
        wire->Tls.Enabled = true;
        wire->Tls.CAFile = caFile;
        wire->Tls.AllowInvalidCertificates = allowInvalid;
        wire->ConnectTimeoutMs = 5000;
        wire->ReadTimeoutMs = 5000;
        return wire;
    }

    static test::TempDir* Folder;
    static test::TOwnFerretDB* Server;
};

test::TempDir* TlsFerretDB::Folder = nullptr;
test::TOwnFerretDB* TlsFerretDB::Server = nullptr;

TEST_F(TlsFerretDB, VerifiedConnectionCarriesCommands) {
    auto wire = Wire(File("ca.pem"), false);
    wire->Connect("localhost", Server->TlsPort());
    EXPECT_GE(wire->MaxWireVersion(), 6);
    wire->Insert("over_tls", BuildBSON({"a", 1}));
    // The database name is unique to this wire, so the count sees only this one insert.
    EXPECT_EQ(wire->Command(BuildBSON({"count", "over_tls"}))->Item("n").AsInt64(), 1);
}

TEST_F(TlsFerretDB, UntrustedOrMisnamedCertificatesAreRefused) {
    struct Case {
        std::string Name, Host, CAFile, Error;
    };
    // The second case expects an empty CAFile to leave verification to the system's store, which
    // does not hold the test CA.
    const std::vector<Case> cases = {
        {"certificate of another CA", "localhost", File("other.pem"), "certificate verify failed"},
        {"not in the system's store", "localhost", "", "certificate verify failed"},
        {"address not named in the certificate", "127.0.0.1", File("ca.pem"), "certificate verify failed"},
        {"missing CA file", "localhost", File("missing.pem"), "Cannot load the CA file"},
    };
    for (const Case& c : cases) {
        auto wire = Wire(c.CAFile, false);
        try {
            wire->Connect(c.Host, Server->TlsPort());
            ADD_FAILURE() << c.Name << ": connected";
        } catch (const ETcpSocketError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Error), std::string::npos) << c.Name << ": " << error.what();
        }
        // A failed TLS connect must leave the wire unconnected in every case.
        EXPECT_FALSE(wire->Connected()) << c.Name;
    }
}

TEST_F(TlsFerretDB, InvalidCertificatesPassOnlyWhenAllowedExplicitly) {
    // There is no CA file and the address is not in the certificate, so only
    // AllowInvalidCertificates lets this connection through.
    auto wire = Wire("", true);
    wire->Connect("127.0.0.1", Server->TlsPort());
    EXPECT_TRUE(wire->Ping());
}

TEST_F(TlsFerretDB, PlainTextToTheTlsPortFailsInsteadOfHanging) {
    TMongoWire wire(test::UniqueDatabaseName("tls"));
    // The 1000 ms read timeout bounds the wait for a reply to plain bytes that the TLS port cannot
    // answer. Any Exception counts as the failure.
    wire.ReadTimeoutMs = 1000;
    EXPECT_THROW(wire.Connect("127.0.0.1", Server->TlsPort()), Exception);
    EXPECT_FALSE(wire.Connected());
    // And TLS to the plain port.
    auto tls = Wire("", true);
    // Invalid certificates are allowed here, so this failure does not come from certificate
    // checks.
    EXPECT_THROW(tls->Connect("127.0.0.1", Server->Port()), ETcpSocketError);
}

} // namespace
} // namespace corvessa
