#include "engine/legacy/LegacyResonanceCut.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int firstBin = 1, lastBin = LegacyResonanceCut::numBins - 2; // bins 0 and N/2 are never cut
constexpr float tiny = 1.0e-10f;

// Per byte value: how many bits are set, and where the n-th set bit is. Built at load time.
struct ByteTables
{
    ByteTables()
    {
        for (int v = 0; v < 256; ++v)
        {
            int n = 0;
            for (int bit = 0; bit < 8; ++bit)
                if ((v >> bit) & 1)
                    position[v][n++] = (std::uint8_t) bit;
            count[v] = (std::uint8_t) n;
        }
    }

    std::uint8_t count[256] {};
    std::uint8_t position[256][8] {};
};

const ByteTables byteTables;
} // namespace

void LegacyResonanceCut::prepare (double sampleRate)
{
    binHz = std::max (1.0, sampleRate) / 2048.0;
    halfWidth.assign ((std::size_t) numBins, 3);
    for (int j = 0; j < numBins; ++j)
        halfWidth[(std::size_t) j] = std::clamp ((int) std::floor (j * 0.2), 3, 48);

    for (auto* v : { &reference, &localMedian, &wideMedian, &contrast, &sortedContrast, &smoothedGain, &lastCut })
        v->assign ((std::size_t) numBins, 0.0f);
    valueOfRank.assign ((std::size_t) numBins, 0.0f);
    rankOfBin.assign ((std::size_t) numBins, 0);
    sortKeys.assign ((std::size_t) numBins, 0u);
    sortScratchKeys.assign ((std::size_t) numBins, 0u);
    sortBins.assign ((std::size_t) numBins, 0);
    sortScratchBins.assign ((std::size_t) numBins, 0);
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

void LegacyResonanceCut::RankWindow::clear() noexcept
{
    std::fill (std::begin (words), std::end (words), std::uint64_t { 0 });
    std::fill (std::begin (wordCount), std::end (wordCount), 0);
    cacheWord = cacheBelow = 0;
    size = 0;
    first = firstBin;
    last = firstBin - 1;
}

void LegacyResonanceCut::RankWindow::slideTo (int newFirst, int newLast, const int* rank) noexcept
{
    // The ends move a bin or two per step: up the spectrum, and for the wide window's lower end
    // also one bin down where its half-width grows by two.
    while (last < newLast)
        insert (rank[++last]), ++size;
    while (first > newFirst)
        insert (rank[--first]), ++size;
    while (first < newFirst)
        erase (rank[first++]), --size;
    while (last > newLast)
        erase (rank[last--]), --size;
}

int LegacyResonanceCut::RankWindow::select (int rank) noexcept
{
    // Neighbouring windows have their medians at nearby ranks, so the search for the word
    // holding the rank starts where the last one ended.
    int word = cacheWord, below = cacheBelow;
    while (word > 0 && rank < below)
        below -= wordCount[--word];
    while (word < numWords - 1 && rank >= below + wordCount[word])
        below += wordCount[word++];
    cacheWord = word;
    cacheBelow = below;
    if (rank >= below + wordCount[word])
        return numBins - 1;
    rank -= below;

    // Within the word, without data-dependent branches.
    const std::uint64_t bits = words[word];
    int byte = 0, through = 0;
    below = 0;
    for (int b = 0; b < 8; ++b)
    {
        through += byteTables.count[(bits >> (8 * b)) & 0xffu];
        const bool before = through <= rank;
        byte += before ? 1 : 0;
        below = before ? through : below;
    }
    const auto value = (std::size_t) ((bits >> (8 * byte)) & 0xffu);
    return word * 64 + byte * 8 + byteTables.position[value][rank - below];
}

void LegacyResonanceCut::rankReferenceValues() noexcept
{
    // Least-significant-digit radix sort of the bins by value: non-negative floats order like
    // their bit patterns. Equal values keep bin order, which does not change any median.
    const int n = lastBin - firstBin + 1;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &reference[(std::size_t) (firstBin + i)], sizeof bits);
        sortKeys[(std::size_t) i] = bits;
        sortBins[(std::size_t) i] = firstBin + i;
    }

    std::uint32_t* keys = sortKeys.data();
    std::uint32_t* keysOut = sortScratchKeys.data();
    int* bins = sortBins.data();
    int* binsOut = sortScratchBins.data();
    for (int shift = 0; shift < 32; shift += 8)
    {
        int counts[257] {};
        for (int i = 0; i < n; ++i)
            ++counts[((keys[i] >> shift) & 0xffu) + 1];
        for (int d = 0; d < 256; ++d)
            counts[d + 1] += counts[d];
        for (int i = 0; i < n; ++i)
        {
            const int at = counts[(keys[i] >> shift) & 0xffu]++;
            keysOut[at] = keys[i];
            binsOut[at] = bins[i];
        }
        std::swap (keys, keysOut);
        std::swap (bins, binsOut);
    }

    for (int r = 0; r < n; ++r)
    {
        rankOfBin[(std::size_t) bins[r]] = r;
        valueOfRank[(std::size_t) r] = reference[(std::size_t) bins[r]];
    }
}

float LegacyResonanceCut::median (RankWindow& window, int bin, int half) noexcept
{
    const int lo = std::max (firstBin, bin - half);
    const int hi = std::min (lastBin, bin + half);
    window.slideTo (lo, hi, rankOfBin.data());

    // The bin and its two neighbours are left out: a peak's own main lobe must not raise the
    // level it is compared with.
    const int excludedLo = std::max (lo, bin - 1), excludedHi = std::min (hi, bin + 1);
    const int remaining = window.size - (excludedHi - excludedLo + 1);
    if (remaining <= 0)
        return reference[(std::size_t) bin];

    for (int k = excludedLo; k <= excludedHi; ++k)
        window.erase (rankOfBin[(std::size_t) k]);
    const float value = valueOfRank[(std::size_t) window.select (remaining / 2)];
    for (int k = excludedLo; k <= excludedHi; ++k)
        window.insert (rankOfBin[(std::size_t) k]);
    return value;
}

void LegacyResonanceCut::process (const Frame& frame, float* spectrum) noexcept RQ5_NONBLOCKING
{
    if (halfWidth.empty())
        return;

    const float* magnitudes = frame.magnitudes;
    const float* profile = frame.profile;

    for (int k = 0; k < numBins; ++k)
        reference[(std::size_t) k] = profile != nullptr ? magnitudes[k] / (profile[k] + tiny) : magnitudes[k];

    rankReferenceValues();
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
