// The scripted peers: their command answers, the SCRAM-SHA-256 server side, and the legacy
// server's collections and cursors.
#include "mongo/ScriptedPeers.h"

#include "mongo/bsonUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <optional>
#include <set>

namespace corvessa::test {

namespace {

// Builds the success reply; the double 1.0 matches the modern replies here, while the legacy
// server mostly answers with the integer 1.
IBSONDocument Ok() {
    return BuildBSON({"ok", 1.0});
}

// A failed-command reply: ok is 0.0, with the message, the numeric code and its name. Every
// scripted refusal below is built with it.
IBSONDocument CommandError(int code, const std::string& codeName, const std::string& message) {
    return BuildBSON({"ok", 0.0, "errmsg", message, "code", code, "codeName", codeName});
}

// Wraps each document in a Variant inside a variant array sized to the input. An empty vector
// gives an empty array, which serves as the empty batch or empty database list.
Variant DocumentArray(const std::vector<IBSONDocument>& documents) {
    TVarArray array = TVarArray::Create(varVariant, documents.size());
    for (size_t i = 0; i < documents.size(); ++i)
        array.Items[i] = Variant(documents[i]);
    return Variant(std::move(array));
}

// The array is created with the items' length, and then its element list is replaced by the moved
// vector instead of being filled index by index.
Variant Array(std::vector<Variant> items) {
    TVarArray array = TVarArray::Create(varVariant, items.size());
    array.Items = std::move(items);
    return Variant(std::move(array));
}

// Counts the elements under key, giving 0 when the key is absent or holds anything but an array,
// so a malformed insert reports 0 documents.
size_t ArrayLength(const TBSONDocument& document, const char* key) {
    const Variant* value = document.Find(key);
    return value != nullptr && value->IsArray() ? value->AsArray().Items.size() : 0;
}

// --- SCRAM-SHA-256, the server's side ------------------------------------------------------------

std::string Digest(const EVP_MD* kind, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, kind, nullptr);
    return std::string(reinterpret_cast<char*>(out), length);
}

// HMAC-SHA-256 of data under key, returned as the raw 32 bytes.
std::string Hmac256(const std::string& key, const std::string& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &length);
    return std::string(reinterpret_cast<char*>(out), length);
}

std::string Base64(const std::string& bytes) {
    // Sized for the padded output plus the NUL that EVP_EncodeBlock writes: four characters per
    // started group of three bytes, plus one. For example, 16 salt bytes need 4*6+1 = 25.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    // EVP_EncodeBlock returns the character count without the NUL, so this resize drops the
    // terminator.
    text.resize(size_t(length));
    return text;
}

