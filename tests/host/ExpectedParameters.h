#pragma once

// The parameter set RQ-5 promises its hosts (support/ParameterContract.h, shared with the unit
// tests) in the host's own terms: JUCE ranges and choice lists, normalised values and the VST3
// ids a host stores.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace rq5host
{
enum class ParameterKind
{
    continuous,
    toggle,
    list
};

struct ExpectedParameter
{
    const char* id;
    const char* name;
    ParameterKind kind;
    juce::NormalisableRange<float> range; // continuous only
    float defaultValue;                   // in the parameter's units; a list's index; a toggle's 0 or 1
    bool automatable;
    juce::StringArray choices; // list only

    // Normalised value of `value` (in the parameter's units, or a list index).
    float normalise (float value) const;
    // The value in the parameter's units of a normalised value.
    float denormalise (float normalised) const;
    float defaultNormalised() const { return normalise (defaultValue); }
};

// All 47, in layout order.
const std::vector<ExpectedParameter>& expectedParameters();
const ExpectedParameter& expectedParameter (const juce::String& id);

// The VST3 parameter id a host stores for an identifier (JUCE hashes the identifier and
// keeps it positive).
juce::String vst3ParameterId (const juce::String& id);

// Normalised values of the shipped defaults, in layout order.
std::vector<float> defaultNormalisedValues();
} // namespace rq5host
