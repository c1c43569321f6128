#pragma once

#include "plugin/StageSettings.h"
#include "realtime/Nonblocking.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The four-band equaliser after noise reduction: for each of the first two channels a cascade
// of four transposed direct-form II biquads in band order, with the framework's bilinear
// designs (peak, second-order high-pass and low-pass). Further channels pass untouched.
//
// A changed band shape is designed on the audio thread into fixed storage, without allocating,
// and the filters keep their memory across it, so moving a band does not click.
//
// Coefficients and filter memory are double: 1 + a1 + a2 of a 20 Hz band at 192 kHz is about
// 4e-7, of the order of float's spacing near 2 (2.4e-7), so in float a low band's gain would be
// off by decibels and its poles could land on the unit circle.
//
// Threads: prepare and reset on a non-audio thread while no block runs; setShape and process
// on the audio thread. The response queries read the present design and belong to the thread
// that changes it (an editor designs its own Equaliser from the same settings).
class Equaliser
{
public:
    static constexpr int numBands = EqualiserSettings::numBands;
    static constexpr int maxChannels = 2;

    // The limits a band's parameters are held to before a design.
    static constexpr float minFrequencyHz = 20.0f, maxFrequencyHz = 20000.0f;
    static constexpr float minQ = 0.1f, maxQ = 10.0f;
    static constexpr float maxGainDb = 18.0f;

    // The highest design frequency, as a share of the rate; a band set higher is designed
    // there (design() says why).
    static constexpr double maxDesignFrequencyShare = 0.49;

    // Takes the rate, designs every band from `settings` and clears the filters' memory.
    void prepare (double sampleRate, const EqualiserSettings& settings) noexcept;

    // Clears the filters' memory; the design stays.
    void reset() noexcept;

    // Designs every band's coefficients from its shape, frequency, gain and Q (the enable
    // switches only act in process) and keeps the filters' memory.
    void setShape (const EqualiserSettings& settings) noexcept RQ5_NONBLOCKING;

    // Filters channels 0 and 1 of `buffer` in place through the bands `settings` enables in
    // this block. A band switched off forgets its memory, so it comes back as a fresh filter.
    void process (juce::AudioBuffer<float>& buffer, const EqualiserSettings& settings) noexcept RQ5_NONBLOCKING;

    // Linear magnitude of the present design at `frequencyHz`: of one band whether it is on or
    // not, and of the cascade of the bands the last process (or setShape) had switched on.
    double bandMagnitudeAt (int band, double frequencyHz) const noexcept;
    double magnitudeAt (double frequencyHz) const noexcept;

private:
    // Normalised by a0; the filter is y = b0 x + s1, s1' = b1 x - a1 y + s2, s2' = b2 x - a2 y.
    struct Coefficients
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct Memory
    {
        double s1 = 0.0, s2 = 0.0;
    };

    static Coefficients design (const EqualiserSettings::Band& band, double sampleRate) noexcept;

    // Runs one channel through the `numActive` bands listed first in `active`.
    template <int numActive>
    void filter (const std::array<int, numBands>& active, std::array<Memory, numBands>& channelMemory, float* samples,
                 int numSamples) const noexcept RQ5_NONBLOCKING;

    double sampleRate = 44100.0;
    std::array<Coefficients, numBands> coefficients {};
    std::array<bool, numBands> enabled {};
    std::array<std::array<Memory, numBands>, maxChannels> memory {};
};
