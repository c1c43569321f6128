/*
 * Paints the static layer behind the spectrum from its size alone: base colour, edge shading, scan
 * lines, then grid lines placed by SpectrumGeometry.
 */
#include "editor/SpectrumBackdrop.h"

#include "editor/SpectrumGeometry.h"

const std::array<float, 28> SpectrumBackdrop::gridFrequencies { 20.0f,   30.0f,   40.0f,   60.0f,   70.0f,   80.0f,    90.0f,
                                                                300.0f,  400.0f,  600.0f,  700.0f,  800.0f,  900.0f,   3000.0f,
                                                                4000.0f, 6000.0f, 7000.0f, 8000.0f, 9000.0f, 20000.0f, 50.0f,
                                                                100.0f,  200.0f,  500.0f,  1000.0f, 2000.0f, 5000.0f,  10000.0f };

SpectrumBackdrop::SpectrumBackdrop()
{
    // An opaque component must cover its whole area, which the fillAll() in paint() does.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    // Keeps the painted result as an image, so redrawing what lies above doesn't repeat the
    // gradients and lines.
    setBufferedToImage (true);
}

void SpectrumBackdrop::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (juce::Colour (0xFF020508));

    constexpr float edge = 50.0f;
    // Fades black from the given alpha at an outer edge to nothing 50 units inward. The bands
    // overlap in the corners, which come out darkest.
    const auto shade = [&g] (juce::uint8 alpha, juce::Point<float> from, juce::Point<float> to, juce::Rectangle<float> band)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (alpha), from,
                                                 juce::Colours::black.withAlpha ((juce::uint8) 0), to, false));
        g.fillRect (band);
    };
    shade (230, { 0.0f, 0.0f }, { 0.0f, edge }, { 0.0f, 0.0f, w, edge });
    shade (230, { 0.0f, h }, { 0.0f, h - edge }, { 0.0f, h - edge, w, edge });
    shade (178, { 0.0f, 0.0f }, { edge, 0.0f }, { 0.0f, 0.0f, edge, h });
    shade (178, { w, 0.0f }, { w - edge, 0.0f }, { w - edge, 0.0f, edge, h });

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 10));
    for (int y = 1; (float) y < h; y += 2)
        g.fillRect (0.0f, (float) y, w, 1.0f);

    g.setColour (juce::Colour (0xD4B481).withAlpha ((juce::uint8) 56));
    for (const float hz : gridFrequencies)
    {
        // Rounding to a whole unit keeps the one-unit line from being smeared over two columns.
        const float x = std::round (SpectrumGeometry::frequencyToX (hz, w));
        g.fillRect (x, 0.0f, 1.0f, h - 17.0f);
    }
}
