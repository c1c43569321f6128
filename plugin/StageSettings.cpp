#include "plugin/StageSettings.h"

#include <cmath>

ParameterReader::ParameterReader (juce::AudioProcessorValueTreeState& parameters)
{
    for (int i = 0; i < ParameterIds::count; ++i)
    {
        values[(std::size_t) i] = parameters.getRawParameterValue (ParameterIds::all[i]);
        jassert (values[(std::size_t) i] != nullptr);
    }
}

EngineStageSettings EngineStageSettings::read (const ParameterReader& p) noexcept
{
    using Index = ParameterIds::Index;
    EngineStageSettings s;

    s.amount = p[Index::calmoAmount];
    s.noiseReductionOn = p.isOn (Index::nrEnabled);
    s.floor = { p[Index::nrFloor], p.isOn (Index::nrAdaptOn), p[Index::nrAdapt] };

    s.legacyResonanceAmount = p[Index::resoAmount];
    s.legacyResonance.enabled = p.isOn (Index::resoEnabled);
    s.legacyResonance.amount = s.legacyResonanceAmount;
    s.legacyResonance.lowHz = p[Index::resoLowFreq];
    s.legacyResonance.highHz = p[Index::resoHighFreq];

    auto& r = s.resonance;
    r.on = p.isOn (Index::rsOn);
    r.depthDb = p[Index::rsDepth];
    r.focusPercent = p[Index::rsFocus];
    r.sharpnessPercent = p[Index::rsSharp];
    r.thresholdDb = p[Index::rsThresh];
    r.attackMs = p[Index::rsAttack];
    r.releaseMs = p[Index::rsRelease];
    r.lowHz = p[Index::rsLow];
    r.highHz = p[Index::rsHigh];
    const Index bands[] = { Index::rsBand1, Index::rsBand2, Index::rsBand3, Index::rsBand4, Index::rsBand5 };
    for (int i = 0; i < 5; ++i)
        r.bandPercent[i] = p[bands[i]];
    r.stereoMode = juce::roundToInt (p[Index::rsStereo]);
    return s;
}

OutputStageSettings OutputStageSettings::read (const ParameterReader& p) noexcept
{
    return { p[ParameterIds::Index::outputGain] };
}
