/*
 * Draws the equaliser's response curve and its numbered handles, and turns mouse input on them
 * into parameter changes. The curve component reads handle positions straight from the band
 * parameters at each use, so an edit made elsewhere appears at the next repaint. The handle layer
 * keeps no band state: it decides which points it claims, converts events to the curve's
 * coordinates and calls the curve's own handlers, so both routes share one selection and one drag.
 * A press opens gestures on frequency and gain, dragging writes both values, and release or
 * destruction closes them.
 */
#include "editor/EQCurveComponent.h"

#include "editor/EqBandIds.h"
#include "editor/LookAndFeel_RQ5.h"
#include "editor/ParameterEdit.h"
#include "editor/SpectrumGeometry.h"

#include <cmath>

namespace
{
// Both golds are written without an alpha byte, which JUCE reads as fully transparent, so they
// draw nothing until withAlpha gives them one. The handle body carries its own FF and is opaque.
const juce::Colour gold (0xD0AA75);
const juce::Colour selectedGold (0xF0D296);
const juce::Colour handleBody (0xFF020508);
} // namespace

EQCurveComponent::EQCurveComponent (juce::AudioProcessorValueTreeState& parameters) : design (parameters)
{
    // The pointers stay owned by the parameter tree, which must outlive this component: even the
    // destructor may use them to end a drag.
    for (int band = 0; band < numBands; ++band)
    {
        auto& b = bands[(size_t) band];
        b.frequency = parameters.getParameter (EqBandIds::get (EqBandIds::frequency, band));
        b.gain = parameters.getParameter (EqBandIds::get (EqBandIds::gain, band));
        b.q = parameters.getParameter (EqBandIds::get (EqBandIds::q, band));
        b.enabled = parameters.getParameter (EqBandIds::get (EqBandIds::enabled, band));
    }
}

void EQCurveComponent::setSampleRate (double rate)
{
    // A rate of zero or below is ignored and the last usable one kept. Handle positions do not
    // depend on the rate, so only the curve is repainted.
    if (rate > 0.0 && rate != sampleRate)
    {
        sampleRate = rate;
        repaint();
    }
}

void EQCurveComponent::redraw()
{
    repaint();
    handleLayer.repaint();
}

void EQCurveComponent::selectBand (int index)
{
    if (index == selectedBand)
        return;
    // Stored before the callback runs, so a listener reads the new selection, and one that selects
    // the same band again returns at the check above.
    selectedBand = index;
    handleLayer.repaint();
    if (onBandSelected != nullptr)
        onBandSelected (index);
}

//==============================================================================
double EQCurveComponent::curveFrequency (int point) noexcept
{
    // Equal steps in point are equal frequency ratios: point 0 is lowestHz, point 200 the top of
    // the axis, and point 100 their geometric mean. paint() spaces the points evenly in x to
    // match.
    return SpectrumGeometry::lowestHz * std::exp ((double) point / (numCurvePoints - 1) * SpectrumGeometry::decadesLn);
}

void EQCurveComponent::refreshCurve()
{
    // When the design reports no change, the values already in curveDb still hold and the 201
    // evaluations are skipped.
    if (! design.refresh (sampleRate))
        return;
    for (int j = 0; j < numCurvePoints; ++j)
        curveDb[(size_t) j] = (float) design.responseDbAt (curveFrequency (j));
}

const std::array<float, EQCurveComponent::numCurvePoints>& EQCurveComponent::getCurveDb()
{
    refreshCurve();
    return curveDb;
}

bool EQCurveComponent::isCurveShown()
{
    refreshCurve();
    return design.anyBandOn();
}

float EQCurveComponent::gainToY (float gainDb) const noexcept
{
    const float centre = (float) getHeight() / 2.0f;
    // With a height of 400, centre is 200 and +6 dB lands at 200 - 66.67 + 0.5 = 133.83.
    // mouseDrag() inverts this formula, so the two must change together.
    return centre - gainDb / gainSpanDb * centre + 0.5f;
}

juce::Point<float> EQCurveComponent::getHandlePosition (int band) const
{
    const auto& b = bands[(size_t) juce::jlimit (0, numBands - 1, band)];
    return { SpectrumGeometry::frequencyToX (ParameterEdit::plainValue (b.frequency), (float) getWidth()),
             gainToY (ParameterEdit::plainValue (b.gain)) };
}

int EQCurveComponent::bandAt (juce::Point<float> point) const
{
    // Two passes, enabled bands first: where handles overlap, an enabled band 3 wins over a
    // disabled band 1. Within a pass the lowest band number wins, not the nearest handle.
    for (const bool enabled : { true, false })
        for (int band = 0; band < numBands; ++band)
            if (ParameterEdit::isOn (bands[(size_t) band].enabled) == enabled
                && getHandlePosition (band).getDistanceFrom (point) <= handleHitRadius)
                return band;
    return -1;
}

