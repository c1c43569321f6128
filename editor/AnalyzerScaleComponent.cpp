/*
 * Draws the analyser's fixed labels and 0 dB line from the component's current size alone, keeping
 * no state between paints. Horizontal positions come from SpectrumGeometry, while gain is mapped
 * linearly here around the vertical centre. Clicks pass through to whatever lies beneath.
 */
#include "editor/AnalyzerScaleComponent.h"

#include "editor/LookAndFeel_RQ5.h"
#include "editor/SpectrumGeometry.h"

AnalyzerScaleComponent::AnalyzerScaleComponent()
{
    setInterceptsMouseClicks (false, false);
}

void AnalyzerScaleComponent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The literal's alpha byte is zero, so this colour is invisible until withAlpha gives it an
    // opacity.
    const auto gold = juce::Colour (0xD4B481);
    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::regular, 13.125f));

    static constexpr std::pair<float, const char*> frequencyLabels[] = {
        { 50.0f, "50" },   { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
        { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" },
    };
    g.setColour (gold.withAlpha ((juce::uint8) 209));
    for (const auto& [hz, text] : frequencyLabels)
    {
        const int x = juce::roundToInt (SpectrumGeometry::frequencyToX (hz, w));
        g.drawText (text, x - 19, getHeight() - 18, 38, 17, juce::Justification::centred, false);
    }

    const float centre = h / 2.0f;
    g.setColour (gold.withAlpha ((juce::uint8) 46));
    g.fillRect (0.0f, centre - 1.0f, w, 3.0f);
    g.setColour (gold.withAlpha ((juce::uint8) 115));
    g.fillRect (0.0f, centre, w, 1.0f);

    // The equaliser curve spans ±18 dB over the full height.
    static constexpr std::pair<float, const char*> gainLabels[] = {
        { 12.0f, " 12" }, { 6.0f, " 6" }, { -6.0f, "-6" }, { -12.0f, "-12" }
    };
    g.setColour (gold.withAlpha ((juce::uint8) 140));
    for (const auto& [gainDb, text] : gainLabels)
    {
        // At height 560, +12 dB gives 280 - 186.67 + 0.5 = 93.83, so the 16-pixel text box starts
        // at 94 - 8 = 86. The half pixel aims at the middle of the one-pixel 0 dB line.
        const float y = centre - gainDb / 18.0f * centre + 0.5f;
        g.drawText (text, 2, juce::roundToInt (y) - 8, 26, 16, juce::Justification::centredLeft, true);
    }
}
