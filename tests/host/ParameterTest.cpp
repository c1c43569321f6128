// The parameters as a host sees them through VST3: order, names, ids, defaults, automation
// flags, value texts and the text parsers.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

using namespace rq5host;

namespace
{
// The id a host stores for automation and mappings.
juce::String hostIdOf (juce::AudioProcessorParameter* parameter)
{
    // The id is declared on the hosted parameter class, not on the base class that getParameters()
    // returns, so a cast is needed. A parameter of another type gives an empty string instead of a
    // null dereference.
    auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}

// Linear search of the expected table. The row number doubles as the host's parameter index, which
// holds only while the plug-in's layout keeps the table's order. An unknown identifier gives -1.
int indexOf (const juce::String& id)
{
    const auto& table = expectedParameters();
    for (size_t i = 0; i < table.size(); ++i)
        if (id == table[i].id)
            return (int) i;
    return -1;
}

// The host parameter at the identifier's place in the layout, checked by its name.
juce::AudioProcessorParameter* hostParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    const int index = indexOf (id);
    const auto& parameters = plugin.getParameters();
    // Covers both an identifier missing from the table (-1) and a host list shorter than the
    // table.
    if (index < 0 || index >= parameters.size())
    {
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded here and the null result lets the calling test stop with its own ASSERT_NE.
        ADD_FAILURE() << "no host parameter for " << id;
        return nullptr;
    }
    auto* parameter = parameters[index];
    // Catches a shifted layout, where the index is valid but belongs to another parameter. The
    // check is not fatal, so the parameter is still returned.
    EXPECT_EQ (parameter->getName (1024), expectedParameter (id).name);
    return parameter;
}

using Vst3Parameters = HostedPlugin;
} // namespace

TEST_F (Vst3Parameters, HostSeesAll47InLayoutOrder)
{
    const auto& expected = expectedParameters();
    // Fatal, like the host-side count below: the loop indexes both lists with the same i and must
    // not run past the shorter one.
    ASSERT_EQ (expected.size(), 47u);

    // A bypass parameter of the plug-in's own and a single program mean the VST3 layer adds
    // no parameters of its own.
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 47);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& row = expected[i];
        auto* parameter = parameters[(int) i];
        // Adds the row's identifier to any failure inside the loop, since the checks themselves
        // only print values.
        SCOPED_TRACE (juce::String (row.id).toStdString());

        EXPECT_EQ (parameter->getName (1024), row.name);
        EXPECT_EQ (parameter->getParameterIndex(), (int) i);
        // Automation lanes and host-side mappings store this id.
        EXPECT_EQ (hostIdOf (parameter), vst3ParameterId (row.id));
        EXPECT_EQ (parameter->isAutomatable(), row.automatable);
        EXPECT_NEAR (parameter->getDefaultValue(), row.defaultNormalised(), 1.0e-6f);
        EXPECT_NEAR (parameter->getValue(), row.defaultNormalised(), 1.0e-6f) << "a fresh instance is not at its defaults";

        // Hosts draw and step a control by these flags. A list must report exactly one step per
        // choice, so adding a choice to the plug-in means adding it to the expected table as well.
        switch (row.kind)
        {
            case ParameterKind::continuous: EXPECT_FALSE (parameter->isDiscrete()); break;
            case ParameterKind::toggle:
                EXPECT_TRUE (parameter->isDiscrete());
                EXPECT_EQ (parameter->getNumSteps(), 2);
                break;
            case ParameterKind::list:
                EXPECT_TRUE (parameter->isDiscrete());
                EXPECT_EQ (parameter->getNumSteps(), row.choices.size());
                break;
        }
    }
}

TEST_F (Vst3Parameters, BypassIsTheHostsBypassParameter)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Compares pointers, not names: the parameter the host singles out as bypass must be the very
    // object at the layout position, not a second one with the same name.
    EXPECT_EQ (bypass, plugin->getParameters()[indexOf ("hostBypass")]);
    EXPECT_EQ (bypass->getName (1024), "Bypass");
    EXPECT_EQ (hostIdOf (bypass), vst3ParameterId ("hostBypass"));
    EXPECT_TRUE (bypass->isAutomatable());
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

TEST_F (Vst3Parameters, ListsShowAndParseTheirChoices)
{
    for (const auto& row : expectedParameters())
    {
        if (row.kind != ParameterKind::list)
            continue;
        SCOPED_TRACE (row.id);
        auto* parameter = hostParameter (*plugin, row.id);
        ASSERT_NE (parameter, nullptr);

        for (int index = 0; index < row.choices.size(); ++index)
        {
            // Both directions go through the normalised value: the choice's index is normalised,
            // shown as text, and the text must parse back to the same normalised position.
            const float normalised = row.normalise ((float) index);
            EXPECT_EQ (parameter->getText (normalised, 1024), row.choices[index]);
            EXPECT_NEAR (parameter->getValueForText (row.choices[index]), normalised, 1.0e-6f);
        }
        // Nothing has been set on this instance, so the current text must be that of the default.
        // For a list, defaultValue is the index of the choice.
        EXPECT_EQ (parameter->getCurrentValueAsText(), row.choices[(int) row.defaultValue]);
    }
}

//==============================================================================
struct TextCase
{
    const char* id;
    // In the parameter's own units (dB, %, ms or Hz), not normalised; the test normalises it
    // through the expected row.
    float value;
    // The exact text, including the space and the unit. It is also fed back to the parser.
    const char* text;
};

