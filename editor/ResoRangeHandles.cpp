/*
 * Turns mouse drags, key presses and screen reader input into changes of two frequency parameters,
 * and paints the band between them. The parameters hold the real values: lowHz, highHz and active
 * are copies refreshed by update(), and painting, hit testing and the spacing limit read those
 * copies, so each write here is followed by update(). A mouse drag keeps one gesture open from
 * mouseDown to endDrag, while keys and screen readers go through moveHandleTo, which makes a whole
 * gesture per call. setLegacyMode chooses the bound parameters and must end a drag before it swaps
 * them.
 */
#include "editor/ResoRangeHandles.h"

#include "editor/KeyboardAccess.h"
#include "editor/LookAndFeel_RQ5.h"
#include "editor/ParameterEdit.h"
#include "editor/SpectrumGeometry.h"

#include <cmath>

namespace
{
// Written without an alpha byte, so the colour is fully transparent as it stands; each use has to
// set its own alpha.
const juce::Colour violet (0xBE78FF);
// The top of the spectrum area, below the header.
constexpr float spectrumTop = 55.0f;
} // namespace

ResoRangeHandles::ResoRangeHandles (juce::AudioProcessorValueTreeState& tree) : parameters (tree)
{
    setTitle ("Resonance range");
    setTooltip ("Resonance range. Drag the handles to set where RESONANCE works. Double-click to reset.");
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    setUpKeyStop (low);
    setUpKeyStop (high);
    setLegacyMode (false);
}

void ResoRangeHandles::placeKeyStops()
{
    // Around each handle's dot; hidden (so Tab passes by) while RESONANCE is off.
    for (const auto handle : { low, high })
    {
        auto& stop = getKeyStop (handle);
        // The dot's centre in paintHandle is 7.5 units above a base line that lies 18 units above
        // the bottom edge, hence 25.5. Change the two together, or the focus ring leaves the dot.
        stop.setBounds (juce::Rectangle<int> (20, 20).withCentre (
            { juce::roundToInt (frequencyToX (frequencyOf (handle))), juce::roundToInt ((float) getHeight() - 25.5f) }));
        stop.setVisible (active);
    }
}

// Limits the request against the other handle's cached frequency, then writes it. With low at 200
// Hz, a request to put high at 210 Hz gives 200 * 1.2599 = about 252 Hz. The clamp to 20-20000 Hz
// comes last, so it wins over the spacing.
void ResoRangeHandles::moveHandleTo (Handle handle, float hz)
{
    if (handle == none || ! active)
        return;
    if (handle == high)
        hz = juce::jmax (hz, lowHz * minimumRatio);
    else
        hz = juce::jmin (hz, highHz / minimumRatio);
    ParameterEdit::setPlainAsGesture (parameterOf (handle), juce::jlimit (20.0f, 20000.0f, hz));
    // Must come before the announcement: the stop's value and text callbacks read the cached
    // frequency, which is still the old one until update() has run.
    update();
    KeyboardAccess::announceValueChange (getKeyStop (handle));
}

// Connects one key stop to its handle. The callbacks look the frequency up when they are called,
// so they stay right after setLegacyMode binds other parameters.
void ResoRangeHandles::setUpKeyStop (Handle handle)
{
    auto& stop = getKeyStop (handle);
    stop.setExplicitFocusOrder (handle == low ? 1 : 2);
    stop.onKey = [this, handle] (const juce::KeyPress& key) { return handleKey (handle, key); };
    stop.onFocusChange = [this] (bool) { repaint(); };
    stop.makeHandler = [this, handle] (juce::Component& component)
    {
        KeyboardAccess::ValueCallbacks callbacks;
        // Drops the first word of the label, so "Low 200 Hz" is read as "200 Hz"; the stop's own
        // title already names the handle.
        callbacks.text = [this, handle]
        { return labelText (handle, frequencyOf (handle)).fromFirstOccurrenceOf (" ", false, false); };
        callbacks.value = [this, handle] { return (double) frequencyOf (handle); };
        callbacks.set = [this, handle] (double hz) { moveHandleTo (handle, (float) hz); };
        callbacks.minimum = 20.0;
        callbacks.maximum = 20000.0;
        callbacks.interval = 1.0;
        return KeyboardAccess::makeSliderHandler (component, std::move (callbacks));
    };
    // Added without being shown; placeKeyStops makes it visible once the module is on.
    addChildComponent (stop);
}

