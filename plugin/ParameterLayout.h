#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ParameterLayout
{
// The host parameters of ParameterTable in its order, each with version hint 1.
juce::AudioProcessorValueTreeState::ParameterLayout create();

// Choice lists. Projects and automation store the index, so the order is part of the format.
const juce::StringArray& stereoModeNames();
const juce::StringArray& sourceNames();
const juce::StringArray& qualityNames();
} // namespace ParameterLayout
