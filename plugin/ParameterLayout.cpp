#include "plugin/ParameterLayout.h"

#include "plugin/ParameterIds.h"
#include "plugin/ParameterText.h"

namespace ParameterLayout
{
namespace
{
constexpr int versionHint = 1;

using TextFunction = std::function<juce::String (float)>;

enum class Text { framework, decibels, percent, milliseconds, frequency };

juce::String limited (juce::String text, int maximumLength)
{
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name,
                                                      float min, float max, float step, float skew,
                                                      float defaultValue, Text text)
{
    auto attributes = juce::AudioParameterFloatAttributes();

    TextFunction format;
    switch (text)
    {
        case Text::decibels:     format = ParameterText::decibels; break;
        case Text::percent:      format = ParameterText::percent; break;
        case Text::milliseconds: format = ParameterText::milliseconds; break;
        case Text::frequency:    format = ParameterText::frequency; break;
        case Text::framework:    break;
    }

    if (format)
        attributes = attributes.withStringFromValueFunction ([format] (float value, int maximumLength)
                                                             { return limited (format (value), maximumLength); });

    if (text == Text::frequency)
        attributes = attributes.withValueFromStringFunction ([] (const juce::String& typed)
                                                             { return ParameterText::parseFrequency (typed); });

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name,
                                                        juce::NormalisableRange<float> (min, max, step, skew),
                                                        defaultValue, attributes);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool automatable = true)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, false,
                                                       juce::AudioParameterBoolAttributes().withAutomatable (automatable));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice (const char* id, const char* name,
                                                        const juce::StringArray& choices, int defaultIndex,
                                                        bool automatable = true)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint }, name, choices, defaultIndex,
                                                         juce::AudioParameterChoiceAttributes().withAutomatable (automatable));
}
} // namespace

const juce::StringArray& stereoModeNames()
{
    static const juce::StringArray names { "Independent", "Link", "M-S" };
    return names;
}

const juce::StringArray& sourceNames()
{
    static const juce::StringArray names { "Universal", "Vocal", "Dialogue", "Electric Guitar", "Acoustic Guitar",
                                           "Bass", "Drum", "Piano", "Keys", "Strings", "Brass", "Woodwind", "Mix" };
    return names;
}

const juce::StringArray& qualityNames()
{
    static const juce::StringArray names { "Low Latency", "High Quality" };
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout create()
{
    namespace id = ParameterIds;
    constexpr auto fw = Text::framework;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat (id::calmoAmount, "Noise Amount", 0.0f, 1.0f, 0.01f, 1.0f, 1.0f, fw),
                makeFloat (id::outputGain, "Output Gain", -24.0f, 24.0f, 0.1f, 1.0f, 0.0f, Text::decibels),
                makeBool (id::isLearning, "Learn", false),
                makeBool (id::nrEnabled, "Noise Enabled"),

                makeBool (id::eq1En, "EQ Band1 Enable"),
                makeBool (id::eq1Type, "EQ Band1 Type"),
                makeFloat (id::eq1Freq, "EQ Band1 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 100.0f, fw),
                makeFloat (id::eq1Gain, "EQ Band1 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, fw),
                makeFloat (id::eq1Q, "EQ Band1 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f, fw),

                makeBool (id::eq2En, "EQ Band2 Enable"),
                makeFloat (id::eq2Freq, "EQ Band2 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 1000.0f, fw),
                makeFloat (id::eq2Gain, "EQ Band2 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, fw),
                makeFloat (id::eq2Q, "EQ Band2 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f, fw),

                makeBool (id::eq3En, "EQ Band3 Enable"),
                makeFloat (id::eq3Freq, "EQ Band3 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 2000.0f, fw),
                makeFloat (id::eq3Gain, "EQ Band3 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, fw),
                makeFloat (id::eq3Q, "EQ Band3 Q", 0.1f, 10.0f, 0.01f, 0.35f, 1.0f, fw),

                makeBool (id::eq4En, "EQ Band4 Enable"),
                makeBool (id::eq4Type, "EQ Band4 Type"),
                makeFloat (id::eq4Freq, "EQ Band4 Freq", 20.0f, 20000.0f, 0.1f, 0.3f, 8000.0f, fw),
                makeFloat (id::eq4Gain, "EQ Band4 Gain", -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, fw),
                makeFloat (id::eq4Q, "EQ Band4 Q", 0.1f, 10.0f, 0.01f, 0.35f, 0.707f, fw),

                makeBool (id::resoEnabled, "Resonance Enabled"),
                makeFloat (id::resoAmount, "Resonance Amount", 0.0f, 1.0f, 0.01f, 1.0f, 0.5f, fw),
                makeFloat (id::resoLowFreq, "Resonance Low Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f, Text::frequency),
                makeFloat (id::resoHighFreq, "Resonance High Freq", 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f, Text::frequency),

                makeBool (id::hostBypass, "Bypass"),

                makeBool (id::rsOn, "Resonance"),
                makeFloat (id::rsDepth, "Resonance Depth", 0.0f, 24.0f, 0.1f, 1.0f, 12.0f, Text::decibels),
                makeFloat (id::rsFocus, "Resonance Focus", 0.0f, 100.0f, 1.0f, 1.0f, 50.0f, Text::percent),
                makeFloat (id::rsSharp, "Resonance Sharpness", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, Text::percent),
                makeFloat (id::rsThresh, "Resonance Threshold", 0.0f, 15.0f, 0.1f, 1.0f, 5.0f, Text::decibels),
                makeFloat (id::rsAttack, "Resonance Attack", 0.5f, 200.0f, 0.1f, 0.4f, 5.0f, Text::milliseconds),
                makeFloat (id::rsRelease, "Resonance Release", 10.0f, 2000.0f, 1.0f, 0.4f, 80.0f, Text::milliseconds),
                makeFloat (id::rsLow, "Resonance Low", 20.0f, 20000.0f, 1.0f, 0.3f, 200.0f, Text::frequency),
                makeFloat (id::rsHigh, "Resonance High", 20.0f, 20000.0f, 1.0f, 0.3f, 8000.0f, Text::frequency),
                makeFloat (id::rsBand1, "Resonance Band 100 Hz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, Text::percent),
                makeFloat (id::rsBand2, "Resonance Band 300 Hz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, Text::percent),
                makeFloat (id::rsBand3, "Resonance Band 1 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, Text::percent),
                makeFloat (id::rsBand4, "Resonance Band 3 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, Text::percent),
                makeFloat (id::rsBand5, "Resonance Band 10 kHz", -100.0f, 100.0f, 1.0f, 1.0f, 0.0f, Text::percent),
                makeChoice (id::rsStereo, "Resonance Stereo", stereoModeNames(), 1),

                makeChoice (id::source, "Source", sourceNames(), 0, false),
                makeFloat (id::nrFloor, "Noise Floor", -40.0f, -12.0f, 0.5f, 1.0f, -25.0f, Text::decibels),
                makeBool (id::nrAdaptOn, "Adaptive Floor"),
                makeFloat (id::nrAdapt, "Adaptive Floor Offset", -20.0f, 10.0f, 0.5f, 1.0f, -10.0f, Text::decibels),
                makeChoice (id::quality, "Quality", qualityNames(), 1, false));

    return layout;
}
} // namespace ParameterLayout