std::string FromBase64(const std::string& text) {
    std::string bytes(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    // Invalid Base64 yields an empty string, which Final rejects because its length then differs
    // from the signature's.
    if (length < 0) return "";
    size_t padding = 0;
    // EVP_DecodeBlock counts each padding '=' as a zero byte of output, so the trailing '='
    // characters are counted and subtracted. A 4-character block ending in one '=' decodes to 3
    // bytes and is trimmed to 2.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        ++padding;
    bytes.resize(size_t(length) - padding);
    return bytes;
}

// The SASL payload is accepted either as binary data (a byte-array variant) or as a string; any
// other type reads as empty text.
std::string PayloadText(const TBSONDocument& command) {
    const Variant& payload = command.Item("payload");
    if (payload.VarType() == (varArray | varByte))
        return std::string(payload.AsBytes().begin(), payload.AsBytes().end());
    return payload.VarType() == varOleStr ? payload.AsString() : "";
}

// Replies always carry the payload as binary data, whatever form the request used.
Variant Payload(const std::string& text) {
    return Variant(TBytes(text.begin(), text.end()));
}

// The value of the attribute "name=" in a SCRAM message ("" without one).
std::string Attribute(const std::string& message, const std::string& name) {
    // Walks the comma-separated fields and matches "name=" only at the start of a field, so a
    // value containing "r=" is not taken for the r attribute. With "n=u,r=abc" and "r", the first
    // field fails, start moves to 4, and "abc" is returned. The <= lets an empty trailing field be
    // checked too.
    for (size_t start = 0; start <= message.size();) {
        size_t end = message.find(',', start);
        if (end == std::string::npos) end = message.size();
        if (message.compare(start, name.size() + 1, name + "=") == 0)
            return message.substr(start + name.size() + 1, end - start - name.size() - 1);
        start = end + 1;
    }
    return "";
}

// One SCRAM-SHA-256 conversation of the user "writer" with password "secret".
class TScramServer {
public:
    explicit TScramServer(bool wrongSignature) : WrongSignature_(wrongSignature) {
        // Derives the salted password with PBKDF2-HMAC-SHA-256 from the fixed password, salt and
        // iteration count into 32 bytes. The stored key and server key then follow the usual SCRAM
        // derivation, so only the two keys are kept.
        std::string salted(32, '\0');
        PKCS5_PBKDF2_HMAC(Password, int(std::string(Password).size()),
                          reinterpret_cast<const unsigned char*>(Salt), int(std::string(Salt).size()),
                          Iterations, EVP_sha256(), int(salted.size()),
                          reinterpret_cast<unsigned char*>(salted.data()));
        StoredKey_ = Digest(EVP_sha256(), Hmac256(salted, "Client Key"));
        ServerKey_ = Hmac256(salted, "Server Key");
    }

    // Drops the GS2 header up to ",," to get the bare client-first message; input without ",," is
    // taken as already bare. The server nonce is the client's nonce with a fixed suffix. The salt
    // and iteration count are the ones the constructor used.
    std::string First(const std::string& clientFirst) {
        const size_t gs2 = clientFirst.find(",,");
        const std::string bare = gs2 == std::string::npos ? clientFirst : clientFirst.substr(gs2 + 2);
        const std::string serverFirst = "r=" + Attribute(bare, "r") +
                                        "c2NyaXB0ZWQtc2VydmVy,s=" + Base64(Salt) +
                                        ",i=" + std::to_string(Iterations);
        // Starts the auth message that Final completes, so First must run before Final on the same
        // object.
        AuthMessage_ = bare + "," + serverFirst;
        return serverFirst;
    }

    // The server's final message, or nullopt when the client's proof is wrong.
    std::optional<std::string> Final(const std::string& clientFinal) {
        // rfind takes the last proof attribute; everything before it is the client-final message
        // without proof, which the auth message needs.
        const size_t proofAt = clientFinal.rfind(",p=");
        if (proofAt == std::string::npos) return std::nullopt;
        AuthMessage_ += "," + clientFinal.substr(0, proofAt);
        // This is the client signature, HMAC(StoredKey, AuthMessage).
        const std::string signature = Hmac256(StoredKey_, AuthMessage_);
        // XOR of the proof with the signature recovers the client key. Its SHA-256 equals
        // StoredKey only if the client salted the same password.
        std::string key = FromBase64(clientFinal.substr(proofAt + 3));
        // Also rejects an empty or undecodable proof, since that decodes to the wrong length.
        if (key.size() != signature.size()) return std::nullopt;
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = char(key[i] ^ signature[i]);
        if (Digest(EVP_sha256(), key) != StoredKey_) return std::nullopt;
        std::string serverSignature = Hmac256(ServerKey_, AuthMessage_);
        // For the BadSignature behaviour, every byte is flipped after the proof has been accepted.
        // The conversation completes, but the server signature the client checks cannot match.
        if (WrongSignature_)
            for (char& c : serverSignature)
                c = char(c ^ 0x5A);
        return "v=" + Base64(serverSignature);
    }

private:
    static constexpr const char* Password = "secret";
    static constexpr const char* Salt = "faulty-salt-1234";
    static constexpr int Iterations = 4096;

    // Set from the BadSignature logon behaviour, fixed for the life of the conversation.
    bool WrongSignature_;
    std::string StoredKey_;
    std::string ServerKey_;
    // Grows across First and Final; Final appends to whatever First left.
    std::string AuthMessage_;
};

// --- the faulty server ---------------------------------------------------------------------------

IBSONDocument ModernHello() {
    // Hello of a modern writable primary: wire versions 0 to 17, the usual size limits, and no
    // saslSupportedMechs unless FaultyServerAnswer adds it.
    return BuildBSON({"ok", 1.0, "isWritablePrimary", true, "ismaster", true, "maxWireVersion", 17,
                      "minWireVersion", 0, "maxBsonObjectSize", 16777216, "maxMessageSizeBytes", 48000000,
                      "maxWriteBatchSize", 100000});
}

IBSONDocument AuthenticationFailed() {
    return CommandError(18, "AuthenticationFailed", "Authentication failed.");
}

// The answer of an empty modern server with the logon behaviour to the command.
IBSONDocument FaultyServerAnswer(const TRequest& request, TLogonBehaviour logon, TScramServer& scram) {
    // Every reply here describes an empty server: nothing inserted is kept, and every cursor comes
    // back empty.
    const TBSONDocument& command = *request.Command;
    const std::string name = request.CommandName();
    if (name == "hello" || name == "isMaster" || name == "ismaster") {
        IBSONDocument reply = ModernHello();
        // Mechanisms are listed only when the client asks via saslSupportedMechs. NoUsers and
        // Sha256Unlisted omit the field, Mechanism lists only GSSAPI, and every other behaviour
        // lists SCRAM-SHA-256.
        if (command.Has("saslSupportedMechs") && logon != TLogonBehaviour::NoUsers &&
            logon != TLogonBehaviour::Sha256Unlisted)
            reply->Set_Item("saslSupportedMechs",
                            Array({logon == TLogonBehaviour::Mechanism ? "GSSAPI" : "SCRAM-SHA-256"}));
        return reply;
    }
    if (name == "saslStart") {
        const std::string mechanism = VarToStr(command.Item("mechanism"));
        // Under the Mechanism behaviour, any mechanism is refused with code 334, naming the one
        // the client sent.
        if (logon == TLogonBehaviour::Mechanism)
            return CommandError(334, "MechanismUnavailable",
                                "Received authentication for mechanism " + mechanism +
                                    " which is not enabled");
        // Refuse, NoUsers and any mechanism other than SCRAM-SHA-256 fail with code 18. Otherwise
        // the client-first payload opens the conversation, always with conversation id 1.
        if (logon == TLogonBehaviour::Refuse || logon == TLogonBehaviour::NoUsers ||
            mechanism != "SCRAM-SHA-256")
            return AuthenticationFailed();
        return BuildBSON({"ok", 1.0, "conversationId", 1, "done", false, "payload",
                          Payload(scram.First(PayloadText(command)))});
    }
    if (name == "saslContinue") {
        // Relies on saslStart having called First on the same connection's scram object. A wrong
        // proof fails with code 18; a right one finishes after this single step.
        const std::optional<std::string> final = scram.Final(PayloadText(command));
        if (!final) return AuthenticationFailed();
        return BuildBSON({"ok", 1.0, "conversationId", 1, "done", true, "payload", Payload(*final)});
    }
    // Acknowledges every document without storing it.
    if (name == "insert") return BuildBSON({"ok", 1.0, "n", int(ArrayLength(command, "documents"))});
    if (name == "find" || name == "aggregate" || name == "listCollections" || name == "listIndexes") {
        // The bracketed pairs build the nested cursor document, which the next line reads back as
        // a document and extends in place. The cursor id 0 marks it exhausted, and its namespace
        // is "db." plus the command's argument.
        IBSONDocument reply =
            BuildBSON({"ok", 1.0, "cursor", "[", "id", 0LL, "ns", "db." + VarToStr(command.Item(name)), "]"});
        reply->Item("cursor").AsDocument()->Set_Item("firstBatch", DocumentArray({}));
        return reply;
    }
    if (name == "listDatabases") {
        IBSONDocument reply = BuildBSON({"ok", 1.0, "totalSize", 0});
        reply->Set_Item("databases", DocumentArray({}));
        return reply;
    }
    // Reports zero documents counted or affected, consistent with the server being empty.
    if (name == "count" || name == "delete" || name == "update") return BuildBSON({"ok", 1.0, "n", 0});
    if (name == "buildInfo" || name == "buildinfo") {
        IBSONDocument reply = BuildBSON({"ok", 1.0, "version", "7.0.0"});
        reply->Set_Item("versionArray", Array({7, 0, 0, 0}));
        return reply;
    }
    // drop always reports a missing namespace; any command not handled above simply answers ok.
    if (name == "drop") return CommandError(26, "NamespaceNotFound", "ns not found");
    return Ok();
}

// Turns the fault into the answer that breaks the exchange. Silent and None give an empty answer,
// which sends nothing.
TAnswer CommitFault(TServerFault fault, const TRequest& request) {
    switch (fault) {
    case TServerFault::Truncated:
        // A header announcing a 100-byte message followed by only ten zero bytes, paired with the
        // same flag that Close uses.
        return {Header(100, request.RequestID, OpMsg) + std::string(10, '\0'), true};
    case TServerFault::Oversized:
        // A header alone, announcing 2,000,000,000 bytes, far above the 48,000,000
        // maxMessageSizeBytes this server advertises.
        return {Header(2000000000, request.RequestID, OpMsg)};
    case TServerFault::Malformed: {
        std::string body;
        // The document declares 200 bytes, but only the nine bytes appended below follow it.
        PutInt32(body, 200);
        body += std::string("\x10ok\0\x01\0\0\0\0", 9);
        return {OpMsgWithBody(request.RequestID, body)};
    }
    case TServerFault::OtherRequest:
        // responseTo is the request ID plus 7, so the reply matches no request the client sent.
        return {OpMsgWith(request.RequestID + 7, BuildBSON({"ok", 1.0, "n", 1}))};
    case TServerFault::Close:
        return {"", true};
    case TServerFault::Silent:
    case TServerFault::None:
        break;
    }
    return {};
}

// --- the legacy server ---------------------------------------------------------------------------

std::string Md5Hex(const std::string& text) {
    // Lowercase hex of the MD5 digest, two characters per byte, high nibble first.
    static const char* const Hex = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : Digest(EVP_md5(), text)) {
        hex += Hex[byte >> 4];
        hex += Hex[byte & 15];
    }
    return hex;
}

