/*
 * Sends white noise through the processor and compares the result with the input delayed by the
 * reported latency. Other cases vary that identity: rate and quality change the delay, the output
 * gain scales the signal, and bypass blends in the delayed dry signal. A ProcessorHarness usually
 * holds a prepared processor; where the order of parameter changes, preparation and processing is
 * itself the point, the tests create one directly. Parameter changes that affect latency are
 * followed by handleUpdateNowIfNeeded before the new value is read. The remaining cases cover bus
 * layouts, instance counting and the edit made by the timer.
 */
#include "instances/LiveInstanceCount.h"
#include "plugin/CalmoraAudioProcessor.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using testing_support::maxDifferenceDelayed;
using testing_support::ProcessorHarness;
using testing_support::whiteNoise;

namespace
{
constexpr double rate = 48000.0;
// 1.25 times the 4096-point low-band frame of High Quality: 4096 * 1.25 = 5120.
constexpr int highQualityLatencyAt48k = 5120;
constexpr int bypassFadeSamplesAt48k = 960; // 20 ms

// Low Latency is transparent up to the float rounding of the overlap-add, and fades in over
// its first frame after a reset; High Quality is bit-exact from the start.
constexpr float lowLatencyRounding = 1e-5f;

// Computed in float on purpose: several tests multiply by this gain and then compare bit for bit,
// so a double result here could differ in the last digit. For example, 6 dB gives about 1.995.
float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}
} // namespace

//==============================================================================
struct IdentityCase
{
    int channels;
    int blockSize;
};

class ProcessorIdentityTest : public ::testing::TestWithParam<IdentityCase>
{};

// The difference must be exactly zero, from the first sample on, so the silence before the delayed
// input arrives is checked as well. The host's block size must influence neither the latency nor
// the samples.
TEST_P (ProcessorIdentityTest, DefaultsOutputTheInputDelayedByTheReportedLatency)
{
    const auto [channels, blockSize] = GetParam();
    ProcessorHarness harness (channels, rate, blockSize);
    ASSERT_EQ (harness.latency(), highQualityLatencyAt48k);

    // 3 * 5120 + 777 = 16137 samples. That is not a multiple of 17, 512 or 4096, so those sizes do
    // not divide the signal evenly.
    const auto input = whiteNoise (channels, 3 * highQualityLatencyAt48k + 777, 0.5f);
    const auto output = harness.run (input, blockSize);

    EXPECT_EQ (maxDifferenceDelayed (output, input, harness.latency()), 0.0f);
}

// Mono and stereo are each run with blocks of 1, 17, 512 and 4096 samples. The last argument
// builds readable names such as "2ch_block512"; they have to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (BlockSizesAndLayouts, ProcessorIdentityTest,
                          ::testing::Values (IdentityCase { 1, 1 }, IdentityCase { 2, 1 }, IdentityCase { 1, 17 },
                                             IdentityCase { 2, 17 }, IdentityCase { 1, 512 }, IdentityCase { 2, 512 },
                                             IdentityCase { 1, 4096 }, IdentityCase { 2, 4096 }),
                          [] (const auto& info)
                          { return std::to_string (info.param.channels) + "ch_block" + std::to_string (info.param.blockSize); });

//==============================================================================
struct LatencyCase
{
    double sampleRate;
    bool highQuality;
    int latency;
};

class ProcessorLatencyTest : public ::testing::TestWithParam<LatencyCase>
{};

TEST_P (ProcessorLatencyTest, ReportedLatencyFollowsRateAndQualityAndTheAudioMatchesIt)
{
    const auto c = GetParam();
    auto processor = std::make_unique<CalmoraAudioProcessor>();
    auto* quality = processor->getParameterTree().getParameter ("quality");
    quality->setValueNotifyingHost (c.highQuality ? 1.0f : 0.0f);
    // The test runs no message loop that would deliver a pending asynchronous update, so it is
    // carried out here, before the processor is prepared with the chosen quality.
    processor->handleUpdateNowIfNeeded();
    processor->prepareToPlay (c.sampleRate, 256);

    EXPECT_EQ (processor->getLatencySamples(), c.latency);

    // Longer than the delay in every row, so there is always delayed audio to compare: at 192 kHz
    // in High Quality it is 20480 * 3 + 300 = 61740 samples.
    const auto input = whiteNoise (2, c.latency * 3 + 300, 0.25f);
    juce::MidiBuffer midi;
    const auto output =
        testing_support::processInBlocks (input, 256, [&] (auto& block) { processor->processBlock (block, midi); });
    // High Quality is held to exact equality from the first sample. Low Latency gets a small
    // tolerance and passes the latency a second time, so that its fade-in at the start is left out
    // of the comparison.
    if (c.highQuality)
        EXPECT_EQ (maxDifferenceDelayed (output, input, c.latency), 0.0f);
    else
        EXPECT_LT (maxDifferenceDelayed (output, input, c.latency, c.latency), lowLatencyRounding);
}

