#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace testing_support
{
// Deterministic white noise, uniform in [-amplitude, amplitude].
juce::AudioBuffer<float> whiteNoise (int numChannels, int numSamples, float amplitude, juce::uint32 seed = 1);

// Feeds `input` through `process` in blocks of `blockSize` samples (the last one shorter) and
// returns the concatenated output.
juce::AudioBuffer<float> processInBlocks (const juce::AudioBuffer<float>& input, int blockSize,
                                          const std::function<void (juce::AudioBuffer<float>&)>& process);

// Largest |output[c][i] - input[c][i - delay]| (input taken as 0 before its start), ignoring
// the first `settle` samples after the delay (an STFT engine fades in after a reset).
float maxDifferenceDelayed (const juce::AudioBuffer<float>& delayedOutput, const juce::AudioBuffer<float>& input, int delay,
                            int settle = 0);
} // namespace testing_support
