// Client socket over POSIX sockets (TCP or a Unix domain socket), with time-outs through poll and
// SO_RCVTIMEO, and TLS through OpenSSL with the peer's certificate and host name verified and,
// when one is given, this client's certificate shown.
#include "mongo/simpleSock.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvessa {

namespace {

// strerror_r is used in the form that returns a char pointer, which may point into buffer or at a
// static text. Either way the text is copied into the returned std::string before buffer goes out
// of scope.
std::string SystemText(int errorCode) {
    char buffer[256];
    return strerror_r(errorCode, buffer, sizeof buffer);
}

// Takes the oldest OpenSSL error off its queue as text and clears the rest.
std::string TakeTlsErrorText() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    // An empty queue gives code 0, for which OpenSSL has no text, so a fixed phrase is returned
    // instead.
    if (code == 0) return "unknown TLS error";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

bool IsNumericAddress(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// A TLS write on a peer that has gone must not end the process with SIGPIPE; this blocks the
// signal for the calling thread while OpenSSL writes and discards one it caused.
class TSigPipeGuard {
public:
    TSigPipeGuard() {
        sigset_t pipeSet;
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE already pending before the write belongs to someone else. The destructor then
        // drains nothing, and that signal is delivered once the old mask is back.
        WasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeSet, &OldMask_);
    }
    ~TSigPipeGuard() {
        if (!WasPending_) {
            sigset_t pipeSet;
            sigemptyset(&pipeSet);
            sigaddset(&pipeSet, SIGPIPE);
            const timespec noWait{0, 0};
            // With a zero wait, sigtimedwait takes a pending SIGPIPE without blocking. Once none
            // is left it fails and the loop ends. Only then is the mask restored, so a SIGPIPE
            // raised by the write is never delivered.
            while (sigtimedwait(&pipeSet, nullptr, &noWait) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &OldMask_, nullptr);
    }

private:
    sigset_t OldMask_;
    bool WasPending_ = false;
};

void SetTimeoutOption(int handle, int option, int timeoutMs) {
    // Splits milliseconds into seconds and microseconds: 2500 gives 2 s and 500000 µs. Zero gives
    // an all-zero timeval, which these socket options read as no time-out.
    timeval value{};
    value.tv_sec = timeoutMs / 1000;
    value.tv_usec = (timeoutMs % 1000) * 1000;
    ::setsockopt(handle, SOL_SOCKET, option, &value, sizeof value);
}

// Connects a non-blocking socket within the time left; returns 0 or the errno of the failure.
int ConnectWithin(int handle, const sockaddr* address, socklen_t length, int timeoutMs) {
    // The socket is non-blocking only during the connect, so that poll can bound the wait. The
    // original flags are put back before returning, which leaves later reads and writes blocking
    // under SO_RCVTIMEO and SO_SNDTIMEO.
    const int flags = ::fcntl(handle, F_GETFL, 0);
    ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(handle, address, length) == 0 ? 0 : errno;
    if (result == EINPROGRESS) {
        pollfd waitFor{handle, POLLOUT, 0};
        int ready;
        do {
            // A time-out of 0 or less becomes -1, which makes poll wait without limit. An
            // interrupted poll is started again with the same time-out.
            ready = ::poll(&waitFor, 1, timeoutMs > 0 ? timeoutMs : -1);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            result = ETIMEDOUT;
        } else if (ready < 0) {
            result = errno;
        } else {
            // Once the socket is writable, SO_ERROR holds the outcome of the asynchronous connect:
            // 0 when connected, otherwise the errno it failed with, such as ECONNREFUSED.
            socklen_t size = sizeof result;
            if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &result, &size) != 0) result = errno;
        }
    }
    ::fcntl(handle, F_SETFL, flags);
    return result;
}

// Hands OpenSSL the password of an encrypted private key.
int KeyPassword(char* buffer, int size, int /*writing*/, void* password) {
    const std::string& text = *static_cast<const std::string*>(password);
    // The user data is the address of TTlsSettings::CertificateKeyFilePassword. A password longer
    // than OpenSSL's buffer is refused with -1 rather than cut. Otherwise it is copied without a
    // terminating zero, and the returned length tells OpenSSL where it ends.
    if (text.size() > size_t(size)) return -1;
    text.copy(buffer, text.size());
    return int(text.size());
}

} // namespace

