// The wire's framing and failure handling against a scripted one-connection server on the loopback:
// request IDs and opcodes, broken and oversized replies, a peer that closes or never answers,
// connection failures, IPv6, and logout only for servers that still have it.
#include "mongo/ScriptedServer.h"
#include "mongo/mongoAuth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>

namespace corvessa {
namespace {

using namespace test;

// Hello(17) answers the handshake; the second responder answers any command with ok.
TEST(WireProtocol, HandshakeGoesAsOpQueryThenCommandsAsOpMsgWithDatabase) {
    TScriptedServer server({Hello(17), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1})); })});
    TMongoWire wire("appdb");
    wire.Connect("127.0.0.1", server.Port());
    // These limits come from what the Hello helper reports.
    EXPECT_EQ(wire.MaxWireVersion(), 17);
    EXPECT_EQ(wire.MaxBsonObjectSize(), 1000);
    EXPECT_EQ(wire.MaxMessageSizeBytes(), 5000);
    EXPECT_EQ(wire.MaxWriteBatchSize(), 3);
    const IBSONDocument reply = wire.Command(BuildBSON({"count", "c"}));
    EXPECT_TRUE(IsReplyOk(*reply));
    wire.Disconnect();

    const std::vector<TRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Request IDs start at 1 and go up by one for each message.
    EXPECT_EQ(requests[0].RequestID, 1);
    // 2004 is OP_QUERY, the legacy opcode used here for the handshake.
    EXPECT_EQ(requests[0].OpCode, 2004);
    // The namespace C string starts after the 16-byte header and the 4-byte flags.
    EXPECT_EQ(std::string(requests[0].Bytes.data() + 20), "admin.$cmd");
    EXPECT_EQ(requests[1].RequestID, 2);
    // 2013 is OP_MSG, used for every command after the handshake.
    EXPECT_EQ(requests[1].OpCode, 2013);
    // The flag bits follow straight after the 16-byte header.
    EXPECT_EQ(Int32At(requests[1].Bytes, 16), 0) << "flag bits";
    // Section kind 0 at byte 20 means the body document follows at byte 21.
    EXPECT_EQ(requests[1].Bytes[20], '\0') << "body section";
    TBSONDocument body;
    body.Load(requests[1].Bytes.data() + 21, requests[1].Bytes.size() - 21);
    EXPECT_EQ(body.Item("count").AsString(), "c");
    EXPECT_EQ(body.Item("$db").AsString(), "appdb");
    // $db is appended as the body's last element.
    EXPECT_EQ(body.Elements().back().Key, "$db");
}

