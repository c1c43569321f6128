/*
 * Paints dialog buttons into an image and checks label, font, colours and indicator dot for the
 * different states. recordingTheme() supplies a text hook that stores what it is given instead of
 * drawing it, so label checks read that record, while the dot is read from the pixels that paint()
 * returns. The hook holds the record by reference, so the record has to outlive whatever paints
 * with the theme. A later paint overwrites the record, which lets one test compare a button before
 * and after a change.
 */
#include "UiTestSupport.h"

#include "ui/DialogButton.h"
#include "ui/EmbeddedTypefaces.h"

#include <gtest/gtest.h>

using orvo::ui::DialogButton;
using orvo::ui::DialogTheme;

namespace
{
// What the theme's text drawer hook saw of the last label drawn.
struct DrawnLabel
{
    // Counts hook calls, so a label drawn twice or not at all is noticed.
    int count = 0;
    juce::String text, elementId;
    juce::Colour colour;
    juce::Font font;
};

DialogTheme recordingTheme (DrawnLabel& drawn, float scale)
{
    DialogTheme theme;
    theme.scaleProvider = [scale] { return scale; };
    theme.textDrawer = [&drawn] (juce::Graphics&, juce::Component&, const juce::String& text, juce::Rectangle<float>,
                                 const juce::Font& font, juce::Colour colour, juce::Justification, const juce::String& id)
    {
        ++drawn.count;
        drawn.text = text;
        drawn.elementId = id;
        drawn.colour = colour;
        drawn.font = font;
    };
    return theme;
}

// Calls paintButton() directly, so hover and press are plain arguments and need no mouse. The
// image takes the button's size, which must be set before, and starts out transparent.
juce::Image paint (DialogButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintButton (g, highlighted, down);
    return image;
}

bool sameColour (juce::Colour a, juce::Colour b)
{
    // One step of tolerance for 8-bit rounding: an opacity of 0.45 is 114.75 of 255 and cannot be
    // stored exactly.
    return rq5test::coloursClose (a, b, 1);
}
} // namespace

