/*
 * Checks the parameters as a host sees them against a table of expected values: order, names,
 * ranges, defaults, choice lists and the text shown or typed for a value. The tests built on the
 * shared fixture each get a new processor, so current values are still the defaults until a test
 * changes them. Two further fixtures derive from it and run once per table row, one turning values
 * into text and the other turning typed text into values. The table's order matters, because
 * hosted parameters are matched to it by index.
 */
#include "plugin/CalmoraAudioProcessor.h"
#include "plugin/ParameterText.h"
#include "support/ParameterContract.h"

#include <gtest/gtest.h>

namespace
{
using parameter_contract::Kind;

class ParameterLayoutTest : public ::testing::Test
{
protected:
    // Throws on an unknown ID, so a mistyped name fails the test with a message instead of
    // dereferencing null. The reference stays valid as long as the fixture's processor.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.getParameterTree().getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    CalmoraAudioProcessor processor;
};
} // namespace

TEST_F (ParameterLayoutTest, HostSeesTheParametersInPublishedOrderWithNamesRangesDefaultsAndFlags)
{
    const auto& hosted = processor.getParameters();
    // The loop below indexes the table with the host's count, so a mismatch has to stop the test
    // here.
    ASSERT_EQ (hosted.size(), (int) parameter_contract::parameters.size());

    for (int i = 0; i < hosted.size(); ++i)
    {
        const auto& expected = parameter_contract::parameters[(size_t) i];
        SCOPED_TRACE (expected.id);

        // The host's list holds the base parameter type; ranges and IDs need the ranged one.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hosted[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->isAutomatable(), expected.automatable);

        const auto& range = p->getNormalisableRange();
        switch (expected.kind)
        {
            case Kind::continuous:
                // Asserted, not just expected, because range details mean nothing for a parameter
                // of another type.
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                EXPECT_FLOAT_EQ (range.start, expected.min);
                EXPECT_FLOAT_EQ (range.end, expected.max);
                EXPECT_FLOAT_EQ (range.interval, expected.step);
                EXPECT_FLOAT_EQ (range.skew, expected.skew);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            case Kind::toggle: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            case Kind::list:
                ASSERT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr);
                EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (p)->choices,
                           juce::StringArray (expected.choices.names, expected.choices.count));
                break;
        }

        // The framework snaps values to the step, so a default off the grid (Q 0.707 with
        // step 0.01) reads as its nearest step (0.71), on the host side and the audio side.
        const float snapTolerance = expected.kind == Kind::continuous ? expected.step / 2 : 1e-4f;
        // For a default of 0.707 with step 0.01 the tolerance is 0.005, and the snapped 0.71 is
        // only 0.003 away.
        EXPECT_NEAR (processor.getParameterTree().getRawParameterValue (expected.id)->load(), expected.defaultValue,
                     snapTolerance);
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), expected.defaultValue, snapTolerance);
    }
}

TEST_F (ParameterLayoutTest, ChoiceListsKeepTheirStoredOrder)
{
    // Casting to a reference throws if the parameter is not a choice, so no null check is needed.
    auto choices = [this] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (parameter (id)).choices; };

    // A choice is stored as its index, so reordering a list would change what existing projects
    // select.
    EXPECT_EQ (choices ("rsStereo"),
               juce::StringArray (parameter_contract::stereoModes, (int) std::size (parameter_contract::stereoModes)));
    EXPECT_EQ (choices ("source"),
               juce::StringArray (parameter_contract::sources, (int) std::size (parameter_contract::sources)));
    EXPECT_EQ (choices ("quality"),
               juce::StringArray (parameter_contract::qualities, (int) std::size (parameter_contract::qualities)));

    EXPECT_EQ (parameter ("rsStereo").getCurrentValueAsText(), "Link");
    EXPECT_EQ (parameter ("source").getCurrentValueAsText(), "Universal");
    EXPECT_EQ (parameter ("quality").getCurrentValueAsText(), "High Quality");
}

TEST_F (ParameterLayoutTest, HostBypassIsTheBypassParameter)
{
    // Compares addresses: the host must get the very parameter in the tree, not another with the
    // same name.
    EXPECT_EQ (processor.getBypassParameter(), &parameter ("hostBypass"));
}

struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

class ParameterTextTest : public ParameterLayoutTest, public ::testing::WithParamInterface<TextCase>
{};

TEST_P (ParameterTextTest, ValueReadsAsDesigned)
{
    const auto& c = GetParam();
    auto& p = parameter (c.id);
    // getText takes a normalised value, so the plain one from the table is converted first.
    EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 0), juce::String (c.text));
}

// Some rows sit on both sides of a format change: 9.9 ms keeps a decimal while 10 ms drops it, and
// 999 Hz turns into 1.00 kHz one step later. For choices the value is the index, so 2 reads as
// M-S.
INSTANTIATE_TEST_SUITE_P (Texts, ParameterTextTest,
                          ::testing::Values (TextCase { "nrFloor", -25.0f, "-25.0 dB" },
                                             TextCase { "outputGain", 6.5f, "6.5 dB" }, TextCase { "rsDepth", 12.0f, "12.0 dB" },
                                             TextCase { "rsFocus", 50.0f, "50 %" }, TextCase { "rsSharp", -37.0f, "-37 %" },
                                             TextCase { "rsAttack", 5.0f, "5.0 ms" }, TextCase { "rsAttack", 9.9f, "9.9 ms" },
                                             TextCase { "rsRelease", 80.0f, "80 ms" }, TextCase { "rsAttack", 10.0f, "10 ms" },
                                             TextCase { "rsLow", 999.0f, "999 Hz" }, TextCase { "rsLow", 1000.0f, "1.00 kHz" },
                                             TextCase { "resoHighFreq", 8000.0f, "8.00 kHz" },
                                             TextCase { "resoLowFreq", 200.0f, "200 Hz" },
                                             TextCase { "quality", 0.0f, "Low Latency" }, TextCase { "rsStereo", 2.0f, "M-S" }));

struct TypedFrequency
{
    const char* typed;
    float value;
};

class FrequencyParserTest : public ParameterLayoutTest, public ::testing::WithParamInterface<TypedFrequency>
{};

TEST_P (FrequencyParserTest, TypedTextSetsTheFrequency)
{
    // Each typed text is tried on all four frequency parameters, and the ID in the message tells
    // which one failed.
    for (auto* id : { "rsHigh", "rsLow", "resoLowFreq", "resoHighFreq" })
    {
        auto& p = parameter (id);
        // The parser returns a normalised value, which is converted back to hertz before
        // comparing; half a hertz allows for rounding on the way.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (GetParam().typed)), GetParam().value, 0.5f) << id;
    }
}

// Covers both cases of the k, a unit with or without a space before it, stray spaces around the
// text, and a bare number taken as hertz.
INSTANTIATE_TEST_SUITE_P (Typed, FrequencyParserTest,
                          ::testing::Values (TypedFrequency { "2k", 2000.0f }, TypedFrequency { "1.5 kHz", 1500.0f },
                                             TypedFrequency { "  1.5K ", 1500.0f }, TypedFrequency { "200 Hz", 200.0f },
                                             TypedFrequency { "440", 440.0f }));

TEST (ParameterText, OnlyFrequencyParametersKiloMultiply)
{
    // Other parameters use the framework's parser: "2k" in a dB field is just 2.
    CalmoraAudioProcessor processor;
    auto* gain = processor.getParameterTree().getParameter ("outputGain");
    EXPECT_NEAR (gain->convertFrom0to1 (gain->getValueForText ("2k")), 2.0f, 0.05f);
}
