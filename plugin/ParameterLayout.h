#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParameterLayout
{
// The 47 host parameters in the order hosts list them (all with version hint 1).
juce::AudioProcessorValueTreeState::ParameterLayout create();

// Choice lists. Projects and automation store the index, so the order is part of the format.
const juce::StringArray& stereoModeNames();
const juce::StringArray& sourceNames();
const juce::StringArray& qualityNames();

// The parameter tree's state type, the root tag of the saved parameter XML.
inline constexpr const char* stateType = "Parameters";
} // namespace ParameterLayout
