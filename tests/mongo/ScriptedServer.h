// A scripted one-connection MongoDB server on the loopback for wire tests: it answers the requests
// of one client in turn with the answers its responders make (a handshake reply, a command reply,
// broken bytes, a closed connection), records every request, and the messages it sends built from
// documents or raw bytes.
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
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvessa::test {

struct TRequest {
    int32_t RequestID = 0;
    int32_t OpCode = 0;
    std::string Bytes;
};

int32_t Int32At(const std::string& bytes, size_t offset);
void PutInt32(std::string& bytes, int32_t value);
// A message header with the given length, responseTo and opcode.
std::string Header(int32_t length, int32_t responseTo, int32_t opCode);
// An OP_REPLY holding the one document.
std::string OpReplyWith(int32_t responseTo, const IBSONDocument& document);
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

    bool Send(int client, const TAnswer& answer) {
        if (answer.TrickleMs <= 0)
            return answer.Bytes.empty() || ::send(client, answer.Bytes.data(), answer.Bytes.size(), MSG_NOSIGNAL) >= 0;
        for (const char byte : answer.Bytes) {
            if (Stop_ || ::send(client, &byte, 1, MSG_NOSIGNAL) < 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.TrickleMs));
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
            if (!Send(client, answer)) break;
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

// Answers the handshake as a server of that wire version with small limits (maxBsonObjectSize 1000,
// maxMessageSizeBytes 5000, maxWriteBatchSize 3).
TScriptedServer::TResponder Hello(int maxWireVersion);
// Sends the bytes made for the request.
TScriptedServer::TResponder Answer(std::function<std::string(const TRequest&)> make);
// Sends the bytes and closes the connection.
TScriptedServer::TResponder AnswerAndClose(std::function<std::string(const TRequest&)> make);

} // namespace corvessa::test
