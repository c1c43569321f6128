/*
 * Copies raw parameter values into plain settings records, one for each processing stage.
 * ParameterReader looks up the parameters by ID once, and the read functions then only load
 * through the cached pointers. Each value is a separate load, so a record read during a parameter
 * change can mix old and new values.
 */
#include "plugin/StageSettings.h"

#include "plugin/EngineStageSettings.h"

#include <cmath>

ParameterReader::ParameterReader (juce::AudioProcessorValueTreeState& parameters)
{
    for (int i = 0; i < ParameterIds::count; ++i)
    {
        // Entry i of ParameterIds::all must name the parameter of Index value i, since operator[]
        // uses the Index as position. Each ID must exist in the tree, as the pointer is later
        // dereferenced without a check.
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
    // Listing the bands by name avoids relying on their Index values being consecutive.
    const Index bands[] = { Index::rsBand1, Index::rsBand2, Index::rsBand3, Index::rsBand4, Index::rsBand5 };
    for (int i = 0; i < 5; ++i)
        r.bandPercent[i] = p[bands[i]];
    // The mode is held as a float; rounding turns 0.9999 into 1, where truncation would give 0.
    r.stereoMode = juce::roundToInt (p[Index::rsStereo]);
    return s;
}

namespace
{
EqualiserSettings::Band readBand (const ParameterReader& p, ParameterIds::Index enabled, EqualiserSettings::Shape shape,
                                  ParameterIds::Index frequency, ParameterIds::Index gain, ParameterIds::Index q) noexcept
{
    // The order must match the members of Band, because this is aggregate initialisation.
    return { p.isOn (enabled), shape, p[frequency], p[gain], p[q] };
}
} // namespace

EqualiserSettings EqualiserSettings::read (const ParameterReader& p) noexcept
{
    using Index = ParameterIds::Index;
    // The type switch counts as on above 0.5, so 0 gives a high-pass and 1 a peak.
    const Shape first = p.isOn (Index::eq1Type) ? Shape::peak : Shape::highPass;
    const Shape last = p.isOn (Index::eq4Type) ? Shape::peak : Shape::lowPass;

    EqualiserSettings s;
    s.bands[0] = readBand (p, Index::eq1En, first, Index::eq1Freq, Index::eq1Gain, Index::eq1Q);
    s.bands[1] = readBand (p, Index::eq2En, Shape::peak, Index::eq2Freq, Index::eq2Gain, Index::eq2Q);
    s.bands[2] = readBand (p, Index::eq3En, Shape::peak, Index::eq3Freq, Index::eq3Gain, Index::eq3Q);
    s.bands[3] = readBand (p, Index::eq4En, last, Index::eq4Freq, Index::eq4Gain, Index::eq4Q);
    return s;
}

OutputStageSettings OutputStageSettings::read (const ParameterReader& p) noexcept
{
    return { p[ParameterIds::Index::outputGain] };
}
