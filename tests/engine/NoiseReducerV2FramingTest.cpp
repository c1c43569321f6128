/*
 * Tests NoiseReducerV2 as a streaming engine: framing, latency, stereo and extra channels, bad
 * input, monitors, allocation and failed preparation. A test first sets the quality and prepares
 * the engine through prepareEngine, may then pin known gains on it and its child engine, and
 * finally streams noise through it in blocks. Most verdicts come from comparing two streams bit
 * for bit, either against a second engine driven another way or against the dry input shifted by
 * the reported latency. Engines keep state between blocks, so two engines being compared must be
 * given the same history first.
 */
#include "engine/NoiseReducerV2.h"
#include "support/AllocationCounter.h"
#include "support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace
{
using namespace engine_test;

enum class Quality
{
    lowLatency,
    highQuality
};

std::string qualityName (Quality q)
{
    return q == Quality::highQuality ? "HighQuality" : "LowLatency";
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the enum. Without it, failures would show the parameter as raw bytes or a number.
void PrintTo (Quality q, std::ostream* os)
{
    *os << qualityName (q);
}

// The quality is chosen before prepare so that the engine is built for it. ASSERT_TRUE requires a
// void function and returns from this helper only: if the tunable is refused, prepare is skipped
// but the calling test carries on.
void prepareEngine (NoiseReducerV2& engine, Quality quality, double sampleRate)
{
    ASSERT_TRUE (engine.setTunable ("hq", quality == Quality::highQuality ? 1.0f : 0.0f));
    engine.prepare (sampleRate);
}

// A gain pattern that changes every bin differently, so that any frame or bin misplacement
// shows in the output.
void useVaryingGains (NoiseReducerV2& engine)
{
    // Sized from the active bins, so the engine must already be prepared. The main gains run from
    // 0.25 to 1.0 and repeat after 7 bins.
    std::vector<float> gains (static_cast<std::size_t> (engine.getActiveBins()));
    for (std::size_t k = 0; k < gains.size(); ++k)
        gains[k] = 0.25f + 0.125f * static_cast<float> (k % 7);
    NoiseReducerV2ForTesting::pinGains (engine, gains.data(), static_cast<int> (gains.size()));

    if (auto* child = engine.getLowEngine())
    {
        // The child has its own bin count and a different pattern, 0.9 down to 0.5 repeating after
        // 5 bins, so a mix-up between the two engines' gains would also change the output.
        std::vector<float> childGains (static_cast<std::size_t> (child->getActiveBins()));
        for (std::size_t k = 0; k < childGains.size(); ++k)
            childGains[k] = 0.9f - 0.1f * static_cast<float> (k % 5);
        NoiseReducerV2ForTesting::pinGains (*child, childGains.data(), static_cast<int> (childGains.size()));
    }
}

// Stricter than comparing floats: 0.0 and -0.0 count as different, and NaNs with the same bits
// count as equal. The size check comes first so that memcmp cannot read past the shorter vector.
bool bitwiseEqual (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// --- Size, latency and identity at every sample rate ------------------------------------------

struct RateCase
{
    double sampleRate;
    // The expected size, compared with what the engine picks for itself; it is not passed to the
    // engine.
    int fftSize;
};

// The sizes keep the bin spacing between about 21.5 Hz (44100 / 2048) and 31.25 Hz (8000 / 256). A
// change to the engine's choice of size must be matched here.
const RateCase rateCases[] = {
    { 8000.0, 256 },   { 11025.0, 512 },  { 16000.0, 512 },  { 22050.0, 1024 },  { 32000.0, 1024 },  { 44100.0, 2048 },
    { 48000.0, 2048 }, { 88200.0, 4096 }, { 96000.0, 4096 }, { 176400.0, 8192 }, { 192000.0, 8192 },
};

void PrintTo (const RateCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz";
}

class EngineIdentity : public ::testing::TestWithParam<std::tuple<RateCase, Quality>>
{};

TEST_P (EngineIdentity, OutputIsTheInputDelayedByTheReportedLatency)
{
    const auto [rate, quality] = GetParam();
    NoiseReducerV2 engine;
    prepareEngine (engine, quality, rate.sampleRate);

    const int n = rate.fftSize;
    const int hop = n / 4;
    // These are fatal assertions because the latency formula, the fade model and the loop bounds
    // below are all derived from n and hop.
    ASSERT_EQ (engine.getFftSize(), n);
    ASSERT_EQ (engine.getHopSize(), hop);
    ASSERT_EQ (engine.getNumBins(), n / 2 + 1);
    ASSERT_EQ (engine.getActiveBins(), n / 2 + 1);
    // The child engine exists in both qualities, with twice the FFT size of its parent.
    ASSERT_EQ (engine.getLowEngine()->getFftSize(), 2 * n);

    const int latency = engine.getLatencySamples();
    // At 48 kHz, n is 2048 and hop is 512, which gives 2560 samples in low latency and 5120 in
    // High Quality. The second figure is the same size-plus-a-quarter rule applied to the child's
    // size: 4096 + 1024.
    EXPECT_EQ (latency, quality == Quality::highQuality ? 5 * n / 2 : n + hop);

    const auto input = noise (latency + 24 * n, 0.5f, 3u);
    // An amount of 0 asks for no reduction. Blocks of 480 samples do not line up with the
    // power-of-two hops, so frame boundaries fall at changing places within a block.
    const auto output = processMono (engine, input, 480, 0.0f);

    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], 0.0f) << "output before the latency at " << i;

    if (quality == Quality::highQuality)
    {
        // With nothing to remove both engines output silence and the dry path alone remains.
        for (std::size_t i = 0; i + static_cast<std::size_t> (latency) < output.size(); ++i)
            ASSERT_EQ (output[i + static_cast<std::size_t> (latency)], input[i]) << "sample " << i;
        // The dry path was compared exactly, so the fade-in and the tolerances below concern low
        // latency only.
        return;
    }

    // Low latency reconstructs through the overlap-add. Its first frames start at the first
    // input sample, so the first N - hop samples fade in with the partial window sum.
    double fadeError = 0.0;
    // From sample n - hop onwards four frames overlap at each position and the window sum is
    // constant, so only the samples before it need the partial sum.
    for (int i = 0; i < n - hop; ++i)
    {
        double overlap = 0.0;
        // Visits each frame that covers sample i, starting from frame 0; t is the position of i
        // inside that frame. With n = 2048 and i = 1024, t takes 1024, 512 and 0, whose squared
        // windows are 1, 0.25 and 0.
        for (int t = i; t >= 0; t -= hop)
        {
            // The periodic Hann window, squared below because it is applied once before and once
            // after the transform.
            const double w = 0.5 - 0.5 * std::cos (2.0 * pi * t / n);
            overlap += w * w;
        }
        // Four squared Hann windows a quarter frame apart sum to 1.5, and 2/3 brings that back to
        // unity. For the example at i = 1024 the sum is 1.25, so the expected output is 0.833 of
        // the input.
        const double expected = input[static_cast<std::size_t> (i)] * overlap * (2.0 / 3.0);
        fadeError = std::max (fadeError, std::abs (output[static_cast<std::size_t> (i + latency)] - expected));
    }
    EXPECT_LT (toDb (fadeError / 0.5), -100.0);

    // Starts after the fade-in, where the output should be the plain delayed input.
    const double error = maxDelayedError (output, input, latency, n - hop);
    const double errorDb = toDb (error / 0.5);
    std::printf ("[ identity ] %.0f Hz low latency: largest error %.1f dB below the signal peak\n", rate.sampleRate, -errorDb);
    EXPECT_LT (errorDb, -110.0);
}

INSTANTIATE_TEST_SUITE_P (EveryRate, EngineIdentity,
                          ::testing::Combine (::testing::ValuesIn (rateCases),
                                              ::testing::Values (Quality::lowLatency, Quality::highQuality)),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in these
                              // names, so the rate is cut to an integer, as in 48000HzHighQuality.
                              return std::to_string (static_cast<int> (std::get<0> (info.param).sampleRate)) + "Hz"
                                     + qualityName (std::get<1> (info.param));
                          });

