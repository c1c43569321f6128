// The feedback form: what it lets the user send, what it shows for every kind of reply from a
// loopback service, that it sends once, and that it closes itself after a success.

#include "../support/MouseEvents.h"
#include "LoopbackServer.h"
#include "ServicesTestSupport.h"

#include "services/DetachedJob.h"
#include "services/FeedbackDialog.h"
#include "services/FeedbackSender.h"

#include <gtest/gtest.h>

using namespace services_test;
using orvo::help::ProductStrings;
using orvo::ui::FeedbackDialog;

namespace
{
// The second string shows up in the request path that the reply test expects (/v1/rq5/feedback)
// and the first in the hint that the layout test expects, so a change here has to be made there
// too.
const ProductStrings product { "RQ-5", "rq5", "2.0.0", "/downloads/RQ-5_Manual_EN.pdf" };

// The dialog as the editor shows it (over a 945 × 560 canvas), with its delayed close kept
// for the test to run by hand.
struct DialogFixture
{
    // The sender moves into the dialog. The callbacks below capture this fixture's address, so it
    // must stay where it was built: tests keep it as a local or behind a unique_ptr and never move
    // it.
    explicit DialogFixture (orvo::help::FeedbackSender sender)
    {
        dialog = std::make_unique<FeedbackDialog> (
            std::move (sender), [this] { ++closeRequests; }, product, orvo::ui::DialogTheme());
        // Stands in for the timer: a delay is recorded instead of waited for, and delays[i]
        // belongs to delayed[i]. Nothing closes the form later unless a test calls the stored
        // callback.
        dialog->setDelayedCall (
            [this] (int delayMs, std::function<void()> callback)
            {
                delays.push_back (delayMs);
                delayed.push_back (std::move (callback));
            });
        dialog->setBounds (0, 0, 945, 560);
    }

    // Inserts at the caret as a paste does, so the editor's length limit applies. Several tests
    // call send() straight afterwards without pumping messages, so send() has to read the text
    // itself and not wait for the editor's change notice.
    void type (const juce::String& text) { dialog->getTextEditor().insertTextAtCaret (text); }

    // Held by pointer so that a test can destroy the dialog alone, as closing the form does, and
    // still read the counters below.
    std::unique_ptr<FeedbackDialog> dialog;
    // A close request is only counted; the dialog stays alive, so one test can go through several
    // ways of closing in turn.
    int closeRequests = 0;
    std::vector<int> delays;
    std::vector<std::function<void()>> delayed;
};

// A sender that keeps every request and completes none until told to.
struct HeldSender
{
    struct Call
    {
        juce::String category, message;
        // Stays callable after its first use, which lets a test deliver a second, late reply.
        std::function<void (orvo::help::Result)> onDone;
    };

    // The returned function refers to this object, so a HeldSender must be declared before the
    // form that uses it and thus outlive it.
    orvo::help::FeedbackSender sender()
    {
        return [this] (const juce::String& category, const juce::String& message, std::function<void (orvo::help::Result)> done) {
            calls.push_back ({ category, message, std::move (done) });
        };
    }

    std::vector<Call> calls;
};

// Requests run on detached threads as in the real sender, so tests using this must pump messages
// to see a result. The OS and host names are fixed to keep requests independent of the machine.
orvo::help::FeedbackTransport loopbackTransport (const std::string& baseUrl, int deadlineMs = ampleDeadlineMs)
{
    orvo::help::FeedbackTransport transport;
    transport.baseUrl = juce::String (baseUrl);
    transport.totalTimeoutMs = transport.connectTimeoutMs = deadlineMs;
    transport.launcher = orvo::net::launchDetached;
    transport.osName = "TestOS";
    transport.dawName = "TestHost";
    return transport;
}

juce::var bodyOf (const ReceivedRequest& request)
{
    // The length is passed in bytes because the body need not end in a null. A body that is not
    // JSON parses to an empty var, whose properties read as empty strings, so the caller's
    // comparison fails without a crash.
    return juce::JSON::parse (juce::String::fromUTF8 (request.body.data(), (int) request.body.size()));
}
} // namespace

