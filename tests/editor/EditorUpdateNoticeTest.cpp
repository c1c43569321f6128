// The editor's update notice against a loopback service that the plug-in finds through
// RQ5_SERVICE_URL, as a studio's test setup would point it there.

#include "EditorTestSupport.h"
#include "services/LoopbackServer.h"
#include "services/ServicesTestSupport.h"

#include "services/DetachedJob.h"
#include "services/Result.h"
#include "services/UpdateCore.h"

#include <atomic>

using namespace editor_testing;
using namespace services_test;
using orvo::update::UpdateCore;

namespace
{
// One row of the table: what the service answers and what the banner must then show. The reply is
// a function of the base URL because the server's address is known only once it runs, and an
// acceptable page has to lie below it.
struct NoticeCase
{
    const char* name;
    std::function<Reply (const std::string& baseUrl)> reply;
    const char* bannerVersion; // empty: no banner
};

// The texts are joined in without escaping, so they must not contain quotes or backslashes if the
// result is to be valid JSON.
std::string latestReply (const std::string& latest, const std::string& page, const std::string& product = "RQ-5")
{
    return R"({"status":"ok","product":")" + product + R"(","latest_version":")" + latest + R"(","page_url":")" + page + "\"}";
}

const std::vector<NoticeCase>& noticeCases()
{
    // Built on first use, so the table is ready whenever the test registration below asks for its
    // size and names. In the page-length case the base URL, one slash and 512 minus the base's
    // length in letters add up to 513, one above the limit.
    static const std::vector<NoticeCase> cases {
        { "NewerVersion", [] (const std::string& base) { return Reply::json (200, latestReply ("2.1.0", base + "/downloads")); },
          "2.1.0" },
        { "NewerFourPartVersion",
          [] (const std::string& base) { return Reply::json (200, latestReply ("v2.0.0.1", base + "/downloads")); }, "2.0.0.1" },
        { "SameVersion", [] (const std::string& base) { return Reply::json (200, latestReply ("2.0", base + "/downloads")); },
          "" },
        { "InvalidVersion", [] (const std::string& base) { return Reply::json (200, latestReply ("2.a", base + "/downloads")); },
          "" },
        { "PageOnAnotherHost",
          [] (const std::string&) { return Reply::json (200, latestReply ("2.1.0", "https://elsewhere.example/downloads")); },
          "" },
        { "PageWithASpace", [] (const std::string& base) { return Reply::json (200, latestReply ("2.1.0", base + "/a b")); },
          "" },
        { "PageOf513Characters",
          [] (const std::string& base)
          { return Reply::json (200, latestReply ("2.1.0", base + "/" + std::string (512 - base.size(), 'p'))); },
          "" },
        { "OtherProduct",
          [] (const std::string& base) { return Reply::json (200, latestReply ("2.1.0", base + "/downloads", "RQ-6")); }, "" },
        { "NotJson", [] (const std::string&) { return Reply::json (200, "latest: 2.1.0"); }, "" },
        { "Unavailable", [] (const std::string& base) { return Reply::json (503, latestReply ("2.1.0", base + "/downloads")); },
          "" },
        { "Oversize",
          [] (const std::string& base)
          {
              auto body = latestReply ("2.1.0", base + "/downloads");
              // The padding goes in right behind the opening brace as one more member, so the
              // reply stays valid JSON and only its size can be the reason for refusal: 16400
              // letters alone exceed the limit of 16384 bytes.
              body.insert (1, "\"pad\":\"" + std::string (16400, 'p') + "\",");
              return Reply::json (200, body);
          },
          "" },
    };
    return cases;
}
} // namespace

// The parameter is an index into the case table. The TEST_F tests share this fixture without
// having a parameter, so they must not call GetParam.
class EditorUpdateNotice : public ::testing::TestWithParam<size_t>
{
protected:
    ~EditorUpdateNotice() override { stateFolder.deleteRecursively(); }

    // The check as the plug-in configures it from its environment, with the dismissal file
    // in a scratch folder.
    std::shared_ptr<UpdateCore> checkFromEnvironment()
    {
        // The environment is read here, so a test has to set its variables before calling this.
        auto config = UpdateCore::defaultConfig ("RQ-5", "2.0.0");
        config.stateFile = stateFolder.getChildFile ("ORVO AUDIO").getChildFile ("RQ-5.update.json");
        return std::make_shared<UpdateCore> (config);
    }