class EngineWithoutProfile : public ::testing::TestWithParam<Quality>
{};

TEST_P (EngineWithoutProfile, RemovesNothingAtAnyAmount)
{
    NoiseReducerV2 atZero, atFull;
    prepareEngine (atZero, GetParam(), 48000.0);
    prepareEngine (atFull, GetParam(), 48000.0);

    const auto input = noise (48000, 0.5f, 5u);
    // No gains are pinned and nothing has been learned, so going from amount 0 to 1 may not change
    // a single bit.
    EXPECT_TRUE (bitwiseEqual (processMono (atZero, input, 512, 0.0f), processMono (atFull, input, 512, 1.0f)));
}

INSTANTIATE_TEST_SUITE_P (BothQualities, EngineWithoutProfile, ::testing::Values (Quality::lowLatency, Quality::highQuality),
                          [] (const auto& info) { return qualityName (info.param); });

// --- Block sizes and the stereo path --------------------------------------------------------

class EngineBlockSizes : public ::testing::TestWithParam<std::tuple<Quality, int>>
{};

// The reference takes all 40000 samples in one call. The block sizes are a single sample, one
// below and exactly one FFT size, 6149 samples, which ends off any frame boundary, and five whole
// frames.
TEST_P (EngineBlockSizes, GiveTheSameStreamAsOneLongBlock)
{
    const auto [quality, blockSize] = GetParam();
    NoiseReducerV2 reference, chunked;
    prepareEngine (reference, quality, 48000.0);
    prepareEngine (chunked, quality, 48000.0);
    useVaryingGains (reference);
    useVaryingGains (chunked);

    const auto input = noise (40000, 0.5f, 9u);
    const auto whole = processMono (reference, input, static_cast<int> (input.size()), 0.8f);
    const auto pieces = processMono (chunked, input, blockSize, 0.8f);

    // Guards the comparison below, since two silent streams would match as well.
    EXPECT_GT (rms (whole, 20000, 20000), 0.05) << "the gains must leave a signal to compare";
    EXPECT_TRUE (bitwiseEqual (whole, pieces));
}