// Returns true for a key it uses even when the handle is already at its limit and cannot move, so
// the key is not passed on to a parent. Keys with a shortcut modifier are left to others.
bool ResoRangeHandles::handleKey (Handle handle, const juce::KeyPress& key)
{
    if (KeyboardAccess::hasShortcutModifier (key))
        return false;

    const float hz = frequencyOf (handle);
    const int code = key.getKeyCode();
    // Steps multiply the frequency, so they cover equal distances on an octave scale: a sixth of
    // an octave up from 1000 Hz is about 1122 Hz.
    const auto octaves = [hz] (float n) { return hz * std::pow (2.0f, n); };
    // All the moves below pass through moveHandleTo, so Home on the high handle stops at the
    // spacing limit above the low one, not at 20 Hz.
    if (code == juce::KeyPress::rightKey || code == juce::KeyPress::upKey)
        moveHandleTo (handle, octaves (keyStepOctaves));
    else if (code == juce::KeyPress::leftKey || code == juce::KeyPress::downKey)
        moveHandleTo (handle, octaves (-keyStepOctaves));
    else if (code == juce::KeyPress::pageUpKey)
        moveHandleTo (handle, octaves (pageStepOctaves));
    else if (code == juce::KeyPress::pageDownKey)
        moveHandleTo (handle, octaves (-pageStepOctaves));
    else if (code == juce::KeyPress::homeKey)
        moveHandleTo (handle, 20.0f);
    else if (code == juce::KeyPress::endKey)
        moveHandleTo (handle, 20000.0f);
    else if (code == juce::KeyPress::returnKey && parameterOf (handle) != nullptr)
        moveHandleTo (handle, parameterOf (handle)->convertFrom0to1 (parameterOf (handle)->getDefaultValue()));
    else
        return false;
    return true;
}

void ResoRangeHandles::setLegacyMode (bool legacy)
{
    // A drag in progress keeps its gesture paired with the parameter it began on.
    endDrag();
    // getParameter gives null for an ID the tree does not hold, which is why the Return key and
    // the double-click reset test the pointers before using them.
    lowParameter = parameters.getParameter (legacy ? "resoLowFreq" : "rsLow");
    highParameter = parameters.getParameter (legacy ? "resoHighFreq" : "rsHigh");
    powerParameter = parameters.getParameter (legacy ? "resoEnabled" : "rsOn");
    update();
}

void ResoRangeHandles::update()
{
    const bool nowActive = ParameterEdit::isOn (powerParameter);
    const float nowLow = ParameterEdit::plainValue (lowParameter), nowHigh = ParameterEdit::plainValue (highParameter);
    // Exact comparison is enough, as the cached values came from the same reads. Returning here
    // keeps a tick without changes from moving the key stops or repainting.
    if (nowActive == active && nowLow == lowHz && nowHigh == highHz)
        return;

    active = nowActive;
    lowHz = nowLow;
    highHz = nowHigh;
    // handleAt finds nothing while the module is off, so a highlight left from before is cleared
    // here. A running drag is left alone; endDrag still has to close its gesture.
    if (! active)
        hoveredHandle = none;
    // The stops' positions follow the frequencies and their visibility follows the switch, so both
    // kinds of change need this.
    placeKeyStops();
    repaint();
}

void ResoRangeHandles::setCardHovered (bool hovered)
{
    if (hovered == cardHovered)
        return;
    cardHovered = hovered;
    repaint();
}

//==============================================================================
float ResoRangeHandles::frequencyToX (float hz) const noexcept
{
    return SpectrumGeometry::frequencyToX (hz, (float) getWidth());
}

float ResoRangeHandles::xToFrequency (float x) const noexcept
{
    // A width of at least 1 avoids dividing by zero before the component has a size. Positions
    // beyond either edge count as the edge itself.
    const float w = juce::jmax (1.0f, (float) getWidth());
    return SpectrumGeometry::xToFrequency (juce::jlimit (0.0f, 1.0f, x / w) * w, w);
}

