#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// What a learn or an engine switch replaces as a whole: the unit of undo for both.
struct EngineSnapshot
{
    int dspVersion = 2;
    juce::int64 profileGeneration = 1;
    bool rsCarried = false;
    std::shared_ptr<const juce::XmlElement> profiles[2]; // "NoiseProfile" per channel, either may be absent

    bool sameEngineStateAs (const EngineSnapshot& other) const
    {
        if (dspVersion != other.dspVersion)
            return false;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* a = profiles[channel].get();
            const auto* b = other.profiles[channel].get();
            if ((a == nullptr) != (b == nullptr) || (a != nullptr && ! a->isEquivalentTo (b, false)))
                return false;
        }
        return true;
    }
};
