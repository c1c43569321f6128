#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace rq5
{
// A deterministic stereo test recording: a noise-only lead, then a chord of harmonic tones
// with a speech-like amplitude envelope over the same broadband hiss and 50 Hz mains hum.
struct DemoSignal
{
    static constexpr double sampleRate = 48000.0;
    static constexpr double leadSeconds = 3.0;
    static constexpr double totalSeconds = 8.0;

    static juce::AudioBuffer<float> generate (juce::uint32 seed = 5);
};
} // namespace rq5
