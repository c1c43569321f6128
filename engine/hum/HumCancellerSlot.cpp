/*
 * Takes hum out of the input block by block and keeps what was removed in two power-of-two rings
 * indexed by absolute input sample. prepare sizes the rings and load hands the canceller its
 * lines; after that, process has to run before addRemovedHum for the same stretch of audio, since
 * samples not yet written are skipped. analysedSamples is the write position, and outputSamples
 * counts the monitor's output, which reads the latency behind. The lines are republished after
 * each load and each cancelled block.
 */
#include "engine/hum/HumCancellerSlot.h"

#include <algorithm>

namespace
{
// The rings reach back one frame and its latency plus about 5.5 s at 48 kHz, for the display.
constexpr int ringHistory = 262144;
} // namespace

HumCancellerSlot::HumCancellerSlot() : canceller (std::make_unique<HumCanceller>()) {}

void HumCancellerSlot::prepare (int fftSize, int latencySamples)
{
    // The size is a power of two so that & ringMask replaces a modulo: an fftSize of 2048 needs
    // 264704 entries and gets 524288.
    std::int64_t size = 1;
    while (size < (std::int64_t) fftSize + fftSize / 4 + ringHistory)
        size <<= 1;
    humRing.assign ((size_t) size, 0.0f);
    monitorRing.assign ((size_t) size, 0.0f);
    ringMask = size - 1;
    analysedSamples = outputSamples = 0;
    lastRemoval = -1;
    latency = std::max (0, latencySamples);
    previousAmount = 0.0f;
}

void HumCancellerSlot::load (const HumLineSet& set, double newSampleRate, const HumConfig& newConfig) noexcept
{
    loadedLines = set;
    sampleRate = newSampleRate;
    config = newConfig;
    restartFromLoadedLines();
}

void HumCancellerSlot::restartFromLoadedLines() noexcept RQ5_NONBLOCKING
{
    canceller->configure (sampleRate, config);
    canceller->load (loadedLines, true);
    publishLines();
}

void HumCancellerSlot::process (float* block, int numSamples, float amount, bool active, bool monitoring) noexcept RQ5_NONBLOCKING
{
    const bool rings = ! humRing.empty();
    if (active && canceller->getNumLines() > 0)
    {
        // The ramp runs over the whole block, not per run: from 0 to 1 in 512 samples, a second
        // run starting at sample 256 begins at 0.5.
        const float step = (amount - previousAmount) / (float) std::max (1, numSamples);
        // The removed hum goes straight into the display ring, in runs that do not wrap round it.
        float scratch[HumCanceller::blockSize];
        for (int done = 0; done < numSamples;)
        {
            const auto index = (size_t) (analysedSamples & ringMask);
            // At index 524000 of 524288, a block of 512 splits into runs of 288 and 224. Without
            // rings, scratch bounds the run.
            const int count = rings ? (int) std::min<std::int64_t> (numSamples - done, ringMask + 1 - (std::int64_t) index)
                                    : std::min (numSamples - done, HumCanceller::blockSize);
            float* removed = rings ? humRing.data() + index : scratch;
            canceller->processBlock (block + done, removed, count, previousAmount + step * (float) done, step);
            if (rings)
            {
                // Zeros overwrite the previous lap, so switching monitoring on later cannot play
                // stale hum.
                if (monitoring)
                    std::copy (removed, removed + count, monitorRing.data() + index);
                else
                    std::fill (monitorRing.data() + index, monitorRing.data() + index + count, 0.0f);
            }
            for (int i = count; --i >= 0;)
                if (removed[i] != 0.0f)
                {
                    lastRemoval = analysedSamples + i;
                    break;
                }
            analysedSamples += count;
            done += count;
        }
        publishLines();
    }
    else
    {
        // Positions passed without cancelling must read as zero too, not as hum from a lap
        // earlier.
        for (int i = 0; i < numSamples && rings; ++i)
        {
            const auto index = (size_t) ((analysedSamples + i) & ringMask);
            humRing[index] = monitorRing[index] = 0.0f;
        }
        analysedSamples += numSamples;
    }
    previousAmount = amount;
}

void HumCancellerSlot::addRemovedHum (float* output, int numSamples) noexcept RQ5_NONBLOCKING
{
    if (monitorRing.empty())
    {
        outputSamples += numSamples;
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        // Input sample heard at this output sample; with a latency of 2048 the first 2048 outputs
        // have none and stay unchanged.
        const std::int64_t source = outputSamples + i - latency;
        // Only what is still in the ring and was written already.
        if (source >= 0 && source < analysedSamples && analysedSamples - source <= ringMask)
            output[i] += monitorRing[(size_t) (source & ringMask)];
    }
    outputSamples += numSamples;
}

float HumCancellerSlot::removedHumAt (std::int64_t position) const noexcept RQ5_NONBLOCKING
{
    if (humRing.empty() || position < 0 || position >= analysedSamples || analysedSamples - position > ringMask)
        return 0.0f;
    return humRing[(size_t) (position & ringMask)];
}

// Entries from numLines on keep old values, so readers must stop at getNumLines().
void HumCancellerSlot::publishLines() noexcept
{
    numLines = canceller->getNumLines();
    fundamentalHz = canceller->getFundamentalHz();
    for (int j = 0; j < numLines; ++j)
    {
        lines[j].harmonic = canceller->getHarmonic (j);
        lines[j].expectedPower = canceller->getExpectedPower (j);
        lines[j].presenceRatio = canceller->getPresenceRatio (j);
    }
}
