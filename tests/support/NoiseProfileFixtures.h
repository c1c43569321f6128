#pragma once

#include "engine/NoiseReducerV2.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace testing_support
{
// The level a learned profile sits above the RMS magnitude of the noise it learned (dB).
inline constexpr float learnedProfileOffsetDb = 1.6f;

// Commits, into a prepared engine and its low-band engine, the profile that learning white
// noise of the given RMS level (per sample) would give: per bin the RMS magnitude of a
// Hann-windowed frame, sqrt (rms^2 * 3N/8), raised by the learning offset.
void commitWhiteNoiseProfile (NoiseReducerV2& engine, float noiseRms);

// The same profile as a saved profile element, for a given rate and quality.
std::unique_ptr<juce::XmlElement> whiteNoiseProfileXml (double sampleRate, bool highQuality, float noiseRms,
                                                        const juce::String& tagName = "NoiseProfileV2L");

// The same profile with the hum data of a learn that found humLines harmonics of 50 Hz (the
// hum-free profile half the noise's): restored into an engine, its canceller runs them.
std::unique_ptr<juce::XmlElement> whiteNoiseProfileWithHumXml (double sampleRate, bool highQuality, float noiseRms, int humLines);

// The level a legacy learn puts its profile above the RMS magnitude of white noise (dB): its
// build takes sqrt (2 L) with L the lower quartile of the smoothed power, about 0.7 of the mean
// for white noise with its smoothing.
inline constexpr float legacyProfileOffsetDb = 0.7f;

// A first-generation profile element ("ready", "numBins" 1025, "sampleRate", "profile"; no
// "fftSize") for white noise of the given RMS level: 1025 magnitudes of the 2048-point
// Hann-windowed transform, sqrt (rms^2 * 3 * 2048 / 8), raised by the legacy offset.
std::unique_ptr<juce::XmlElement> legacyWhiteNoiseProfileXml (float noiseRms, double sampleRate = 48000.0,
                                                              const juce::String& tagName = "NoiseProfileL");

// Base64 of the floats' bytes, as profile elements store their values.
inline juce::String floatsBase64 (const std::vector<float>& values)
{
    return juce::MemoryBlock (values.data(), values.size() * sizeof (float)).toBase64Encoding();
}

// Gaussian white noise of the given RMS level.
juce::AudioBuffer<float> gaussianNoise (int numChannels, int numSamples, float rms, juce::uint32 seed);

// RMS level in dB over [start, start + length) of every channel together.
double rmsDb (const juce::AudioBuffer<float>& audio, int start, int length);
} // namespace testing_support
