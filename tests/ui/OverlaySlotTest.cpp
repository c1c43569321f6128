/*
 * Checks how OverlaySlot owns, replaces, lays out and closes the one dialog it shows over a parent
 * component. Most tests open a ProbeDialog through the fixture, ask for a close by click or by
 * call, and then pump the message loop, because closeLater acts only there. Two counters tell the
 * outcome: one of live dialogs, one of reported closes.
 */
#include "UiTestSupport.h"

#include "ui/OverlaySlot.h"

#include <gtest/gtest.h>

using orvo::ui::OverlaySlot;

namespace
{
// A dialog that counts its live instances and closes itself the way dialogs must: by asking
// its slot from inside its own button callback.
struct ProbeDialog : juce::Component
{
    explicit ProbeDialog (int& liveCount) : live (liveCount)
    {
        ++live;
        addAndMakeVisible (closeButton);
    }

    ~ProbeDialog() override { --live; }

    void resized() override { closeButton.setBounds (10, 10, 80, 24); }

    // Refers to a counter owned by the test, so it can still be read after the dialog has been
    // destroyed.
    int& live;
    juce::TextButton closeButton { "Close" };
};

struct OverlaySlotTest : ::testing::Test
{
    OverlaySlotTest()
    {
        canvas.setSize (945, 560);
        canvas.setVisible (true);
    }

    ProbeDialog& openProbe()
    {
        auto& dialog = slot.emplace (live);
        // Captures the dialog's address by value, since the local reference ends with this
        // function while the button keeps the callback.
        dialog.closeButton.onClick = [this, d = &dialog] { slot.closeLater (d); };
        return dialog;
    }

    juce::Component canvas;
    int live = 0;
    int closedCalls = 0;
    // Declared last so that it is destroyed first: a dialog still open then lowers the live count
    // and leaves the canvas while both still exist.
    OverlaySlot<ProbeDialog> slot { canvas, [this] { ++closedCalls; } };
};
} // namespace

TEST_F (OverlaySlotTest, ClosingFromTheDialogsOwnButtonDestroysItOnlyOnTheNextLoopTurn)
{
    auto& dialog = openProbe();
    // The dialog fills the canvas from (0, 0), so its coordinates are also the canvas's: the
    // button at (10, 10) sized 80 by 24 has its centre at (50, 22).
    const auto buttonCentre = dialog.closeButton.getBounds().getCentre();

    auto* clicked = rq5test::clickAt (canvas, buttonCentre);

    ASSERT_EQ (clicked, &dialog.closeButton);
    EXPECT_EQ (live, 1) << "the dialog must survive its own click handler";
    EXPECT_EQ (slot.current(), &dialog);
    EXPECT_EQ (closedCalls, 0);

    rq5test::pumpMessages();

    EXPECT_EQ (live, 0);
    EXPECT_EQ (slot.current(), nullptr);
    EXPECT_EQ (canvas.getNumChildComponents(), 0);
    EXPECT_EQ (closedCalls, 1);
}

TEST_F (OverlaySlotTest, RepeatedCloseRequestsCloseOnce)
{
    auto& dialog = openProbe();
    rq5test::clickAt (canvas, dialog.closeButton.getBounds().getCentre());
    // The dialog is still open here because the first request is waiting, so the same dialog gets
    // a second one.
    rq5test::clickAt (canvas, dialog.closeButton.getBounds().getCentre());

    rq5test::pumpMessages();

    EXPECT_EQ (live, 0);
    EXPECT_EQ (closedCalls, 1);
}

TEST_F (OverlaySlotTest, OpeningASecondDialogDestroysTheFirst)
{
    auto& first = openProbe();
    first.setName ("first");
    auto& second = openProbe();

    EXPECT_EQ (live, 1);
    EXPECT_EQ (slot.current(), &second);
    ASSERT_EQ (canvas.getNumChildComponents(), 1);
    EXPECT_EQ (canvas.getChildComponent (0), &second);
    EXPECT_EQ (closedCalls, 0) << "a replacement is not a close";
}

