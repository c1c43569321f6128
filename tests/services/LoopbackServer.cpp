/*
 * Runs a one-request-per-connection HTTP server for tests, with replies that can be normal or
 * deliberately broken. The constructor binds a loopback socket and starts an accept thread, which
 * gives each connection its own thread; that thread reads a request, records it, asks the handler
 * for a reply and plays it out. The mutex guards the recorded requests and the thread list, while
 * atomics carry the counters and the stop flag. Shutdown sets the flag and writes one byte to a
 * pipe that the polling loops also watch. Nobody reads that byte, so it wakes every poller,
 * present or later.
 */
#include "LoopbackServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace services_test
{
namespace
{
using Clock = std::chrono::steady_clock;

std::string lowerCase (std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
    return text;
}

std::string trim (const std::string& text)
{
    // A string of blanks has no first character to keep and gives an empty result. For " a b "
    // first is 1 and last is 3, so three characters, "a b", remain.
    const auto first = text.find_first_not_of (" \t");
    const auto last = text.find_last_not_of (" \t\r");
    return first == std::string::npos ? std::string() : text.substr (first, last - first + 1);
}

const char* reasonFor (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 307: return "Temporary Redirect";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// The length is a parameter rather than the size of reply.body because a streamed reply generates
// its bytes and leaves reply.body unused. "Connection: close" matches serve(), which handles one
// request and then closes the socket.
std::string head (const Reply& reply, std::int64_t contentLength)
{
    std::string text = "HTTP/1.1 " + std::to_string (reply.status) + " " + reasonFor (reply.status) + "\r\n";
    for (const auto& line : reply.headers)
        text += line + "\r\n";
    text += "Content-Length: " + std::to_string (contentLength) + "\r\nConnection: close\r\n\r\n";
    return text;
}
} // namespace

std::string ReceivedRequest::header (const std::string& name) const
{
    // The comparison is exact and the stored names are lower case, so asking for "Content-Type"
    // finds nothing while "content-type" does.
    for (const auto& [key, value] : headers)
        if (key == name)
            return value;
    return {};
}

// Tells an absent header from one sent with an empty value, which header() reports alike.
bool ReceivedRequest::hasHeader (const std::string& name) const
{
    return std::any_of (headers.begin(), headers.end(), [&] (const auto& h) { return h.first == name; });
}

Reply Reply::json (int status, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.headers = { "Content-Type: application/json" };
    reply.body = std::move (body);
    return reply;
}

// Everything but the kind keeps its default: status 200, no body and zero stream bytes. A trickled
// or streamed reply therefore needs its content set by the caller.
Reply Reply::of (Kind kind)
{
    Reply reply;
    reply.kind = kind;
    return reply;
}

// A failure at any step leaves listener at -1 and starts no thread, so isListening() is how a
// caller learns of it; nothing is thrown.
LoopbackServer::LoopbackServer (Handler h, bool useIpv6) : handler (std::move (h)), ipv6 (useIpv6)
{
    // The pipe comes before the socket because the accept loop and the connection threads poll its
    // read end from their first wait on.
    if (::pipe (wakePipe) != 0)
        return;

    listener = ::socket (ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        return;

    int yes = 1;
    ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);

    bool bound = false;
    if (ipv6)
    {
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        // Port 0 asks the system for a free port; getsockname() below reads back which one it
        // chose, in network byte order.
        address.sin6_port = 0;
        bound = ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0;
        socklen_t length = sizeof address;
        if (bound && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            boundPort = ntohs (address.sin6_port);
    }
    else
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        bound = ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof address) == 0;
        socklen_t length = sizeof address;
        if (bound && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            boundPort = ntohs (address.sin_port);
    }

    // A boundPort still at 0 means getsockname() failed, and without the number no client could be
    // pointed here.
    if (! bound || boundPort == 0 || ::listen (listener, 16) != 0)
    {
        ::close (listener);
        listener = -1;
        return;
    }

    // Started last, since the new thread reads listener and wakePipe at once and without a lock.
    acceptThread = std::thread ([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // The flag is set before the byte is written, so a thread woken by the pipe already sees it
    // and leaves its loop.
    stopping = true;
    if (wakePipe[1] >= 0)
        (void) ! ::write (wakePipe[1], "x", 1);

    // The accept thread must end first: after that no new entry can be added to connectionThreads,
    // and the list taken below is final.
    if (acceptThread.joinable())
        acceptThread.join();

    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // The list is moved out under the lock but joined outside it, because a connection thread
        // may still need the mutex to record its request and joining with it held would deadlock.
        threads.swap (connectionThreads);
    }
    for (auto& thread : threads)
        thread.join();

    // Descriptors are closed only after every join, as the threads poll them until they end.
    if (listener >= 0)
        ::close (listener);
    for (int fd : wakePipe)
        if (fd >= 0)
            ::close (fd);
}

std::string LoopbackServer::baseUrl() const
{
    return std::string (ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string (boundPort);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const
{
    // Returns a copy made under the lock, so the caller can examine it while connections keep
    // adding requests.
    std::lock_guard<std::mutex> lock (mutex);
    return received;
}

bool LoopbackServer::waitForRequests (size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate is checked before waiting, so requests that arrived earlier count at once; on
    // a time-out the result is whether the count is met by then.
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
}

// Sleeps for the given time unless shutdown cuts it short; true means the server is stopping.
bool LoopbackServer::waitForStop (int milliseconds) const
{
    pollfd wake { wakePipe[0], POLLIN, 0 };
    return stopping.load() || ::poll (&wake, 1, milliseconds) > 0 || stopping.load();
}

bool LoopbackServer::waitForHangUp (int connection, int milliseconds) const
{
    const auto giveUp = Clock::now() + std::chrono::milliseconds (milliseconds);
    while (! stopping && Clock::now() < giveUp)
    {
        pollfd fds[2] { { connection, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        // Polling in slices of 200 ms brings the loop back to its deadline check even when the
        // client stays quiet.
        if (::poll (fds, 2, 200) <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;

        // Whatever more the client sends is dropped; end of stream or an error is the hang-up.
        char chunk[4096];
        if (::recv (connection, chunk, sizeof chunk, 0) <= 0)
            return true;
    }
    // Reached when time ran out or the server is stopping, neither of which counts as the client
    // hanging up.
    return false;
}

void LoopbackServer::acceptLoop()
{
    while (! stopping)
    {
        pollfd fds[2] { { listener, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        // Polling first keeps accept() from blocking where the stop byte could not wake it.
        if (::poll (fds, 2, 1000) <= 0 || (fds[0].revents & POLLIN) == 0)
            continue;

        const int connection = ::accept (listener, nullptr, nullptr);
        if (connection < 0)
            continue;
        // Counts connections, not requests, so a client that connects and sends nothing is
        // included.
        ++accepted;

        std::lock_guard<std::mutex> lock (mutex);
        // The thread is added under the lock and kept until the destructor joins it, even if it
        // finishes long before.
        connectionThreads.emplace_back ([this, connection] { serve (connection); });
    }
}

void LoopbackServer::serve (int connection)
{
    // One deadline covers the whole connection, reading and replying together.
    const auto giveUp = Clock::now() + std::chrono::milliseconds (maxHoldMs);
    const auto remainingMs = [&] {
        // Clamped at 0 because poll() takes a negative time-out as waiting without end.
        return (int) std::max<long long> (0,
                                          std::chrono::duration_cast<std::chrono::milliseconds> (giveUp - Clock::now()).count());
    };

    // Sends wait at most 200 ms at a time, so a client that stops reading cannot hold the
    // thread past the server's end.
    timeval sendTimeout { 0, 200000 };
    ::setsockopt (connection, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    const auto sendAll = [&] (int socket, const char* bytes, size_t size)
    {
        while (size > 0)
        {
            // send() may take only part of the data, so the loop advances by what was sent.
            // MSG_NOSIGNAL turns writing to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process.
            const auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ! stopping && remainingMs() > 0)
                continue;
            if (sent <= 0)
                return false;
            bytes += sent;
            size -= (size_t) sent;
        }
        return true;
    };

    // Reads the request: head up to the blank line, then Content-Length bytes of body.
    std::string data;
    ReceivedRequest request;
    size_t headEnd = std::string::npos;
    size_t bodyLength = 0;
    bool complete = false;

    while (! stopping && remainingMs() > 0)
    {
        pollfd fds[2] { { connection, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, std::min (remainingMs(), 200)) <= 0 || (fds[0].revents & (POLLIN | POLLHUP)) == 0)
            continue;

        char chunk[4096];
        const auto got = ::recv (connection, chunk, sizeof chunk, 0);
        // The client closed or failed before the request was whole; complete stays false, so
        // nothing is recorded and no reply is sent.
        if (got <= 0)
            break;
        data.append (chunk, (size_t) got);

        // Searching all data so far finds a blank line split across two reads. The head is parsed
        // once, as headEnd is set from then on.
        if (headEnd == std::string::npos && (headEnd = data.find ("\r\n\r\n")) != std::string::npos)
        {
            size_t lineStart = 0;
            bool first = true;
            while (lineStart < headEnd)
            {
                const auto lineEnd = data.find ("\r\n", lineStart);
                const auto line = data.substr (lineStart, lineEnd - lineStart);
                lineStart = lineEnd + 2;
                if (first)
                {
                    first = false;
                    const auto space = line.find (' ');
                    request.method = line.substr (0, space);
                    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target starts at 4
                    // and is 6 - 3 - 1 = 2 characters long: "/a".
                    request.target = line.substr (space + 1, line.find (' ', space + 1) - space - 1);
                    continue;
                }
                const auto colon = line.find (':');
                if (colon != std::string::npos)
                    request.headers.emplace_back (lowerCase (line.substr (0, colon)), trim (line.substr (colon + 1)));
            }
            const auto length = request.header ("content-length");
            bodyLength = length.empty() ? 0 : (size_t) std::stoull (length);
            // A client that sent this header may hold its body back until the interim answer
            // arrives. The 25 is the exact length of that text.
            if (lowerCase (request.header ("expect")) == "100-continue")
                sendAll (connection, "HTTP/1.1 100 Continue\r\n\r\n", 25);
        }

        // The 4 skips the blank line's "\r\n\r\n". Without a Content-Length bodyLength is 0, and
        // the request is complete as soon as its head is.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength)
        {
            request.body = data.substr (headEnd + 4, bodyLength);
            complete = true;
            break;
        }
    }

    if (complete)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            // Recorded before the handler runs, so waitForRequests() can succeed even for a
            // request that never gets an answer.
            received.push_back (request);
        }
        changed.notify_all();

        // Called without the mutex, so the handler may use requests(), but handlers of several
        // connections can run at the same time.
        const auto reply = handler (request);
        switch (reply.kind)
        {
            case Reply::Kind::respond:
            {
                const auto text = head (reply, (std::int64_t) reply.body.size()) + reply.body;
                sendAll (connection, text.data(), text.size());
                break;
            }

            case Reply::Kind::silent:
                if (waitForHangUp (connection, remainingMs()))
                    ++hangUpCount;
                break;

            case Reply::Kind::trickle:
            {
                const auto text = head (reply, (std::int64_t) reply.body.size());
                if (! sendAll (connection, text.data(), text.size()))
                    break;
                for (char c : reply.body)
                    if (waitForStop (reply.trickleIntervalMs) || remainingMs() == 0 || ! sendAll (connection, &c, 1))
                        break;
                break;
            }

            case Reply::Kind::resetMidBody:
            {
                // The head announces the full size while half is sent: for a 10-byte body it says
                // 10 and 5 follow.
                const auto text = head (reply, (std::int64_t) reply.body.size()) + reply.body.substr (0, reply.body.size() / 2);
                sendAll (connection, text.data(), text.size());
                // Gives the sent bytes time to reach the client, since a reset can discard data
                // still in transit.
                waitForStop (50);
                linger abort { 1, 0 }; // closing now sends a reset instead of an orderly end
                ::setsockopt (connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                break;
            }

            case Reply::Kind::stream:
            {
                const auto text = head (reply, reply.streamBytes);
                if (! sendAll (connection, text.data(), text.size()))
                    break;
                std::string block (65536, '7');
                for (std::int64_t left = reply.streamBytes; left > 0 && ! stopping && remainingMs() > 0;)
                {
                    // The last block is cut to what is left: 100000 bytes go out as 65536 and then
                    // 34464, matching the announced length.
                    const auto size = (size_t) std::min<std::int64_t> (left, (std::int64_t) block.size());
                    if (! sendAll (connection, block.data(), size))
                        break;
                    left -= (std::int64_t) size;
                }
                break;
            }
        }
    }

    ::close (connection);
}
} // namespace services_test