// Holds one legacy server's data for all of its connections; Mutex_ serialises every answer.
class TLegacyState {
public:
    TLegacyState() {
        // The "items" collection is fixed: 25 documents with _id 0 to 24.
        for (int i = 0; i < 25; ++i)
            Items_.push_back(BuildBSON({"_id", i, "name", "item " + std::to_string(i)}));
    }

    TAnswer Answer(const TRequest& request) {
        std::lock_guard lock(Mutex_);
        // Each killed id is recorded even if no such cursor exists; no reply is sent.
        if (request.OpCode == OpKillCursors) {
            for (const int64_t id : request.CursorIDs) {
                Killed_.push_back(id);
                Cursors_.erase(id);
            }
            return {};
        }
        if (request.OpCode == OpGetMore) return {GetMore(request)};
        if (!request.Command) return {};
        if (request.IsCommand()) return {CommandAnswer(request)};
        // The collection is the namespace after the first '.'. "items" reads the fixed documents,
        // and any other name reads what was inserted, with operator[] creating an empty entry.
        const std::string collection = request.Namespace.substr(request.Namespace.find('.') + 1);
        const std::vector<IBSONDocument>& source = collection == "items" ? Items_ : Inserted_[collection];
        // A negative skip counts as 0, and a skip past the end yields no documents.
        const size_t skip = std::min(source.size(), size_t(std::max(0, request.NumberToSkip)));
        const int32_t number = request.NumberToReturn;
        // A negative numberToReturn, or 1, asks for a single batch with no cursor. With skip 20
        // and numberToReturn 2 on items, documents 20 and 21 come back and a cursor keeps 22 to
        // 24.
        return {Batch(request.RequestID,
                      std::vector<IBSONDocument>(source.begin() + long(skip), source.end()), number,
                      number < 0 || number == 1)};
    }

private:
    // The first batch of the documents; a cursor keeps the rest unless one batch was asked for.
    std::string Batch(int32_t responseTo, std::vector<IBSONDocument> documents, int32_t batchSize,
                      bool single, int64_t cursorID = 0) {
        // A batch size of 0 returns everything; otherwise its absolute value caps the batch. With
        // 5 documents and -2, two are returned, and the query is single.
        const size_t size =
            batchSize == 0 ? documents.size() : std::min(documents.size(), size_t(std::abs(batchSize)));
        std::vector<IBSONDocument> rest(documents.begin() + long(size), documents.end());
        documents.resize(size);
        // Cursor id 0 tells the client nothing remains.
        if (rest.empty() || single) return OpReplyWith(responseTo, documents, 0);
        // New cursors are numbered from 1001 upward. getMore passes its own id, so a cursor keeps
        // one id across all its batches.
        if (cursorID == 0) cursorID = ++LastCursorID_;
        // The rest is kept with the original batch size, so every later getMore returns batches of
        // that size.
        Cursors_[cursorID] = {std::move(rest), batchSize};
        return OpReplyWith(responseTo, documents, cursorID);
    }

