#pragma once

// A small HTTP/1.1 server on a loopback address and an ephemeral port, run by the test that
// needs it: it answers as the maker's service does or misbehaves on request (never answers,
// trickles bytes, resets the connection, streams a huge body). Every wait it does is bounded,
// and it closes every connection when it is destroyed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace services_test
{
struct ReceivedRequest
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // in the order sent, names in lower case
    std::string body;

    // The value of the first header of that (lower-case) name, or empty.
    std::string header (const std::string& name) const;
    bool hasHeader (const std::string& name) const;
};

struct Reply
{
    enum class Kind
    {
        respond,      // status line, headers, body
        silent,       // read the request, then never answer (see hangUps)
        trickle,      // headers at once, then the body one byte per interval
        resetMidBody, // announce the body's length, send half, then reset the connection
        stream        // a generated body of streamBytes, sent as fast as the client reads
    };

    Kind kind = Kind::respond;
    int status = 200;
    std::vector<std::string> headers; // "Name: value" lines besides Content-Length
    std::string body;
    std::int64_t streamBytes = 0;
    int trickleIntervalMs = 10;

    static Reply json (int status, std::string body);
    static Reply of (Kind kind);
};

class LoopbackServer
{
public:
    using Handler = std::function<Reply (const ReceivedRequest&)>;

    // Listens on 127.0.0.1 (or ::1) at a port the system picks. `handler` runs on the
    // connection's thread.
    explicit LoopbackServer (Handler handler, bool ipv6 = false);
    ~LoopbackServer();

    bool isListening() const { return listener >= 0; }
    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>" (or "http://[::1]:<port>")
    std::string baseUrl() const;

    std::vector<ReceivedRequest> requests() const;
    int connections() const { return accepted.load(); }
    // Connections answered with silence whose client gave up and closed them.
    int hangUps() const { return hangUpCount.load(); }
    // Waits (at most timeoutMs) until `count` requests have arrived.
    bool waitForRequests (size_t count, int timeoutMs) const;

    // No connection is held longer than this, whatever the reply.
    static constexpr int maxHoldMs = 30000;

private:
    void acceptLoop();
    void serve (int connection);
    bool waitForStop (int milliseconds) const;
    bool waitForHangUp (int connection, int milliseconds) const;

    Handler handler;
    bool ipv6;
    int listener = -1;
    int boundPort = 0;
    int wakePipe[2] { -1, -1 };
    std::atomic<bool> stopping { false };
    std::atomic<int> accepted { 0 };
    std::atomic<int> hangUpCount { 0 };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<ReceivedRequest> received;
    std::vector<std::thread> connectionThreads;
    std::thread acceptThread;
};
} // namespace services_test
