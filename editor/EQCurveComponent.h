#pragma once

#include "editor/EqDesign.h"
#include "editor/ModuleCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class EQCurveComponent;

// The curve's numbered handles, on a layer of their own that the editor keeps above everything
// else on the canvas: a band cut below about -7 dB between 80 Hz and 5 kHz puts its handle over
// the module cards, one near 20 kHz over the dB scale, a strong boost over the header's
// buttons, and the handle must stay visible and grabbable there. Only the handles take presses
// (passed on to the curve): within the curve's full reach where the press would otherwise land
// on the spectrum, only on the drawn disc where it would reach another control, which keeps
// the rest of its area. The pointer on a handle over a card is still over that card (it stays lit).
class EqHandleLayer : public juce::Component, public HoverPassThrough
{
public:
    // A little more than the drawn disc (16 units across, with its outline).
    static constexpr float discReach = 10.0f;

    explicit EqHandleLayer (EQCurveComponent& curve);

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    // The four handles, in the curve's coordinates.
    void paintHandles (juce::Graphics&) const;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    juce::Component* getComponentBeneathPointer() const override { return beneathPointer.getComponent(); }

private:
    // What a press at `point` would reach without this layer.
    juce::Component* componentBeneath (juce::Point<int> point);
    void followPointer (const juce::MouseEvent&);

    EQCurveComponent& curve;
    juce::Component::SafePointer<juce::Component> beneathPointer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqHandleLayer)
};

// The four-band equaliser edited on the spectrum: the summed response of the bands that are
// on as a gold curve (±18 dB over the full height, 0 dB at mid-height, the analyser's
// frequency axis), and a numbered handle per band, drawn on the handle layer above the
// canvas's other components (the editor places it; same bounds as the curve). Drag a handle for frequency and gain,
// double-click it to switch the band on or off, scroll over a selected band for its Q. Every
// edit is one gesture, so one undo step.
//
// The curve is the response of the processor's own biquad design at the processor's rate, and
// is computed again only when a band's parameters or the rate changed.
class EQCurveComponent : public juce::Component
{
public:
    static constexpr int numBands = Equaliser::numBands;
    static constexpr int numCurvePoints = 201;
    static constexpr float gainSpanDb = 18.0f;
    static constexpr float handleHitRadius = 21.0f;
    // Q per unit of vertical wheel movement.
    static constexpr float wheelQStep = 0.5f;

    explicit EQCurveComponent (juce::AudioProcessorValueTreeState& parameters);
    // Ends a drag still in progress, so that the host and the undo history see its gesture end.
    ~EQCurveComponent() override;

    // The rate the bands are designed at: the processor's, so the curve shows what the audio
    // gets (the bilinear designs differ between rates towards the top of the band).
    void setSampleRate (double rate);

    // The handles' layer, for the editor to put on top.
    EqHandleLayer& getHandleLayer() noexcept { return handleLayer; }
    // Repaints the curve and its handles.
    void redraw();

    // Selects a band (-1: none); on a change repaints and tells onBandSelected.
    void selectBand (int index);
    int getSelectedBand() const noexcept { return selectedBand; }
    std::function<void (int)> onBandSelected;

    // Where a band's handle sits, and the band whose handle is under a point (enabled bands
    // first), or -1.
    juce::Point<float> getHandlePosition (int band) const;
    int bandAt (juce::Point<float> point) const;

    // The curve in dB at curveFrequency (0 … 200), brought up to date with the parameters.
    const std::array<float, numCurvePoints>& getCurveDb();
    static double curveFrequency (int point) noexcept;
    bool isCurveShown();
    int getNumCurveComputations() const noexcept { return design.getNumDesigns(); }

    void paint (juce::Graphics&) override;
    // The four handles, in the curve's coordinates.
    void paintHandles (juce::Graphics&) const;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    struct BandParameters
    {
        juce::RangedAudioParameter *frequency = nullptr, *gain = nullptr, *q = nullptr, *enabled = nullptr;
    };
    const BandParameters& getBandParameters (int band) const { return bands[(size_t) band]; }

private:
    void endBandDrag();

    void refreshCurve();
    float gainToY (float gainDb) const noexcept;
    void paintHandle (juce::Graphics& g, int band) const;

    EqDesign design;
    std::array<BandParameters, numBands> bands;
    std::array<float, numCurvePoints> curveDb {};
    double sampleRate = 44100.0;
    int selectedBand = -1, draggedBand = -1;
    EqHandleLayer handleLayer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQCurveComponent)
};
