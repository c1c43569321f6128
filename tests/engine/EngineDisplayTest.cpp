// The display spectra a main engine computes for the editor: values, grid and requests.
#include "engine/EngineDisplay.h"
#include "engine/Log10Table.h"
#include "engine/NoiseReducerV2.h"
#include "support/AllocationCounter.h"
#include "support/EngineTestSupport.h"
#include "support/NoiseProfileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
using namespace engine_test;

EngineDisplay::Spectra copyOf (const EngineDisplay& display)
{
    EngineDisplay::Spectra spectra;
    EXPECT_TRUE (display.copyTo (spectra));
    return spectra;
}

// 1 + 20 log10 (m / (N/2)) / 90, limited to 0..1.
double expectedValue (double magnitude, int fftSize)
{
    return std::clamp (1.0 + 20.0 * std::log10 (std::max (1e-6, magnitude / (fftSize * 0.5))) / 90.0, 0.0, 1.0);
}

// Runs signal[from, to) through analyseBlock and processBlock in blocks of blockSize.
void feed (NoiseReducerV2& engine, std::vector<float>& signal, int from, int to, int blockSize, float amount)
{
    for (int start = from; start < to; start += blockSize)
    {
        const int length = std::min (blockSize, to - start);
        engine.analyseBlock (signal.data() + start, length, amount);
        engine.processBlock (signal.data() + start, length, amount);
    }
}
} // namespace

TEST (Log10Table, FastLog10FollowsTheLogarithm)
{
    const auto& table = Log10Table::instance();
    for (float x : { 1.0e-6f, 3.3e-4f, 0.5f, 1.0f, 1.999f, 2.0f, 10.0f, 1234.5f, 6.0e7f })
        EXPECT_NEAR (table.fastLog10 (x), std::log10 ((double) x), 2.0e-6 + 1.0e-6 * std::abs (std::log10 ((double) x))) << x;
    EXPECT_EQ (table.fastLog10 (0.0f), -38.5f);
    EXPECT_EQ (table.fastLog10 (-3.0f), -38.5f);
}

// A full-scale sine at a bin centre: |X| = N/4 against the N/2 reference, -6 dB on the 90 dB
// scale. Without a profile nothing is removed, so all three displays show it.
TEST (EngineDisplay, FullScaleSineAtABinCentreShowsAbout0Point93)
{
    NoiseReducerV2 engine;
    engine.prepare (48000.0);
    const int n = engine.getFftSize();
    const int bin = 100;
    const auto input = tones (8 * n, 48000.0, { bin * 48000.0 / n }, 1.0f);

    engine.getDisplay().displayRequest.store (1000);
    processMono (engine, input, 512, 1.0f);
    const auto spectra = copyOf (engine.getDisplay());

    const double expected = expectedValue (n / 4.0, n);
    EXPECT_NEAR (expected, 0.933, 0.001);
    EXPECT_NEAR (spectra.input[bin], expected, 0.002);
    EXPECT_NEAR (spectra.noiseReduced[bin], expected, 0.002);
    EXPECT_NEAR (spectra.output[bin], expected, 0.002);
    // The Hann window's neighbours are 6 dB lower; far away there is nothing.
    EXPECT_NEAR (spectra.input[bin + 1], expectedValue (n / 8.0, n), 0.002);
    EXPECT_LT (spectra.input[bin + 40], 0.2f);
    EXPECT_LT (engine.getDisplay().displayRequest.load(), 1000);
}

// What the noise reduction removed shows in the output display: pinned gains of 0.1 take
// 20 dB (0.222 on the scale) off every point.
TEST (EngineDisplay, OutputShowsTheReducedSpectrum)
{
    NoiseReducerV2 engine;
    engine.prepare (48000.0);
    const float gain = 0.1f;
    NoiseReducerV2ForTesting::pinGains (engine, &gain, 1);
    const int n = engine.getFftSize();
    const auto input = tones (8 * n, 48000.0, { 100 * 48000.0 / n }, 1.0f);

    engine.getDisplay().displayRequest.store (1000);
    processMono (engine, input, 512, 1.0f);
    const auto spectra = copyOf (engine.getDisplay());

    EXPECT_NEAR (spectra.input[100], expectedValue (n / 4.0, n), 0.002);
    EXPECT_NEAR (spectra.output[100], expectedValue (n / 40.0, n), 0.002);
    EXPECT_NEAR (spectra.noiseReduced[100], spectra.output[100], 1e-6) << "no resonance stage ran";
}