TEST(WireProtocol, InsertBatchKeepsToTheReportedLimitsAndUsesADocumentSequence) {
    TScriptedServer server({Hello(17), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1, "n", 3})); })});
    TMongoWire wire("appdb");
    wire.Connect("127.0.0.1", server.Port());
    TMongoInsertBatch batch(wire, "rows");
    // The Hello helper reports maxWriteBatchSize 3, so the fourth Add is refused without sending
    // anything.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(batch.Add(*BuildBSON({"_id", i})));
    EXPECT_FALSE(batch.Add(*BuildBSON({"_id", 3}))) << "maxWriteBatchSize is 3";
    EXPECT_EQ(batch.Count(), 3u);
    const TMongoInsertResult result = batch.Send();
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.Inserted, 3);

    // A document above maxBsonObjectSize (1000) is refused before anything is sent.
    try {
        // The refused document is not added: Count stays 0 after the Send that emptied the batch.
        batch.Add(*BuildBSON({"big", std::string(1200, 'x')}));
        FAIL() << "an oversized document was accepted";
    } catch (const EMongoException& error) {
        EXPECT_NE(std::string(error.what()).find("exceeds the server's limit of 1000 bytes"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(batch.Count(), 0u);
    wire.Disconnect();

    const std::vector<TRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string& message = requests[1].Bytes;
    TBSONDocument body;
    const size_t bodySize = body.Load(message.data() + 21, message.size() - 21);
    EXPECT_EQ(body.Item("insert").AsString(), "rows");
    // Unordered, so one refused document does not stop the others.
    EXPECT_FALSE(body.Item("ordered").AsBool()) << "with no limit of failures every document is tried anyway";
    // The documents are not in the body but in a kind-1 section after it.
    EXPECT_FALSE(body.Has("documents"));
    size_t pos = 21 + bodySize;
    ASSERT_EQ(message[pos], '\x01') << "document sequence section";
    // The section size counts itself and everything after the kind byte; as the last section it
    // runs to the end of the message.
    EXPECT_EQ(size_t(Int32At(message, pos + 1)), message.size() - pos - 1);
    EXPECT_EQ(std::string(message.data() + pos + 5), "documents");
    // Skips the 4-byte size and the 10 bytes of "documents" with its terminator, on top of the
    // kind byte.
    pos += 5 + 10;
    for (int i = 0; i < 3; ++i) {
        TBSONDocument document;
        // Load returns the bytes it read, which moves pos on to the next document.
        pos += document.Load(message.data() + pos, message.size() - pos);
        EXPECT_EQ(document.Item("_id").AsInt64(), i);
    }
    // The three documents fill the section exactly.
    EXPECT_EQ(pos, message.size());
}

TEST(WireProtocol, BrokenRepliesDropTheConnectionWithAClearError) {
    struct Case {
        std::string Name;
        TScriptedServer::TResponder Responder;
        std::string Error;
    };
    const std::vector<Case> cases = {
        {"length below 16", Answer([](const TRequest& r) { return Header(8, r.RequestID, 2013); }),
         "MongoWire: invalid reply length 8, connection dropped"},
        {"length above 48,000,000", Answer([](const TRequest& r) { return Header(48000001, r.RequestID, 2013); }),
         "MongoWire: invalid reply length 48000001, connection dropped"},
        {"closed before answering", AnswerAndClose([](const TRequest&) { return std::string(); }),
         "MongoWire: the server closed the connection"},
        {"closed inside the header", AnswerAndClose([](const TRequest&) { return std::string("\x40\0\0\0\1\0", 6); }),
         "MongoWire: invalid response"},
        {"closed inside the body",
         AnswerAndClose([](const TRequest& r) { return Header(100, r.RequestID, 2013) + std::string(10, '\0'); }),
         "MongoWire: response aborted"},
        {"answer to another request",
         Answer([](const TRequest& r) { return OpMsgWith(r.RequestID + 5, BuildBSON({"ok", 1})); }),
         "MongoWire: unexpected response, requestID:7"},
    };
    for (const Case& c : cases) {
        TScriptedServer server({Hello(17), c.Responder});
        TMongoWire wire("db");
        wire.ReadTimeoutMs = 5000; // a broken reply must fail at once, not by time-out
        wire.Connect("127.0.0.1", server.Port());
        try {
            wire.Command(BuildBSON({"ping", 1}));
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EMongoException& error) {
            EXPECT_EQ(error.what(), c.Error) << c.Name;
        }
        // Each broken reply drops the connection.
        EXPECT_FALSE(wire.Connected()) << c.Name;
        try {
            // After the drop, a command must fail as not connected instead of sending.
            wire.Command(BuildBSON({"ping", 1}));
            ADD_FAILURE() << c.Name << ": the dropped connection still sends";
        } catch (const EMongoNotConnected& error) {
            EXPECT_STREQ(error.what(), "MongoWire: not connected");
        }
    }
}

TEST(WireProtocol, ReplyWithoutOkIsAFailure) {
    // The first command's reply lacks ok and must fail. The second has ok as the double 1.0 and
    // must pass.
    TScriptedServer server({Hello(17), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"x", 1})); }),
                            Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1.0})); })});
    TMongoWire wire("db");
    wire.Connect("127.0.0.1", server.Port());
    try {
        wire.Command(BuildBSON({"noOk", 1}));
        FAIL();
    } catch (const EMongoCommandError& error) {
        // The error names the command by its first key.
        EXPECT_STREQ(error.what(), "Unspecified error with \"noOk\"");
    }
    EXPECT_NO_THROW(wire.Command(BuildBSON({"okDouble", 1})));
}