class Vst3ValueTexts : public HostedPluginWithParam<TextCase>
{};

TEST_P (Vst3ValueTexts, ShowsTheValueAndReadsItBack)
{
    const auto& textCase = GetParam();
    auto* parameter = hostParameter (*plugin, textCase.id);
    ASSERT_NE (parameter, nullptr);
    const auto& row = expectedParameter (textCase.id);

    EXPECT_EQ (parameter->getText (row.normalise (textCase.value), 1024), textCase.text);

    // Reading a shown text back gives the value again (the leading number, "k" for kHz).
    const float parsed = row.denormalise (parameter->getValueForText (textCase.text));
    // Half a step is the allowed rounding loss, so a new row needs a value its text can hold. For
    // example, 1234 Hz would show as "1.23 kHz" and read back as 1230, which is 4 Hz off and
    // passes only with a step of 8 Hz or more.
    EXPECT_NEAR (parsed, textCase.value, row.range.interval * 0.5f);
}

// Identifiers repeat in the table, so the running index is appended to keep the test names unique:
// the first rows become nrFloor_0, nrFloor_1, nrFloor_2 and outputGain_3. Inserting a row
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P (
    Table, Vst3ValueTexts,
    ::testing::Values (
        // dB: one decimal place.
        TextCase { "nrFloor", -25.0f, "-25.0 dB" }, TextCase { "nrFloor", -40.0f, "-40.0 dB" },
        TextCase { "nrFloor", -12.5f, "-12.5 dB" }, TextCase { "outputGain", 0.0f, "0.0 dB" },
        TextCase { "outputGain", -24.0f, "-24.0 dB" }, TextCase { "outputGain", 6.3f, "6.3 dB" },
        TextCase { "rsDepth", 12.0f, "12.0 dB" }, TextCase { "rsThresh", 5.0f, "5.0 dB" },
        TextCase { "nrAdapt", -10.0f, "-10.0 dB" }, TextCase { "nrAdapt", 10.0f, "10.0 dB" },
        // percent: whole numbers.
        TextCase { "rsFocus", 50.0f, "50 %" }, TextCase { "rsFocus", 100.0f, "100 %" }, TextCase { "rsSharp", -100.0f, "-100 %" },
        TextCase { "rsSharp", 37.0f, "37 %" }, TextCase { "rsBand3", 0.0f, "0 %" },
        // milliseconds: one decimal below 10, none from 10 on.
        TextCase { "rsAttack", 5.0f, "5.0 ms" }, TextCase { "rsAttack", 0.5f, "0.5 ms" }, TextCase { "rsAttack", 9.9f, "9.9 ms" },
        TextCase { "rsAttack", 10.0f, "10 ms" }, TextCase { "rsAttack", 200.0f, "200 ms" },
        TextCase { "rsRelease", 80.0f, "80 ms" }, TextCase { "rsRelease", 2000.0f, "2000 ms" },
        // frequency: whole Hz below 1 kHz, kHz with two decimals from 1 kHz on.
        TextCase { "rsLow", 200.0f, "200 Hz" }, TextCase { "rsHigh", 8000.0f, "8.00 kHz" },
        TextCase { "rsLow", 999.0f, "999 Hz" }, TextCase { "rsLow", 1000.0f, "1.00 kHz" }, TextCase { "rsHigh", 20.0f, "20 Hz" },
        TextCase { "rsHigh", 20000.0f, "20.00 kHz" }, TextCase { "resoLowFreq", 200.0f, "200 Hz" },
        TextCase { "resoHighFreq", 8000.0f, "8.00 kHz" }, TextCase { "resoHighFreq", 1500.0f, "1.50 kHz" }),
    [] (const ::testing::TestParamInfo<TextCase>& info)
    { return std::string (info.param.id) + "_" + std::to_string (info.index); });

//==============================================================================
struct TypedCase
{
    const char* id;
    // Free text as a user might enter it, which need not match what the plug-in would show.
    const char* typed;
    float value;
};

class Vst3TypedFrequencies : public HostedPluginWithParam<TypedCase>
{};

TEST_P (Vst3TypedFrequencies, AreReadWithTheirUnit)
{
    const auto& typedCase = GetParam();
    auto* parameter = hostParameter (*plugin, typedCase.id);
    ASSERT_NE (parameter, nullptr);

    // The parser answers with a normalised value, so it is converted back to Hz before comparing.
    // If the "k" in "2k" were dropped, the result would be near 2 Hz or the range's lower end, far
    // from 2000.
    const float parsed = expectedParameter (typedCase.id).denormalise (parameter->getValueForText (typedCase.typed));
    EXPECT_NEAR (parsed, typedCase.value, 0.5f) << "typed \"" << typedCase.typed << "\"";
}

// The rows cover the unit with and without a space, with and without "Hz", a capital K between
// stray spaces, and a bare number, which counts as Hz.
INSTANTIATE_TEST_SUITE_P (Table, Vst3TypedFrequencies,
                          ::testing::Values (TypedCase { "rsHigh", "2k", 2000.0f }, TypedCase { "rsHigh", "1.5 kHz", 1500.0f },
                                             TypedCase { "rsLow", "1.5k", 1500.0f }, TypedCase { "rsLow", "200 Hz", 200.0f },
                                             TypedCase { "resoLowFreq", "  3K ", 3000.0f },
                                             TypedCase { "resoHighFreq", "440", 440.0f }),
                          [] (const ::testing::TestParamInfo<TypedCase>& info)
                          { return std::string (info.param.id) + "_" + std::to_string (info.index); });
