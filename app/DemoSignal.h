#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace rq5
{
// A deterministic stereo test recording: a noise-only lead long enough to learn from, then
// syllable-like harmonic bursts with pauses over the same noise: broadband hiss plus 50 Hz
// mains hum with harmonics. The clean signal and the noise are kept apart for measuring.
struct DemoSignal
{
    static constexpr double sampleRate = 48000.0;
    static constexpr double leadSeconds = 10.0;
    static constexpr double totalSeconds = 18.0;
    static constexpr double humHz = 50.0;
    static constexpr int humHarmonics = 8;

    juce::AudioBuffer<float> clean, noise, noisy;

    static DemoSignal generate (juce::uint32 seed = 5);
};
} // namespace rq5
