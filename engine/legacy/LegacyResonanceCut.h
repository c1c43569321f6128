#pragma once

#include "realtime/Nonblocking.h"

#include <cstddef>
#include <cstdint>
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
    // The last frame's neighbourhood medians (half-width u and min (2u, 96)) and contrast.
    float getLocalMedian (int bin) const noexcept { return localMedian[(std::size_t) bin]; }
    float getWideMedian (int bin) const noexcept { return wideMedian[(std::size_t) bin]; }
    float getContrast (int bin) const noexcept { return contrast[(std::size_t) bin]; }

private:
    // The bins of a window as a set of their ranks in the frame's sorted reference values, so
    // that sliding the window is a bit set or cleared and a median is a rank selection.
    struct RankWindow
    {
        static constexpr int numWords = (numBins + 63) / 64;
        std::uint64_t words[numWords] {};
        int wordCount[numWords] {};        // set bits per word
        int cacheWord = 0, cacheBelow = 0; // where the last selection ended, bits in the words before it
        int size = 0, first = 1, last = 0; // bins first..last are in the window

        void clear() noexcept;
        void insert (int rank) noexcept
        {
            words[rank >> 6] |= std::uint64_t { 1 } << (rank & 63);
            ++wordCount[rank >> 6];
            cacheBelow += (rank >> 6) < cacheWord ? 1 : 0;
        }
        void erase (int rank) noexcept
        {
            words[rank >> 6] &= ~(std::uint64_t { 1 } << (rank & 63));
            --wordCount[rank >> 6];
            cacheBelow -= (rank >> 6) < cacheWord ? 1 : 0;
        }
        void slideTo (int newFirst, int newLast, const int* rankOfBin) noexcept;
        // The rank-th smallest rank in the set.
        int select (int rank) noexcept;
    };

    float median (RankWindow& window, int bin, int half) noexcept;
    void rankReferenceValues() noexcept;

    double binHz = 44100.0 / 2048.0;
    std::vector<int> halfWidth;
    std::vector<float> reference, localMedian, wideMedian, contrast, sortedContrast, smoothedGain, lastCut;
    std::vector<float> valueOfRank;                       // the reference values in ascending order
    std::vector<int> rankOfBin;                           // each bin's place in that order
    std::vector<std::uint32_t> sortKeys, sortScratchKeys; // radix sort of the values
    std::vector<int> sortBins, sortScratchBins;
    RankWindow narrow, wide;
};