//==============================================================================
void EQCurveComponent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();

    static constexpr std::pair<float, const char*> gridLines[] = {
        { -12.0f, "-12" }, { -6.0f, "-6" }, { 6.0f, " 6" }, { 12.0f, " 12" }
    };
    g.setColour (juce::Colour (0xD4B481).withAlpha (0.22f));
    for (const auto& [gainDb, text] : gridLines)
        g.fillRect (0.0f, (float) juce::roundToInt (gainToY (gainDb)), w, 1.0f);

    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::regular, 13.125f));
    g.setColour (gold.withAlpha (0.55f));
    for (const auto& [gainDb, text] : gridLines)
        g.drawText (text, 2, juce::roundToInt (gainToY (gainDb)) - 8, 26, 16, juce::Justification::centredLeft, true);

    if (isCurveShown())
    {
        juce::Path curve;
        for (int j = 0; j < numCurvePoints; ++j)
        {
            const juce::Point<float> p ((float) j / (numCurvePoints - 1) * w, gainToY (curveDb[(size_t) j]));
            if (j == 0)
                curve.startNewSubPath (p);
            else
                curve.lineTo (p);
        }

        // The outline is closed along the 0 dB line, the same height as gainToY (0), so boosts are
        // filled down to it and cuts up to it.
        juce::Path area (curve);
        const float zeroY = h / 2.0f + 0.5f;
        area.lineTo (w, zeroY);
        area.lineTo (0.0f, zeroY);
        area.closeSubPath();
        g.setColour (gold.withAlpha ((juce::uint8) 15));
        g.fillPath (area);

        g.setColour (gold.withAlpha ((juce::uint8) 255));
        g.strokePath (curve, juce::PathStrokeType (1.5f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt));
    }
}

void EQCurveComponent::paintHandles (juce::Graphics& g) const
{
    for (int band = 0; band < numBands; ++band)
        paintHandle (g, band);
}

void EQCurveComponent::paintHandle (juce::Graphics& g, int band) const
{
    const auto centre = getHandlePosition (band);
    const auto disc = juce::Rectangle<float> (16.0f, 16.0f).withCentre (centre);
    const bool enabled = ParameterEdit::isOn (bands[(size_t) band].enabled);
    const bool selected = band == selectedBand;

    juce::Colour outline;
    if (enabled)
    {
        if (selected)
        {
            // The halo's radius is 21, equal to handleHitRadius, so it shows the selected handle's
            // full reach.
            g.setColour (gold.withAlpha ((juce::uint8) 38));
            g.fillEllipse (juce::Rectangle<float> (42.0f, 42.0f).withCentre (centre));
        }
        // The opaque body goes first, so the curve does not show through the translucent gold tint
        // laid over it.
        g.setColour (handleBody);
        g.fillEllipse (disc);
        g.setColour (gold.withAlpha ((juce::uint8) 64));
        g.fillEllipse (disc);
        outline = selected ? selectedGold.withAlpha ((juce::uint8) 242) : gold.withAlpha ((juce::uint8) 255);
        g.setColour (outline);
        g.drawEllipse (disc, 1.5f);
    }
    else
    {
        g.setColour (handleBody);
        g.fillEllipse (disc);
        g.setColour (gold.withAlpha ((juce::uint8) 46));
        g.fillEllipse (disc);
        g.setColour (gold.withAlpha ((juce::uint8) 115));
        g.drawEllipse (disc, 2.0f);
        // Set after the ring is drawn: here it colours only the number, slightly stronger than the
        // ring.
        outline = gold.withAlpha ((juce::uint8) 153);
    }

    g.setColour (outline);
    g.setFont (LookAndFeel_RQ5::font (orvo::ui::TypefaceSlot::bold, 13.65f));
    g.drawText (juce::String (band + 1), disc, juce::Justification::centred, false);
}

//==============================================================================
void EQCurveComponent::mouseDown (const juce::MouseEvent& event)
{
    const int band = bandAt (event.position);
    if (band >= 0)
    {
        draggedBand = band;
        ParameterEdit::beginGesture (bands[(size_t) band].frequency);
        ParameterEdit::beginGesture (bands[(size_t) band].gain);
    }
    // A click beside every handle deselects and so closes the band panel.
    selectBand (band);
}

void EQCurveComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (draggedBand < 0)
        return;
    const auto& b = bands[(size_t) draggedBand];
    // The lower limits of 1 keep the divisions valid while the component has no size.
    const float w = juce::jmax (1.0f, (float) getWidth());
    const float centre = juce::jmax (1.0f, (float) getHeight() / 2.0f);
    ParameterEdit::setPlain (b.frequency, SpectrumGeometry::xToFrequency (event.position.x, w));
    ParameterEdit::setPlain (b.gain, (centre + 0.5f - event.position.y) * gainSpanDb / centre);
}