INSTANTIATE_TEST_SUITE_P (FromOneSampleToSeveralFrames, EngineBlockSizes,
                          ::testing::Combine (::testing::Values (Quality::lowLatency, Quality::highQuality),
                                              ::testing::Values (1, 2047, 2048, 3 * 2048 + 5, 5 * 2048)),
                          [] (const auto& info) {
                              return qualityName (std::get<0> (info.param)) + "Block" + std::to_string (std::get<1> (info.param));
                          });

struct StereoCase
{
    // Becomes the test's name, so it must be unique and hold only letters, digits or underscores.
    const char* label;
    // The two sides may differ, which also puts a pair with unequal latencies through the stereo
    // call.
    Quality left, right;
    int blockSize;
};

const StereoCase stereoCases[] = {
    { "LowLatency", Quality::lowLatency, Quality::lowLatency, 512 },
    { "LowLatencyOddBlocks", Quality::lowLatency, Quality::lowLatency, 333 },
    { "HighQuality", Quality::highQuality, Quality::highQuality, 512 },
    { "HighQualityLongBlocks", Quality::highQuality, Quality::highQuality, 10000 },
    { "MixedQualities", Quality::highQuality, Quality::lowLatency, 512 },
};

void PrintTo (const StereoCase& c, std::ostream* os)
{
    *os << c.label;
}

class EngineStereo : public ::testing::TestWithParam<StereoCase>
{};

