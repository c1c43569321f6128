/*
 * Reduces per-bin magnitudes to the fixed display points and keeps the results under one lock.
 * prepare() lays out the bins each point covers and the scale, so it has to run before the
 * updates, which fill the points through mapToPoints() for copyTo() to hand out.
 */
#include "engine/EngineDisplay.h"
#include "engine/AudioThreadTryLock.h"

#include <algorithm>
#include <cmath>

void EngineDisplay::prepare (int activeBins, int fftSize)
{
    // Waits for the lock, because the grid vectors may reallocate and must not change under an
    // update that is reading them.
    const juce::ScopedLock lock (displayLock);

    bins = std::max (1, activeBins);
    inverseFullScale = 1.0f / ((float) fftSize * 0.5f + 1.0e-6f);
    pointFirst.assign (numPoints, 0);
    pointLast.assign (numPoints, 0);

    // One bin per point at 1025 bins; otherwise r = (bins - 1) / 1024 bins per point: the
    // nearest bin when bins are coarser than points, else every bin within half a point.
    const double r = (bins - 1) / 1024.0;
    for (int p = 0; p < numPoints; ++p)
    {
        int first = p, last = p;
        if (bins != numPoints)
        {
            if (r < 1.0)
            {
                // With 513 bins r is 0.5, so points 1 and 2 both show bin 1 and point 3 shows bin
                // 2.
                first = last = std::min ((int) std::lround (r * p), bins - 1);
            }
            else
            {
                // With 2049 bins r is 2 and point 10 covers bins 19 to 21; bin 21 also belongs to
                // point 11, so a peak midway between two points shows in both.
                first = std::max (0, (int) std::ceil (r * (p - 0.5)));
                last = std::max (first, std::min ((int) std::floor (r * (p + 0.5)), bins - 1));
            }
        }
        pointFirst[(std::size_t) p] = first;
        pointLast[(std::size_t) p] = last;
    }

    // Clearing pendingInput as well keeps the next updateInput() from publishing points mapped on
    // the old grid.
    published = {};
    pendingInput = {};
}

template <typename MagnitudeOf>
void EngineDisplay::mapToPoints (float* destination, MagnitudeOf magnitudeOf) const noexcept
{
    for (int p = 0; p < numPoints; ++p)
    {
        float value = 0.0f;
        for (int k = pointFirst[(std::size_t) p]; k <= pointLast[(std::size_t) p]; ++k)
            value = std::max (value, displayValue (magnitudeOf (k)));
        destination[p] = value;
    }
}

void EngineDisplay::updateInput (const float* magnitudes) noexcept RQ5_NONBLOCKING
{
    const AudioThreadTryLock lock (displayLock);
    if (! lock.isLocked())
        return;

    // The swap has to come before the mapping: it publishes the previous display frame's points
    // and frees the other array for this frame's.
    std::swap (published.input, pendingInput);
    mapToPoints (pendingInput.data(), [magnitudes] (int k) { return magnitudes[k]; });
}

void EngineDisplay::mapSpectrum (float* destination, const float* spectrum,
                                 const float* correction) const noexcept RQ5_NONBLOCKING
{
    if (correction == nullptr)
    {
        mapToPoints (destination, [spectrum] (int k)
                     { return std::sqrt (spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]); });
        return;
    }

    mapToPoints (
        destination, [spectrum, correction] (int k)
        { return correction[k] * std::sqrt (spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]); });
}

void EngineDisplay::updateNoiseReduced (const float* spectrum, const float* correction) noexcept RQ5_NONBLOCKING
{
    const AudioThreadTryLock lock (displayLock);
    if (lock.isLocked())
        mapSpectrum (published.noiseReduced.data(), spectrum, correction);
}

void EngineDisplay::updateOutput (const float* spectrum, const float* correction) noexcept RQ5_NONBLOCKING
{
    const AudioThreadTryLock lock (displayLock);
    if (lock.isLocked())
        mapSpectrum (published.output.data(), spectrum, correction);
}

bool EngineDisplay::copyTo (Spectra& destination) const
{
    const juce::ScopedTryLock lock (displayLock);
    if (! lock.isLocked())
        return false;

    // The lock covers the whole assignment, so no update can alter an array halfway through the
    // copy.
    destination = published;
    return true;
}
