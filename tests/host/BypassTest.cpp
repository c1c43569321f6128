// Bypass as the host drives it: through the bypass parameter the plug-in announces, or by the
// host's bypassed process call. The output fades linearly over 20 ms to the dry input,
// delayed by the reported latency so nothing jumps in time, and back.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <cmath>

using namespace rq5host;

namespace
{
constexpr int blockSize = 256;
// A processed path that differs from the dry one makes the fade visible.
constexpr float processedGainDb = -6.0f;

enum class Route
{
    bypassParameter,
    bypassedProcessCall
};

struct BypassCase
{
    const char* name;
    double sampleRate;
    int channels;
    Route route;
};

class Vst3Bypass : public HostedPluginWithParam<BypassCase>
{};

void setOutputGain (juce::AudioPluginInstance& plugin, float db)
{
    if (auto* gain = findParameter (plugin, "Output Gain"))
        gain->setValue (expectedParameter ("outputGain").normalise (db));
}
} // namespace

TEST_P (Vst3Bypass, FadesToTheLatencyAlignedDrySignalAndBack)
{
    const auto& bypassCase = GetParam();
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, bypassCase.sampleRate, blockSize, bypassCase.channels));
    const int expected = expectedLatency (bypassCase.sampleRate, true);
    const int latency = waitForLatency (*plugin, expected, blockSize);
    ASSERT_EQ (latency, expected);

    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    setOutputGain (*plugin, processedGainDb);
    const float gain = std::pow (10.0f, processedGainDb / 20.0f);
    const int fadeLength = (int) std::floor (bypassCase.sampleRate * 0.02);

    // Bypass goes on at a block start well after the latency, and off again after the fade.
    const int onBlock = (latency + 2000) / blockSize;
    const int offBlock = onBlock + (2 * fadeLength) / blockSize + 3;
    const int onAt = onBlock * blockSize;
    const int offAt = offBlock * blockSize;
    const int total = offAt + 2 * fadeLength + 2 * blockSize;

    const auto input = noise (bypassCase.channels, total, 5);
    auto output = input;
    juce::MidiBuffer midi;
    for (int block = 0; block * blockSize < total; ++block)
    {
        const bool bypassed = block >= onBlock && block < offBlock;
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), block * blockSize,
                                       juce::jmin (blockSize, total - block * blockSize));

        if (bypassCase.route == Route::bypassParameter)
        {
            if (block == onBlock || block == offBlock)
                bypass->setValue (bypassed ? 1.0f : 0.0f);
            plugin->processBlock (view, midi);
        }
        else if (bypassed)
        {
            plugin->processBlockBypassed (view, midi);
        }
        else
        {
            plugin->processBlock (view, midi);
        }
    }

    EXPECT_TRUE (isFiniteAndNormal (output));

    // Share of the dry signal at sample n: a linear ramp of fadeLength samples after each switch.
    const auto dryShare = [&] (int n) -> float
    {
        if (n < onAt)
            return 0.0f;
        if (n < onAt + fadeLength)
            return (float) (n - onAt + 1) / (float) fadeLength;
        if (n < offAt)
            return 1.0f;
        if (n < offAt + fadeLength)
            return 1.0f - (float) (n - offAt + 1) / (float) fadeLength;
        return 0.0f;
    };

    for (int channel = 0; channel < bypassCase.channels; ++channel)
    {
        for (int n = latency; n < total; ++n)
        {
            const float dry = input.getSample (channel, n - latency);
            const float share = dryShare (n);
            const float expectedSample = share * dry + (1.0f - share) * gain * dry;
            const float actual = output.getSample (channel, n);

            // Fully bypassed, the output is the delayed input itself, bit for bit.
            const float tolerance = share == 1.0f ? 0.0f : transparentTolerance;
            ASSERT_LE (std::abs (actual - expectedSample), tolerance)
                << "channel " << channel << ", sample " << n << " (" << n - onAt << " after bypass on, " << n - offAt
                << " after bypass off): got " << actual << ", expected " << expectedSample;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, Vst3Bypass,
                          ::testing::Values (BypassCase { "Stereo48k", 48000.0, 2, Route::bypassParameter },
                                             BypassCase { "Mono44k1", 44100.0, 1, Route::bypassParameter },
                                             BypassCase { "Stereo96k", 96000.0, 2, Route::bypassParameter },
                                             BypassCase { "Stereo48kBypassedProcessCall", 48000.0, 2,
                                                          Route::bypassedProcessCall }),
                          [] (const ::testing::TestParamInfo<BypassCase>& info) { return std::string (info.param.name); });

using Vst3BypassState = HostedPlugin;

TEST_F (Vst3BypassState, IsRestoredWithTheProjectAndStartsWithoutAFade)
{
    juce::MemoryBlock saved;
    {
        auto original = createInstance();
        ASSERT_NE (original, nullptr);
        ASSERT_NE (original->getBypassParameter(), nullptr);
        original->getBypassParameter()->setValue (1.0f);
        setOutputGain (*original, processedGainDb);
        saved = saveState (*original);
    }

    restoreState (*plugin, saved);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);
    EXPECT_EQ (plugin->getBypassParameter()->getValue(), 1.0f);

    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, blockSize, 2));
    const int latency = waitForLatency (*plugin, expectedLatency (48000.0, true), blockSize);

    // A project opened bypassed plays the dry signal from its first sample: no fade in.
    const auto input = noise (2, latency + 4000, 6);
    const auto output = render (*plugin, input, fixedBlocks (blockSize));
    EXPECT_TRUE (isDelayedCopy (output, input, latency, 0.0f));
}
