// SCRAM-SHA-1 and SCRAM-SHA-256: the conversation's computations, the saslStart/saslContinue
// exchange, SASLprep through ICU's RFC 4013 profile, and the choice of mechanism.
#include "mongo/mongoAuth3.h"

#include "base/UStrUtils.h"
#include "mongo/mongoAuthExternal.h"

#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <cctype>
#include <vector>

namespace corvessa {

namespace {

THashAlgorithm HashOf(TScramMechanism mechanism) {
    // Sha256 is the only other mechanism, so anything but Sha1 uses SHA-256.
    return mechanism == TScramMechanism::Sha1 ? THashAlgorithm::Sha1 : THashAlgorithm::Sha256;
}

size_t KeyLength(TScramMechanism mechanism) {
    // The salted password is as long as the mechanism's digest: 20 bytes for SHA-1, 32 for
    // SHA-256.
    return mechanism == TScramMechanism::Sha1 ? 20 : 32;
}

std::string FailureText(const std::string& userName) {
    // Every refusal in this file, whether from a malformed server message or an error reply,
    // raises this same text, so callers cannot tell which step failed.
    return "MongoWire: failed to authenticate as \"" + userName + "\"";
}

// The bytes of a SASL payload, sent as binary (some servers answer with a string).
std::string PayloadOf(const TBSONDocument& reply) {
    const Variant& payload = reply.Item("payload");
    // A binary payload comes as a byte-array variant and a string payload as its text; anything
    // else, a missing payload included, yields "", which ClientFinalMessage then refuses for
    // lacking a nonce.
    if (payload.VarType() == (varArray | varByte)) {
        const TBytes& bytes = payload.AsBytes();
        return std::string(bytes.begin(), bytes.end());
    }
    if (payload.VarType() == varOleStr) return payload.AsString();
    return "";
}

Variant Payload(std::string_view message) {
    return Variant(TBytes(message.begin(), message.end()));
}

} // namespace

const char* ScramMechanismName(TScramMechanism mechanism) {
    return mechanism == TScramMechanism::Sha1 ? "SCRAM-SHA-1" : "SCRAM-SHA-256";
}

std::string SaslPrep(std::string_view text) {
    // Printable ASCII maps to itself.
    bool plain = true;
    // Printable ASCII needs no SASLprep mapping, so such text skips ICU; any control character or
    // non-ASCII byte goes through the full profile.
    for (const char c : text) plain = plain && c >= 0x20 && c < 0x7F;
    if (plain) return std::string(text);

    auto invalid = [](const char* why) { return EConvertError(std::string("SASLprep: ") + why); };
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // This call only measures: with no buffer ICU reports U_BUFFER_OVERFLOW_ERROR and the UTF-16
    // length, so that status is expected and any other failure means the bytes are not UTF-8.
    u_strFromUTF8(nullptr, 0, &length, text.data(), int32_t(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) throw invalid("the text is not valid UTF-8");
    // One extra unit leaves room for the terminator the second call writes.
    std::vector<UChar> source(size_t(length) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(source.data(), length + 1, nullptr, text.data(), int32_t(text.size()), &status);
    if (U_FAILURE(status)) throw invalid("the text is not valid UTF-8");

    status = U_ZERO_ERROR;
    UStringPrepProfile* profile = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
    if (U_FAILURE(status)) throw invalid("the profile is not available");
    // SASLprep can map one character to several, so the output gets four units per input unit plus
    // slack.
    std::vector<UChar> prepared(size_t(length) * 4 + 16);
    UParseError where;
    status = U_ZERO_ERROR;
    const int32_t preparedLength = usprep_prepare(profile, source.data(), length, prepared.data(),
                                                  int32_t(prepared.size()), USPREP_DEFAULT, &where, &status);
    // The profile is closed before the status is checked, so it is released on the failing path
    // too.
    usprep_close(profile);
    if (U_FAILURE(status)) throw invalid("the text holds a prohibited, unassigned or misplaced character");

    std::string result;
    int32_t resultLength = 0;
    // Status is reset before each ICU call because ICU functions do nothing when handed a failing
    // status; the first call measures, the second converts.
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &resultLength, prepared.data(), preparedLength, &status);
    result.resize(size_t(resultLength));
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), resultLength, nullptr, prepared.data(), preparedLength, &status);
    if (U_FAILURE(status)) throw invalid("conversion failed");
    return result;
}

TScramConversation::TScramConversation(TScramMechanism mechanism, std::string userName, std::string password,
                                       std::string clientNonce)
    : Mechanism_(mechanism), UserName_(std::move(userName)), Password_(std::move(password)),
      ClientNonce_(std::move(clientNonce)) {
    // "=" is escaped before "," because the "," escape adds an "=" that a later "=" pass would
    // escape again: "a=b,c" gives "a=3Db=2Cc".
    const std::string scramName = ReplaceAll(ReplaceAll(UserName_, "=", "=3D"), ",", "=2C");
    // The client-first message without its GS2 header is kept because it opens the AuthMessage
    // that both signatures are computed over.
    ClientFirstBare_ = "n=" + scramName + ",r=" + ClientNonce_;
}