// Picks the nearer handle, then checks its distance. With low at x = 100 and high at x = 110, a
// point at 104 is 4 from low and 6 from high, so it takes low.
ResoRangeHandles::Handle ResoRangeHandles::handleAt (juce::Point<float> point) const
{
    if (! active || point.y < (float) getHeight() - grabStripHeight)
        return none;

    const float toLow = std::abs (point.x - frequencyToX (lowHz)), toHigh = std::abs (point.x - frequencyToX (highHz));
    // Handles at the same place: the high one, so a band squeezed at the bottom can open up.
    const Handle nearest = toHigh <= toLow ? high : low;
    return juce::jmin (toLow, toHigh) <= grabDistance ? nearest : none;
}

juce::String ResoRangeHandles::labelText (Handle handle, float hz)
{
    juce::String value;
    if (hz >= 10000.0f)
        value = juce::String (hz / 1000.0f, 1) + " kHz";
    else if (hz >= 1000.0f)
        value = juce::String (hz / 1000.0f, 2) + " kHz";
    else
        value = juce::String (juce::roundToInt (hz)) + " Hz";
    return (handle == low ? "Low " : "High ") + value;
}

//==============================================================================
bool ResoRangeHandles::hitTest (int x, int y)
{
    return draggedHandle != none || handleAt ({ (float) x, (float) y }) != none;
}

void ResoRangeHandles::setHovered (Handle handle)
{
    if (handle == hoveredHandle)
        return;
    hoveredHandle = handle;
    repaint();
}

void ResoRangeHandles::mouseMove (const juce::MouseEvent& event)
{
    setHovered (handleAt (event.position));
}

void ResoRangeHandles::mouseExit (const juce::MouseEvent&)
{
    // The highlight stays while a drag leaves the component; mouseUp works the hover out again.
    if (draggedHandle == none)
        setHovered (none);
}

void ResoRangeHandles::mouseDown (const juce::MouseEvent& event)
{
    // Closes a gesture still open from an earlier press, so that begins and ends stay paired
    // before draggedHandle is overwritten.
    endDrag();
    draggedHandle = handleAt (event.position);
    if (draggedHandle != none)
    {
        ParameterEdit::beginGesture (parameterOf (draggedHandle));
        repaint();
    }
}

void ResoRangeHandles::mouseDrag (const juce::MouseEvent& event)
{
    if (draggedHandle == none)
        return;

    // Each handle keeps a third of an octave from the other, so they never cross.
    float hz = xToFrequency (event.position.x);
    if (draggedHandle == high)
        hz = juce::jmax (hz, lowHz * minimumRatio);
    else
        hz = juce::jmin (hz, highHz / minimumRatio);
    // Sets the value without a gesture of its own, as mouseDown has already opened one.
    ParameterEdit::setPlain (parameterOf (draggedHandle), juce::jlimit (20.0f, 20000.0f, hz));
    update();
}

ResoRangeHandles::~ResoRangeHandles()
{
    endDrag();
}

// Does nothing when no handle is held, so any caller may run it at any time. It finds the
// parameter through parameterOf, so the bound pointers must still be those the drag began on.
void ResoRangeHandles::endDrag()
{
    if (draggedHandle != none)
        ParameterEdit::endGesture (parameterOf (draggedHandle));
    draggedHandle = none;
}

void ResoRangeHandles::mouseUp (const juce::MouseEvent& event)
{
    endDrag();
    hoveredHandle = handleAt (event.position);
    // Repaints even if the hovered handle is the same, because the end of the drag can change how
    // a handle is drawn.
    repaint();
}

void ResoRangeHandles::mouseDoubleClick (const juce::MouseEvent&)
{
    // Both gestures overlap, so the reset is one undo step.
    auto* lowP = lowParameter;
    // The local copies make sure each gesture ends on the parameter it began on, even if the
    // members are bound anew while the host is being told.
    auto* highP = highParameter;
    ParameterEdit::beginGesture (lowP);
    ParameterEdit::beginGesture (highP);
    for (auto* parameter : { lowP, highP })
        if (parameter != nullptr)
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    ParameterEdit::endGesture (lowP);
    ParameterEdit::endGesture (highP);
    update();
}

