/*
 * Checks how feedback text becomes a JSON body, gets posted and is answered, and how the help menu
 * picks its targets. The first tests call FeedbackProtocol alone: requestBody is parsed back and
 * interpretReply runs over a table of transport results. The next ones send through
 * makeFeedbackSender to a LoopbackServer and pump messages until the outcome callback has run.
 * Posting and reporting both need a ScopedLiveInstance; without one the sender stays silent. The
 * menu tests replace the form and the browser with a counter and a list.
 */
#include "LoopbackServer.h"
#include "ServicesTestSupport.h"

#include "services/DetachedJob.h"
#include "services/FeedbackProtocol.h"
#include "services/FeedbackSender.h"
#include "services/HelpLinks.h"
#include "services/HttpLayer.h"

#include <gtest/gtest.h>

using namespace services_test;
using orvo::help::FeedbackProtocol;
using orvo::help::HelpLinks;
using orvo::help::ProductStrings;
using orvo::net::Result;

namespace
{
// Name, id, version and manual path, in that order. The values are written out instead of taken
// from ProductStrings::current(), so expected bodies and paths stay fixed; the last test in this
// group of tests compares current() with the same four strings.
const ProductStrings product { "RQ-5", "rq5", "2.0.0", "/downloads/RQ-5_Manual_EN.pdf" };
} // namespace

//==============================================================================
TEST (FeedbackBody, HasTheKeysInOrderOnOneLine)
{
    const auto body = FeedbackProtocol::requestBody ("bug", "  It clicks.\nAt 48 kHz.  ", product, "Linux", "Reaper");
    // The message holds a line break, but JSON writes it as a backslash and an n, so the raw body
    // must stay on one line.
    EXPECT_EQ (body.indexOfChar ('\n'), -1);

    const auto parsed = juce::JSON::parse (body);
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);

    const juce::StringArray expectedKeys { "category", "message", "plugin_name", "plugin_version", "os_name", "daw_name" };
    juce::StringArray keys;
    // The properties come back in the order in which the parser met them, so comparing the two
    // arrays checks the order of the keys as well as their names.
    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys, expectedKeys);

    EXPECT_EQ (parsed["category"].toString(), "bug");
    // Spaces are trimmed from both ends, while the line break inside the message is kept.
    EXPECT_EQ (parsed["message"].toString(), "It clicks.\nAt 48 kHz.");
    EXPECT_EQ (parsed["plugin_name"].toString(), "RQ-5");
    EXPECT_EQ (parsed["plugin_version"].toString(), "2.0.0");
    EXPECT_EQ (parsed["os_name"].toString(), "Linux");
    EXPECT_EQ (parsed["daw_name"].toString(), "Reaper");
}

TEST (FeedbackBody, CutsEveryValueToItsLimit)
{
    // Builds a text of two-byte characters, so a limit that counted bytes would cut in a different
    // place: 32 characters here are 64 bytes.
    const auto longText = [] (int length) { return juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), length); };
    const ProductStrings longProduct { longText (40), "rq5", longText (40), {} };
    const auto body =
        FeedbackProtocol::requestBody (longText (40), "  " + longText (5000) + "  ", longProduct, longText (70), longText (70));
    const auto parsed = juce::JSON::parse (body);

    EXPECT_EQ (parsed["category"].toString(), longText (32));
    // Trimming has to come before cutting. If the 5004 characters were cut first, the two leading
    // spaces would use up part of the 4000 and just 3998 letters would be left.
    EXPECT_EQ (parsed["message"].toString(), longText (4000));
    EXPECT_EQ (parsed["plugin_name"].toString(), longText (32));
    EXPECT_EQ (parsed["plugin_version"].toString(), longText (32));
    EXPECT_EQ (parsed["os_name"].toString(), longText (64));
    EXPECT_EQ (parsed["daw_name"].toString(), longText (64));
}

TEST (FeedbackBody, SurvivesQuotesAndControlCharactersInTheMessage)
{
    // The text begins and ends with a letter, so trimming leaves it alone and any difference after
    // parsing comes from the escaping.
    const juce::String message = "say \"hi\" \\ \t tab \x01 end";
    const auto parsed = juce::JSON::parse (FeedbackProtocol::requestBody ("other", message, product, "os", "daw"));
    EXPECT_EQ (parsed["message"].toString(), message);
}