bool IsUnixSocketPath(const std::string& host) {
    constexpr std::string_view suffix = ".sock";
    // The host must hold a "/" and end in ".sock" in any letter case. "/tmp/mongodb-27017.sock"
    // and "/run/X.SOCK" qualify; "db.sock" (no slash) and "/tmp/db.socket" do not.
    if (host.find('/') == std::string::npos || host.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(host[host.size() - suffix.size() + i])) != suffix[i])
            return false;
    return true;
}

TTcpSocket::~TTcpSocket() {
    // Disconnect rather than Close, so that a live TLS session still sends its close notification
    // before the handle is freed.
    Disconnect();
}

void TTcpSocket::Connect(const std::string& host, int port) {
    // Any earlier connection is ended first, so one object can be connected again.
    Disconnect();
    if (IsUnixSocketPath(host)) {
        ConnectUnixSocket(host);
        return;
    }
    std::string name = host;
    // A bracketed IPv6 literal loses its brackets for the resolver: "[::1]" becomes "::1".
    // PeerName_ puts them back for messages, giving "[::1]:27017"; a plain name gives "db1:27017".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    PeerName_ = (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" + std::to_string(port);
    if (port <= 0 || port > 65535) throw ETcpSocketError(EINVAL, "Invalid port " + std::to_string(port));

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV skips a service lookup for the decimal port, and AI_NUMERICHOST keeps a
    // numeric address away from name resolution.
    hints.ai_flags = AI_NUMERICSERV | (IsNumericAddress(name) ? AI_NUMERICHOST : 0);
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(port);
    // A null node without AI_PASSIVE makes getaddrinfo return loopback addresses; this is how an
    // empty host means this machine.
    const int lookup = ::getaddrinfo(name.empty() ? nullptr : name.c_str(), service.c_str(), &hints, &addresses);
    if (lookup != 0) {
        // Only EAI_SYSTEM carries an errno. Other resolver failures get ErrorCode 0 and the
        // resolver's own text.
        const int errorCode = lookup == EAI_SYSTEM ? errno : 0;
        throw ETcpSocketError(errorCode, "Cannot resolve host \"" + name + "\": " +
                                             (lookup == EAI_SYSTEM ? SystemText(errno) : gai_strerror(lookup)));
    }

    // Try every address in the resolver's order until one accepts, all within the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnectTimeoutMs);
    // Reported only when the loop tries no address at all.
    int lastError = ECONNREFUSED;
    for (addrinfo* address = addresses; address && Handle_ < 0; address = address->ai_next) {
        int timeLeft = 0;
        if (ConnectTimeoutMs > 0) {
            // Each address gets only what is left of the one deadline. With 30000 ms and a first
            // address that times out after 25000 ms, the second gets about 5000 ms. With
            // ConnectTimeoutMs 0, timeLeft stays 0 and every attempt waits without limit.
            timeLeft = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count());
            if (timeLeft <= 0) {
                lastError = ETIMEDOUT;
                break;
            }
        }
        const int handle = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (handle < 0) {
            lastError = errno;
            continue;
        }
        // A failed attempt's socket is closed before the next address is tried. Its error replaces
        // lastError, so the error reported is that of the last address tried.
        lastError = ConnectWithin(handle, address->ai_addr, address->ai_addrlen, timeLeft);
        if (lastError == 0) Handle_ = handle;
        else ::close(handle);
    }
    ::freeaddrinfo(addresses);
    if (Handle_ < 0) {
        if (lastError == ETIMEDOUT)
            throw ETcpSocketError(ETIMEDOUT, "Connecting to " + PeerName_ + " timed out after " +
                                                 std::to_string(ConnectTimeoutMs) + " ms");
        throw ETcpSocketError(lastError, SystemText(lastError) + " (connecting to " + PeerName_ + ")");
    }
    // The host without brackets is used for SNI and the certificate checks. ApplyReadTimeout then
    // replaces the handshake's connect time-out with the read time-out, for plain and TLS
    // connections alike.
    if (Tls.Enabled) StartTls(name);
    ApplyReadTimeout();
}

void TTcpSocket::ConnectUnixSocket(const std::string& path) {
    PeerName_ = path;
    if (Tls.Enabled)
        throw ETcpSocketError(EINVAL, "TLS is not used over the Unix domain socket " + path +
                                          "; switch TLS off for it");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, which the zero-initialised address supplies.
    // The longest usable path is therefore one byte shorter than the field.
    if (path.size() >= sizeof address.sun_path)
        throw ETcpSocketError(ENAMETOOLONG, "The Unix domain socket path " + path + " is longer than " +
                                                std::to_string(sizeof address.sun_path - 1) + " bytes");
    path.copy(address.sun_path, path.size());
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0) throw ETcpSocketError(errno, SystemText(errno) + " (connecting to " + path + ")");
    const int error =
        ConnectWithin(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address, ConnectTimeoutMs);
    if (error != 0) {
        ::close(handle);
        throw ETcpSocketError(error, SystemText(error) + " (connecting to " + path + ")");
    }
    Handle_ = handle;
    ApplyReadTimeout();
}

