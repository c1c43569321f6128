/*
 * Checks the HTTP layer against a local LoopbackServer: which status, code and body perform
 * returns, which requests it refuses, and what goes over the wire. Tables of scripted replies,
 * headers, verbs and host overrides drive the parameterised tests. A request needs a
 * ScopedLiveInstance while it runs, since a count of zero cancels it. Where nothing may be sent, a
 * barrier request follows on the same server and must be the sole one recorded. The last tests
 * cover the choice of the service address and sendApiRequest, which builds on it.
 */
#include "LoopbackServer.h"
#include "ServicesTestSupport.h"

#include "services/HttpLayer.h"
#include "services/ProductStrings.h"
#include "services/ServiceHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

using namespace services_test;
using orvo::net::HttpOptions;
using orvo::net::HttpRequest;
using orvo::net::Result;

namespace
{
// Leaves the body and the bearer token at their defaults; tests that need them set them on the
// returned request.
HttpRequest get (const std::string& url)
{
    HttpRequest request;
    request.method = "GET";
    request.url = juce::URL (juce::String (url));
    return request;
}

// Uses one deadline for connecting and for the whole exchange. No cancel predicate is set, so with
// these options a cancelled result comes from the live instance count.
HttpOptions limits (std::int64_t maxBytes = 65536, int deadlineMs = ampleDeadlineMs)
{
    HttpOptions options;
    options.totalTimeoutMs = deadlineMs;
    options.connectTimeoutMs = deadlineMs;
    options.maxResponseBytes = maxBytes;
    return options;
}

// A second request that is answered proves the server would have seen the first one, had it
// been sent: requests on one server are recorded in the order they arrive.
void expectOnlyTheBarrierArrives (LoopbackServer& server)
{
    const auto barrier = orvo::net::perform (get (server.baseUrl() + "/barrier"), limits());
    EXPECT_EQ (barrier.status, Result::ok);
    // A failed ASSERT leaves this helper and not the test that called it. The caller must hold a
    // live instance and must not have let any other request through to this server.
    ASSERT_TRUE (server.waitForRequests (1, 5000));
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].target, "/barrier");
}
} // namespace

//==============================================================================
struct ServerCase
{
    const char* name;
    // Takes the server's address because a redirect has to name it, and the port is not known when
    // the table is written.
    std::function<Reply (const std::string& baseUrl)> reply;
    // The size limit given to perform, counted in bytes of the response body.
    std::int64_t maxBytes;
    std::int32_t status;
    std::int32_t httpCode; // -1: not checked (whether the head arrived before the deadline is timing)
    // The body that perform must return, which is empty where the received one is to be dropped.
    std::string body;
};

