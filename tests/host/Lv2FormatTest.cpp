// The LV2 build as Linux hosts see it. Debian's lilv tools (lv2ls, lv2info) find the bundle and
// read its ports and latency; a host built on JUCE's LV2 support (its own lilv) loads it, sets
// parameters and restores a project state through the LV2 state interface, and renders: the
// latency-aligned result equals what the VST3 and rq5 render give for the same input and
// settings.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <regex>

using namespace rq5host;

namespace
{
constexpr const char* pluginUri = "https://orvo.audio/plugins/rq5";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::File lv2Folder()
{
    return juce::File (RQ5_LV2_BUNDLE_PATH).getParentDirectory();
}

struct ToolResult
{
    bool started = false;
    int exitCode = -1;
    std::string output;
};

// Runs a program with LV2_PATH pointing at the build tree only (never the system's plug-ins).
ToolResult runWithLv2Path (juce::StringArray command)
{
    command.insert (0, "LV2_PATH=" + lv2Folder().getFullPathName());
    command.insert (0, "env");
    juce::ChildProcess process;
    ToolResult result;
    result.started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    if (result.started)
    {
        result.output = process.readAllProcessOutput().toStdString();
        process.waitForProcessToFinish (60000);
        result.exitCode = (int) process.getExitCode();
    }
    return result;
}

bool toolInstalled (const char* name)
{
    juce::ChildProcess which;
    return which.start (juce::StringArray { "which", name }) && which.readAllProcessOutput().trim().isNotEmpty();
}

int count (const std::string& text, const std::regex& pattern)
{
    return (int) std::distance (std::sregex_iterator (text.begin(), text.end(), pattern), std::sregex_iterator());
}

std::unique_ptr<juce::AudioPluginInstance> createLv2Instance()
{
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (juce::FileSearchPath (lv2Folder().getFullPathName()), false, false);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, pluginUri);
    if (found.isEmpty())
    {
        ADD_FAILURE() << "no LV2 plug-in " << pluginUri << " under " << lv2Folder().getFullPathName();
        return {};
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << "the LV2 host could not create the plug-in: " << error;
    return instance;
}

// A parameter in its own units, as each format's host sets it: the VST3 host in the plug-in's
// normalised range, the LV2 host in the plain range the bundle announces (lists and switches
// by their labels).
void setPlain (juce::AudioPluginInstance& plugin, bool lv2, const char* id, float value)
{
    const auto& expected = expectedParameter (id);
    auto* parameter = findParameter (plugin, expected.name);
    ASSERT_NE (parameter, nullptr) << id;
    float normalised = expected.normalise (value);
    if (lv2)
    {
        juce::String text (value);
        if (expected.kind == ParameterKind::toggle)
            text = value > 0.5f ? "On" : "Off";
        else if (expected.kind == ParameterKind::list)
            text = expected.choices[(int) value];
        normalised = parameter->getValueForText (text);
    }
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

struct Setting
{
    const char* id;
    float value;
};

// Plays the input and the latency's worth of silence after it, as a host bouncing a track
// with latency compensation, and returns the aligned result (as long as the input).
juce::AudioBuffer<float> renderAligned (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, int latency)
{
    juce::AudioBuffer<float> padded (input.getNumChannels(), input.getNumSamples() + latency);
    padded.clear();
    for (int c = 0; c < input.getNumChannels(); ++c)
        padded.copyFrom (c, 0, input, c, 0, input.getNumSamples());
    const auto played = render (plugin, padded, fixedBlocks (blockSize));
    juce::AudioBuffer<float> aligned (input.getNumChannels(), input.getNumSamples());
    for (int c = 0; c < input.getNumChannels(); ++c)
        aligned.copyFrom (c, 0, played, c, latency, input.getNumSamples());
    return aligned;
}

// Settings delivered (a host passes parameter changes with the next process call) and any
// re-preparation they cause finished; then a fresh start, as a host that stops, reactivates
// and bounces.
void settleAndRestart (juce::AudioPluginInstance& plugin, bool highQuality)
{
    prepare (plugin, sampleRate, blockSize, 2);
    EXPECT_EQ (waitForLatency (plugin, expectedLatency (sampleRate, highQuality), blockSize),
               expectedLatency (sampleRate, highQuality));
    plugin.releaseResources();
    prepare (plugin, sampleRate, blockSize, 2);
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return audio;
    }
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// rq5 render of the file with the given arguments, read back (32-bit float).
juce::AudioBuffer<float> renderWithRq5 (const juce::File& in, const juce::File& out, const juce::StringArray& extra)
{
    juce::StringArray command { RQ5_CLI_PATH, "render", "--float", "--in", in.getFullPathName(), "--out", out.getFullPathName() };
    command.addArray (extra);
    juce::ChildProcess process;
    if (! process.start (command))
    {
        ADD_FAILURE() << "cannot run " << RQ5_CLI_PATH;
        return {};
    }
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (300000);
    EXPECT_EQ (process.getExitCode(), 0u) << output;
    return readWav (out);
}

// Largest difference in dB relative to full scale (−300 for identical buffers).
double maxDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    EXPECT_EQ (a.getNumChannels(), b.getNumChannels());
    EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
    double largest = 0.0;
    for (int c = 0; c < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return largest > 0.0 ? 20.0 * std::log10 (largest) : -300.0;
}

class Lv2Format : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rq5-lv2-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F (Lv2Format, DebianLilvToolsListThePluginWithItsPortsAndLatency)
{
    if (! toolInstalled ("lv2ls") || ! toolInstalled ("lv2info"))
        GTEST_SKIP() << "lilv-utils (lv2ls, lv2info) is not installed; scripts/install-deps.sh installs it";

    const auto listed = runWithLv2Path ({ "lv2ls" });
    ASSERT_TRUE (listed.started);
    EXPECT_EQ (listed.exitCode, 0);
    EXPECT_NE (listed.output.find (std::string (pluginUri) + "\n"), std::string::npos) << listed.output;

    const auto info = runWithLv2Path ({ "lv2info", pluginUri });
    ASSERT_TRUE (info.started);
    ASSERT_EQ (info.exitCode, 0) << info.output;
    EXPECT_TRUE (std::regex_search (info.output, std::regex ("Name: +RQ-5\n"))) << info.output;
    EXPECT_TRUE (std::regex_search (info.output, std::regex ("Has latency: +yes, reported by port [0-9]+"))) << info.output;
    EXPECT_NE (info.output.find ("http://lv2plug.in/ns/ext/state#interface"), std::string::npos);

    // Stereo in and out, and the latency output port.
    const std::regex audioIn (
        "Type: +http://lv2plug.in/ns/lv2core#(AudioPort\\s+http://lv2plug.in/ns/lv2core#InputPort|InputPort\\s+"
        "http://lv2plug.in/ns/lv2core#AudioPort)");
    const std::regex audioOut ("Type: +http://lv2plug.in/ns/lv2core#(AudioPort\\s+http://lv2plug.in/ns/lv2core#OutputPort|"
                               "OutputPort\\s+http://lv2plug.in/ns/lv2core#AudioPort)");
    EXPECT_EQ (count (info.output, audioIn), 2) << info.output;
    EXPECT_EQ (count (info.output, audioOut), 2) << info.output;
    EXPECT_TRUE (std::regex_search (info.output, std::regex ("Symbol: +latency\\s+Name: +Latency\\s+Designation: "
                                                             "+http://lv2plug.in/ns/lv2core#latency")))
        << info.output;
}

TEST_F (Lv2Format, AnnouncesEveryParameterAndTheLatencyOfEachQuality)
{
    auto plugin = createLv2Instance();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "RQ-5");
    for (const auto* id : { "calmoAmount", "outputGain", "nrEnabled", "eq2Gain", "rsDepth", "source", "quality" })
        EXPECT_NE (findParameter (*plugin, expectedParameter (id).name), nullptr) << id;

    for (const bool highQuality : { true, false })
    {
        setPlain (*plugin, true, "quality", highQuality ? 1.0f : 0.0f);
        prepare (*plugin, sampleRate, blockSize, 2);
        EXPECT_EQ (waitForLatency (*plugin, expectedLatency (sampleRate, highQuality), blockSize),
                   expectedLatency (sampleRate, highQuality))
            << (highQuality ? "High Quality" : "Low Latency");
        plugin->releaseResources();
    }
}

// The same settings through the three ways in: LV2, VST3 and rq5 render. The chain is
// deterministic, so the latency-aligned outputs agree to float rounding (−120 dB).
TEST_F (Lv2Format, RendersAsTheVst3AndTheRendererDoWithTheSameSettings)
{
    const int length = 4 * (int) sampleRate;
    auto input = gaussianNoise (2, length, 7, -30.0f);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i,
                             input.getSample (c, i)
                                 + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));
    const auto in = folder.getChildFile ("in.wav");
    ASSERT_TRUE (writeFloatWav (in, input));

    // Output gain, a peaking band, the resonance module, Low Latency.
    const Setting settings[] = {
        { "outputGain", -6.0f }, { "eq2Gain", 6.0f }, { "rsOn", 1.0f }, { "rsDepth", 18.0f }, { "quality", 0.0f }
    };
    juce::StringArray setArgs;
    for (const auto& s : settings)
        setArgs.addArray (juce::StringArray { "--set", juce::String (s.id) + "=" + juce::String (s.value) });
    const auto reference = renderWithRq5 (in, folder.getChildFile ("rq5.wav"), setArgs);
    ASSERT_EQ (reference.getNumSamples(), length);

    juce::AudioBuffer<float> outputs[2];
    for (const bool lv2 : { true, false })
    {
        auto plugin = lv2 ? createLv2Instance() : createInstance();
        ASSERT_NE (plugin, nullptr);
        for (const auto& s : settings)
            ASSERT_NO_FATAL_FAILURE (setPlain (*plugin, lv2, s.id, s.value));
        ASSERT_NO_FATAL_FAILURE (settleAndRestart (*plugin, false));
        outputs[lv2 ? 1 : 0] = renderAligned (*plugin, input, expectedLatency (sampleRate, false));
    }

    // The settings did change the sound, so agreement means something.
    EXPECT_GT (maxDifferenceDb (reference, input), -20.0);
    const double lv2VsRq5 = maxDifferenceDb (outputs[1], reference), vst3VsRq5 = maxDifferenceDb (outputs[0], reference),
                 lv2VsVst3 = maxDifferenceDb (outputs[1], outputs[0]);
    std::cout << "[ measured ] max difference: LV2 vs rq5 " << lv2VsRq5 << " dB, VST3 vs rq5 " << vst3VsRq5 << " dB, LV2 vs VST3 "
              << lv2VsVst3 << " dB\n";
    EXPECT_LT (lv2VsRq5, -120.0);
    EXPECT_LT (vst3VsRq5, -120.0);
    EXPECT_LT (lv2VsVst3, -120.0);
}