void TTcpSocket::LoadClientCertificate() {
    const std::string& file = Tls.CertificateKeyFile;
    // The password callback and its data must be on the context before the key is loaded, because
    // loading an encrypted key calls the callback.
    SSL_CTX_set_default_passwd_cb(TlsContext_, KeyPassword);
    SSL_CTX_set_default_passwd_cb_userdata(TlsContext_, &Tls.CertificateKeyFilePassword);
    // One PEM file holds both: the chain comes from its certificates and the key from its
    // private-key block.
    if (SSL_CTX_use_certificate_chain_file(TlsContext_, file.c_str()) != 1)
        FailTls("Cannot load the client certificate from \"" + file + "\"");
    if (SSL_CTX_use_PrivateKey_file(TlsContext_, file.c_str(), SSL_FILETYPE_PEM) != 1)
        FailTls("Cannot load the private key of the client certificate from \"" + file +
                "\" (a key protected by a password needs tlsCertificateKeyFilePassword)");
    // Confirms the key belongs to the loaded certificate. Each failure here goes through FailTls,
    // which closes the socket and throws.
    if (SSL_CTX_check_private_key(TlsContext_) != 1)
        FailTls("The private key in \"" + file + "\" does not belong to its certificate");
}

void TTcpSocket::StartTls(const std::string& host) {
    TlsContext_ = SSL_CTX_new(TLS_client_method());
    if (!TlsContext_) FailTls("TLS set-up failed");
    // TLS 1.2 is the lowest version accepted. SSL_OP_IGNORE_UNEXPECTED_EOF makes a peer that
    // closes without a close notification end reads as SSL_ERROR_ZERO_RETURN, which ReceiveBuf
    // returns as 0, instead of as an error.
    SSL_CTX_set_min_proto_version(TlsContext_, TLS1_2_VERSION);
    SSL_CTX_set_options(TlsContext_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!Tls.AllowInvalidCertificates) {
        // With AllowInvalidCertificates, no verify mode is set and no CA store is loaded, so the
        // client default of not verifying applies.
        SSL_CTX_set_verify(TlsContext_, SSL_VERIFY_PEER, nullptr);
        const int loaded = Tls.CAFile.empty()
                               ? SSL_CTX_set_default_verify_paths(TlsContext_)
                               : SSL_CTX_load_verify_locations(TlsContext_, Tls.CAFile.c_str(), nullptr);
        if (loaded != 1) FailTls("Cannot load the CA file \"" + Tls.CAFile + "\"");
    }
    if (!Tls.CertificateKeyFile.empty()) LoadClientCertificate();
    TlsSession_ = SSL_new(TlsContext_);
    if (!TlsSession_ || SSL_set_fd(TlsSession_, Handle_) != 1) FailTls("TLS set-up failed");
    // A numeric host is checked against the certificate's IP addresses and gets no SNI, because
    // SNI carries only host names. A name always gets SNI, and a host-name check only when
    // verifying. An empty host gets neither.
    if (IsNumericAddress(host)) {
        if (!Tls.AllowInvalidCertificates)
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(TlsSession_), host.c_str());
    } else if (!host.empty()) {
        SSL_set_tlsext_host_name(TlsSession_, host.c_str());
        if (!Tls.AllowInvalidCertificates) SSL_set1_host(TlsSession_, host.c_str());
    }
    // The handshake is part of connecting: it gets the connect time-out.
    SetTimeoutOption(Handle_, SO_RCVTIMEO, ConnectTimeoutMs);
    // With these time-outs on a blocking socket, a stalled handshake returns EAGAIN from the read
    // or write. SSL_connect reports that as SSL_ERROR_WANT_READ or SSL_ERROR_WANT_WRITE.
    SetTimeoutOption(Handle_, SO_SNDTIMEO, ConnectTimeoutMs);
    int result;
    {
        TSigPipeGuard guard;
        result = SSL_connect(TlsSession_);
    }
    if (result != 1) {
        // The verify result, the error code and errno are all taken before ERR_clear_error or any
        // other call can change them.
        const long verified = SSL_get_verify_result(TlsSession_);
        const int error = SSL_get_error(TlsSession_, result);
        const int savedErrno = errno;
        std::string reason;
        // The order picks the most specific reason: a failed certificate check first, then a
        // time-out, then a system error or closed connection when OpenSSL queued nothing, and
        // OpenSSL's own text last.
        if (verified != X509_V_OK) {
            ERR_clear_error();
            reason = std::string("certificate verify failed: ") + X509_verify_cert_error_string(verified);
        } else if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            reason = "timed out after " + std::to_string(ConnectTimeoutMs) + " ms";
        } else if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            // SSL_ERROR_SYSCALL with errno 0 means the socket reached end of file during the
            // handshake.
            reason = savedErrno ? SystemText(savedErrno) : "the server closed the connection";
        } else {
            reason = TakeTlsErrorText();
        }
        // Close rather than Disconnect, since no established session exists to announce an end on.
        Close();
        throw ETcpSocketError(0, "TLS handshake with " + PeerName_ + " failed: " + reason);
    }
}

