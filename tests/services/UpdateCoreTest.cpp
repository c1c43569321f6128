/*
 * Tests the update check from its request to the banner. Most cases run on one thread: the
 * fixture's config() replaces transport, launcher and browser opener with callbacks that record
 * into the fixture, check() queues a job, runJobs() runs it and poll() collects the answer. The
 * banner tests build on that by handing a core with an answered check to an UpdateNotice inside a
 * plain component. The last suite puts the real transport and detached threads back and talks to a
 * LoopbackServer, so there the message loop is pumped until poll() reports that nothing is
 * pending. Cores and banners refer back to the fixture through those callbacks and must not
 * outlive it.
 */
#include "../support/MouseEvents.h"
#include "LoopbackServer.h"
#include "ServicesTestSupport.h"

#include "services/DetachedJob.h"
#include "services/HttpLayer.h"
#include "services/UpdateCore.h"
#include "services/UpdateNotice.h"
#include "services/UpdateStateFile.h"

#include <gtest/gtest.h>

#include <deque>

using namespace services_test;
using orvo::net::Result;
using orvo::update::UpdateCore;
using orvo::update::UpdateNotice;
using orvo::update::UpdateStateFile;
namespace api = orvo::update::api;

namespace
{
// The .invalid domain is reserved and cannot resolve, so a test that reached the network by
// mistake would get no answer. The page lies under this base because a page on another host makes
// the check fail.
const juce::String base ("https://service.example.invalid");
const juce::String page = base + "/downloads/rq5";

// The JSON is joined without escaping, so the arguments must not contain quotes or backslashes.
juce::String serviceReply (const juce::String& latest, const juce::String& pageUrl = page, const juce::String& product = "RQ-5")
{
    return "{\"status\":\"ok\",\"product\":\"" + product + "\",\"latest_version\":\"" + latest + "\",\"page_url\":\"" + pageUrl
           + "\"}";
}

// Counts notifications, which lets a test tell a silent failure (0 calls) from an appearance
// followed by a dismissal (2 calls).
struct CountingListener : UpdateCore::Listener
{
    void updateStateChanged() override { ++calls; }
    int calls = 0;
};

// A temporary per-user folder, so no test touches the real one.
class UpdateCoreTest : public ::testing::Test
{
protected:
    // Runs after each test body, even one that ended at a fatal assertion, so the folder does not
    // pile up in the temporary directory.
    void TearDown() override { folder.deleteRecursively(); }

    // A core whose transport answers `reply` and whose launcher keeps the job until runJobs.
    UpdateCore::Config config (Result reply)
    {
        // The callbacks below capture the fixture itself. They need no lock because runJobs()
        // calls the jobs on the test's own thread; a launcher that starts threads must come with a
        // transport that leaves these members alone.
        UpdateCore::Config c;
        c.productName = "RQ-5";
        c.currentVersion = "2.0.0";
        c.stateFile = stateFile();
        // The request is recorded before the answer goes back, so failed checks can be counted as
        // well.
        c.transport = [this, reply] (const api::Request& request)
        {
            requests.push_back (request);
            return reply;
        };
        // Returning true tells the core that the job was taken. It stays queued, which lets a test
        // look at the core while the request is still in flight.
        c.launcher = [this] (std::function<void()> job)
        {
            jobs.push_back (std::move (job));
            return true;
        };
        c.baseUrl = base;
        c.browserOpener = [this] (const juce::String& url) { opened.add (url); };
        return c;
    }

    // Shorthand for a transport that succeeds with HTTP status 200, leaving only the body to
    // decide the outcome.
    UpdateCore::Config config (const juce::String& body) { return config (Result { Result::ok, 200, body }); }

    // Each job is moved out and removed from the queue before it runs, so a job may queue another
    // one without disturbing the one being run; the loop then picks up the new one too.
    void runJobs()
    {
        while (! jobs.empty())
        {
            auto job = std::move (jobs.front());
            jobs.pop_front();
            job();
        }
    }

    // One whole check: asked, answered by the queued job, collected.
    void checkAndCollect (UpdateCore& core)
    {
        core.check();
        runJobs();
        core.poll();
    }

    // Asks the code under test for the path, so the fixture and the core agree on the file inside
    // the temporary folder.
    juce::File stateFile() const { return UpdateStateFile::locationIn (folder, "RQ-5"); }

