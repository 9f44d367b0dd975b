// The wire's framing and failure handling against a scripted one-connection server on the loopback:
// request IDs and opcodes, broken and oversized replies, a peer that closes or never answers,
// connection failures, IPv6, and logout only for servers that still have it.
#include "mongo/mongoAuth.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvessa {
namespace {

struct TRequest {
    int32_t RequestID = 0;
    int32_t OpCode = 0;
    std::string Bytes;
};

int32_t Int32At(const std::string& bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void PutInt32(std::string& bytes, int32_t value) {
    bytes.append(reinterpret_cast<const char*>(&value), 4);
}

std::string Header(int32_t length, int32_t responseTo, int32_t opCode) {
    std::string bytes;
    PutInt32(bytes, length);
    PutInt32(bytes, 999000);
    PutInt32(bytes, responseTo);
    PutInt32(bytes, opCode);
    return bytes;
}

std::string OpReplyWith(int32_t responseTo, const IBSONDocument& document) {
    const std::string body = document->ToBytes();
    std::string bytes = Header(int32_t(36 + body.size()), responseTo, 1);
    PutInt32(bytes, 0);
    bytes.append(8, '\0'); // cursor ID
    PutInt32(bytes, 0);
    PutInt32(bytes, 1);
    return bytes + body;
}

std::string OpMsgWith(int32_t responseTo, const IBSONDocument& document) {
    const std::string body = document->ToBytes();
    std::string bytes = Header(int32_t(21 + body.size()), responseTo, 2013);
    PutInt32(bytes, 0);
    bytes.push_back('\0');
    return bytes + body;
}

// What the scripted server does with one request: send bytes, then maybe close the connection.
struct TAnswer {
    std::string Bytes;
    bool Close = false;
};

// Accepts one connection and answers its requests in turn with the responders' answers. Requests
// beyond the responders get no answer.
class TScriptedServer {
public:
    using TResponder = std::function<TAnswer(const TRequest&)>;

    explicit TScriptedServer(std::vector<TResponder> responders, int family = AF_INET)
        : Responders_(std::move(responders)) {
        Listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (Listener_ < 0) return;
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        }
        if (::bind(Listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(Listener_, 4) != 0) {
            ::close(Listener_);
            Listener_ = -1;
            return;
        }
        ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &length);
        Port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        Thread_ = std::thread([this] { Serve(); });
    }

    ~TScriptedServer() {
        Stop_ = true;
        if (Thread_.joinable()) Thread_.join();
        if (Listener_ >= 0) ::close(Listener_);
    }

    bool Listening() const { return Listener_ >= 0; }
    int Port() const { return Port_; }
    std::vector<TRequest> Requests() {
        std::lock_guard lock(Mutex_);
        return Requests_;
    }

private:
    // Waits until the descriptor is readable or the server is stopped.
    bool WaitReadable(int handle) {
        while (!Stop_) {
            pollfd wait{handle, POLLIN, 0};
            if (::poll(&wait, 1, 50) > 0) return true;
        }
        return false;
    }

    bool ReadExactly(int handle, char* buffer, size_t size) {
        while (size > 0) {
            if (!WaitReadable(handle)) return false;
            const ssize_t count = ::recv(handle, buffer, size, 0);
            if (count <= 0) return false;
            buffer += count;
            size -= size_t(count);
        }
        return true;
    }

    void Serve() {
        if (!WaitReadable(Listener_)) return;
        const int client = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        for (size_t index = 0;; ++index) {
            char header[16];
            if (!ReadExactly(client, header, 16)) break;
            TRequest request;
            request.Bytes.assign(header, 16);
            const int32_t length = Int32At(request.Bytes, 0);
            request.Bytes.resize(size_t(length));
            if (!ReadExactly(client, request.Bytes.data() + 16, size_t(length) - 16)) break;
            request.RequestID = Int32At(request.Bytes, 4);
            request.OpCode = Int32At(request.Bytes, 12);
            {
                std::lock_guard lock(Mutex_);
                Requests_.push_back(request);
            }
            if (index >= Responders_.size()) continue;
            const TAnswer answer = Responders_[index](request);
            if (!answer.Bytes.empty() && ::send(client, answer.Bytes.data(), answer.Bytes.size(), MSG_NOSIGNAL) < 0)
                break;
            if (answer.Close) break;
        }
        ::close(client);
    }

    std::vector<TResponder> Responders_;
    int Listener_ = -1;
    int Port_ = 0;
    std::atomic<bool> Stop_{false};
    std::thread Thread_;
    std::mutex Mutex_;
    std::vector<TRequest> Requests_;
};

TScriptedServer::TResponder Hello(int maxWireVersion) {
    return [maxWireVersion](const TRequest& request) {
        return TAnswer{OpReplyWith(request.RequestID,
                           BuildBSON({"ok", 1.0, "isWritablePrimary", true, "maxWireVersion", maxWireVersion,
                                      "maxBsonObjectSize", 1000, "maxMessageSizeBytes", 5000, "maxWriteBatchSize", 3}))};
    };
}

TScriptedServer::TResponder Answer(std::function<std::string(const TRequest&)> make) {
    return [make](const TRequest& request) { return TAnswer{make(request)}; };
}

// Sends the bytes and closes the connection.
TScriptedServer::TResponder AnswerAndClose(std::function<std::string(const TRequest&)> make) {
    return [make](const TRequest& request) { return TAnswer{make(request), true}; };
}

TEST(WireProtocol, HandshakeGoesAsOpQueryThenCommandsAsOpMsgWithDatabase) {
    TScriptedServer server({Hello(17), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1})); })});
    TMongoWire wire("appdb");
    wire.Connect("127.0.0.1", server.Port());
    EXPECT_EQ(wire.MaxWireVersion(), 17);
    EXPECT_EQ(wire.MaxBsonObjectSize(), 1000);
    EXPECT_EQ(wire.MaxMessageSizeBytes(), 5000);
    EXPECT_EQ(wire.MaxWriteBatchSize(), 3);
    const IBSONDocument reply = wire.Command(BuildBSON({"count", "c"}));
    EXPECT_TRUE(IsReplyOk(*reply));
    wire.Disconnect();

    const std::vector<TRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].RequestID, 1);
    EXPECT_EQ(requests[0].OpCode, 2004);
    EXPECT_EQ(std::string(requests[0].Bytes.data() + 20), "admin.$cmd");
    EXPECT_EQ(requests[1].RequestID, 2);
    EXPECT_EQ(requests[1].OpCode, 2013);
    EXPECT_EQ(Int32At(requests[1].Bytes, 16), 0) << "flag bits";
    EXPECT_EQ(requests[1].Bytes[20], '\0') << "body section";
    TBSONDocument body;
    body.Load(requests[1].Bytes.data() + 21, requests[1].Bytes.size() - 21);
    EXPECT_EQ(body.Item("count").AsString(), "c");
    EXPECT_EQ(body.Item("$db").AsString(), "appdb");
    EXPECT_EQ(body.Elements().back().Key, "$db");
}

