// The scripted MongoDB server on the loopback that tests use wherever a server has to misbehave on
// purpose or be one that no real server here can be (an old wire version, a replica set member).
// It answers either the requests of one connection in turn with the answers its responders make (a
// handshake reply, a command reply, broken bytes, a closed connection), or every request of every
// connection with the responder a script makes for each connection (see ScriptedPeers.h). It records
// every request, parsed, and builds the messages it sends from documents or raw bytes.
#pragma once

#include "mongo/bsonDoc.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvessa::test {

constexpr int32_t OpReply = 1;
constexpr int32_t OpQuery = 2004;
constexpr int32_t OpGetMore = 2005;
constexpr int32_t OpKillCursors = 2007;
constexpr int32_t OpCompressed = 2012;
constexpr int32_t OpMsg = 2013;

struct TRequest {
    int32_t RequestID = 0;
    int32_t OpCode = 0; // of the message itself, also when it came wrapped in OP_COMPRESSED
    std::string Bytes;  // the message as it was before compression
    // A request that came as OP_COMPRESSED: its compressor ID and length on the wire (-1 and the
    // length of Bytes for one that came as it is).
    int CompressorId = -1;
    size_t WireLength = 0;
    // Read from the bytes where the opcode has them. Command: the body of an OP_MSG with its
    // document sequences folded in as arrays, or the query document of an OP_QUERY (null when the
    // bytes do not parse). Namespace: the full collection name of OP_QUERY and OP_GET_MORE.
    IBSONDocument Command;
    std::string Namespace;
    int32_t NumberToSkip = 0;
    int32_t NumberToReturn = 0;
    std::vector<int64_t> CursorIDs; // OP_GET_MORE: its cursor; OP_KILL_CURSORS: the cursors killed

    // The first key of the command ("" without one).
    std::string CommandName() const;
    // Whether the request runs a command: an OP_MSG, or an OP_QUERY on a "$cmd" namespace.
    bool IsCommand() const;
};

// Fills the parsed parts of a request from its bytes.
void ParseRequest(TRequest& request);
// An OP_COMPRESSED request or reply unwrapped into the message it carries (through the compression
// libraries themselves); raises std::runtime_error for bytes that do not decompress.
std::string Uncompressed(const std::string& compressed);
// The message wrapped in OP_COMPRESSED with that compressor (1 snappy, 2 zlib, 3 zstd).
std::string Compressed(const std::string& message, uint8_t compressorId);

int32_t Int32At(const std::string& bytes, size_t offset);
void PutInt32(std::string& bytes, int32_t value);
// A message header with the given length, responseTo and opcode.
std::string Header(int32_t length, int32_t responseTo, int32_t opCode);
// An OP_REPLY holding the one document.
std::string OpReplyWith(int32_t responseTo, const IBSONDocument& document);
// An OP_REPLY holding the documents, with the cursor ID and response flags.
std::string OpReplyWith(int32_t responseTo, const std::vector<IBSONDocument>& documents, int64_t cursorID,
                        int32_t flags = 0);
// The reply to a command in the protocol of its request: OP_REPLY to OP_QUERY, OP_MSG to OP_MSG.
std::string CommandReply(const TRequest& request, const IBSONDocument& document);
// An OP_MSG whose body section is the given bytes, whole or not.
std::string OpMsgWithBody(int32_t responseTo, const std::string& body);
// An OP_MSG whose body section is the document.
std::string OpMsgWith(int32_t responseTo, const IBSONDocument& document);

// What the scripted server does with one request: send bytes (all at once, or one byte every
// TrickleMs milliseconds), then maybe close the connection.
struct TAnswer {
    std::string Bytes;
    bool Close = false;
    int TrickleMs = 0;
};

// Either accepts one connection and answers its requests in turn with the responders' answers
// (requests beyond the responders get no answer), or accepts every connection and answers each of
// its requests with the responder the script made for it.
class TScriptedServer {
public:
    using TResponder = std::function<TAnswer(const TRequest&)>;
    // Makes the responder of each connection.
    struct TConnectionScript {
        explicit TConnectionScript(std::function<TResponder()> makeResponder)
            : MakeResponder(std::move(makeResponder)) {}
        std::function<TResponder()> MakeResponder;
    };

    explicit TScriptedServer(std::vector<TResponder> responders, int family = AF_INET)
        : Responders_(std::move(responders)) {
        Listen(family, [this] { Serve(); });
    }

    explicit TScriptedServer(TConnectionScript script, int family = AF_INET) : Script_(std::move(script)) {
        Listen(family, [this] { ServeEveryConnection(); });
    }

