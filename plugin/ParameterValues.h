#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

// Identifier -> value in the parameter's own units.
using ParameterValueMap = std::map<juce::String, float>;

// Writes values into the parameter tree's "PARAM" children (the tree then updates the
// parameters and notifies the host), through `undoManager` when given so the change can be
// undone. Non-finite values are skipped; values are snapped to the parameter's range and
// only written when they differ from the present value.
void applyParameterValues (juce::AudioProcessorValueTreeState& parameters, const ParameterValueMap& values,
                           juce::UndoManager* undoManager);