// A project saved after a learn (noise profile and hum lines), restored through the LV2
// state interface: the LV2 removes the noise and hum exactly as rq5 render with that state.
TEST_F (Lv2Format, RestoresALearnedProjectStateAndRendersAsTheRenderer)
{
    const int length = 12 * (int) sampleRate;
    auto input = gaussianNoise (2, length, 9, -40.0f);
    for (int i = 0; i < length; ++i)
    {
        double hum = 0.0;
        for (int h = 1; h <= 5; ++h)
            hum += 0.01 / h * std::cos (2.0 * juce::MathConstants<double>::pi * h * 50.0 * i / sampleRate);
        const double voice =
            i > 9 * sampleRate ? 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / sampleRate) : 0.0;
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, input.getSample (c, i) + (float) (hum + voice));
    }
    const auto in = folder.getChildFile ("take.wav");
    ASSERT_TRUE (writeFloatWav (in, input));

    // Learn the noise-only lead and save the project state; then render with that state.
    const auto state = folder.getChildFile ("project.state");
    renderWithRq5 (in, folder.getChildFile ("learned.wav"), { "--learn-range", "0:9", "--save-state", state.getFullPathName() });
    juce::MemoryBlock stateBytes;
    ASSERT_TRUE (state.loadFileAsData (stateBytes));
    const auto reference = renderWithRq5 (in, folder.getChildFile ("rq5.wav"), { "--state", state.getFullPathName() });
    ASSERT_EQ (reference.getNumSamples(), length);
    // The state carries a working learn: the noise-only part is far down.
    EXPECT_LT (rmsDb (reference, 0, 2 * (int) sampleRate, 6 * (int) sampleRate)
                   - rmsDb (input, 0, 2 * (int) sampleRate, 6 * (int) sampleRate),
               -20.0);

    auto plugin = createLv2Instance();
    ASSERT_NE (plugin, nullptr);
    // The host keeps an LV2 state as Turtle; the plug-in's own bytes are one Base64 property.
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    const auto turtle = hostState.toString();
    const auto property = juce::String ("<") + pluginUri + ":StateString>";
    const auto at = turtle.indexOf (property);
    ASSERT_GE (at, 0) << turtle;
    const auto open = turtle.indexOfChar (at + property.length(), '"');
    const auto close = turtle.indexOfChar (open + 1, '"');
    ASSERT_GT (close, open) << turtle;
    const auto project = turtle.substring (0, open + 1) + stateBytes.toBase64Encoding() + turtle.substring (close);
    plugin->setStateInformation (project.toRawUTF8(), (int) project.getNumBytesAsUTF8());

    ASSERT_NO_FATAL_FAILURE (settleAndRestart (*plugin, true));
    const auto output = renderAligned (*plugin, input, expectedLatency (sampleRate, true));
    const double difference = maxDifferenceDb (output, reference);
    std::cout << "[ measured ] learned project, LV2 vs rq5: " << difference << " dB\n";
    EXPECT_LT (difference, -120.0);
}