    // A failed assertion here leaves only this helper, not the calling test, which carries on and
    // fails at its own expectations.
    void writeState (const juce::String& text) const
    {
        // The file sits in a subfolder of the temporary folder, and that subfolder has to exist
        // before text can be written.
        ASSERT_TRUE (stateFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (stateFile().replaceWithText (text));
    }

    // The random identifier keeps tests that run at the same time, in this process or another, out
    // of each other's state file.
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rq5-update-" + juce::Uuid().toString());
    std::vector<api::Request> requests;
    std::deque<std::function<void()>> jobs;
    juce::StringArray opened;
};
} // namespace

//==============================================================================
struct BannerCase
{
    // One row of the table; the running version is the 2.0.0 that config() sets.
    const char* latest;
    const char* dismissed; // in the state file before the check; empty: no file
    const char* banner;    // the notice's version, empty: no banner
};

class UpdateBanner : public UpdateCoreTest, public ::testing::WithParamInterface<BannerCase>
{};

TEST_P (UpdateBanner, AppearsOnlyForAVersionNewerThanTheCurrentAndTheDismissedOne)
{
    // The bindings are C strings, so *dismissed and *banner look at the first character, which is
    // zero for an empty string.
    const auto [latest, dismissed, banner] = GetParam();
    if (*dismissed != 0)
        writeState (juce::String ("{\"dismissedVersion\": \"") + dismissed + "\"}");

    UpdateCore core (config (serviceReply (latest)));
    CountingListener listener;
    core.addListener (&listener);
    core.check();
    // poll() returns true while an answer is outstanding. The job is still in the queue here; once
    // it has run, the next poll() collects the answer and returns false.
    EXPECT_TRUE (core.poll());
    runJobs();
    EXPECT_FALSE (core.poll());

    EXPECT_EQ (core.getNotice().version, banner);
    // The page address has to be empty along with the version, so no link is left behind without a
    // banner.
    EXPECT_EQ (core.getNotice().pageUrl, *banner != 0 ? page : juce::String());
    core.removeListener (&listener);
}

INSTANTIATE_TEST_SUITE_P (Table, UpdateBanner,
                          ::testing::Values (BannerCase { "2.0.1", "", "2.0.1" }, BannerCase { "v2.0.0", "", "" },
                                             BannerCase { "2.0", "", "" }, BannerCase { "2.0.0.1", "", "2.0.0.1" },
                                             BannerCase { "2.a", "", "" }, BannerCase { "1.9.9", "", "" },
                                             BannerCase { "2.0.1", "2.0.1", "" }, BannerCase { "2.1", "2.0.1", "2.1" },
                                             BannerCase { "2.0.1", "3.0", "" }, BannerCase { "2.0.1", "garbage", "2.0.1" }),
                          [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST_F (UpdateCoreTest, ChecksOnceWithTheLatestVersionRequest)
{
    UpdateCore core (config (serviceReply ("2.0.1")));
    core.check();
    // This calls check() a second time while the first job is still queued; the call after it
    // comes when the answer has already been collected. Neither may lead to another request.
    checkAndCollect (core);
    core.check();
    runJobs();

    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/v1/products/RQ-5/latest");
    EXPECT_TRUE (requests[0].body.isEmpty());
    EXPECT_TRUE (requests[0].bearerToken.isEmpty());
    // The same bound is met from both sides in the server cases, with bodies of 16384 and 16385
    // bytes.
    EXPECT_EQ (requests[0].maxResponseBytes, 16384);
    // The request goes on while a processor instance lives, and is given up when none is left.
    ASSERT_NE (requests[0].shouldCancel, nullptr);
    // Holds only while nothing else in the process keeps the live instance count above zero, so an
    // instance left over from another test would break it.
    EXPECT_TRUE (requests[0].shouldCancel());
    ScopedLiveInstance instance;
    EXPECT_FALSE (requests[0].shouldCancel());
}

TEST_F (UpdateCoreTest, EscapesTheProductNameInThePath)
{
    auto c = config (serviceReply ("2.0.1"));
    // The space must become %20 and the slash %2F; an unescaped slash would split the name into
    // two path segments and ask for a different resource.
    c.productName = "RQ 5/x";
    UpdateCore core (c);
    core.check();
    runJobs();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/v1/products/RQ%205%2Fx/latest");
}

TEST_F (UpdateCoreTest, NeverAsksWithoutAValidVersionAProductOrPermission)
{
    auto invalidVersion = config (serviceReply ("2.0.1"));
    invalidVersion.currentVersion = "2.0-dev";
    auto noProduct = config (serviceReply ("2.0.1"));
    noProduct.productName = {};
    auto forbidden = config (serviceReply ("2.0.1"));
    forbidden.checkAllowed = false;

    // Each configuration breaks one condition and keeps the others valid. A poll() that returns
    // false right after check() shows that nothing was started, and the empty queue afterwards
    // confirms it for all three.
    for (const auto& c : { invalidVersion, noProduct, forbidden })
    {
        UpdateCore core (c);
        core.check();
        EXPECT_FALSE (core.poll());
    }
    EXPECT_TRUE (jobs.empty());
    EXPECT_TRUE (requests.empty());
}

TEST_F (UpdateCoreTest, TheEnvironmentCanForbidTheCheck)
{
    {
        // Each variable lives in its own block, so its old value is back before the next one is
        // set.
        ScopedEnvironmentVariable off ("RQ5_UPDATE_CHECK", "off");
        EXPECT_FALSE (UpdateCore::defaultConfig ("RQ-5", "2.0.0").checkAllowed);
    }
    {
        ScopedEnvironmentVariable zero ("RQ5_UPDATE_CHECK", "0");
        EXPECT_FALSE (UpdateCore::isCheckAllowed());
    }
    {
        // Passing nullptr removes the variable for this block, so the test holds even on a machine
        // where it is set.
        ScopedEnvironmentVariable unset ("RQ5_UPDATE_CHECK", nullptr);
        EXPECT_TRUE (UpdateCore::isCheckAllowed());
    }
}

TEST_F (UpdateCoreTest, AFailedCheckChangesNothingAndTellsNoOne)
{
    // Three ways to fail: no answer in time, an error status around an otherwise valid body, and a
    // good status whose page lies on another host. The second shows that the status is judged as
    // well as the body.
    for (const auto& reply : { Result { Result::timedOut, 0, {} }, Result { Result::ok, 503, serviceReply ("2.0.1") },
                               Result { Result::ok, 200, serviceReply ("2.0.1", "https://elsewhere.example/") } })
    {
        UpdateCore core (config (reply));
        CountingListener listener;
        core.addListener (&listener);
        core.check();
        runJobs();
        EXPECT_FALSE (core.poll());
        EXPECT_EQ (listener.calls, 0);
        EXPECT_TRUE (core.getNotice().version.isEmpty());
        core.removeListener (&listener);
    }
}

TEST_F (UpdateCoreTest, AJobThatThrowsCountsAsAFailedCheck)
{
    auto c = config (serviceReply ("2.0.1"));
    // runJobs() calls the job directly, so an exception that left the job would fail this test.
    // The core has to turn it into a finished check without a notice.
    c.transport = [] (const api::Request&) -> Result { throw std::runtime_error ("no"); };
    UpdateCore core (c);
    core.check();
    runJobs();
    EXPECT_FALSE (core.poll());
    EXPECT_TRUE (core.getNotice().version.isEmpty());
}

TEST_F (UpdateCoreTest, ALauncherThatFailsLeavesNothingInFlight)
{
    auto c = config (serviceReply ("2.0.1"));
    // Returning false means the job will never run. If the core still counted the request as
    // pending, poll() would return true forever.
    c.launcher = [] (std::function<void()>) { return false; };
    UpdateCore core (c);
    core.check();
    EXPECT_FALSE (core.poll());
}

//==============================================================================
TEST_F (UpdateCoreTest, DismissingHidesTheBannerAndRemembersTheVersion)
{
    UpdateCore core (config (serviceReply ("2.0.1")));
    CountingListener listener;
    core.addListener (&listener);
    checkAndCollect (core);
    ASSERT_EQ (core.getNotice().version, "2.0.1");

    core.dismiss();
    EXPECT_TRUE (core.getNotice().version.isEmpty());
    // One call for the banner appearing and one for its dismissal.
    EXPECT_EQ (listener.calls, 2);
    EXPECT_EQ (UpdateStateFile (stateFile()).readDismissedVersion(), "2.0.1");

    // Parsed here without UpdateStateFile, so the key and the value's type are checked apart from
    // the reader that belongs to the same class as the writer.
    const auto stored = juce::JSON::parse (stateFile().loadFileAsString());
    EXPECT_EQ (stored.getProperty ("dismissedVersion", {}).toString(), "2.0.1");
    EXPECT_EQ (stateFile().loadFileAsString().trim().indexOfChar ('\n'), -1) << "written on one line";
    core.removeListener (&listener);

    // A later editor of another process sees the dismissal.
    jobs.clear();
    // A separate core on the same folder shares only the file with the first one, as an editor in
    // another process would. It is offered the same 2.0.1 and must stay quiet.
    UpdateCore later (config (serviceReply ("2.0.1")));
    checkAndCollect (later);
    EXPECT_TRUE (later.getNotice().version.isEmpty());
}

TEST_F (UpdateCoreTest, DismissingKeepsANewerVersionTheFileHolds)
{
    UpdateCore core (config (serviceReply ("2.0.1")));
    checkAndCollect (core);
    ASSERT_EQ (core.getNotice().version, "2.0.1");

    // Written after the core has collected its notice, as if another process had dismissed 3.0 in
    // the meantime. Storing 2.0.1 over it would bring back banners the user has already dismissed,
    // so the higher version stays.
    writeState ("{\"dismissedVersion\": \"3.0\"}");
    core.dismiss();
    EXPECT_EQ (UpdateStateFile (stateFile()).readDismissedVersion(), "3.0");
}

TEST_F (UpdateCoreTest, AFailedWriteStillHidesTheBanner)
{
    // The folder that should hold the file is a file.
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // A plain file now occupies the name of the subfolder, so the subfolder cannot be created and
    // the state file cannot be written. The dismissal must still take effect in memory.
    ASSERT_TRUE (folder.getChildFile ("ORVO AUDIO").replaceWithText ("not a folder"));

    UpdateCore core (config (serviceReply ("2.0.1")));
    checkAndCollect (core);
    ASSERT_EQ (core.getNotice().version, "2.0.1");
    core.dismiss();
    EXPECT_TRUE (core.getNotice().version.isEmpty());
}

TEST_F (UpdateCoreTest, DismissingWithoutANoticeWritesNothing)
{
    // The offered version equals the running one, so there is no notice to dismiss and no reason
    // to create a file.
    UpdateCore core (config (serviceReply ("2.0.0")));
    checkAndCollect (core);
    core.dismiss();
    EXPECT_FALSE (stateFile().exists());
}

//==============================================================================
struct StateFileCase
{
    // The writer receives a path whose parent folder exists and may leave anything there,
    // including nothing or a folder. An empty expected text means that the reader found no usable
    // version.
    const char* name;
    std::function<void (const juce::File&)> write;
    const char* expected;
};

class UpdateStateFiles : public ::testing::TestWithParam<StateFileCase>
{
protected:
    void TearDown() override { folder.deleteRecursively(); }
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rq5-state-" + juce::Uuid().toString());
};

TEST_P (UpdateStateFiles, ReadOnlyAValidDismissedVersion)
{
    const auto file = UpdateStateFile::locationIn (folder, "RQ-5");
    // Creates only the parent, so that the rows which write nothing, or a folder in place of the
    // file, still start from an absent path.
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    GetParam().write (file);
    EXPECT_EQ (UpdateStateFile (file).readDismissedVersion(), GetParam().expected);
}

namespace
{
// The content is captured by value because the returned function runs long after the argument is
// gone, when its row is tested.
std::function<void (const juce::File&)> text (const juce::String& content)
{
    return [content] (const juce::File& file) { file.replaceWithText (content); };
}

// For content that is not valid text: the bytes go to disk as they are and with an explicit
// length, without passing through a juce::String.
std::function<void (const juce::File&)> bytes (const std::string& content)
{
    return [content] (const juce::File& file) { file.replaceWithData (content.data(), content.size()); };
}
} // namespace

// The rows around the size limit hold the same valid object padded with spaces: 29 characters plus
// 4000 make 4029 and are read, while 29 plus 4100 make 4129 and are refused. The version must be a
// string under the right key of an object, so the number 2.1 is refused, but spaces around the
// version are tolerated. The twenty-digit number exceeds 64 bits and spoils the whole file
// although the version beside it is valid.
INSTANTIATE_TEST_SUITE_P (
    Table, UpdateStateFiles,
    ::testing::Values (
        StateFileCase { "Valid", text ("{\"dismissedVersion\": \" 2.0.1 \"}"), "2.0.1" },
        StateFileCase { "Missing", [] (const juce::File&) {}, "" },
        StateFileCase { "Folder", [] (const juce::File& f) { f.createDirectory(); }, "" },
        StateFileCase { "TooLarge", text ("{\"dismissedVersion\": \"2.0.1\"" + juce::String::repeatedString (" ", 4100) + "}"),
                        "" },
        StateFileCase { "JustUnderTheLimit",
                        text ("{\"dismissedVersion\": \"2.0.1\"" + juce::String::repeatedString (" ", 4000) + "}"), "2.0.1" },
        StateFileCase { "Array", text ("[\"2.0.1\"]"), "" }, StateFileCase { "String", text ("\"2.0.1\""), "" },
        StateFileCase { "Garbage", text ("dismissedVersion=2.0.1"), "" },
        StateFileCase { "OtherKey", text ("{\"version\": \"2.0.1\"}"), "" },
        StateFileCase { "Number", text ("{\"dismissedVersion\": 2.1}"), "" },
        StateFileCase { "InvalidVersion", text ("{\"dismissedVersion\": \"2.x\"}"), "" },
        // What the framework's readers would step past the end of, or recurse into.
        StateFileCase { "OnlyAByteOrderMark", bytes ("\xef\xbb\xbf"), "" },
        StateFileCase { "ByteOrderMarkFirst", bytes ("\xef\xbb\xbf{\"dismissedVersion\": \"2.0.1\"}"), "2.0.1" },
        StateFileCase { "BrokenUtf8AtTheEnd", bytes ("{\"dismissedVersion\": \"2.0.1\"}\xf0"), "" },
        StateFileCase { "TwentyDigitNumber", text ("{\"dismissedVersion\": \"2.0.1\", \"n\": 66666666666666666666}"), "" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (UpdateStateFileLocation, IsTheProductFileInTheOrvoAudioFolder)
{
    const auto file = UpdateStateFile::defaultLocation ("RQ-5");
    EXPECT_EQ (file.getFileName(), "RQ-5.update.json");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "ORVO AUDIO");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

//==============================================================================
TEST_F (UpdateCoreTest, TwoEditorsShareOneRequestAndBothShowTheBanner)
{
    // The registry lives as long as the process: every run of this test needs its own product.
    static int run = 0;
    const juce::String product = "RQ-5 shared by two editors " + juce::String (++run);
    auto c = config (serviceReply ("2.0.1"));
    c.productName = product;
    // The fixture's usual reply names another product, and a reply for another product is refused,
    // so this transport answers with the name used in this run.
    c.transport = [this, product] (const api::Request& request)
    {
        requests.push_back (request);
        return Result { Result::ok, 200, serviceReply ("2.0.1", page, product) };
    };

    // The second call must hand back the first core; with two cores, each editor would send a
    // request of its own.
    const auto first = UpdateCore::shared (c);
    const auto second = UpdateCore::shared (c);
    EXPECT_EQ (first, second);

    juce::Component editorA, editorB;
    editorA.setSize (945, 560);
    editorB.setSize (600, 400);
    // No line here calls check(): creating the shared core and its banners must by itself have
    // queued exactly one job.
    UpdateNotice noticeA (editorA, first);
    UpdateNotice noticeB (editorB, second);
    EXPECT_FALSE (noticeA.isVisible());

    runJobs();
    EXPECT_EQ (requests.size(), 1u);
    // A single poll() on the shared core has to update both banners, since each of them listens to
    // it.
    first->poll();

    for (auto* notice : { &noticeA, &noticeB })
    {
        EXPECT_TRUE (notice->isVisible());
        EXPECT_EQ (notice->getBannerText(), "Update available - v2.0.1");
    }
}

//==============================================================================
namespace
{
// The position is in the component's own coordinates, so a negative x lies to the left of it.
juce::MouseEvent mouseUpAt (juce::Component& component, juce::Point<int> position)
{
    return testing_support::mouseEvent (component, position.toFloat(), {}, position.toFloat());
}
} // namespace

class UpdateNoticeTest : public UpdateCoreTest
{
protected:
    // The job has run but its answer has not been polled here. The tests expect a banner built on
    // this core to show the notice straight away, without the message loop turning.
    std::shared_ptr<UpdateCore> coreAnnouncing (const juce::String& body)
    {
        auto core = std::make_shared<UpdateCore> (config (body));
        core->check();
        runJobs();
        return core;
    }
};

TEST_F (UpdateNoticeTest, SitsInTheTopRightCornerAndFollowsTheParentsWidth)
{
    juce::Component editor;
    editor.setSize (945, 560);
    UpdateNotice notice (editor, coreAnnouncing (serviceReply ("2.0.1")));

    EXPECT_EQ (notice.getParentComponent(), &editor);
    EXPECT_TRUE (notice.isVisible());
    // The banner is 220 by 44 with a margin of 8 from the top and right edges: 945 - 8 - 220 puts
    // its left edge at 717. The close box is given in the banner's own coordinates, with its left
    // edge at 196.
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (945 - 8 - 220, 8, 220, 44));
    EXPECT_EQ (notice.getCloseBox(), juce::Rectangle<int> (220 - 4 - 20, 4, 20, 20));
    EXPECT_EQ (notice.getName(), "Update available");
    // A Tab stop, but a click leaves the keyboard where it was.
    EXPECT_TRUE (notice.getWantsKeyboardFocus());
    EXPECT_FALSE (notice.getMouseClickGrabsKeyboardFocus());

    editor.setSize (1200, 700);
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (1200 - 8 - 220, 8, 220, 44));
}

// Given the free part of its parent, the banner keeps to that part's top-right corner; a part
// too narrow for it narrows the banner rather than letting it spill over its neighbours.
TEST_F (UpdateNoticeTest, KeepsToTheTopRightCornerOfTheAreaItIsGiven)
{
    juce::Component editor;
    editor.setSize (945, 560);
    UpdateNotice notice (editor, coreAnnouncing (serviceReply ("2.0.1")));

    // The area's right edge is 268 + 342 = 610, so the banner starts at 382. That must still hold
    // after the parent is resized, because a given area replaces the parent's bounds.
    notice.setArea ({ 268, 0, 342, 55 });
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (610 - 8 - 220, 8, 220, 44));
    editor.setSize (1200, 700);
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (610 - 8 - 220, 8, 220, 44)) << "the area does not follow the parent";

    // A width of 150 less a margin of 8 on each side leaves 134. The left edge is 400 + 8 = 408
    // and the top 20 + 8 = 28; the close box moves along with the narrower right edge.
    notice.setArea ({ 400, 20, 150, 55 });
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (408, 28, 134, 44));
    EXPECT_EQ (notice.getCloseBox(), juce::Rectangle<int> (134 - 4 - 20, 4, 20, 20));

    // An empty area means that none is given, so the position comes from the parent's current
    // width of 1200 again, not from the width it had at the start.
    notice.setArea ({});
    EXPECT_EQ (notice.getBounds(), juce::Rectangle<int> (1200 - 8 - 220, 8, 220, 44)) << "back to the parent's corner";
}

TEST_F (UpdateNoticeTest, StaysHiddenWithoutANotice)
{
    juce::Component editor;
    editor.setSize (945, 560);
    UpdateNotice notice (editor, coreAnnouncing (serviceReply ("2.0.0")));
    EXPECT_FALSE (notice.isVisible());
    EXPECT_TRUE (notice.getBannerText().isEmpty());
}

TEST_F (UpdateNoticeTest, TheCloseCrossDismissesWithoutOpeningThePage)
{
    juce::Component editor;
    editor.setSize (945, 560);
    auto core = coreAnnouncing (serviceReply ("2.0.1"));
    UpdateNotice notice (editor, core);
    ASSERT_TRUE (notice.isVisible());

    // The centre of the close box is (206, 14), inside the banner as well, so the cross has to be
    // tested before the rest of the banner or the page would open.
    notice.mouseUp (mouseUpAt (notice, notice.getCloseBox().getCentre()));
    EXPECT_FALSE (notice.isVisible());
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_EQ (UpdateStateFile (stateFile()).readDismissedVersion(), "2.0.1");
}

TEST_F (UpdateNoticeTest, AClickOpensThePageOnceAndDismisses)
{
    juce::Component editor;
    editor.setSize (945, 560);
    UpdateNotice notice (editor, coreAnnouncing (serviceReply ("2.0.1")));

    // Halfway down the 44-pixel height and far left of the close box, which starts at x = 196.
    notice.mouseUp (mouseUpAt (notice, { 40, 22 }));
    EXPECT_EQ (opened, juce::StringArray (page));
    EXPECT_FALSE (notice.isVisible());

    // A second click on the hidden banner does nothing.
    notice.mouseUp (mouseUpAt (notice, { 40, 22 }));
    EXPECT_EQ (opened.size(), 1);
}

// From the keyboard and to a screen reader the banner is a button: it opens the page as a
// click does; Escape or Delete dismiss it as the cross does; other keys pass on to the host.
TEST_F (UpdateNoticeTest, KeysAndAScreenReaderOpenOrDismissIt)
{
    struct KeyCase
    {
        // consumed is what keyPressed() must return; false leaves the key to the host. With Ctrl
        // held, Return is such a key, so the modifiers have to be compared too.
        juce::KeyPress key;
        bool consumed, opensPage, dismisses;
    };
    const KeyCase cases[] {
        { juce::KeyPress (juce::KeyPress::returnKey), true, true, true },
        { juce::KeyPress (juce::KeyPress::spaceKey), true, true, true },
        { juce::KeyPress (juce::KeyPress::escapeKey), true, false, true },
        { juce::KeyPress (juce::KeyPress::deleteKey), true, false, true },
        { juce::KeyPress (juce::KeyPress::backspaceKey), true, false, true },
        { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0), false, false, false },
        { juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0), false, false, false },
        { juce::KeyPress (juce::KeyPress::tabKey), false, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        // All rows share one fixture. Without this reset, the version dismissed in one row would
        // still be in the state file and keep the next row's banner hidden.
        folder.deleteRecursively();
        opened.clear();
        juce::Component editor;
        editor.setSize (945, 560);
        UpdateNotice notice (editor, coreAnnouncing (serviceReply ("2.0.1")));
        ASSERT_TRUE (notice.isVisible());

        EXPECT_EQ (notice.keyPressed (c.key), c.consumed);
        EXPECT_EQ (opened, c.opensPage ? juce::StringArray (page) : juce::StringArray());
        EXPECT_EQ (notice.isVisible(), ! c.dismisses);
    }

