// Audio through the loaded module at its defaults: the input comes out delayed by exactly the
// reported latency for every layout, sample rate and block pattern a host may use, and
// non-finite or subnormal input never reaches the output.

#include "HostTestSupport.h"

#include <limits>

using namespace rq5host;

namespace
{
// Channels, block size.
using IdentityCase = std::tuple<int, int>;

class Vst3Identity : public HostedPluginWithParam<IdentityCase>
{};
} // namespace

// Noise goes in and the same noise must come out later, so a lost, repeated or shifted sample at a
// block border shows up as a mismatch.
TEST_P (Vst3Identity, OutputIsTheInputDelayedByTheLatency)
{
    const auto [channels, blockSize] = GetParam();
    // A fatal assertion inside a helper leaves only that helper; the wrapper ends this test too,
    // instead of rendering through a plug-in that was not prepared.
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, blockSize, channels));

    const int latency = waitForLatency (*plugin, expectedLatency (48000.0, true), blockSize);
    // Fatal because the input length and the comparison offset below are both derived from this
    // number.
    ASSERT_EQ (latency, expectedLatency (48000.0, true));

    // The lower bound of 1000 keeps tiny blocks meaningful: a block size of 1 still gives 3000
    // samples after the latency, and 4096 gives 12288, three whole blocks.
    const auto input = noise (channels, latency + 3 * juce::jmax (blockSize, 1000), 1);
    const auto output = render (*plugin, input, fixedBlocks (blockSize));
    EXPECT_TRUE (isDelayedCopy (output, input, latency, transparentTolerance));
}

INSTANTIATE_TEST_SUITE_P (Table, Vst3Identity,
                          ::testing::Combine (::testing::Values (1, 2), ::testing::Values (1, 17, 512, 4096)),
                          [] (const ::testing::TestParamInfo<IdentityCase>& info)
                          {
                              // Test names may hold only letters, digits and underscores and must
                              // be unique; the case (2, 512) becomes Stereo_Block512.
                              return std::string (std::get<0> (info.param) == 1 ? "Mono" : "Stereo") + "_Block"
                                     + std::to_string (std::get<1> (info.param));
                          });

//==============================================================================
namespace
{
// The size announced in prepare and the sizes really sent are kept apart, so a row can describe a
// host that sends less than it announced.
struct BlockPattern
{
    const char* name;
    int preparedSize;
    BlockSizes sizes;
};

// The position in this list is the test parameter, used by both the test body and the name
// generator. The function-local static is built on first call, so neither depends on
// initialisation order.
const std::vector<BlockPattern>& blockPatterns()
{
    static const std::vector<BlockPattern> patterns {
        { "SingleSamples", 1, fixedBlocks (1) },
        // Hosts that split their buffer at automation points send far less than announced.
        { "SubBlocksOf32In512", 512, fixedBlocks (32) },
        { "VariableUpTo2048WithEmptyBlocks", 2048, variableBlocks (2048, 7) },
        { "Full4096", 4096, fixedBlocks (4096) },
        { "Odd441", 441, fixedBlocks (441) },
    };
    return patterns;
}

// Sample rate, index of the block pattern.
using RateCase = std::tuple<double, size_t>;

class Vst3RatesAndBlocks : public HostedPluginWithParam<RateCase>
{};
} // namespace

TEST_P (Vst3RatesAndBlocks, StayLatencyCorrect)
{
    const auto [sampleRate, patternIndex] = GetParam();
    const auto& pattern = blockPatterns()[patternIndex];
    const int expected = expectedLatency (sampleRate, true);

    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, sampleRate, pattern.preparedSize, 2));
    ASSERT_EQ (waitForLatency (*plugin, expected, pattern.preparedSize), expected);

    const auto input = noise (2, expected + 6000, 2);
    const auto output = render (*plugin, input, pattern.sizes);
    EXPECT_TRUE (isFiniteAndNormal (output));
    EXPECT_TRUE (isDelayedCopy (output, input, expected, transparentTolerance));
}

