#include "engine/legacy/LegacyResonanceCut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int firstBin = 1, lastBin = LegacyResonanceCut::numBins - 2; // bins 0 and N/2 are never cut
constexpr float tiny = 1.0e-10f;
} // namespace

void LegacyResonanceCut::prepare (double sampleRate)
{
    binHz = std::max (1.0, sampleRate) / 2048.0;
    halfWidth.assign ((std::size_t) numBins, 3);
    for (int j = 0; j < numBins; ++j)
        halfWidth[(std::size_t) j] = std::clamp ((int) std::floor (j * 0.2), 3, 48);

    for (auto* v : { &reference, &localMedian, &wideMedian, &contrast, &sortedContrast, &smoothedGain, &lastCut })
        v->assign ((std::size_t) numBins, 0.0f);
    narrow.sorted.assign ((std::size_t) numBins, 0.0f);
    wide.sorted.assign ((std::size_t) numBins, 0.0f);
    reset();
}

void LegacyResonanceCut::reset() noexcept
{
    std::fill (smoothedGain.begin(), smoothedGain.end(), 1.0f);
    std::fill (lastCut.begin(), lastCut.end(), 1.0f);
    std::fill (contrast.begin(), contrast.end(), 0.0f);
    narrow.clear();
    wide.clear();
}

void LegacyResonanceCut::SortedWindow::clear() noexcept
{
    size = 0;
    first = firstBin;
    last = firstBin - 1;
}

void LegacyResonanceCut::SortedWindow::slideTo (int newFirst, int newLast, const float* values) noexcept
{
    // Both ends only ever move up the spectrum, a bin or two per step, so each step is a few
    // binary searches and short moves instead of a sort.
    float* data = sorted.data();
    while (last < newLast)
    {
        const float v = values[++last];
        float* at = std::upper_bound (data, data + size, v);
        std::memmove (at + 1, at, (std::size_t) (data + size - at) * sizeof (float));
        *at = v;
        ++size;
    }
    while (first < newFirst)
    {
        const float v = values[first++];
        float* at = std::lower_bound (data, data + size, v);
        std::memmove (at, at + 1, (std::size_t) (data + size - at - 1) * sizeof (float));
        --size;
    }
}

float LegacyResonanceCut::SortedWindow::rankWithout (int rank, const float* excluded, int numExcluded) const noexcept
{
    // Positions of the excluded values in the sorted window, ascending and distinct (equal
    // values are interchangeable, so any of their positions will do).
    float values[3];
    std::copy (excluded, excluded + numExcluded, values);
    for (int a = 1; a < numExcluded; ++a)
        for (int b = a; b > 0 && values[b] < values[b - 1]; --b)
            std::swap (values[b], values[b - 1]);

    int positions[3];
    for (int e = 0; e < numExcluded; ++e)
    {
        int p = (int) (std::lower_bound (sorted.data(), sorted.data() + size, values[e]) - sorted.data());
        if (e > 0 && p <= positions[e - 1])
            p = positions[e - 1] + 1;
        positions[e] = p;
    }

    int index = rank;
    for (int e = 0; e < numExcluded; ++e)
        if (positions[e] <= index)
            ++index;
    return sorted[(std::size_t) std::min (index, size - 1)];
}

float LegacyResonanceCut::median (SortedWindow& window, int bin, int half) const noexcept
{
    const int lo = std::max (firstBin, bin - half);
    const int hi = std::min (lastBin, bin + half);
    window.slideTo (lo, hi, reference.data());

    // The bin and its two neighbours are left out: a peak's own main lobe must not raise the
    // level it is compared with.
    float excluded[3];
    int numExcluded = 0;
    for (int k = bin - 1; k <= bin + 1; ++k)
        if (k >= lo && k <= hi)
            excluded[numExcluded++] = reference[(std::size_t) k];

    const int remaining = window.size - numExcluded;
    if (remaining <= 0)
        return reference[(std::size_t) bin];
    return window.rankWithout (remaining / 2, excluded, numExcluded);
}

void LegacyResonanceCut::process (const Frame& frame, float* spectrum) noexcept RQ5_NONBLOCKING
{
    if (halfWidth.empty())
        return;

    const float* magnitudes = frame.magnitudes;
    const float* profile = frame.profile;

    for (int k = 0; k < numBins; ++k)
        reference[(std::size_t) k] = profile != nullptr ? magnitudes[k] / (profile[k] + tiny) : magnitudes[k];

    narrow.clear();
    wide.clear();
    contrast[0] = 0.0f;
    contrast[(std::size_t) numBins - 1] = 0.0f;
    for (int i = firstBin; i <= lastBin; ++i)
    {
        const int u = halfWidth[(std::size_t) i];
        const float v = median (narrow, i, u);
        const float w = median (wide, i, std::min (2 * u, 96));
        localMedian[(std::size_t) i] = v;
        wideMedian[(std::size_t) i] = w;
        contrast[(std::size_t) i] = (w - v) / (w + tiny);
    }

    // How much a bin must stand out in this frame: the contrasts' median and upper decile.
    std::copy (contrast.begin(), contrast.end(), sortedContrast.begin());
    auto middle = sortedContrast.begin() + 512, upper = sortedContrast.begin() + 922;
    std::nth_element (sortedContrast.begin(), middle, sortedContrast.end());
    std::nth_element (middle + 1, upper, sortedContrast.end());
    const float base = std::max (0.2f, *middle);
    const float spread = std::max (0.1f, std::max (base + 0.4f, *upper) - base);

    // The range weight: full inside low..high, fading to nothing a third of an octave outside.
    const float lowEdge = 0.794f * frame.lowHz, highEdge = 1.26f * frame.highHz;
    const float riseWidth = std::max (tiny, frame.lowHz - lowEdge), fallWidth = std::max (tiny, highEdge - frame.highHz);

    const float t = frame.transient;
    for (int j = firstBin; j <= lastBin; ++j)
    {
        float& gain = smoothedGain[(std::size_t) j];
        if (profile != nullptr && magnitudes[j] < 1.5f * profile[j])
        {
            // Bins near the noise floor are noise, not resonance: let the cut go.
            const float c = gain > 1.0f ? frame.attack : frame.release;
            gain = gain * c + (1.0f - c);
            lastCut[(std::size_t) j] = 1.0f;
        }
        else
        {
            const float e = reference[(std::size_t) j] / (localMedian[(std::size_t) j] + tiny);
            const float f = std::clamp ((e - 1.2f) / 0.3f, 0.0f, 1.0f);
            float g = std::clamp ((contrast[(std::size_t) j] - base) / spread, 0.0f, 1.0f);
            float cut = 1.0f;
            if (e > 1.2f)
            {
                const float hz = (float) (j * binHz);
                const float k = std::clamp (std::min ((hz - lowEdge) / riseWidth, (highEdge - hz) / fallWidth), 0.0f, 1.0f);
                g = k * frame.amount * g * f;
                cut = std::max (0.1f, std::pow (e / 1.2f, -g));
            }
            const float c = cut < gain ? frame.attack : frame.release;
            gain = (1.0f - c) * cut + c * gain;
            lastCut[(std::size_t) j] = cut;
        }

        const float applied = (1.0f - t) * gain + t;
        spectrum[2 * j] *= applied;
        spectrum[2 * j + 1] *= applied;
    }
}