//==============================================================================
TEST (FeedbackDialog, SendIsEnabledOnlyForAMessageWithSomethingBesidesWhiteSpace)
{
    HeldSender held;
    DialogFixture form (held.sender());
    auto& send = form.dialog->getSendButton();

    EXPECT_FALSE (send.isEnabled());
    for (const char* blank : { "   ", "\n\n", " \t \n " })
    {
        form.dialog->getTextEditor().setText (blank, true);
        pumpPendingMessages(); // the editor reports text changes asynchronously
        EXPECT_FALSE (send.isEnabled()) << "message '" << blank << "'";
        // Called directly, past the disabled button: the empty call list checked after the loop
        // shows that send() refuses blank text by itself.
        form.dialog->send();
    }
    EXPECT_TRUE (held.calls.empty());

    form.dialog->getTextEditor().setText ("  x  ", true);
    pumpPendingMessages();
    EXPECT_TRUE (send.isEnabled());
    form.dialog->send();
    ASSERT_EQ (held.calls.size(), 1u);
    // The surrounding spaces are gone: the message is trimmed before it is sent, not just for the
    // check that enables the button.
    EXPECT_EQ (held.calls[0].message, "x");
}

TEST (FeedbackDialog, APasteIsCutTo4000Characters)
{
    HeldSender held;
    DialogFixture form (held.sender());
    // One character of two UTF-8 bytes, so 5000 characters are 10000 bytes. A limit counted in
    // bytes would cut the text to 2000 characters and fail here.
    const auto pasted = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 5000);
    form.type (pasted);
    EXPECT_EQ (form.dialog->getTextEditor().getText(), pasted.substring (0, 4000));

    // At the limit already, further input must be dropped without pushing out what is there.
    form.type ("more");
    EXPECT_EQ (form.dialog->getTextEditor().getText().length(), 4000);
}

TEST (FeedbackDialog, TheChosenCategoryIsTheOnlyOneToggledAndIsWhatIsSent)
{
    for (int category = 0; category < 3; ++category)
    {
        HeldSender held;
        DialogFixture form (held.sender());
        // Calling onClick runs only the dialog's handler and none of the button's own click
        // handling, so the toggle states checked next must be set by the dialog.
        form.dialog->getCategoryButton (category).onClick();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (form.dialog->getCategoryButton (i).getToggleState(), i == category);

        form.type ("hello");
        form.dialog->send();
        ASSERT_EQ (held.calls.size(), 1u);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ (held.calls[0].category, (juce::StringArray { "feature", "bug", "other" }[category]));
    }

    HeldSender held;
    DialogFixture form (held.sender());
    EXPECT_TRUE (form.dialog->getCategoryButton (0).getToggleState()) << "a feature request until told otherwise";
}

