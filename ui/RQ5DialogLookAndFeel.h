#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The dark style shared by the buttons, combo boxes and menus inside an in-editor dialog.
class RQ5DialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 outlineArgb = 0xFF3A3D43;
    static constexpr juce::uint32 menuBackgroundArgb = 0xFF191A1E;

    RQ5DialogLookAndFeel();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    // The fill drawButtonBackground uses for a base colour in a given state.
    static juce::Colour buttonFill (juce::Colour base, bool enabled, bool highlighted, bool down);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RQ5DialogLookAndFeel)
};
