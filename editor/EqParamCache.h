#pragma once

#include "editor/EqResponse.h"

#include <array>
#include <atomic>

// The editor's view of the EQ parameters: the response added to the output spectrum, and a
// copy of the 21 values (output gain; per band switch, type, frequency, Q and gain) polled
// every tick to repaint the curve and band panel only when one of them moved.
class EqParamCache
{
public:
    static constexpr int numValues = 21;

    explicit EqParamCache (juce::AudioProcessorValueTreeState& parameters);

    // The EQ and output gain response in dB at the display bins for `sampleRate`.
    const SpectrumFeed::Points& response (double sampleRate) { return overlay.update (sampleRate); }
    int getNumResponseComputations() const noexcept { return overlay.getNumComputations(); }

    // True when any of the 21 values differs from the last poll, and at the first poll.
    bool pollChanged() noexcept;

private:
    EqResponse overlay;
    // Null for the type of bands 2 and 3, which read as 0.
    std::array<const std::atomic<float>*, numValues> live {};
    std::array<float, numValues> polled {};
    bool polledValid = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqParamCache)
};
