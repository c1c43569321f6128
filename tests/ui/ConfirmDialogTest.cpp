/*
 * Puts a confirm dialog over a bare canvas and checks its keys, clicks, layout and pixels. A test
 * calls open(), which sizes the canvas, fills the slot and hooks the dialog's answers to the
 * fixture's results vector; then it sends input or reads bounds. Answers pile up for the length of
 * a test, so one that opens again and checks answers clears the vector first. Button and panel
 * bounds serve directly as canvas coordinates, which holds because the dialog covers the canvas
 * from its origin.
 */
#include "UiTestSupport.h"

#include "ui/OverlaySlot.h"
#include "ui/RQ5ConfirmDialog.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const juce::String switchTitle = "Switch to the v2 engine?";
const juce::String switchMessage = "This project was saved with RQ-5 v1. The v2 engine sounds different. Your noise profile "
                                   "and RESONANCE settings are carried over. To go back, press UNDO (Ctrl+Z).";

// A canvas standing in for the editor, painted in its window colour.
struct Canvas : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFF0C1018)); }
};

struct ConfirmDialogTest : ::testing::Test
{
    // JUCE components start invisible, and the search for the component at a point skips invisible
    // ones, so no click would land without this.
    ConfirmDialogTest() { canvas.setVisible (true); }

    // The canvas gets its size before the dialog is made, so the dialog is created over its final
    // area. A reference from an earlier call should not be used after the next one, which puts
    // another dialog in the slot.
    RQ5ConfirmDialog& open (int width, int height, const juce::String& cancelText = "Cancel",
                            const juce::String& message = switchMessage)
    {
        canvas.setSize (width, height);
        auto& dialog = slot.emplace (switchTitle, message, "Switch", cancelText);
        // Answers are appended rather than kept in one flag, so a missing answer and a repeated
        // one both show up when the vector is compared.
        dialog.onResult = [this] (bool confirmed) { results.push_back (confirmed); };
        return dialog;
    }

    Canvas canvas;
    // Declared after the canvas it refers to, so the slot and its dialog are destroyed while the
    // canvas still exists.
    orvo::ui::OverlaySlot<RQ5ConfirmDialog> slot { canvas };
    std::vector<bool> results;
};
} // namespace

// Return confirms and Escape cancels, only without modifiers; the open question keeps every
// key but Tab (which moves between its buttons), so nothing reaches the editor or the host.
TEST_F (ConfirmDialogTest, ReturnConfirmsAndEscapeCancelsOnlyWithoutModifiers)
{
    // Being consumed and giving an answer are separate outcomes: Shift+Return is consumed with an
    // empty results list, while Tab is not consumed and gives no answer either.
    struct Case
    {
        int keyCode;
        juce::ModifierKeys mods;
        bool consumed;
        std::vector<bool> results;
    };

    const std::vector<Case> cases {
        { juce::KeyPress::returnKey, {}, true, { true } },
        { juce::KeyPress::escapeKey, {}, true, { false } },
        { juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, true, {} },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, true, {} },
        { juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, true, {} },
        { juce::KeyPress::spaceKey, {}, true, {} },
        { 'y', {}, true, {} },
        { 'z', juce::ModifierKeys::ctrlModifier, true, {} },
        { juce::KeyPress::tabKey, {}, false, {} },
        { juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, false, {} },
    };

    for (const auto& c : cases)
    {
        results.clear();
        auto& dialog = open (945, 560);

        // The last argument of KeyPress is the text character. It is 0 here, so the dialog has to
        // decide by key code and modifiers.
        EXPECT_EQ (dialog.keyPressed (juce::KeyPress (c.keyCode, c.mods, 0)), c.consumed) << "key " << c.keyCode;
        EXPECT_EQ (results, c.results) << "key " << c.keyCode;
    }
}

// With confirm true the first click gives { true }. A dialog that went on listening would add
// true, false and true for the second click, Escape and Return, and the comparison would fail.
TEST_F (ConfirmDialogTest, EachButtonReportsItsAnswerOnce)
{
    for (const auto confirm : { true, false })
    {
        results.clear();
        auto& dialog = open (945, 560);
        auto& button = confirm ? dialog.getConfirmButton() : dialog.getCancelButton();
        const auto centre = button.getBounds().getCentre();

        // The returned component shows that the click landed on the button itself and not on
        // something lying over it.
        EXPECT_EQ (rq5test::clickAt (canvas, centre), &button);
        // Later keys and clicks before the owner has taken the dialog away change nothing.
        rq5test::clickAt (canvas, centre);
        dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        EXPECT_EQ (results, std::vector<bool> { confirm });
    }
}

