#pragma once

#include "realtime/Nonblocking.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// What the first-generation engine shows the editor: the input and output spectra per bin
// (1025 values 0..1 on a 90 dB scale below full scale) and 64 logarithmic bands of input,
// profile, reduction and output level (a 60 dB scale). Computed on the audio thread only while
// the editor keeps asking, under a try-lock of displayLock (a busy lock skips the update); the
// per-bin spectra rotate through three buffers so that a copy always holds one whole frame.
class LegacyDisplay
{
public:
    static constexpr int numBins = 1025;
    static constexpr int numBands = 64;

    using Points = std::array<float, numBins>;
    using Bands = std::array<float, numBands>;

    struct Data
    {
        Points input {}, output {};
        Bands inputBands {}, profileBands {}, reductionBands {}, outputBands {};
    };

    // Keep-alive: the editor stores 16 on every display refresh; each frame with a positive
    // count uses one and produces display data.
    std::atomic<int> displayRequest { 0 };

    // Band tables for the rate and cleared data (allocation-free, but not for the audio thread).
    void prepare (double sampleRate);

    int getBandFirstBin (int band) const noexcept { return bandFirst[(std::size_t) band]; }
    int getBandLastBin (int band) const noexcept { return bandLast[(std::size_t) band]; }

    bool beginFrame() noexcept RQ5_NONBLOCKING
    {
        const int requested = displayRequest.load (std::memory_order_relaxed);
        if (requested <= 0)
            return false;
        displayRequest.store (requested - 1, std::memory_order_relaxed);
        return true;
    }

    // The frame's magnitudes at analysis; `profile` is nullptr while no profile is ready.
    void updateInput (const float* magnitudes, const float* profile, float amount) noexcept RQ5_NONBLOCKING;

    // The interleaved spectrum being synthesised.
    void updateOutput (const float* spectrum) noexcept RQ5_NONBLOCKING;

    // For the editor: false (and `destination` unchanged) while the audio thread holds the lock.
    bool copyTo (Data& destination) const;

private:
    juce::CriticalSection displayLock;
    std::array<int, numBands> bandFirst {}, bandLast {};

    std::array<Points, 3> inputBuffers {}, outputBuffers {};
    int publishedInput = 0, publishedOutput = 0;
    Bands inputBands {}, profileBands {}, reductionBands {}, outputBands {};
};
