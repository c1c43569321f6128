// The latency the host is told, per sample rate and quality, and that the audio really is
// delayed by exactly that much. Quality is not automatable: a host changes it by setting
// the parameter, and the plug-in re-reports its latency asynchronously from its message
// thread, so the tests keep the host running until the report arrives.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

using namespace rq5host;

namespace
{
constexpr int blockSize = 512;

void setQuality (juce::AudioPluginInstance& plugin, bool highQuality)
{
    if (auto* quality = findParameter (plugin, "Quality"))
        quality->setValue (expectedParameter ("quality").normalise (highQuality ? 1.0f : 0.0f));
}

// Renders noise and checks it comes out delayed by the latency the host was told.
void expectDelayedByReportedLatency (juce::AudioPluginInstance& plugin, juce::int64 seed)
{
    const int latency = plugin.getLatencySamples();
    const auto input = noise (plugin.getTotalNumInputChannels(), latency + 4 * blockSize, seed);
    const auto output = render (plugin, input, fixedBlocks (blockSize));
    EXPECT_TRUE (isDelayedCopy (output, input, latency, transparentTolerance));
}

// Sample rate, High Quality.
using LatencyCase = std::tuple<double, bool>;

class Vst3Latency : public HostedPluginWithParam<LatencyCase>
{};
} // namespace

TEST_P (Vst3Latency, IsReportedAndMatchesTheAudio)
{
    const auto [sampleRate, highQuality] = GetParam();
    const int expected = expectedLatency (sampleRate, highQuality);

    // As a host restoring a project: the value is set, then the plug-in is activated.
    if (! highQuality)
        setQuality (*plugin, false);

    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, blockSize, 2));
    EXPECT_EQ (waitForLatency (*plugin, expected, blockSize), expected);
    expectDelayedByReportedLatency (*plugin, 11);
}

INSTANTIATE_TEST_SUITE_P (
    Table, Vst3Latency, ::testing::Combine (::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 192000.0), ::testing::Bool()),
    [] (const ::testing::TestParamInfo<LatencyCase>& info) {
        return std::to_string ((int) std::get<0> (info.param)) + (std::get<1> (info.param) ? "Hz_HighQuality" : "Hz_LowLatency");
    });

class Vst3QualitySwitch : public HostedPluginWithParam<double>
{};

TEST_P (Vst3QualitySwitch, ReReportsTheLatencyWhileRunning)
{
    const double sampleRate = GetParam();
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, blockSize, 2));

    const int highQuality = expectedLatency (sampleRate, true);
    const int lowLatency = expectedLatency (sampleRate, false);

    EXPECT_EQ (waitForLatency (*plugin, highQuality, blockSize), highQuality);
    expectDelayedByReportedLatency (*plugin, 21);

    setQuality (*plugin, false);
    EXPECT_EQ (waitForLatency (*plugin, lowLatency, blockSize), lowLatency);
    expectDelayedByReportedLatency (*plugin, 22);

    setQuality (*plugin, true);
    EXPECT_EQ (waitForLatency (*plugin, highQuality, blockSize), highQuality);
    expectDelayedByReportedLatency (*plugin, 23);
}

INSTANTIATE_TEST_SUITE_P (Rates, Vst3QualitySwitch, ::testing::Values (44100.0, 48000.0, 96000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });

namespace
{
class Vst3EngineGeneration : public HostedPlugin
{};

// The plug-in's own bytes inside a host state, with the engine generation it names replaced.
juce::MemoryBlock withDspVersion (const juce::MemoryBlock& hostState, int dspVersion)
{
    const auto component = componentState (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    if (xml == nullptr)
        return {};
    xml->setAttribute ("dspVersion", dspVersion);
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (*xml, bytes);
    return withComponentState (hostState, bytes);
}
} // namespace

// A project saved with the legacy engine runs with its fixed 2560 samples; a second-generation
// project restored over it brings the engine's latency back, and the host hears of both.
TEST_F (Vst3EngineGeneration, ARestoredProjectsEngineGenerationSetsTheReportedLatency)
{
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, blockSize, 2));
    const int secondGeneration = expectedLatency (48000.0, true);
    ASSERT_EQ (waitForLatency (*plugin, secondGeneration, blockSize), secondGeneration);
    ASSERT_NE (secondGeneration, 2560);

    const auto project = saveState (*plugin);
    const auto legacyProject = withDspVersion (project, 1);
    ASSERT_GT (legacyProject.getSize(), 0u);

    restoreState (*plugin, legacyProject);
    EXPECT_EQ (waitForLatency (*plugin, 2560, blockSize), 2560);

    restoreState (*plugin, project);
    EXPECT_EQ (waitForLatency (*plugin, secondGeneration, blockSize), secondGeneration);
    expectDelayedByReportedLatency (*plugin, 31);
}