TEST_F (ConfirmDialogTest, AClickBesideThePanelCancelsAndOneOnItDoesNothing)
{
    auto& dialog = open (945, 560);
    const auto panel = dialog.getPanelBounds();

    // The point lies inside the panel, yet the component hit is the dialog: the panel is painted,
    // not a child, so the dialog has to tell inside from outside by position.
    EXPECT_EQ (rq5test::clickAt (canvas, panel.getTopLeft() + juce::Point<int> (24, 24)), &dialog);
    EXPECT_TRUE (results.empty());

    rq5test::clickAt (canvas, { panel.getX() - 5, panel.getCentreY() });
    EXPECT_EQ (results, std::vector<bool> { false });
}

TEST_F (ConfirmDialogTest, WithoutCancelTextOnlyConfirmShowsYetEscapeAndOutsideClicksStillCancel)
{
    auto& dialog = open (945, 560, {});

    EXPECT_TRUE (dialog.getConfirmButton().isVisible());
    EXPECT_EQ (dialog.getConfirmButton().getParentComponent(), &dialog);
    // The getter still returns a button when the cancel text is empty; that button just has no
    // parent and is not visible.
    EXPECT_EQ (dialog.getCancelButton().getParentComponent(), nullptr);
    EXPECT_FALSE (dialog.getCancelButton().isVisible());

    dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (results, std::vector<bool> { false });

    results.clear();
    auto& again = open (945, 560, {});
    // A 420 wide panel centred in 945 starts near x = 262, so (3, 3) is well outside it.
    rq5test::clickAt (canvas, { 3, 3 });
    EXPECT_EQ (results, std::vector<bool> { false });
    EXPECT_EQ (again.getNumChildComponents(), 1);
}