    // Listens on a Unix domain socket at the path (removed again when the server goes).
    TScriptedServer(TConnectionScript script, const std::string& unixSocketPath)
        : Script_(std::move(script)), UnixSocketPath_(unixSocketPath) {
        Listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (Listener_ < 0 || unixSocketPath.size() >= sizeof address.sun_path) return;
        unixSocketPath.copy(address.sun_path, unixSocketPath.size());
        ::unlink(unixSocketPath.c_str());
        if (::bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(Listener_, 4) != 0) {
            ::close(Listener_);
            Listener_ = -1;
            return;
        }
        Thread_ = std::thread([this] { ServeEveryConnection(); });
    }

    ~TScriptedServer() {
        Stop_ = true;
        if (Thread_.joinable()) Thread_.join();
        for (std::thread& connection : Connections_)
            connection.join();
        if (Listener_ >= 0) ::close(Listener_);
        if (!UnixSocketPath_.empty()) ::unlink(UnixSocketPath_.c_str());
    }

    bool Listening() const { return Listener_ >= 0; }
    int Port() const { return Port_; }
    // "127.0.0.1:port"
    std::string Address() const { return "127.0.0.1:" + std::to_string(Port_); }
    std::vector<TRequest> Requests() {
        std::lock_guard lock(Mutex_);
        return Requests_;
    }

private:
    void Listen(int family, std::function<void()> serve) {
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
        Thread_ = std::thread(std::move(serve));
    }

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

    bool Send(int client, const TAnswer& answer) {
        if (answer.TrickleMs <= 0)
            return answer.Bytes.empty() || ::send(client, answer.Bytes.data(), answer.Bytes.size(), MSG_NOSIGNAL) >= 0;
        for (const char byte : answer.Bytes) {
            if (Stop_ || ::send(client, &byte, 1, MSG_NOSIGNAL) < 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.TrickleMs));
        }
        return true;
    }

    // Reads the next request of the client and records it; false when the client has gone.
    bool Receive(int client, TRequest& request) {
        request = TRequest{};
        char header[16];
        if (!ReadExactly(client, header, 16)) return false;
        request.Bytes.assign(header, 16);
        const int32_t length = Int32At(request.Bytes, 0);
        if (length < 16) return false;
        request.Bytes.resize(size_t(length));
        if (!ReadExactly(client, request.Bytes.data() + 16, size_t(length) - 16)) return false;
        request.RequestID = Int32At(request.Bytes, 4);
        request.WireLength = request.Bytes.size();
        if (Int32At(request.Bytes, 12) == OpCompressed) {
            request.CompressorId = uint8_t(request.Bytes[24]);
            try {
                request.Bytes = Uncompressed(request.Bytes);
            } catch (const std::exception&) {
                return false; // the connection is dropped, as a server does
            }
        }
        request.OpCode = Int32At(request.Bytes, 12);
        ParseRequest(request);
        std::lock_guard lock(Mutex_);
        Requests_.push_back(request);
        return true;
    }

    void Serve() {
        if (!WaitReadable(Listener_)) return;
        const int client = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        TRequest request;
        for (size_t index = 0; Receive(client, request); ++index) {
            if (index >= Responders_.size()) continue;
            const TAnswer answer = Responders_[index](request);
            if (!Send(client, answer) || answer.Close) break;
        }
        ::close(client);
    }

    void ServeEveryConnection() {
        while (WaitReadable(Listener_)) {
            const int client = ::accept4(Listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            Connections_.emplace_back([this, client, respond = Script_.MakeResponder()] {
                TRequest request;
                while (Receive(client, request)) {
                    const TAnswer answer = respond(request);
                    if (!Send(client, answer) || answer.Close) break;
                }
                ::close(client);
            });
        }
    }

    std::vector<TResponder> Responders_;
    TConnectionScript Script_{nullptr};
    std::string UnixSocketPath_;
    std::vector<std::thread> Connections_;
    int Listener_ = -1;
    int Port_ = 0;
    std::atomic<bool> Stop_{false};
    std::thread Thread_;
    std::mutex Mutex_;
    std::vector<TRequest> Requests_;
};

// Answers the handshake as a server of that wire version with small limits (maxBsonObjectSize 1000,
// maxMessageSizeBytes 5000, maxWriteBatchSize 3).
TScriptedServer::TResponder Hello(int maxWireVersion);
// Sends the bytes made for the request.
TScriptedServer::TResponder Answer(std::function<std::string(const TRequest&)> make);
// Sends the bytes and closes the connection.
TScriptedServer::TResponder AnswerAndClose(std::function<std::string(const TRequest&)> make);

} // namespace corvessa::test
