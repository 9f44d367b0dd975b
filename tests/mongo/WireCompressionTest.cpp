// Wire compression and the handshake's client document against the scripted server, which
// decompresses and compresses with the compression libraries themselves: the compressor agreed is
// the client's first that the server also names; every message after the handshake goes as
// OP_COMPRESSED with it, except the logon's; compressed replies are read; the client document
// describes this program and stays within 512 bytes. FerretDB takes no compressor: the messages
// to it go uncompressed.
#include "mongo/ScriptedServer.h"
#include "mongo/UMongoConnection.h"
#include "mongo/mongoAuthExternal.h"
#include "support/MongoTestServer.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace corvessa {
namespace {

using namespace test;

// Builds a variant array of the given strings for the hello reply's compression field;
// Bounds[0].High is set only after the loop, once Items has its final size, so an empty list gives
// High -1 and no items.
Variant Names(const std::vector<std::string>& names) {
    TVarArray array = TVarArray::Create(varVariant, 0);
    for (const std::string& name : names)
        array.Items.emplace_back(name);
    array.Bounds[0].High = int32_t(array.Items.size()) - 1;
    return Variant(std::move(array));
}

// Gives an empty list when the value is null or not an array, so a hello without a compression
// field reads the same as one with an empty list; the checks on the handshake depend on that.
std::vector<std::string> NamesOf(const Variant* value) {
    std::vector<std::string> names;
    if (value && value->IsArray())
        for (const Variant& item : value->AsArray().Items)
            names.push_back(VarToStr(item));
    return names;
}

// The result of WireCompressorOf is dereferenced as it stands, so callers pass only the compressor
// names the tests use here: snappy, zlib or zstd.
uint8_t IdOf(const std::string& compressor) {
    return uint8_t(*WireCompressorOf(compressor));
}

// A server of wire version 17 that takes the compressors named (it answers with those the client
// offers too) and compresses every reply after the handshake with the client's choice; it answers
// hello, ping, insert (all inserted), PLAIN's saslStart and, with breakReplies, sends replies
// that do not decompress.
TScriptedServer::TConnectionScript CompressingServer(std::vector<std::string> taken,
                                                     bool breakReplies = false) {
    // The outer lambda builds the responder, and agreed is made inside it, so each responder it
    // builds starts with no compressor agreed and never sees another's choice.
    return TScriptedServer::TConnectionScript([taken, breakReplies] {
        // -1 means nothing agreed. It stays -1 when the hello offers no compressor the server
        // takes, and then every reply goes uncompressed.
        auto agreed = std::make_shared<int>(-1);
        return [taken, breakReplies, agreed](const TRequest& request) {
            const std::string name = request.CommandName();
            if (name == "hello" || name == "isMaster") {
                IBSONDocument reply = BuildBSON({"ok", 1.0, "isWritablePrimary", true, "maxWireVersion", 17});
                std::vector<std::string> common;
                // Goes through the client's list and keeps those the server takes, so the client's
                // order decides. Offered zstd, zlib against taken zlib, zstd gives common = [zstd,
                // zlib] and agreed = zstd.
                for (const std::string& offered : NamesOf(request.Command->Find("compression")))
                    if (std::find(taken.begin(), taken.end(), offered) != taken.end())
                        common.push_back(offered);
                // With nothing in common the reply has no compression field at all, which the
                // client has to read as no compressor.
                if (!common.empty()) {
                    reply->Set_Item("compression", Names(common));
                    *agreed = IdOf(common.front());
                }
                // The hello reply is always sent plain, whatever was agreed.
                return TAnswer{CommandReply(request, reply)};
            }
            IBSONDocument reply = BuildBSON({"ok", 1.0});
            // n is the number of documents the server received in the command, so 50 rows give
            // Inserted 50.
            if (name == "insert")
                reply->Set_Item("n",
                                Variant(int32_t(request.Command->Item("documents").AsArray().Items.size())));
            // saslStart is answered as done at once, so the PLAIN logon takes a single round trip
            // and only one logon request appears among those recorded.
            if (name == "saslStart") {
                reply->Set_Item("conversationId", Variant(1));
                reply->Set_Item("done", Variant(true));
            }
            const std::string plain = CommandReply(request, reply);
            // A reply goes plain when its request came uncompressed (CompressorId -1) or nothing
            // was agreed. This is why the logon's reply is plain even after zstd was agreed.
            if (request.CompressorId < 0 || *agreed < 0) return TAnswer{plain};
            // The reply uses the compressor the request itself used, not agreed, so it answers in
            // kind.
            std::string compressed = Compressed(plain, uint8_t(request.CompressorId));
            // The four bytes are replaced by four, so the message keeps its size and still reads
            // whole. Only its decompression fails.
            if (breakReplies) compressed.replace(compressed.size() - 4, 4, "\xff\xff\xff\xff");
            return TAnswer{compressed};
        };
    });
}

// Inserts count documents of repetitive text in one batch.
TMongoInsertResult InsertRows(TMongoWire& wire, int count) {
    // Every row has the same text, so the batch compresses well. count must fit a single batch,
    // because each Add is expected to succeed.
    TMongoInsertBatch batch(wire, "rows");
    TBSONDocument document;
    for (int i = 0; i < count; ++i) {
        // One document is refilled for each row, and each Add is expected to take its contents at
        // the moment of the call.
        document.Slot("_id").SetInt32(i);
        document.Slot("text").SetString("the same words again and again, row after row");
        EXPECT_TRUE(batch.Add(document));
    }
    return batch.Send();
}

TEST(WireCompression, TheFirstCompressorBothTakeCompressesEveryMessageAfterTheHandshake) {
    struct Case {
        std::vector<std::string> Offered, Taken;
        std::string Agreed;
    };
    // Each case gives the client's offer, the server's list and the compressor expected, with ""
    // for none. The last two cases have no overlap, or no offer at all.
    const std::vector<Case> cases = {
        {{"zstd"}, {"snappy", "zlib", "zstd"}, "zstd"},
        {{"zlib"}, {"snappy", "zlib", "zstd"}, "zlib"},
        {{"snappy"}, {"snappy", "zlib", "zstd"}, "snappy"},
        {{"zstd", "zlib"}, {"zlib", "zstd"}, "zstd"}, // the client's order decides
        {{"snappy", "zlib"}, {"zlib"}, "zlib"},
        {{"zstd"}, {"zlib"}, ""},
        {{}, {"zlib"}, ""},
    };
    for (const Case& c : cases) {
        const std::string label = c.Agreed.empty() ? "none" : c.Agreed;
        // A new server for each case, so the compressor agreed in one case never carries over to
        // the next.
        TScriptedServer server(CompressingServer(c.Taken));
        TMongoWire wire("shop");
        // Set before Connect, because the hello is what carries the offer.
        wire.Compressors = c.Offered;
        wire.Connect("127.0.0.1", server.Port());
        EXPECT_EQ(c.Agreed, wire.Compressor()) << label;
        EXPECT_TRUE(wire.Ping()) << label;
        const TMongoInsertResult result = InsertRows(wire, 50);
        EXPECT_EQ(50, result.Inserted) << label;
        wire.Disconnect();

        const std::vector<TRequest> requests = server.Requests();
        // Hello, ping and one insert: the 50 rows fit a single batch.
        ASSERT_EQ(3u, requests.size()) << label;
        EXPECT_EQ("hello", requests[0].CommandName());
        EXPECT_EQ(-1, requests[0].CompressorId) << label << ": the handshake is never compressed";
        EXPECT_EQ(c.Offered, NamesOf(requests[0].Command->Find("compression"))) << label;
        for (size_t i = 1; i < requests.size(); ++i) {
            // Each request after the hello must carry the id of the agreed compressor, or -1 when
            // none was agreed; the opcode recorded is still OP_MSG.
            EXPECT_EQ(c.Agreed.empty() ? -1 : IdOf(c.Agreed), requests[i].CompressorId) << label << " " << i;
            EXPECT_EQ(OpMsg, requests[i].OpCode) << label;
        }
        // The server reads the documents after decompressing, so the count must hold whether or
        // not the insert went compressed.
        EXPECT_EQ(50u, requests[2].Command->Item("documents").AsArray().Items.size()) << label;
        if (!c.Agreed.empty()) {
            // WireLength is what went over the wire and Bytes the message as read, so the
            // compressed insert must take less than a quarter of its full size.
            EXPECT_LT(requests[2].WireLength * 4, requests[2].Bytes.size()) << label << ": 50 alike rows shrink";
        }
    }
}

TEST(WireCompression, TheLogonIsNeverCompressed) {
    TScriptedServer server(CompressingServer({"zstd"}));
    TMongoWire wire("shop");
    wire.Compressors = {"zstd"};
    wire.Connect("127.0.0.1", server.Port());
    ASSERT_EQ("zstd", wire.Compressor());
    // The logon is a single saslStart that the scripted server answers as done.
    AuthenticatePlain(wire, "ldapuser", "secret");
    EXPECT_TRUE(wire.Ping());
    const std::vector<TRequest> requests = server.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ("saslStart", requests[1].CommandName());
    // saslStart goes uncompressed even though zstd was agreed during the handshake.
    EXPECT_EQ(-1, requests[1].CompressorId);
    EXPECT_EQ("ping", requests[2].CommandName());
    // The ping after the logon goes compressed again, with a compressor id set.
    EXPECT_EQ(3, requests[2].CompressorId);
}

TEST(WireCompression, TheZlibLevelReachesTheCompressor) {
    size_t stored = 0, best = 0;
    // In zlib, level 0 only stores the data and level 9 compresses hardest, so the two sizes must
    // differ clearly.
    for (const int level : {0, 9}) {
        TScriptedServer server(CompressingServer({"zlib"}));
        TMongoWire wire("shop");
        wire.Compressors = {"zlib"};
        wire.ZlibCompressionLevel = level;
        wire.Connect("127.0.0.1", server.Port());
        EXPECT_EQ(50, InsertRows(wire, 50).Inserted);
        wire.Disconnect();
        (level == 0 ? stored : best) = server.Requests().at(1).WireLength;
    }
    EXPECT_GT(stored, best * 4) << "level 0 stores, level 9 compresses";
}

TEST(WireCompression, AReplyThatDoesNotDecompressIsAnError) {
    TScriptedServer server(CompressingServer({"zlib"}, true));
    TMongoWire wire("shop");
    wire.Compressors = {"zlib"};
    // Connect still succeeds because the hello reply is never compressed; only the replies after
    // it are broken.
    wire.Connect("127.0.0.1", server.Port());
    try {
        // RequirePing is used because it throws on failure, so the type and text of the error can
        // be checked.
        wire.RequirePing();
        ADD_FAILURE() << "a broken compressed reply was accepted";
    } catch (const EMongoTransferError& error) {
        // Position 0 means the message starts with this text, naming the agreed compressor in
        // parentheses.
        EXPECT_EQ(0u, std::string(error.what()).find("MongoWire: invalid compressed response (zlib)"))
            << error.what();
    }
}

// FerretDB takes no compressor: the connection says so and its messages go as they are.
TEST(WireCompressionFerretDB, NoCompressorAgreedMessagesGoUncompressed) {
    TMongoConnection connection;
    // All three compressors are asked for in the URI, yet the test server takes none of them.
    connection.ConnectionString =
        "mongodb://" + MongoTestServer().Host + ":" + std::to_string(MongoTestServer().Port) + "/" +
        UniqueDatabaseName("compress") + "?compressors=zstd,zlib,snappy&appname=corvessa-test";
    connection.Connect();
    // An empty name means no compressor was agreed.
    EXPECT_EQ("", connection.RequireWire().Compressor());
    // The insert must get through uncompressed and leave the connection up.
    EXPECT_NO_THROW(connection.RunCommand("{ insert: \"items\", documents: [ { a: 1 } ] }"));
    EXPECT_TRUE(connection.IsConnected());
}

// ---- The client document ----

std::string Text(const IBSONDocument& document, std::initializer_list<const char*> path) {
    // Walks the path one key at a time. A missing key at any step gives "(absent)". A value that
    // is not a document leaves current null, so the next key also reads as absent.
    IBSONDocument current = document;
    const Variant* value = nullptr;
    for (const char* key : path) {
        value = current ? current->Find(key) : nullptr;
        if (!value) return "(absent)";
        current = value->IsDocument() ? value->AsDocument() : nullptr;
    }
    // The last value is turned into text whatever its type.
    return VarToStr(*value);
}

TEST(Handshake, TheClientDocumentNamesTheApplicationDriverAndSystem) {
    // A server that takes no compressor, so the handshake is all that matters here.
    TScriptedServer server(CompressingServer({}));
    TMongoWire wire("shop");
    wire.AppName = "nightly load";
    wire.Connect("127.0.0.1", server.Port());
    // Request 0 is the hello, which carries the client document.
    const IBSONDocument hello = server.Requests().at(0).Command;
    const IBSONDocument client = hello->Item("client").AsDocument();
    // uname supplies the local system's names that the client document must report.
    utsname system{};
    ASSERT_EQ(0, uname(&system));
    EXPECT_EQ("nightly load", Text(client, {"application", "name"}));
    EXPECT_EQ("corvessa", Text(client, {"driver", "name"}));
    EXPECT_EQ(CORVESSA_VERSION, Text(client, {"driver", "version"}));
    EXPECT_EQ(system.sysname, Text(client, {"os", "type"}));
    EXPECT_EQ(system.machine, Text(client, {"os", "architecture"}));
    EXPECT_EQ(system.release, Text(client, {"os", "version"}));
    // Only the presence of platform is checked, because its text is not fixed.
    EXPECT_NE("(absent)", Text(client, {"platform"}));
    EXPECT_LE(client->ToBytes().size(), MaxClientDocumentBytes);
    // No Compressors are set, so the list must be empty or missing; NamesOf reads both the same
    // way.
    EXPECT_TRUE(NamesOf(hello->Find("compression")).empty()) << "no compressor asked for: an empty list";

    // Without an application name there is no application document.
    TScriptedServer unnamed(CompressingServer({}));
    // No AppName is set on this wire.
    TMongoWire plain("shop");
    plain.Connect("127.0.0.1", unnamed.Port());
    EXPECT_EQ("(absent)",
              Text(unnamed.Requests().at(0).Command->Item("client").AsDocument(), {"application"}));
}

std::string Repeated(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Past 512 bytes the optional os fields go first, then the platform text is shortened.
TEST(Handshake, TheClientDocumentKeepsWithin512Bytes) {
    struct Case {
        std::string Name, OsName, Platform;
        bool OsDetails;
        // The string says how the platform must come through: left out, unchanged, or as a
        // shortened prefix.
        std::string PlatformKept; // "(absent)" or "whole" or "cut"
    };
    // The application name is at the largest length allowed, which leaves the least room for every
    // other field.
    const std::string app(MaxAppNameBytes, 'a');
    const std::vector<Case> cases = {
        {"small", "Debian", "C++20", true, "whole"},
        {"long os name", std::string(300, 'o'), "C++20", false, "whole"},
        {"long platform", "Debian", std::string(600, 'p'), false, "cut"},
        {"long platform in UTF-8", "Debian", Repeated("\xC3\xA9", 300), false, "cut"}, // é, two bytes each
    };
    for (const Case& c : cases) {
        const std::string& platform = c.Platform;
        // Builds the document without a connection. As the checks read it, Linux is the os type
        // and x86_64 the architecture.
        const IBSONDocument client = ClientMetadata(app, "Linux", c.OsName, "x86_64", "6.1", platform);
        EXPECT_LE(client->ToBytes().size(), MaxClientDocumentBytes) << c.Name;
        EXPECT_EQ(app, Text(client, {"application", "name"})) << c.Name;
        EXPECT_EQ("Linux", Text(client, {"os", "type"})) << c.Name;
        // The os type stays in every case, while the optional architecture goes whenever something
        // is too long.
        EXPECT_EQ(c.OsDetails ? "x86_64" : "(absent)", Text(client, {"os", "architecture"})) << c.Name;
        const std::string kept = Text(client, {"platform"});
        if (c.PlatformKept == "whole") {
            EXPECT_EQ(platform, kept) << c.Name;
        }
        if (c.PlatformKept == "cut") {
            // Position 0 means the text kept is a prefix of the platform given.
            EXPECT_EQ(0u, platform.find(kept)) << c.Name;
            // More than 100 bytes must remain, so the platform is shortened but not emptied.
            EXPECT_GT(kept.size(), 100u) << c.Name;
            // The minus one allows a cut that stops one byte short so that a two-byte character
            // stays whole.
            EXPECT_GE(client->ToBytes().size(), MaxClientDocumentBytes - 1)
                << c.Name << ": cut no more than needed";
            // A first byte of 0xC3 marks the two-byte case, where an even length shows that no
            // character was split.
            if (platform[0] == '\xC3') {
                EXPECT_EQ(0u, kept.size() % 2) << c.Name << ": whole characters only";
            }
        }
    }
}

TEST(Handshake, AnApplicationNameOver128BytesIsRefused) {
    TScriptedServer server(CompressingServer({}));
    TMongoWire wire("shop");
    // One byte over the limit that the 512-byte test still accepts.
    wire.AppName = std::string(MaxAppNameBytes + 1, 'a');
    EXPECT_THROW(wire.Connect("127.0.0.1", server.Port()), EMongoConnectFailed);
    // The failed Connect leaves the wire disconnected.
    EXPECT_FALSE(wire.Connected());
}

} // namespace
} // namespace corvessa
