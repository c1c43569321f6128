#pragma once

#include "editor/LearnSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The pill-shaped message bar below the header: what learning needs (while a learn waits for
// audio) and why a learn gave a short or no profile. A message stays 4 seconds and fades out
// over its last 600 ms; the waiting message stays as long as the learn waits. Never takes the
// mouse.
class LearnStatusOverlay : public juce::Component
{
public:
    static constexpr juce::uint32 shownMs = 4000, fadeMs = 600;
    static constexpr juce::uint32 armedColour = 0xFFD4B481;

    // Milliseconds; tests substitute a clock they can advance.
    using Clock = std::function<juce::uint32()>;

    LearnStatusOverlay();

    void setClock (Clock newClock) { clock = std::move (newClock); }

    // The result already known when the editor opens, so that an old result shows no message:
    // 0 for the legacy engine, 1 while a learn is armed, else the engine's learn state.
    void startFrom (int knownResult) { lastResult = knownResult; }

    // One editor tick. `armed`: the second generation's learn waits for audio.
    void follow (const LearnSnapshot& snapshot, bool armed);

    void show (const juce::String& text, juce::Colour colour);
    void hide();

    bool isShowing() const noexcept { return visible; }
    const juce::String& getText() const noexcept { return text; }
    juce::Colour getTextColour() const noexcept { return colour; }
    // The strength the message is drawn with now: 1, falling to 0 over the last 600 ms.
    float currentFade();

    void paint (juce::Graphics&) override;

private:
    // A monotonic reading of the clock: a step back of less than a second is ignored.
    juce::uint32 now();

    Clock clock { [] { return juce::Time::getMillisecondCounter(); } };
    juce::uint32 lastReading = 0;
    bool hasReading = false;

    juce::String text;
    juce::Colour colour;
    juce::uint32 shownAt = 0;
    bool visible = false;
    int lastResult = 0;
    bool armedShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearnStatusOverlay)
};
