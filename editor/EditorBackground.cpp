/*
 * Paints a full-size vertical gradient and a radial glow over it, and keeps the result as an image
 * so that repaints of layers above need not draw it again.
 */
#include "editor/EditorBackground.h"

EditorBackground::EditorBackground()
{
    // Holds because the first fill covers the whole area with fully opaque colours.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    setBufferedToImage (true);
}

void EditorBackground::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::ColourGradient gradient (juce::Colour (0xFF1E2430), 0.0f, 0.0f, juce::Colour (0xFF0C1018), 0.0f, h, false);
    gradient.addColour (0.42, juce::Colour (0xFF141A24));
    g.setGradientFill (gradient);
    g.fillAll();

    const juce::Point<float> centre (0.45f * w, 0.35f * h);
    const float radius = 0.62f * h;
    // Both ends share one colour and differ only in alpha, so the glow fades out without changing
    // hue.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x784108).withAlpha ((juce::uint8) 51), centre,
                                             juce::Colour (0x784108).withAlpha ((juce::uint8) 0),
                                             centre.translated (radius, 0.0f), true));
    g.fillAll();
}