    juce::Component editor;
    editor.setSize (945, 560);
    // The last key row left the banner showing, but the rows before it may have stored a
    // dismissal, so the state is cleared before the accessibility part as well.
    folder.deleteRecursively();
    opened.clear();
    UpdateNotice notice (editor, coreAnnouncing (serviceReply ("2.0.1")));
    // The framework asks for the handler once the banner is in a window; this one is not.
    const auto handler = notice.createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (handler->getTitle(), "Update available - v2.0.1");
    // The press action has to do all that a click does: open the page once and dismiss the banner.
    EXPECT_TRUE (handler->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_EQ (opened, juce::StringArray (page));
    EXPECT_FALSE (notice.isVisible());
}

TEST_F (UpdateNoticeTest, AReleaseOutsideTheBannerIsIgnored)
{
    juce::Component editor;
    editor.setSize (945, 560);
    UpdateNotice notice (editor, coreAnnouncing (serviceReply ("2.0.1")));

    // The first point is 5 pixels left of the banner, the second below its height of 44. This is
    // what a press on the banner produces when the pointer is dragged away before the release.
    notice.mouseUp (mouseUpAt (notice, { -5, 22 }));
    notice.mouseUp (mouseUpAt (notice, { 40, 60 }));
    EXPECT_TRUE (opened.isEmpty());
    EXPECT_TRUE (notice.isVisible());
}

TEST_F (UpdateNoticeTest, ADestroyedBannerNoLongerListens)
{
    juce::Component editor;
    editor.setSize (945, 560);
    auto core = coreAnnouncing (serviceReply ("2.0.1"));
    {
        UpdateNotice notice (editor, core);
        EXPECT_EQ (editor.getNumChildComponents(), 1);
    }
    EXPECT_EQ (editor.getNumChildComponents(), 0);
    core->dismiss(); // would reach the destroyed banner if it were still registered
    // The banner follows its parent's size, so a resize would reach it too if it were still
    // registered with the parent.
    editor.setSize (800, 500);
    EXPECT_TRUE (core->getNotice().version.isEmpty());
}

TEST_F (UpdateNoticeTest, OutlivingItsParentIsHarmless)
{
    auto editor = std::make_unique<juce::Component>();
    editor->setSize (945, 560);
    auto core = coreAnnouncing (serviceReply ("2.0.1"));
    auto notice = std::make_unique<UpdateNotice> (*editor, core);
    // Destroys the parent first, so the banner's destructor runs when the component it was given
    // no longer exists and must not touch it.
    editor.reset();
    notice.reset();
    EXPECT_EQ (core->getNotice().version, "2.0.1");
}

//==============================================================================
// The whole check against a server that answers or misbehaves, through the real transport and
// detached threads, with a shortened deadline.
struct HostileCase
{
    const char* name;
    // Takes the server's address as an argument because the port is known only once the server
    // listens, while the table is built independently of any server.
    std::function<Reply (const std::string& baseUrl)> reply;
    const char* banner;
    bool runsOutOfTime = false;
};

namespace
{
// The page address is baseUrl plus pagePath, so passing another host as baseUrl yields a reply
// that is valid except for where its page lies.
Reply serviceAnswer (const std::string& baseUrl, const std::string& latest, const std::string& pagePath = "/downloads/rq5",
                     const std::string& product = "RQ-5")
{
    return Reply::json (200, R"({"status":"ok","product":")" + product + R"(","latest_version":")" + latest + R"(","page_url":")"
                                 + baseUrl + pagePath + R"("})");
}

