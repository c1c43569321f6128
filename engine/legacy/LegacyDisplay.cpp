/*
 * Turns the spectra of each analysed frame into level curves for drawing and hands them across
 * threads. The prepare method fixes which FFT bins belong to each band, so it has to run before
 * the updates, which walk those ranges. The two updates then write under a lock they only try for,
 * fill the buffer after the published one and move the published index last. The copy for the
 * reader tries the same lock and takes the published buffers together with the band levels.
 */
#include "engine/legacy/LegacyDisplay.h"
#include "engine/AudioThreadTryLock.h"

#include "engine/E1Table.h"
#include "engine/Log10Table.h"

#include <algorithm>
#include <cmath>

namespace
{
// dB of a magnitude relative to a full-scale sine (N/2), floored at -120 dB.
float levelDb (float magnitude) noexcept
{
    return 20.0f * Log10Table::instance().fastLog10 (std::max (1.0e-6f, magnitude / 1024.0f));
}

// Maps 0 dB to 1 and -rangeDb to 0, clamped at both ends. A magnitude of 102.4 is -20 dB, which on
// a 90 dB range gives -20 / 90 + 1 = 0.78.
float onScale (float magnitude, float rangeDb) noexcept
{
    return std::clamp (levelDb (magnitude) / rangeDb + 1.0f, 0.0f, 1.0f);
}
} // namespace

void LegacyDisplay::prepare (double sampleRate)
{
    // Waits for the lock instead of trying it, because the tables and buffers must change as one.
    // An update that arrives meanwhile drops its frame.
    const juce::ScopedLock lock (displayLock);

    const double binHz = std::max (1.0, sampleRate) / 2048.0;
    for (int i = 0; i < numBands; ++i)
    {
        const double lower = 20.0 * std::pow (1000.0, i / (double) numBands);
        const double upper = 20.0 * std::pow (1000.0, (i + 1) / (double) numBands);
        // Bin 0 is left out of the bands. At 44.1 kHz a bin is 21.5 Hz wide, so band 0 (20 to 22.3
        // Hz) starts at bin 1 after clamping and ends at bin 2; low bands therefore share bins.
        const int first = std::clamp ((int) std::floor (lower / binHz), 1, numBins - 1);
        bandFirst[(std::size_t) i] = first;
        bandLast[(std::size_t) i] = std::max (first, std::min ((int) std::ceil (upper / binHz), numBins - 1));
    }

    for (auto& b : inputBuffers)
        b.fill (0.0f);
    for (auto& b : outputBuffers)
        b.fill (0.0f);
    publishedInput = publishedOutput = 0;
    inputBands.fill (0.0f);
    profileBands.fill (0.0f);
    reductionBands.fill (0.0f);
    outputBands.fill (0.0f);
}

void LegacyDisplay::updateInput (const float* magnitudes, const float* profile, float amount) noexcept RQ5_NONBLOCKING
{
    const AudioThreadTryLock lock (displayLock);
    if (! lock.isLocked())
        return;

    const int next = (publishedInput + 1) % 3;
    auto& points = inputBuffers[(std::size_t) next];
    for (int k = 0; k < numBins; ++k)
        points[(std::size_t) k] = onScale (magnitudes[k], 90.0f);

    const auto& e1 = E1Table::instance();
    for (int b = 0; b < numBands; ++b)
    {
        float bandMax = 0.0f, profileMax = 0.0f;
        for (int k = bandFirst[(std::size_t) b]; k <= bandLast[(std::size_t) b]; ++k)
        {
            bandMax = std::max (bandMax, magnitudes[k]);
            if (profile != nullptr)
                profileMax = std::max (profileMax, profile[k]);
        }

        // Band levels are capped at 1 but not at 0: a silent band sits on the -120 dB floor and
        // yields -1.
        inputBands[(std::size_t) b] = std::min (1.0f, levelDb (bandMax) / 60.0f + 1.0f);
        profileBands[(std::size_t) b] = profile != nullptr ? std::min (1.0f, levelDb (profileMax) / 60.0f + 1.0f) : 0.0f;

        // The estimator's gain for the band's peak against the profile's, as a share removed.
        float reduction = 0.0f;
        if (profile != nullptr && bandMax > 0.0f && amount > 1.0e-6f)
        {
            // Power ratio of the two peaks; the small constant avoids a division by zero for an
            // empty profile. A peak at twice the profile gives c = 4, excess = 3 and q = 0.75.
            const float c = bandMax * bandMax / (profileMax * profileMax + 1.0e-12f);
            const float excess = std::max (c - 1.0f, 0.0f);
            const float q = excess / (excess + 1.0f);
            const float gain = std::clamp (q * std::exp (0.5f * e1.lookup (q * c)), 0.1f, 1.0f);
            reduction = (1.0f - gain) * amount;
        }
        reductionBands[(std::size_t) b] = reduction;
    }

    // Moved only once the buffer and the bands are complete, so the index keeps naming a finished
    // frame.
    publishedInput = next;
}

void LegacyDisplay::updateOutput (const float* spectrum) noexcept RQ5_NONBLOCKING
{
    const AudioThreadTryLock lock (displayLock);
    if (! lock.isLocked())
        return;

    const int next = (publishedOutput + 1) % 3;
    auto& points = outputBuffers[(std::size_t) next];
    // Bins are stored as real and imaginary pairs, so bin k occupies elements 2k and 2k + 1.
    for (int k = 0; k < numBins; ++k)
        points[(std::size_t) k] = onScale (std::hypot (spectrum[2 * k], spectrum[2 * k + 1]), 90.0f);

    for (int b = 0; b < numBands; ++b)
    {
        float bandMax = 0.0f;
        for (int k = bandFirst[(std::size_t) b]; k <= bandLast[(std::size_t) b]; ++k)
            bandMax = std::max (bandMax, std::hypot (spectrum[2 * k], spectrum[2 * k + 1]));
        outputBands[(std::size_t) b] = std::min (1.0f, levelDb (bandMax) / 60.0f + 1.0f);
    }

    publishedOutput = next;
}

// Input and output are published under separate locks, so a copy taken between the two updates
// pairs a newer input with an older output.
bool LegacyDisplay::copyTo (Data& destination) const
{
    const juce::ScopedTryLock lock (displayLock);
    if (! lock.isLocked())
        return false;

    destination.input = inputBuffers[(std::size_t) publishedInput];
    destination.output = outputBuffers[(std::size_t) publishedOutput];
    destination.inputBands = inputBands;
    destination.profileBands = profileBands;
    destination.reductionBands = reductionBands;
    destination.outputBands = outputBands;
    return true;
}
