// The cutting relay: one accepted client, messages framed by their length header.
#include "mongo/CuttingRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace corvessa::test {
namespace {

// Wire-protocol operation codes, read at offset 12 of the 16-byte message header. A kill-cursors
// message never gets a reply.
constexpr int32_t OpMsg = 2013;
constexpr int32_t OpKillCursors = 2007;
// The moreToCome bit of an OP_MSG's flag bits. When it is set, the sender expects no reply to that
// message.
constexpr uint32_t MoreToCome = 2;

// Loops because recv may return fewer bytes than asked for. A closed peer (0) or an error
// (negative) ends it with false, leaving data partly filled.
bool ReadAll(int socket, char* data, size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(socket, data, size, 0);
        if (got <= 0) return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// MSG_NOSIGNAL makes a write to a peer that has gone fail with an error instead of raising
// SIGPIPE, which would end the whole test process.
bool WriteAll(int socket, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Copies four bytes at `at` in host byte order, so any offset works without an alignment
// requirement. The caller keeps at + 4 within the message.
int32_t Int32At(const std::vector<char>& message, size_t at) {
    int32_t value;
    std::memcpy(&value, message.data() + at, 4);
    return value;
}

// One whole message (header included); false when the peer closed or sent a bad length.
bool ReadMessage(int socket, std::vector<char>& message) {
    // The first four bytes are the total length, header included. Below 16 cannot hold the header,
    // and above 64 MiB (67108864) is refused, so a garbled length cannot make resize allocate
    // without bound.
    message.resize(4);
    if (!ReadAll(socket, message.data(), 4)) return false;
    const int32_t length = Int32At(message, 0);
    if (length < 16 || length > 64 * 1024 * 1024) return false;
    message.resize(static_cast<size_t>(length));
    return ReadAll(socket, message.data() + 4, message.size() - 4);
}

bool ExpectsReply(const std::vector<char>& request) {
    // Only kill-cursors and an OP_MSG with moreToCome set go unanswered. Every other operation
    // waits for exactly one reply message.
    const int32_t opCode = Int32At(request, 12);
    if (opCode == OpKillCursors) return false;
    return opCode != OpMsg || (static_cast<uint32_t>(Int32At(request, 16)) & MoreToCome) == 0;
}

// The name of an OP_MSG's command: the first field of its body section; empty for other messages.
std::string CommandName(const std::vector<char>& request) {
    // 26 bytes is the smallest OP_MSG that can hold a name: header 16, flag bits 4, section kind
    // 1, document length 4, element type 1.
    if (request.size() < 26 || Int32At(request, 12) != OpMsg) return {};
    size_t at = 20; // after the header and the flag bits
    while (at + 5 <= request.size()) {
        const char kind = request[at];
        const int32_t size = Int32At(request, at + 1);
        if (kind == 0) {
            const size_t name = at + 6; // the section's kind, the document's length, the element's type
            if (name >= request.size()) return {};
            // The name runs to the first NUL. The search is bounded by the message, so a name
            // without a NUL gives the empty string.
            const void* end = std::memchr(request.data() + name, '\0', request.size() - name);
            return end == nullptr ? std::string() : std::string(request.data() + name, static_cast<const char*>(end));
        }
        // A kind-1 section's size counts itself but not its kind byte, so a size of 30 moves on 31
        // bytes. A size below 4 cannot hold even the size field and ends the search.
        if (size < 4) return {};
        at += 1 + static_cast<size_t>(size);
    }
    return {};
}

// Ends both directions and wakes a thread blocked on the socket; the handle is closed later.
void Shutdown(const std::atomic<int>& socket) {
    // Reads the atomic once, so the check and the shutdown call use the same handle.
    const int handle = socket;
    if (handle >= 0) ::shutdown(handle, SHUT_RDWR);
}

} // namespace

TCuttingRelay::TCuttingRelay(const std::string& host, int port) : Host_(host), UpstreamPort_(port) {
    // The address is left at port 0 on loopback, so the kernel chooses a free port. getsockname
    // then reads the chosen port back into address.
    Listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (Listener_ < 0 || ::bind(Listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(Listener_, 1) != 0 || ::getsockname(Listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("TCuttingRelay: cannot listen on a loopback port");
    Port_ = ntohs(address.sin_port);
    // The worker starts last, once the listener and Port_ are ready for it.
    Worker_ = std::thread([this] { Serve(); });
}

TCuttingRelay::~TCuttingRelay() {
    ::shutdown(Listener_, SHUT_RDWR);
    Shutdown(Client_);
    Shutdown(Upstream_);
    // Handles are closed only after the worker has joined, so it never uses a handle number the
    // system may already have handed out again.
    Worker_.join();
    for (const int handle : {Listener_, Client_.load(), Upstream_.load()})
        if (handle >= 0) ::close(handle);
}

void TCuttingRelay::Serve() {
    const int client = ::accept(Listener_, nullptr, nullptr);
    if (client < 0) return;
    // Published before the upstream connect, so the destructor can shut the client down while that
    // connect is under way.
    Client_ = client;
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(UpstreamPort_));
    ::inet_pton(AF_INET, Host_.c_str(), &address.sin_addr);
    // Stored even when socket failed; Shutdown and the destructor both skip negative handles.
    Upstream_ = upstream;
    if (upstream < 0 || ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Without an upstream connection the client is dropped at once.
        Shutdown(Client_);
        return;
    }
    std::vector<char> request;
    std::vector<char> reply;
    while (ReadMessage(client, request)) {
        // Budget_ counts the requests still to pass; at 0 the request just read is dropped
        // unanswered. With CutAfter(2), two requests go through and the third ends the relay. A
        // negative budget never reaches 0.
        if (Budget_ == 0) break;
        if (Budget_ > 0) --Budget_;
        // The name is worked out only when Watch is set. Each request is read whole before
        // anything is written, so a cut never leaves half a message upstream.
        const std::string command = Watch ? CommandName(request) : std::string();
        if (Watch && Watch(command, false)) break;
        if (!WriteAll(upstream, request.data(), request.size())) break;
        // Counted only once the whole request has been written upstream.
        ++Relayed_;
        // Nothing to wait for, so the loop goes straight to the client's next message.
        if (!ExpectsReply(request)) continue;
        if (!ReadMessage(upstream, reply)) break;
        if (Watch && Watch(command, true)) break;
        if (!WriteAll(client, reply.data(), reply.size())) break;
    }
    // Every way out of the loop drops both connections. The handles stay open until the destructor
    // closes them.
    Shutdown(Client_);
    Shutdown(Upstream_);
}

} // namespace corvessa::test