void TTcpSocket::ApplyReadTimeout() {
    // Sends also use the read time-out. Both stay in force until a read deadline or the next
    // connect changes them.
    SetTimeoutOption(Handle_, SO_RCVTIMEO, ReadTimeoutMs);
    SetTimeoutOption(Handle_, SO_SNDTIMEO, ReadTimeoutMs);
}

void TTcpSocket::SetNoDelay() {
    if (Handle_ < 0) return;
    const int on = 1;
    ::setsockopt(Handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TTcpSocket::Close() {
    // The session is freed before the context it was made from.
    if (TlsSession_) {
        SSL_free(TlsSession_);
        TlsSession_ = nullptr;
    }
    if (TlsContext_) {
        SSL_CTX_free(TlsContext_);
        TlsContext_ = nullptr;
    }
    if (Handle_ >= 0) {
        ::close(Handle_);
        Handle_ = -1;
    }
    // A later connection must not inherit a deadline begun on this one.
    HasReadDeadline_ = false;
}

void TTcpSocket::Disconnect() {
    if (Handle_ < 0) return;
    if (TlsSession_) {
        // Announce the end without waiting for the peer's answer.
        SetTimeoutOption(Handle_, SO_SNDTIMEO, 1000);
        TSigPipeGuard guard;
        SSL_shutdown(TlsSession_);
        // Leftover errors from the shutdown are dropped, so they are not taken as the reason for a
        // later failure.
        ERR_clear_error();
    }
    ::shutdown(Handle_, SHUT_RDWR);
    Close();
}

void TTcpSocket::FailIo(int errorCode, const std::string& what) {
    // The connection is dropped before throwing. After any I/O error Connected() is false and
    // Connect must be called again.
    Disconnect();
    // A blocking socket returns EAGAIN or EWOULDBLOCK when SO_RCVTIMEO or SO_SNDTIMEO runs out.
    // This is reported as ETIMEDOUT, quoting ReadTimeoutMs, which ApplyReadTimeout also uses for
    // sends.
    if (errorCode == EAGAIN || errorCode == EWOULDBLOCK)
        throw ETcpSocketError(ETIMEDOUT, what + " " + PeerName_ + " timed out after " +
                                             std::to_string(ReadTimeoutMs) + " ms");
    throw ETcpSocketError(errorCode, SystemText(errorCode) + " (" + what + " " + PeerName_ + ")");
}

void TTcpSocket::FailTls(const std::string& what) {
    // The error text is taken before Close frees the session and context.
    const std::string reason = TakeTlsErrorText();
    Close();
    throw ETcpSocketError(0, what + ": " + reason);
}

void TTcpSocket::BeginReadDeadline() {
    // With ReadTimeoutMs 0, no deadline is started and receives wait without limit.
    if (ReadTimeoutMs <= 0) return;
    HasReadDeadline_ = true;
    ReadDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadTimeoutMs);
}

void TTcpSocket::EndReadDeadline() {
    if (!HasReadDeadline_) return;
    HasReadDeadline_ = false;
    // Puts back the per-call read time-out for receives after the deadline.
    if (Handle_ >= 0) SetTimeoutOption(Handle_, SO_RCVTIMEO, ReadTimeoutMs);
}

void TTcpSocket::ApplyReadDeadline() {
    if (!HasReadDeadline_) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(ReadDeadline_ - std::chrono::steady_clock::now());
    // Example: with ReadTimeoutMs 30000 and 29200 ms gone since BeginReadDeadline, the next
    // receive may wait at most 800 ms. When nothing is left, including under 1 ms after
    // truncation, the read fails as timed out without waiting.
    if (left.count() <= 0) FailIo(EAGAIN, "reading from");
    SetTimeoutOption(Handle_, SO_RCVTIMEO, int(left.count()));
}

size_t TTcpSocket::ReceiveBuf(void* buffer, size_t size) {
    if (Handle_ < 0) throw ETcpSocketError(ENOTCONN, SystemText(ENOTCONN));
    ApplyReadDeadline();
    if (TlsSession_) {
        // SSL_read takes an int count, so one call reads at most 2^30 bytes, and it may return
        // fewer.
        const int count = SSL_read(TlsSession_, buffer, int(std::min<size_t>(size, 1 << 30)));
        if (count > 0) return size_t(count);
        const int error = SSL_get_error(TlsSession_, count);
        const int savedErrno = errno;
        // SSL_ERROR_ZERO_RETURN is the peer's close notification or, with
        // SSL_OP_IGNORE_UNEXPECTED_EOF, a bare end of file. Both mean the peer closed, so the
        // result is 0.
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        // On a blocking socket these come from SO_RCVTIMEO running out, so they are a time-out.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            FailIo(EAGAIN, "reading from");
        }
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            // SSL_ERROR_SYSCALL with an empty OpenSSL queue and errno 0 is end of file at the
            // socket, also read as the peer closing.
            if (savedErrno == 0) return 0;
            FailIo(savedErrno, "reading from");
        }
        const std::string reason = TakeTlsErrorText();
        // Any other TLS failure ends the connection; its text is taken before Disconnect clears
        // the queue.
        Disconnect();
        throw ETcpSocketError(0, "TLS error reading from " + PeerName_ + ": " + reason);
    }
    while (true) {
        const ssize_t count = ::recv(Handle_, buffer, size, 0);
        // recv returning 0 is the peer's orderly close and is passed on as 0.
        if (count >= 0) return size_t(count);
        if (errno != EINTR) FailIo(errno, "reading from");
        // A signal restarts the socket's time-out: only what is left of the deadline may be waited.
        ApplyReadDeadline();
    }
}