    testing_support::ProcessorHarness harness;
    ScratchSettings settings;
    // Only a path with a random name, which keeps runs at the same time apart; the folder is not
    // created here.
    juce::File stateFolder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("rq5-update-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
};

TEST_P (EditorUpdateNotice, AppearsOnlyForAValidReplyNamingANewerVersion)
{
    const auto& noticeCase = noticeCases()[GetParam()];
    // The handler refers to the server it is being passed to. That works because baseUrl is called
    // only when a request arrives, after construction.
    LoopbackServer server ([&] (const ReceivedRequest&) { return noticeCase.reply (server.baseUrl()); });
    ASSERT_TRUE (server.isListening());
    ScopedEnvironmentVariable serviceUrl ("RQ5_SERVICE_URL", server.baseUrl().c_str());
    ScopedEnvironmentVariable checkAllowed ("RQ5_UPDATE_CHECK", nullptr);

    auto core = checkFromEnvironment();
    EditorServices::Options options;
    options.updateCore = core;
    auto editor = std::make_unique<CalmoraAudioProcessorEditor> (*harness.processor, settings.opener(), options);

    // The editor's notice collects the answer on its own timer; wait until it did.
    auto& notice = editor->getServices().getUpdateNotice();
    // Both conditions are needed: the request may have arrived while its answer is still on the
    // way, and an idle core alone would not show that it had asked.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requests().size() == 1 && ! core->poll(); }));
    pumpPendingMessages();

    const auto received = server.requests();
    // Stops the test before the element access below if the count is wrong.
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].method, "GET");
    EXPECT_EQ (received[0].target, "/v1/products/RQ-5/latest");

    EXPECT_EQ (notice.getParentComponent(), &editor->getCanvas());
    const juce::String expected (noticeCase.bannerVersion);
    EXPECT_EQ (notice.isVisible(), expected.isNotEmpty());
    EXPECT_EQ (notice.getBannerText(), expected.isEmpty() ? juce::String() : "Update available - v" + expected);
    if (expected.isNotEmpty())
    {
        // The left edge is at 717, which leaves a margin of 8 to the right of the 945-wide canvas,
        // the same as at the top.
        EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (945 - 8 - 220, 8, 220, 44));
    }

    editor.reset();
    // Waits for the background jobs while the server and the variables still exist. The count is
    // shared by the whole process, and the next test expects it to start at zero.
    EXPECT_TRUE (waitUntil ([] { return orvo::net::runningDetachedJobs() == 0; }));
}

// The range excludes its end, so it covers each index of the table once. The case names become
// part of the test names and must therefore be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (Table, EditorUpdateNotice, ::testing::Range<size_t> (0, noticeCases().size()),
                          [] (const auto& info) { return std::string (noticeCases()[info.param].name); });

TEST_F (EditorUpdateNotice, SwitchedOffTheEditorAsksNothing)
{
    LoopbackServer server ([&] (const ReceivedRequest&) { return Reply::json (200, "{}"); });
    ScopedEnvironmentVariable serviceUrl ("RQ5_SERVICE_URL", server.baseUrl().c_str());
    ScopedEnvironmentVariable checkAllowed ("RQ5_UPDATE_CHECK", "off");

    auto core = checkFromEnvironment();
    EditorServices::Options options;
    options.updateCore = core;
    auto editor = std::make_unique<CalmoraAudioProcessorEditor> (*harness.processor, settings.opener(), options);

    // Nothing was started, so nothing is in flight and nothing can arrive later.
    EXPECT_FALSE (core->poll());
    EXPECT_EQ (orvo::net::runningDetachedJobs(), 0);
    EXPECT_FALSE (editor->getServices().getUpdateNotice().isVisible());
    // Looks at connections, not requests, so even opening one without sending anything would fail.
    EXPECT_EQ (server.connections(), 0);
}

TEST_F (EditorUpdateNotice, ClosingTheEditorWhileTheServiceStallsIsSafe)
{
    LoopbackServer server ([&] (const ReceivedRequest&) { return Reply::of (Reply::Kind::silent); });
    ScopedEnvironmentVariable serviceUrl ("RQ5_SERVICE_URL", server.baseUrl().c_str());
    ScopedEnvironmentVariable checkAllowed ("RQ5_UPDATE_CHECK", nullptr);

    // The plug-in's own transport, watched for how its request ended.
    auto config = UpdateCore::defaultConfig ("RQ-5", "2.0.0");
    config.stateFile = stateFolder.getChildFile ("RQ-5.update.json");
    // Written by the transport on its own thread and read here, hence atomic. The lambda holds a
    // share of it, so it stays valid however long the job lasts.
    auto outcome = std::make_shared<std::atomic<int>> (-1);
    // The capture copies the original transport before the assignment replaces it; calling
    // config.transport from inside would lead back to this wrapper.
    config.transport = [outcome, transport = config.transport] (const orvo::update::api::Request& request)
    {
        const auto result = transport (request);
        *outcome = result.status;
        return result;
    };
    auto core = std::make_shared<UpdateCore> (config);
    EditorServices::Options options;
    options.updateCore = core;
    auto editor = std::make_unique<CalmoraAudioProcessorEditor> (*harness.processor, settings.opener(), options);
    // The editor may close only once the request has reached the server, or there would be nothing
    // in flight to test.
    ASSERT_TRUE (server.waitForRequests (1, ampleDeadlineMs));
    editor.reset();

    // When the last processor goes, the request is cancelled (the host may be unloading the
    // module) rather than left to its deadline; the core collects nothing for a banner.
    harness.processor.reset();
    EXPECT_TRUE (waitUntil ([] { return orvo::net::runningDetachedJobs() == 0; }, 30000));
    // Read after the job count has dropped to zero, when the transport has returned and stored its
    // status.
    EXPECT_EQ (outcome->load(), orvo::net::Result::cancelled);
    // The server notices the closed connection on its own thread, a moment after the client.
    EXPECT_TRUE (waitUntil ([&] { return server.hangUps() >= 1; }, ampleDeadlineMs));
    // The wait above accepts one or more; this rules out a second connection from a retry.
    EXPECT_EQ (server.hangUps(), 1);
    // The test's own share keeps the core alive after the editor, so it can still be asked.
    EXPECT_FALSE (core->poll());
    EXPECT_TRUE (core->getNotice().version.isEmpty());
}
