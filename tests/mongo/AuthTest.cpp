// Authentication: the hash helpers against their standards' vectors, MONGODB-CR and SCRAM against
// the vectors of the MongoDB authentication specification, SASLprep against RFC 4013's examples,
// and SCRAM-SHA-1 / SCRAM-SHA-256 log-ons against the FerretDB server with authentication.
#include "mongo/mongoAuth3.h"
#include "support/MongoTestServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvessa {
namespace {

using test::CreateTestUser;
using test::MongoTestServerWithAuth;
using test::UniqueDatabaseName;

// The expected digests in the next test are lower-case hex, so those cases pass only if HexEncode
// writes lower-case digits.
std::string Hex(std::string_view bytes) {
    return HexEncode(bytes);
}

// Every Actual is computed while the vector is built, so an exception from any helper ends the
// whole test before a single comparison runs.
TEST(AuthHashes, StandardVectors) {
    struct Case {
        std::string Name, Actual, Expected;
    };
    // Twenty 0x0b bytes form the key for both the HMAC-SHA1 and the HMAC-SHA256 "Hi There" cases.
    // The 80-byte key case is longer than the 64-byte block of SHA-1, so HMAC must hash that key
    // before using it.
    const std::string key20(20, '\x0b');
    const std::vector<Case> cases = {
        {"MD5 empty", Hex(Digest(THashAlgorithm::Md5, "")), "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5 abc", Hex(Digest(THashAlgorithm::Md5, "abc")), "900150983cd24fb0d6963f7d28e17f72"},
        {"SHA-1 abc", Hex(Digest(THashAlgorithm::Sha1, "abc")), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA-256 abc", Hex(Digest(THashAlgorithm::Sha256, "abc")),
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"HMAC-SHA1 RFC 2202 #1", Hex(Hmac(THashAlgorithm::Sha1, key20, "Hi There")),
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"HMAC-SHA1 RFC 2202 #2", Hex(Hmac(THashAlgorithm::Sha1, "Jefe", "what do ya want for nothing?")),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"HMAC-SHA1 80-byte key", Hex(Hmac(THashAlgorithm::Sha1, std::string(80, '\xaa'),
                                           "Test Using Larger Than Block-Size Key - Hash Key First")),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"HMAC-SHA256 RFC 4231 #1", Hex(Hmac(THashAlgorithm::Sha256, key20, "Hi There")),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"PBKDF2-SHA1 RFC 6070 c=1", Hex(Pbkdf2(THashAlgorithm::Sha1, "password", "salt", 1, 20)),
         "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"PBKDF2-SHA1 RFC 6070 c=4096", Hex(Pbkdf2(THashAlgorithm::Sha1, "password", "salt", 4096, 20)),
         "4b007901b765489abead49d926f721d065a429c1"},
        {"MongoDB password digest", MongoPasswordDigest("user", "pencil"), "1cc9ee4e878fae7b24b85b14fd09389d"},
        {"MONGODB-CR key", MongoCRKey("2375531c32080ae8", "user", "pencil"), "21742f26431831d5cfca035a08c5bdf6"},
    };
    // The case name is streamed with each expectation, so a failure says which vector broke
    // instead of only showing two hex strings.
    for (const Case& c : cases) EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

TEST(AuthHashes, Base64BothWaysAndRefusesMalformedText) {
    // The "foo" ladder covers every input length modulo 3. Lengths 3 and 6 need no padding, 1 and
    // 4 end in "==", and 2 and 5 end in "=". The last pair is built with an explicit length so its
    // 0x00 byte survives, and it encodes to characters from the end of the alphabet.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    // Each pair is checked in both directions, so encoder and decoder must agree on padding.
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64Decode(text), bytes) << text;
    }
    // These are a short final group, '=' with too many pads, a character outside the alphabet,
    // data after padding, '=' inside a group and a length not divisible by 4. Each must throw
    // EConvertError rather than return partial bytes.
    for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "Zm=v", "Zm9vY"})
        EXPECT_THROW(Base64Decode(bad), EConvertError) << bad;
}

