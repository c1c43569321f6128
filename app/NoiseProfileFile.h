#pragma once

#include <juce_core/juce_core.h>

class CalmoraAudioProcessor;

namespace rq5
{
// A noise profile file holds one profile element as the engine saves it (used for both
// channels), or a document with "NoiseProfileV2L" and "NoiseProfileV2R" children, as
// 'rq5 learn' writes it.
inline constexpr const char* noiseProfileDocumentTag = "RQ5NoiseProfile";

// Loads a noise profile file (rq5 render --profile) into both second-generation engines of
// `processor`; false with `error` set when the file cannot be read or parsed, holds a
// first-generation profile, or an engine refuses it. `profileSampleRate`, when given, receives
// the rate the profile was learned at.
bool loadNoiseProfile (const juce::File& file, CalmoraAudioProcessor& processor, juce::String& error,
                       double* profileSampleRate = nullptr);
} // namespace rq5