std::string TScramConversation::NewClientNonce() {
    // 24 random bytes give a 32-character Base64 nonce with no padding and no comma.
    return Base64Encode(RandomBytes(24));
}

void TScramConversation::Fail() const {
    throw EMongoAuthenticationFailed(FailureText(UserName_));
}

std::string TScramConversation::ClientFirstMessage() const {
    // "n,," is the GS2 header: no channel binding and no authorization identity.
    return "n,," + ClientFirstBare_;
}

std::string TScramConversation::ClientFinalMessage(std::string_view serverFirstMessage) {
    std::string serverNonce, salt;
    int64_t iterations = 0;
    size_t pos = 0;
    // Reads comma-separated "x=value" attributes and stops at the first segment whose second
    // character is not "="; "r=<nonce>,s=<salt>,i=4096" sets the nonce, the salt and 4096
    // iterations, and other letters except m are skipped.
    while (pos + 1 < serverFirstMessage.size() && serverFirstMessage[pos + 1] == '=') {
        const char attribute = serverFirstMessage[pos];
        size_t end = serverFirstMessage.find(',', pos + 2);
        if (end == std::string_view::npos) end = serverFirstMessage.size();
        const std::string_view value = serverFirstMessage.substr(pos + 2, end - pos - 2);
        // "m" is reserved for extensions that must not be ignored (RFC 5802, section 5.1).
        if (attribute == 'm') Fail();
        if (attribute == 'r') serverNonce = value;
        else if (attribute == 's') salt = value;
        else if (attribute == 'i') {
            iterations = 0;
            for (const char digit : value) {
                // The bound is checked before each multiply, so the count stays below about 10^9
                // and the later int cast holds it; a non-digit fails the logon.
                if (digit < '0' || digit > '9' || iterations > 100000000) Fail();
                iterations = iterations * 10 + (digit - '0');
            }
        }
        pos = end + 1;
    }
    if (serverNonce.empty() || salt.empty() || iterations < MinIterations) Fail();
    // The server nonce must begin with this conversation's client nonce.
    if (serverNonce.compare(0, ClientNonce_.size(), ClientNonce_) != 0) Fail();

    std::string saltBytes;
    try {
        // A salt that is not valid Base64 becomes the logon failure instead of a conversion error.
        saltBytes = Base64Decode(salt);
    } catch (const EConvertError&) {
        Fail();
    }
    std::string secret;
    // MongoDB's SCRAM-SHA-1 salts the MD5 password digest, not the password; SCRAM-SHA-256 uses
    // the SASLprep form of the password itself.
    if (Mechanism_ == TScramMechanism::Sha1) {
        secret = MongoPasswordDigest(UserName_, Password_);
    } else {
        try {
            secret = SaslPrep(Password_);
        } catch (const EConvertError&) {
            Fail();
        }
    }
    const THashAlgorithm hash = HashOf(Mechanism_);
    // "c=biws" is the channel-binding attribute, carrying the Base64 of the "n,," header sent
    // first.
    const std::string withoutProof = "c=biws,r=" + serverNonce;
    const std::string saltedPassword = Pbkdf2(hash, secret, saltBytes, int(iterations), KeyLength(Mechanism_));
    const std::string clientKey = Hmac(hash, saltedPassword, "Client Key");
    // AuthMessage joins client-first-bare, the server-first message and the final message without
    // proof by commas, exactly as sent and received, so both signatures depend on every byte
    // exchanged.
    const std::string authMessage = ClientFirstBare_ + "," + std::string(serverFirstMessage) + "," + withoutProof;
    const std::string clientSignature = Hmac(hash, Digest(hash, clientKey), authMessage);
    std::string proof = clientKey;
    // Proof = ClientKey XOR HMAC(H(ClientKey), AuthMessage); both are digest-sized, so the loop
    // covers every byte.
    for (size_t i = 0; i < proof.size(); ++i) proof[i] = char(proof[i] ^ clientSignature[i]);
    const std::string serverKey = Hmac(hash, saltedPassword, "Server Key");
    // The server signature is computed and kept now, so VerifyServerFinalMessage can compare the
    // server's answer as a plain string.
    ExpectedServerFinal_ = "v=" + Base64Encode(Hmac(hash, serverKey, authMessage));
    return withoutProof + ",p=" + Base64Encode(proof);
}

bool TScramConversation::VerifyServerFinalMessage(std::string_view serverFinalMessage) const {
    // ExpectedServerFinal_ stays empty until ClientFinalMessage has run, so a check made before
    // that always fails.
    return !ExpectedServerFinal_.empty() && serverFinalMessage == ExpectedServerFinal_;
}

