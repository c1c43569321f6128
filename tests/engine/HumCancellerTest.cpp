// The real-time hum canceller: removal, tracking, fade-in, gate, ceilings and refusals.
#include "engine/hum/HumCanceller.h"
#include "support/AllocationCounter.h"
#include "support/HumSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Drives HumCanceller from outside with synthetic signals: hum is rendered from a list of
// harmonics, mixed with noise or music, and passed through a canceller that was loaded with a
// matching or deliberately different line set. The order is configure, then load, then samples one
// at a time through run, which keeps the cleaned output and the removed part. The canceller holds
// its tracking state between samples, so a test builds a fresh one for a new signal or mode.
// Results are mostly judged as amplitude or energy ratios in dB over a late window, after the
// fade-in and the tracker have settled; refusals, bad input and the block form are checked sample
// by sample.
constexpr double fs = 48000.0;
using namespace hum_test;

struct Run
{
    std::vector<float> output, removed;
};

// The callback fires before the first sample of a block is processed, so it sees the state the
// preceding blocks left, and at index 0 the state straight after loading. The canceller comes in
// by reference and keeps its state after the return, which lets a caller read the tracked
// frequency afterwards.
Run run (HumCanceller& canceller, const std::vector<float>& input, float strength = 1.0f,
         const std::function<void (int)>& everyBlock = {})
{
    Run r;
    r.output.resize (input.size());
    r.removed.resize (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        // An empty std::function tests as false, so callers that pass no callback skip the call
        // instead of throwing bad_function_call.
        if (everyBlock && i % HumCanceller::blockSize == 0)
            everyBlock ((int) i);
        r.output[i] = canceller.process (input[i], strength, r.removed[i]);
    }
    return r;
}

// configure has to come before load: which lines are accepted depends on the sample rate and
// config, and load is given neither.
std::unique_ptr<HumCanceller> makeCanceller (const HumLineSet& set, bool withAmplitudes, HumConfig config = {})
{
    auto c = std::make_unique<HumCanceller>();
    c->configure (fs, config);
    c->load (set, withAmplitudes);
    return c;
}