TEST(WireProtocol, ASilentServerTimesOut) {
    TScriptedServer server({Hello(17)}); // answers the handshake, then nothing
    TMongoWire wire("db");
    wire.ReadTimeoutMs = 300;
    wire.Connect("127.0.0.1", server.Port());
    try {
        wire.Command(BuildBSON({"ping", 1}));
        FAIL() << "a silent server did not time out";
    } catch (const ETcpSocketError& error) {
        // The message gives the configured time-out in milliseconds.
        EXPECT_NE(std::string(error.what()).find("timed out after 300 ms"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(wire.Connected());

    // A server that accepts the connection and never answers the handshake.
    TScriptedServer mute({});
    TMongoWire handshake("db");
    handshake.ReadTimeoutMs = 300;
    EXPECT_THROW(handshake.Connect("127.0.0.1", mute.Port()), ETcpSocketError);
    EXPECT_FALSE(handshake.Connected());
}

// The read time-out counts once for the whole reply: a correct reply trickling in one byte at a
// time, each byte well within the time-out, still fails when the whole takes longer.
TEST(WireProtocol, AReplyTricklingInMustArriveWholeWithinTheReadTimeOut) {
    const auto trickle = [](const TRequest& r) {
        // The 40-character note makes the reply long enough that sending it in pieces outlasts 400
        // ms.
        return TAnswer{OpMsgWith(r.RequestID, BuildBSON({"ok", 1, "note", std::string(40, 'x')})), false, 50};
    };
    TScriptedServer server({Hello(17), trickle});
    TMongoWire wire("db");
    wire.ReadTimeoutMs = 400;
    wire.Connect("127.0.0.1", server.Port());
    try {
        wire.Command(BuildBSON({"ping", 1}));
        FAIL() << "a reply trickling in for seconds was waited for";
    } catch (const ETcpSocketError& error) {
        EXPECT_NE(std::string(error.what()).find("timed out after 400 ms"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(wire.Connected());

    // The same reply sent at once within the time-out is read.
    TScriptedServer prompt({Hello(17), Answer([](const TRequest& r) {
                                return OpMsgWith(r.RequestID, BuildBSON({"ok", 1, "note", std::string(40, 'x')}));
                            })});
    TMongoWire promptWire("db");
    promptWire.ReadTimeoutMs = 400;
    promptWire.Connect("127.0.0.1", prompt.Port());
    EXPECT_NO_THROW(promptWire.Command(BuildBSON({"ping", 1})));
}

// Signals arriving while a reply is awaited (each restarts the socket's own time-out) must not
// stretch the wait past the deadline.
TEST(WireProtocol, SignalsDuringTheWaitDoNotStretchTheReadTimeOut) {
    struct sigaction quiet {};
    // An empty handler, so SIGUSR1 interrupts the read instead of ending the process as its
    // default action would.
    quiet.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &previous), 0); // without SA_RESTART: reads see EINTR
    TScriptedServer silent({Hello(17)});
    TMongoWire wire("db");
    wire.ReadTimeoutMs = 500;
    wire.Connect("127.0.0.1", silent.Port());
    std::atomic<bool> waiting{true};
    // The thread to signal is the test thread itself, which does the read.
    const pthread_t reader = ::pthread_self();
    std::thread signaller([&] {
        // One signal every 100 ms, so several land within the 500 ms wait.
        while (waiting) {
            ::pthread_kill(reader, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    try {
        wire.Command(BuildBSON({"ping", 1}));
        ADD_FAILURE() << "a silent server answered";
    } catch (const ETcpSocketError& error) {
        EXPECT_NE(std::string(error.what()).find("timed out after 500 ms"), std::string::npos) << error.what();
    }
    // The signaller stops only after the command has failed, so signals keep coming for the whole
    // wait.
    waiting = false;
    signaller.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(WireProtocol, ConnectionFailuresCarryTheSystemsText) {
    int freePort;
    {
        // The server exists only inside this block; its port is then left with nothing listening,
        // so the connect is refused.
        TScriptedServer closed({});
        freePort = closed.Port();
    }
    TMongoWire wire("db");
    try {
        wire.Connect("127.0.0.1", freePort);
        FAIL();
    } catch (const ETcpSocketError& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(ECONNREFUSED)), std::string::npos) << error.what();
        // ErrorCode carries the system's error number.
        EXPECT_EQ(error.ErrorCode, ECONNREFUSED);
    }
    try {
        // The .invalid domain never resolves, so this fails at name lookup.
        wire.Connect("no-such-host.invalid", 27017);
        FAIL();
    } catch (const ETcpSocketError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot resolve host \"no-such-host.invalid\"", 0), 0u) << error.what();
    }
    try {
        // After both failed connects the wire is not connected.
        wire.Command(BuildBSON({"ping", 1}));
        FAIL();
    } catch (const EMongoNotConnected& error) {
        EXPECT_STREQ(error.what(), "MongoWire: not connected");
    }
}

TEST(WireProtocol, IPv6Loopback) {
    // Both the bare and the bracketed IPv6 forms must connect.
    for (const char* host : {"::1", "[::1]"}) {
        TScriptedServer server({Hello(17), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1})); })},
                               AF_INET6);
        // The test is skipped where no IPv6 loopback can be bound.
        if (!server.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
        TMongoWire wire("db");
        wire.Connect(host, server.Port());
        EXPECT_TRUE(wire.Ping()) << host;
    }
}

TEST(WireProtocol, LogoutIsSentOnlyToServersThatStillHaveIt) {
    struct Case {
        int WireVersion;
        size_t RequestsAfterHandshake;
    };
    // A server at wire version 12 still gets logout; servers at 13 and above get no request at
    // all.
    for (const Case& c : {Case{12, 1}, Case{13, 0}, Case{21, 0}}) {
        TScriptedServer server({Hello(c.WireVersion), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1})); })});
        TMongoWire wire("db");
        wire.Connect("127.0.0.1", server.Port());
        Logout(wire);
        wire.Disconnect();
        const std::vector<TRequest> requests = server.Requests();
        // The hello is taken out of the count.
        EXPECT_EQ(requests.size() - 1, c.RequestsAfterHandshake) << "wire version " << c.WireVersion;
    }
}