struct GridCase
{
    const char* name;
    double sampleRate;
    int bins;
};

class DisplayGrid : public ::testing::TestWithParam<GridCase>
{};

// 1025 bins map one to one; 2049 bins (96 kHz) give point p the bins 2p - 1 .. 2p + 1; 513
// bins (22.05 kHz) give point p the single bin lround (p / 2), so neighbours repeat bins.
TEST_P (DisplayGrid, MapsPointsToBins)
{
    const auto& c = GetParam();
    NoiseReducerV2 engine;
    engine.prepare (c.sampleRate);
    ASSERT_EQ (engine.getActiveBins(), c.bins);
    const auto& display = engine.getDisplay();

    for (int p = 0; p < EngineDisplay::numPoints; ++p)
    {
        int first = p, last = p;
        if (c.bins == 2049)
        {
            first = std::max (0, 2 * p - 1);
            last = std::min (2 * p + 1, 2048);
        }
        else if (c.bins == 513)
        {
            first = last = (int) std::lround (p / 2.0);
        }
        ASSERT_EQ (display.getFirstBin (p), first) << p;
        ASSERT_EQ (display.getLastBin (p), last) << p;
    }
}

INSTANTIATE_TEST_SUITE_P (EngineDisplay, DisplayGrid,
                          ::testing::Values (GridCase { "at48k", 48000.0, 1025 }, GridCase { "at96k", 96000.0, 2049 },
                                             GridCase { "at22k05", 22050.0, 513 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A point shows the loudest of its bins: at 96 kHz a sine at bin 201 lights points 100 and 101.
TEST (EngineDisplay, APointShowsTheLoudestOfItsBins)
{
    NoiseReducerV2 engine;
    engine.prepare (96000.0);
    const int n = engine.getFftSize();
    const auto input = tones (8 * n, 96000.0, { 201 * 96000.0 / n }, 1.0f);

    engine.getDisplay().displayRequest.store (1000);
    processMono (engine, input, 1024, 1.0f);
    const auto spectra = copyOf (engine.getDisplay());

    const double peak = expectedValue (n / 4.0, n);
    EXPECT_NEAR (spectra.input[100], peak, 0.002); // bins 199..201
    EXPECT_NEAR (spectra.input[101], peak, 0.002); // bins 201..203
    EXPECT_LT (spectra.input[99], 0.1f) << "bins 197..199: outside the window's main lobe around 201";
    EXPECT_NEAR (spectra.input[102], 0.0f, 0.1f) << "bins 203..205";
}

// Without requests nothing is computed: the arrays keep their values, whatever the audio.
TEST (EngineDisplay, WithoutRequestsTheSpectraKeepTheirValues)
{
    NoiseReducerV2 engine;
    engine.prepare (48000.0);
    const int n = engine.getFftSize();
    auto& display = engine.getDisplay();

    const auto untouched = copyOf (display);
    processMono (engine, tones (6 * n, 48000.0, { 1000.0 }, 0.5f), 512, 1.0f);
    EXPECT_EQ (copyOf (display).input, untouched.input);
    EXPECT_EQ (copyOf (display).output, untouched.output);

    // Four requested frames, then none: a different signal changes nothing any more.
    display.displayRequest.store (4);
    processMono (engine, tones (6 * n, 48000.0, { 1000.0 }, 0.5f), 512, 1.0f);
    EXPECT_EQ (display.displayRequest.load(), 0);
    const auto shown = copyOf (display);
    EXPECT_GT (shown.output[(int) std::lround (1000.0 * n / 48000.0)], 0.5f);

    processMono (engine, tones (6 * n, 48000.0, { 5000.0 }, 0.9f), 512, 1.0f);
    const auto later = copyOf (display);
    EXPECT_EQ (later.input, shown.input);
    EXPECT_EQ (later.noiseReduced, shown.noiseReduced);
    EXPECT_EQ (later.output, shown.output);
}

// Also while the hum is being put back for the input display and in High Quality, where the
// low-band engine's share is worked out.
TEST (EngineDisplay, DisplayFramesAllocateNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is not available in this build";

    for (bool highQuality : { false, true })
    {
        NoiseReducerV2 engine;
        ASSERT_TRUE (engine.setTunable ("hq", highQuality ? 1.0f : 0.0f));
        engine.prepare (48000.0);
        const auto profile = testing_support::whiteNoiseProfileWithHumXml (48000.0, highQuality, 0.001f, 3);
        ASSERT_TRUE (engine.restoreProfileXml (*profile).refusal.isEmpty());

        // Past the canceller's fade-in, so that it removes hum during the counted blocks.
        auto signal = tones (72000, 48000.0, { 50.0, 100.0, 440.0 }, 0.01f);
        feed (engine, signal, 0, 48000, 512, 1.0f);
        engine.getDisplay().displayRequest.store (1000);

        AllocationCounter counter;
        feed (engine, signal, 48000, 72000, 512, 1.0f);
        EXPECT_EQ (counter.count(), 0u) << (highQuality ? "High Quality" : "Low Latency");
        EXPECT_TRUE (engine.getHumCanceller().removedSince (48000));
    }
}

// The input is published one display frame late, in step with the output displays, which
// show the one-frame-delayed spectrum; every requested frame uses up one request.
TEST (EngineDisplay, PublishesTheInputOneDisplayFrameLater)
{
    EngineDisplay display;
    display.prepare (1025, 2048);
    std::vector<float> first (1025, 512.0f), second (1025, 64.0f);

    display.displayRequest.store (2);
    ASSERT_TRUE (display.beginFrame());
    display.updateInput (first.data());
    EXPECT_EQ (copyOf (display).input[10], 0.0f);

    ASSERT_TRUE (display.beginFrame());
    display.updateInput (second.data());
    EXPECT_NEAR (copyOf (display).input[10], expectedValue (512.0, 2048), 1e-5);
    EXPECT_FALSE (display.beginFrame()) << "two frames were requested";
    EXPECT_EQ (display.displayRequest.load(), 0);
}

// --- The input before hum cancellation ----------------------------------------------------

namespace
{
// The display point that shows a bin.
int pointOf (const EngineDisplay& display, int bin)
{
    for (int p = 0; p < EngineDisplay::numPoints; ++p)
        if (display.getFirstBin (p) <= bin && bin <= display.getLastBin (p))
            return p;
    return -1;
}

struct HumDisplayCase
{
    const char* name;
    double sampleRate;
    bool highQuality;
    int blockSize;
    bool resetHalfway; // the host releases and restarts playback in between
    float amount;      // 0: the canceller runs but removes nothing
};

class HumDisplay : public ::testing::TestWithParam<HumDisplayCase>
{};
} // namespace

// Three 50 Hz harmonics 30 to 40 dB above white noise, the canceller loaded with them. The
// input display shows the input as it arrived, the same as an engine that cancels nothing
// analyses it, while the output display shows the hum gone.
TEST_P (HumDisplay, InputShowsTheHumTheOutputDoesNot)
{
    const auto& c = GetParam();
    constexpr float noiseRms = 0.001f;
    const double humHz[] = { 50.0, 100.0, 150.0 };

    NoiseReducerV2 cancelling, plain;
    for (auto* engine : { &cancelling, &plain })
    {
        ASSERT_TRUE (engine->setTunable ("hq", c.highQuality ? 1.0f : 0.0f));
        engine->prepare (c.sampleRate);
    }
    const auto profile = testing_support::whiteNoiseProfileWithHumXml (c.sampleRate, c.highQuality, noiseRms, 3);
    ASSERT_TRUE (cancelling.restoreProfileXml (*profile).refusal.isEmpty());
    ASSERT_EQ (cancelling.getHumCanceller().getNumLines(), 3);

    const int length = (int) (4.0 * c.sampleRate);
    auto input = noise (length, noiseRms * std::sqrt (3.0f), 11);
    // At the levels the loaded lines expect (the canceller limits a line to about them).
    for (int h = 1; h <= 3; ++h)
    {
        const auto line = tones (length, c.sampleRate, { humHz[h - 1] }, 0.0112f / (float) h);
        for (int i = 0; i < length; ++i)
            input[(size_t) i] += line[(size_t) i];
    }

    // The same samples and the same requested frames for both engines.
    const int displayFrom = length - (int) (0.3 * c.sampleRate);
    for (auto* engine : { &cancelling, &plain })
    {
        auto signal = input;
        // Not a whole number of hum periods: hum put back at the wrong samples would show.
        const int half = c.resetHalfway ? length / 2 + 333 : displayFrom;
        feed (*engine, signal, 0, half, c.blockSize, c.amount);
        if (c.resetHalfway)
        {
            engine->reset();
            feed (*engine, signal, half, displayFrom, c.blockSize, c.amount);
        }
        engine->getDisplay().displayRequest.store (6);
        feed (*engine, signal, displayFrom, length, c.blockSize, c.amount);
        ASSERT_EQ (engine->getDisplay().displayRequest.load(), 0);
    }

    const auto shown = copyOf (cancelling.getDisplay());
    const auto reference = copyOf (plain.getDisplay());
    if (c.amount > 0.0f)
    {
        ASSERT_GT (cancelling.getHumCanceller().getAnalysedSamples(), 0);
        for (int p = 0; p < EngineDisplay::numPoints; ++p)
            ASSERT_NEAR (shown.input[p], reference.input[p], 0.003) << "point " << p; // 0.27 dB
    }
    else
    {
        EXPECT_EQ (shown.input, reference.input) << "nothing removed: the frames as analysed";
    }

    const int n = cancelling.getFftSize();
    for (double f : humHz)
    {
        const int p = pointOf (cancelling.getDisplay(), (int) std::lround (f * n / c.sampleRate));
        ASSERT_GE (p, 0);
        EXPECT_GT (reference.input[p], 0.35f) << f << " Hz: the hum is there";
        if (c.amount > 0.0f)
            EXPECT_LT (shown.output[p], shown.input[p] - 20.0f / 90.0f) << f << " Hz: at least 20 dB removed";
        else
            EXPECT_NEAR (shown.output[p], shown.input[p], 0.01) << f << " Hz: nothing removed";
    }
}

INSTANTIATE_TEST_SUITE_P (EngineDisplay, HumDisplay,
                          ::testing::Values (HumDisplayCase { "LowLatency48k", 48000.0, false, 512, false, 1.0f },
                                             HumDisplayCase { "OddBlocks44k1", 44100.0, false, 441, false, 1.0f },
                                             HumDisplayCase { "AfterAReset", 48000.0, false, 300, true, 1.0f },
                                             HumDisplayCase { "HighQuality48k", 48000.0, true, 512, false, 1.0f },
                                             HumDisplayCase { "HighQualityAfterAReset96k", 96000.0, true, 1000, true, 1.0f },
                                             HumDisplayCase { "AmountZero", 48000.0, false, 512, false, 0.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

// --- High Quality: the low-band engine's share ------------------------------------------

namespace
{
constexpr double hqRate = 48000.0;
constexpr float crossoverHz = 1600.0f; // the main engine removes nothing below 1200 Hz

// Levels in dB that the noise-reduced display lies below the input display, averaged over the
// points below the crossover band (from 50 Hz) and above it (up to 10 kHz), where the input
// shows above `minimum`.
struct Depths
{
    double below = 0.0, above = 0.0;
};

Depths depthsOf (const EngineDisplay::Points& input, const EngineDisplay::Points& reduced, int fftSize, float minimum)
{
    const double binHz = hqRate / fftSize;
    double sum[2] = {}, count[2] = {};
    for (int p = 0; p < EngineDisplay::numPoints; ++p)
    {
        const double f = p * binHz;
        const int band = f >= 50.0 && f <= 0.75 * crossoverHz ? 0 : (f >= 1.25 * crossoverHz && f <= 10000.0 ? 1 : -1);
        if (band < 0 || input[p] <= minimum)
            continue;
        sum[band] += 90.0 * (input[p] - reduced[p]);
        count[band] += 1.0;
    }
    EXPECT_GT (count[0], 20.0);
    EXPECT_GT (count[1], 100.0);
    return { sum[0] / std::max (1.0, count[0]), sum[1] / std::max (1.0, count[1]) };
}

EngineDisplay::Spectra runHighQualityOnNoise (NoiseReducerV2& engine, float noiseRms)
{
    auto signal = noise ((int) hqRate * 2, noiseRms * std::sqrt (3.0f), 5);
    engine.getDisplay().displayRequest.store (1000000);
    processMono (engine, signal, 512, 1.0f);
    return copyOf (engine.getDisplay());
}

NoiseReducerV2& prepareHighQuality (NoiseReducerV2& engine)
{
    EXPECT_TRUE (engine.setTunable ("hq", 1.0f));
    EXPECT_TRUE (engine.setTunable ("xover_hz", crossoverHz));
    engine.prepare (hqRate);
    EXPECT_TRUE (engine.isHighQualityActive());
    return engine;
}
} // namespace

// The main engine removes nothing, the low-band engine 20 dB: below the crossover the
// noise-reduced and output displays lie 20 dB under the input, above it on it.
TEST (EngineDisplay, HighQualityShowsWhatTheLowBandEngineRemoves)
{
    NoiseReducerV2 engine;
    prepareHighQuality (engine);
    const float keep = 1.0f, lowGain = 0.1f;
    NoiseReducerV2ForTesting::pinGains (engine, &keep, 1);
    NoiseReducerV2ForTesting::pinGains (*engine.getLowEngine(), &lowGain, 1);

    const auto spectra = runHighQualityOnNoise (engine, 0.3f);
    const int n = engine.getFftSize();
    const auto depths = depthsOf (spectra.input, spectra.noiseReduced, n, 0.3f);
    EXPECT_NEAR (depths.below, 20.0, 0.2);
    EXPECT_NEAR (depths.above, 0.0, 0.2);

    // Point by point, as long as 20 dB down is still on the scale.
    for (int p = 2; p < (int) (0.75 * crossoverHz * n / hqRate); ++p)
    {
        if (spectra.input[p] > 0.3f)
        {
            EXPECT_NEAR (spectra.input[p] - spectra.noiseReduced[p], 20.0 / 90.0, 0.003) << "point " << p;
        }
    }
    EXPECT_EQ (spectra.output, spectra.noiseReduced) << "no resonance stage ran";
}

// With a learned profile both engines take noise down to the floor, each in its band: the
// displays show about the same depth on both sides of the crossover.
TEST (EngineDisplay, HighQualityShowsTheFloorDepthOnBothSidesOfTheCrossover)
{
    NoiseReducerV2 engine;
    prepareHighQuality (engine);
    constexpr float noiseRms = 0.05f;
    testing_support::commitWhiteNoiseProfile (engine, noiseRms);
    ASSERT_TRUE (engine.getLowEngine()->profileReady.load());

    const auto spectra = runHighQualityOnNoise (engine, noiseRms);
    const auto depths = depthsOf (spectra.input, spectra.noiseReduced, engine.getFftSize(), 0.35f);
    EXPECT_GT (depths.above, 12.0) << "the floor is 25 dB";
    EXPECT_NEAR (depths.below, depths.above, 4.0);
}
