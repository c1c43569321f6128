#pragma once

#include "engine/Nonblocking.h"

#include <cstddef>
#include <vector>

// The first generation's resonance cut. Each frame it compares every bin of the current
// spectrum (relative to the noise profile when there is one) with the median of its
// neighbourhood, finds the bins that stand out more than the frame's contrast statistics
// allow, and cuts them, within a frequency range, on the spectrum about to be synthesised:
// the previous frame's, so the cut looks one hop ahead.
class LegacyResonanceCut
{
public:
    static constexpr int numBins = 1025;

    // Per-bin tables for the rate (allocates).
    void prepare (double sampleRate);
    void reset() noexcept;

    struct Frame
    {
        const float* magnitudes = nullptr; // |X| of the current frame, numBins values
        const float* profile = nullptr;    // noise amplitudes, or nullptr when none is ready
        float amount = 0.0f;               // 0..1
        float lowHz = 200.0f, highHz = 8000.0f;
        float transient = 0.0f; // 0..1: a transient frame is passed through
        float attack = 0.85f, release = 0.92f;
    };

    // Analyses `frame` and applies the smoothed cuts to `spectrum` (interleaved complex bins).
    void process (const Frame& frame, float* spectrum) noexcept RQ5_NONBLOCKING;

    float getSmoothedGain (int bin) const noexcept { return smoothedGain[(std::size_t) bin]; }
    float getLastCut (int bin) const noexcept { return lastCut[(std::size_t) bin]; }
    int getMedianHalfWidth (int bin) const noexcept { return halfWidth[(std::size_t) bin]; }

private:
    // A window of bins kept sorted by value as it slides up the spectrum.
    struct SortedWindow
    {
        std::vector<float> sorted;
        int size = 0, first = 1, last = 0; // bins first..last are in the window

        void clear() noexcept;
        void slideTo (int newFirst, int newLast, const float* values) noexcept;
        // The value at rank `rank` of the window without the given bins' values.
        float rankWithout (int rank, const float* excluded, int numExcluded) const noexcept;
    };

    float median (SortedWindow& window, int bin, int half) const noexcept;

    double binHz = 44100.0 / 2048.0;
    std::vector<int> halfWidth;
    std::vector<float> reference, localMedian, wideMedian, contrast, sortedContrast, smoothedGain, lastCut;
    SortedWindow narrow, wide;
};
