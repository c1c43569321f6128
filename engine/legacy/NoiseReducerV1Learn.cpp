// NoiseReducerV1: the learn, its statistics and the profile built from them.
#include "engine/legacy/NoiseReducerV1.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
// The minimum starts here so that the first value replaces it; a minimum still near it at the
// end means the bin saw no frame.
constexpr float unsetMinimum = 1.0e12f;
constexpr float unsetLimit = 1.0e11f;

// The threshold of hearing counts fully in the voice range and less at the extremes, where
// playback systems rarely reach it.
float hearingWeight (double hz)
{
    if (hz < 100.0)
        return 0.3f;
    if (hz < 300.0)
        return (float) (0.3 + 0.7 * (hz - 100.0) / 200.0);
    if (hz <= 8000.0)
        return 1.0f;
    if (hz < 12000.0)
        return (float) (1.0 - 0.7 * (hz - 8000.0) / 4000.0);
    return 0.3f;
}
} // namespace

void NoiseReducerV1::startLearn (double seconds) noexcept RQ5_NONBLOCKING
{
    std::fill (learnSmoothed.begin(), learnSmoothed.end(), 0.0f);
    std::fill (learnMean.begin(), learnMean.end(), 0.0f);
    std::fill (learnVariance.begin(), learnVariance.end(), 0.0f);
    std::fill (learnMaximum.begin(), learnMaximum.end(), 0.0f);
    std::fill (learnMinimum.begin(), learnMinimum.end(), unsetMinimum);
    learnQuantiles.clear();
    learnFrames = 0;

    profileReady = false;
    learnProgress = 0.0f;

    const double samples = std::isfinite (seconds) ? std::clamp (seconds * sampleRate, 0.0, 2.0e9) : 0.0;
    learnSamplesTotal = (int) samples;
    learnSamplesRemaining = (int) samples;
    learning = true;
}

void NoiseReducerV1::updateLearn (int numSamples, float blockPeak) noexcept RQ5_NONBLOCKING
{
    // Only blocks with signal count: a learn started in a pause waits for the audio.
    int remaining = learnSamplesRemaining.load (std::memory_order_relaxed);
    if (blockPeak > std::max (level * 0.1f, 1.0e-4f))
    {
        remaining -= numSamples;
        learnSamplesRemaining.store (remaining, std::memory_order_relaxed);
    }

    if (remaining > 0)
    {
        const int total = std::max (1, learnSamplesTotal.load (std::memory_order_relaxed));
        learnProgress.store (std::clamp (1.0f - (float) remaining / (float) total, 0.0f, 1.0f), std::memory_order_relaxed);
        return;
    }

    learnProgress.store (1.0f, std::memory_order_relaxed);
    learning.store (false);
    if (learnFrames > 0)
        buildProfile();

    learnFrames = 0;
    std::fill (learnMinimum.begin(), learnMinimum.end(), 0.0f);
    learnQuantiles.clear();
}

void NoiseReducerV1::accumulateLearnFrame() noexcept RQ5_NONBLOCKING
{
    const float aPower = learnPowerSmoothing;
    const float aMoment = learnMomentSmoothing;

    for (int k = 0; k < numBins; ++k)
    {
        const float power = magnitudes[(std::size_t) k] * magnitudes[(std::size_t) k];

        float& smoothed = learnSmoothed[(std::size_t) k];
        smoothed = (1.0f - aPower) * power + aPower * smoothed;
        learnMinimum[(std::size_t) k] = std::min (learnMinimum[(std::size_t) k], smoothed);
        learnMaximum[(std::size_t) k] = std::max (learnMaximum[(std::size_t) k], smoothed);

        const float deviation = power - learnMean[(std::size_t) k];
        learnMean[(std::size_t) k] += (1.0f - aMoment) * deviation;
        learnVariance[(std::size_t) k] = deviation * (1.0f - aMoment) * deviation + aMoment * learnVariance[(std::size_t) k];

        learnQuantiles.insert (k, smoothed);
    }
    ++learnFrames;
}

void NoiseReducerV1::buildProfile() noexcept RQ5_NONBLOCKING
{
    int steadyBins = 0;
    double steadyRatioSum = 0.0;

    for (int j = 0; j < numBins; ++j)
    {
        const float minimum = learnMinimum[(std::size_t) j] >= unsetLimit ? 0.0f : learnMinimum[(std::size_t) j];

        // The lower quartile of the smoothed power: speech or music that slipped into the learn
        // sits above it; too few frames leave the minimum.
        const float noisePower = learnQuantiles.count (j) >= 16 ? learnQuantiles.quantile (j) : minimum;

        // Stationarity: steady noise has a small spread and a small range over the learn.
        const float mean = learnMean[(std::size_t) j];
        const float cv = std::sqrt (std::max (learnVariance[(std::size_t) j], 0.0f)) / (mean + 1.0e-10f);
        const float s1 = 1.0f / (1.0f + 3.0f * cv);
        const float ratio = learnMaximum[(std::size_t) j] / (1.0e-12f + minimum);
        const float s2 = std::min (1.0f, 15.0f / std::max (1.0f, ratio));
        const float s = std::min (s1, s2);

        noiseProfile[(std::size_t) j] = 2.0f * std::sqrt (noisePower * std::max (s, 0.5f));

        if (s >= 0.8f && minimum > 1.0e-12f && mean > 1.0e-12f)
        {
            ++steadyBins;
            steadyRatioSum += mean / minimum;
        }
    }

    // Over-subtraction from how far the steady bins' mean sits above their minimum.
    overSubtraction =
        steadyBins < 8 ? 2.0f : (float) std::clamp (std::sqrt (std::max (2.0 * steadyRatioSum / steadyBins, 0.25)), 1.5, 3.5);
    const float factor = overSubtraction / 2.0f;
    if (std::abs (factor - 1.0f) > 1.0e-4f)
        for (auto& n : noiseProfile)
            n *= factor;

    // Noise below the threshold of hearing (at the level the learn played at) is taken as lying
    // on it. Only a floor: capping the profile a few dB above that threshold would leave any
    // audible noise in place.
    const float u = std::clamp (level / 0.250001f, 0.125f, 4.0f);
    for (int j = 0; j < numBins; ++j)
    {
        const float limit = hearingWeight (j * binHz) * hearingThreshold[(std::size_t) j] * u;
        noiseProfile[(std::size_t) j] = std::max (noiseProfile[(std::size_t) j], limit);
    }

    publishProfile();
    profileReady = true;
}

void NoiseReducerV1::publishProfile() noexcept
{
    profileSequence.fetch_add (1, std::memory_order_acq_rel);
    for (int k = 0; k < numBins; ++k)
        publishedProfile[(std::size_t) k].store (noiseProfile[(std::size_t) k], std::memory_order_relaxed);
    profileSequence.fetch_add (1, std::memory_order_release);
}

void NoiseReducerV1::copyPublishedProfile (float* destination, bool& ready) const noexcept
{
    // The audio thread never waits for a reader; a reader that overlapped a publication reads
    // again.
    for (;;)
    {
        const auto before = profileSequence.load (std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            ready = profileReady.load();
            for (int k = 0; k < numBins; ++k)
                destination[k] = publishedProfile[(std::size_t) k].load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (profileSequence.load (std::memory_order_relaxed) == before)
                return;
        }
        std::this_thread::yield();
    }
}