    std::string GetMore(const TRequest& request) {
        const int64_t id = request.CursorIDs.front();
        const auto cursor = Cursors_.find(id);
        if (cursor == Cursors_.end()) return OpReplyWith(request.RequestID, {}, 0, 1); // CursorNotFound
        // The entry is moved out and erased before Batch runs; Batch stores any remainder again
        // under the same id, so an exhausted cursor disappears.
        auto [documents, batchSize] = std::move(cursor->second);
        Cursors_.erase(cursor);
        return Batch(request.RequestID, std::move(documents), batchSize, false, id);
    }

    std::string CommandAnswer(const TRequest& request) {
        const std::string name = request.CommandName();
        // The $err document goes out with response flag 2, the legacy query-failure bit, and not
        // as a command reply.
        if (name == "failQuery")
            return OpReplyWith(request.RequestID, {BuildBSON({"$err", "query failed on purpose", "ok", 0})},
                               0, 2);
        return OpReplyWith(request.RequestID, CommandDocument(request, name));
    }

    IBSONDocument CommandDocument(const TRequest& request, const std::string& name) {
        const TBSONDocument& command = *request.Command;
        // hello is refused as unknown; isMaster below reports maxWireVersion 2 and a write batch
        // limit of 1000.
        if (name == "hello") return CommandError(59, "CommandNotFound", "no such cmd: hello");
        if (name == "isMaster" || name == "ismaster")
            return BuildBSON({"ok", 1, "ismaster", true, "maxWireVersion", 2, "minWireVersion", 0,
                              "maxBsonObjectSize", 16777216, "maxMessageSizeBytes", 48000000,
                              "maxWriteBatchSize", 1000});
        if (name == "ping") return BuildBSON({"ok", 1});
        if (name == "logout") {
            // Counted across all connections, so logoutCount reports the total from any
            // connection.
            ++Logouts_;
            return BuildBSON({"ok", 1});
        }
        if (name == "logoutCount") return BuildBSON({"ok", 1, "n", Logouts_});
        // A failure with ok 0 but no errmsg or code.
        if (name == "failSilently") return BuildBSON({"ok", 0});
        // Unlike the other replies here, this ok is the double 1.0.
        if (name == "okDouble") return Ok();
        if (name == "buildInfo" || name == "buildinfo") {
            IBSONDocument reply = BuildBSON({"ok", 1, "version", "2.6.12"});
            reply->Set_Item("versionArray", Array({2, 6, 12, 0}));
            return reply;
        }
        if (name == "getnonce") return BuildBSON({"ok", 1, "nonce", Nonce});
        if (name == "authenticate") {
            const std::string user = VarToStr(command.Item("user"));
            // The key is the MD5 hex of nonce, user and the MD5 hex of "user:mongo:password". Only
            // the user "user" with the password "pencil" and this server's own nonce passes.
            const std::string expected = Md5Hex(std::string(Nonce) + user + Md5Hex(user + ":mongo:pencil"));
            if (user == "user" && VarToStr(command.Item("nonce")) == Nonce &&
                VarToStr(command.Item("key")) == expected)
                return BuildBSON({"ok", 1});
            return CommandError(18, "AuthenticationFailed", "auth failed");
        }
        // No SASL mechanism is offered, so SCRAM conversations always fail with BadValue.
        if (name == "saslStart" || name == "saslContinue")
            return CommandError(2, "BadValue", "no such mechanism");
        if (name == "echoRequest")
            return BuildBSON({"ok", 1, "requestId", request.RequestID, "namespace",
                              request.Namespace.substr(0, request.Namespace.find('.'))});
        if (name == "killedCursors") {
            // Ids are listed in the order they were killed, including ids that never named a
            // cursor.
            std::vector<Variant> ids(Killed_.begin(), Killed_.end());
            IBSONDocument reply = BuildBSON({"ok", 1});
            reply->Set_Item("ids", Array(std::move(ids)));
            return reply;
        }
        if (name == "insert") return Insert(command);
        if (name == "count")
            return BuildBSON({"ok", 1, "n", int(Inserted_[VarToStr(command.Item("count"))].size())});
        return CommandError(59, "CommandNotFound", "no such cmd: " + name);
    }