const std::vector<ServerCase>& serverCases()
{
    using Kind = Reply::Kind;
    // A result other than ok has an empty body here, even when part of one arrived. An HTTP error
    // such as 429 or 503 still has the status ok, because the exchange itself was completed. The
    // limit is inclusive: 1000 bytes pass at a maximum of 1000, and 1001 do not.
    static const std::vector<ServerCase> cases {
        { "Ok", [] (auto&) { return Reply::json (200, R"({"status":"ok"})"); }, 1000, Result::ok, 200, R"({"status":"ok"})" },
        { "ExactlyTheMaximumSize", [] (auto&) { return Reply::json (200, std::string (1000, 'x')); }, 1000, Result::ok, 200,
          std::string (1000, 'x') },
        { "OneByteOverTheMaximum", [] (auto&) { return Reply::json (200, std::string (1001, 'x')); }, 1000, Result::tooLarge, 200,
          "" },
        { "HundredMegabytes",
          [] (auto&)
          {
              auto reply = Reply::of (Kind::stream);
              // Shifting 100 by 20 bits gives 104857600 bytes, far above the limit of 65536, so
              // the transfer has to be given up early on.
              reply.streamBytes = 100ll << 20;
              return reply;
          },
          65536, Result::tooLarge, 200, "" },
        { "RedirectReturnedAsItIs",
          [] (const std::string& base)
          {
              auto reply = Reply::json (302, "moved");
              // Points back at the same server, so a redirect that was followed would be counted
              // there as a second request.
              reply.headers.push_back ("Location: " + base + "/elsewhere");
              return reply;
          },
          1000, Result::ok, 302, "moved" },
        { "TooManyRequests", [] (auto&) { return Reply::json (429, "slow down"); }, 1000, Result::ok, 429, "slow down" },
        { "Unavailable", [] (auto&) { return Reply::json (503, ""); }, 1000, Result::ok, 503, "" },
        { "NoContent", [] (auto&) { return Reply::json (204, ""); }, 1000, Result::ok, 204, "" },
        { "Utf8Body",
          [] (auto&)
          {
              // The literal is split because "e" is a hexadecimal digit and would otherwise be
              // read as part of the \x9f before it.
              return Reply::json (200, "gr\xc3\xbc\xc3\x9f"
                                       "e \xe2\x9c\x93");
          },
          1000, Result::ok, 200,
          "gr\xc3\xbc\xc3\x9f"
          "e \xe2\x9c\x93" },
        // A broken sequence at the very end would make every reader of the text step past it.
        { "BodyThatIsNotUtf8IsDropped", [] (auto&) { return Reply::json (200, "{\"status\":\"ok\",\"a\":\"\xf8\"}"); }, 1000,
          Result::ok, 200, "" },
        // The framework's JSON parser reads on past a zero byte.
        { "BodyWithAZeroByteIsDropped",
          [] (auto&)
          {
              // The length is given because a string built from the bare literal would end at the
              // zero byte: 7 characters up to and including it, 20 digits and the brace make 28.
              // The split keeps the first digits from being read as part of the octal escape.
              return Reply::json (200, std::string ("{\"m\":-\0"
                                                    "66666666666666666666}",
                                                    28));
          },
          1000, Result::ok, 200, "" },
        { "NeverAnswers", [] (auto&) { return Reply::of (Kind::silent); }, 1000, Result::timedOut, 0, "" },
        { "TrickleWithinTheDeadline",
          [] (auto&)
          {
              // Slow but steady data inside the deadline must be collected into one complete body.
              auto reply = Reply::of (Kind::trickle);
              reply.body = "0123456789";
              reply.trickleIntervalMs = 5;
              return reply;
          },
          1000, Result::ok, 200, "0123456789" },
        { "TricklePastTheDeadline",
          [] (auto&)
          {
              // Data keeps arriving here, so it is the deadline for the whole request that must
              // end it, not a pause between two reads.
              auto reply = Reply::of (Kind::trickle);
              reply.body = std::string (200, 'y');
              reply.trickleIntervalMs = 10;
              return reply;
          },
          1000, Result::timedOut, -1, "" },
        { "ResetMidBody",
          [] (auto&)
          {
              // The head was complete, so the code 200 is still reported beside the connection
              // failure, but the partial body is not handed out.
              auto reply = Reply::of (Kind::resetMidBody);
              reply.body = std::string (600, 'z');
              return reply;
          },
          1000, Result::connectionFailed, 200, "" },
    };
    return cases;
}

class HttpLayerAgainstServer : public ::testing::TestWithParam<size_t>
{
protected:
    // Lives for the whole test body, so the request cannot be cancelled for want of an instance.
    ScopedLiveInstance instance;
};

TEST_P (HttpLayerAgainstServer, ReportsStatusCodeAndBody)
{
    const auto& serverCase = serverCases()[GetParam()];
    std::string base;
    // The handler captures base by reference while it is still empty. It is filled in below, once
    // the port is known and before the first request can ask for a reply.
    LoopbackServer server ([&] (const ReceivedRequest&) { return serverCase.reply (base); });
    ASSERT_TRUE (server.isListening());
    base = server.baseUrl();

    // Rows that expect a timeout get the short deadline; the others get the ample one, so that a
    // busy machine does not make them fail.
    const auto result = orvo::net::perform (
        get (base + "/v1/products/RQ-5/latest"),
        limits (serverCase.maxBytes, serverCase.status == Result::timedOut ? shortDeadlineMs : ampleDeadlineMs));

    EXPECT_EQ (result.status, serverCase.status);
    if (serverCase.httpCode >= 0)
    {
        EXPECT_EQ (result.httpCode, serverCase.httpCode);
    }
    // The length is passed along so that the expected bytes are decoded as a whole, as UTF-8.
    EXPECT_EQ (result.body, juce::String::fromUTF8 (serverCase.body.data(), (int) serverCase.body.size()));

    // Exactly one request went out: nothing was retried and no redirect was followed.
    EXPECT_EQ (server.requests().size(), 1u);
    // Counted apart from the requests, because a retry could connect again without getting as far
    // as sending one.
    EXPECT_EQ (server.connections(), 1);
}