size_t TTcpSocket::SendBuf(const void* buffer, size_t length) {
    if (Handle_ < 0) throw ETcpSocketError(ENOTCONN, SystemText(ENOTCONN));
    if (TlsSession_) {
        int count;
        int savedErrno;
        {
            TSigPipeGuard guard;
            // The same int limit as SSL_read applies. errno is saved inside the guard, because the
            // signal calls in its destructor may change it.
            count = SSL_write(TlsSession_, buffer, int(std::min<size_t>(length, 1 << 30)));
            savedErrno = errno;
        }
        if (count > 0) return size_t(count);
        const int error = SSL_get_error(TlsSession_, count);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            FailIo(EAGAIN, "sending to");
        }
        // A system failure with no errno is reported as EPIPE.
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) FailIo(savedErrno ? savedErrno : EPIPE, "sending to");
        const std::string reason = TakeTlsErrorText();
        Disconnect();
        throw ETcpSocketError(0, "TLS error sending to " + PeerName_ + ": " + reason);
    }
    while (true) {
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE. The send fails with
        // EPIPE instead, and FailIo reports it.
        const ssize_t count = ::send(Handle_, buffer, length, MSG_NOSIGNAL);
        if (count >= 0) return size_t(count);
        if (errno != EINTR) FailIo(errno, "sending to");
    }
}

void TTcpSocket::SendAll(const void* buffer, size_t length) {
    const char* next = static_cast<const char*>(buffer);
    // Each partial send continues where the last stopped. Every error throws from SendBuf, so the
    // loop ends only when all bytes are sent; length 0 sends nothing.
    while (length > 0) {
        const size_t sent = SendBuf(next, length);
        next += sent;
        length -= sent;
    }
}

bool TTcpSocket::ReceiveAll(void* buffer, size_t size) {
    char* next = static_cast<char*>(buffer);
    while (size > 0) {
        const size_t count = ReceiveBuf(next, size);
        // A zero count means the peer closed. Bytes already received stay in the buffer, and how
        // many is not reported. A size of 0 returns true without reading.
        if (count == 0) return false;
        next += count;
        size -= count;
    }
    return true;
}

} // namespace corvessa
