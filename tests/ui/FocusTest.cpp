/*
 * Checks that FocusOnShow hands the keyboard focus to a target once, when its owner first counts
 * as showing, and that RQ5ConfirmDialog holds the focus as soon as a slot opens it. The first two
 * tests need no window: one decides through its own predicate, the other relies on the built-in
 * check. The last two put a DesktopCanvas on the desktop, since real focus needs one, and are
 * skipped without a display.
 */
#include "../support/VirtualDisplay.h"
#include "UiTestSupport.h"

#include "ui/DialogTextEditor.h"
#include "ui/FocusOnShow.h"
#include "ui/OverlaySlot.h"
#include "ui/RQ5ConfirmDialog.h"

#include <gtest/gtest.h>

#include <vector>

using orvo::ui::FocusOnShow;

namespace
{
using testing_support::haveDisplay;
using testing_support::ignoreXErrors;

// A window on the desktop: keyboard focus exists only for components that are showing.
struct DesktopCanvas : juce::Component
{
    DesktopCanvas()
    {
        // Comes before addToDesktop, the call that creates the native window.
        ignoreXErrors();
        setSize (945, 560);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    ~DesktopCanvas() override { removeFromDesktop(); }
};
} // namespace

TEST (FocusOnShow, HandsOverOnlyOnTheFirstShowingAccordingToThePredicate)
{
    juce::Component owner;
    bool showing = false;
    int asked = 0;
    FocusOnShow focus (
        owner,
        [&asked]
        {
            ++asked;
            return nullptr;
        },
        [&showing] { return showing; });

    owner.setVisible (true);
    EXPECT_FALSE (focus.isDone());
    EXPECT_EQ (asked, 0);

    showing = true;
    // Even hiding the owner makes FocusOnShow ask again, and the predicate's answer decides, not
    // the owner's own flag. The null target still counts as handed over.
    owner.setVisible (false);
    EXPECT_TRUE (focus.isDone());
    EXPECT_EQ (asked, 1);

    owner.setVisible (true);
    EXPECT_EQ (asked, 1) << "the focus is handed over once";
}

TEST (FocusOnShow, WithoutAPredicateAHiddenOrParentlessComponentIsNotShowing)
{
    juce::Component parent, owner;
    FocusOnShow focus (owner);

    owner.setVisible (true); // no parent, no window
    parent.addChildComponent (owner);
    EXPECT_FALSE (focus.isDone()) << "a parent that is not on screen is not showing";
}

TEST (FocusOnShow, GivesTheTargetTheFocusWhenTheDialogFirstShows)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";

    DesktopCanvas canvas;
    juce::Component dialog, other;
    orvo::ui::DialogTheme theme;
    orvo::ui::DialogTextEditor field (theme);
    dialog.addAndMakeVisible (field);
    canvas.addAndMakeVisible (other);
    // Without this, grabKeyboardFocus further down could not move the focus to this component.
    other.setWantsKeyboardFocus (true);
    FocusOnShow focus (dialog, [&field] { return &field; });

    canvas.addChildComponent (dialog);
    EXPECT_FALSE (focus.isDone());

    dialog.setVisible (true);
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    EXPECT_TRUE (field.showsFocusRing());

    // Were a second showing to hand over the focus again, it would go back to the field and the
    // check on the other component would fail.
    other.grabKeyboardFocus();
    dialog.setVisible (false);
    dialog.setVisible (true);
    EXPECT_TRUE (other.hasKeyboardFocus (false)) << "only the first showing moves the focus";
    EXPECT_FALSE (field.showsFocusRing());

    field.grabKeyboardFocus();
    field.setEnabled (false);
    EXPECT_FALSE (field.showsFocusRing());
}

TEST (RQ5ConfirmDialog, ReturnConfirmsAsSoonAsTheDialogShows)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no X display (DISPLAY is not set); run under xvfb-run";

    DesktopCanvas canvas;
    orvo::ui::OverlaySlot<RQ5ConfirmDialog> slot (canvas);
    std::vector<bool> results;

    auto& dialog = slot.emplace ("Switch to the v2 engine?", "Sure?", "Switch", "Cancel");
    dialog.onResult = [&] (bool confirmed)
    {
        results.push_back (confirmed);
        // The callback runs inside the dialog's own key handling, so the dialog may only be
        // destroyed later, from the message loop.
        slot.closeLater (&dialog);
    };

    EXPECT_TRUE (dialog.hasKeyboardFocus (false));

    auto* peer = canvas.getPeer();
    ASSERT_NE (peer, nullptr);
    // The key enters at the window and travels to whichever component has the focus, so this also
    // fails if the dialog never got it.
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    rq5test::pumpMessages();

    EXPECT_EQ (results, std::vector<bool> { true });
    EXPECT_FALSE (slot.isOpen());
}