// Each parameter is an index into serverCases(), with the end excluded, so adding a row there is
// enough to add a test.
INSTANTIATE_TEST_SUITE_P (Table, HttpLayerAgainstServer, ::testing::Range<size_t> (0, serverCases().size()),
                          [] (const auto& info) { return std::string (serverCases()[info.param].name); });

//==============================================================================
TEST (HttpLayer, NothingListeningIsAConnectionFailure)
{
    ScopedLiveInstance instance;
    std::string url;
    {
        // Takes a port and gives it up at the end of the block, which leaves an address where
        // nothing listens.
        LoopbackServer closed ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });
        url = closed.baseUrl() + "/gone";
    }
    const auto result = orvo::net::perform (get (url), limits());
    EXPECT_EQ (result.status, Result::connectionFailed);
    // Zero stands for no response at all, as no status line was received.
    EXPECT_EQ (result.httpCode, 0);
    EXPECT_TRUE (result.body.isEmpty());
}

TEST (HttpLayer, ReachesAServerOnTheIpv6Loopback)
{
    ScopedLiveInstance instance;
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, "six"); }, true);
    // A machine without IPv6 cannot run this test, so it is skipped instead of reported as a
    // failure.
    if (! server.isListening())
        GTEST_SKIP() << "no IPv6 loopback on this machine";

    const auto result = orvo::net::perform (get (server.baseUrl() + "/v6"), limits());
    EXPECT_EQ (result.status, Result::ok);
    EXPECT_EQ (result.body, "six");
}

//==============================================================================
struct HeaderCase
{
    const char* method;
    // An empty string stands for a request without a token.
    const char* token;
};

class HttpLayerHeaders : public ::testing::TestWithParam<HeaderCase>
{
protected:
    ScopedLiveInstance instance;
};

// Only the headers a request needs: RQ-5's own User-Agent (never the transport's), a JSON
// Content-Type only with a body (GET sends none), the bearer token only when given.
TEST_P (HttpLayerHeaders, SendJsonContentTypeAndTheBearerTokenOnlyWhenGiven)
{
    const auto [method, token] = GetParam();
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });

    auto request = get (server.baseUrl() + "/headers");
    request.method = method;
    // Set for GET as well, so the missing Content-Type below shows that a GET ignores the body it
    // was given.
    request.body = "{}";
    request.bearerToken = token;
    ASSERT_EQ (orvo::net::perform (request, limits()).status, Result::ok);

    const auto received = server.requests();
    ASSERT_EQ (received.size(), 1u);
    const auto& headers = received[0].headers;
    if (std::string (method) == "POST")
        EXPECT_EQ (received[0].header ("content-type"), "application/json");
    else
        EXPECT_FALSE (received[0].hasHeader ("content-type"));

    const auto product = orvo::help::ProductStrings::current();
    // With the current product this reads "RQ-5/2.0.0 (", the system's name and a closing bracket.
    EXPECT_EQ (received[0].header ("user-agent"),
               (product.name + "/" + product.version + " (" + juce::SystemStats::getOperatingSystemName() + ")").toStdString());
    // Looking a header up by name would not reveal a second User-Agent added by the transport, so
    // they are counted.
    EXPECT_EQ (std::count_if (headers.begin(), headers.end(), [] (const auto& h) { return h.first == "user-agent"; }), 1);

    // Returns the place of a header in the order received, or -1 if it is not there.
    const auto position = [&] (const std::string& name)
    {
        for (size_t i = 0; i < headers.size(); ++i)
            if (headers[i].first == name)
                return (int) i;
        return -1;
    };

    if (std::string (token).empty())
    {
        EXPECT_FALSE (received[0].hasHeader ("authorization"));
    }
    else
    {
        EXPECT_EQ (received[0].header ("authorization"), "Bearer " + std::string (token));
        // The User-Agent is known to be present from the count above, so its position here is not
        // the -1 of a missing header.
        EXPECT_GT (position ("authorization"), position ("user-agent"));
    }
}

INSTANTIATE_TEST_SUITE_P (Table, HttpLayerHeaders,
                          ::testing::Values (HeaderCase { "GET", "" }, HeaderCase { "GET", "abc.123" }, HeaderCase { "POST", "" },
                                             HeaderCase { "POST", "t0ken" }),
                          [] (const auto& info)
                          { return std::string (info.param.method) + (*info.param.token ? "WithToken" : "WithoutToken"); });