    IBSONDocument Insert(const TBSONDocument& command) {
        const std::string collection = VarToStr(command.Item("insert"));
        const Variant* ordered = command.Find("ordered");
        // Ordered defaults to true; only an explicit boolean false lets the loop continue past
        // duplicates.
        const bool stopAtError = ordered == nullptr || ordered->VarType() != varBoolean || ordered->AsBool();
        std::set<std::string>& ids = InsertedIDs_[collection];
        std::vector<IBSONDocument> errors;
        int count = 0;
        const Variant* documents = command.Find("documents");
        const size_t total =
            documents != nullptr && documents->IsArray() ? documents->AsArray().Items.size() : 0;
        for (size_t index = 0; index < total; ++index) {
            const IBSONDocument& document = documents->AsArray().Items[index].AsDocument();
            const std::string id = VarToStr(document->Item("_id"));
            // Duplicates are found by the string form of _id, per collection and across all
            // earlier inserts. With _id values 1, 1, 2 ordered, n is 1 with one error at index 1;
            // unordered, n is 2.
            if (!ids.insert(id).second) {
                errors.push_back(
                    BuildBSON({"index", int(index), "code", 11000, "errmsg", "E11000 duplicate key error"}));
                if (stopAtError) break;
                continue;
            }
            Inserted_[collection].push_back(document);
            ++count;
        }
        IBSONDocument reply = BuildBSON({"ok", 1, "n", count});
        if (!errors.empty()) reply->Set_Item("writeErrors", DocumentArray(errors));
        return reply;
    }

