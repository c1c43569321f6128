/*
 * Delays up to two channels by the same number of samples, each through its own ring but with one
 * shared write position; changing the capacity or the delay zeroes the rings.
 */
#include "plugin/DryDelay.h"

#include <algorithm>

DryDelay::DryDelay()
{
    setCapacity (1);
}

void DryDelay::setCapacity (int capacity)
{
    // At least one slot keeps delayLength at 1 or more, so the modulo in process never divides by
    // zero.
    capacity = std::max (1, capacity);
    for (auto& line : lines)
        line.assign (static_cast<size_t> (capacity), 0.0f);
    writeIndex = 0;
    delayLength = std::clamp (delayLength, 1, capacity);
}

void DryDelay::setDelayLength (int newDelayLength) noexcept
{
    delayLength = std::clamp (newDelayLength, 1, getCapacity());
    clear();
}

void DryDelay::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
}

void DryDelay::process (const float* const* in, float* const* out, int numChannels, int numSamples) noexcept
{
    numChannels = std::min (numChannels, maxChannels);
    if (numSamples <= 0)
        return;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* line = lines[channel].data();
        const float* input = in[channel];
        float* output = out[channel];
        int w = writeIndex;

        for (int i = 0; i < numSamples; ++i)
        {
            // Read before output[i] is written, since both may be the same buffer.
            const float x = input[i];
            output[i] = line[w];
            line[w] = x;
            if (++w == delayLength)
                w = 0;
        }
    }

    // From index 2, 5 samples at delay 3 give 7 % 3 = 1, where w stopped too.
    writeIndex = static_cast<int> ((writeIndex + static_cast<long long> (numSamples)) % delayLength);
}
