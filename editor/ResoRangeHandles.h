#pragma once

#include "editor/KeyboardAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Where RESONANCE works, on the analyser's frequency axis: a violet bar between a low and a
// high handle along the bottom of the spectrum. Hovering or dragging a handle labels it with
// its frequency and dims the spectrum outside the band. The component covers the whole canvas
// but takes the mouse only on its handles, so every other click reaches the EQ curve below.
// Nothing is drawn, and nothing taken, while RESONANCE is off. Each handle is also a keyboard
// stop (a child that never takes the mouse): arrows move it by a sixth of an octave, Page
// Up/Down by an octave, Home/End to its limits, Return to its default; each key is one gesture.
class ResoRangeHandles : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Handle
    {
        none = -1,
        low = 0,
        high = 1
    };

    // The narrowest band a drag leaves: a third of an octave.
    static constexpr float minimumRatio = 1.2599f;
    // Handles take the mouse within this many units of their x, in the bottom strip.
    static constexpr float grabDistance = 9.0f, grabStripHeight = 33.0f;

    explicit ResoRangeHandles (juce::AudioProcessorValueTreeState& parameters);
    // Ends a handle drag still in progress, so that its gesture ends.
    ~ResoRangeHandles() override;

    // Binds the legacy engine's range and switch, or the second generation's.
    void setLegacyMode (bool legacy);

    // The editor's tick: re-reads the switch and both frequencies, repainting on a change.
    void update();

    // The RESONANCE card is visible and under the mouse: the band is emphasised.
    void setCardHovered (bool hovered);

    Handle handleAt (juce::Point<float> point) const;
    float frequencyToX (float hz) const noexcept;
    float xToFrequency (float x) const noexcept;

    Handle getHoveredHandle() const noexcept { return hoveredHandle; }
    Handle getDraggedHandle() const noexcept { return draggedHandle; }
    bool isEmphasised() const noexcept
    {
        return hoveredHandle != none || draggedHandle != none || cardHovered || focusedHandle() != none;
    }

    static constexpr float keyStepOctaves = 1.0f / 6.0f, pageStepOctaves = 1.0f;
    // Moves a handle as one complete gesture, keeping the third of an octave to the other.
    void moveHandleTo (Handle handle, float hz);
    // The keyboard stop of a handle.
    KeyboardAccess::KeyStop& getKeyStop (Handle handle) noexcept { return handle == low ? lowStop : highStop; }

    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override { placeKeyStops(); }

    // The label of a handle, e.g. "Low 200 Hz" or "High 12.5 kHz".
    static juce::String labelText (Handle handle, float hz);

private:
    void setUpKeyStop (Handle handle);
    bool handleKey (Handle handle, const juce::KeyPress& key);

    // Screen readers see the two handles, not the canvas-wide layer holding them.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }
    Handle focusedHandle() const noexcept
    {
        return lowStop.hasKeyboardFocus (false) ? low : (highStop.hasKeyboardFocus (false) ? high : none);
    }
    void placeKeyStops();
    juce::RangedAudioParameter* parameterOf (Handle handle) const noexcept
    {
        return handle == low ? lowParameter : highParameter;
    }
    float frequencyOf (Handle handle) const noexcept { return handle == low ? lowHz : highHz; }
    void setHovered (Handle handle);
    void endDrag();
    void paintHandle (juce::Graphics& g, Handle handle, float bottom, bool emphasised) const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::RangedAudioParameter *lowParameter = nullptr, *highParameter = nullptr, *powerParameter = nullptr;

    bool active = false;
    float lowHz = 200.0f, highHz = 8000.0f;
    Handle hoveredHandle = none, draggedHandle = none;
    bool cardHovered = false;
    KeyboardAccess::KeyStop lowStop { "Resonance low", KeyboardAccess::KeyStop::Ring::circle };
    KeyboardAccess::KeyStop highStop { "Resonance high", KeyboardAccess::KeyStop::Ring::circle };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResoRangeHandles)
};
