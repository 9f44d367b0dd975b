// One blocking client socket (TCP over IPv4 or IPv6, or a Unix domain socket) with connect and
// read time-outs and optional TLS through OpenSSL. The MongoDB wire protocol runs over it.
#pragma once

#include "base/UExceptions.h"

#include <chrono>
#include <cstddef>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace corvessa {

// A socket failure; the text is the operating system's (or OpenSSL's) description of it.
class ETcpSocketError : public Exception {
public:
    ETcpSocketError(int errorCode, const std::string& message) : Exception(message), ErrorCode(errorCode) {}
    int ErrorCode; // errno value, 0 when the failure has none
};

// TLS settings of a connection. Verification of the server's certificate chain and host name is
// on whenever TLS is used, unless AllowInvalidCertificates is set explicitly.
struct TTlsSettings {
    bool Enabled = false;
    std::string CAFile;                    // PEM file of trusted CAs; empty: the system's store
    bool AllowInvalidCertificates = false; // accepts any certificate and host name
    // PEM file holding this client's certificate (and chain) and its private key, shown to the
    // server; empty: none. The password decrypts an encrypted key.
    std::string CertificateKeyFile;
    std::string CertificateKeyFilePassword;
};

// A host that names a Unix domain socket: a path (it holds a "/") ending in ".sock".
bool IsUnixSocketPath(const std::string& host);

class TTcpSocket {
public:
    static constexpr int DefaultTimeoutMs = 30000;

    TTcpSocket() = default;
    ~TTcpSocket();
    TTcpSocket(const TTcpSocket&) = delete;
    TTcpSocket& operator=(const TTcpSocket&) = delete;

    // Resolves the host (a numeric IPv4 or IPv6 address is never looked up by name; an empty
    // host means this machine), connects to the first address that accepts within the connect
    // time-out, and runs the TLS handshake when TLS is enabled. A Unix domain socket path
    // (IsUnixSocketPath) is connected to as it is, without a port and without TLS.
    void Connect(const std::string& host, int port);
    // Shuts the connection down in both directions and closes it; nothing when not connected.
    void Disconnect();
    bool Connected() const { return Handle_ >= 0; }

    // One receive of at most size bytes; 0 means the peer closed the connection. Waits at most
    // the read time-out; a time-out or an error disconnects and raises ETcpSocketError.
    size_t ReceiveBuf(void* buffer, size_t size);
    // One send of up to length bytes; returns the count sent. Errors disconnect and raise.
    size_t SendBuf(const void* buffer, size_t length);
    // Sends all length bytes.
    void SendAll(const void* buffer, size_t length);
    // Receives exactly size bytes; false when the peer closed the connection before.
    bool ReceiveAll(void* buffer, size_t size);
    // From BeginReadDeadline to EndReadDeadline the read time-out counts once, from the begin,
    // for all receives together: a reply that trickles in must still arrive whole within it.
    void BeginReadDeadline();
    void EndReadDeadline();

    // Disables send coalescing (TCP_NODELAY).
    void SetNoDelay();

    // Time-outs in milliseconds; 0 waits without limit. They apply from the next call on.
    int ConnectTimeoutMs = DefaultTimeoutMs;
    int ReadTimeoutMs = DefaultTimeoutMs;
    TTlsSettings Tls;

private:
    void Close();
    void ConnectUnixSocket(const std::string& path);
    void StartTls(const std::string& host);
    void LoadClientCertificate();
    void ApplyReadTimeout();
    // Sets the socket's receive time-out to what is left of the reply's deadline, if one runs.
    void ApplyReadDeadline();
    [[noreturn]] void FailIo(int errorCode, const std::string& what);
    [[noreturn]] void FailTls(const std::string& what);

    int Handle_ = -1;
    SSL_CTX* TlsContext_ = nullptr;
    SSL* TlsSession_ = nullptr;
    std::string PeerName_; // host:port for error texts
    bool HasReadDeadline_ = false;
    std::chrono::steady_clock::time_point ReadDeadline_;
};

} // namespace corvessa