TEST_F (ConfirmDialogTest, ThePanelIsCentredAndCappedAtEverySize)
{
    struct Case
    {
        int width, height;
        // 461 and 459 lie on either side of the cap: 461 - 40 = 421 is cut to 420, while 459 - 40
        // = 419 stays. A canvas of 30 would give -10, which has to become 0.
        int panelWidth;
    };

    // Up to 420 wide, else the canvas less 20 on each side.
    for (const auto& c : { Case { 945, 560, 420 }, Case { 1280, 720, 420 }, Case { 300, 400, 260 }, Case { 461, 300, 420 },
                           Case { 459, 300, 419 }, Case { 200, 150, 160 }, Case { 30, 30, 0 } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        auto& dialog = open (c.width, c.height);
        const auto panel = dialog.getPanelBounds();

        EXPECT_EQ (dialog.getBounds(), canvas.getLocalBounds()) << "the overlay covers the whole canvas";
        EXPECT_EQ (panel.getWidth(), c.panelWidth);
        EXPECT_LE (panel.getHeight(), juce::jmax (0, c.height - 40));
        // This is the left gap minus the right gap. An odd remainder cannot be split evenly: 945 -
        // 420 = 525 puts the panel at 262 or 263, a difference of 1 either way.
        EXPECT_LE (std::abs (2 * panel.getX() + panel.getWidth() - c.width), 1);
        EXPECT_LE (std::abs (2 * panel.getY() + panel.getHeight() - c.height), 1);
    }
}

TEST_F (ConfirmDialogTest, ButtonsSitBottomRightInsideThePanel)
{
    // 300 is the tight case: the panel is 260 wide, and two buttons of 92, the gap of 8 and 16 on
    // both sides need 224.
    for (const auto width : { 945, 300, 1280 })
    {
        SCOPED_TRACE (width);
        auto& dialog = open (width, 560);
        const auto panel = dialog.getPanelBounds();
        const auto confirm = dialog.getConfirmButton().getBounds();
        const auto cancel = dialog.getCancelButton().getBounds();

        EXPECT_EQ (confirm.getRight(), panel.getRight() - 16);
        EXPECT_EQ (confirm.getBottom(), panel.getBottom() - 16);
        EXPECT_EQ (confirm.getWidth(), 92);
        EXPECT_EQ (confirm.getHeight(), 30);
        EXPECT_EQ (cancel.getRight(), confirm.getX() - 8);
        EXPECT_EQ (cancel.getY(), confirm.getY());
        EXPECT_EQ (cancel.getWidth(), 92);
        // Cancel is the leftmost of the two, so it is the one that would stick out of a panel too
        // narrow for both.
        EXPECT_TRUE (panel.contains (cancel));
        // The message sits between title and buttons.
        EXPECT_LE (dialog.getMessageBounds().getBottom(), confirm.getY());
        // 16 of padding and a title band of 28, so the message starts at least 44 below the
        // panel's top.
        EXPECT_GE (dialog.getMessageBounds().getY(), panel.getY() + 16 + 28);
    }
}

TEST_F (ConfirmDialogTest, ThePanelGrowsWithTheMessageButNeverPastTheCanvas)
{
    auto& shortOne = open (945, 560, "Cancel", "One line.");
    // The height is copied out before the next open() puts another dialog in the slot.
    const auto shortHeight = shortOne.getPanelBounds().getHeight();
    auto& switchOne = open (945, 560);
    const auto switchHeight = switchOne.getPanelBounds().getHeight();

    EXPECT_GT (switchHeight, shortHeight) << "three wrapped lines need more room than one";
    // One 13-unit line plus the fixed title, gaps and buttons of 110.
    EXPECT_GE (shortHeight, 110 + 13);
    // This leaves at most 20 for the text. Two lines of 13 would need 26, so a panel measured one
    // line too tall fails here.
    EXPECT_LE (shortHeight, 110 + 20);

    juce::String longMessage;
    for (int i = 0; i < 80; ++i)
        longMessage << "Every word of this message wraps. ";

    auto& longOne = open (945, 300, "Cancel", longMessage);
    // An exact match, as this message has to reach the limit: a canvas of 300 less 20 above and
    // below gives 260.
    EXPECT_EQ (longOne.getPanelBounds().getHeight(), 300 - 40);
    EXPECT_LE (longOne.getConfirmButton().getBottom(), longOne.getPanelBounds().getBottom());
}

TEST_F (ConfirmDialogTest, TheCanvasShowsDimmedAroundAnOpaquePanel)
{
    auto& dialog = open (1280, 720);
    const auto panel = dialog.getPanelBounds();
    const auto image = rq5test::renderComponent (canvas);

    // 0xCC000000 over the window colour leaves a fifth of each channel.
    const auto dimmed = juce::Colour ((juce::uint8) (0x0C / 5), (juce::uint8) (0x10 / 5), (juce::uint8) (0x18 / 5));
    // 12, 16 and 24 divided by 5 give 2, 3 and 4 with the fractions dropped; the tolerance of 1
    // takes up the difference from the blend's own rounding.
    for (auto p :
         { juce::Point<int> (2, 2), juce::Point<int> (1277, 717), juce::Point<int> (panel.getX() - 3, panel.getCentreY()),
           panel.getTopLeft() + juce::Point<int> (1, 1) }) // the rounded corner leaves this pixel out
        EXPECT_TRUE (rq5test::coloursClose (image.getPixelAt (p.x, p.y), dimmed, 1))
            << p.toString() << " " << image.getPixelAt (p.x, p.y).toString();

    // Panel padding, clear of text and outline.
    for (auto p :
         { juce::Point<int> (panel.getX() + 8, panel.getCentreY()), juce::Point<int> (panel.getCentreX(), panel.getY() + 8) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), juce::Colour (0xFF191A1E)) << p.toString();

    // The title is drawn in its light colour inside the top band.
    auto brightest = 0.0f;
    // Only the brightest pixel of the band counts, so the check does not depend on glyph shapes or
    // on dimmer antialiased edges. The bare panel colour has a brightness of about 0.12 (0x1E /
    // 255), far below the limit.
    for (int y = panel.getY() + 16; y < panel.getY() + 44; ++y)
        for (int x = panel.getX() + 16; x < panel.getX() + 200; ++x)
            brightest = juce::jmax (brightest, image.getPixelAt (x, y).getBrightness());
    EXPECT_GT (brightest, 0.8f);
}

namespace
{
// Bands of rows holding bright (text) pixels inside an area: one per drawn line of text.
int textLinesIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // A band starts at a row with ink that follows one without: ink, ink, blank, ink makes 2.
    // Lines of text therefore need at least one blank row between them to be counted apart.
    int bands = 0;
    bool inBand = false;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        bool ink = false;
        // The loop ends at the first bright pixel, since one is enough to mark the row.
        for (int x = area.getX(); x < area.getRight() && ! ink; ++x)
            ink = image.getPixelAt (x, y).getBrightness() > 0.45f;

        bands += (ink && ! inBand) ? 1 : 0;
        inBand = ink;
    }

    return bands;
}
} // namespace

TEST_F (ConfirmDialogTest, ALongMessageIsCutAtEightLines)
{
    juce::String longMessage;
    for (int i = 0; i < 60; ++i)
        longMessage << "Every word of this message wraps. ";

    auto& longOne = open (945, 1000, "Cancel", longMessage);
    // Fatal, because in a smaller area the count of eight could come from lack of room instead of
    // the line limit. 192 is more than eight lines of even 20 would take.
    ASSERT_GT (longOne.getMessageBounds().getHeight(), 12 * 16) << "room for more than eight lines";
    EXPECT_EQ (textLinesIn (rq5test::renderComponent (canvas), longOne.getMessageBounds()), 8);

    auto& shortOne = open (945, 1000, "Cancel", "One line.");
    // Also checks the counter itself: a single line must give 1, so neither panel nor outline adds
    // a band.
    EXPECT_EQ (textLinesIn (rq5test::renderComponent (canvas), shortOne.getMessageBounds()), 1);
}