TEST_P (EngineStereo, EachChannelMatchesAMonoEngine)
{
    const auto& c = GetParam();
    NoiseReducerV2 left, right, monoLeft, monoRight;
    prepareEngine (left, c.left, 48000.0);
    prepareEngine (right, c.right, 48000.0);
    prepareEngine (monoLeft, c.left, 48000.0);
    prepareEngine (monoRight, c.right, 48000.0);
    for (auto* e : { &left, &right, &monoLeft, &monoRight })
        useVaryingGains (*e);

    auto signalL = noise (30000, 0.5f, 21u);
    auto signalR = noise (30000, 0.3f, 22u);
    // The expected streams are computed before the loop below, because the stereo call overwrites
    // both signals in place.
    const auto expectedL = processMono (monoLeft, signalL, c.blockSize, 0.7f);
    const auto expectedR = processMono (monoRight, signalR, c.blockSize, 0.7f);

    for (std::size_t start = 0; start < signalL.size(); start += static_cast<std::size_t> (c.blockSize))
    {
        // The last block may be short: 30000 samples in blocks of 512 leave 304 at the end.
        const int length =
            static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (c.blockSize), signalL.size() - start));
        NoiseReducerV2::processStereoBlock (left, right, signalL.data() + start, length, signalR.data() + start, length, 0.7f);
    }

    EXPECT_TRUE (bitwiseEqual (signalL, expectedL));
    EXPECT_TRUE (bitwiseEqual (signalR, expectedR));
}

