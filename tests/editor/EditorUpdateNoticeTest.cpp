// The editor's update notice against a loopback service that the plug-in finds through
// RQ5_SERVICE_URL, as a studio's test setup would point it there.

#include "HeaderTestSupport.h"
#include "WindowMouse.h"
#include "services/LoopbackServer.h"
#include "services/ServicesTestSupport.h"

#include "services/DetachedJob.h"
#include "services/Result.h"
#include "services/UpdateCore.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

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
    ASSERT_TRUE (pumpMessagesUntil ([&] { return server.requests().size() == 1 && ! core->poll(); }));
    pumpPendingMessages();

    const auto received = server.requests();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].method, "GET");
    EXPECT_EQ (received[0].target, "/v1/products/RQ-5/latest");

    EXPECT_EQ (notice.getParentComponent(), &editor->getCanvas());
    const juce::String expected (noticeCase.bannerVersion);
    EXPECT_EQ (notice.isVisible(), expected.isNotEmpty());
    EXPECT_EQ (notice.getBannerText(), expected.isEmpty() ? juce::String() : "Update available - v" + expected);
    if (expected.isNotEmpty())
    {
        // In the header, 8 units left of the A/B buttons and below the top (the controls further
        // right stay clear, see CoversNoControlAtAnyWidthAndUndoTakesItsPress).
        EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (editor->getSlotGrooveBounds().getX() - 8 - 220, 8, 220, 44));
    }

    editor.reset();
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

//==============================================================================
// The banner comes a moment after the window opens, while the user may be reaching for a
// control: it lies over none, at any window width and on either engine, and a click at Undo's
// centre reaches Undo rather than opening the download page.
namespace
{
// Whether a click at `point` (canvas units) would reach `component` if nothing lay above it:
// the component and each of its parents up to the canvas are visible, contain the point and
// answer their hit test there.
bool wouldReach (juce::Component& component, juce::Component& canvas, juce::Point<int> point)
{
    for (auto* c = &component; c != canvas.getParentComponent(); c = c->getParentComponent())
    {
        const auto local = c->getLocalPoint (&canvas, point);
        if (! c->isVisible() || ! c->getLocalBounds().contains (local) || ! c->hitTest (local.x, local.y))
            return false;
    }
    return true;
}

// A control's title or name, or its type and what it is part of.
juce::String describe (const juce::Component& c)
{
    if (c.getTitle().isNotEmpty())
        return c.getTitle();
    if (c.getName().isNotEmpty())
        return c.getName();
    const juce::String type (typeid (c).name());
    return c.getParentComponent() != nullptr ? type + " in " + describe (*c.getParentComponent()) : type;
}

// The controls that a click somewhere in `area` (canvas units) would reach if the banner were
// not there: every component in the canvas that takes clicks itself and would take one at a
// point of the area, except the spectrum's own layer (a click there off the EQ handles only
// deselects a band).
juce::StringArray controlsUnder (juce::Component& canvas, juce::Rectangle<int> area, const juce::Component& banner,
                                 const juce::Component& spectrum)
{
    juce::StringArray found;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (child == &banner)
                continue;
            bool takesClicks = true, childrenTakeClicks = true;
            child->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
            const auto inside = area.getIntersection (canvas.getLocalArea (child, child->getLocalBounds()));
            bool hit = false;
            for (int y = inside.getY(); takesClicks && child != &spectrum && y < inside.getBottom() && ! hit; ++y)
                for (int x = inside.getX(); x < inside.getRight() && ! hit; ++x)
                    hit = wouldReach (*child, canvas, { x, y });
            if (hit)
                found.add (describe (*child));
            walk (*child);
        }
    };
    walk (canvas);
    return found;
}
} // namespace

TEST_F (EditorUpdateNotice, CoversNoControlAtAnyWidthAndUndoTakesItsPress)
{
    if (! testing_support::haveDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";

    // The check answers at once with a newer version; a page opened is counted, not shown.
    int pagesOpened = 0;
    UpdateCore::Config config;
    config.productName = "RQ-5";
    config.currentVersion = "2.0.0";
    config.stateFile = stateFolder.getChildFile ("RQ-5.update.json");
    config.baseUrl = "https://service.example.invalid";
    config.transport = [base = config.baseUrl] (const orvo::update::api::Request&)
    {
        return orvo::net::Result { orvo::net::Result::ok, 200,
                                   juce::String (latestReply ("2.1.0", base.toStdString() + "/downloads")) };
    };
    config.launcher = [] (std::function<void()> job)
    {
        job();
        return true;
    };
    config.browserOpener = [&pagesOpened] (const juce::String&) { ++pagesOpened; };
    auto core = std::make_shared<UpdateCore> (config);

    auto& processor = *harness.processor;
    for (const bool legacy : { false, true })
    {
        if (legacy)
            restoreLegacyProject (processor);
        for (const int width : { 756, 945, 1280 })
        {
            SCOPED_TRACE ((legacy ? "legacy engine, width " : "width ") + std::to_string (width));
            EditorServices::Options options;
            options.updateCore = core;
            auto editor = std::make_unique<CalmoraAudioProcessorEditor> (processor, settings.opener(), options);
            editor->setSize (width, (width * 560 + 472) / 945);
            editor->tick();
            auto& notice = editor->getServices().getUpdateNotice();
            ASSERT_TRUE (notice.isVisible());
            ASSERT_EQ (notice.getBannerText(), "Update available - v2.1.0");

            const auto banner = notice.getBounds();
            EXPECT_EQ (controlsUnder (editor->getCanvas(), banner, notice, editor->getEqCurve()).joinIntoString (", "), "")
                << "the banner at " << banner.toString() << " covers these controls";
            EXPECT_TRUE (editor->getCanvas().getLocalBounds().contains (banner));
            EXPECT_GT (banner.getCentreX(), 945 / 3) << "the banner left the editor's top right";
            EXPECT_LT (banner.getBottom(), 560 / 4) << "the banner left the editor's top right";

            // A click through the window at Undo's centre (with something to undo, so that
            // Undo is on). The framework decides a button's click on the real pointer's
            // position, which the virtual display never moves: what is checked is that the
            // press lands on Undo and that the banner neither took nor noticed it.
            dragTo (processor, "outputGain", -6.0f);
            editor->tick();
            WindowMouse mouse (*editor);
            ASSERT_TRUE (mouse.isOpen());
            const auto stops = editor->getKeyboardFocusOrder();
            EXPECT_NE (std::find (stops.begin(), stops.end(), &notice), stops.end()) << "Tab never reaches the banner";
            auto& undo = editor->getUndoButton();
            ASSERT_TRUE (undo.isEnabled());
            struct Presses : juce::MouseListener
            {
                void mouseDown (const juce::MouseEvent&) override { ++down; }
                void mouseUp (const juce::MouseEvent&) override { ++up; }
                int down = 0, up = 0;
            } presses;
            undo.addMouseListener (&presses, false);
            const auto centre = undo.getLocalBounds().getCentre().toFloat();
            mouse.press (undo, centre);
            EXPECT_EQ (mouse.underMouse(), &undo) << "the press at Undo's centre went elsewhere";
            mouse.release (undo, centre);
            undo.removeMouseListener (&presses);
            EXPECT_EQ (presses.down, 1);
            EXPECT_EQ (presses.up, 1);
            EXPECT_EQ (pagesOpened, 0) << "the click on Undo opened the download page";
            EXPECT_TRUE (notice.isVisible()) << "the click on Undo dismissed the banner";
        }
    }
}