Reply withStatus (Reply reply, int status)
{
    reply.status = status;
    return reply;
}

// Built on first use and kept for the rest of the process, so the suite can take its size and
// names from it and the tests can hold references into it.
const std::vector<HostileCase>& hostileCases()
{
    using Kind = Reply::Kind;
    // Most rows start from a valid reply and spoil one thing, so an empty banner can be traced to
    // that one thing. The page rows count the whole address: with a base of 22 characters, a slash
    // and 489 letters make exactly 512, and one more letter makes 513.
    static const std::vector<HostileCase> cases {
        { "Answers", [] (const std::string& b) { return serviceAnswer (b, "2.0.1"); }, "2.0.1" },
        { "PageOfExactly512Characters",
          [] (const std::string& b) { return serviceAnswer (b, "2.0.1", "/" + std::string (512 - b.size() - 1, 'p')); },
          "2.0.1" },
        { "PageOf513Characters",
          [] (const std::string& b) { return serviceAnswer (b, "2.0.1", "/" + std::string (512 - b.size(), 'p')); }, "" },
        { "PageWithASpace", [] (const std::string& b) { return serviceAnswer (b, "2.0.1", "/down loads"); }, "" },
        { "PageOnAForeignHost", [] (const std::string&) { return serviceAnswer ("https://downloads.example.net", "2.0.1"); },
          "" },
        { "OtherProduct", [] (const std::string& b) { return serviceAnswer (b, "2.0.1", "/downloads/rq5", "RQ-6"); }, "" },
        { "TooManyRequests", [] (const std::string& b) { return withStatus (serviceAnswer (b, "2.0.1"), 429); }, "" },
        { "Unavailable", [] (const std::string& b) { return withStatus (serviceAnswer (b, "2.0.1"), 503); }, "" },
        { "Redirect",
          [] (const std::string& b)
          {
              auto reply = withStatus (serviceAnswer (b, "2.0.1"), 302);
              // The target is the same path on the same server, which would answer. The test
              // expects exactly one request, so following the redirect would show up as a second
              // one.
              reply.headers.push_back ("Location: " + b + "/v1/products/RQ-5/latest");
              return reply;
          },
          "" },
        { "NotJson", [] (auto&) { return Reply::json (200, "<html><body>2.0.1</body></html>"); }, "" },
        { "NotUtf8", [] (auto&) { return Reply::json (200, "\xff\xfe\x80\xc3"); }, "" },
        { "NestedFiveDeep",
          [] (const std::string& b)
          {
              auto reply = serviceAnswer (b, "2.0.1");
              // Inserted before the closing brace, so the body stays well-formed JSON. The value
              // of x is four arrays around an object, and it is refused for its depth alone.
              reply.body.insert (reply.body.size() - 1, R"(,"x":[[[[{}]]]])");
              return reply;
          },
          "" },
        { "NothingButBrackets", [] (auto&) { return Reply::json (200, "{\"a\":" + std::string (16000, '[')); }, "" },
        { "OneByteOverTheLimit",
          [] (const std::string& b)
          {
              auto reply = serviceAnswer (b, "2.0.1");
              // The spaces go right after the opening brace, where JSON allows them, so the reply
              // is valid in every respect but its length of 16385 bytes.
              reply.body.insert (1, std::string (16385 - reply.body.size(), ' '));
              return reply;
          },
          "" },
        { "ExactlyAtTheLimit",
          [] (const std::string& b)
          {
              auto reply = serviceAnswer (b, "2.0.1");
              // Pads the body to 16384 bytes, the request's own maximum, which is still accepted.
              reply.body.insert (1, std::string (16384 - reply.body.size(), ' '));
              return reply;
          },
          "2.0.1" },
        { "NeverAnswers", [] (auto&) { return Reply::of (Kind::silent); }, "", true },
        { "Trickles",
          [] (const std::string& b)
          {
              auto reply = serviceAnswer (b, "2.0.1");
              // The body is a little over 100 bytes and is sent at one byte per 10 ms, so it takes
              // about a second against a deadline of 400 ms. A limit on the gap between bytes
              // would never trigger; the deadline has to cover the whole transfer.
              reply.kind = Kind::trickle;
              return reply;
          },
          "", true },
        { "ResetMidBody",
          [] (const std::string& b)
          {
              auto reply = serviceAnswer (b, "2.0.1");
              reply.kind = Kind::resetMidBody;
              return reply;
          },
          "" },
        { "HundredMegabytes",
          [] (auto&)
          {
              auto reply = Reply::of (Kind::stream);
              // About 105 million bytes against a limit of 16384. The row is not marked as running
              // out of time, so the size limit is expected to end it, not the clock.
              reply.streamBytes = 100ll << 20;
              return reply;
          },
          "" },
    };
    return cases;
}
} // namespace