// Frames of about 43 ms at every rate (2048 points at 44.1/48 kHz, 256 ... 8192); the
// latency is 1.25 frames, of the twice-as-long low-band frame in High Quality.
INSTANTIATE_TEST_SUITE_P (Rates, ProcessorLatencyTest,
                          ::testing::Values (LatencyCase { 8000.0, false, 320 }, LatencyCase { 8000.0, true, 640 },
                                             LatencyCase { 22050.0, false, 1280 }, LatencyCase { 44100.0, false, 2560 },
                                             LatencyCase { 44100.0, true, 5120 }, LatencyCase { 48000.0, false, 2560 },
                                             LatencyCase { 48000.0, true, 5120 }, LatencyCase { 96000.0, false, 5120 },
                                             LatencyCase { 96000.0, true, 10240 }, LatencyCase { 192000.0, false, 10240 },
                                             LatencyCase { 192000.0, true, 20480 }));

TEST (ProcessorQuality, ChangingQualityWhilePlayingReReportsLatencyAndStaysAligned)
{
    ProcessorHarness harness (2, rate, 512);
    ASSERT_EQ (harness.latency(), highQualityLatencyAt48k);

    // The noise before and after the change is generated with different seeds, 3 and 4, so old
    // audio left in a delay line would not match the expected output.
    auto input = whiteNoise (2, 20000, 0.5f, 3);
    harness.run (input, 512);

    harness.setParameter ("quality", 0.0f);
    // Must come after the parameter change and before the latency is read; otherwise the harness
    // could still report the 5120 samples of High Quality.
    harness.processor->handleUpdateNowIfNeeded();
    ASSERT_EQ (harness.latency(), 2560);

    // After the change, the first `latency` samples come from the zeroed lines; then the
    // output is the input of exactly 2560 samples earlier.
    const auto afterChange = whiteNoise (2, 9000, 0.5f, 4);
    const auto output = harness.run (afterChange, 512);
    EXPECT_LT (maxDifferenceDelayed (output, afterChange, 2560, 2560), lowLatencyRounding);

    // Re-selecting the same quality does not disturb playback.
    harness.setParameter ("quality", 0.0f);
    harness.processor->handleUpdateNowIfNeeded();
    EXPECT_EQ (harness.latency(), 2560);
}

//==============================================================================
TEST (ProcessorSanitising, NonFiniteInputComesOutAsZeroAndNeverPoisonsLaterOutput)
{
    ProcessorHarness harness (2, rate, 256);
    harness.setParameter ("outputGain", 6.0f);
    auto input = whiteNoise (2, 12000, 0.5f, 5);
    // A second copy in which the bad samples become plain zeros. It serves as the reference for
    // the output, so damage that spreads to neighbouring or later samples shows up as a
    // difference.
    auto expectedInput = input;

    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };
    // The channel alternates while the value cycles through three, so both channels receive NaN
    // and both infinities: k = 0 puts NaN at sample 100 of channel 0, k = 1 puts +infinity at
    // sample 431 of channel 1. Steps of 331 also make the position within the 256-sample blocks
    // vary.
    for (int k = 0; k < 30; ++k)
    {
        const int channel = k % 2;
        const int index = 100 + k * 331;
        input.setSample (channel, index, poison[k % 3]);
        expectedInput.setSample (channel, index, 0.0f);
    }

    const auto output = harness.run (input, 256);
    const float gain = dbToGain (6.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (output.getSample (c, i)));
            // Until one latency has passed, only the empty delay lines come out, so zero is
            // expected; after that it is the cleaned input times the gain.
            const float expected = i >= harness.latency() ? expectedInput.getSample (c, i - harness.latency()) * gain : 0.0f;
            ASSERT_EQ (output.getSample (c, i), expected) << "channel " << c << " sample " << i;
        }
}