    static constexpr const char* Nonce = "2375531c32080ae8";

    std::mutex Mutex_;
    std::vector<IBSONDocument> Items_;
    std::map<std::string, std::vector<IBSONDocument>> Inserted_;
    std::map<std::string, std::set<std::string>> InsertedIDs_;
    // Cursor id mapped to the documents still to return and the batch size they are returned in.
    std::map<int64_t, std::pair<std::vector<IBSONDocument>, int32_t>> Cursors_;
    std::vector<int64_t> Killed_;
    int Logouts_ = 0;
    // The first cursor gets 1001, because the counter is incremented before use.
    int64_t LastCursorID_ = 1000;
};

} // namespace

// Each connection gets its own SCRAM conversation and fault flag. The fault fires at the first
// command named at. After that, the connection answers nothing at all, and requests without a
// command are never answered.
TScriptedServer::TConnectionScript FaultyServer(TServerFault fault, const std::string& at,
                                                TLogonBehaviour logon) {
    return TScriptedServer::TConnectionScript([fault, at, logon]() -> TScriptedServer::TResponder {
        auto scram = std::make_shared<TScramServer>(logon == TLogonBehaviour::BadSignature);
        auto faulted = std::make_shared<bool>(false);
        return [fault, at, logon, scram, faulted](const TRequest& request) -> TAnswer {
            if (*faulted || !request.Command) return {};
            if (fault != TServerFault::None && request.CommandName() == at) {
                *faulted = true;
                return CommitFault(fault, request);
            }
            return {CommandReply(request, FaultyServerAnswer(request, logon, *scram))};
        };
    });
}

// The command names in arrival order, with each insert followed by its document count, for example
// "insert 3"; requests without a command are skipped.
std::vector<std::string> CommandLines(const std::vector<TRequest>& requests) {
    std::vector<std::string> lines;
    for (const TRequest& request : requests) {
        if (!request.Command) continue;
        std::string line = request.CommandName();
        if (line == "insert") line += " " + std::to_string(ArrayLength(*request.Command, "documents"));
        lines.push_back(line);
    }
    return lines;
}

TScriptedServer::TConnectionScript ReplicaSetMember(TMemberRole role, const std::string& setName,
                                                    const std::string& primary) {
    // Built once and shared by every connection; isWritablePrimary, ismaster and secondary all
    // follow the role.
    IBSONDocument hello = BuildBSON({"ok",
                                     1.0,
                                     "maxWireVersion",
                                     17,
                                     "minWireVersion",
                                     0,
                                     "maxBsonObjectSize",
                                     16777216,
                                     "maxMessageSizeBytes",
                                     48000000,
                                     "maxWriteBatchSize",
                                     100000,
                                     "setName",
                                     setName,
                                     "isWritablePrimary",
                                     role == TMemberRole::Primary,
                                     "ismaster",
                                     role == TMemberRole::Primary,
                                     "secondary",
                                     role == TMemberRole::Secondary});
    // The primary field appears only when a primary address is given.
    if (!primary.empty()) hello->Set_Item("primary", primary);
    const TScriptedServer::TResponder respond = [role, hello](const TRequest& request) -> TAnswer {
        if (!request.Command) return {};
        std::string name = request.CommandName();
        // Names are compared lowercased, so hello, isMaster and ismaster all match here.
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name == "hello" || name == "ismaster") return {CommandReply(request, hello)};
        if (name == "ping") return {CommandReply(request, Ok())};
        // Only the primary answers buildInfo, listCollections and eval. Any other command, and
        // every command but hello and ping on other roles, gets NotWritablePrimary with code
        // 10107.
        if (role == TMemberRole::Primary) {
            if (name == "buildinfo")
                return {CommandReply(request, BuildBSON({"ok", 1.0, "version", "7.0.0-mock"}))};
            if (name == "listcollections") return {CommandReply(request, Ok())};
            if (name == "eval") {
                const std::string text = VarToStr(request.Command->Item("eval"));
                // The text "throw 1" fails with code 139; any other text comes back under
                // retval.echo.
                if (text == "throw 1")
                    return {CommandReply(request, CommandError(139, "JSInterpreterFailure",
                                                               "exception: uncaught exception: 1"))};
                return {CommandReply(request, BuildBSON({"ok", 1.0, "retval", "[", "echo", text, "]"}))};
            }
        }
        return {CommandReply(request, CommandError(10107, "NotWritablePrimary", "not primary"))};
    };
    // Every connection gets the same responder, which holds no per-connection state.
    return TScriptedServer::TConnectionScript([respond] { return respond; });
}

