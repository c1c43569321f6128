#pragma once

// The parameter set RQ-5 promises its hosts and their projects: identifiers, display names,
// kinds, ranges, defaults and automation flags, in the order hosts list them. Projects and
// automation lanes depend on every detail of it, so it is written out by hand from the
// published parameter list and never taken from the plug-in's code. The unit tests hold the
// processor to it, the host tests the built VST3 and LV2 bundles; both include this one table.
// Plain data only: the host tests build against their own JUCE and none of the plug-in's code.

#include <array>
#include <cstring>

namespace parameter_contract
{
enum class Kind
{
    continuous,
    toggle,
    list
};

struct Choices
{
    const char* const* names = nullptr;
    int count = 0;
};

struct Parameter
{
    const char* id;
    const char* name;
    Kind kind;
    float min, max, step, skew; // continuous only
    float defaultValue;         // in the parameter's units; a list's index; a toggle's 0 or 1
    bool automatable;
    Choices choices; // list only, in stored order (projects keep the index)
};

inline constexpr const char* stereoModes[] = { "Independent", "Link", "M-S" };
inline constexpr const char* sources[] = { "Universal", "Vocal", "Dialogue", "Electric Guitar", "Acoustic Guitar", "Bass", "Drum",
                                           "Piano",     "Keys",  "Strings",  "Brass",           "Woodwind",        "Mix" };
inline constexpr const char* qualities[] = { "Low Latency", "High Quality" };

namespace detail
{
constexpr Parameter continuous (const char* id, const char* name, float min, float max, float step, float skew, float def)
{
    return { id, name, Kind::continuous, min, max, step, skew, def, true, {} };
}

// Every switch ships switched off.
constexpr Parameter toggle (const char* id, const char* name, bool automatable = true)
{
    return { id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, automatable, {} };
}

template <int count>
constexpr Parameter list (const char* id, const char* name, const char* const (&names)[count], int def, bool automatable)
{
    return { id, name, Kind::list, 0.0f, (float) (count - 1), 1.0f, 1.0f, (float) def, automatable, { names, count } };
}
} // namespace detail

// All 47, in layout order.
inline constexpr std::array<Parameter, 47> parameters { {
    detail::continuous ("calmoAmount", "Noise Amount", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f),
    detail::continuous ("outputGain", "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f),
    detail::toggle ("isLearning", "Learn", false),
    detail::toggle ("nrEnabled", "Noise Enabled"),
    detail::toggle ("eq1En", "EQ Band1 Enable"),
    detail::toggle ("eq1Type", "EQ Band1 Type"),
    detail::continuous ("eq1Freq", "EQ Band1 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 100.0f),
    detail::continuous ("eq1Gain", "EQ Band1 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f),
    detail::continuous ("eq1Q", "EQ Band1 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f),
    detail::toggle ("eq2En", "EQ Band2 Enable"),
    detail::continuous ("eq2Freq", "EQ Band2 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 1000.0f),
    detail::continuous ("eq2Gain", "EQ Band2 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f),
    detail::continuous ("eq2Q", "EQ Band2 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f),
    detail::toggle ("eq3En", "EQ Band3 Enable"),
    detail::continuous ("eq3Freq", "EQ Band3 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 2000.0f),
    detail::continuous ("eq3Gain", "EQ Band3 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f),
    detail::continuous ("eq3Q", "EQ Band3 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f),
    detail::toggle ("eq4En", "EQ Band4 Enable"),
    detail::toggle ("eq4Type", "EQ Band4 Type"),
    detail::continuous ("eq4Freq", "EQ Band4 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 8000.0f),
    detail::continuous ("eq4Gain", "EQ Band4 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f),
    detail::continuous ("eq4Q", "EQ Band4 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f),
    detail::toggle ("resoEnabled", "Resonance Enabled"),
    detail::continuous ("resoAmount", "Resonance Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f),
    detail::continuous ("resoLowFreq", "Resonance Low Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f),
    detail::continuous ("resoHighFreq", "Resonance High Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f),
    detail::toggle ("hostBypass", "Bypass"),
    detail::toggle ("rsOn", "Resonance"),
    detail::continuous ("rsDepth", "Resonance Depth", 0.0f, 24.0f, 0.1f, 1.0f, 12.0f),
    detail::continuous ("rsFocus", "Resonance Focus", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f),
    detail::continuous ("rsSharp", "Resonance Sharpness", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
    detail::continuous ("rsThresh", "Resonance Threshold", 0.0f, 15.0f, 0.1f, 1.0f, 5.0f),
    detail::continuous ("rsAttack", "Resonance Attack", 0.5f, 200.0f, 0.1f, 0.4f, 5.0f),
    detail::continuous ("rsRelease", "Resonance Release", 10.0f, 2000.0f, 1.0f, 0.4f, 80.0f),
    detail::continuous ("rsLow", "Resonance Low", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f),
    detail::continuous ("rsHigh", "Resonance High", 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f),
    detail::continuous ("rsBand1", "Resonance Band 100 Hz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
    detail::continuous ("rsBand2", "Resonance Band 300 Hz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
    detail::continuous ("rsBand3", "Resonance Band 1 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
    detail::continuous ("rsBand4", "Resonance Band 3 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
    detail::continuous ("rsBand5", "Resonance Band 10 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f),
    detail::list ("rsStereo", "Resonance Stereo", stereoModes, 1, true),
    detail::list ("source", "Source", sources, 0, false),
    detail::continuous ("nrFloor", "Noise Floor", -40.0f, -12.0f, 0.5f, 1.0f, -25.0f),
    detail::toggle ("nrAdaptOn", "Adaptive Floor"),
    detail::continuous ("nrAdapt", "Adaptive Floor Offset", -20.0f, 10.0f, 0.5f, 1.0f, -10.0f),
    detail::list ("quality", "Quality", qualities, 1, false),
} };

// The row of `id`, or nullptr for an identifier the set does not have.
inline const Parameter* find (const char* id)
{
    for (const auto& parameter : parameters)
        if (std::strcmp (parameter.id, id) == 0)
            return &parameter;
    return nullptr;
}
} // namespace parameter_contract