TEST (ProcessorChannels, ChannelsBeyondTheSecondOnlyGetTheOutputGain)
{
    ProcessorHarness harness (2, rate, 512);
    harness.setParameter ("outputGain", -12.0f);
    // Three channels are sent to a harness prepared for two, so the processor meets a channel it
    // has no delay or processing for.
    const auto input = whiteNoise (3, 9000, 0.5f, 6);
    const auto output = harness.run (input, 512);
    const float gain = dbToGain (-12.0f);

    // Compared at the same index, without a delay: channel 2 comes out 5120 samples ahead of the
    // first two, which are checked below against the delayed input.
    for (int i = 0; i < input.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (2, i), input.getSample (2, i) * gain) << i;

    for (int c = 0; c < 2; ++c)
        for (int i = harness.latency(); i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - harness.latency()) * gain);
}

class OutputGainTest : public ::testing::TestWithParam<float>
{};

TEST_P (OutputGainTest, GainIsExactAcrossItsRange)
{
    const float gainDb = GetParam();
    ProcessorHarness harness (2, rate, 512);
    harness.setParameter ("outputGain", gainDb);
    const auto input = whiteNoise (2, 7000, 0.5f, 7);
    const auto output = harness.run (input, 512);

    // Double precision here, unlike dbToGain, because the result is the mathematical reference
    // rather than a copy of the processor's own arithmetic.
    const double expectedGain = std::pow (10.0, gainDb / 20.0);
    for (int c = 0; c < 2; ++c)
        for (int i = harness.latency(); i < input.getNumSamples(); ++i)
        {
            const double x = input.getSample (c, i - harness.latency());
            // The tolerance is relative, one part in a million, which leaves room for float
            // rounding at either end of the range. The added 1e-12 keeps it above zero when the
            // sample itself is zero.
            ASSERT_NEAR (output.getSample (c, i), x * expectedGain, std::abs (x * expectedGain) * 1e-6 + 1e-12);
        }
}

// Covers both signs, unity, fractional steps and large boosts. At 24 dB the factor is about 15.85,
// so a sample of 0.5 must come out near 7.9: levels above full scale are not clipped.
INSTANTIATE_TEST_SUITE_P (Decibels, OutputGainTest, ::testing::Values (-24.0f, -6.5f, 0.0f, 0.1f, 12.0f, 24.0f));

//==============================================================================
TEST (ProcessorBypass, HostBypassFadesLinearlyOver20msToTheAlignedDrySignalAndBack)
{
    // With an output gain the processed path differs from the dry path, so the fade shows:
    // out[i] = m[i] * dry[i] + (1 - m[i]) * gain * dry[i], dry[i] = in[i - latency].
    constexpr int blockSize = 480;
    // Bypass starts at sample 14400, well after the latency of 5120, so the fade acts on real
    // audio. It ends at 19200, which leaves 4800 samples: the 960 of the fade and then a long
    // purely dry stretch.
    constexpr int bypassAt = 30 * blockSize;
    constexpr int unbypassAt = 40 * blockSize;
    ProcessorHarness harness (2, rate, blockSize);
    harness.setParameter ("outputGain", 12.0f);
    const float gain = dbToGain (12.0f);
    const int latency = harness.latency();

    const auto input = whiteNoise (2, 50 * blockSize, 0.5f, 8);
    // Starts as a copy of the input and is processed in place, one block at a time, so that the
    // parameter can be switched between blocks.
    auto output = input;
    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        // Set before the block is processed, so sample bypassAt is already the first one of the
        // fade.
        if (start == bypassAt)
            harness.setParameter ("hostBypass", 1.0f);
        if (start == unbypassAt)
            harness.setParameter ("hostBypass", 0.0f);

        float* channels[] = { output.getWritePointer (0, start), output.getWritePointer (1, start) };
        // Refers to the memory of the output buffer without owning or copying it, so processBlock
        // writes its result straight into place.
        juce::AudioBuffer<float> block (channels, 2, blockSize);
        harness.processor->processBlock (block, harness.midi);
    }

    // The + 1 means that the first sample already moves one step: the mix is 1/960 at sample 14400
    // and reaches 1 at 15359. The way back mirrors this, from 959/960 at 19200 down to 0 at 20159.
    auto expectedMix = [&] (int i)
    {
        if (i < bypassAt)
            return 0.0f;
        if (i < unbypassAt)
            return std::min (1.0f, (i - bypassAt + 1) / (float) bypassFadeSamplesAt48k);
        return std::max (0.0f, 1.0f - (i - unbypassAt + 1) / (float) bypassFadeSamplesAt48k);
    };

    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < output.getNumSamples(); ++i)
        {
            const float dry = input.getSample (c, i - latency);
            const float m = expectedMix (i);
            const float expected = m * dry + (1.0f - m) * gain * dry;
            // The blend is several float operations whose order may differ from the processor's,
            // so a small tolerance is allowed while the fade runs.
            ASSERT_NEAR (output.getSample (c, i), expected, 2e-5f) << "channel " << c << " sample " << i;

            // Once the fade is over, the bypassed output is the delayed input, bit for bit.
            if (i >= bypassAt + bypassFadeSamplesAt48k && i < unbypassAt)
            {
                ASSERT_EQ (output.getSample (c, i), dry);
            }
        }
}