// Harmonic numbers must rise strictly, because a set that breaks this order loads as empty. All
// five amplitudes lie above 0.003, so the removal test asks the full 40 dB of them.
const std::vector<Harmonic> fiveLines {
    { 1, 0.05, 0.3 }, { 2, 0.02, -1.0 }, { 3, 0.03, 2.0 }, { 5, 0.01, 0.5 }, { 7, 0.005, -2.5 }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Removal on noise-only audio.

struct RemovalCase
{
    const char* name;
    bool phased;
    bool withAmplitudes;
    double theta0;     // the recording's phase against the analysed one
    int combHarmonics; // 0: five scattered lines; else harmonics 1..n of falling amplitude
};

// Carries no state of its own; it only ties the parameter type to the test so that GetParam works.
class HumCancellerRemoval : public ::testing::TestWithParam<RemovalCase>
{};

// Lines 50 Hz apart leak into each other's 64-sample correlators; a full comb checks that the
// tracker does not ring on that.
TEST_P (HumCancellerRemoval, HumAtEveryLineIsReducedByAtLeast40dBAfterTheFadeIn)
{
    const auto param = GetParam();
    // A copy, because the comb case replaces the lines.
    auto lines = fiveLines;
    if (param.combHarmonics > 0)
    {
        lines.clear();
        // Amplitudes fall as 0.03 / h. Harmonic 9 at 0.0033 must still drop by 40 dB, harmonic 11
        // at 0.0027 only by 20 dB, and harmonic 40 is down at 0.00075.
        for (int h = 1; h <= param.combHarmonics; ++h)
            lines.push_back ({ h, 0.03 / h, 0.7 * h });
    }
    const int n = (int) (12 * fs);
    HumSource source { lines };
    // The offset turns the rendered hum only. The set is built from the same lines without it, so
    // the canceller has to find the difference itself.
    source.theta0 = param.theta0;
    const auto hum = source.render (n);
    const auto input = sum (hum, noise (n, 0.001f));

    auto canceller = makeCanceller (makeSet (50.0, lines, param.phased), param.withAmplitudes);
    const auto out = run (*canceller, input).output;

    // The phase-window mode needs both a phased set and its amplitudes. Only the first two cases
    // have both; the other three must run in the other mode.
    EXPECT_EQ (canceller->isInPhaseWindowMode(), param.phased && param.withAmplitudes);
    // The last four seconds hold whole cycles of all multiples of 50 Hz, 200 of them for the
    // fundamental.
    const int from = (int) (8 * fs), to = n;
    for (const auto& hm : lines)
    {
        const double f = 50.0 * hm.h;
        const double before = amplitudeAt (input, f, from, to);
        // These are amplitudes, hence the factor 20: -40 dB means that a line of 0.05 may leave at
        // most 0.0005.
        const double after = amplitudeAt (out, f, from, to);
        // Only lines that stand clear of the noise can show 40 dB.
        if (hm.amplitude >= 0.003)
            EXPECT_LE (20.0 * std::log10 (after / before), -40.0) << "harmonic " << hm.h;
        else
            EXPECT_LE (20.0 * std::log10 (after / before), -20.0) << "harmonic " << hm.h;
    }
}

// The name becomes part of the test's name, where googletest takes only letters and digits, so no
// spaces or hyphens in it.
INSTANTIATE_TEST_SUITE_P (Sets, HumCancellerRemoval,
                          ::testing::Values (RemovalCase { "PhasedAligned", true, true, 0.0, 0 },
                                             RemovalCase { "PhasedOffset", true, true, 1.3, 0 },
                                             RemovalCase { "AmplitudesNotPhased", false, true, 0.7, 0 },
                                             RemovalCase { "WithoutAmplitudes", true, false, -2.0, 0 },
                                             RemovalCase { "CombOf40WithoutAmplitudes", true, false, 0.4, 40 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// With music present, what the canceller removes is the hum that was added.
TEST (HumCanceller, RemovedSignalMatchesTheAddedHumUnderMusic)
{
    const int n = (int) (12 * fs);
    const auto hum = HumSource { fiveLines, [] (double) { return 50.0; }, 0.4 }.render (n);
    std::vector<float> music ((size_t) n);
    // The partials lie at 220, 440, 660 and 880 Hz and the swell adds sidebands 3 Hz to either
    // side, so the music stays clear of the hum lines at 50, 100, 150, 250 and 350 Hz. At its
    // peaks it is louder than the hum.
    for (int i = 0; i < n; ++i)
    {
        const double time = i / fs;
        const double envelope = 0.5 + 0.5 * std::sin (twoPi * 3.0 * time); // syllable-rate swell
        double v = 0.0;
        for (int k = 1; k <= 4; ++k)
            v += 0.1 / k * std::sin (twoPi * 220.0 * k * time + k);
        music[(size_t) i] = (float) (envelope * v);
    }
    const auto input = sum (sum (hum, music), noise (n, 0.003f));

    auto canceller = makeCanceller (makeSet (50.0, fiveLines), true);
    const auto r = run (*canceller, input);

    const int from = (int) (6 * fs), to = n;
    // The level ratio alone would also accept a removed signal of the right strength but the wrong
    // phase. The sample-by-sample error against the added hum rules that out.
    std::vector<float> error ((size_t) n);
    for (int i = 0; i < n; ++i)
        error[(size_t) i] = r.removed[(size_t) i] - hum[(size_t) i];
    const double ratioDb = dB (energy (r.removed, from, to) / energy (hum, from, to));
    EXPECT_LE (std::abs (ratioDb), 1.0);
    EXPECT_LE (dB (energy (error, from, to) / energy (hum, from, to)), -20.0);
}

// ---------------------------------------------------------------------------------------------
// Tracking.

struct TrackingCase
{
    const char* name;
    bool withAmplitudes;
};

class HumCancellerTracking : public ::testing::TestWithParam<TrackingCase>
{};

TEST_P (HumCancellerTracking, FollowsAFundamentalDriftingByFiveHundredthsOfAHertz)
{
    const int n = (int) (20 * fs);
    HumSource source { fiveLines };
    // One full swing over the 20 s: 50.05 Hz at 5 s, 49.95 Hz at 15 s, changing fastest, by about
    // 0.016 Hz per second, where it crosses 50 Hz. The set knows only the 50 Hz.
    source.frequencyAt = [] (double time) { return 50.0 + 0.05 * std::sin (twoPi * time / 20.0); };
    const auto hum = source.render (n);
    const auto noiseOnly = noise (n, 0.001f);
    const auto input = sum (hum, noiseOnly);

    auto canceller = makeCanceller (makeSet (50.0, fiveLines), GetParam().withAmplitudes);
    double worst = 0.0;
    const auto r = run (*canceller, input, 1.0f,
                        [&] (int i)
                        {
                            // The first four seconds are left out so that the tracker can lock.
                            // The tracked value is read at the start of a block and compared with
                            // the true frequency at that same sample.
                            if (i >= (int) (4 * fs))
                                worst = std::max (worst, std::abs (canceller->getFundamentalHz() - source.frequencyAt (i / fs)));
                        });

    // A fifth of the drift: a tracker that stayed at the loaded 50 Hz would be off by 0.05 Hz and
    // fail.
    EXPECT_LT (worst, 0.01);
    // Hum left in the output: output minus the noise that went in.
    std::vector<float> residual ((size_t) n);
    for (int i = 0; i < n; ++i)
        residual[(size_t) i] = r.output[(size_t) i] - noiseOnly[(size_t) i];
    const int from = (int) (6 * fs);
    EXPECT_LE (dB (energy (residual, from, n) / energy (hum, from, n)), -35.0);
}

// Covers both tests of this fixture, also the one defined further down, so drift and phase step
// are run in either mode.
INSTANTIATE_TEST_SUITE_P (Modes, HumCancellerTracking,
                          ::testing::Values (TrackingCase { "PhaseWindow", true }, TrackingCase { "Pll", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Steps well inside and close to half a turn.
TEST_P (HumCancellerTracking, RecoversFromAStepInPhase)
{
    for (const double stepRadians : { 0.4, 1.5, 2.8 })
    {
        SCOPED_TRACE (testing::Message() << "step of " << stepRadians << " rad");
        const int n = (int) (16 * fs);
        HumSource source { fiveLines };
        // The step comes halfway through, which leaves the canceller eight seconds to lock first.
        source.stepTime = 8.0;
        source.stepRadians = stepRadians;
        const auto hum = source.render (n);
        const auto noiseOnly = noise (n, 0.001f);
        const auto input = sum (hum, noiseOnly);

        auto canceller = makeCanceller (makeSet (50.0, fiveLines), GetParam().withAmplitudes);
        const auto r = run (*canceller, input);
        std::vector<float> residual ((size_t) n);
        for (int i = 0; i < n; ++i)
            residual[(size_t) i] = r.output[(size_t) i] - noiseOnly[(size_t) i];

        // The first check covers the 50 ms (2400 samples) after the step. It proves that the step
        // really upset the cancellation; without it the second check could pass on a signal that
        // had nothing to recover from.
        const int stepAt = (int) (8 * fs);
        // Right after the step the hum is plainly not cancelled, four seconds later it is again.
        EXPECT_GT (dB (energy (residual, stepAt, stepAt + 2400) / energy (hum, stepAt, stepAt + 2400)), -20.0);
        const int from = stepAt + (int) (4 * fs);
        EXPECT_LE (dB (energy (residual, from, n) / energy (hum, from, n)), -35.0);
    }
}

TEST (HumCanceller, TrackedFundamentalStaysWithinOnePointFivePercentOfTheLoadedOne)
{
    // Both tones are 4 % away from the loaded 50 Hz, outside the allowed 49.25 to 50.75 Hz, and
    // pull the tracker against the upper and the lower limit in turn.
    for (const double toneHz : { 52.0, 48.0 })
    {
        const int n = (int) (10 * fs);
        HumSource source { { { 1, 0.1, 0.0 }, { 2, 0.05, 0.0 } } };
        source.frequencyAt = [toneHz] (double) { return toneHz; };
        auto canceller = makeCanceller (makeSet (50.0, { { 1, 0.1, 0.0 }, { 2, 0.05, 0.0 } }), false);
        // Start values beyond any real reading, so the first callback replaces both.
        double lowest = 1e9, highest = 0.0;
        run (*canceller, source.render (n), 1.0f,
             [&] (int)
             {
                 lowest = std::min (lowest, canceller->getFundamentalHz());
                 highest = std::max (highest, canceller->getFundamentalHz());
             });
        // The 1e-9 leaves room for rounding when the tracker sits exactly on its limit.
        EXPECT_GE (lowest, 0.985 * 50.0 - 1e-9) << toneHz;
        EXPECT_LE (highest, 1.015 * 50.0 + 1e-9) << toneHz;
    }
}

// ---------------------------------------------------------------------------------------------
// Fade-in, gate, ceilings.

TEST (HumCanceller, WithKnownAmplitudesNothingIsRemovedBeforeHalfASecondAndAllFromOneSecond)
{
    const int n = (int) (2 * fs);
    const auto hum = HumSource { fiveLines }.render (n);
    auto canceller = makeCanceller (makeSet (50.0, fiveLines), true);
    // One reading per block, with a spare slot in case the last block is a partial one.
    std::vector<float> gainAt ((size_t) n / HumCanceller::blockSize + 1);
    const auto r =
        run (*canceller, hum, 1.0f, [&] (int i) { gainAt[(size_t) i / HumCanceller::blockSize] = canceller->getLineGain (0); });

    const int half = (int) (0.5 * fs), one = (int) (1.0 * fs);
    // Exactly zero, not merely small: up to sample 23999 the input has to pass untouched.
    for (int i = 0; i < half; ++i)
        ASSERT_EQ (r.removed[(size_t) i], 0.0f) << i;
    EXPECT_GT (energy (r.removed, half, one), 0.0);
    EXPECT_LT (energy (r.removed, half, one), energy (hum, half, one));
    // A block's gain is read before the block is processed, so the check starts one block after
    // the one-second mark.
    for (int i = one + HumCanceller::blockSize; i < n; i += HumCanceller::blockSize)
        ASSERT_FLOAT_EQ (gainAt[(size_t) i / HumCanceller::blockSize], 1.0f) << i;
}

TEST (HumCanceller, PresenceGateStopsTheSubtractionWhenTheHumStops)
{
    const int n = (int) (6 * fs), stop = (int) (5 * fs);
    auto input = HumSource { fiveLines }.render (n);
    // Exact zeros with no noise: whatever is still removed from here on comes from the canceller's
    // own model of the hum.
    std::fill (input.begin() + stop, input.end(), 0.0f);
    auto canceller = makeCanceller (makeSet (50.0, fiveLines), true);
    const auto r = run (*canceller, input);

    const double before = energy (r.removed, stop - 4800, stop) / 4800.0;
    // Gate smoothing is 5 ms: 40 to 60 ms after the stop the subtraction has all but gone.
    const int from = stop + (int) (0.04 * fs), to = stop + (int) (0.06 * fs);
    // The windows differ in length, 4800 samples before the stop and about 960 after it, so both
    // energies are divided by their sample count before they are compared.
    EXPECT_LT (dB (energy (r.removed, from, to) / (to - from) / before), -20.0);
}

struct CeilingCase
{
    const char* name;
    bool withAmplitudes;
    double expectedLevelDb; // removed hum level against the hum actually present
};

class HumCancellerCeiling : public ::testing::TestWithParam<CeilingCase>
{};

// The hum present is 20 dB stronger than the set says. With amplitudes the lines stop at the
// 6 dB ceiling; without, the ceilings are out of reach and all of it goes.
TEST_P (HumCancellerCeiling, LinesStopAtTheirCeiling)
{
    const int n = (int) (10 * fs);
    // The same harmonics and third values as in the source below; only the amplitudes differ, 0.01
    // here against 0.1 there.
    const std::vector<Harmonic> analysed { { 1, 0.01, 0.0 }, { 3, 0.01, 1.0 } };
    HumSource source { { { 1, 0.1, 0.0 }, { 3, 0.1, 1.0 } } };
    const auto hum = source.render (n);
    auto canceller = makeCanceller (makeSet (50.0, analysed, false), GetParam().withAmplitudes);
    const auto r = run (*canceller, hum);
    const int from = (int) (6 * fs);
    // The tolerance holds both ways, so a line that overshoots its ceiling fails as well as one
    // that falls short.
    for (const int h : { 1, 3 })
        EXPECT_NEAR (20.0 * std::log10 (amplitudeAt (r.removed, 50.0 * h, from, n) / 0.1), GetParam().expectedLevelDb, 0.5) << h;
}

// The 6 dB ceiling doubles the analysed 0.01 to 0.02. Against the 0.1 present that is 20 * log10
// (0.2), about -14 dB. Without amplitudes the full 0.1 is removed, which is 0 dB.
INSTANTIATE_TEST_SUITE_P (Sets, HumCancellerCeiling,
                          ::testing::Values (CeilingCase { "WithAmplitudes", true, 20.0 * std::log10 (0.02 / 0.1) },
                                             CeilingCase { "WithoutAmplitudes", false, 0.0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---------------------------------------------------------------------------------------------
// Loading.

TEST (HumCanceller, TwoHundredLinesLoadAndAreRemoved)
{
    std::vector<Harmonic> many;
    for (int h = 1; h <= 200; ++h)
        many.push_back ({ h, 0.002, 0.1 * h });
    // Both values sit on an accepted limit: 200 lines is the largest count and 20 Hz the lowest
    // fundamental, as the refusals of 201 and 19.9 further down show. The top line lies at 4000
    // Hz.
    const auto set = makeSet (20.0, many);
    auto canceller = makeCanceller (set, true);
    // Indices count from 0, so index 199 is harmonic 200. This is an assertion because the reads
    // below rely on the lines being there.
    ASSERT_EQ (canceller->getNumLines(), 200);
    EXPECT_EQ (canceller->getHarmonic (199), 200);
    // The expected power is the plain square of the amplitude, 4e-6 here, not the mean power of a
    // sine, which would be half of that.
    EXPECT_FLOAT_EQ (canceller->getExpectedPower (10), 0.002f * 0.002f);

    const int n = (int) (8 * fs);
    HumSource source { many };
    source.frequencyAt = [] (double) { return 20.0; };
    const auto hum = source.render (n);
    const auto out = run (*canceller, sum (hum, noise (n, 0.001f))).output;
    const int from = (int) (5 * fs);
    for (const int h : { 1, 50, 137, 200 })
        EXPECT_LE (20.0 * std::log10 (amplitudeAt (out, 20.0 * h, from, n) / 0.002), -30.0) << h;
}

TEST (HumCanceller, LinesFromTheFirstAboveTheFrequencyLimitOnAreNotLoaded)
{
    HumConfig lowLimit;
    lowLimit.maxAnalysisHz = 1000.0f;
    struct Case
    {
        double rate;
        HumConfig config;
        std::vector<int> harmonics;
        // A line exactly on the limit still loads. The first case keeps 1, 2 and 320 and drops 321
        // and 322. At 8000 Hz harmonic 77, at 3850 Hz, is dropped although it is below half the
        // sample rate.
        int expected;
    } cases[] = {
        { 48000.0, {}, { 1, 2, 320, 321, 322 }, 3 },    // 16000 Hz = harmonic 320
        { 48000.0, lowLimit, { 1, 2, 20, 21, 22 }, 3 }, // 1000 Hz = harmonic 20
        { 8000.0, {}, { 1, 76, 77, 78 }, 2 },           // 3800 Hz = harmonic 76
    };
    for (const auto& c : cases)
    {
        std::vector<Harmonic> lines;
        for (int h : c.harmonics)
            lines.push_back ({ h, 0.01, 0.0 });
        auto set = makeSet (50.0, lines);
        // Configured by hand, because makeCanceller is tied to the 48000 Hz rate.
        HumCanceller canceller;
        canceller.configure (c.rate, c.config);
        canceller.load (set, true);
        EXPECT_EQ (canceller.getNumLines(), c.expected) << c.rate;
    }
}

TEST (HumCanceller, MalformedSetsLoadAsEmptyAndPassTheInputThrough)
{
    const auto good = makeSet (50.0, fiveLines);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each entry breaks one rule of a good set with harmonics 1, 2, 3, 5, 7. Setting index 4 to
    // 1001 keeps the order rising, so only the range can refuse it; setting index 2 to 2 repeats a
    // harmonic, so equal neighbours count as not increasing. 3e19 is a finite float, but its
    // square, 9e38, exceeds the largest float of about 3.4e38.
    std::vector<std::pair<const char*, std::function<void (HumLineSet&)>>> breakages {
        { "not valid", [] (HumLineSet& s) { s.valid = false; } },
        { "no lines", [] (HumLineSet& s) { s.numLines = 0; } },
        { "negative count", [] (HumLineSet& s) { s.numLines = -3; } },
        { "count above 200", [] (HumLineSet& s) { s.numLines = 201; } },
        { "harmonic 0", [] (HumLineSet& s) { s.harmonic[0] = 0; } },
        { "harmonic above 1000", [] (HumLineSet& s) { s.harmonic[4] = 1001; } },
        { "harmonics not increasing", [] (HumLineSet& s) { s.harmonic[2] = 2; } },
        { "NaN amplitude", [nan] (HumLineSet& s) { s.inPhase[3] = nan; } },
        { "infinite amplitude", [inf] (HumLineSet& s) { s.quadrature[1] = -inf; } },
        { "amplitude whose power overflows", [] (HumLineSet& s) { s.inPhase[0] = 3e19f; } },
        { "fundamental below 20 Hz", [] (HumLineSet& s) { s.fundamentalHz = 19.9; } },
        { "fundamental above 200 Hz", [] (HumLineSet& s) { s.fundamentalHz = 200.1; } },
        { "NaN fundamental", [] (HumLineSet& s) { s.fundamentalHz = std::nan (""); } },
    };

    const auto input = sum (HumSource { fiveLines }.render ((int) fs), noise ((int) fs, 0.01f));
    for (const auto& [name, breakIt] : breakages)
    {
        auto set = good;
        breakIt (set);
        for (const bool withAmplitudes : { true, false })
        {
            // A good set goes in first, so the refused one has to clear five loaded lines, not
            // just leave an empty canceller empty.
            auto canceller = makeCanceller (good, true);
            canceller->load (set, withAmplitudes);
            EXPECT_EQ (canceller->getNumLines(), 0) << name;
            const auto r = run (*canceller, input);
            // Exact equality: with no lines loaded the samples must come out unchanged even at
            // full strength.
            EXPECT_EQ (r.output, input) << name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Bad input.

TEST (HumCanceller, NonFiniteAndOverflowingInputNeverPoisonTheCanceller)
{
    const int n = (int) (16 * fs);
    const auto hum = HumSource { fiveLines }.render (n);
    const auto noiseOnly = noise (n, 0.001f);
    auto input = sum (hum, noiseOnly);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN and infinite samples in the middle of the learning phase and later, then a burst of
    // samples so large that the line sums overflow.
    for (int i : { 1000, 30000, (int) (3 * fs) })
        for (int k = 0; k < 100; ++k)
            input[(size_t) (i + 3 * k)] = k % 2 ? nan : -inf;
    // 3e38 is still a finite float, so a test for finite samples lets it through, yet adding two
    // of them overflows.
    const int spike = (int) (5 * fs);
    for (int k = 0; k < 200; ++k)
        input[(size_t) (spike + k)] = 3e38f;

    for (const bool withAmplitudes : { true, false })
    {
        auto canceller = makeCanceller (makeSet (50.0, fiveLines), withAmplitudes);
        const auto r = run (*canceller, input);
        for (int i = 0; i < n; ++i)
        {
            // The removed part must be finite even where the input is not. The output is only held
            // to that where its input sample was finite.
            ASSERT_TRUE (std::isfinite (r.removed[(size_t) i])) << i;
            if (std::isfinite (input[(size_t) i]))
            {
                ASSERT_TRUE (std::isfinite (r.output[(size_t) i])) << i;
            }
        }
        EXPECT_TRUE (std::isfinite (canceller->getFundamentalHz()));
        // The overflow reset the lines; they come back at the LMS rate.
        const int from = (int) (12 * fs);
        // Filled only from 12 s on, the part that is measured. That is well past the last spoiled
        // sample, just after 5 s, where subtracting the noise gives the hum left over.
        std::vector<float> residual ((size_t) n);
        for (int i = from; i < n; ++i)
            residual[(size_t) i] = r.output[(size_t) i] - noiseOnly[(size_t) i];
        EXPECT_LE (dB (energy (residual, from, n) / energy (hum, from, n)), -35.0) << withAmplitudes;
    }
}

// The block form serves the engine, the per-sample form the analysis: runs of any length,
// crossing the canceller's blocks, with a strength ramp and non-finite samples, give what the
// samples one by one give.
TEST (HumCanceller, BlockFormInRunsOfAnyLengthMatchesTheSamplesOneByOne)
{
    const int n = (int) (3 * fs);
    auto input = sum (HumSource { fiveLines }.render (n), noise (n, 0.002f));
    for (int i : { 100, 24001, 24002, 70000 })
        input[(size_t) i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

    auto single = makeCanceller (makeSet (50.0, fiveLines), true);
    auto blocks = makeCanceller (makeSet (50.0, fiveLines), true);
    // processBlock works in place, so the output starts as a copy of the input. The -1 in the
    // removed buffer lies far from any real value, so a sample left unwritten would show up as a
    // large difference.
    std::vector<float> output = input, removed ((size_t) n, -1.0f);
    // Eleven lengths, including empty runs and the neighbours of 64, against targets that repeat
    // every three runs: 11 and 3 share no factor, so over 33 runs each length meets each place in
    // the target pattern.
    const int runLengths[] = { 0, 1, 63, 64, 65, 2, 0, 127, 512, 1000, 37 };
    float strength = 0.2f;
    double worst = 0.0;
    for (int at = 0, r = 0; at < n; ++r)
    {
        const int count = std::min (runLengths[r % std::size (runLengths)], n - at);
        const float target = r % 3 == 0 ? 1.0f : 0.6f; // ramps up and down, and holds
        // An empty run has no samples to spread the ramp over; the maximum avoids a division by
        // zero.
        const float step = (target - strength) / (float) std::max (1, count);
        blocks->processBlock (output.data() + at, removed.data() + at, count, strength, step);
        for (int i = 0; i < count; ++i)
        {
            float removedOne = 0.0f;
            // Sample i gets the start strength plus i + 1 steps, so the last sample of a run lands
            // on the target. From 0.6 to 1.0 over 2 samples that is 0.8, then 1.0.
            const float one = single->process (input[(size_t) (at + i)], strength + (float) (i + 1) * step, removedOne);
            ASSERT_TRUE (std::isfinite (output[(size_t) (at + i)]) || ! std::isfinite (input[(size_t) (at + i)]));
            worst = std::max (worst, (double) std::abs (removed[(size_t) (at + i)] - removedOne));
            // Where the single form returns a non-finite sample a difference means nothing, so
            // only the removed parts are compared there.
            if (std::isfinite (one))
                worst = std::max (worst, (double) std::abs (output[(size_t) (at + i)] - one));
        }
        // An empty run carried no sample towards its target, so the next one has to start from the
        // old strength.
        strength = count > 0 ? target : strength;
        at += count;
    }
    // The hum here is about 0.05; the two forms may round a strength differently.
    EXPECT_LT (worst, 1e-6);
    EXPECT_NEAR (blocks->getFundamentalHz(), single->getFundamentalHz(), 1e-9);
}

TEST (HumCanceller, ProcessingAllocatesNothing)
{
    auto canceller = makeCanceller (makeSet (50.0, fiveLines), true);
    const auto input = sum (HumSource { fiveLines }.render ((int) (2 * fs)), noise ((int) (2 * fs), 0.001f));
    if (! AllocationCounter::available())
        GTEST_SKIP();
    // Created after the canceller and the input, whose own allocations must not count. configure,
    // load, makeSet and the processing all run while it counts.
    AllocationCounter counter;
    // The sum gives the outputs a use, so the loop's work is not thrown away, and it is checked
    // for being finite at the end.
    float removed = 0.0f, checksum = 0.0f;
    canceller->configure (fs, HumConfig {});
    canceller->load (makeSet (50.0, fiveLines), true);
    for (const float x : input)
        checksum += canceller->process (x, 0.7f, removed);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (std::isfinite (checksum));
}

// Right after the alignment the amplitude errors are near zero, which must not make the tracker
// take the next blocks' noise for the fundamental's phase and run off with the frequency.
TEST (HumCanceller, TrackerHoldsTheFrequencyThroughTheAlignment)
{
    const int n = (int) (4 * fs);
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        // The seed changes both the comb and the noise. The set is loaded with the same 49.72 Hz
        // the hum has, so any deviation is the tracker's own.
        HumSource source { comb (37, 0.03, 0.7, seed) };
        source.frequencyAt = [] (double) { return 49.72; };
        const auto input = sum (source.render (n), pinkNoise (n, 0.002f, seed));
        const auto hum = source.render (n);
        auto canceller = makeCanceller (makeSet (49.72, source.harmonics), true);
        double worst = 0.0;
        const auto r = run (*canceller, input, 1.0f,
                            [&] (int i)
                            {
                                // Watching starts at half a second, when removal with known
                                // amplitudes may begin, and not after a long settling time,
                                // because a brief slip is what this looks for.
                                if (i >= (int) (0.5 * fs))
                                    worst = std::max (worst, std::abs (canceller->getFundamentalHz() - 49.72));
                            });
        // A slip here used to leave the phases half a turn out and nothing cancelled for good.
        EXPECT_LT (worst, 0.08);
        // Hum minus removed part leaves the noise out of the measure without subtracting it from
        // the output.
        std::vector<float> residual ((size_t) n);
        for (int i = 0; i < n; ++i)
            residual[(size_t) i] = hum[(size_t) i] - r.removed[(size_t) i];
        EXPECT_LE (dB (energy (residual, (int) (2 * fs), n) / energy (hum, (int) (2 * fs), n)), -30.0);
    }
}
