/*
 * Looks the parameter values up once at construction, so that each poll is just a pass over stored
 * pointers compared with the previous copy.
 */
#include "editor/EqParamCache.h"

#include "editor/EqBandIds.h"

#include <cstring>

EqParamCache::EqParamCache (juce::AudioProcessorValueTreeState& parameters) : overlay (parameters)
{
    size_t next = 0;
    live[next++] = parameters.getRawParameterValue ("outputGain");
    for (int band = 0; band < EqBandIds::numBands; ++band)
        for (const auto field : { EqBandIds::enabled, EqBandIds::type, EqBandIds::frequency, EqBandIds::q, EqBandIds::gain })
        {
            const juce::String id = EqBandIds::get (field, band);
            live[next++] = id.isEmpty() ? nullptr : parameters.getRawParameterValue (id);
        }
    // One output gain plus 4 bands of 5 values makes 21; a field added above needs numValues
    // raised too.
    jassert (next == live.size());
}

bool EqParamCache::pollChanged() noexcept
{
    // The first poll reports a change even if the values equal the zeros in polled.
    bool changed = ! polledValid;
    for (size_t i = 0; i < live.size(); ++i)
    {
        const float value = live[i] != nullptr ? live[i]->load (std::memory_order_relaxed) : 0.0f;
        // Bit patterns, so a value that is not a number does not count as a change every tick.
        if (std::memcmp (&value, &polled[i], sizeof (float)) != 0)
        {
            polled[i] = value;
            changed = true;
        }
    }
    polledValid = true;
    return changed;
}