// Seven rates times five patterns give 35 cases. The end of the index range is written by hand: a
// pattern added to the list runs only once the 5 is raised, and an index past the list would read
// out of bounds.
INSTANTIATE_TEST_SUITE_P (Table, Vst3RatesAndBlocks,
                          ::testing::Combine (::testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0),
                                              ::testing::Range<size_t> (0, 5)),
                          [] (const ::testing::TestParamInfo<RateCase>& info) {
                              // The cast to int matters: to_string on a double would add a decimal
                              // point, which a test name may not contain. A result is
                              // 44100Hz_Odd441.
                              return std::to_string ((int) std::get<0> (info.param)) + "Hz_"
                                     + blockPatterns()[std::get<1> (info.param)].name;
                          });

using Vst3EmptyBlocks = HostedPlugin;

TEST_F (Vst3EmptyBlocks, AreHarmlessBetweenAudioBlocks)
{
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 44100.0, 256, 2));
    const int latency = waitForLatency (*plugin, expectedLatency (44100.0, true), 256);

    // Every other block is empty, as from a host flushing parameters without audio.
    const auto input = noise (2, latency + 3000, 3);
    // Even indices give 0 samples and odd ones 256, the full prepared size.
    const auto output = render (*plugin, input, [] (int index) { return index % 2 == 0 ? 0 : 256; });
    EXPECT_TRUE (isDelayedCopy (output, input, latency, transparentTolerance));
}

//==============================================================================
namespace
{
// One bad value and how it is spread: over scattered samples, or over entire process blocks when
// wholeBlock is set.
struct PoisonCase
{
    const char* name;
    float value;
    bool wholeBlock;
};

class Vst3NonFiniteInput : public HostedPluginWithParam<PoisonCase>
{};
} // namespace

TEST_P (Vst3NonFiniteInput, ComesOutAsSilenceAndNeverPoisonsLaterOutput)
{
    const auto& poison = GetParam();
    constexpr int blockSize = 256;
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, blockSize, 2));
    const int latency = waitForLatency (*plugin, expectedLatency (48000.0, true), blockSize);

    auto input = noise (2, latency + 8000, 4);
    // Two copies are kept in step: input carries the bad values, sanitised has 0 at the same
    // places and serves as the expected signal.
    auto sanitised = input;

    // Scattered samples, or whole blocks, in the first part only; the rest is clean audio
    // whose delayed copy must come out untouched.
    for (int channel = 0; channel < 2; ++channel)
    {
        // Stopping at 4000 leaves latency + 4000 clean samples, of which 4000 come out before the
        // render ends. They show whether a bad value lingers in internal state.
        for (int i = 0; i < 4000; ++i)
        {
            // Whole-block cases hit blocks 1, 5, 9 and 13, the first being samples 256 to 511, and
            // line up with the render because both use blockSize. Scattered cases hit 13, 110, 207
            // on the first channel and 13, 114, 215 on the second, so past sample 13 one channel
            // is bad while the other is clean.
            const bool hit = poison.wholeBlock ? (i / blockSize) % 4 == 1 : (i % (97 + channel * 4)) == 13;
            if (hit)
            {
                input.setSample (channel, i, poison.value);
                sanitised.setSample (channel, i, 0.0f);
            }
        }
    }

    const auto output = render (*plugin, input, fixedBlocks (blockSize));
    EXPECT_TRUE (isFiniteAndNormal (output));
    EXPECT_TRUE (isDelayedCopy (output, sanitised, latency, transparentTolerance));
}

// The subnormal rows must stay below the smallest normal float, about 1.18e-38: half of min() is
// 5.9e-39, and 1000 times denorm_min() is about 1.4e-42.
INSTANTIATE_TEST_SUITE_P (
    Table, Vst3NonFiniteInput,
    ::testing::Values (PoisonCase { "NaN", std::numeric_limits<float>::quiet_NaN(), false },
                       PoisonCase { "PlusInfinity", std::numeric_limits<float>::infinity(), false },
                       PoisonCase { "MinusInfinity", -std::numeric_limits<float>::infinity(), false },
                       PoisonCase { "Subnormal", std::numeric_limits<float>::denorm_min() * 1000.0f, false },
                       PoisonCase { "NegativeSubnormal", -std::numeric_limits<float>::denorm_min() * 77.0f, false },
                       PoisonCase { "NaNBlocks", std::numeric_limits<float>::quiet_NaN(), true },
                       PoisonCase { "InfinityBlocks", std::numeric_limits<float>::infinity(), true },
                       PoisonCase { "SubnormalBlocks", std::numeric_limits<float>::min() * 0.5f, true }),
    [] (const ::testing::TestParamInfo<PoisonCase>& info) { return std::string (info.param.name); });