void AuthenticateScram(TMongoWire& wire, const std::string& userName, const std::string& password,
                       TScramMechanism mechanism, const std::string& authDatabase) {
    const std::string database = authDatabase.empty() ? wire.Database() : authDatabase;
    TScramConversation conversation(mechanism, userName, password, TScramConversation::NewClientNonce());
    const auto fail = [&] { throw EMongoAuthenticationFailed(FailureText(userName)); };

    IBSONDocument start = BuildBSON({"saslStart", 1, "mechanism", ScramMechanismName(mechanism)});
    start->Set_Item("payload", Payload(conversation.ClientFirstMessage()));
    // skipEmptyExchange lets the server report done after the proof, saving the third round trip.
    start->Set_Item("options", Variant(BuildBSON({"skipEmptyExchange", true})));
    const IBSONDocument first = wire.RunCommand(database, start);
    // Each reply's conversationId must go back with the next saslContinue, so its absence ends the
    // logon.
    const Variant* conversationId = first->Find("conversationId");
    if (!conversationId || !IsReplyOk(*first)) fail();

    const std::string finalMessage = conversation.ClientFinalMessage(PayloadOf(*first));
    IBSONDocument proof = BuildBSON({"saslContinue", 1});
    proof->Set_Item("payload", Payload(finalMessage));
    proof->Set_Item("conversationId", *conversationId);
    const IBSONDocument second = wire.RunCommand(database, proof);
    conversationId = second->Find("conversationId");
    if (!conversationId || !IsReplyOk(*second)) fail();
    // A reply whose payload is not the expected "v=" signature ends the logon even when the server
    // reports ok.
    if (!conversation.VerifyServerFinalMessage(PayloadOf(*second))) fail();

    const Variant& done = second->Item("done");
    if (done.VarType() == varBoolean && done.AsBool()) return;
    // Servers that do not skip the empty exchange finish the conversation with one more step.
    IBSONDocument finish = BuildBSON({"saslContinue", 1});
    finish->Set_Item("payload", Payload(""));
    finish->Set_Item("conversationId", *conversationId);
    const IBSONDocument last = wire.RunCommand(database, finish);
    const Variant& lastDone = last->Item("done");
    if (!IsReplyOk(*last) || lastDone.VarType() != varBoolean || !lastDone.AsBool()) fail();
}

void Authenticate(TMongoWire& wire, const std::string& userName, const std::string& password,
                  const std::string& authDatabase, const std::string& mechanismName) {
    constexpr int32_t FirstScramWireVersion = 3;     // MongoDB 3.0
    constexpr int32_t FirstNegotiatingWireVersion = 7; // MongoDB 4.0
    // Named mechanisms are dispatched first; SCRAM names must match "SCRAM-SHA-1" or
    // "SCRAM-SHA-256" exactly.
    if (mechanismName == MongoX509Mechanism) {
        AuthenticateX509(wire, userName);
        return;
    }
    if (mechanismName == PlainMechanism) {
        AuthenticatePlain(wire, userName, password, authDatabase);
        return;
    }
    for (const TScramMechanism named : {TScramMechanism::Sha1, TScramMechanism::Sha256})
        if (mechanismName == ScramMechanismName(named)) {
            AuthenticateScram(wire, userName, password, named, authDatabase);
            return;
        }
    // Only an empty name leads to negotiation; any other name is refused before anything is sent.
    if (!mechanismName.empty())
        throw EMongoAuthenticationFailed("The MongoDB authentication mechanism " + mechanismName +
                                         " is not supported");
    if (wire.MaxWireVersion() < FirstScramWireVersion) {
        AuthenticateCR(wire, userName, password, authDatabase);
        return;
    }
    // SHA-1 is used for wire versions 3 to 6 and whenever the server does not list SCRAM-SHA-256.
    TScramMechanism mechanism = TScramMechanism::Sha1;
    if (wire.MaxWireVersion() >= FirstNegotiatingWireVersion) {
        const std::string database = authDatabase.empty() ? wire.Database() : authDatabase;
        // saslSupportedMechs names the user as database and user joined by a dot, e.g.
        // "admin.reporter".
        const std::string user = database + "." + userName;
        // hello is tried first on admin; a non-ok reply is retried with the older isMaster.
        IBSONDocument reply = wire.RunCommand("admin", BuildBSON({"hello", 1, "saslSupportedMechs", user}));
        if (!IsReplyOk(*reply))
            reply = wire.RunCommand("admin", BuildBSON({"isMaster", 1, "saslSupportedMechs", user}));
        const Variant* offered = reply->Find("saslSupportedMechs");
        if (offered && offered->IsArray())
            for (const Variant& name : offered->AsArray().Items)
                if (VarToStr(name) == "SCRAM-SHA-256") mechanism = TScramMechanism::Sha256;
    }
    AuthenticateScram(wire, userName, password, mechanism, authDatabase);
}

} // namespace corvessa