TEST (DialogButton, LabelColourOpacityAndIndicatorFollowTheButtonsState)
{
    enum Label
    {
        dim,
        plain,
        accent
    };

    // The rules behind the table: toggled or primary gives the accent label, hovered or not. Hover
    // lifts a dim label to plain only while the button is enabled. Disabling the button or its
    // parent drops the opacity to 0.45 and removes the dot, but an accent label keeps its colour.
    struct Case
    {
        const char* name;
        bool toggled, primary, enabled, parentEnabled, highlighted, down;
        float scale;
        Label label;
        float opacity;
        bool dot;
    };

    // clang-format off
    const Case cases[] {
        { "idle",                   false, false, true,  true,  false, false, 1.0f, dim,    1.0f,  false },
        { "hovered",                false, false, true,  true,  true,  false, 1.0f, plain,  1.0f,  false },
        { "pressed",                false, false, true,  true,  true,  true,  1.0f, plain,  1.0f,  false },
        { "toggled on",             true,  false, true,  true,  false, false, 1.0f, accent, 1.0f,  true  },
        { "primary",                false, true,  true,  true,  false, false, 1.0f, accent, 1.0f,  true  },
        { "primary hovered",        false, true,  true,  true,  true,  false, 1.0f, accent, 1.0f,  true  },
        { "primary, scaled",        false, true,  true,  true,  false, false, 2.0f, accent, 1.0f,  true  },
        { "disabled",               false, false, false, true,  false, false, 1.0f, dim,    0.45f, false },
        { "disabled, hover passed", false, false, false, true,  true,  false, 1.0f, dim,    0.45f, false },
        { "disabled, toggled on",   true,  false, false, true,  false, false, 1.0f, accent, 0.45f, false },
        { "parent disabled",        true,  false, true,  false, false, false, 1.0f, accent, 0.45f, false },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrawnLabel drawn;
        const auto theme = recordingTheme (drawn, c.scale);

        juce::Component parent;
        DialogButton button (theme, "Send");
        parent.addAndMakeVisible (button);
        // In JUCE a component counts as disabled when its parent is, even though its own flag
        // stays on; the "parent disabled" case relies on this.
        parent.setEnabled (c.parentEnabled);
        button.setBounds (0, 0, (int) (120 * c.scale), (int) (30 * c.scale));
        button.setToggleState (c.toggled, juce::dontSendNotification);
        button.setPrimary (c.primary);
        button.setEnabled (c.enabled);

        const auto image = paint (button, c.highlighted, c.down);

        const auto expectedColour = c.label == accent ? theme.accentText : (c.label == plain ? theme.text : theme.dimText);
        // Fatal, because without a draw the record holds only defaults and the checks after it
        // would say nothing.
        ASSERT_EQ (drawn.count, 1);
        EXPECT_EQ (drawn.text, "Send");
        EXPECT_EQ (drawn.elementId, "button");
        EXPECT_TRUE (sameColour (drawn.colour, expectedColour.withAlpha (c.opacity)))
            << drawn.colour.toString() << " vs " << expectedColour.withAlpha (c.opacity).toString();
        EXPECT_FLOAT_EQ (drawn.font.getHeight(), 11.5f * c.scale);
        EXPECT_EQ (drawn.font.getTypefacePtr(), orvo::ui::embeddedTypeface (orvo::ui::TypefaceSlot::bold));

        // The dot sits 11 units from the left at the body's vertical centre.
        const auto s = c.scale;
        // The body starts 0.5 units from the top and ends 2 units above the bottom. At scale 1 the
        // centre is 0.5 + 27.5 / 2 = 14.25, so pixel (11, 14) is read; at scale 2 it is 28.5, so
        // (22, 28).
        const auto bodyCentreY = 0.5f * s + 0.5f * (30.0f * s - 0.5f * s - 2.0f * s);
        const auto dotPixel = image.getPixelAt ((int) (11.0f * s), (int) bodyCentreY);
        // Checked both ways: where no dot is expected, the pixel must differ from the accent
        // colour.
        EXPECT_EQ (sameColour (dotPixel, theme.focusAccent), c.dot) << dotPixel.toString();
    }
}

TEST (DialogButton, TheFieldKindDrawsItsLabelInTheRegularTextFont)
{
    DrawnLabel drawn;
    const auto theme = recordingTheme (drawn, 1.5f);

    DialogButton button (theme, "Bug report");
    button.setKind (DialogButton::fieldButton);
    button.setToggleState (true, juce::dontSendNotification); // no accent look for a field
    // The size is not multiplied by the scale of 1.5, so the expected font height of 19.5 has to
    // come from the theme and not from the button's height.
    button.setSize (200, 28);
    paint (button, false, false);

    EXPECT_EQ (drawn.elementId, "button");
    EXPECT_TRUE (sameColour (drawn.colour, theme.text));
    EXPECT_FLOAT_EQ (drawn.font.getHeight(), 13.0f * 1.5f);
    EXPECT_EQ (drawn.font.getTypefacePtr(), orvo::ui::embeddedTypeface (orvo::ui::TypefaceSlot::regular));

    button.setEnabled (false);
    paint (button, false, false);
    EXPECT_TRUE (sameColour (drawn.colour, theme.text.withAlpha (0.45f)));
}

TEST (DialogButton, SetLabelChangesWhatIsDrawnAndTheAccessibleName)
{
    DrawnLabel drawn;
    const auto theme = recordingTheme (drawn, 1.0f);
    DialogButton button (theme, "Send");
    button.setSize (100, 30);

    button.setLabel ("Sending...");
    paint (button, false, false);

    EXPECT_EQ (drawn.text, "Sending...");
    // JUCE's accessibility handler for buttons falls back to the button text for the name, so the
    // text must change together with the drawn label.
    EXPECT_EQ (button.getButtonText(), "Sending...");
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}
