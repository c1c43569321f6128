// How hosts set the plug-in up and drive it over its life: bus arrangements, activation
// cycles at changing rates, and automation of every parameter while audio runs.

#include "ExpectedParameters.h"
#include "HostTestSupport.h"

#include <atomic>
#include <thread>

using namespace rq5host;

namespace
{
// One row of the layout table: the channel sets requested for the main input and output, and
// whether the plug-in must take them. The name becomes the test's suffix, so it has to be unique
// and hold only characters gtest allows.
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool accepted;
};

// The table is a function-local static, built on the first call, so it is ready whenever gtest
// asks for its size or names, whatever the order of static initialisation.
const std::vector<LayoutCase>& layoutCases()
{
    using Set = juce::AudioChannelSet;
    static const std::vector<LayoutCase> cases {
        { "MonoToMono", Set::mono(), Set::mono(), true },
        { "StereoToStereo", Set::stereo(), Set::stereo(), true },
        { "MonoToStereo", Set::mono(), Set::stereo(), false },
        { "StereoToMono", Set::stereo(), Set::mono(), false },
        { "LcrToLcr", Set::createLCR(), Set::createLCR(), false },
        { "QuadToQuad", Set::quadraphonic(), Set::quadraphonic(), false },
        { "FivePointOne", Set::create5point1(), Set::create5point1(), false },
        { "SevenPointOne", Set::create7point1(), Set::create7point1(), false },
        { "StereoToFivePointOne", Set::stereo(), Set::create5point1(), false },
    };
    return cases;
}

class Vst3BusLayouts : public HostedPluginWithParam<size_t>
{};
} // namespace

TEST_P (Vst3BusLayouts, AreAcceptedOnlyForMatchingMonoOrStereo)
{
    // The test parameter is an index into the table, not the row itself.
    const auto& layoutCase = layoutCases()[GetParam()];
    const auto before = plugin->getBusesLayout();

    // Starting from the current layout changes bus 0 on each side only; any further bus keeps its
    // arrangement.
    auto requested = before;
    requested.inputBuses.getReference (0) = layoutCase.input;
    requested.outputBuses.getReference (0) = layoutCase.output;
    // The query and the actual change must give the same answer, so a host that asks first is not
    // misled.
    EXPECT_EQ (plugin->checkBusesLayoutSupported (requested), layoutCase.accepted);
    EXPECT_EQ (plugin->setBusesLayout (requested), layoutCase.accepted);

    // A refused request must leave the earlier layout in place: after MonoToStereo the plug-in
    // still reports what it had before, not a half-applied mix of both.
    const auto expectedLayout = layoutCase.accepted ? requested : before;
    EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), expectedLayout.getMainInputChannelSet());
    EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), expectedLayout.getMainOutputChannelSet());

    // Whatever the host asked, the layout in place processes correctly.
    const int channels = plugin->getTotalNumOutputChannels();
    plugin->prepareToPlay (44100.0, 512);
    const int latency = waitForLatency (*plugin, expectedLatency (44100.0, true), 512);
    ASSERT_EQ (latency, expectedLatency (44100.0, true));
    // The input outlasts the latency by 2000 samples, so there is delayed signal left to compare
    // once the initial delay has passed.
    const auto input = noise (channels, latency + 2000, 10);
    EXPECT_TRUE (isDelayedCopy (render (*plugin, input, fixedBlocks (512)), input, latency, transparentTolerance));
}

// Range excludes its end, so the nine rows give indices 0 to 8 and a new row is picked up without
// a change here.
INSTANTIATE_TEST_SUITE_P (Table, Vst3BusLayouts, ::testing::Range<size_t> (0, layoutCases().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info)
                          { return std::string (layoutCases()[info.param].name); });

//==============================================================================
namespace
{
// One activation of the plug-in. With releaseAfter false, the next step finds it still prepared.
struct Activation
{
    double sampleRate;
    int blockSize;
    int channels;
    bool releaseAfter;
};

// Steps that run in order on one plug-in instance, so each starts from whatever the previous one
// left behind.
struct ActivationSequence
{
    const char* name;
    std::vector<Activation> steps;
};

const std::vector<ActivationSequence>& activationSequences()
{
    static const std::vector<ActivationSequence> sequences {
        { "UpAndDownInRate", { { 44100.0, 512, 2, true }, { 96000.0, 256, 2, true }, { 48000.0, 1024, 2, true } } },
        { "ExtremeRates", { { 192000.0, 64, 2, true }, { 22050.0, 2048, 2, true }, { 44100.0, 512, 2, true } } },
        // Some hosts prepare again without releasing first.
        { "PrepareWithoutRelease", { { 48000.0, 512, 2, false }, { 88200.0, 512, 2, false }, { 44100.0, 128, 2, true } } },
        { "LayoutChangesBetweenActivations",
          { { 48000.0, 512, 1, true }, { 48000.0, 512, 2, true }, { 96000.0, 512, 1, true } } },
    };
    return sequences;
}

class Vst3Activation : public HostedPluginWithParam<size_t>
{};
} // namespace

