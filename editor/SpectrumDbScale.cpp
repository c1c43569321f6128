/*
 * Draws the decibel labels in a strip at the right edge and lets the user move, zoom and reset the
 * range they show. Mouse, wheel, keys and screen readers all work the same way: they compute a new
 * DisplayDbRange, store it in range and then call changed(), which repaints, announces the value
 * and tells the owner through onRangeChange. Storing must come first, since the announcement and
 * the callback follow at once.
 */
#include "editor/SpectrumDbScale.h"

#include "editor/KeyboardAccess.h"
#include "editor/LookAndFeel_RQ5.h"

SpectrumDbScale::SpectrumDbScale (DisplayDbRange& displayRange) : range (displayRange)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setTitle ("Spectrum range");
    setTooltip ("Spectrum range. Drag to move, scroll to zoom, double-click to reset.");
    setWantsKeyboardFocus (true);
    // Clicking the strip leaves the keyboard focus where it was, so using the mouse does not bring
    // up the focus ring.
    setMouseClickGrabsKeyboardFocus (false);
}

// Works on a copy and calls changed() only if the range differs. A key it uses still returns true
// at a limit, so the press does not travel on to a parent.
bool SpectrumDbScale::keyPressed (const juce::KeyPress& key)
{
    if (KeyboardAccess::hasShortcutModifier (key))
        return false;

    const int code = key.getKeyCode();
    const float middle = (range.top + range.bottom) / 2.0f;
    DisplayDbRange next = range;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        const float shift = code == juce::KeyPress::upKey ? keyMoveDb : -keyMoveDb;
        next = DisplayDbRange::fromStored (range.top + shift, range.bottom + shift);
    }
    else if (code == juce::KeyPress::pageUpKey || code == juce::KeyPress::pageDownKey)
    {
        // The span is held within its limits first, so a zoom at a limit leaves the window still.
        const float span = juce::jlimit (DisplayDbRange::minSpan, DisplayDbRange::maxSpan,
                                         range.span() + (code == juce::KeyPress::pageUpKey ? -keyZoomDb : keyZoomDb));
        // Zooming keeps the middle in place: for 0 to -60 dB the middle is -30, so a span of 54
        // asks for -3 to -57 dB.
        next = DisplayDbRange::fromStored (middle + span / 2.0f, middle - span / 2.0f);
    }
    else if (code == juce::KeyPress::returnKey || code == juce::KeyPress::homeKey)
        next = DisplayDbRange {};
    else
        return false;

    if (next != range)
    {
        range = next;
        changed();
    }
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> SpectrumDbScale::createAccessibilityHandler()
{
    KeyboardAccess::ValueCallbacks callbacks;
    callbacks.text = [this]
    { return juce::String (juce::roundToInt (range.top)) + " dB to " + juce::String (juce::roundToInt (range.bottom)) + " dB"; };
    callbacks.value = [this] { return (double) range.top; };
    // A screen reader moves the window by its top; the span stays.
    callbacks.set = [this] (double top)
    {
        const auto next = DisplayDbRange::fromStored (top, top - range.span());
        if (next != range)
        {
            range = next;
            changed();
        }
    };
    // The lowest top there can be: the bottom at its minimum with the smallest span above it.
    callbacks.minimum = DisplayDbRange::minBottom + DisplayDbRange::minSpan;
    callbacks.maximum = DisplayDbRange::maxTop;
    callbacks.interval = keyMoveDb;

    return KeyboardAccess::makeSliderHandler (*this, std::move (callbacks));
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
    // Drags are worked out from this snapshot and the whole distance travelled, not step by step,
    // so rounding does not build up.
    rangeAtMouseDown = range;
}

void SpectrumDbScale::mouseDrag (const juce::MouseEvent& event)
{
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
    KeyboardAccess::announceValueChange (*this);
    if (onRangeChange != nullptr)
        onRangeChange();
}

// Finds the smallest step whose lines lie at least 26 units apart. At a height of 400 and a span
// of 60 dB, 3 dB gives 20 units and 6 dB gives 40, so the step is 6. The span must not be zero;
// paint checks that first.
float SpectrumDbScale::labelStep (float spanDb, float height)
{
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
    // Starts at the first multiple of the step at or above the bottom: -50 with a step of 6 starts
    // at -48. The 0.01 keeps a line at the very top from being lost to rounding in the additions.
    for (float m = std::ceil (range.bottom / step) * step; m <= range.top + 0.01f; m += step)
    {
        // The range spans the full component height, not just the plot; lines within 6 units of
        // the plot's ends are skipped.
        const float y = (range.top - m) * h / span;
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

    // The ring starts 16 units above the plot so that it also encloses the "dB" caption.
    if (hasKeyboardFocus (false))
        KeyboardAccess::drawFocusRing (
            g, { w - (float) stripWidth, plotTop - 16.0f, (float) stripWidth, plotBottom - plotTop + 16.0f }, 4.0f);
}