//==============================================================================
void ResoRangeHandles::paint (juce::Graphics& g)
{
    if (! active)
        return;

    const float w = (float) getWidth();
    const float b = (float) getHeight() - 18.0f;
    const float xL = frequencyToX (lowHz), xH = frequencyToX (highHz);
    const bool emphasis = isEmphasised();

    if (emphasis)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 97));
        g.fillRect (0.0f, spectrumTop, xL, b - spectrumTop);
        g.fillRect (xH, spectrumTop, w - xH, b - spectrumTop);
    }
    const float k = emphasis ? 1.0f : 0.72f;

    const auto wordFont = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 8.925f).withExtraKerningFactor (0.22f);
    const float t = wordFont.getStringWidthFloat ("RESONANCE");
    const float barY = b - 8.0f;
    g.setColour (violet.withAlpha (0.6f * k));
    // The word needs its width plus 40 units: the gap takes 16 of them, which leaves at least 12
    // units of bar on each side.
    if (xH - xL >= t + 40.0f)
    {
        const float centre = (xL + xH) / 2.0f, gap = t + 16.0f;
        g.fillRect (xL, barY, centre - gap / 2.0f - xL, 1.0f);
        g.fillRect (centre + gap / 2.0f, barY, xH - (centre + gap / 2.0f), 1.0f);
        g.setColour (juce::Colour (0xCE9BFF).withAlpha (0.85f * k));
        g.setFont (wordFont);
        g.drawText ("RESONANCE", juce::Rectangle<float> (centre - gap / 2.0f, b - 13.5f, gap, 12.0f),
                    juce::Justification::centred, false);
    }
    else
    {
        // The parameters can also be changed from outside, so high may lie below low; the width is
        // then held at zero.
        g.fillRect (xL, barY, juce::jmax (0.0f, xH - xL), 1.0f);
    }

    for (const auto handle : { low, high })
        paintHandle (g, handle, b, emphasis);
}

void ResoRangeHandles::paintHandle (juce::Graphics& g, Handle handle, float b, bool emphasis) const
{
    const float x = frequencyToX (frequencyOf (handle));
    const bool e = handle == hoveredHandle || handle == draggedHandle || handle == focusedHandle();

    if (emphasis)
    {
        g.setColour (violet.withAlpha (e ? 0.85f : 0.45f));
        g.fillRect (x - 0.5f, spectrumTop, 1.0f, b - spectrumTop);
    }
    g.setColour (violet.withAlpha (e ? 0.95f : 0.7f));
    g.fillRect (x - 0.75f, b - 15.0f, 1.5f, 15.0f);

    const juce::Point<float> centre (x, b - 7.5f);
    if (e)
    {
        g.setColour (violet.withAlpha ((juce::uint8) 64));
        g.fillEllipse (juce::Rectangle<float> (15.0f, 15.0f).withCentre (centre));
    }
    const float radius = e ? 4.5f : 3.8f;
    const auto dot = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
    g.setColour (juce::Colour (0xFF020508));
    // The opaque fill hides the stem and the bar behind the dot.
    g.fillEllipse (dot);
    g.setColour (violet.withAlpha ((juce::uint8) 255).brighter (e ? 0.4f : 0.15f));
    g.drawEllipse (dot, 1.5f);

    if (! e)
        return;

    const auto text = labelText (handle, frequencyOf (handle));
    const auto font = LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 12.075f);
    const float n = font.getStringWidthFloat (text) + 12.0f;
    // Keeps the label 2 units inside both edges. At a width of 800, a 70 unit box for a handle at
    // x = 790 would start at 755 and is moved to 728, ending at 798.
    const float boxX = juce::jmax (2.0f, juce::jmin (x - n / 2.0f, (float) getWidth() - n - 2.0f));
    const auto box = juce::Rectangle<float> (boxX, b - 37.0f, n, 18.0f);
    g.setColour (juce::Colour (0x020508).withAlpha ((juce::uint8) 235));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (violet.withAlpha ((juce::uint8) 230));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 235));
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, false);
}