TScriptedServer::TConnectionScript LegacyServer() {
    // One state serves every connection, so inserted documents, cursors and logout counts carry
    // over between connections. A cursor opened on one connection can be continued or killed on
    // another.
    auto state = std::make_shared<TLegacyState>();
    return TScriptedServer::TConnectionScript([state]() -> TScriptedServer::TResponder {
        return [state](const TRequest& request) { return state->Answer(request); };
    });
}

// ---- TScriptedDeployment ----------------------------------------------------------------------

struct TScriptedDeployment::TState {
    TKind Kind = TKind::ReplicaSet;
    bool Sessions = true;
    std::vector<std::string> Addresses;
    std::mutex Mutex;
    // Index of the member that currently accepts writes; HelloOf names it as primary.
    size_t Writable = 0;
    std::vector<bool> Down = std::vector<bool>(3, false);
    // Counts only inserts that get past the not-primary and retry checks. FailAt is matched
    // against this 1-based count, and 0 never matches because the counter increments first.
    int Inserts = 0;
    int FailAt = 0;
    // The member that becomes writable when the fault fires.
    size_t Next = 0;
    TStepDown How = TStepDown::AfterApplying;
    std::vector<IBSONDocument> Documents;
    std::map<std::string, int64_t> Applied; // lsid and txnNumber -> documents inserted
    std::vector<std::string> InsertLines;

    // Advertises a write batch limit of only 10. Sessions add logicalSessionTimeoutMinutes.
    IBSONDocument HelloOf(size_t member) {
        IBSONDocument hello =
            BuildBSON({"ok", 1.0, "maxWireVersion", 17, "minWireVersion", 0, "maxBsonObjectSize", 16777216,
                       "maxMessageSizeBytes", 48000000, "maxWriteBatchSize", 10});
        if (Sessions) hello->Set_Item("logicalSessionTimeoutMinutes", 30);
        // Routers all report writable with msg "isdbgrid" and carry no replica-set fields.
        if (Kind == TKind::Routers) {
            hello->Set_Item("isWritablePrimary", true);
            hello->Set_Item("msg", "isdbgrid");
            return hello;
        }
        TVarArray hosts = TVarArray::Create(varVariant, 0);
        for (const std::string& address : Addresses)
            hosts.Items.emplace_back(address);
        // The array was created empty and filled directly, so its upper bound is set by hand; for
        // three addresses High becomes 2.
        hosts.Bounds[0].High = int32_t(hosts.Items.size()) - 1;
        hello->Set_Item("setName", "rs");
        hello->Set_Item("hosts", Variant(std::move(hosts)));
        hello->Set_Item("primary", Addresses[Writable]);
        hello->Set_Item("isWritablePrimary", member == Writable);
        hello->Set_Item("secondary", member != Writable);
        return hello;
    }

    TAnswer Insert(size_t member, const TRequest& request) {
        const Variant* lsid = request.Command->Find("lsid");
        const Variant* txnNumber = request.Command->Find("txnNumber");
        const Variant* documents = request.Command->Find("documents");
        const size_t count = documents && documents->IsArray() ? documents->AsArray().Items.size() : 0;
        // The retry key is the JSON of lsid plus the txnNumber. It is empty unless both are
        // present, and then no retry is recognised.
        const std::string key =
            lsid && txnNumber ? BSONToJson(lsid->AsDocument()) + " " + VarToStr(*txnNumber) : "";
        // Every insert is logged before any check, including ones then refused.
        InsertLines.push_back("member " + std::to_string(member) + ": insert " + std::to_string(count) +
                              (key.empty() ? " no session" : " txnNumber " + VarToStr(*txnNumber)));
        if (Kind == TKind::ReplicaSet && member != Writable)
            return {CommandReply(request, CommandError(10107, "NotWritablePrimary", "not primary"))};
        // A repeated key returns the count saved earlier without applying the documents again.
        if (auto applied = Applied.find(key); !key.empty() && applied != Applied.end())
            return {CommandReply(request, BuildBSON({"ok", 1.0, "n", applied->second}))};
        const bool failing = ++Inserts == FailAt;
        // Refusing moves the primary to Next and rejects the write without storing anything.
        if (failing && How == TStepDown::Refusing) {
            Writable = Next;
            return {CommandReply(request, CommandError(10107, "NotWritablePrimary", "not primary"))};
        }
        for (const Variant& document : documents->AsArray().Items)
            Documents.push_back(document.AsDocument());
        if (!key.empty()) Applied[key] = int64_t(count);
        // AfterApplying stores the documents and saves the retry key, then drops the connection
        // with no reply. For example, FailAt(2, 1, AfterApplying) stores the second insert, makes
        // member 1 writable and closes. A retry on member 1 with the same lsid and txnNumber
        // returns the saved n without adding documents twice.
        if (failing) {
            // A router that fails stays down, so later requests to it are closed unanswered.
            if (Kind == TKind::Routers) Down[member] = true;
            Writable = Next;
            return {"", true};
        }
        return {CommandReply(request, BuildBSON({"ok", 1.0, "n", int64_t(count)}))};
    }