// A build without a real service host names one under .invalid: such a request fails at once,
// before any name lookup or socket (nothing reaches the resolver).
TEST (HttpLayer, AHostUnderInvalidIsNeverLookedUp)
{
    ScopedLiveInstance instance;
    // The rule has to hold for a subdomain, for capitals with a trailing dot, and for the bare
    // name without any dot before it.
    for (const char* url :
         { "https://service.orvo-audio.invalid/v1/update", "http://a.b.INVALID./feedback", "https://invalid/x" })
    {
        // Read again for each address, so a stream that was opened is blamed on the address that
        // caused it.
        const int before = orvo::net::streamsOpened.load();
        const auto result = orvo::net::perform (get (url), limits());
        EXPECT_EQ (result.status, Result::connectionFailed) << url;
        EXPECT_EQ (result.httpCode, 0) << url;
        EXPECT_EQ (orvo::net::streamsOpened.load(), before) << url << " went as far as opening a stream";
    }

    // A name that only looks like one is not refused (it goes to the transport as usual).
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });
    // Here the word stands in the path and not in the host, so exactly one stream must be opened.
    const int before = orvo::net::streamsOpened.load();
    EXPECT_EQ (orvo::net::perform (get (server.baseUrl() + "/invalid"), limits()).status, Result::ok);
    EXPECT_EQ (orvo::net::streamsOpened.load(), before + 1);
}

TEST (HttpLayer, RefusesATokenOrVerbThatWouldChangeTheRequestHead)
{
    ScopedLiveInstance instance;
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });

    // Line breaks would end the header line and start another one. The token is refused as a
    // whole, not sent with those characters removed, and a tab is enough for that.
    for (const char* token : { "abc\r\nX-Injected: 1", "abc\nX-Injected: 1", "abc\rX", "tab\there" })
    {
        auto request = get (server.baseUrl() + "/injected");
        request.bearerToken = token;
        const auto result = orvo::net::perform (request, limits());
        EXPECT_EQ (result.status, Result::connectionFailed) << token;
    }

    // A space would end the verb early in the request line, and an empty verb leaves none at all.
    for (const char* method : { "GET /elsewhere HTTP/1.0\r\nX-Injected: 1", "GET X", "" })
    {
        auto request = get (server.baseUrl() + "/injected");
        request.method = method;
        EXPECT_EQ (orvo::net::perform (request, limits()).status, Result::connectionFailed) << method;
    }
    // None of the four tokens and three verbs may have reached the server, so the barrier has to
    // be its first request.
    expectOnlyTheBarrierArrives (server);
}

//==============================================================================
struct MethodCase
{
    const char* method;
    const char* body;
    // Empty for GET and DELETE, whose body is left out even though the request has one.
    const char* expectedBody; // what the server receives
};

class HttpLayerMethods : public ::testing::TestWithParam<MethodCase>
{
protected:
    ScopedLiveInstance instance;
};

TEST_P (HttpLayerMethods, SendTheVerbAndTheBodyOnlyForPostAndPut)
{
    const auto [method, body, expectedBody] = GetParam();
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });

    auto request = get (server.baseUrl() + "/verb");
    request.method = method;
    // Decoded from UTF-8 here and compared as bytes below, so the text must come out of the
    // transport with the same encoding.
    request.body = juce::String::fromUTF8 (body);
    ASSERT_EQ (orvo::net::perform (request, limits()).status, Result::ok);

    const auto received = server.requests();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].method, method);
    EXPECT_EQ (received[0].body, expectedBody);
}

// The index is part of the name because POST occurs twice, which gives POST0 and POST4; gtest does
// not accept the same name twice.
INSTANTIATE_TEST_SUITE_P (Table, HttpLayerMethods,
                          ::testing::Values (MethodCase { "POST",
                                                          "{\"m\":\"gr\xc3\xbc\xc3\x9f"
                                                          "e\"}",
                                                          "{\"m\":\"gr\xc3\xbc\xc3\x9f"
                                                          "e\"}" },
                                             MethodCase { "PUT", "{\"a\":1}", "{\"a\":1}" }, MethodCase { "GET", "ignored", "" },
                                             MethodCase { "DELETE", "ignored", "" }, MethodCase { "POST", "", "" }),
                          [] (const auto& info) { return std::string (info.param.method) + std::to_string (info.index); });

