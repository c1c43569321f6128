/*
 * Checks the fills and fonts a dialog's look-and-feel gives its controls, and that a dialog brings
 * this style along by itself. The expected fills are worked out by towardsWhite() and washedOut()
 * in plain channel arithmetic, so buttonFill() is compared with a separate calculation. The
 * rendering test then takes buttonFill() as its reference and checks only that a painted button
 * uses the fill for its state.
 */
#include "UiTestSupport.h"

#include "ui/EmbeddedTypefaces.h"
#include "ui/RQ5DialogBase.h"
#include "ui/RQ5DialogLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Each channel moved the given fraction of the way to white.
juce::Colour towardsWhite (juce::Colour c, float fraction)
{
    // Scales the distance to 255 and drops the fraction: 80 lifted by 0.2 gives 255 - 175 * 0.8 =
    // 115. Alpha is passed through unchanged.
    auto lift = [fraction] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) * (1.0f - fraction)); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

// Saturation × 0.35, then brightness × 0.65, hue kept: the largest channel scales by 0.65,
// the smallest keeps 1 - 0.35 × s of it, and the middle one keeps its place between them.
juce::Colour washedOut (juce::Colour c)
{
    // For 80, 70, 55 the saturation is 25 / 80 = 0.3125. The largest channel becomes 52 and the
    // smallest 52 * (1 - 0.109) = 46.3; 70 lies 0.6 of the way up, which gives 49.7. The rounded
    // result is 52, 50, 46.
    const float rgb[] { (float) c.getRed(), (float) c.getGreen(), (float) c.getBlue() };
    const auto hi = *std::max_element (rgb, rgb + 3);
    const auto lo = *std::min_element (rgb, rgb + 3);
    // Black has no largest channel to divide by, so its saturation is taken as 0.
    const auto saturation = hi > 0.0f ? (hi - lo) / hi : 0.0f;
    const auto newHi = hi * 0.65f;
    const auto newLo = newHi * (1.0f - saturation * 0.35f);
    // A grey has hi equal to lo, which would divide by zero, so its channels go straight to the
    // new maximum.
    auto map = [&] (float v)
    { return (juce::uint8) juce::roundToInt (hi > lo ? newLo + (v - lo) / (hi - lo) * (newHi - newLo) : newHi); };
    return juce::Colour (map (rgb[0]), map (rgb[1]), map (rgb[2]), c.getAlpha());
}
} // namespace

TEST (RQ5DialogLookAndFeel, ButtonFillForEachState)
{
    // Pressed wins over hovered: with both set, the fill is the same as for pressed alone.
    struct Case
    {
        const char* name;
        bool enabled, highlighted, down;
        juce::Colour expected;
    };

    const juce::Colour base (0xFF504637);
    // clang-format off
    const Case cases[] {
        { "normal",            true,  false, false, base },
        { "highlighted",       true,  true,  false, towardsWhite (base, 1.0f - 0.89285713f) },
        { "down",              true,  false, true,  towardsWhite (base, 0.2f) },
        { "down and hovered",  true,  true,  true,  towardsWhite (base, 0.2f) },
        { "disabled",          false, false, false, washedOut (base) },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // The tolerance of 2 leaves room for the helpers and the tested function rounding
        // differently.
        const auto fill = RQ5DialogLookAndFeel::buttonFill (base, c.enabled, c.highlighted, c.down);
        EXPECT_TRUE (rq5test::coloursClose (fill, c.expected, 2))
            << c.name << ": " << fill.toString() << " vs " << c.expected.toString();
    }

    // The lift towards white must leave a translucent colour's alpha as it was.
    const auto translucent = RQ5DialogLookAndFeel::buttonFill (juce::Colour (0x80504637), true, false, true);
    EXPECT_EQ (translucent.getAlpha(), 0x80);
}

