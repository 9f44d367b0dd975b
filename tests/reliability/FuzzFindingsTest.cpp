// Inputs the fuzzers found that broke the code, kept as regular tests: each must now give the
// clear error of its reader, and the well-formed input next to it must still work.
#include "mongo/ScriptedServer.h"
#include "mongo/bsonDoc.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"
#include "platform/UIniFile.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace corvessa {
namespace {

std::string Int32Bytes(int32_t value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// A document of the given element bytes, with its length and final NUL.
std::string Document(const std::string& elements) {
    return Int32Bytes(int32_t(4 + elements.size() + 1)) + elements + std::string(1, '\0');
}

// A code-with-scope element (type 0x0F) whose scope is the given bytes, the lengths consistent.
std::string CodeWithScope(const std::string& key, const std::string& code, const std::string& scope) {
    const std::string codeString = Int32Bytes(int32_t(code.size() + 1)) + code + std::string(1, '\0');
    return std::string(1, '\x0F') + key + std::string(1, '\0') +
           Int32Bytes(int32_t(4 + codeString.size() + scope.size())) + codeString + scope;
}

TEST(FuzzFindings, CodeWithScopeLoadsOnlyWhenItsScopeIsAWholeDocument) {
    const std::string goodScope = Document(std::string("\x10x\0", 3) + Int32Bytes(7));
    struct Case {
        const char* Name;
        std::string Scope;
    } broken[] = {
        // Found by the BSON fuzzer: a scope whose one element runs past the scope's end.
        {"string past the end", Int32Bytes(13) + std::string("\x02x\0", 3) + Int32Bytes(5) + std::string("\x99", 1) +
                                    std::string(1, '\0')},
        {"unknown element type", Document(std::string("\x42k\0", 3))},
        {"no final NUL", Int32Bytes(12) + std::string("\x10x\0", 3) + Int32Bytes(7) + std::string(1, 'z')},
        {"embedded document too short", Document(std::string("\x03" "d\0", 3) + Int32Bytes(3))},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.Name);
        const std::string bytes = Document(CodeWithScope("cws", "f()", c.Scope));
        TBSONDocument document;
        try {
            document.Load(bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EBSONException& error) {
            EXPECT_STREQ(error.what(), "Invalid BSON code with scope at offset 00000004");
        }
    }

    // A whole scope loads, saves back byte for byte and writes as JSON.
    const std::string good = Document(CodeWithScope("cws", "f()", goodScope));
    TBSONDocument document;
    EXPECT_EQ(document.Load(good), good.size());
    EXPECT_EQ(document.ToBytes(), good);
    EXPECT_EQ(BSONToJson(document), R"js({"cws":{"$code":"f()","$scope":{"x":7}}})js");
}

// Found by the INI fuzzer: a file that began with two byte-order marks lost the first on its next
// write, so the second turned the line after it into a section header and a value written into a
// section of that name was no longer found.
TEST(FuzzFindings, AWrittenIniFileKeepsItsByteOrderMarkAndItsMeaning) {
    const std::string bom = "\xEF\xBB\xBF";
    test::TempDir dir;
    struct Case {
        const char* Name;
        std::string Content;
    } cases[] = {
        {"two marks", bom + bom + "[s]\x03=Value\nKey=v\n"},
        {"one mark", bom + "[s]\nKey=v\n"},
        {"no mark", "[s]\nKey=v\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = dir.File("f.ini");
        test::WriteFile(file, c.Content);
        const std::vector<std::string> sections = TIniFile(file).ReadSections();
        TIniFile(file).WriteString("S", "new", "value");
        const TIniFile reread(file);
        EXPECT_EQ(reread.ReadString("S", "new", ""), "value");
        // Only a real header makes "Key" a key of section s.
        EXPECT_EQ(reread.ReadString("s", "Key", "none"), sections.empty() ? "none" : "v");
        EXPECT_EQ(test::ReadFile(file).substr(0, c.Content.size()), c.Content);
        std::vector<std::string> expected = sections;
        if (sections.empty()) expected.push_back("S");
        EXPECT_EQ(reread.ReadSections(), expected);
    }
}

// A find reply whose cursor's "ns" element holds the given string bytes (length field included).
std::string FindReply(const std::string& nsBytes) {
    const std::string cursor = Document(std::string("\x12id\0", 4) + std::string(8, '\0') + std::string("\x02ns\0", 4) +
                                        nsBytes + std::string("\x04" "firstBatch\0", 12) + Document(""));
    double one = 1.0;
    std::string oneBytes(8, '\0');
    std::memcpy(oneBytes.data(), &one, 8);
    return Document(std::string("\x03" "cursor\0", 8) + cursor + std::string("\x01ok\0", 4) + oneBytes);
}

// A server that answers the handshake and then the next request with the reply as its OP_MSG body.
test::TScriptedServer ServerReplying(const std::string& reply) {
    return test::TScriptedServer({test::Hello(17), test::Answer([reply](const test::TRequest& request) {
                                      return test::OpMsgWithBody(request.RequestID, reply);
                                  })});
}

// Found by the wire-reply fuzzer: a cursor reply whose "ns" string declared a length of 0 made
// the client build a string of about 2^64 bytes.
TEST(FuzzFindings, ACursorReplyWithABrokenNamespaceStringIsAnInvalidResponse) {
    struct Case {
        const char* Name;
        std::string NsBytes;
    } broken[] = {
        {"length 0", Int32Bytes(0)},
        {"no final NUL", Int32Bytes(3) + "abc"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.Name);
        const auto server = ServerReplying(FindReply(c.NsBytes));
        TMongoWire wire("test");
        wire.Connect("127.0.0.1", server.Port());
        TMongoWireQuery query(wire);
        try {
            query.Query("rows", BuildBSON({"n", 1}));
            ADD_FAILURE() << "the reply was taken";
        } catch (const EMongoTransferError& error) {
            EXPECT_STREQ(error.what(), "MongoWire: invalid response (bad string)");
        }
    }

    const auto server = ServerReplying(FindReply(Int32Bytes(10) + std::string("test.rows\0", 10)));
    TMongoWire wire("test");
    wire.Connect("127.0.0.1", server.Port());
    TMongoWireQuery query(wire);
    query.Query("rows", BuildBSON({"n", 1}));
    EXPECT_FALSE(query.Next(NewBSON()));
}

// Found by the JSON fuzzer: "-0" read as the integer 0, so the negative zero of a double was
// written as "-0" and read back as another value.
TEST(FuzzFindings, NegativeZeroReadsAndWritesAsTheSameDouble) {
    for (const char* text : {"{\"neg\":-0}", "{\"neg\":-0.0}", "{\"neg\":-0e5}"}) {
        SCOPED_TRACE(text);
        const IBSONDocument document = JsonToBSON(text);
        const Variant& value = document->Item("neg");
        ASSERT_EQ(value.VarType(), varDouble);
        EXPECT_TRUE(std::signbit(value.AsDouble()));
        const std::string written = BSONToJson(document);
        EXPECT_EQ(BSONToJson(JsonToBSON(written)), written);
    }
    EXPECT_EQ(JsonToBSON("{\"zero\":0}")->Item("zero"), Variant(0)) << "a plain 0 stays an integer";
}

// Found by the BSON fuzzer: a date of 2^63 - 1 milliseconds comes back from its date code rounded
// to 2^63, which no 64-bit integer holds; the ends of the range are saved as themselves.
TEST(FuzzFindings, DatesAtTheEndsOfTheirRangeSaveAndLoadAgain) {
    for (const int64_t milliseconds : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                                       int64_t{1700000000123}}) {
        SCOPED_TRACE(milliseconds);
        std::string bytes = Document(std::string("\x09" "d\0", 3) + std::string(8, '\0'));
        std::memcpy(bytes.data() + 7, &milliseconds, 8);
        TBSONDocument document;
        document.Load(bytes);
        const std::string saved = document.ToBytes();
        TBSONDocument again;
        ASSERT_EQ(again.Load(saved), saved.size());
        EXPECT_EQ(again.ToBytes(), saved);
        int64_t written = 0;
        std::memcpy(&written, saved.data() + 7, 8);
        EXPECT_EQ(written, milliseconds);
    }
}

} // namespace
} // namespace corvessa