//==============================================================================
struct ReplyCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits.
    const char* name;
    Result reply;
    bool ok;
    // Either a fixed code such as "rate_limited" or the message text taken from the server's
    // reply.
    const char* code;
};

class FeedbackReplies : public ::testing::TestWithParam<ReplyCase>
{};

TEST_P (FeedbackReplies, MapToTheFormsOutcome)
{
    const auto outcome = FeedbackProtocol::interpretReply (GetParam().reply);
    EXPECT_EQ (outcome.ok, GetParam().ok);
    EXPECT_EQ (outcome.code, GetParam().code);
}

namespace
{
// Wraps a body as a completed exchange with HTTP code 200, so that the body alone decides the
// outcome.
Result ok200 (const juce::String& body)
{
    return { Result::ok, 200, body };
}
} // namespace

// The transport status is judged first, then the HTTP code, then the body: "Unavailable" has a
// body that says ok and still gives http_503. Nesting counts objects and arrays together, so an
// object, array, object, array makes four levels and passes, and one more array fails. The size
// rows add 15 fixed characters to the padding, which gives exactly 8192 and 8193.
INSTANTIATE_TEST_SUITE_P (
    Table, FeedbackReplies,
    ::testing::Values (
        ReplyCase { "ConnectionFailed", { Result::connectionFailed, 0, {} }, false, "network_unreachable" },
        ReplyCase { "TooLarge", { Result::tooLarge, 200, {} }, false, "bad_response" },
        ReplyCase { "TimedOut", { Result::timedOut, 0, {} }, false, "bad_response" },
        ReplyCase { "Cancelled", { Result::cancelled, 0, {} }, false, "bad_response" },
        ReplyCase { "RateLimited", { Result::ok, 429, "{}" }, false, "rate_limited" },
        ReplyCase { "Unavailable", { Result::ok, 503, "{\"status\":\"ok\"}" }, false, "http_503" },
        ReplyCase { "Redirect", { Result::ok, 302, "" }, false, "http_302" },
        ReplyCase { "EmptyBody", ok200 (""), false, "bad_response" },
        ReplyCase { "Received", ok200 ("{\"status\":\"ok\"}"), true, "received" },
        ReplyCase { "ServerMessage", ok200 ("{\"status\":\"ok\",\"message\":\"thanks\"}"), true, "thanks" },
        ReplyCase { "Refused", ok200 ("{\"status\":\"no\"}"), false, "error" },
        ReplyCase { "RefusedWithMessage", ok200 ("{\"status\":\"error\",\"message\":\"spam\"}"), false, "spam" },
        ReplyCase { "MessageNotAString", ok200 ("{\"status\":\"ok\",\"message\":5}"), true, "received" },
        ReplyCase { "ByteOrderMarkAndSpace", ok200 (juce::String::fromUTF8 ("\xef\xbb\xbf \n{\"status\":\"ok\"}")), true,
                    "received" },
        ReplyCase { "NotJson", ok200 ("<html>ok</html>"), false, "bad_response" },
        ReplyCase { "Array", ok200 ("[{\"status\":\"ok\"}]"), false, "bad_response" },
        ReplyCase { "FourLevels", ok200 ("{\"a\":[{\"b\":[1]}],\"status\":\"ok\"}"), true, "received" },
        ReplyCase { "FiveLevels", ok200 ("{\"a\":[{\"b\":[[1]]}],\"status\":\"ok\"}"), false, "bad_response" },
        // Digits that overflow the parser's integers: a 64-bit mantissa, a 32-bit exponent.
        ReplyCase { "TwentyDigitNumber", ok200 ("{\"status\":\"ok\",\"n\":66666666666666666666}"), false, "bad_response" },
        ReplyCase { "TenDigitExponent", ok200 ("{\"status\":\"ok\",\"n\":1E+2999999999}"), false, "bad_response" },
        ReplyCase { "EighteenDigitsAndNineDigitExponent", ok200 ("{\"status\":\"ok\",\"n\":666666666666666666e-299999999}"), true,
                    "received" },
        ReplyCase { "BracketsInsideStringsDoNotCount", ok200 ("{\"a\":\"[[[[[{{{{\",\"b\":\"\\\"[[[[[[\",\"status\":\"ok\"}"),
                    true, "received" },
        ReplyCase { "AtTheSizeLimit", ok200 ("{\"status\":\"ok\"" + juce::String::repeatedString (" ", 8192 - 15) + "}"), true,
                    "received" },
        ReplyCase { "OverTheSizeLimit", ok200 ("{\"status\":\"ok\"" + juce::String::repeatedString (" ", 8193 - 15) + "}"), false,
                    "bad_response" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct SendCase
{
    const char* name;
    // A function, so the reply is built when the server is asked for it.
    std::function<Reply()> reply;
    bool ok;
    const char* code;
    // Set for a server that stays silent; the test then uses the short deadline so that it need
    // not wait out the long one.
    bool runsOutOfTime = false;
};

namespace
{
// The table is built on the first call, so it is ready whenever gtest asks for its size or for a
// name, and references into it stay valid until the program ends.
const std::vector<SendCase>& sendCases()
{
    using Kind = Reply::Kind;
    // These rows repeat some of the reply rules through the real transport. "NestedTooDeep" is one
    // object around four arrays, five levels in all. "LargerThan8192" is 22 characters, 8200 of
    // padding and 2 to close, 8224 in total.
    static const std::vector<SendCase> cases {
        { "Received", [] { return Reply::json (200, R"({"status":"ok"})"); }, true, "received" },
        { "RateLimited", [] { return Reply::json (429, R"({"status":"error"})"); }, false, "rate_limited" },
        { "Unavailable", [] { return Reply::json (503, "down"); }, false, "http_503" },
        { "NotJson", [] { return Reply::json (200, "Thank you!"); }, false, "bad_response" },
        { "NotUtf8", [] { return Reply::json (200, "\xff\xfe\x80{}"); }, false, "bad_response" },
        { "BrokenUtf8AtTheEnd", [] { return Reply::json (200, "{\"status\":\"ok\",\"message\":\"\xf8\"}"); }, false,
          "bad_response" },
        { "NestedTooDeep", [] { return Reply::json (200, R"({"status":"ok","x":[[[[1]]]]})"); }, false, "bad_response" },
        { "LargerThan8192", [] { return Reply::json (200, R"({"status":"ok","pad":")" + std::string (8200, 'p') + "\"}"); },
          false, "bad_response" },
        { "NeverAnswers", [] { return Reply::of (Kind::silent); }, false, "bad_response", true },
        { "Redirect",
          []
          {
              // A 307 tells a client to repeat the same method and body at the new place, so a
              // transport that followed it would post the feedback a second time.
              auto reply = Reply::json (307, "");
              reply.headers.push_back ("Location: /v1/rq5/feedback-again");
              return reply;
          },
          false, "http_307" },
        { "ResetMidBody",
          []
          {
              // The 200 has already been sent when the connection breaks, yet the outcome must be
              // a network failure and not a success.
              auto reply = Reply::json (200, R"({"status":"ok","message":"a long enough reply"})");
              reply.kind = Kind::resetMidBody;
              return reply;
          },
          false, "network_unreachable" },
    };
    return cases;
}
} // namespace

class FeedbackAgainstServer : public ::testing::TestWithParam<size_t>
{
protected:
    // Being a member of the fixture, it exists before the test body starts and outlasts the server
    // and the callback's vectors declared there.
    ScopedLiveInstance instance;
};

// Runs one row of sendCases() from the call to the reported outcome, then checks what the server
// received. The request must look the same whatever the reply was.
TEST_P (FeedbackAgainstServer, PostsOnceAndReportsOnTheMessageThread)
{
    const auto& sendCase = sendCases()[GetParam()];
    LoopbackServer server ([&] (const ReceivedRequest&) { return sendCase.reply(); });
    ASSERT_TRUE (server.isListening());

    orvo::help::FeedbackTransport transport;
    transport.baseUrl = juce::String (server.baseUrl());
    // The short deadline is for the row that has to run out of time. The others get the ample one,
    // so that a slow machine does not turn them into timeouts.
    transport.totalTimeoutMs = transport.connectTimeoutMs = sendCase.runsOutOfTime ? shortDeadlineMs : ampleDeadlineMs;
    transport.launcher = orvo::net::launchDetached;
    transport.osName = "TestOS";
    transport.dawName = "TestHost";

    // The callback appends instead of overwriting, so a second report would show up in the size
    // checked further down.
    std::vector<orvo::help::Result> outcomes;
    std::vector<bool> onMessageThread;
    const auto send = orvo::help::makeFeedbackSender (product, transport);
    send ("feature", "More bands, please.",
          [&] (orvo::help::Result outcome)
          {
              outcomes.push_back (outcome);
              onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
          });

    // Stops the test on failure, because the lines below read the first element of both vectors.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! outcomes.empty(); }));
    EXPECT_EQ (outcomes[0].ok, sendCase.ok);
    EXPECT_EQ (outcomes[0].code, sendCase.code);
    EXPECT_TRUE (onMessageThread[0]);

    // Nothing more arrives and nothing was sent twice.
    EXPECT_TRUE (waitUntil ([] { return orvo::net::runningDetachedJobs() == 0; }));
    // Pumping after the last job has ended delivers whatever that job still posted. In the
    // opposite order a late second outcome could go unnoticed.
    pumpPendingMessages();
    EXPECT_EQ (outcomes.size(), 1u);

    const auto received = server.requests();
    // For the redirect row this also shows that the new location was not visited, since that would
    // have been a second request.
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].method, "POST");
    EXPECT_EQ (received[0].target, "/v1/rq5/feedback");
    EXPECT_EQ (received[0].header ("content-type"), "application/json");
    EXPECT_FALSE (received[0].hasHeader ("authorization"));
    // Compares the raw body with requestBody for the same arguments, so the sender must add or
    // change nothing on the way.
    EXPECT_EQ (juce::String::fromUTF8 (received[0].body.data(), (int) received[0].body.size()),
               FeedbackProtocol::requestBody ("feature", "More bands, please.", product, "TestOS", "TestHost"));
}