TEST(AuthHashes, RandomBytesAndNoncesDiffer) {
    EXPECT_EQ(RandomBytes(24).size(), 24u);
    const std::string first = TScramConversation::NewClientNonce();
    const std::string second = TScramConversation::NewClientNonce();
    // The nonce is 24 random bytes in Base64: 24 bytes make exactly 32 characters with no padding,
    // and decoding returns the 24 bytes.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(Base64Decode(first).size(), 24u);
    // Two successive nonces must differ; with 192 random bits an equal pair would point at a
    // broken random source.
    EXPECT_NE(first, second);
}

// The conversations of the MongoDB authentication specification (user "user", password "pencil").
struct ScramVector {
    TScramMechanism Mechanism;
    // ClientNonce is fixed so the whole exchange is deterministic. The four messages are the exact
    // texts each side sends in order.
    std::string ClientNonce, ClientFirst, ServerFirst, ClientFinal, ServerFinal;
};

// The vectors are built once in a function-local static and shared by reference between the tests
// that use them.
const std::vector<ScramVector>& ScramVectors() {
    static const std::vector<ScramVector> vectors = {
        {TScramMechanism::Sha1, "fyko+d2lbbFgONRv9qkxdawL", "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
         "r=fyko+d2lbbFgONRv9qkxdawLHo+Vgk7qvUOKUwuWLIWg4l/9SraGMHEE,s=rQ9ZY3MntBeuP3E1TDVC4w==,i=10000",
         "c=biws,r=fyko+d2lbbFgONRv9qkxdawLHo+Vgk7qvUOKUwuWLIWg4l/9SraGMHEE,p=MC2T8BvbmWRckDw8oWl5IVghwCY=",
         "v=UMWeI25JD1yNYZRMpZ4VHvhZ9e0="},
        {TScramMechanism::Sha256, "rOprNGfwEbeRWgbNEkqO", "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
         "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
         "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
         "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
    };
    return vectors;
}

TEST(AuthScram, SpecificationVectorsGiveTheClientProofAndServerSignature) {
    for (const ScramVector& v : ScramVectors()) {
        // Passing the specification's client nonce makes every message reproducible, so each can
        // be compared byte for byte.
        TScramConversation conversation(v.Mechanism, "user", "pencil", v.ClientNonce);
        EXPECT_EQ(conversation.ClientFirstMessage(), v.ClientFirst);
        // ClientFinalMessage reads the salt, iteration count and combined nonce from the server's
        // first message. The expected and verified server signatures checked next depend on that
        // step, so it must run first.
        EXPECT_EQ(conversation.ClientFinalMessage(v.ServerFirst), v.ClientFinal) << ScramMechanismName(v.Mechanism);
        EXPECT_EQ(conversation.ExpectedServerFinalMessage(), v.ServerFinal);
        EXPECT_TRUE(conversation.VerifyServerFinalMessage(v.ServerFinal));
        // Verification is rejected for an empty text, an empty verifier, an error attribute, and
        // the correct signature without its final '='. That last case shows the Base64 text is
        // compared exactly and not decoded leniently.
        for (const char* other : {"", "v=", "e=invalid-proof", "v=UMWeI25JD1yNYZRMpZ4VHvhZ9e0", "x"})
            EXPECT_FALSE(conversation.VerifyServerFinalMessage(other)) << other;
        // A wrong password gives a different proof.
        TScramConversation wrong(v.Mechanism, "user", "pencil2", v.ClientNonce);
        // Same nonce and server message but a different password must give a different proof, so
        // the proof really depends on the password.
        EXPECT_NE(wrong.ClientFinalMessage(v.ServerFirst), v.ClientFinal);
    }
}

TEST(AuthScram, UserNameIsEscapedButTheDigestUsesItAsGiven) {
    TScramConversation conversation(TScramMechanism::Sha1, "a=b,c", "pencil", "nonce");
    // In the user name ',' becomes "=2C" and '=' becomes "=3D", so "a=b,c" is sent as "a=3Db=2Cc".
    EXPECT_EQ(conversation.ClientFirstMessage(), "n,,n=a=3Db=2Cc,r=nonce");
    // The server nonce "nonceMORE" starts with the client nonce "nonce", which the client requires
    // (see the invalid-message test).
    const std::string serverFirst = "r=nonceMORE,s=" + Base64Encode("saltsalt") + ",i=4096";
    const std::string final = conversation.ClientFinalMessage(serverFirst);
    // Recompute the proof by hand with the digest over the unescaped name.
    const std::string salted = Pbkdf2(THashAlgorithm::Sha1, MongoPasswordDigest("a=b,c", "pencil"), "saltsalt", 4096, 20);
    const std::string clientKey = Hmac(THashAlgorithm::Sha1, salted, "Client Key");
    // The auth message joins the client-first message without its "n,," header, the server-first
    // message, and the client-final message without its proof. "biws" is the Base64 of "n,,".
    const std::string authMessage = "n=a=3Db=2Cc,r=nonce," + serverFirst + ",c=biws,r=nonceMORE";
    // The client signature is an HMAC keyed by the stored key, which is the SHA-1 digest of the
    // client key, over the auth message.
    const std::string signature = Hmac(THashAlgorithm::Sha1, Digest(THashAlgorithm::Sha1, clientKey), authMessage);
    std::string proof = clientKey;
    // The proof is the client key XORed with the signature byte by byte; both are 20 bytes long.
    for (size_t i = 0; i < proof.size(); ++i) proof[i] = char(proof[i] ^ signature[i]);
    EXPECT_EQ(final, "c=biws,r=nonceMORE,p=" + Base64Encode(proof));
}

TEST(AuthScram, InvalidServerFirstMessagesFailTheLogon) {
    const std::string salt = Base64Encode("saltsalt");
    const std::vector<std::string> invalid = {
        "r=otherNonce,s=" + salt + ",i=4096", // does not extend the client nonce
        "r=nonceX,s=,i=4096",                 // empty salt
        "r=nonceX,s=" + salt + ",i=0",
        "r=nonceX,s=" + salt + ",i=4095", // below the minimum iteration count
        "r=nonceX,s=" + salt + ",i=12x",
        "s=" + salt + ",i=4096", // no nonce
        "r=nonceX,s=" + salt,   // no iteration count
        "r=nonceX,s=***,i=4096", // salt is not Base64
        "r,r=nonceX,s=" + salt + ",i=4096", // an attribute without "=" ends the parsing
        "",
    };
    // Each input gets a fresh conversation, so a rejection cannot depend on state left by an
    // earlier input.
    for (const std::string& serverFirst : invalid) {
        TScramConversation conversation(TScramMechanism::Sha256, "someone", "pw", "nonce");
        try {
            conversation.ClientFinalMessage(serverFirst);
            ADD_FAILURE() << "accepted: " << serverFirst;
        } catch (const EMongoAuthenticationFailed& error) {
            // Every malformed reply gives the same text, naming only the user, and the
            // wrong-password test expects that same text.
            EXPECT_STREQ(error.what(), "MongoWire: failed to authenticate as \"someone\"");
        }
    }
    // Unknown attributes are skipped.
    TScramConversation conversation(TScramMechanism::Sha256, "someone", "pw", "nonce");
    // A leading unknown attribute "x=1" is passed over. The "m=" extension in the next test is
    // not, and it fails.
    EXPECT_NO_THROW(conversation.ClientFinalMessage("x=1,r=nonceX,s=" + salt + ",i=4096"));
}

// "m=" announces an extension the client must understand: its presence fails the logon (RFC 5802,
// section 5.1), in the server's first message and in its final one.
TEST(AuthScram, MandatoryExtensionsFailTheLogon) {
    // The front vector is the SCRAM-SHA-1 conversation.
    const ScramVector& v = ScramVectors().front();
    // The extension is placed before and after the valid attributes, so rejection does not depend
    // on its position.
    for (const std::string& serverFirst : {"m=ext," + v.ServerFirst, v.ServerFirst + ",m=ext"}) {
        TScramConversation conversation(v.Mechanism, "user", "pencil", v.ClientNonce);
        EXPECT_THROW(conversation.ClientFinalMessage(serverFirst), EMongoAuthenticationFailed) << serverFirst;
    }
    TScramConversation conversation(v.Mechanism, "user", "pencil", v.ClientNonce);
    // The conversation first processes a valid server-first message, so the final-message checks
    // below fail only because of the extension.
    conversation.ClientFinalMessage(v.ServerFirst);
    for (const std::string& serverFinal : {"m=ext," + v.ServerFinal, v.ServerFinal + ",m=ext"})
        EXPECT_FALSE(conversation.VerifyServerFinalMessage(serverFinal)) << serverFinal;
}

TEST(AuthSaslPrep, Rfc4013Examples) {
    const std::vector<std::pair<std::string, std::string>> mapped = {
        {"I\u00ADX", "IX"},     // soft hyphen mapped to nothing
        {"user", "user"},       // no transformation
        {"USER", "USER"},       // case preserved
        {"\u00AA", "a"},        // NFKC
        {"\u2168", "IX"},       // NFKC
        {"a\u00A0b", "a b"},    // non-ASCII space mapped to space
        {"p\u00E4ss", "p\u00E4ss"},
    };
    for (const auto& [input, expected] : mapped) EXPECT_EQ(SaslPrep(input), expected) << input;
    // The three inputs are a control character, a right-to-left letter followed by a digit (a
    // string that starts right-to-left must also end that way), and bytes that are not UTF-8. All
    // must throw EConvertError.
    for (const char* prohibited : {"\u0007", "\u0627\u0031", "\xff\xfe"})
        EXPECT_THROW(SaslPrep(prohibited), EConvertError) << prohibited;
}

// ---- against FerretDB with authentication ------------------------------------------------------

class AuthFerretDB : public ::testing::Test {
protected:
    // Each test gets its own database name, so users and collections from other tests or runs
    // cannot collide with it.
    void SetUp() override { Database = UniqueDatabaseName("auth"); }

    // The helper is static and opens a new connection on every call, so one test can hold several
    // connections with different log-on states.
    static std::unique_ptr<TMongoWire> Connect(const std::string& database) {
        auto wire = std::make_unique<TMongoWire>(database);
        wire->Connect(MongoTestServerWithAuth().Host, MongoTestServerWithAuth().Port);
        return wire;
    }

    // The negotiation test below relies on the default, an empty mechanism list, giving a user
    // both SCRAM mechanisms.
    void CreateUser(const std::string& name, const std::string& password, const std::vector<std::string>& mechanisms = {}) {
        CreateTestUser(Database, name, password, mechanisms);
    }

    std::string Database;
};

TEST_F(AuthFerretDB, BothScramMechanismsLogOnAUserTheTestCreated) {
    CreateUser("alice", "s3cret");
    for (TScramMechanism mechanism : {TScramMechanism::Sha256, TScramMechanism::Sha1}) {
        // Each mechanism gets a new connection, so the second log-on cannot succeed on the
        // strength of the first.
        auto wire = Connect(Database);
        // Before the log-on the server refuses work.
        EXPECT_THROW(wire->Insert("items", BuildBSON({"a", 1})), EMongoCommandError);
        AuthenticateScram(*wire, "alice", "s3cret", mechanism);
        wire->Insert("items", BuildBSON({"a", 1}));
        // count succeeds only after the log-on; the failed insert above shows the same connection
        // was refused work before it.
        EXPECT_TRUE(IsReplyOk(*wire->Command(BuildBSON({"count", "items"})))) << ScramMechanismName(mechanism);
        Logout(*wire); // nothing is sent to a server of this age; the connection stays usable
        EXPECT_TRUE(wire->Ping());
    }
}

TEST_F(AuthFerretDB, AWrongPasswordFailsWithTheLogonMessage) {
    CreateUser("bob", "right");
    for (TScramMechanism mechanism : {TScramMechanism::Sha256, TScramMechanism::Sha1}) {
        auto wire = Connect(Database);
        try {
            AuthenticateScram(*wire, "bob", "wrong", mechanism);
            FAIL() << "a wrong password logged on with " << ScramMechanismName(mechanism);
        } catch (const EMongoAuthenticationFailed& error) {
            // A wrong password yields the same text as a malformed server reply, so the message
            // does not say which happened.
            EXPECT_STREQ(error.what(), "MongoWire: failed to authenticate as \"bob\"");
        }
    }
    auto wire = Connect(Database);
    // The negotiating Authenticate fails for an unknown user with the same exception type, not
    // with a command error.
    EXPECT_THROW(Authenticate(*wire, "nobody", "right"), EMongoAuthenticationFailed);
}

TEST_F(AuthFerretDB, NegotiationPicksWhatTheUserHas) {
    CreateUser("both", "pw1");
    CreateUser("sha1only", "pw2", {"SCRAM-SHA-1"});
    auto wire = Connect(Database);
    Authenticate(*wire, "both", "pw1");
    EXPECT_TRUE(IsReplyOk(*wire->Command(BuildBSON({"count", "items"}))));
    // A user with SCRAM-SHA-1 credentials only cannot log on with SCRAM-SHA-256 ...
    auto direct = Connect(Database);
    // The SCRAM-SHA-256 attempt needs its own connection because a failed attempt comes before the
    // negotiated one.
    EXPECT_THROW(AuthenticateScram(*direct, "sha1only", "pw2", TScramMechanism::Sha256), EMongoAuthenticationFailed);
    // ... so negotiation must choose SCRAM-SHA-1 for that user.
    auto negotiated = Connect(Database);
    // Negotiation must pick the mechanism the stored credentials support, or this log-on would
    // fail like the direct one above.
    Authenticate(*negotiated, "sha1only", "pw2");
    EXPECT_TRUE(IsReplyOk(*negotiated->Command(BuildBSON({"count", "items"}))));
}

TEST_F(AuthFerretDB, PasswordIsPreparedWithSaslPrepForScramSha256) {
    // The stored password is plain "IX". Both spellings below reach "IX" under SaslPrep, as the
    // RFC 4013 test shows: the soft hyphen is dropped, and the Roman numeral nine becomes "IX"
    // under NFKC.
    CreateUser("carol", "IX");
    for (const char* spelling : {"I\u00ADX", "\u2168"}) {
        auto wire = Connect(Database);
        AuthenticateScram(*wire, "carol", spelling, TScramMechanism::Sha256);
        EXPECT_TRUE(IsReplyOk(*wire->Command(BuildBSON({"count", "items"})))) << spelling;
    }
}

TEST_F(AuthFerretDB, AuthenticationDatabaseDefaultsToTheConnectionsDatabase) {
    CreateUser("dave", "pw");
    const std::string other = UniqueDatabaseName("auth");
    // The connection's database does not hold "dave", and with no source given the log-on looks
    // there, so it fails.
    auto wire = Connect(other);
    EXPECT_THROW(Authenticate(*wire, "dave", "pw"), EMongoAuthenticationFailed);
    auto withSource = Connect(other);
    // The fourth argument names the database that holds the user, while the connection stays on
    // the other database.
    Authenticate(*withSource, "dave", "pw", Database);
    withSource->Insert("items", BuildBSON({"a", 1}));
    // n is 1 because the insert went into a fresh collection of the other, new database.
    EXPECT_EQ(withSource->Command(BuildBSON({"count", "items"}))->Item("n").AsInt64(), 1);
}

} // namespace
} // namespace corvessa
