/*
 * Gives buttons, combo boxes and popup menus one dark palette and the embedded typefaces. The
 * constructor stores combo box and menu colours under their ids for drawing code that looks them
 * up, while the draw overrides paint button backgrounds, button labels and the menu frame
 * themselves. A button brings its own base and text colours, and its state only modifies them.
 */
#include "ui/RQ5DialogLookAndFeel.h"

#include "ui/EmbeddedTypefaces.h"

using orvo::ui::embeddedFont;
using orvo::ui::TypefaceSlot;

RQ5DialogLookAndFeel::RQ5DialogLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xFF101216));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (outlineArgb));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xFFC9CCD1));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xFFF0CA95));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (menuBackgroundArgb));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFFC9CCD1));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF504637));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xFFF0CA95));

    // With an empty slot the base class's default typeface stays in place.
    if (auto regular = orvo::ui::embeddedTypeface (TypefaceSlot::regular))
        setDefaultSansSerifTypeface (regular);
}

juce::Font RQ5DialogLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button 30 high gets 12.6; from 31 up the cap of 13 holds.
    return embeddedFont (TypefaceSlot::bold, juce::jmin (0.42f * (float) buttonHeight, 13.0f));
}

juce::Font RQ5DialogLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return embeddedFont (TypefaceSlot::regular, 13.0f);
}

juce::Font RQ5DialogLookAndFeel::getPopupMenuFont()
{
    return embeddedFont (TypefaceSlot::regular, 13.0f);
}

juce::Colour RQ5DialogLookAndFeel::buttonFill (juce::Colour base, bool enabled, bool highlighted, bool down)
{
    // Pressed lifts each channel 20 % of the way to white, hover about 11 %.
    auto colour = down ? base.brighter (0.25f) : (highlighted ? base.brighter (0.12f) : base);

    // Disabled: washed out and darker, whatever the state.
    if (! enabled)
    {
        // Works on the colour already lifted for hover or press: saturation 0.4 and brightness 0.5
        // become 0.14 and 0.325.
        colour = colour.withSaturation (juce::jmin (1.0f, colour.getSaturation() * 0.35f));
        colour = colour.withBrightness (juce::jmin (1.0f, colour.getBrightness() * 0.65f));
    }

    return colour;
}

void RQ5DialogLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                 bool highlighted, bool down)
{
    const auto enabled = button.isEnabled(); // false as well when a parent is disabled
    // The outline is centred on this edge, so half its width falls outside. The 0.5 inset keeps it
    // in bounds: at width 92 the area runs from 0.5 to 91.5 and the stroke from 0 to 92.
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, (float) button.getWidth() - 1.0f, (float) button.getHeight() - 1.0f);

    g.setColour (buttonFill (backgroundColour, enabled, highlighted, down));
    g.fillRoundedRectangle (area, 5.0f);

    g.setColour (juce::Colour (outlineArgb).withAlpha ((juce::uint8) (enabled ? 255 : 128)));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);
}

void RQ5DialogLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour =
        button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);

    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (colour);
    // One line only: a long label is squeezed to no less than 75 % of its width, then shortened
    // with an ellipsis.
    g.drawFittedText (button.getButtonText(), 6, 2, button.getWidth() - 12, button.getHeight() - 4, juce::Justification::centred,
                      1, 0.75f);
}

void RQ5DialogLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Reads the shared constants rather than the colour ids, so setting another menu background
    // colour on this object does not change this fill.
    g.fillAll (juce::Colour (menuBackgroundArgb));
    g.setColour (juce::Colour (outlineArgb));
    g.drawRect (0, 0, width, height, 1);
}