// The range excludes its end, so the indices run from 0 to the last row and a new row in
// sendCases() is picked up by itself.
INSTANTIATE_TEST_SUITE_P (Table, FeedbackAgainstServer, ::testing::Range<size_t> (0, sendCases().size()),
                          [] (const auto& info) { return std::string (sendCases()[info.param].name); });

TEST (FeedbackSender, ALongMessageArrivesCutTo4000Characters)
{
    ScopedLiveInstance instance;
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, R"({"status":"ok"})"); });

    orvo::help::FeedbackTransport transport;
    transport.baseUrl = juce::String (server.baseUrl());
    transport.launcher = orvo::net::launchDetached;

    // The euro sign takes three bytes in UTF-8, so the 4000 characters that arrive are 12000
    // bytes. The limit must count characters and must not split one.
    const auto message = juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), 5000);
    std::vector<orvo::help::Result> outcomes;
    orvo::help::makeFeedbackSender (product, transport) ("other", message,
                                                         [&] (orvo::help::Result r) { outcomes.push_back (r); });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! outcomes.empty(); }));
    EXPECT_TRUE (outcomes[0].ok);

    const auto received = server.requests();
    ASSERT_EQ (received.size(), 1u);
    const auto body = juce::JSON::parse (juce::String::fromUTF8 (received[0].body.data(), (int) received[0].body.size()));
    EXPECT_EQ (body["message"].toString(), message.substring (0, 4000));
}