//==============================================================================
TEST (HttpLayer, ACancelBeforeTheStartNeverConnects)
{
    ScopedLiveInstance instance;
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });

    auto options = limits();
    // True from the start, so the request must be given up before a connection is made.
    options.shouldCancel = [] { return true; };
    const auto result = orvo::net::perform (get (server.baseUrl() + "/cancelled"), options);
    EXPECT_EQ (result.status, Result::cancelled);
    EXPECT_EQ (result.httpCode, 0);
    expectOnlyTheBarrierArrives (server);
}

TEST (HttpLayer, APredicateThatThrowsCancels)
{
    ScopedLiveInstance instance;
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });

    auto options = limits();
    // The return type is spelled out because a lambda that does nothing but throw would be deduced
    // as returning void.
    options.shouldCancel = []() -> bool { throw std::runtime_error ("broken"); };
    // The exception must stay inside perform and count as a wish to cancel.
    EXPECT_EQ (orvo::net::perform (get (server.baseUrl() + "/throws"), options).status, Result::cancelled);
    expectOnlyTheBarrierArrives (server);
}

TEST (HttpLayer, ReadsNothingButHttp)
{
    ScopedLiveInstance instance;
    // A real file with content, so that reading it through its file address would give a body that
    // is not empty.
    const auto file = juce::File::createTempFile (".json");
    ASSERT_TRUE (file.replaceWithText ("{\"secret\":1}"));

    for (const auto& url : { juce::URL (file), juce::URL ("ftp://127.0.0.1/x"), juce::URL ("gopher://127.0.0.1/x") })
    {
        const auto result = orvo::net::perform ({ "GET", url, {}, {} }, limits());
        EXPECT_EQ (result.status, Result::connectionFailed) << url.toString (false);
        EXPECT_TRUE (result.body.isEmpty());
    }
    // Reached even when a check in the loop fails, since those are EXPECT and not ASSERT.
    file.deleteFile();
}

TEST (HttpLayer, WithoutALiveInstanceOrPredicateNothingIsSent)
{
    // The test depends on there being no instance, so one left behind elsewhere has to be noticed
    // first.
    ASSERT_EQ (orvo::net::liveInstanceCount.load(), 0);
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });

    // These options have no predicate, so the instance count decides alone, and at zero it
    // cancels.
    const auto result = orvo::net::perform (get (server.baseUrl() + "/unloading"), limits());
    EXPECT_EQ (result.status, Result::cancelled);

    // Declared after the request under test, because the barrier could not be sent without it.
    ScopedLiveInstance instance;
    expectOnlyTheBarrierArrives (server);
}

TEST (HttpLayer, TheWatchdogCancelsWhenTheLastInstanceGoes)
{
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::of (Reply::Kind::silent); });
    // Held by pointer so that the other thread can end it while the request is still running.
    auto instance = std::make_unique<ScopedLiveInstance>();

    // The deadline is far away: a cancelled status can only come from the instance count.
    auto options = limits();
    std::thread host (
        [&]
        {
            // Waits until the server has the request, so the instance goes away during the
            // exchange and not before it.
            server.waitForRequests (1, 10000);
            instance.reset();
        });
    const auto result = orvo::net::perform (get (server.baseUrl() + "/stalled"), options);
    // Joined before the checks, because the thread uses the server and the instance by reference.
    host.join();

    EXPECT_EQ (result.status, Result::cancelled);
    EXPECT_TRUE (result.body.isEmpty());
}

TEST (HttpLayer, ACancelPredicateTurningTrueStopsARunningRequest)
{
    ScopedLiveInstance instance;
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::of (Reply::Kind::silent); });

    auto options = limits();
    // False until the server has recorded the request, so the start is allowed and the cancel
    // meets a request that is waiting for its answer.
    options.shouldCancel = [&server] { return server.requests().size() >= 1; };
    const auto result = orvo::net::perform (get (server.baseUrl() + "/stalled"), options);
    // The server stays silent and the deadline is the ample one, so the predicate has to be what
    // ended the request.
    EXPECT_EQ (result.status, Result::cancelled);
}

//==============================================================================
struct OverrideCase
{
    const char* candidate;
    // True if the candidate may replace the deployed address.
    bool honoured;
};

class ServiceHostOverride : public ::testing::TestWithParam<OverrideCase>
{};