// A keyboard user reaches the categories and the buttons with Tab and presses them with Space
// or Return; a click on one still leaves the typing in the message field.
TEST (FeedbackDialog, ItsCategoriesAndButtonsAreKeyboardStopsThatSpaceAndReturnPress)
{
    HeldSender held;
    DialogFixture form (held.sender());
    auto& dialog = *form.dialog;
    // Key presses and the field's change notice take effect with the next turns of the loop.
    const auto settle = []
    {
        // Runs until the queue is empty, including messages posted by the ones being handled; the
        // argument makes the call return false instead of blocking when nothing is left.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {}
    };
    const auto press = [&settle] (orvo::ui::DialogButton& button, int key)
    {
        // Whether the key was consumed is known at once, but the click it causes may only be
        // posted, so the queue is emptied before the caller looks at the effect.
        const bool consumed = button.keyPressed (juce::KeyPress (key));
        settle();
        return consumed;
    };

    form.type ("hello");
    settle();
    ASSERT_TRUE (dialog.getSendButton().isEnabled());
    for (auto* button : { &dialog.getCategoryButton (0), &dialog.getCategoryButton (1), &dialog.getCategoryButton (2),
                          &dialog.getSendButton(), &dialog.getCancelButton(), &dialog.getCloseButton() })
    {
        SCOPED_TRACE (button->getLabel());
        EXPECT_TRUE (button->getWantsKeyboardFocus());
        EXPECT_FALSE (button->getMouseClickGrabsKeyboardFocus());
    }

    EXPECT_TRUE (press (dialog.getCategoryButton (1), juce::KeyPress::spaceKey));
    EXPECT_TRUE (dialog.getCategoryButton (1).getToggleState());
    // The two keys are tried on different categories, so the second press must also replace the
    // first choice; the request below then carries \"other\", the category at index 2.
    EXPECT_TRUE (press (dialog.getCategoryButton (2), juce::KeyPress::returnKey));
    EXPECT_TRUE (dialog.getCategoryButton (2).getToggleState());

    EXPECT_TRUE (press (dialog.getSendButton(), juce::KeyPress::spaceKey));
    ASSERT_EQ (held.calls.size(), 1u);
    EXPECT_EQ (held.calls[0].category, "other");
    EXPECT_EQ (form.closeRequests, 0);
    // The held request has not been answered yet, so this also shows that Cancel works while a
    // send is under way.
    EXPECT_TRUE (press (dialog.getCancelButton(), juce::KeyPress::returnKey));
    EXPECT_EQ (form.closeRequests, 1);
}

TEST (FeedbackDialog, AnotherPressWhileSendingOrAfterASuccessSendsNothing)
{
    HeldSender held;
    DialogFixture form (held.sender());
    form.type ("It clicks.");
    form.dialog->send();
    EXPECT_TRUE (form.dialog->isSending());
    EXPECT_FALSE (form.dialog->getSendButton().isEnabled());
    EXPECT_EQ (form.dialog->getSendButton().getLabel(), "Sending...");

    form.dialog->send();
    // onClick skips the button's enabled state, so the guard against a second send has to be in
    // the dialog as well.
    form.dialog->getSendButton().onClick();
    ASSERT_EQ (held.calls.size(), 1u);

    held.calls[0].onDone ({ true, "received" });
    // The label returns to normal but the button stays disabled: a sent form is finished, and the
    // send() below must add no call.
    EXPECT_EQ (form.dialog->getSendButton().getLabel(), "Send");
    EXPECT_FALSE (form.dialog->getSendButton().isEnabled());
    form.dialog->send();
    EXPECT_EQ (held.calls.size(), 1u);
}

TEST (FeedbackDialog, AfterAFailureTheSameMessageCanBeSentAgain)
{
    HeldSender held;
    DialogFixture form (held.sender());
    form.type ("second try");
    form.dialog->send();
    held.calls[0].onDone ({ false, "network_unreachable" });

    EXPECT_FALSE (form.dialog->isSending());
    EXPECT_TRUE (form.dialog->getSendButton().isEnabled());
    EXPECT_TRUE (form.delayed.empty()) << "only a success closes the form";

    form.dialog->send();
    EXPECT_EQ (held.calls.size(), 2u);
    // The second request is still unanswered, so an empty status can only mean that starting a
    // send clears the old error.
    EXPECT_TRUE (form.dialog->getStatusText().isEmpty()) << "the old result goes while the new send runs";
}

TEST (FeedbackDialog, ClosesItself2500MsAfterASuccessButNotSooner)
{
    HeldSender held;
    DialogFixture form (held.sender());
    form.type ("thanks");
    form.dialog->send();
    held.calls[0].onDone ({ true, "received" });

    EXPECT_EQ (form.closeRequests, 0);
    // An ASSERT, because the next line indexes the stored callbacks and must not run if none was
    // asked for.
    ASSERT_EQ (form.delays, std::vector<int> { 2500 });
    form.delayed[0]();
    EXPECT_EQ (form.closeRequests, 1);
}