TEST (FeedbackSender, AnUnreachableServerIsReportedAsSuch)
{
    ScopedLiveInstance instance;
    // Declared outside the inner block because the address is still needed after the server is
    // gone.
    std::string url;
    {
        // The server exists just long enough to be given a port. Once the block ends nothing
        // listens there, so connecting fails.
        LoopbackServer closed ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });
        url = closed.baseUrl();
    }
    orvo::help::FeedbackTransport transport;
    transport.baseUrl = juce::String (url);
    transport.totalTimeoutMs = transport.connectTimeoutMs = ampleDeadlineMs;
    transport.launcher = orvo::net::launchDetached;

    std::vector<orvo::help::Result> outcomes;
    orvo::help::makeFeedbackSender (product, transport) ("bug", "x", [&] (orvo::help::Result r) { outcomes.push_back (r); });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! outcomes.empty(); }));
    EXPECT_FALSE (outcomes[0].ok);
    EXPECT_EQ (outcomes[0].code, "network_unreachable");
}

TEST (FeedbackSender, AThreadThatCannotStartReportsAtOnce)
{
    orvo::help::FeedbackTransport transport;
    transport.baseUrl = "http://127.0.0.1:9";
    // Returning false tells the sender that no thread was started; the job is dropped, so the
    // address above is never contacted.
    transport.launcher = [] (std::function<void()>) { return false; };

    std::vector<orvo::help::Result> outcomes;
    orvo::help::makeFeedbackSender (product, transport) ("bug", "x", [&] (orvo::help::Result r) { outcomes.push_back (r); });
    // There is no pumping before this check: the callback must already have run inside the call
    // itself. No live instance is needed on this path either.
    ASSERT_EQ (outcomes.size(), 1u);
    EXPECT_FALSE (outcomes[0].ok);
    EXPECT_EQ (outcomes[0].code, "network_unreachable");
}