TEST (ProcessorBypass, ProcessBlockBypassedOutputsTheAlignedDrySignalAndClearsExtraChannels)
{
    ProcessorHarness harness (2, rate, 512);
    harness.setParameter ("outputGain", 12.0f);
    auto input = whiteNoise (3, 12000, 0.5f, 9);
    // Calls the separate bypass callback that hosts may use in place of the parameter. The 12 dB
    // gain would show at once if the processed path leaked into the output.
    const auto output = testing_support::processInBlocks (
        input, 512, [&] (auto& block) { harness.processor->processBlockBypassed (block, harness.midi); });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (c, i), i >= harness.latency() ? input.getSample (c, i - harness.latency()) : 0.0f);
    // In normal processing a third channel gets the output gain; in this callback it is silenced
    // instead.
    EXPECT_EQ (output.getMagnitude (2, 0, output.getNumSamples()), 0.0f);

    // Normal processing afterwards fades in from the dry signal rather than jumping.
    const auto after = harness.run (whiteNoise (2, 2048, 0.5f, 10), 512);
    // Compares the first sample after the switch with the last bypassed one on channel 0. With 12
    // dB of gain, a factor of about 3.98, a dry sample of 0.5 would leave the fully processed path
    // near 1.99.
    const float jump = std::abs (after.getSample (0, 0) - output.getSample (0, output.getNumSamples() - 1));
    EXPECT_LT (jump, 1.0f);
}

//==============================================================================
TEST (ProcessorRobustness, EmptyAndOddBlocksAndBlocksLargerThanAnnounced)
{
    ProcessorHarness harness (2, rate, 64);
    // A block without samples and one without channels must both be accepted. The exact alignment
    // check further down would reveal it if either of them had disturbed the delay.
    juce::AudioBuffer<float> empty (2, 0);
    harness.processor->processBlock (empty, harness.midi);
    juce::AudioBuffer<float> noChannels (0, 64);
    harness.processor->processBlock (noChannels, harness.midi);

    // Larger than the announced 64 samples: still exactly aligned.
    const auto input = whiteNoise (2, 20000, 0.5f, 11);
    // Each block is about 78 times the announced 64 samples, so buffers sized in prepareToPlay
    // cannot be assumed to hold a whole block.
    const auto output = harness.run (input, 5000);
    EXPECT_EQ (maxDifferenceDelayed (output, input, harness.latency()), 0.0f);
}

TEST (ProcessorRobustness, ProcessingBeforePrepareIsAlreadyLatencyCorrect)
{
    CalmoraAudioProcessor processor;
    juce::MidiBuffer midi;
    const auto input = whiteNoise (2, 12000, 0.5f, 12);
    const auto output =
        testing_support::processInBlocks (input, 300, [&] (auto& block) { processor.processBlock (block, midi); });
    // The processor is never prepared here. The latency is passed twice and the looser bound is
    // used, so the check tolerates a fade-in at the start and the rounding of the overlap-add.
    const int latency = processor.getLatencySamples();
    EXPECT_LT (maxDifferenceDelayed (output, input, latency, latency), lowLatencyRounding);
}