TEST_P (ServiceHostOverride, IsHonouredOnlyForLoopbackHosts)
{
    const auto [candidate, honoured] = GetParam();
    // An accepted candidate comes back unchanged, a refused one as an empty string.
    EXPECT_EQ (orvo::net::loopbackServiceUrl (candidate), honoured ? juce::String (candidate) : juce::String());

    ScopedEnvironmentVariable variable (orvo::net::serviceUrlOverrideVariable, candidate);
    // A refused value must have no effect: the deployed address is used as if the variable were
    // not set.
    EXPECT_EQ (orvo::net::serviceBaseUrl(), honoured ? juce::String (candidate) : orvo::net::deployedServiceBaseUrl());
}

// Only the exact loopback hosts pass, with or without a port. Refused are hosts that merely begin
// with such a name or have it before an @, and also a path, a fragment, a missing scheme, an empty
// port and port 70000, which is above 65535. The names are numbered because gtest does not accept
// the punctuation of an address.
INSTANTIATE_TEST_SUITE_P (
    Table, ServiceHostOverride,
    ::testing::Values (OverrideCase { "http://127.0.0.1:8080", true }, OverrideCase { "http://127.0.0.1", true },
                       OverrideCase { "https://localhost:443", true }, OverrideCase { "http://[::1]:9", true },
                       OverrideCase { "http://localhost", true }, OverrideCase { "http://example.com", false },
                       OverrideCase { "https://127.0.0.1.example.com", false },
                       OverrideCase { "http://127.0.0.1@example.com", false },
                       OverrideCase { "http://localhost.example.com:80", false },
                       OverrideCase { "http://127.0.0.1:8080/path", false }, OverrideCase { "http://127.0.0.1:", false },
                       OverrideCase { "http://127.0.0.1:70000", false }, OverrideCase { "http://127.0.0.2:80", false },
                       OverrideCase { "ftp://127.0.0.1", false }, OverrideCase { "127.0.0.1:80", false },
                       OverrideCase { "http://[::2]:80", false }, OverrideCase { "http://127.0.0.1:80#x", false },
                       OverrideCase { "", false }),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST (ServiceHost, TheDeployedServiceIsReachedOverHttpsOnAHostName)
{
    const auto base = orvo::net::deployedServiceBaseUrl();
    ASSERT_TRUE (base.startsWith ("https://"));
    // Everything after the scheme, so a port or a path would still be part of it and fail the
    // character check below.
    const auto host = base.fromFirstOccurrenceOf ("https://", false, false);
    EXPECT_TRUE (host.isNotEmpty());
    EXPECT_TRUE (host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")) << host;

    // A null value removes the variable, so an override set on the developer's machine cannot
    // change the result.
    ScopedEnvironmentVariable unset (orvo::net::serviceUrlOverrideVariable, nullptr);
    EXPECT_EQ (orvo::net::serviceBaseUrl(), base);
}

TEST (HttpLayer, SendApiRequestAppendsThePathToTheServiceBase)
{
    ScopedLiveInstance instance;
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, R"({"ok":true})"); });
    // The call below is given no address, so it finds this server through the override, which has
    // to be in place first.
    ScopedEnvironmentVariable variable (orvo::net::serviceUrlOverrideVariable, server.baseUrl().c_str());

    orvo::update::api::Request request;
    request.path = "/v1/products/RQ-5/latest";
    request.bearerToken = "k";
    request.shouldCancel = [] { return false; };
    const auto result = orvo::net::sendApiRequest (request);

    EXPECT_EQ (result.status, Result::ok);
    EXPECT_EQ (result.body, R"({"ok":true})");
    const auto received = server.requests();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].method, "GET");
    // The path must arrive as it was given, joined to the base without a doubled slash.
    EXPECT_EQ (received[0].target, "/v1/products/RQ-5/latest");
    EXPECT_EQ (received[0].header ("authorization"), "Bearer k");
}

TEST (HttpLayer, SendApiRequestHonoursTheRequestSizeLimit)
{
    ScopedLiveInstance instance;
    // One byte more than the limit of 100 set below, the smallest body that must be refused.
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, std::string (101, 'a')); });

    orvo::update::api::Request request;
    request.path = "/big";
    request.maxResponseBytes = 100;
    // This form takes the address and the deadlines directly, so no environment variable is
    // needed.
    const auto result = orvo::net::sendApiRequest (request, juce::String (server.baseUrl()), ampleDeadlineMs, ampleDeadlineMs);
    EXPECT_EQ (result.status, Result::tooLarge);
    EXPECT_TRUE (result.body.isEmpty());
}