TEST_P (Vst3Activation, EachActivationIsLatencyCorrect)
{
    const auto& sequence = activationSequences()[GetParam()];

    int step = 0;
    for (const auto& activation : sequence.steps)
    {
        // The increment happens here, so the trace counts from 0 while the noise seed below
        // already sees the raised value: the first step is labelled 0 and uses seed 12, the second
        // is labelled 1 and uses 13. Differing noise keeps audio left from an earlier activation
        // from passing as the current input.
        SCOPED_TRACE ("activation " + std::to_string (step++) + " at " + std::to_string ((int) activation.sampleRate) + " Hz");
        if (plugin->getTotalNumOutputChannels() != activation.channels)
        {
            // Buses may be rearranged only while the plug-in is inactive, and the previous step
            // may not have released it.
            plugin->releaseResources();
            ASSERT_NO_FATAL_FAILURE (prepare (*plugin, activation.sampleRate, activation.blockSize, activation.channels));
        }
        else
        {
            // With an unchanged channel count there is deliberately no release here, which would
            // undo the PrepareWithoutRelease case.
            plugin->prepareToPlay (activation.sampleRate, activation.blockSize);
        }

        const int expected = expectedLatency (activation.sampleRate, true);
        ASSERT_EQ (waitForLatency (*plugin, expected, activation.blockSize), expected);
        const auto input = noise (activation.channels, expected + 3000, 11 + step);
        EXPECT_TRUE (
            isDelayedCopy (render (*plugin, input, fixedBlocks (activation.blockSize)), input, expected, transparentTolerance));

        if (activation.releaseAfter)
        {
            plugin->releaseResources();
            plugin->releaseResources(); // a second release is harmless
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Table, Vst3Activation, ::testing::Range<size_t> (0, activationSequences().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info)
                          { return std::string (activationSequences()[info.param].name); });

using Vst3Teardown = HostedPlugin;

TEST_F (Vst3Teardown, WhileActiveLeavesTheModuleUsable)
{
    // Hosts may delete a plug-in without deactivating it first.
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, 48000.0, 512, 2));
    const auto output = render (*plugin, noise (2, 4096, 12), fixedBlocks (512));
    EXPECT_TRUE (isFiniteAndNormal (output));
    // Destroys the instance while it is still prepared. Pumping messages afterwards gives
    // callbacks it left queued a chance to run, so a late one would show up here.
    plugin.reset();
    pumpMessagesFor (50);

    // The module keeps serving new instances afterwards.
    auto next = createInstance();
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->getParameters().size(), 47);
}

//==============================================================================
namespace
{
struct FuzzCase
{
    const char* name;
    double sampleRate;
    int channels;
    int blockSize;
};

class Vst3ParameterFuzz : public HostedPluginWithParam<FuzzCase>
{};
} // namespace

TEST_P (Vst3ParameterFuzz, OutputStaysFiniteAndThePluginRecovers)
{
    const auto& fuzz = GetParam();
    ASSERT_NO_FATAL_FAILURE (prepare (*plugin, fuzz.sampleRate, fuzz.blockSize, fuzz.channels));

    // These atomics are shared by both threads. The plain string firstProblem is written only by
    // the audio thread and read only after the join, so it needs no lock.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, badBlocks { 0 };
    std::string firstProblem;

    // The audio thread runs on while the message thread automates (as a host's UI and
    // automation do), and the plug-in's own asynchronous reactions run in between.
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            for (int index = 0; ! stop; ++index)
            {
                // Seeds cycle through 100 to 115, so the input varies without depending on how
                // many blocks run.
                auto block = noise (fuzz.channels, fuzz.blockSize, 100 + index % 16);
                plugin->processBlock (block, midi);
                const auto check = isFiniteAndNormal (block);
                // The counter rises only for bad blocks, and only the first sees 0: three bad
                // blocks leave a count of 3 and the message of the first.
                if (! check && badBlocks++ == 0)
                    firstProblem = "block " + std::to_string (index) + ": " + check.message();
                ++blocks;
            }
        });

    // The fixed seed repeats the same parameter values on each run, though how they interleave
    // with the audio blocks still varies.
    juce::Random random (2024);
    auto& parameters = plugin->getParameters();
    for (int round = 0; round < 300; ++round)
    {
        // Rounds 0, 30 and so on up to 270 randomise the whole set, ten times in all; the other
        // 290 rounds make three random picks, which may hit the same parameter twice.
        if (round % 30 == 0)
        {
            for (auto* parameter : parameters)
                parameter->setValue (random.nextFloat());
        }
        else
        {
            for (int i = 0; i < 3; ++i)
                parameters[random.nextInt (parameters.size())]->setValue (random.nextFloat());
        }
        pumpMessagesFor (2);
    }
    // This wait can give up, so the block count is checked again below. Avoid ASSERT macros
    // between starting the thread and joining it: an early return would destroy a joinable
    // std::thread and terminate the program.
    pumpMessagesUntil ([&] { return blocks.load() > 200; });
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 200);
    EXPECT_EQ (badBlocks.load(), 0) << firstProblem;

    // Back at the defaults the plug-in is transparent again.
    for (auto* parameter : parameters)
        parameter->setValue (parameter->getDefaultValue());
    // Fuzzing may have changed the quality and with it the latency, so the latency must settle at
    // the High Quality figure before the comparison.
    const int expected = expectedLatency (fuzz.sampleRate, true);
    ASSERT_EQ (waitForLatency (*plugin, expected, fuzz.blockSize), expected);
    // The delay lines may still hold fuzzed audio for the first `expected` samples.
    const auto input = noise (fuzz.channels, expected + 4000, 13);
    EXPECT_TRUE (
        isDelayedCopy (render (*plugin, input, fixedBlocks (fuzz.blockSize)), input, expected, transparentTolerance, expected));
}

INSTANTIATE_TEST_SUITE_P (Table, Vst3ParameterFuzz,
                          ::testing::Values (FuzzCase { "Stereo48k", 48000.0, 2, 512 }, FuzzCase { "Mono44k1", 44100.0, 1, 64 },
                                             FuzzCase { "Stereo96k", 96000.0, 2, 1024 }),
                          [] (const ::testing::TestParamInfo<FuzzCase>& info) { return std::string (info.param.name); });