TEST(WireProtocol, InsertBatchKeepsToTheReportedLimitsAndUsesADocumentSequence) {
    TScriptedServer server({Hello(17), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1, "n", 3})); })});
    TMongoWire wire("appdb");
    wire.Connect("127.0.0.1", server.Port());
    TMongoInsertBatch batch(wire, "rows");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(batch.Add(*BuildBSON({"_id", i})));
    EXPECT_FALSE(batch.Add(*BuildBSON({"_id", 3}))) << "maxWriteBatchSize is 3";
    EXPECT_EQ(batch.Count(), 3u);
    const TMongoInsertResult result = batch.Send();
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.Inserted, 3);

    // A document above maxBsonObjectSize (1000) is refused before anything is sent.
    try {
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
    EXPECT_TRUE(body.Item("ordered").AsBool());
    EXPECT_FALSE(body.Has("documents"));
    size_t pos = 21 + bodySize;
    ASSERT_EQ(message[pos], '\x01') << "document sequence section";
    EXPECT_EQ(size_t(Int32At(message, pos + 1)), message.size() - pos - 1);
    EXPECT_EQ(std::string(message.data() + pos + 5), "documents");
    pos += 5 + 10;
    for (int i = 0; i < 3; ++i) {
        TBSONDocument document;
        pos += document.Load(message.data() + pos, message.size() - pos);
        EXPECT_EQ(document.Item("_id").AsInt64(), i);
    }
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
        EXPECT_FALSE(wire.Connected()) << c.Name;
        try {
            wire.Command(BuildBSON({"ping", 1}));
            ADD_FAILURE() << c.Name << ": the dropped connection still sends";
        } catch (const EMongoNotConnected& error) {
            EXPECT_STREQ(error.what(), "MongoWire: not connected");
        }
    }
}

TEST(WireProtocol, ReplyWithoutOkIsAFailure) {
    TScriptedServer server({Hello(17), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"x", 1})); }),
                            Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1.0})); })});
    TMongoWire wire("db");
    wire.Connect("127.0.0.1", server.Port());
    try {
        wire.Command(BuildBSON({"noOk", 1}));
        FAIL();
    } catch (const EMongoCommandError& error) {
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

TEST(WireProtocol, ConnectionFailuresCarryTheSystemsText) {
    int freePort;
    {
        TScriptedServer closed({});
        freePort = closed.Port();
    }
    TMongoWire wire("db");
    try {
        wire.Connect("127.0.0.1", freePort);
        FAIL();
    } catch (const ETcpSocketError& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(ECONNREFUSED)), std::string::npos) << error.what();
        EXPECT_EQ(error.ErrorCode, ECONNREFUSED);
    }
    try {
        wire.Connect("no-such-host.invalid", 27017);
        FAIL();
    } catch (const ETcpSocketError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Cannot resolve host \"no-such-host.invalid\"", 0), 0u) << error.what();
    }
    try {
        wire.Command(BuildBSON({"ping", 1}));
        FAIL();
    } catch (const EMongoNotConnected& error) {
        EXPECT_STREQ(error.what(), "MongoWire: not connected");
    }
}

TEST(WireProtocol, IPv6Loopback) {
    for (const char* host : {"::1", "[::1]"}) {
        TScriptedServer server({Hello(17), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1})); })},
                               AF_INET6);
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
    for (const Case& c : {Case{12, 1}, Case{13, 0}, Case{21, 0}}) {
        TScriptedServer server({Hello(c.WireVersion), Answer([](const TRequest& r) { return OpMsgWith(r.RequestID, BuildBSON({"ok", 1})); })});
        TMongoWire wire("db");
        wire.Connect("127.0.0.1", server.Port());
        Logout(wire);
        wire.Disconnect();
        const std::vector<TRequest> requests = server.Requests();
        EXPECT_EQ(requests.size() - 1, c.RequestsAfterHandshake) << "wire version " << c.WireVersion;
    }
}

} // namespace
} // namespace corvessa