TEST_F (OverlaySlotTest, ClosingAnEmptySlotDoesNothing)
{
    slot.close();
    EXPECT_EQ (closedCalls, 0);

    openProbe();
    slot.close();
    // The slot is already empty, so the callback count stays at one.
    slot.close();

    EXPECT_EQ (live, 0);
    EXPECT_EQ (closedCalls, 1);
}

TEST_F (OverlaySlotTest, ACloseRequestForAReplacedDialogLeavesTheNewOneOpen)
{
    auto& first = openProbe();
    // The request is queued for the first dialog, which is replaced before the loop runs, so it
    // must not fall on whatever the slot holds by then.
    slot.closeLater (&first);
    auto& second = openProbe();

    rq5test::pumpMessages();

    EXPECT_EQ (slot.current(), &second);
    EXPECT_EQ (live, 1);
}

TEST_F (OverlaySlotTest, ACloseRequestOutlivingItsDialogLeavesALaterDialogOpen)
{
    // The later dialog is likely to be allocated where the closed one was.
    auto& first = openProbe();
    slot.closeLater (&first);
    slot.close();
    auto& second = openProbe();

    rq5test::pumpMessages();

    EXPECT_EQ (slot.current(), &second);
    EXPECT_EQ (live, 1);
    // The one close counted is the direct call; the queued request adds none.
    EXPECT_EQ (closedCalls, 1);
}

TEST_F (OverlaySlotTest, ACloseRequestForAnotherDialogIsIgnored)
{
    openProbe();
    // Counts in the same live counter but was never put into the slot.
    ProbeDialog stranger (live);

    slot.closeLater (&stranger);
    rq5test::pumpMessages();

    EXPECT_TRUE (slot.isOpen());
    EXPECT_EQ (closedCalls, 0);
}

TEST (OverlaySlotLifetime, APendingCloseAfterTheSlotIsGoneDoesNothing)
{
    juce::Component canvas;
    canvas.setSize (400, 300);
    canvas.setVisible (true);
    int live = 0;
    int closedCalls = 0;

    {
        // The inner scope destroys the slot while its close request is still queued. That destroys
        // the dialog too, but does not count as a close.
        OverlaySlot<ProbeDialog> slot (canvas, [&] { ++closedCalls; });
        auto& dialog = slot.emplace (live);
        dialog.closeButton.onClick = [&slot, d = &dialog] { slot.closeLater (d); };
        rq5test::clickAt (canvas, dialog.closeButton.getBounds().getCentre());
        ASSERT_EQ (live, 1);
    }

    EXPECT_EQ (live, 0) << "the slot owns its dialog";
    rq5test::pumpMessages();
    EXPECT_EQ (closedCalls, 0);
    EXPECT_EQ (canvas.getNumChildComponents(), 0);
}

TEST_F (OverlaySlotTest, TheOverlayCoversItsParentInFrontAndFollowsItsSize)
{
    juce::Component sibling;
    canvas.addAndMakeVisible (sibling);

    auto& dialog = openProbe();

    EXPECT_EQ (dialog.getBounds(), canvas.getLocalBounds());
    EXPECT_TRUE (dialog.isVisible());
    // The sibling was added first, so the dialog has to be at index 1 of 2, the front.
    EXPECT_EQ (canvas.getIndexOfChildComponent (&dialog), canvas.getNumChildComponents() - 1);

    // Grows, shrinks and returns to the first size; the test resizes only the canvas, so the slot
    // has to adjust the dialog.
    for (auto size : { juce::Point<int> (1280, 720), juce::Point<int> (300, 200), juce::Point<int> (945, 560) })
    {
        canvas.setSize (size.x, size.y);
        EXPECT_EQ (dialog.getBounds(), canvas.getLocalBounds());
    }
}
