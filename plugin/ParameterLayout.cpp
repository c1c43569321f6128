/*
 * Builds the host's parameter layout by walking the parameter table once and turning each row into
 * a JUCE float, bool or choice parameter. The row's kind picks the builder, and the row's traits
 * supply range, default, text rule, choice list and automation flag. Choice lists live in
 * functions that are also public, so other code can show the same names in the same order.
 */
#include "plugin/ParameterLayout.h"

#include "plugin/ParameterTable.h"
#include "plugin/ParameterText.h"

namespace ParameterLayout
{
namespace
{
// JUCE sorts Audio Unit parameters by this hint first, so a parameter given a higher one comes
// after those with a lower one.
constexpr int versionHint = 1;

using ParameterTable::Text;
using TextFunction = std::function<juce::String (float)>;

// A maximum length of zero or less means no limit. With a limit of 4, "12.0 dB" becomes "12.0".
juce::String limited (juce::String text, int maximumLength)
{
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

// The automation flag is not passed on here, because floating() in the table fixes it to true for
// these rows.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const ParameterTable::Row& row)
{
    const auto& traits = row.traits;
    auto attributes = juce::AudioParameterFloatAttributes();

    // Stays empty for the framework rule, which leaves JUCE's own number text in place.
    TextFunction format;
    switch (traits.text)
    {
        case Text::decibels: format = ParameterText::decibels; break;
        case Text::percent: format = ParameterText::percent; break;
        case Text::milliseconds: format = ParameterText::milliseconds; break;
        case Text::frequency: format = ParameterText::frequency; break;
        case Text::framework: break;
    }

    if (format)
        attributes = attributes.withStringFromValueFunction ([format] (float value, int maximumLength)
                                                             { return limited (format (value), maximumLength); });

    // Frequencies also need their own parser, since their text can be in kHz: "1.50 kHz" has to
    // come back as 1500, not 1.5.
    if (traits.text == Text::frequency)
        attributes = attributes.withValueFromStringFunction ([] (const juce::String& typed)
                                                             { return ParameterText::parseFrequency (typed); });

    // A skew below 1 gives the low end more of the travel. With 20 to 20000 and skew 0.3, the
    // halfway position is about 2002 Hz instead of 10010.
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { row.id, versionHint }, row.name,
        juce::NormalisableRange<float> (traits.min, traits.max, traits.step, traits.skew), traits.defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const ParameterTable::Row& row)
{
    // The table keeps defaults as floats, so 0 becomes false and 1 becomes true.
    return std::make_unique<juce::AudioParameterBool> (
        juce::ParameterID { row.id, versionHint }, row.name, row.traits.defaultValue > 0.5f,
        juce::AudioParameterBoolAttributes().withAutomatable (row.traits.automatable));
}

const juce::StringArray& choiceNames (ParameterTable::Choices list)
{
    switch (list)
    {
        case ParameterTable::Choices::stereoModes: return stereoModeNames();
        case ParameterTable::Choices::sources: return sourceNames();
        case ParameterTable::Choices::qualities: return qualityNames();
        case ParameterTable::Choices::none: break;
    }
    // Static because the function returns a reference, which must stay valid after the call.
    static const juce::StringArray none;
    return none;
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const ParameterTable::Row& row)
{
    // The default is an index into the list: 1 selects "Link" for the stereo mode and "High
    // Quality" for the quality.
    return std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { row.id, versionHint }, row.name, choiceNames (row.traits.choices), (int) row.traits.defaultValue,
        juce::AudioParameterChoiceAttributes().withAutomatable (row.traits.automatable));
}
} // namespace

const juce::StringArray& stereoModeNames()
{
    static const juce::StringArray names { "Independent", "Link", "M-S" };
    return names;
}

const juce::StringArray& sourceNames()
{
    // New names can only go at the end: "Mix" is stored as 12, and an entry put before it would
    // make old projects select something else.
    static const juce::StringArray names { "Universal", "Vocal", "Dialogue", "Electric Guitar", "Acoustic Guitar", "Bass", "Drum",
                                           "Piano",     "Keys",  "Strings",  "Brass",           "Woodwind",        "Mix" };
    return names;
}

const juce::StringArray& qualityNames()
{
    static const juce::StringArray names { "Low Latency", "High Quality" };
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout create()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Adding in row order makes a parameter's position in the layout equal to its
    // ParameterIds::Index value. The layout takes ownership of each parameter.
    for (const auto& row : ParameterTable::rows)
    {
        switch (row.traits.kind)
        {
            case ParameterTable::Kind::floating: layout.add (makeFloat (row)); break;
            case ParameterTable::Kind::toggle: layout.add (makeBool (row)); break;
            case ParameterTable::Kind::choice: layout.add (makeChoice (row)); break;
        }
    }

    return layout;
}
} // namespace ParameterLayout
