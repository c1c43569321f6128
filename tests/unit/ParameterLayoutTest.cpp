/*
 * Pins the processor's parameters as hosts see them: order, names, ranges, defaults, flags, choice
 * texts and the conversion between text and value. A table holds the expected layout, and one test
 * walks the hosted list beside it by index. Tests built on the fixture get a new processor each
 * and look parameters up by ID, so values they read without setting them are the defaults.
 */
#include "plugin/CalmoraAudioProcessor.h"
#include "plugin/ParameterText.h"

#include <gtest/gtest.h>

namespace
{
// Selects which JUCE parameter class is expected and which columns of the table are checked.
enum class Kind
{
    floating,
    toggle,
    list
};

struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    // Checked in full for floating parameters. For a list only max is compared, as the last index,
    // and for a toggle none of the four is.
    float min, max, step, skew;
    float defaultValue; // in the parameter's own units (index for lists, 0/1 for switches)
    bool automatable;
};

// The published parameter set, in the order hosts list it.
const ExpectedParameter expectedParameters[] = {
    { "calmoAmount", "Noise Amount", Kind::floating, 0, 1, 0.01f, 1, 1.0f, true },
    { "outputGain", "Output Gain", Kind::floating, -24, 24, 0.1f, 1, 0.0f, true },
    { "isLearning", "Learn", Kind::toggle, 0, 1, 1, 1, 0, false },
    { "nrEnabled", "Noise Enabled", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "eq1En", "EQ Band1 Enable", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "eq1Type", "EQ Band1 Type", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "eq1Freq", "EQ Band1 Freq", Kind::floating, 20, 20000, 0.1f, 0.3f, 100, true },
    { "eq1Gain", "EQ Band1 Gain", Kind::floating, -18, 18, 0.1f, 1, 0, true },
    { "eq1Q", "EQ Band1 Q", Kind::floating, 0.1f, 10, 0.01f, 0.35f, 0.707f, true },
    { "eq2En", "EQ Band2 Enable", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "eq2Freq", "EQ Band2 Freq", Kind::floating, 20, 20000, 0.1f, 0.3f, 1000, true },
    { "eq2Gain", "EQ Band2 Gain", Kind::floating, -18, 18, 0.1f, 1, 0, true },
    { "eq2Q", "EQ Band2 Q", Kind::floating, 0.1f, 10, 0.01f, 0.35f, 1.0f, true },
    { "eq3En", "EQ Band3 Enable", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "eq3Freq", "EQ Band3 Freq", Kind::floating, 20, 20000, 0.1f, 0.3f, 2000, true },
    { "eq3Gain", "EQ Band3 Gain", Kind::floating, -18, 18, 0.1f, 1, 0, true },
    { "eq3Q", "EQ Band3 Q", Kind::floating, 0.1f, 10, 0.01f, 0.35f, 1.0f, true },
    { "eq4En", "EQ Band4 Enable", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "eq4Type", "EQ Band4 Type", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "eq4Freq", "EQ Band4 Freq", Kind::floating, 20, 20000, 0.1f, 0.3f, 8000, true },
    { "eq4Gain", "EQ Band4 Gain", Kind::floating, -18, 18, 0.1f, 1, 0, true },
    { "eq4Q", "EQ Band4 Q", Kind::floating, 0.1f, 10, 0.01f, 0.35f, 0.707f, true },
    { "resoEnabled", "Resonance Enabled", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "resoAmount", "Resonance Amount", Kind::floating, 0, 1, 0.01f, 1, 0.5f, true },
    { "resoLowFreq", "Resonance Low Freq", Kind::floating, 20, 20000, 1, 0.3f, 200, true },
    { "resoHighFreq", "Resonance High Freq", Kind::floating, 20, 20000, 1, 0.3f, 8000, true },
    { "hostBypass", "Bypass", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "rsOn", "Resonance", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "rsDepth", "Resonance Depth", Kind::floating, 0, 24, 0.1f, 1, 12, true },
    { "rsFocus", "Resonance Focus", Kind::floating, 0, 100, 1, 1, 50, true },
    { "rsSharp", "Resonance Sharpness", Kind::floating, -100, 100, 1, 1, 0, true },
    { "rsThresh", "Resonance Threshold", Kind::floating, 0, 15, 0.1f, 1, 5, true },
    { "rsAttack", "Resonance Attack", Kind::floating, 0.5f, 200, 0.1f, 0.4f, 5, true },
    { "rsRelease", "Resonance Release", Kind::floating, 10, 2000, 1, 0.4f, 80, true },
    { "rsLow", "Resonance Low", Kind::floating, 20, 20000, 1, 0.3f, 200, true },
    { "rsHigh", "Resonance High", Kind::floating, 20, 20000, 1, 0.3f, 8000, true },
    { "rsBand1", "Resonance Band 100 Hz", Kind::floating, -100, 100, 1, 1, 0, true },
    { "rsBand2", "Resonance Band 300 Hz", Kind::floating, -100, 100, 1, 1, 0, true },
    { "rsBand3", "Resonance Band 1 kHz", Kind::floating, -100, 100, 1, 1, 0, true },
    { "rsBand4", "Resonance Band 3 kHz", Kind::floating, -100, 100, 1, 1, 0, true },
    { "rsBand5", "Resonance Band 10 kHz", Kind::floating, -100, 100, 1, 1, 0, true },
    { "rsStereo", "Resonance Stereo", Kind::list, 0, 2, 1, 1, 1, true },
    { "source", "Source", Kind::list, 0, 12, 1, 1, 0, false },
    { "nrFloor", "Noise Floor", Kind::floating, -40, -12, 0.5f, 1, -25, true },
    { "nrAdaptOn", "Adaptive Floor", Kind::toggle, 0, 1, 1, 1, 0, true },
    { "nrAdapt", "Adaptive Floor Offset", Kind::floating, -20, 10, 0.5f, 1, -10, true },
    { "quality", "Quality", Kind::list, 0, 1, 1, 1, 1, false },
};