TEST (FeedbackDialog, LateCallbacksFindNoDialogAndDoNothing)
{
    HeldSender held;
    auto form = std::make_unique<DialogFixture> (held.sender());
    form->type ("closing soon");
    form->dialog->send();
    held.calls[0].onDone ({ true, "received" });
    // A copy taken while the dialog exists, to be run once it is gone.
    auto closeLater = form->delayed.at (0);

    // The form was closed by hand before its delayed close and before a second reply came.
    form->dialog.reset();
    closeLater();
    // Both callbacks were made by a dialog that is now destroyed, so they must notice that before
    // touching it; a close request would show in the counter, which belongs to the surviving
    // fixture.
    held.calls[0].onDone ({ false, "bad_response" });
    EXPECT_EQ (form->closeRequests, 0);
}

TEST (FeedbackDialog, EscapeAndAClickBesideThePanelClose)
{
    HeldSender held;
    DialogFixture form (held.sender());
    auto& dialog = *form.dialog;

    // Kept from the editor and the host, but only a plain Escape closes.
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (form.closeRequests, 0);
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (form.closeRequests, 1);

    // Calls mouseDown directly with a position in the dialog's coordinates, so the dialog itself
    // must tell a click on the panel from one beside it.
    const auto clickAt = [&] (juce::Point<int> where)
    { dialog.mouseDown (testing_support::mouseEvent (dialog, where.toFloat(), {}, where.toFloat())); };
    clickAt (dialog.getPanelBounds().getCentre());
    EXPECT_EQ (form.closeRequests, 1);
    // The panel is 460 wide and centred in 945, so its left edge lies near x = 242 and this corner
    // is well outside.
    clickAt ({ 5, 5 });
    EXPECT_EQ (form.closeRequests, 2);

    dialog.getCancelButton().onClick();
    dialog.getCloseButton().onClick();
    EXPECT_EQ (form.closeRequests, 4);
}

TEST (FeedbackDialog, PanelIsCentredAndItsRowsFollowTheLayout)
{
    HeldSender held;
    DialogFixture form (held.sender());
    const auto& dialog = *form.dialog;
    const auto panel = dialog.getPanelBounds();
    // The layout keeps room for one hint line even if there is none. With one line the height
    // below comes to 353, with two to 368.
    const int hintLines = juce::jmax (1, dialog.getHintLines().size());

    EXPECT_EQ (panel.getWidth(), 460);
    // Title band, category row, editor, status box, hint lines, button row and the gaps.
    EXPECT_EQ (panel.getHeight(), 56 + 28 + 10 + 150 + 6 + 22 + 4 + 15 * hintLines + 10 + 30 + 22);
    // One pixel of tolerance, since halving an odd width such as 945 rounds.
    EXPECT_NEAR (panel.getCentreX(), 945 / 2, 1);
    EXPECT_NEAR (panel.getCentreY(), 560 / 2, 1);

    auto& mutableDialog = *form.dialog;
    EXPECT_EQ (mutableDialog.getSendButton().getRight(), panel.getRight() - 26);
    // The button row is built from the right: Send ends 26 from the panel's edge and Cancel ends 8
    // before Send.
    EXPECT_EQ (mutableDialog.getCancelButton().getRight(), mutableDialog.getSendButton().getX() - 8);
    EXPECT_EQ (mutableDialog.getSendButton().getBottom(), panel.getBottom() - 22);
    // The offset 94 is the sum of the first three rows above (56 + 28 + 10), and the width 408 is
    // 460 less a margin of 26 on each side.
    EXPECT_EQ (mutableDialog.getTextEditor().getBounds(), juce::Rectangle<int> (panel.getX() + 26, panel.getY() + 94, 408, 150));
    EXPECT_EQ (mutableDialog.getCloseButton().getBounds(),
               juce::Rectangle<int> (panel.getRight() - 90, panel.getY() + 16, 64, 28));
    // The last category ends at the same right margin as Send; so does the close button, as 90 -
    // 64 = 26.
    EXPECT_EQ (mutableDialog.getCategoryButton (2).getRight(), panel.getRight() - 26);

    // The hint names what is sent with the message.
    EXPECT_EQ (dialog.getHintLines().joinIntoString (" "), "Your message, RQ-5 version, OS and DAW name are sent to ORVO AUDIO.");
}

