// A TCP relay between one client and a MongoDB server that passes whole messages on, one request
// and its reply at a time, and can be told to drop both connections when a chosen request
// arrives: a connection lost at an exact point of a conversation with a real server.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace corvessa::test {

class TCuttingRelay {
public:
    // Listens on a free loopback port; the first client is relayed to host:port.
    TCuttingRelay(const std::string& host, int port);
    ~TCuttingRelay();
    TCuttingRelay(const TCuttingRelay&) = delete;
    TCuttingRelay& operator=(const TCuttingRelay&) = delete;

    int Port() const { return Port_; }
    // Passes the next `requests` requests on and drops both connections, unanswered, at the one
    // after them.
    void CutAfter(int requests) { Budget_ = requests; }
    // Requests passed on so far.
    int Relayed() const { return Relayed_; }
    // Told of each request by its command's name (an OP_MSG's first field; empty for other
    // messages): before it is passed on (replied false), and once the server's reply has arrived
    // but before it is passed on (replied true). When it answers true the relay drops both
    // connections there. Set before the client connects.
    std::function<bool(const std::string& command, bool replied)> Watch;

private:
    void Serve();

    std::string Host_;
    int UpstreamPort_;
    int Listener_ = -1;
    int Port_ = 0;
    std::atomic<int> Budget_{-1}; // below 0: no cut
    std::atomic<int> Relayed_{0};
    std::atomic<int> Client_{-1};
    std::atomic<int> Upstream_{-1};
    std::thread Worker_;
};

} // namespace corvessa::test