class ParameterLayoutTest : public ::testing::Test
{
protected:
    // Returns a reference to a parameter the processor owns, valid as long as the fixture lives.
    // An unknown ID throws, which gtest reports as a failure of the test, instead of dereferencing
    // null.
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
    // Fatal, because the loop below indexes the table by the host's position.
    ASSERT_EQ (hosted.size(), (int) std::size (expectedParameters));

    for (int i = 0; i < hosted.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        // The hosted list holds base-class pointers; the range and the unit conversion need the
        // ranged type.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hosted[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected.id);
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->isAutomatable(), expected.automatable);

        const auto& range = p->getNormalisableRange();
        switch (expected.kind)
        {
            case Kind::floating:
                // A wrong type ends the whole test here, leaving later parameters unchecked.
                ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr);
                EXPECT_FLOAT_EQ (range.start, expected.min);
                EXPECT_FLOAT_EQ (range.end, expected.max);
                EXPECT_FLOAT_EQ (range.interval, expected.step);
                // JUCE raises the linear position to the power of the skew, so a skew below 1
                // gives low values more of the travel: from 20 to 20000 with 0.3, 1000 Hz sits at
                // about 0.049^0.3 = 0.40 instead of 0.049.
                EXPECT_FLOAT_EQ (range.skew, expected.skew);
                EXPECT_FALSE (range.symmetricSkew);
                break;
            case Kind::toggle: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            case Kind::list:
                ASSERT_NE (dynamic_cast<juce::AudioParameterChoice*> (p), nullptr);
                // Indices start at 0, so a max of 12 for source stands for 13 choices. The cast
                // was checked just above.
                EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (p)->choices.size(), (int) expected.max + 1);
                break;
        }

        // The framework snaps values to the step, so a default off the grid (Q 0.707 with
        // step 0.01) reads as its nearest step (0.71), on the host side and the audio side.
        const float snapTolerance = expected.kind == Kind::floating ? expected.step / 2 : 1e-4f;
        EXPECT_NEAR (processor.getParameterTree().getRawParameterValue (expected.id)->load(), expected.defaultValue,
                     snapTolerance);
        // The raw value above is already in the parameter's units, while getDefaultValue() is
        // normalised to 0..1 and has to be converted back.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), expected.defaultValue, snapTolerance);
    }
}