//==============================================================================
// Every kind of reply, from a real request to a loopback service, as the form shows it.
struct ShownReply
{
    // Becomes part of the test's name, so it must be unique and hold only characters GoogleTest
    // accepts there.
    const char* name;
    // Called anew for each request the server receives.
    std::function<Reply()> reply;
    bool success;
    const char* status;
    // Picks the short deadline for a reply that never comes, so that the test need not sit out the
    // ample one.
    bool runsOutOfTime = false;
};

namespace
{
const std::vector<ShownReply>& shownReplies()
{
    // The replies nested too deeply and too large (22 + 8200 + 2 = 8224 bytes) are valid JSON with
    // an \"ok\" status, so only those limits can make them fail. An HTTP error is reported by its
    // code whatever the body holds, and a refusal without a message falls back to \"error\". A new
    // row needs no other change: the suite takes its size and names from this table.
    static const std::vector<ShownReply> cases {
        { "Received", [] { return Reply::json (200, R"({"status":"ok"})"); }, true, "Feedback sent. Thank you!" },
        { "ReceivedWithMessage", [] { return Reply::json (200, R"({"status":"ok","message":"noted"})"); }, true,
          "Feedback sent. Thank you!" },
        { "RateLimited", [] { return Reply::json (429, R"({"status":"error"})"); }, false,
          "Too many messages. Try again in a minute." },
        { "Unavailable", [] { return Reply::json (503, "busy"); }, false, "Could not send feedback (http_503)." },
        { "Refused", [] { return Reply::json (200, R"({"status":"error","message":"spam"})"); }, false,
          "Could not send feedback (spam)." },
        { "RefusedSilently", [] { return Reply::json (200, R"({"status":"no"})"); }, false, "Could not send feedback (error)." },
        { "NotJson", [] { return Reply::json (200, "<html>thanks</html>"); }, false, "Could not send feedback (bad_response)." },
        { "NestedFiveDeep", [] { return Reply::json (200, R"({"status":"ok","a":[{"b":[[1]]}]})"); }, false,
          "Could not send feedback (bad_response)." },
        { "LargerThan8192Bytes", [] { return Reply::json (200, R"({"status":"ok","pad":")" + std::string (8200, 'p') + "\"}"); },
          false, "Could not send feedback (bad_response)." },
        { "NeverAnswers", [] { return Reply::of (Reply::Kind::silent); }, false, "Could not send feedback (bad_response).",
          true },
        { "Redirect",
          []
          {
              auto reply = Reply::json (302, "");
              // The expected status names the 302 itself, so the sender must report a redirect and
              // not follow it.
              reply.headers.push_back ("Location: http://127.0.0.1:9/elsewhere");
              return reply;
          },
          false, "Could not send feedback (http_302)." },
    };
    return cases;
}
} // namespace

class FeedbackDialogReplies : public ::testing::TestWithParam<size_t>
{
protected:
    // A fixture member, so it is there before the server and the form in the test body and goes
    // after them.
    ScopedLiveInstance instance;
};

