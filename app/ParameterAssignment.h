#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rq5
{
// One "--set ID=VALUE": the value is in the parameter's own units (dB, Hz, %, 0/1 for a
// switch, an index or a choice name for a list).
struct ParameterAssignment
{
    juce::String id;
    float value = 0.0f;
};

// Parses "ID=VALUE" against the processor's parameters. Unknown identifiers and values that
// are not numbers, or lie outside the parameter's range, are refused with a reason.
bool parseParameterAssignment (const juce::String& text, juce::AudioProcessorValueTreeState& parameters,
                               ParameterAssignment& result, juce::String& error);

// Sets the parameter as a host would: begin gesture, value, end gesture.
void applyParameterAssignment (const ParameterAssignment& assignment, juce::AudioProcessorValueTreeState& parameters);
} // namespace rq5
