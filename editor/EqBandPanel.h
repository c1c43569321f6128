#pragma once

#include "editor/KeyboardAccess.h"
#include "editor/ModuleCard.h"
#include "editor/ModulePowerButton.h"

// The selected EQ band's card beside its handle: the band's on/off switch, its frequency, gain
// and Q as horizontal drag fields and, for bands 1 and 4, the choice between the cut filter
// (HPF, LPF) and a peak. Hidden while no band is selected. Each row and the filter choice is a
// keyboard stop: arrows step the value (Page Up/Down ten steps, Home/End the ends, Return the
// default), Left/Right or Space pick the filter; each key is one gesture.
class EqBandPanel : public ModuleCard
{
public:
    enum Row
    {
        frequencyRow = 0,
        gainRow = 1,
        qRow = 2
    };

    static constexpr int panelWidth = 162;
    static constexpr float rowTop = 36.0f, rowHeight = 23.0f;
    static constexpr float segmentTop = 111.0f, segmentHeight = 23.0f;
    // Units of horizontal drag for the full range: frequency, then gain and Q.
    static constexpr float frequencyDragUnits = 300.0f, otherDragUnits = 200.0f;

    explicit EqBandPanel (juce::AudioProcessorValueTreeState& parameters);
    // Ends a row drag still in progress, so that its gesture ends.
    ~EqBandPanel() override;

    // Shows band `index` (0 … 3) beside its handle in `area` (the curve's bounds); any other
    // index hides the panel.
    void showBand (int index, juce::Rectangle<int> area);
    int getShownBand() const noexcept { return shownBand; }
    int getDraggedRow() const noexcept { return draggedRow; }

    ModulePowerButton& getPowerButton() noexcept { return power; }

    // A row's value as shown, e.g. "1.50 kHz", "+6.0 dB", "0.71".
    static juce::String valueText (Row row, float value);

    // One key on a row: gain steps by this many dB, frequency and Q by this share of their
    // (skewed) normalised range.
    static constexpr float gainKeyStepDb = 0.5f, normalisedKeyStep = 0.01f;
    bool rowKey (int row, const juce::KeyPress& key);
    bool typeKey (const juce::KeyPress& key);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    juce::RangedAudioParameter* rowParameter (int row) const;
    juce::RangedAudioParameter* typeParameter() const;
    bool hasTypeChoice() const noexcept;
    void cancelRowDrag();
    void setUpKeyStops();
    // The normalised value `steps` key steps from the row's present one.
    float steppedRow (int row, float steps) const;

    juce::AudioProcessorValueTreeState& parameters;
    ModulePowerButton power { juce::Colour (0xFFD0AA75) };
    int shownBand = -1, draggedRow = -1;
    KeyboardAccess::KeyStop frequencyStop { "Frequency", KeyboardAccess::KeyStop::Ring::rounded };
    KeyboardAccess::KeyStop gainStop { "Gain", KeyboardAccess::KeyStop::Ring::rounded };
    KeyboardAccess::KeyStop qStop { "Q", KeyboardAccess::KeyStop::Ring::rounded };
    KeyboardAccess::KeyStop typeStop { "Filter type", KeyboardAccess::KeyStop::Ring::rounded };
    float dragStartX = 0.0f, dragStartValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqBandPanel)
};
