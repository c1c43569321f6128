#pragma once

#include "ui/EmbeddedTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's dark, gold-accented look: the palette of the standard controls, Inter as the
// default typeface, pill-shaped text buttons and combo boxes, and word-wrapped tooltips.
// The editor's own components draw themselves but use font() and drawPillBackground().
class LookAndFeel_RQ5 : public juce::LookAndFeel_V4
{
public:
    // Colours the editor's components share.
    struct Palette
    {
        static constexpr juce::uint32 goldAccent = 0xFFD0AA75;
        static constexpr juce::uint32 goldText = 0xFFD4B481;
        static constexpr juce::uint32 lightGoldText = 0xFFF0CA95;
        static constexpr juce::uint32 mutedGoldText = 0xFFC89B5A;
        static constexpr juce::uint32 noiseAccent = 0xFF46C8FF;
        static constexpr juce::uint32 resonanceAccent = 0xFFBE78FF;
        static constexpr juce::uint32 warningOrange = 0xFFFFB030;
        static constexpr juce::uint32 errorRed = 0xFFFF4840;
        static constexpr juce::uint32 windowBackground = 0xFF0C1018;
        static constexpr juce::uint32 controlBackground = 0xFF0E1622;
        static constexpr juce::uint32 menuBackground = 0xFF0E1420;
        static constexpr juce::uint32 highlightedBackground = 0xFF1C1000;
    };

    static constexpr float buttonFontHeight = 14.175f;
    static constexpr float tooltipFontHeight = 12.075f;
    // Tooltip lines wrap before they grow wider than this.
    static constexpr float tooltipMaxLineWidth = 260.0f;

    LookAndFeel_RQ5();

    // Every font of the editor: Inter from the module, the default sans-serif if it is missing.
    static juce::Font font (orvo::ui::TypefaceSlot slot, float height) { return orvo::ui::embeddedFont (slot, height); }

    // The rounded, vertically shaded background of buttons and boxes.
    static void drawPillBackground (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool highlighted, bool down,
                                    float cornerRadius);

    // Splits a tooltip into lines no wider than tooltipMaxLineWidth (a single longer word keeps
    // a line of its own).
    static juce::StringArray wrapTooltip (const juce::String& text, const juce::Font& font);

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    static bool isEffectivelyDisabled (const juce::Component& component);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel_RQ5)
};
