/*
 * Edits a DisplayDbRange owned elsewhere and draws its levels as labels. Drag, wheel and
 * double-click each compute a new range, store it through the shared reference and call changed(),
 * which repaints and tells the listener if one is set. The plot's top and bottom both start at
 * zero, so the strip takes no mouse until they are set.
 */
#include "editor/SpectrumDbScale.h"

#include "editor/LookAndFeel_RQ5.h"

SpectrumDbScale::SpectrumDbScale (DisplayDbRange& displayRange) : range (displayRange)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTitle ("Spectrum range");
    setTooltip ("Spectrum range. Drag to move, scroll to zoom, double-click to reset.");
}

bool SpectrumDbScale::hitTest (int x, int y)
{
    return x >= getWidth() - stripWidth && (float) y >= plotTop && (float) y < plotBottom;
}

void SpectrumDbScale::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void SpectrumDbScale::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SpectrumDbScale::mouseDown (const juce::MouseEvent&)
{
    rangeAtMouseDown = range;
}

void SpectrumDbScale::mouseDrag (const juce::MouseEvent& event)
{
    // Works from the range saved at mouse down and the total distance, so rounding doesn't build
    // up from event to event.
    range = DisplayDbRange::dragged (rangeAtMouseDown, (float) event.getDistanceFromDragStartY(), (float) getHeight());
    changed();
}

void SpectrumDbScale::mouseDoubleClick (const juce::MouseEvent&)
{
    range = DisplayDbRange {};
    changed();
}

void SpectrumDbScale::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;
    range = DisplayDbRange::zoomed (range, event.position.y, (float) getHeight(), wheel.deltaY, wheel.isReversed);
    changed();
}

void SpectrumDbScale::changed()
{
    repaint();
    if (onRangeChange != nullptr)
        onRangeChange();
}

float SpectrumDbScale::labelStep (float spanDb, float height)
{
    // Picks the smallest step whose labels sit at least 26 units apart. For 90 dB over 600 units,
    // 3 dB gives 20 and fails, 6 dB gives 40 and is taken.
    for (const float step : { 3.0f, 6.0f, 12.0f })
        if (step * height / spanDb >= 26.0f)
            return step;
    return 24.0f;
}

void SpectrumDbScale::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 13));
        g.fillRect (w - (float) stripWidth, plotTop, (float) stripWidth, plotBottom - plotTop);
    }

    const float span = range.span();
    if (span <= 0.0f || h <= 0.0f)
        return;
    const float step = labelStep (span, h);
    const auto textColour = juce::Colour (0xD4B481).withAlpha (hovered ? 0.85f : 0.5f);

    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::regular, 12.075f));
    // Starts at the first multiple of the step inside the range: a bottom of -85 with step 6
    // starts at -84. The 0.01 keeps the top level despite rounding in the sum.
    for (float m = std::ceil (range.bottom / step) * step; m <= range.top + 0.01f; m += step)
    {
        const float y = (range.top - m) * h / span;
        // Skips levels whose text would run over the ends of the plot.
        if (y < plotTop + 6.0f || y > plotBottom - 6.0f)
            continue;
        g.setColour (textColour.withMultipliedAlpha (0.6f));
        g.fillRect (w - 4.0f, y - 0.5f, 4.0f, 1.0f);
        g.setColour (textColour);
        g.drawText (juce::String (juce::roundToInt (m)), juce::Rectangle<float> (w - 34.0f, y - 7.0f, 28.0f, 14.0f),
                    juce::Justification::centredRight, false);
    }

    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::regular, 10.5f));
    g.setColour (textColour.withMultipliedAlpha (0.8f));
    g.drawText ("dB", juce::Rectangle<float> (w - 34.0f, plotTop - 14.0f, 28.0f, 12.0f), juce::Justification::centredRight,
                false);
}