// Inserts carry a session and a transaction number only where the server can retry them: it keeps
// sessions and is a replica set member or a router (a standalone server, FerretDB among them,
// refuses transaction numbers), it speaks OP_MSG, and retryWrites is not switched off.
TEST(WireProtocol, RetryableWritesOnlyWhereTheServerTakesThem) {
    struct Case {
        std::string Name;
        IBSONDocument Hello;
        bool RetryWrites;
        bool Expected;
    } cases[] = {
        {"replica set member with sessions",
         BuildBSON({"ok", 1, "maxWireVersion", 17, "setName", "rs", "logicalSessionTimeoutMinutes", 30}),
         true, true},
        {"router with sessions",
         BuildBSON({"ok", 1, "maxWireVersion", 17, "msg", "isdbgrid", "logicalSessionTimeoutMinutes", 30}),
         true, true},
        {"retryWrites=false",
         BuildBSON({"ok", 1, "maxWireVersion", 17, "setName", "rs", "logicalSessionTimeoutMinutes", 30}),
         false, false},
        {"standalone with sessions",
         BuildBSON({"ok", 1, "maxWireVersion", 17, "logicalSessionTimeoutMinutes", 30}), true, false},
        {"member without sessions", BuildBSON({"ok", 1, "maxWireVersion", 17, "setName", "rs"}), true, false},
        {"sessions given as null",
         BuildBSON({"ok", 1, "maxWireVersion", 17, "setName", "rs", "logicalSessionTimeoutMinutes",
                    Variant::Null()}),
         true, false},
        {"member before OP_MSG",
         BuildBSON({"ok", 1, "maxWireVersion", 5, "setName", "rs", "logicalSessionTimeoutMinutes", 30}), true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Copied so that each server's responder answers with its own case's hello.
        const IBSONDocument hello = c.Hello;
        TScriptedServer server(
            {Answer([hello](const TRequest& request) { return CommandReply(request, hello); })});
        TMongoWire wire("db");
        // Set before Connect, with the hello, decides whether writes can be retried.
        wire.RetryWrites = c.RetryWrites;
        wire.Connect("127.0.0.1", server.Port());
        EXPECT_EQ(wire.RetryableWrites(), c.Expected);
    }
}

} // namespace
} // namespace corvessa