    TAnswer Answer(size_t member, const TRequest& request) {
        std::lock_guard lock(Mutex);
        // A down member and a request without a command both close the connection without a reply.
        if (Down[member] || !request.Command) return {"", true};
        std::string name = request.CommandName();
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (name == "hello" || name == "ismaster") return {CommandReply(request, HelloOf(member))};
        if (name == "ping") return {CommandReply(request, Ok())};
        if (name == "insert") return Insert(member, request);
        // Any member answers hello and ping, and insert does its own checks. In a replica set,
        // every other command needs the writable member.
        if (Kind == TKind::ReplicaSet && member != Writable)
            return {CommandReply(request, CommandError(10107, "NotWritablePrimary", "not primary"))};
        if (name == "listcollections" || name == "find") {
            // An empty, exhausted cursor, used for both listCollections and find.
            IBSONDocument cursor = BuildBSON({"id", int64_t(0), "ns", "db.$cmd"});
            cursor->Set_Item("firstBatch", Variant(TVarArray::Create(varVariant, 0)));
            return {CommandReply(request, BuildBSON({"ok", 1.0, "cursor", Variant(cursor)}))};
        }
        if (name == "drop")
            return {CommandReply(request, CommandError(26, "NamespaceNotFound", "ns not found"))};
        return {CommandReply(request, Ok())};
    }
};

// Three scripted servers share State_, and each responder carries its member index.
TScriptedDeployment::TScriptedDeployment(TKind kind, bool sessions) : State_(std::make_shared<TState>()) {
    State_->Kind = kind;
    State_->Sessions = sessions;
    for (size_t member = 0; member < 3; ++member) {
        const std::shared_ptr<TState> state = State_;
        Members_.push_back(std::make_unique<TScriptedServer>(
            TScriptedServer::TConnectionScript([state, member]() -> TScriptedServer::TResponder {
                return [state, member](const TRequest& request) { return state->Answer(member, request); };
            })));
    }
    // Addresses are filled under the mutex because every responder reads them, through HelloOf,
    // under the same lock.
    std::lock_guard lock(State_->Mutex);
    for (const auto& member : Members_)
        State_->Addresses.push_back(member->Address());
}

TScriptedDeployment::~TScriptedDeployment() = default;

// Neither the insert counter nor earlier state is reset, so insertNumber counts from the
// deployment's first applied insert.
void TScriptedDeployment::FailAt(int insertNumber, size_t next, TStepDown how) {
    std::lock_guard lock(State_->Mutex);
    State_->FailAt = insertNumber;
    State_->Next = next;
    State_->How = how;
}

void TScriptedDeployment::SetDown(size_t member) {
    std::lock_guard lock(State_->Mutex);
    // From now on every request to this member closes its connection.
    State_->Down[member] = true;
}

std::string TScriptedDeployment::Address(size_t member) const {
    return Members_[member]->Address();
}

std::string TScriptedDeployment::Hosts() const {
    // The three member addresses, comma-separated, in member order.
    return Address(0) + "," + Address(1) + "," + Address(2);
}

std::vector<IBSONDocument> TScriptedDeployment::Documents() const {
    // Returns a copy taken under the lock, so it cannot change while the caller reads it.
    std::lock_guard lock(State_->Mutex);
    return State_->Documents;
}

std::vector<std::string> TScriptedDeployment::Inserts() const {
    std::lock_guard lock(State_->Mutex);
    return State_->InsertLines;
}

} // namespace corvessa::test