TEST_P (FeedbackDialogReplies, ShowTheirMessageAndSendOnce)
{
    const auto& shown = shownReplies()[GetParam()];
    LoopbackServer server ([&] (const ReceivedRequest&) { return shown.reply(); });
    ASSERT_TRUE (server.isListening());

    DialogFixture form (orvo::help::makeFeedbackSender (
        product, loopbackTransport (server.baseUrl(), shown.runsOutOfTime ? shortDeadlineMs : ampleDeadlineMs)));
    form.dialog->getCategoryButton (FeedbackDialog::bugReport).onClick();
    form.type ("  The hum comes back after a learn.  ");

    // Two presses as a quick double click delivers them, through the button itself.
    form.dialog->getSendButton().triggerClick();
    // Clicks are delivered as messages, so neither takes effect until the loop runs below; by then
    // the second one must find the form sending or sent.
    form.dialog->getSendButton().triggerClick();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return form.dialog->getStatusText().isNotEmpty(); }));
    EXPECT_EQ (form.dialog->getStatusText(), shown.status);
    EXPECT_EQ (form.dialog->isStatusError(), ! shown.success);
    EXPECT_EQ (form.dialog->wasSent(), shown.success);
    EXPECT_EQ (form.dialog->getSendButton().isEnabled(), ! shown.success);
    EXPECT_EQ (form.delays, shown.success ? std::vector<int> { 2500 } : std::vector<int> {});

    // The requests are counted only after each detached job has ended and its messages are
    // handled, so that a wrongly started second send would be in the list.
    EXPECT_TRUE (waitUntil ([] { return orvo::net::runningDetachedJobs() == 0; }));
    pumpPendingMessages();
    const auto received = server.requests();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].method, "POST");
    EXPECT_EQ (received[0].target, "/v1/rq5/feedback");
    EXPECT_EQ (bodyOf (received[0])["category"].toString(), "bug");
    EXPECT_EQ (bodyOf (received[0])["message"].toString(), "The hum comes back after a learn.");
}

// The parameter is an index into the table, and the range leaves out its end.
INSTANTIATE_TEST_SUITE_P (Table, FeedbackDialogReplies, ::testing::Range<size_t> (0, shownReplies().size()),
                          [] (const auto& info) { return std::string (shownReplies()[info.param].name); });

TEST (FeedbackDialogService, AnUnreachableServiceIsShownAsSuch)
{
    ScopedLiveInstance instance;
    std::string url;
    {
        // Listens only to obtain a port; leaving the block closes it, and the URL then leads to a
        // port where the server no longer answers.
        LoopbackServer closed ([] (const ReceivedRequest&) { return Reply::json (200, "{}"); });
        url = closed.baseUrl();
    }
    DialogFixture form (orvo::help::makeFeedbackSender (product, loopbackTransport (url)));
    form.type ("anyone there?");
    form.dialog->send();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return form.dialog->getStatusText().isNotEmpty(); }));
    EXPECT_EQ (form.dialog->getStatusText(), "Could not reach the server. Check your connection.");
    EXPECT_TRUE (form.dialog->isStatusError());
}

TEST (FeedbackDialogService, AFormClosedWhileSendingIgnoresTheReply)
{
    ScopedLiveInstance instance;
    LoopbackServer server ([] (const ReceivedRequest&) { return Reply::json (200, R"({"status":"ok"})"); });
    auto form = std::make_unique<DialogFixture> (orvo::help::makeFeedbackSender (product, loopbackTransport (server.baseUrl())));
    form->type ("bye");
    form->dialog->send();
    // Destroyed right after the send, before any message is pumped, so the result cannot have been
    // shown yet.
    form->dialog.reset();

    // Makes sure that a request really went out; otherwise the checks below would pass with no
    // reply to ignore.
    ASSERT_TRUE (server.waitForRequests (1, ampleDeadlineMs));
    EXPECT_TRUE (waitUntil ([] { return orvo::net::runningDetachedJobs() == 0; }));
    // Delivers the result if it is waiting in the queue. A dialog still reacting to this success
    // would have asked for its delayed close, which the empty delays rule out.
    pumpPendingMessages();
    EXPECT_EQ (form->closeRequests, 0);
    EXPECT_TRUE (form->delays.empty());
}