INSTANTIATE_TEST_SUITE_P (JointAndFallback, EngineStereo, ::testing::ValuesIn (stereoCases),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST (EngineChannels, FurtherChannelsOfABlockCarryTheFirstChannelsResult)
{
    NoiseReducerV2 multi, mono;
    prepareEngine (multi, Quality::lowLatency, 48000.0);
    prepareEngine (mono, Quality::lowLatency, 48000.0);

    const auto input = noise (12000, 0.5f, 4u);
    const auto expected = processMono (mono, input, 600, 0.0f);

    // The second and third channels start with values unlike the first, so they can match only if
    // their content is replaced by the first channel's result, not mixed with it or left in place.
    std::vector<float> a = input, b (input.size(), 9.0f), c (input.size(), -3.0f);
    // 12000 is a multiple of 600, so no short last block has to be handled. Changing either number
    // could make the loop run past the buffers.
    for (std::size_t start = 0; start < input.size(); start += 600)
    {
        float* channels[] = { a.data() + start, b.data() + start, c.data() + start };
        multi.processBlock (channels, 3, 600, 0.0f);
    }

    EXPECT_TRUE (bitwiseEqual (a, expected));
    EXPECT_TRUE (bitwiseEqual (b, expected));
    EXPECT_TRUE (bitwiseEqual (c, expected));
}

// --- Robustness -----------------------------------------------------------------------------

class EngineRobustness : public ::testing::TestWithParam<Quality>
{};

TEST_P (EngineRobustness, NonFiniteInputIsTreatedAsSilence)
{
    NoiseReducerV2 poisoned, clean;
    prepareEngine (poisoned, GetParam(), 48000.0);
    prepareEngine (clean, GetParam(), 48000.0);
    useVaryingGains (poisoned);
    useVaryingGains (clean);

    auto input = noise (30000, 0.5f, 13u);
    auto bad = input;
    // The clean stream holds zeros exactly where the other holds NaN or infinity, so a bitwise
    // match shows that a bad sample acts as a zero and leaves no trace in later frames.
    for (const int i : { 1000, 5000, 5001, 17000 })
        input[static_cast<std::size_t> (i)] = 0.0f;
    bad[1000] = std::numeric_limits<float>::quiet_NaN();
    bad[5000] = std::numeric_limits<float>::infinity();
    // Directly follows the positive infinity, so adding the two unfiltered would give NaN.
    bad[5001] = -std::numeric_limits<float>::infinity();
    bad[17000] = std::numeric_limits<float>::signaling_NaN();

    const auto out = processMono (poisoned, bad, 512, 0.6f);
    const auto expected = processMono (clean, input, 512, 0.6f);

    for (const float x : out)
        ASSERT_TRUE (std::isfinite (x));
    EXPECT_TRUE (bitwiseEqual (out, expected));
}

TEST_P (EngineRobustness, ResetAndRepreparationRestartFromAFreshState)
{
    NoiseReducerV2 used, fresh;
    // Begins at 96 kHz, where the FFT size is 4096, so that preparing again at 48 kHz has to
    // change sizes as well as clear old audio.
    prepareEngine (used, GetParam(), 96000.0);
    prepareEngine (fresh, GetParam(), 48000.0);
    useVaryingGains (fresh);

    processMono (used, noise (20000, 0.5f, 1u), 512, 0.5f);
    used.prepare (48000.0);
    // Gains are pinned again after prepare because the bin count went from 2049 to 1025. They are
    // not pinned again after reset, so the final match also needs them to outlast it.
    useVaryingGains (used);
    processMono (used, noise (20000, 0.5f, 2u), 700, 0.5f);
    used.noiseMonitor = true;
    processMono (used, noise (3000, 0.5f, 2u), 700, 0.5f);
    // Switched back by hand before the reset, so the test does not depend on reset clearing this
    // flag.
    used.noiseMonitor = false;
    used.reset();

    const auto input = noise (30000, 0.5f, 3u);
    EXPECT_TRUE (bitwiseEqual (processMono (used, input, 512, 0.5f), processMono (fresh, input, 512, 0.5f)));
}

TEST_P (EngineRobustness, ProcessingAllocatesNothing)
{
    NoiseReducerV2 mono, left, right;
    for (auto* e : { &mono, &left, &right })
    {
        prepareEngine (*e, GetParam(), 48000.0);
        useVaryingGains (*e);
    }
    // A child in low latency gets input only while it learns, so without this its work would go
    // unmeasured there.
    left.getLowEngine()->startLearn (60.0); // also feed the child in low latency

    auto signal = noise (9000, 0.5f, 8u);
    auto other = noise (9000, 0.5f, 9u);

    // Created after the engines and signals, whose own allocations must not be counted. Nothing in
    // the measured part below may build a vector, which is why processMono is not used there.
    AllocationCounter allocations;
    // Goes from tiny to large blocks and back. 9000 is the full buffer length and exceeds the
    // 8192-sample chunk limit, so the splitting path is measured too.
    for (const int blockSize : { 1, 512, 9000, 4097, 512 })
    {
        mono.analyseBlock (signal.data(), blockSize, 0.7f);
        mono.processBlock (signal.data(), blockSize, 0.7f);
        NoiseReducerV2::processStereoBlock (left, right, signal.data(), blockSize, other.data(), blockSize, 0.7f);
    }
    mono.noiseMonitor = true;
    mono.processBlock (signal.data(), 4096, 0.7f);

    EXPECT_EQ (allocations.count(), 0u);
}

#if defined(__SSE__) || defined(_M_X64)
TEST_P (EngineRobustness, DenormalsAreFlushedAndTheControlWordRestored)
{
    NoiseReducerV2 engine;
    prepareEngine (engine, GetParam(), 48000.0);

    // Tiny values stay denormal through a window and an unscaled FFT; the engine must treat
    // them as zero instead of spending the audio thread's time on them.
    std::vector<float> input (20000, 3.0e-39f);
    // Confirms that the input really is denormal; otherwise the test would prove nothing.
    ASSERT_EQ (std::fpclassify (input[0]), FP_SUBNORMAL);

    // Reads the whole MXCSR register, so the comparisons cover the sticky exception flags as well
    // as the rounding and flush modes.
    const unsigned int before = _mm_getcsr();
    std::vector<float> left = input, right = input;
    const auto mono = processMono (engine, input, 512, 0.0f);
    EXPECT_EQ (_mm_getcsr(), before);

    NoiseReducerV2 pairL, pairR;
    prepareEngine (pairL, GetParam(), 48000.0);
    prepareEngine (pairR, GetParam(), 48000.0);
    NoiseReducerV2::processStereoBlock (pairL, pairR, left.data(), 20000, right.data(), 20000, 0.0f);
    EXPECT_EQ (_mm_getcsr(), before);

    // Runs after the register checks for a reason: if denormals-are-zero mode were still on, a
    // denormal output would compare equal to 0.0f and go unnoticed.
    for (std::size_t i = 0; i < input.size(); ++i)
    {
        ASSERT_EQ (mono[i], 0.0f) << i;
        ASSERT_EQ (left[i], 0.0f) << i;
        ASSERT_EQ (right[i], 0.0f) << i;
    }
}
#endif

TEST_P (EngineRobustness, MonitorsOutputWhatIsRemoved)
{
    // A constant gain of 0.25 in low latency keeps a quarter of the signal; the noise
    // monitor plays the other three quarters. In High Quality the cleaned output and the
    // monitor add up to the dry signal whatever each band removed.
    NoiseReducerV2 cleaned, monitored, resonance;
    for (auto* e : { &cleaned, &monitored, &resonance })
    {
        prepareEngine (*e, GetParam(), 48000.0);
        const float g = 0.25f;
        // A count of 1 pins one gain for the whole spectrum, unlike the per-bin arrays in
        // useVaryingGains.
        NoiseReducerV2ForTesting::pinGains (*e, &g, 1);
        NoiseReducerV2ForTesting::pinGains (*e->getLowEngine(), &g, 1);
    }
    monitored.noiseMonitor = true;
    resonance.resonanceMonitor = true;

    const auto input = noise (30000, 0.5f, 31u);
    const auto out = processMono (cleaned, input, 512, 1.0f);
    const auto removed = processMono (monitored, input, 512, 1.0f);
    const auto resonanceRemoved = processMono (resonance, input, 512, 1.0f);
    const int latency = cleaned.getLatencySamples();
    // One full frame is skipped, which covers the low latency fade-in of three quarters of a
    // frame.
    const int settled = cleaned.getFftSize();

    double sumError = 0.0, partError = 0.0;
    for (std::size_t i = static_cast<std::size_t> (settled); i + static_cast<std::size_t> (latency) < input.size(); ++i)
    {
        const double dry = input[i];
        const double o = out[i + static_cast<std::size_t> (latency)];
        const double r = removed[i + static_cast<std::size_t> (latency)];
        // For a dry sample of 0.4 in low latency, the cleaned output is 0.1 and the monitor 0.3,
        // which add up to the dry value.
        sumError = std::max (sumError, std::abs (o + r - dry));
        if (GetParam() == Quality::lowLatency)
            partError = std::max (partError, std::max (std::abs (o - 0.25 * dry), std::abs (r - 0.75 * dry)));
    }
    EXPECT_LT (toDb (sumError / 0.5), -100.0);
    // In High Quality partError stays 0, so this check has meaning only in low latency.
    EXPECT_LT (toDb (partError / 0.5), -100.0);

    // The resonance stage removed nothing, so its monitor is silent.
    for (const float x : resonanceRemoved)
        ASSERT_EQ (x, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (BothQualities, EngineRobustness, ::testing::Values (Quality::lowLatency, Quality::highQuality),
                          [] (const auto& info) { return qualityName (info.param); });

// --- FFT construction failures -------------------------------------------------------------

class EngineWithFailingFft : public NoiseReducerV2
{
public:
    // Zero matches no requested size and so turns the failure off.
    int failingSize = 0;

protected:
    // The flag lives on this object alone, so failing at the child's size works only because the
    // child's FFT is also requested through this override. For 2048 the base class is asked for
    // 2052, which is 64 * 32 + 4.
    std::unique_ptr<RealFFTV2> createFft (int size) override
    {
        // A size that is no multiple of 32 makes the real FFT refuse, as it would on failure.
        return NoiseReducerV2::createFft (size == failingSize ? size + 4 : size);
    }
};

class EnginePrepareFailure : public ::testing::TestWithParam<std::tuple<Quality, int>>
{};

TEST_P (EnginePrepareFailure, LetsTheErrorOutAndKeepsNoFft)
{
    const auto [quality, failingSize] = GetParam();
    EngineWithFailingFft engine;
    prepareEngine (engine, quality, 48000.0);
    // A working FFT must exist first, so that the later check shows the failed prepare dropped it
    // instead of never having had one.
    ASSERT_TRUE (engine.hasFft());

    engine.failingSize = failingSize;
    try
    {
        engine.prepare (48000.0);
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below is not involved.
        FAIL() << "prepare succeeded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ (std::string (e.what()), "RealFFTV2: unsupported size or out of memory");
    }

    EXPECT_FALSE (engine.hasFft());
    EXPECT_FALSE (engine.isPrepared());
    EXPECT_EQ (engine.getLatencySamples(), 0);

    // Until a successful prepare the engine leaves audio alone.
    const auto input = noise (10000, 0.5f, 6u);
    EXPECT_TRUE (bitwiseEqual (processMono (engine, input, 512, 1.0f), input));
    auto left = input, right = input;
    NoiseReducerV2 partner;
    partner.prepare (48000.0);
    // Only one engine of the pair is prepared. The unprepared side must still pass its channel
    // through untouched.
    NoiseReducerV2::processStereoBlock (engine, partner, left.data(), 10000, right.data(), 10000, 0.0f);
    EXPECT_TRUE (bitwiseEqual (left, input));

    // The same object has to recover, so the failure is turned off and prepare is called again
    // without building a new engine.
    engine.failingSize = 0;
    engine.prepare (48000.0);
    ASSERT_TRUE (engine.hasFft());
    const int latency = engine.getLatencySamples();
    const auto out = processMono (engine, input, 512, 0.0f);
    // Skips the first 2048 samples of input, which include the low latency fade-in.
    EXPECT_LT (maxDelayedError (out, input, latency, 2048), 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (
    MainOrChild, EnginePrepareFailure,
    ::testing::Combine (::testing::Values (Quality::lowLatency, Quality::highQuality), ::testing::Values (2048, 4096)),
    [] (const auto& info)
    { return qualityName (std::get<0> (info.param)) + (std::get<1> (info.param) == 2048 ? "MainFft" : "ChildFft"); });

TEST (EngineLowLatency, FeedsTheChildOnlyWhileItLearns)
{
    NoiseReducerV2 engine, reference;
    prepareEngine (engine, Quality::lowLatency, 48000.0);
    prepareEngine (reference, Quality::lowLatency, 48000.0);
    auto& child = *engine.getLowEngine();

    const auto input = noise (20000, 0.5f, 17u);
    processMono (engine, input, 512, 0.0f);
    EXPECT_EQ (child.getInputSampleCount(), 0);

    child.startLearn (60.0);
    const auto out = processMono (engine, input, 10000, 0.0f);
    // Each block of 10000 exceeds the limit and is split, for example into 8192 and 1808. The
    // total shows that no sample is lost or fed twice.
    EXPECT_EQ (child.getInputSampleCount(), 20000) << "blocks above 8192 samples arrive in chunks";
    child.learning = false;

    // The result is dropped on purpose: this gives the reference the same first pass as the
    // engine, so both enter the compared pass with the same buffered audio.
    processMono (reference, input, 512, 0.0f);
    EXPECT_TRUE (bitwiseEqual (out, processMono (reference, input, 10000, 0.0f))) << "the child's work leaves the output alone";
}
} // namespace
