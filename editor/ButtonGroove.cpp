/*
 * Places header button groups leftwards along a shared running x, and paints the dark rounded
 * channel behind a group.
 */
#include "editor/ButtonGroove.h"

namespace
{
constexpr int gap = 3, grooveTop = 4, buttonHeight = 22, grooveHeight = 28;
} // namespace

ButtonGroove::ButtonGroove()
{
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<int> ButtonGroove::layOutGroup (int& x, std::initializer_list<int> widths,
                                                std::vector<juce::Rectangle<int>>* buttonBounds)
{
    // With x = 801 and widths 32, 32 the buttons start at 766 and 731, x ends at 728 and the
    // groove is 73 wide.
    const int start = x;
    x -= gap;
    bool first = true;
    for (const int width : widths)
    {
        if (! first)
            x -= gap;
        first = false;
        x -= width;
        // Bounds are appended; entries already in the vector stay.
        if (buttonBounds != nullptr)
            buttonBounds->emplace_back (x, grooveTop + gap, width, buttonHeight);
    }
    x -= gap;
    return { x, grooveTop, start - x, grooveHeight };
}

void ButtonGroove::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xFF03060A));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 7.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 230));
    // Both edge lines stop one corner radius short of the sides, clear of the rounding.
    g.drawLine (7.0f, 1.0f, w - 7.0f, 1.0f, 2.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 18));
    g.drawLine (7.0f, h - 0.5f, w - 7.0f, h - 0.5f, 1.0f);
}