TEST (FeedbackSender, WithoutALiveInstanceNothingIsSentOrReported)
{
    // An instance left over from an earlier test would let the request through, so the count has
    // to be zero to begin with.
    ASSERT_EQ (orvo::net::liveInstanceCount.load(), 0);
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, R"({"status":"ok"})"); });

    orvo::help::FeedbackTransport transport;
    transport.baseUrl = juce::String (server.baseUrl());
    transport.launcher = orvo::net::launchDetached;

    // Written on the job's thread and read on this one, hence atomic.
    std::atomic<bool> jobRan { false };
    std::vector<orvo::help::Result> outcomes;
    transport.launcher = [&] (std::function<void()> job)
    {
        // Wraps the job so that the flag is set after it returns. The job is copied into the
        // wrapper because the thread may run it after this launcher has returned.
        return orvo::net::launchDetached (
            [&jobRan, job]
            {
                job();
                jobRan = true;
            });
    };
    orvo::help::makeFeedbackSender (product, transport) ("bug", "x", [&] (orvo::help::Result r) { outcomes.push_back (r); });

    ASSERT_TRUE (waitUntil ([&] { return jobRan.load(); }));
    // Gives a wrongly posted outcome the chance to arrive before the list is checked for being
    // empty.
    pumpPendingMessages();
    EXPECT_TRUE (outcomes.empty());

    // Created only now, when the feedback job is over, because the barrier request below needs a
    // live instance to be sent.
    ScopedLiveInstance instance;
    const auto barrier = orvo::net::perform ({ "GET", juce::URL (juce::String (server.baseUrl() + "/barrier")), {}, {} }, {});
    EXPECT_EQ (barrier.status, Result::ok);
    const auto received = server.requests();
    // Had the feedback been posted, it would have been recorded before the barrier and there would
    // be two requests.
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].target, "/barrier");
}

//==============================================================================
TEST (HelpLinks, MenuItemsOpenTheirPagesOnTheService)
{
    const juce::String base ("https://service.example.invalid");
    int feedbackOpened = 0;
    juce::StringArray pages;
    const auto choose = [&] (int item, const ProductStrings& strings)
    {
        HelpLinks::handleMenuResult (
            item, strings, base, [&] { ++feedbackOpened; }, [&] (const juce::String& url) { pages.add (url); });
    };

    choose (HelpLinks::sendFeedback, product);
    EXPECT_EQ (feedbackOpened, 1);
    EXPECT_TRUE (pages.isEmpty());

    choose (HelpLinks::manual, product);
    choose (HelpLinks::support, product);
    EXPECT_EQ (pages, juce::StringArray (base + "/downloads/RQ-5_Manual_EN.pdf", base + "/contact"));

    auto withoutManual = product;
    withoutManual.manualPath = {};
    pages.clear();
    // A manual without a path, the 0 that a dismissed JUCE menu returns, and two numbers that
    // belong to no item must all do nothing. The cast gives the list a single type, which the loop
    // needs.
    for (int item : { (int) HelpLinks::manual, 0, 4, -1 })
        choose (item, withoutManual);
    EXPECT_TRUE (pages.isEmpty());
    EXPECT_EQ (feedbackOpened, 1);

    // The support page does not depend on the manual path and must still open.
    choose (HelpLinks::support, withoutManual);
    EXPECT_EQ (pages, juce::StringArray (base + "/contact"));
}

TEST (ProductStrings, NameTheProductAsTheServiceKnowsIt)
{
    const auto current = ProductStrings::current();
    EXPECT_EQ (current.name, "RQ-5");
    EXPECT_EQ (current.id, "rq5");
    EXPECT_EQ (current.version, "2.0.0");
    EXPECT_EQ (current.manualPath, "/downloads/RQ-5_Manual_EN.pdf");
    // The path is built from the id, "rq5", and not from the display name "RQ-5".
    EXPECT_EQ (FeedbackProtocol::feedbackPath (current), "/v1/rq5/feedback");
}
