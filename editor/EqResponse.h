#pragma once

#include "editor/EqDesign.h"
#include "editor/SpectrumFeed.h"

// The equaliser's and output gain's response in dB at every display bin, designed in the
// editor from the same parameters the processor reads, and recomputed only when one of them
// or the rate changes.
class EqResponse
{
public:
    explicit EqResponse (juce::AudioProcessorValueTreeState& parameters);

    // The response for the present parameters at `sampleRate`.
    const SpectrumFeed::Points& update (double sampleRate);

    // How many times the response was computed (measured by tests and benchmarks).
    int getNumComputations() const noexcept { return numComputations; }

private:
    EqDesign design;
    float lastGainDb = 0.0f;
    int numComputations = 0;
    SpectrumFeed::Points responseDb {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqResponse)
};