// The parameter is an index into hostileCases(), so the rows with their functions are not copied
// into the test parameters.
class UpdateCheckAgainstServer : public UpdateCoreTest, public ::testing::WithParamInterface<size_t>
{
protected:
    // The editor asking belongs to a live processor; without one the request is given up.
    ScopedLiveInstance instance;
};

TEST_P (UpdateCheckAgainstServer, ShowsABannerOnlyForAValidReply)
{
    const auto& hostile = hostileCases()[GetParam()];
    std::string serverBase;
    // The handler reads serverBase by reference on the connection's thread. That works because the
    // address is filled in before the core exists, so no request can arrive earlier, and because
    // the string is declared before the server and outlives it.
    LoopbackServer server ([&] (const ReceivedRequest&) { return hostile.reply (serverBase); });
    ASSERT_TRUE (server.isListening());
    serverBase = server.baseUrl();

    // The body given here is never used: both the transport and the launcher are replaced below,
    // while the state file and the browser opener stay those of the fixture.
    auto c = config (juce::String());
    c.baseUrl = juce::String (serverBase);
    const int deadlineMs = hostile.runsOutOfTime ? shortDeadlineMs : ampleDeadlineMs;
    // Captures copies only, since the job runs on a detached thread that may still hold the
    // transport when this function's variables are gone.
    c.transport = [b = c.baseUrl, deadlineMs] (const api::Request& request)
    { return orvo::net::sendApiRequest (request, b, deadlineMs, deadlineMs); };
    c.launcher = orvo::net::launchDetached;

    // Taken before any job of this case starts, so the wait at the end compares with what was
    // already running, not with zero.
    const auto jobsBefore = orvo::net::runningDetachedJobs();
    auto core = std::make_shared<UpdateCore> (c);
    juce::Component editor;
    editor.setSize (945, 560);
    // As with the shared core, nothing calls check() explicitly; the request the server receives
    // comes from putting the banner up.
    UpdateNotice notice (editor, core);

    // poll() returns true while the answer is outstanding, hence the negation. Messages are
    // delivered between the polls, as they would be in a running editor.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! core->poll(); }));
    EXPECT_EQ (core->getNotice().version, hostile.banner);
    EXPECT_EQ (notice.isVisible(), *hostile.banner != 0);

    const auto received = server.requests();
    // Exactly one request, whatever the reply was: a failure is not retried and a redirect is not
    // followed.
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].target, "/v1/products/RQ-5/latest");
    // The job's thread may end slightly after its answer was collected. Waiting for it keeps it
    // from running on into the next case, whose starting count it would distort.
    EXPECT_TRUE (waitUntil ([&] { return orvo::net::runningDetachedJobs() == jobsBefore; }));
}

// The range excludes its end, so every row of the table is run, and a new row needs no change
// here. Row names become test names and must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (Table, UpdateCheckAgainstServer, ::testing::Range<size_t> (0, hostileCases().size()),
                          [] (const auto& info) { return std::string (hostileCases()[info.param].name); });