TEST (RQ5DialogLookAndFeel, AButtonInADialogIsFilledInItsStateColour)
{
    struct Case
    {
        const char* name;
        bool enabled;
        juce::Button::ButtonState state;
    };

    for (const auto& c :
         { Case { "normal", true, juce::Button::buttonNormal }, Case { "over", true, juce::Button::buttonOver },
           Case { "down", true, juce::Button::buttonDown }, Case { "disabled", false, juce::Button::buttonNormal } })
    {
        SCOPED_TRACE (c.name);
        RQ5DialogBase dialog;
        dialog.setSize (200, 100);
        juce::TextButton button ("Switch");
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF504637));
        dialog.addAndMakeVisible (button);
        // Placed at the dialog's origin, so a pixel of the dialog's image has the same coordinates
        // within the button; row 15 is half of its height of 30.
        button.setBounds (0, 0, 92, 30);
        button.setEnabled (c.enabled);
        button.setState (c.state);

        const auto image = rq5test::renderComponent (dialog);
        const auto expected = RQ5DialogLookAndFeel::buttonFill (
            juce::Colour (0xFF504637), c.enabled, c.state == juce::Button::buttonOver, c.state == juce::Button::buttonDown);
        // Inside the fill, left of the text and clear of the outline.
        EXPECT_EQ (image.getPixelAt (3, 15), expected) << image.getPixelAt (3, 15).toString();
    }
}

TEST (RQ5DialogLookAndFeel, FontsAreTheEmbeddedInterCapped)
{
    RQ5DialogLookAndFeel lookAndFeel;
    juce::TextButton button;
    juce::ComboBox box;
    const auto bold = orvo::ui::embeddedTypeface (orvo::ui::TypefaceSlot::bold);
    const auto regular = orvo::ui::embeddedTypeface (orvo::ui::TypefaceSlot::regular);

    struct Case
    {
        int buttonHeight;
        float fontHeight;
    };

    // The font is 0.42 of the button height, up to 13: 30 gives 12.6, while 31 would give 13.02
    // and is the first of these to be capped.
    for (const auto& c : { Case { 20, 8.4f }, Case { 30, 12.6f }, Case { 31, 13.0f }, Case { 60, 13.0f } })
    {
        const auto font = lookAndFeel.getTextButtonFont (button, c.buttonHeight);
        EXPECT_NEAR (font.getHeight(), c.fontHeight, 1.0e-4f) << c.buttonHeight;
        EXPECT_EQ (font.getTypefacePtr(), bold);
    }

    EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (box).getHeight(), 13.0f);
    EXPECT_EQ (lookAndFeel.getComboBoxFont (box).getTypefacePtr(), regular);
    EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 13.0f);
    EXPECT_EQ (lookAndFeel.getPopupMenuFont().getTypefacePtr(), regular);
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (12.0f)), regular) << "the default sans-serif face";
}

TEST (RQ5DialogLookAndFeel, TheDialogCarriesItsOwnStyleAndDropsItWhenDestroyed)
{
    juce::LookAndFeel_V4 editorLook;
    juce::Component editor;
    // The editor has a style of its own, so the box shows which one wins: JUCE walks up the
    // parents and takes the first look-and-feel it finds, which must be the dialog's.
    editor.setLookAndFeel (&editorLook);

    {
        // Lives only in this block, so the dialog and its style are destroyed while the editor
        // goes on. In debug builds JUCE asserts if a look-and-feel is destroyed while a component
        // still uses it.
        auto dialog = std::make_unique<RQ5DialogBase>();
        juce::ComboBox box;
        dialog->addAndMakeVisible (box);
        editor.addAndMakeVisible (*dialog);

        EXPECT_EQ (&box.getLookAndFeel(), &dialog->getDialogLookAndFeel());
        EXPECT_EQ (box.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xFFF0CA95));
        EXPECT_EQ (box.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xFF504637));
        EXPECT_TRUE (dialog->getWantsKeyboardFocus());
        dialog->removeChildComponent (&box);
    }

    // Detached before editorLook goes out of scope, as JUCE expects of any component that was
    // given a look-and-feel.
    editor.setLookAndFeel (nullptr);
}
