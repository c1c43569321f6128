/*
 * Builds one table from the shared contract rows on first use; lookups and default values then
 * read that same table. Each row's kind decides which fields are filled and which conversion
 * applies, so normalise and denormalise must stay paired for each kind. Table order follows the
 * contract array, and the list of defaults relies on it.
 */
#include "ExpectedParameters.h"

#include "support/ParameterContract.h"

#include <gtest/gtest.h>

namespace rq5host
{
namespace
{
ExpectedParameter fromContract (const parameter_contract::Parameter& row)
{
    using parameter_contract::Kind;
    switch (row.kind)
    {
        case Kind::continuous:
            return { row.id,
                     row.name,
                     ParameterKind::continuous,
                     juce::NormalisableRange<float> (row.min, row.max, row.step, row.skew),
                     row.defaultValue,
                     row.automatable,
                     {} };
        case Kind::toggle: return { row.id, row.name, ParameterKind::toggle, {}, row.defaultValue, row.automatable, {} };
        // Leaves the switch for the return below, which fills the choices and keeps the default
        // range.
        case Kind::list: break;
    }
    return { row.id,
             row.name,
             ParameterKind::list,
             {},
             row.defaultValue,
             row.automatable,
             juce::StringArray (row.choices.names, row.choices.count) };
}
} // namespace

float ExpectedParameter::normalise (float value) const
{
    switch (kind)
    {
        // The framework snaps to the step, so a 0.707 default on a 0.01 grid reads as 0.71.
        case ParameterKind::continuous: return range.convertTo0to1 (range.snapToLegalValue (value));
        case ParameterKind::toggle: return value > 0.5f ? 1.0f : 0.0f;
        // Five choices put index 2 at 2 / 4 = 0.5; the divisor requires at least two choices.
        case ParameterKind::list: return value / (float) (choices.size() - 1);
    }
    return 0.0f;
}

float ExpectedParameter::denormalise (float normalised) const
{
    switch (kind)
    {
        // Not snapped to the step, unlike normalise, so a value between steps stays visible to the
        // caller.
        case ParameterKind::continuous: return range.convertFrom0to1 (normalised);
        case ParameterKind::toggle: return normalised > 0.5f ? 1.0f : 0.0f;
        // Rounding absorbs float error: with four choices, 0.34 gives 1.02 and so index 1.
        case ParameterKind::list: return std::round (normalised * (float) (choices.size() - 1));
    }
    return 0.0f;
}

const std::vector<ExpectedParameter>& expectedParameters()
{
    // Initialised once and kept until exit, so references to its rows stay valid across calls.
    static const std::vector<ExpectedParameter> table = []
    {
        std::vector<ExpectedParameter> rows;
        for (const auto& row : parameter_contract::parameters)
            rows.push_back (fromContract (row));
        return rows;
    }();
    return table;
}

const ExpectedParameter& expectedParameter (const juce::String& id)
{
    for (const auto& parameter : expectedParameters())
        if (id == parameter.id)
            return parameter;
    // Marks the test failed without stopping it; the first row is returned only because a
    // reference needs a target.
    ADD_FAILURE() << "no expected parameter " << id;
    return expectedParameters().front();
}

juce::String vst3ParameterId (const juce::String& id)
{
    // Clearing the top bit maps a hash of -1 to 2147483647.
    const auto hash = (juce::uint32) id.hashCode() & 0x7fffffffu;
    return juce::String (hash);
}

std::vector<float> defaultNormalisedValues()
{
    std::vector<float> values;
    for (const auto& parameter : expectedParameters())
        values.push_back (parameter.defaultNormalised());
    return values;
}
} // namespace rq5host
