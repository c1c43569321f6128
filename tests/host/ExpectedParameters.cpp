/*
 * Holds the fixed table of expected parameters and converts between a parameter's own units and
 * the 0 to 1 scale hosts use. Three small builders fill the table, each setting the fields its
 * kind needs, and both conversions branch on that kind. The table is built once, on first use, and
 * handed out by const reference, so references to its rows stay valid for the rest of the run. Row
 * order carries meaning, because the list of defaults is produced by walking the table; lookups go
 * by identifier instead.
 */
#include "ExpectedParameters.h"

#include <gtest/gtest.h>

namespace rq5host
{
namespace
{
// The braces fill ExpectedParameter in declaration order, so its fields can't be reordered without
// changing the three builders. A skew below 1 gives low values more of the travel: 100 on a 20 to
// 20000 range with skew 0.3 sits at (80 / 19980)^0.3, about 0.19.
ExpectedParameter continuous (const char* id, const char* name, float min, float max, float step, float skew, float def)
{
    return { id, name, ParameterKind::continuous, juce::NormalisableRange<float> (min, max, step, skew), def, true, {} };
}

ExpectedParameter toggle (const char* id, const char* name, bool automatable = true)
{
    // Every switch ships switched off.
    return { id, name, ParameterKind::toggle, {}, 0.0f, automatable, {} };
}

// The default is an index into choices, stored as a float like the other kinds' defaults.
// Automation has no default argument here, so each list row must state it.
ExpectedParameter list (const char* id, const char* name, juce::StringArray choices, int defaultIndex, bool automatable)
{
    return { id, name, ParameterKind::list, {}, (float) defaultIndex, automatable, std::move (choices) };
}
} // namespace

float ExpectedParameter::normalise (float value) const
{
    switch (kind)
    {
        // The framework snaps to the step, so a 0.707 default on a 0.01 grid reads as 0.71.
        case ParameterKind::continuous: return range.convertTo0to1 (range.snapToLegalValue (value));
        case ParameterKind::toggle: return value > 0.5f ? 1.0f : 0.0f;
        // Indices are spread evenly with the last one at 1, so index 1 of three choices gives 0.5.
        // A list needs at least two choices, or the divisor is zero.
        case ParameterKind::list: return value / (float) (choices.size() - 1);
    }
    // Reached only if kind holds none of the enumerators. Leaving out a default case lets the
    // compiler warn when a new kind is not handled.
    return 0.0f;
}

float ExpectedParameter::denormalise (float normalised) const
{
    switch (kind)
    {
        // The result is not snapped to the step, unlike the input of normalise, so an arbitrary
        // normalised value can land between two steps.
        case ParameterKind::continuous: return range.convertFrom0to1 (normalised);
        case ParameterKind::toggle: return normalised > 0.5f ? 1.0f : 0.0f;
        // Rounding picks the nearest entry and absorbs float error from the division in normalise:
        // 0.4 with 13 choices gives 4.8, hence index 5.
        case ParameterKind::list: return std::round (normalised * (float) (choices.size() - 1));
    }
    return 0.0f;
}

const std::vector<ExpectedParameter>& expectedParameters()
{
    // Position is the value: with 13 entries the second is 1/12 and the last is 1. Inserting or
    // removing an entry shifts the normalised value of others.
    static const juce::StringArray sources { "Universal", "Vocal", "Dialogue", "Electric Guitar", "Acoustic Guitar", "Bass",
                                             "Drum",      "Piano", "Keys",     "Strings",         "Brass",           "Woodwind",
                                             "Mix" };

    // Identifiers must be unique, since a lookup returns the first match. Several display names
    // are close to each other, so rows are told apart by identifier.
    static const std::vector<ExpectedParameter> table {
        continuous ("calmoAmount", "Noise Amount", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f),
        continuous ("outputGain", "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f),
        toggle ("isLearning", "Learn", false),
        toggle ("nrEnabled", "Noise Enabled"),
        toggle ("eq1En", "EQ Band1 Enable"),
        toggle ("eq1Type", "EQ Band1 Type"),
        continuous ("eq1Freq", "EQ Band1 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 100.0f),
        continuous ("eq1Gain", "EQ Band1 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f),
        continuous ("eq1Q", "EQ Band1 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f),
        toggle ("eq2En", "EQ Band2 Enable"),
        continuous ("eq2Freq", "EQ Band2 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 1000.0f),
        continuous ("eq2Gain", "EQ Band2 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f),
        continuous ("eq2Q", "EQ Band2 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f),
        toggle ("eq3En", "EQ Band3 Enable"),
        continuous ("eq3Freq", "EQ Band3 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 2000.0f),
        continuous ("eq3Gain", "EQ Band3 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f),
        continuous ("eq3Q", "EQ Band3 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f),
        toggle ("eq4En", "EQ Band4 Enable"),
        toggle ("eq4Type", "EQ Band4 Type"),
        continuous ("eq4Freq", "EQ Band4 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 8000.0f),
        continuous ("eq4Gain", "EQ Band4 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f),
        continuous ("eq4Q", "EQ Band4 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f),
        toggle ("resoEnabled", "Resonance Enabled"),
        continuous ("resoAmount", "Resonance Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f),
        continuous ("resoLowFreq", "Resonance Low Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f),
        continuous ("resoHighFreq", "Resonance High Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f),
        toggle ("hostBypass", "Bypass"),
        toggle ("rsOn", "Resonance"),
        continuous ("rsDepth", "Resonance Depth", 0.0f, 24.0f, 0.1f, 1.0f, 12.0f),
        continuous ("rsFocus", "Resonance Focus", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f),
        continuous ("rsSharp", "Resonance Sharpness", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
        continuous ("rsThresh", "Resonance Threshold", 0.0f, 15.0f, 0.1f, 1.0f, 5.0f),
        continuous ("rsAttack", "Resonance Attack", 0.5f, 200.0f, 0.1f, 0.4f, 5.0f),
        continuous ("rsRelease", "Resonance Release", 10.0f, 2000.0f, 1.0f, 0.4f, 80.0f),
        continuous ("rsLow", "Resonance Low", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f),
        continuous ("rsHigh", "Resonance High", 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f),
        continuous ("rsBand1", "Resonance Band 100 Hz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
        continuous ("rsBand2", "Resonance Band 300 Hz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
        continuous ("rsBand3", "Resonance Band 1 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
        continuous ("rsBand4", "Resonance Band 3 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
        continuous ("rsBand5", "Resonance Band 10 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
        list ("rsStereo", "Resonance Stereo", { "Independent", "Link", "M-S" }, 1, true),
        list ("source", "Source", sources, 0, false),
        continuous ("nrFloor", "Noise Floor", -40.0f, -12.0f, 0.5f, 1.0f, -25.0f),
        toggle ("nrAdaptOn", "Adaptive Floor"),
        continuous ("nrAdapt", "Adaptive Floor Offset", -20.0f, 10.0f, 0.5f, 1.0f, -10.0f),
        list ("quality", "Quality", { "Low Latency", "High Quality" }, 1, false),
    };
    return table;
}

const ExpectedParameter& expectedParameter (const juce::String& id)
{
    for (const auto& parameter : expectedParameters())
        if (id == parameter.id)
            return parameter;
    // Marks the test as failed without stopping it. The first row is returned so the caller still
    // holds a valid reference, though any check made with it is meaningless.
    ADD_FAILURE() << "no expected parameter " << id;
    return expectedParameters().front();
}

juce::String vst3ParameterId (const juce::String& id)
{
    // Converting to unsigned before clearing the top bit keeps the result within 0 to 2147483647;
    // a hash of -1 becomes 2147483647. It is returned as decimal text.
    const auto hash = (juce::uint32) id.hashCode() & 0x7fffffffu;
    return juce::String (hash);
}

// Entry i belongs to row i of the table. The first two are 1.0 for an amount at its maximum and
// about 0.5 for a gain of 0 in a range of -24 to 24.
std::vector<float> defaultNormalisedValues()
{
    std::vector<float> values;
    for (const auto& parameter : expectedParameters())
        values.push_back (parameter.defaultNormalised());
    return values;
}
} // namespace rq5host