TEST (ProcessorRobustness, RePreparingAtAnotherRateRealignsBothPaths)
{
    ProcessorHarness harness (2, 44100.0, 512);
    // Fills the delay lines with other noise at the old rate. The exact comparison below, which
    // includes the silent start, fails if any of it survives the second prepareToPlay.
    harness.run (whiteNoise (2, 9000, 0.5f, 13), 512);
    harness.processor->releaseResources();
    harness.processor->prepareToPlay (96000.0, 1024);
    // The same High Quality setting reports 5120 samples at 44.1 kHz; at 96 kHz the frames are
    // twice as long, and so is the latency.
    ASSERT_EQ (harness.latency(), 10240);
    const auto input = whiteNoise (2, 25000, 0.5f, 14);
    EXPECT_EQ (maxDifferenceDelayed (harness.run (input, 1024), input, 10240), 0.0f);
}

//==============================================================================
struct LayoutCase
{
    juce::AudioChannelSet input, output;
    bool supported;
};

TEST (ProcessorBuses, OnlyMatchingMonoOrStereoLayoutsAreSupported)
{
    // Matching alone is not enough, as 5.1 to 5.1 shows, and neither is using only mono and stereo
    // when the two sides differ. A disabled input is refused too, so the plugin cannot run as a
    // pure generator.
    const LayoutCase cases[] = {
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
    };

    CalmoraAudioProcessor processor;
    for (const auto& c : cases)
    {
        // One input and one output bus, the same shape as the processor's own; the loop varies
        // nothing but the channel sets.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }

    const auto* input = processor.getBus (true, 0);
    const auto* output = processor.getBus (false, 0);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (input->getName(), "Input");
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (output->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

TEST (ProcessorLifecycle, CountsLiveInstancesAndNamesItsOneProgram)
{
    // The counter is global, so instances held elsewhere in the test program may already be
    // included. Comparing with this starting value keeps the test independent of them.
    const int before = orvo::net::liveInstanceCount.load();
    {
        CalmoraAudioProcessor a;
        auto b = std::make_unique<CalmoraAudioProcessor>();
        EXPECT_EQ (orvo::net::liveInstanceCount.load(), before + 2);
        // Destroys the second instance while the first lives on, so the count must fall by exactly
        // one.
        b.reset();
        EXPECT_EQ (orvo::net::liveInstanceCount.load(), before + 1);

        EXPECT_EQ (a.getName(), "RQ-5");
        EXPECT_EQ (a.getNumPrograms(), 1);
        EXPECT_EQ (a.getProgramName (0), "Default");
        EXPECT_EQ (a.getTailLengthSeconds(), 0.0);
        EXPECT_FALSE (a.acceptsMidi());
        EXPECT_FALSE (a.producesMidi());
        EXPECT_TRUE (a.hasEditor());
    }
    // Checked outside the inner scope, after the first instance has been destroyed as well.
    EXPECT_EQ (orvo::net::liveInstanceCount.load(), before);
}

namespace
{
// Notes parameter callbacks as text in the order they arrive, so that a test can compare a whole
// sequence at once. General processor changes are ignored because they are not part of an edit.
struct GestureRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.add ("set " + juce::String (index) + "=" + juce::String (value));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + juce::String (index));
    }
    juce::StringArray events;
};
} // namespace

TEST (ProcessorTimer, LearnSwitchIsTurnedBackOffAsACompleteHostEdit)
{
    CalmoraAudioProcessor processor;
    auto* learn = processor.getParameterTree().getParameter ("isLearning");
    // Switched on before a recorder is attached, so this edit does not appear among the recorded
    // events.
    learn->setValueNotifyingHost (1.0f);

    GestureRecorder recorder;
    processor.addListener (&recorder);
    // Runs one tick by hand. The recorder is attached only around it and removed before it goes
    // out of scope, so the processor never keeps a pointer to a destroyed listener.
    processor.timerCallback();
    processor.removeListener (&recorder);

    EXPECT_EQ (learn->getValue(), 0.0f);
    const int index = learn->getParameterIndex();
    juce::StringArray expected;
    // The order matters to hosts: the begin and end calls frame the new value as one finished
    // gesture, which is how automation recording recognises a complete edit.
    expected.add ("begin " + juce::String (index));
    expected.add ("set " + juce::String (index) + "=0");
    expected.add ("end " + juce::String (index));
    EXPECT_EQ (recorder.events, expected);

    // Nothing to reset on the next tick.
    GestureRecorder idle;
    // A separate recorder catches only the second tick. With the switch already off, the timer
    // must stay silent, or the host would receive a new edit on each tick.
    processor.addListener (&idle);
    processor.timerCallback();
    processor.removeListener (&idle);
    EXPECT_TRUE (idle.events.isEmpty());
}
