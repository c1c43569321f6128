#pragma once

#include "editor/EQCurveComponent.h"
#include "editor/KeyboardAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

// The EQ curve's numbered handles for the keyboard: one keyboard stop over each handle (they
// never take the mouse, so the curve's own clicks and hit tests are untouched). Tab to a
// handle selects its band, as a click does; Left/Right move its frequency, Up/Down its gain,
// Shift or Ctrl with Up/Down its Q, Return switches the band on or off and Space moves the
// keyboard into the band's panel. A burst of keys is one gesture, so one undo step: it ends
// when the keys pause or the focus moves on to another control.
class EqHandleKeys : private juce::Timer
{
public:
    static constexpr int numBands = EQCurveComponent::numBands;
    static constexpr float gainKeyStepDb = 0.5f, normalisedKeyStep = 0.01f;
    // A pause this long ends a burst.
    static constexpr int burstPauseMs = 700;

    explicit EqHandleKeys (EQCurveComponent& curve);
    // Ends a burst still open, so its gestures end.
    ~EqHandleKeys() override;

    // Puts the stops on `parent` (the curve's parent) and gives them focus orders from `firstOrder`.
    void addTo (juce::Component& parent, int firstOrder);
    // Follows the handles (after a layout or a change of the bands).
    void place();

    // Space on a handle: the editor moves the focus into the band's panel.
    std::function<void (int band)> onEnterPanel;

    KeyboardAccess::KeyStop& getStop (int band) { return *stops[(size_t) band]; }
    bool isBurstOpen() const noexcept { return ! open.empty(); }
    void endBurst();

private:
    bool handleKey (int band, const juce::KeyPress& key);
    // Moves one value within the burst, opening its gesture on the first key.
    void nudge (juce::RangedAudioParameter* parameter, float normalised);
    std::unique_ptr<juce::AccessibilityHandler> makeHandler (int band, juce::Component& stop);
    juce::String describe (int band) const;
    void timerCallback() override { endBurst(); }

    EQCurveComponent& curve;
    std::array<std::unique_ptr<KeyboardAccess::KeyStop>, numBands> stops;
    std::vector<juce::RangedAudioParameter*> open;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqHandleKeys)
};