void EQCurveComponent::mouseUp (const juce::MouseEvent&)
{
    endBandDrag();
}

EQCurveComponent::~EQCurveComponent()
{
    endBandDrag();
}

void EQCurveComponent::endBandDrag()
{
    // Does nothing without a drag, so mouseUp and the destructor can both call it and each gesture
    // begun in mouseDown is ended once.
    if (draggedBand < 0)
        return;
    ParameterEdit::endGesture (bands[(size_t) draggedBand].frequency);
    ParameterEdit::endGesture (bands[(size_t) draggedBand].gain);
    draggedBand = -1;
}

void EQCurveComponent::mouseDoubleClick (const juce::MouseEvent& event)
{
    const int band = bandAt (event.position);
    if (band < 0)
        return;
    auto* enabled = bands[(size_t) band].enabled;
    ParameterEdit::setPlainAsGesture (enabled, ParameterEdit::isOn (enabled) ? 0.0f : 1.0f);
    selectBand (band);
    // Needed even though selectBand() can repaint: it returns early if the band was already
    // selected, and it never repaints the curve.
    redraw();
}

void EQCurveComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Without a selected band or vertical movement, the base class hands the event on to the
    // curve's parent. Otherwise the selected band's Q changes wherever the pointer is on the
    // curve: a deltaY of 0.2 adds 0.1.
    if (selectedBand < 0 || wheel.deltaY == 0.0f)
    {
        Component::mouseWheelMove (event, wheel);
        return;
    }
    auto* q = bands[(size_t) selectedBand].q;
    ParameterEdit::setPlainAsGesture (q, ParameterEdit::plainValue (q) + wheelQStep * wheel.deltaY);
}

//==============================================================================
EqHandleLayer::EqHandleLayer (EQCurveComponent& curveToServe) : curve (curveToServe)
{
    setName ("EQ handles");
    setOpaque (false);
}

bool EqHandleLayer::hitTest (int x, int y)
{
    const auto point = curve.getLocalPoint (this, juce::Point<float> ((float) x, (float) y));
    bool withinReach = false;
    for (int band = 0; band < EQCurveComponent::numBands; ++band)
    {
        const float distance = curve.getHandlePosition (band).getDistanceFrom (point);
        // The disc claims the point whatever lies below. At a distance of 15, outside the disc but
        // within 21, the point is claimed only if the curve itself is beneath, so a knob there
        // keeps its press.
        if (distance <= discReach)
            return true;
        withinReach = withinReach || distance <= EQCurveComponent::handleHitRadius;
    }
    return withinReach && componentBeneath ({ x, y }) == &curve;
}

juce::Component* EqHandleLayer::componentBeneath (juce::Point<int> point)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return nullptr;
    // Searches the siblings below this layer from the top down. Asking the parent instead would
    // lead back into this layer's hitTest() and recurse.
    for (int i = parent->getIndexOfChildComponent (this); --i >= 0;)
    {
        auto* sibling = parent->getChildComponent (i);
        if (auto* hit = sibling->getComponentAt (sibling->getLocalPoint (this, point)))
            return hit;
    }
    return nullptr;
}

void EqHandleLayer::paint (juce::Graphics& g)
{
    const auto offset = curve.getLocalPoint (this, juce::Point<int>());
    // The offset is this layer's origin in curve coordinates; shifting by its negative lets the
    // curve paint in its own coordinates even if the bounds differ.
    g.addTransform (juce::AffineTransform::translation ((float) -offset.x, (float) -offset.y));
    curve.paintHandles (g);
}

void EqHandleLayer::mouseDown (const juce::MouseEvent& event)
{
    curve.mouseDown (event.getEventRelativeTo (&curve));
}

void EqHandleLayer::mouseDrag (const juce::MouseEvent& event)
{
    // JUCE sends no mouseMove while a button is held, so the component beneath is tracked here
    // during a drag.
    followPointer (event);
    curve.mouseDrag (event.getEventRelativeTo (&curve));
}

void EqHandleLayer::mouseUp (const juce::MouseEvent& event)
{
    curve.mouseUp (event.getEventRelativeTo (&curve));
}

void EqHandleLayer::mouseDoubleClick (const juce::MouseEvent& event)
{
    curve.mouseDoubleClick (event.getEventRelativeTo (&curve));
}

void EqHandleLayer::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    curve.mouseWheelMove (event.getEventRelativeTo (&curve), wheel);
}

void EqHandleLayer::mouseEnter (const juce::MouseEvent& event)
{
    followPointer (event);
}

void EqHandleLayer::mouseMove (const juce::MouseEvent& event)
{
    followPointer (event);
}

void EqHandleLayer::mouseExit (const juce::MouseEvent&)
{
    beneathPointer = nullptr;
}

void EqHandleLayer::followPointer (const juce::MouseEvent& event)
{
    beneathPointer = componentBeneath (event.getEventRelativeTo (this).getPosition());
}