TEST_F (ParameterLayoutTest, ChoiceListsKeepTheirStoredOrder)
{
    // The reference cast throws std::bad_cast if the parameter is not a choice; the list is
    // returned as a copy.
    auto choices = [this] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (parameter (id)).choices; };

    // A choice is held as an index, so moving or inserting an entry would give existing indices
    // another meaning. Appending one also fails the comparison here.
    EXPECT_EQ (choices ("rsStereo"), juce::StringArray ({ "Independent", "Link", "M-S" }));
    EXPECT_EQ (choices ("source"),
               juce::StringArray ({ "Universal", "Vocal", "Dialogue", "Electric Guitar", "Acoustic Guitar", "Bass", "Drum",
                                    "Piano", "Keys", "Strings", "Brass", "Woodwind", "Mix" }));
    EXPECT_EQ (choices ("quality"), juce::StringArray ({ "Low Latency", "High Quality" }));

    // Read from an untouched processor, these are the defaults: indices 1, 0 and 1.
    EXPECT_EQ (parameter ("rsStereo").getCurrentValueAsText(), "Link");
    EXPECT_EQ (parameter ("source").getCurrentValueAsText(), "Universal");
    EXPECT_EQ (parameter ("quality").getCurrentValueAsText(), "High Quality");
}

TEST_F (ParameterLayoutTest, HostBypassIsTheBypassParameter)
{
    // Compares addresses: the host has to get the very object in the tree, not another parameter
    // that behaves alike.
    EXPECT_EQ (processor.getBypassParameter(), &parameter ("hostBypass"));
}

struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

// The base fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ParameterTextTest : public ParameterLayoutTest, public ::testing::WithParamInterface<TextCase>
{};

TEST_P (ParameterTextTest, ValueReadsAsDesigned)
{
    const auto& c = GetParam();
    auto& p = parameter (c.id);
    // getText() expects a normalised value, so the case's value is converted first.
    EXPECT_EQ (p.getText (p.convertTo0to1 (c.value), 0), juce::String (c.text));
}

// Some cases sit on either side of a format change: 9.9 ms keeps a decimal and 10 ms drops it, 999
// Hz stays in Hz and 1000 Hz becomes 1.00 kHz.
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
    for (auto* id : { "rsHigh", "rsLow", "resoLowFreq", "resoHighFreq" })
    {
        auto& p = parameter (id);
        // getValueForText() returns a normalised value. The tolerance of 0.5 Hz is half the 1 Hz
        // step of these four parameters.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (GetParam().typed)), GetParam().value, 0.5f) << id;
    }
}

// Covers k in either case, with and without Hz, surrounding spaces, and a bare number read as Hz.
INSTANTIATE_TEST_SUITE_P (Typed, FrequencyParserTest,
                          ::testing::Values (TypedFrequency { "2k", 2000.0f }, TypedFrequency { "1.5 kHz", 1500.0f },
                                             TypedFrequency { "  1.5K ", 1500.0f }, TypedFrequency { "200 Hz", 200.0f },
                                             TypedFrequency { "440", 440.0f }));

TEST (ParameterText, OnlyFrequencyParametersKiloMultiply)
{
    // Other parameters use the framework's parser: "2k" in a dB field is just 2.
    CalmoraAudioProcessor processor;
    auto* gain = processor.getParameterTree().getParameter ("outputGain");
    // The tolerance is half the 0.1 dB step. A multiplied 2000 would lie far outside the -24 to 24
    // range and could not read as 2.
    EXPECT_NEAR (gain->convertFrom0to1 (gain->getValueForText ("2k")), 2.0f, 0.05f);
}
