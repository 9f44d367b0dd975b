// Fuzzes the reading of server replies (OP_MSG and OP_REPLY) through a real connection: a loopback
// peer answers the handshake properly and then answers the next request with the input's bytes, and
// the client runs a command, a checked command, a query with its cursor, an insert batch or a
// single-document get against it. Any reply either works or raises one of the client's own errors.
//
// Input: one control byte, then the reply's bytes. Control bits: 0 the server speaks OP_MSG (else
// only the legacy protocol); 1-3 the operation; 4 the reply's length field is set to its real
// length; 5 its responseTo is set to the request's ID.
#include "FuzzSupport.h"
#include "mongo/bsonDoc.h"
#include "mongo/mongoWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <optional>
#include <thread>
#include <utility>

using namespace corvessa;

namespace {

int Int32At(const char* bytes) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[i])) << (8 * i);
    return int32_t(value);
}

void PutInt32At(std::string& buffer, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) buffer[offset + i] = char(uint32_t(value) >> (8 * i));
}

bool ReadExactly(int fd, char* buffer, size_t size) {
    while (size > 0) {
        const ssize_t count = ::recv(fd, buffer, size, 0);
        if (count <= 0) return false;
        buffer += count;
        size -= size_t(count);
    }
    return true;
}

// Reads one request; its request ID, or nothing when the client closed the connection.
std::optional<int32_t> ReadRequest(int fd) {
    char header[16];
    if (!ReadExactly(fd, header, sizeof header)) return std::nullopt;
    const int32_t length = Int32At(header);
    if (length < 16 || length > 64 * 1024 * 1024) return std::nullopt;
    std::string rest(size_t(length) - 16, '\0');
    if (!ReadExactly(fd, rest.data(), rest.size())) return std::nullopt;
    return Int32At(header + 4);
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return;
        sent += size_t(count);
    }
}

// The OP_REPLY answering the handshake, telling the wire version the server speaks.
std::string HelloReply(int32_t responseTo, bool opMsg) {
    const std::string body =
        BuildBSON({"ok", 1.0, "isWritablePrimary", true, "maxWireVersion", opMsg ? 17 : 2, "maxBsonObjectSize",
                   16 * 1024 * 1024, "maxMessageSizeBytes", 48000000, "maxWriteBatchSize", 1000})
            ->ToBytes();
    std::string reply(36, '\0');
    PutInt32At(reply, 8, responseTo);
    PutInt32At(reply, 12, 1); // OP_REPLY
    PutInt32At(reply, 32, 1); // numberReturned
    reply += body;
    PutInt32At(reply, 0, int32_t(reply.size()));
    return reply;
}

class TLoopbackPeer {
public:
    TLoopbackPeer() {
        Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (Listener_ < 0 || ::bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(Listener_, 4) != 0 ||
            ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        Port = ntohs(address.sin_port);
    }

    ~TLoopbackPeer() { StopListening(); }
    TLoopbackPeer(const TLoopbackPeer&) = delete;
    TLoopbackPeer& operator=(const TLoopbackPeer&) = delete;

    // Serves one connection: the handshake, then the reply bytes to the next request; then it
    // stops sending and waits for the client to close. Then it listens no more, so that a client
    // connecting again is refused at once instead of waiting for a handshake nobody answers.
    void ServeOne(bool opMsg, std::string reply, bool fixLength, bool fixResponseTo) {
        const int fd = ::accept(Listener_, nullptr, nullptr);
        if (fd < 0) return;
        if (const auto hello = ReadRequest(fd)) {
            SendAll(fd, HelloReply(*hello, opMsg));
            if (const auto request = ReadRequest(fd)) {
                if (reply.size() >= 16) {
                    if (fixLength) PutInt32At(reply, 0, int32_t(reply.size()));
                    if (fixResponseTo) PutInt32At(reply, 8, *request);
                }
                SendAll(fd, reply);
            }
        }
        ::shutdown(fd, SHUT_WR);
        while (ReadRequest(fd)) {
        }
        ::close(fd);
        StopListening();
    }

    int Port = 0;

private:
    void StopListening() {
        if (Listener_ >= 0) ::close(std::exchange(Listener_, -1));
    }

    int Listener_ = -1;
};

void RunOperation(TMongoWire& wire, int operation) {
    switch (operation) {
    case 0: {
        const IBSONDocument reply = wire.RunCommand("test", BuildBSON({"ping", 1}));
        (void)IsReplyOk(*reply);
        (void)ReplyInteger(*reply, "code", 0);
        break;
    }
    case 1: (void)wire.Command(BuildBSON({"ping", 1})); break;
    case 2:
    case 3: {
        TMongoWireQuery query(wire);
        query.NumberToReturn = operation == 2 ? 0 : -5;
        query.Query("rows", BuildBSON({"n", 1}));
        const IBSONDocument document = NewBSON();
        for (int i = 0; i < 1000 && query.Next(document); ++i) {
        }
        break;
    }
    case 4:
    case 5: {
        TMongoInsertBatch batch(wire, "rows");
        for (int i = 0; i < 3; ++i) batch.Add(*BuildBSON({"n", i}));
        const TMongoInsertResult result = batch.Send(operation == 5 ? 1 : 0);
        FUZZ_CHECK(result.Processed <= 3);
        for (const TMongoWriteError& error : result.WriteErrors) FUZZ_CHECK(error.Index >= 0 && error.Index < 3);
        break;
    }
    case 6: wire.Insert("rows", BuildBSON({"n", 1})); break;
    default: (void)wire.Get("rows", BuildBSON({"n", 1})); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TLoopbackPeer peer; // one per input: a connection left waiting never reaches the next one
    if (size < 1) return 0;
    const uint8_t control = data[0];
    const bool opMsg = control & 1;
    const int operation = (control >> 1) & 7;
    std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    std::thread server([&] { peer.ServeOne(opMsg, reply, control & 16, control & 32); });
    {
        TMongoWire wire("test");
        wire.ConnectTimeoutMs = 5000;
        wire.ReadTimeoutMs = 5000;
        try {
            wire.Connect("127.0.0.1", peer.Port);
            FUZZ_CHECK(wire.UsesOpMsg() == opMsg);
            RunOperation(wire, operation);
        } catch (const EMongoException&) {
        } catch (const EBSONException&) {
        } catch (const ETcpSocketError&) {
        }
    }
    server.join();
    return 0;
}
