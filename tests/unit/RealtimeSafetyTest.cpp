// The audio path must not allocate. In the normal build a replaced global allocator counts
// allocations; in the RealtimeSanitizer build processBlock is marked nonblocking, so any
// allocation, lock or blocking call inside it aborts the test binary instead.
#include "engine/resonance/ResonanceMarks.h"
#include "support/AllocationCounter.h"
#include "support/NoiseProfileFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
struct RealtimeCase
{
    int channels;
    int blockSize;
};

class RealtimeSafetyTest : public ::testing::TestWithParam<RealtimeCase>
{};

// Drives every branch of the chain: sanitising, noise reduction with the adaptive floor, the
// resonance module in each stereo mode with new marks, all four EQ bands and their redesign
// after a change, gain changes, bypass fades both ways and a quality change, all in
// prepared-size blocks.
TEST_P (RealtimeSafetyTest, ProcessBlockAllocatesNothing)
{
#if ! defined(RQ5_REALTIME_SANITIZER)
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off in this sanitizer build";
#endif
    const auto [channels, blockSize] = GetParam();
    testing_support::ProcessorHarness harness (channels, 48000.0, blockSize);

    // The engines compute and apply gains: a profile is loaded and noise reduction is on.
    const auto profile = testing_support::whiteNoiseProfileXml (48000.0, true, 0.01f);
    for (int engine = 0; engine < 2; ++engine)
        ASSERT_TRUE (harness.processor->loadNoiseProfile (engine, *profile).restored);
    harness.setParameter ("nrEnabled", 1.0f);
    harness.setParameter ("nrAdaptOn", 1.0f);
    for (const char* band : { "eq1En", "eq2En", "eq3En", "eq4En" })
        harness.setParameter (band, 1.0f);
    harness.setParameter ("rsOn", 1.0f);
    auto input = testing_support::whiteNoise (channels, blockSize, 0.5f, 31);
    input.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> block (channels, blockSize);

    auto processSome = [&] (int blocks)
    {
        std::size_t allocations = 0;
        for (int b = 0; b < blocks; ++b)
        {
            block.makeCopyOf (input, true);
            AllocationCounter counter;
            harness.processor->processBlock (block, harness.midi);
            allocations += counter.count();
        }
        return allocations;
    };

    const int blocksPerFade = 960 / blockSize + 2;
    EXPECT_EQ (processSome (4), 0u);
    harness.setParameter ("outputGain", -9.0f);
    harness.setParameter ("eq2Gain", 6.0f);
    harness.setParameter ("eq1Type", 1.0f);
    harness.setParameter ("eq4Freq", 3000.0f);
    EXPECT_EQ (processSome (2), 0u);

    // The marks arrive between blocks; the weights are rebuilt on the audio thread.
    ResonanceMarks marks;
    marks.numPins = marks.numExclusions = 2;
    marks.pins[0] = { 1000.0f, 6.0f, 0.3f };
    marks.pins[1] = { 250.0f, 12.0f, 1.0f };
    marks.exclusions[0] = { 3000.0f, 0.0f, 1.0f };
    marks.exclusions[1] = { 120.0f, 0.0f, 0.5f };
    harness.processor->setResonanceMarks (marks);
    for (float stereoMode : { 2.0f, 0.0f, 1.0f })
    {
        harness.setParameter ("rsStereo", stereoMode);
        harness.setParameter ("rsBand2", -40.0f * stereoMode);
        EXPECT_EQ (processSome (blockSize < 512 ? 2048 / blockSize : 3), 0u) << "resonance stereo mode " << stereoMode;
    }
    harness.setParameter ("hostBypass", 1.0f);
    EXPECT_EQ (processSome (blocksPerFade), 0u);
    harness.setParameter ("hostBypass", 0.0f);
    EXPECT_EQ (processSome (blocksPerFade), 0u);

    harness.setParameter ("quality", 0.0f);
    harness.processor->handleUpdateNowIfNeeded();
    EXPECT_EQ (processSome (3), 0u) << "the block after a quality change";

    std::size_t bypassedAllocations = 0;
    for (int b = 0; b < 3; ++b)
    {
        block.makeCopyOf (input, true);
        AllocationCounter counter;
        harness.processor->processBlockBypassed (block, harness.midi);
        bypassedAllocations += counter.count();
    }
    EXPECT_EQ (bypassedAllocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (Layouts, RealtimeSafetyTest,
                          ::testing::Values (RealtimeCase { 1, 1 }, RealtimeCase { 2, 1 }, RealtimeCase { 1, 64 },
                                             RealtimeCase { 2, 128 }, RealtimeCase { 2, 512 }, RealtimeCase { 1, 4096 },
                                             RealtimeCase { 2, 4096 }),
                          [] (const auto& info)
                          { return std::to_string (info.param.channels) + "ch_block" + std::to_string (info.param.blockSize); });

TEST (AllocationCounter, SeesAnAllocationOnThisThread)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is off in this sanitizer build";

    // Stored through a volatile pointer so the compiler cannot elide the allocations.
    static void* volatile sink = nullptr;
    AllocationCounter counter;
    sink = new int (3);
    delete static_cast<int*> (sink);
    sink = std::malloc (16);
    std::free (sink);
    EXPECT_EQ (counter.count(), 2u);
}
} // namespace

#if defined(RQ5_REALTIME_SANITIZER)
namespace
{
[[gnu::noinline]] void allocateInTheAudioPath() RQ5_NONBLOCKING
{
    static void* volatile sink = nullptr;
    sink = std::malloc (64);
    std::free (sink);
}
} // namespace

// Proves the sanitizer build really watches the marked entry points.
TEST (RealtimeSanitizer, AbortsOnAnAllocationInAMarkedFunction)
{
    EXPECT_DEATH (allocateInTheAudioPath(), "RealtimeSanitizer");
}
#endif
