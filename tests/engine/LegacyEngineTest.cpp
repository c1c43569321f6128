// The first-generation noise reducer, measured on signals: latency and identity, the learn,
// removal of stationary noise, the protections, the noise delta, the resonance cut, the
// profile element and its refusals, and robustness to hostile input.
#include "engine/RealFFTV2.h"
#include "engine/legacy/LegacyQuantileHeaps.h"
#include "engine/legacy/LegacyResonanceCut.h"
#include "engine/legacy/NoiseReducerV1.h"
#include "support/AllocationCounter.h"
#include "support/CapturingLogger.h"
#include "support/EngineTestSupport.h"
#include "support/NoiseProfileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace engine_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int latency = NoiseReducerV1::latencySamples;
constexpr double binHz = rate / 2048.0;

// Hann analysis and synthesis at 75 % overlap add up to 1 within 5.2e-4 with the symmetric
// window the engine keeps (its sum ripples between 0.99949 and 0.99954).
constexpr double overlapRipple = 5.2e-4;

std::vector<float> run (NoiseReducerV1& engine, std::vector<float> signal, int blockSize, float amount)
{
    for (std::size_t start = 0; start < signal.size(); start += (std::size_t) blockSize)
    {
        const int length = (int) std::min<std::size_t> ((std::size_t) blockSize, signal.size() - start);
        engine.process (signal.data() + start, length, amount);
    }
    return signal;
}

std::vector<float> concat (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

std::vector<float> add (std::vector<float> a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] += b[i];
    return a;
}

int seconds (double s)
{
    return (int) (s * rate);
}

// Learns `noise` (8 s of signal and a little more) with a fresh learn.
void learn (NoiseReducerV1& engine, const std::vector<float>& noise)
{
    engine.startLearn (8.0);
    run (engine, noise, 512, 1.0f);
    ASSERT_FALSE (engine.learning.load());
    ASSERT_TRUE (engine.profileReady.load());
}

// A periodic multi-tone of period 2048 with a bin-centred partial in every bin 1..1023 and
// random phases, the magnitude of bin k given by `shape` (1 = 0.002 per partial).
std::vector<float> multiTone (int length, const std::function<float (int)>& shape, std::uint32_t seed)
{
    RealFFTV2 fft (2048);
    std::vector<float> spectrum (2050, 0.0f);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> phase (0.0f, 6.2831853f);
    for (int k = 1; k < 1024; ++k)
    {
        const float magnitude = 0.002f * 1024.0f * shape (k);
        const float p = phase (random);
        spectrum[(std::size_t) (2 * k)] = magnitude * std::cos (p);
        spectrum[(std::size_t) (2 * k + 1)] = magnitude * std::sin (p);
    }
    std::vector<float> period (2048);
    fft.inverse (spectrum.data(), period.data());
    std::vector<float> x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = period[(std::size_t) (i % 2048)];
    return x;
}

std::unique_ptr<juce::XmlElement> profileElement (const std::vector<float>& amplitudes, int numBins = 1025)
{
    auto element = std::make_unique<juce::XmlElement> ("NoiseProfile");
    element->setAttribute ("ready", 1);
    element->setAttribute ("numBins", numBins);
    element->setAttribute ("sampleRate", rate);
    element->setAttribute ("profile", testing_support::floatsBase64 (amplitudes));
    return element;
}
} // namespace

//==============================================================================
struct IdentityCase
{
    const char* name;
    bool withProfile;
    float amount;
    int blockSize;
    double sampleRate;
};

class LegacyIdentityTest : public ::testing::TestWithParam<IdentityCase>
{};

// Without a profile, or with the amount at 0, the output is the input 2560 samples later at
// every rate and block size, within the window's overlap ripple.
TEST_P (LegacyIdentityTest, OutputIsTheInputDelayedBy2560Samples)
{
    const auto c = GetParam();
    NoiseReducerV1 engine;
    engine.prepare (c.sampleRate);
    if (c.withProfile)
    {
        ASSERT_TRUE (engine.restoreProfileXml (*profileElement (std::vector<float> (1025, 5.0f))));
    }

    const auto input = concat ({ noise (20000, 0.5f, 3), tones (20000, c.sampleRate, { 440.0, 3000.0 }, 0.3f) });
    const auto output = run (engine, input, c.blockSize, c.amount);

    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (output[(std::size_t) i], 0.0f) << "sample " << i;
    // The first 1536 samples fade in: the frames before the first one are not there to add up.
    float peak = 0.0f;
    for (const float x : input)
        peak = std::max (peak, std::abs (x));
    EXPECT_LT (maxDelayedError (output, input, latency, 1536), overlapRipple * peak + 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (Cases, LegacyIdentityTest,
                          ::testing::Values (IdentityCase { "noProfile", false, 1.0f, 512, 48000.0 },
                                             IdentityCase { "amountZero", true, 0.0f, 512, 48000.0 },
                                             IdentityCase { "singleSamples", false, 1.0f, 1, 48000.0 },
                                             IdentityCase { "oddBlocks", true, 0.0f, 333, 44100.0 },
                                             IdentityCase { "largeBlocks", false, 1.0f, 8192, 96000.0 },
                                             IdentityCase { "lowRate", false, 1.0f, 64, 22050.0 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A block of no samples changes nothing, and how the audio is cut into blocks does not change
// the output.
TEST (LegacyEngine, BlockPartitionDoesNotChangeTheOutput)
{
    const auto input = noise (30000, 0.3f, 5);
    NoiseReducerV1 reference;
    reference.prepare (rate);
    const auto expected = run (reference, input, 512, 1.0f);

    NoiseReducerV1 engine;
    engine.prepare (rate);
    std::vector<float> output = input;
    std::mt19937 random (9);
    std::uniform_int_distribution<int> sizes (0, 3);
    for (std::size_t start = 0; start < output.size();)
    {
        const int length = (int) std::min<std::size_t> ((std::size_t) sizes (random), output.size() - start);
        engine.process (output.data() + start, length, 1.0f);
        engine.process (output.data() + start, 0, 1.0f);
        start += (std::size_t) length;
    }
    EXPECT_EQ (0, std::memcmp (output.data(), expected.data(), output.size() * sizeof (float)));
}

//==============================================================================
// Silent blocks do not count toward the 8 s: the learn ends after 8 s of signal wherever the
// pauses fall.
TEST (LegacyEngine, SilenceDoesNotCountTowardTheLearn)
{
    struct Case
    {
        const char* name;
        std::vector<double> stretches; // seconds, alternating signal and silence, signal first
    };
    const Case cases[] = { { "silence first", { 0.0, 9.0, 8.1 } },
                           { "silence in the middle", { 4.0, 10.0, 4.1 } },
                           { "three pauses", { 2.0, 3.0, 2.0, 3.0, 2.0, 3.0, 2.1 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoiseReducerV1 engine;
        engine.prepare (rate);
        engine.startLearn (8.0);

        double signalSoFar = 0.0;
        for (std::size_t s = 0; s < c.stretches.size(); ++s)
        {
            const bool signal = s % 2 == 0;
            const auto part = signal ? noise (seconds (c.stretches[s]), 0.1f, (std::uint32_t) s + 1)
                                     : std::vector<float> ((std::size_t) seconds (c.stretches[s]), 0.0f);
            run (engine, part, 512, 1.0f);
            if (signal)
                signalSoFar += c.stretches[s];

            if (signalSoFar < 7.99)
            {
                EXPECT_TRUE (engine.learning.load()) << "after stretch " << s;
                EXPECT_FALSE (engine.profileReady.load());
                EXPECT_NEAR (engine.learnProgress.load(), signalSoFar / 8.0, 0.01) << "after stretch " << s;
            }
        }
        EXPECT_FALSE (engine.learning.load());
        EXPECT_TRUE (engine.profileReady.load());
        EXPECT_EQ (engine.learnProgress.load(), 1.0f);
    }
}

//==============================================================================
// After a learn on stationary noise, noise-only stretches lose at least 15 dB while tones
// played over the same noise keep their level.
TEST (LegacyEngine, LearnedProfileRemovesStationaryNoiseAndKeepsTones)
{
    NoiseReducerV1 engine;
    engine.prepare (rate);
    const float noiseLevel = 0.02f;
    learn (engine, noise (seconds (8.5), noiseLevel, 11));

    const int stretch = seconds (4.0);
    const auto noiseOnly = noise (2 * stretch, noiseLevel, 12);
    const auto toneFrequencies = std::vector<double> { 440.0, 1800.0 };
    const auto withTones = add (noise (stretch, noiseLevel, 13), tones (stretch, rate, toneFrequencies, 0.1f));
    const auto input = concat ({ noiseOnly, withTones });
    const auto output = run (engine, input, 512, 1.0f);

    // Measured once the smoothed SNR that sets the floor has settled on the noise (its time
    // constant is 2 s), and before the tones arrive at the output.
    const int from = latency + seconds (4.0), length = stretch;
    const double removedDb = toDb (rms (input, from - latency, length) / rms (output, from, length));
    std::cout << "[ legacy ] stationary noise removed: " << removedDb << " dB" << std::endl;
    EXPECT_GE (removedDb, 15.0);

    for (const double f : toneFrequencies)
    {
        const double in = toneAmplitude (input, 2 * stretch + seconds (1.0), seconds (2.0), f, rate);
        const double out = toneAmplitude (output, 2 * stretch + seconds (1.0) + latency, seconds (2.0), f, rate);
        EXPECT_NEAR (toDb (out / in), 0.0, 1.0) << f << " Hz";
    }
}

// Bins at and below 50 Hz keep their level however loud the learned noise was there, while
// the same kind of partial a few bins higher is removed.
TEST (LegacyEngine, BinsBelow50HzAreNeverAttenuatedByTheNoiseGain)
{
    const double protectedHz = 1 * binHz; // 23.4 Hz: its main lobe covers bins 0..2 (46.9 Hz)
    const double exposedHz = 8 * binHz;   // 187.5 Hz
    const int length = seconds (8.5);
    const auto bed = [&] (std::uint32_t seed) {
        return add (noise (length, 0.01f, seed), tones (length, rate, { protectedHz, exposedHz }, 0.2f));
    };

    NoiseReducerV1 engine;
    engine.prepare (rate);
    learn (engine, bed (21));
    const auto input = bed (22);
    const auto output = run (engine, input, 512, 1.0f);

    const int from = seconds (5.0), span = seconds (3.0);
    const auto levelDb = [&] (double hz)
    { return toDb (toneAmplitude (output, from + latency, span, hz, rate) / toneAmplitude (input, from, span, hz, rate)); };
    EXPECT_NEAR (levelDb (protectedHz), 0.0, 0.1);
    EXPECT_LT (levelDb (exposedHz), -10.0);
}

//==============================================================================
// The noise delta outputs what the noise reduction removes: added to the normal output it
// gives back the delayed input.
TEST (LegacyEngine, NoiseDeltaIsTheRemovedPart)
{
    NoiseReducerV1 learner;
    learner.prepare (rate);
    learn (learner, noise (seconds (8.5), 0.02f, 31));
    const auto profile = learner.getProfileXml ("NoiseProfile");

    const int length = seconds (6.0);
    const auto noisePart = noise (length, 0.02f, 32);
    const auto input = add (noisePart, tones (length, rate, { 700.0, 2500.0 }, 0.1f));

    for (const float amount : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (amount);
        NoiseReducerV1 normal, delta;
        for (auto* engine : { &normal, &delta })
        {
            engine->prepare (rate);
            ASSERT_TRUE (engine->restoreProfileXml (*profile));
        }
        delta.noiseMonitor = true;
        const auto kept = run (normal, input, 512, amount);
        const auto removed = run (delta, input, 512, amount);

        const int from = latency + 1536;
        double error = 0.0, removedEnergy = 0.0, inputEnergy = 0.0, noiseEnergy = 0.0;
        for (int i = from; i < length; ++i)
        {
            const double x = input[(std::size_t) (i - latency)];
            error += std::pow (kept[(std::size_t) i] + removed[(std::size_t) i] - x, 2.0);
            removedEnergy += std::pow (removed[(std::size_t) i], 2.0);
            inputEnergy += x * x;
            noiseEnergy += std::pow (noisePart[(std::size_t) (i - latency)], 2.0);
        }
        EXPECT_LT (10.0 * std::log10 (error / inputEnergy), -60.0);
        // The delta carries the noise, scaled by the amount (-6 dB at half amount), and not the tones.
        EXPECT_NEAR (10.0 * std::log10 (removedEnergy / noiseEnergy), 20.0 * std::log10 (amount), 2.0);
    }
}

//==============================================================================
// A partial standing out of a spectral valley is cut by the resonance stage when its bin lies
// in the range, and left alone outside the range or with the stage off.
TEST (LegacyEngine, ResonanceCutTakesDownAPeakInsideItsRange)
{
    struct Case
    {
        const char* name;
        bool enabled;
        float lowHz, highHz;
        double minCutDb, maxCutDb;
    };
    const Case cases[] = { { "in range", true, 200.0f, 8000.0f, 10.0, 30.0 },
                           { "above the range", true, 2000.0f, 8000.0f, -0.1, 0.1 },
                           { "stage off", false, 200.0f, 8000.0f, -0.1, 0.1 } };

    // A flat multi-tone with a 17-bin valley 26 dB deep around bin 51 (1195 Hz) and a strong
    // partial at that bin.
    constexpr int peakBin = 51;
    const int length = seconds (4.0);
    const auto input = multiTone (
        length, [] (int k) { return k == peakBin ? 30.0f : (std::abs (k - peakBin) <= 8 ? 0.05f : 1.0f); }, 41);
    const double hz = peakBin * binHz;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NoiseReducerV1 engine;
        engine.prepare (rate);
        engine.setResonanceSettings ({ c.enabled, 1.0f, c.lowHz, c.highHz });
        const auto output = run (engine, input, 512, 1.0f);

        const int from = seconds (2.0), span = seconds (1.5);
        const double cutDb =
            -toDb (toneAmplitude (output, from + latency, span, hz, rate) / toneAmplitude (input, from, span, hz, rate));
        EXPECT_GE (cutDb, c.minCutDb);
        EXPECT_LE (cutDb, c.maxCutDb);
    }
}

//==============================================================================
// A profile saved and restored into another engine renders exactly the same audio.
TEST (LegacyEngine, SavedAndRestoredProfileRendersIdentically)
{
    NoiseReducerV1 original;
    original.prepare (rate);
    learn (original, noise (seconds (8.5), 0.03f, 51));
    const auto saved = original.getProfileXml ("NoiseProfileL");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "NoiseProfileL");
    EXPECT_EQ (saved->getIntAttribute ("ready"), 1);
    EXPECT_EQ (saved->getIntAttribute ("numBins"), 1025);
    EXPECT_EQ (saved->getDoubleAttribute ("sampleRate"), rate);

    NoiseReducerV1 restored;
    restored.prepare (rate);
    ASSERT_TRUE (restored.restoreProfileXml (*juce::parseXML (saved->toString())));
    EXPECT_EQ (restored.getProfileXml ("NoiseProfileL")->toString(), saved->toString());

    const int length = seconds (3.0);
    const auto input = add (noise (length, 0.03f, 52), tones (length, rate, { 300.0, 5000.0 }, 0.1f));
    for (auto* engine : { &original, &restored })
    {
        engine->reset();
        engine->setResonanceSettings ({ true, 0.7f, 200.0f, 8000.0f });
    }
    const auto a = run (original, input, 480, 0.8f);
    const auto b = run (restored, input, 480, 0.8f);
    EXPECT_EQ (0, std::memcmp (a.data(), b.data(), a.size() * sizeof (float)));
}

//==============================================================================
struct RefusalCase
{
    const char* name;
    std::function<void (juce::XmlElement&)> spoil;
    const char* message;
};

class LegacyProfileRefusalTest : public ::testing::TestWithParam<RefusalCase>
{};

// A refused element is logged with its reason and leaves the profile in use as it was.
TEST_P (LegacyProfileRefusalTest, RefusedElementKeepsThePreviousProfile)
{
    const auto c = GetParam();
    NoiseReducerV1 engine;
    engine.prepare (rate);
    std::vector<float> previous (1025);
    for (int k = 0; k < 1025; ++k)
        previous[(std::size_t) k] = 0.5f + 0.001f * (float) k;
    ASSERT_TRUE (engine.restoreProfileXml (*profileElement (previous)));
    const auto before = engine.getProfileXml ("NoiseProfile")->toString();

    auto element = profileElement (std::vector<float> (1025, 9.0f));
    element->setAttribute ("ready", 1);
    c.spoil (*element);

    testing_support::CapturingLogger log;
    const auto result = engine.restoreProfileXml (*element);
    EXPECT_FALSE (result.restored);
    EXPECT_EQ (result.refusal, c.message);
    EXPECT_TRUE (log.lines.contains (c.message)) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_EQ (engine.getProfileXml ("NoiseProfile")->toString(), before);
    EXPECT_EQ (engine.getProfileAmplitude (1024), previous[1024]);
}

std::vector<float> withValue (int bin, float value)
{
    std::vector<float> v (1025, 1.0f);
    v[(std::size_t) bin] = value;
    return v;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, LegacyProfileRefusalTest,
    ::testing::Values (
        RefusalCase { "bins513", [] (auto& e) { e.setAttribute ("numBins", 513); },
                      "[RQ-5] NoiseProfile restore skipped: bin count mismatch (513 vs 1025)" },
        RefusalCase { "binsMissing", [] (auto& e) { e.removeAttribute ("numBins"); },
                      "[RQ-5] NoiseProfile restore skipped: bin count mismatch (0 vs 1025)" },
        RefusalCase { "profileMissing", [] (auto& e) { e.removeAttribute ("profile"); },
                      "[RQ-5] NoiseProfile restore failed: base64 decode error" },
        RefusalCase { "noByteCount", [] (auto& e) { e.setAttribute ("profile", "AAAA"); },
                      "[RQ-5] NoiseProfile restore failed: base64 decode error" },
        RefusalCase { "negativeByteCount", [] (auto& e) { e.setAttribute ("profile", "-4100.AAAA"); },
                      "[RQ-5] NoiseProfile restore failed: base64 decode error" },
        RefusalCase { "truncated",
                      [] (auto& e) { e.setAttribute ("profile", e.getStringAttribute ("profile").dropLastCharacters (40)); },
                      "[RQ-5] NoiseProfile restore failed: base64 decode error" },
        RefusalCase { "foreignCharacters",
                      [] (auto& e) { e.setAttribute ("profile", e.getStringAttribute ("profile").replaceCharacter ('A', '#')); },
                      "[RQ-5] NoiseProfile restore failed: base64 decode error" },
        RefusalCase { "hugeByteCount", [] (auto& e) { e.setAttribute ("profile", "99999999999.AAAA"); },
                      "[RQ-5] NoiseProfile restore failed: byte size mismatch (99999999999 vs 4100)" },
        RefusalCase { "halfProfile",
                      [] (auto& e)
                      { e.setAttribute ("profile", testing_support::floatsBase64 (std::vector<float> (513, 1.0f))); },
                      "[RQ-5] NoiseProfile restore failed: byte size mismatch (2052 vs 4100)" },
        RefusalCase { "nan",
                      [] (auto& e) {
                          e.setAttribute ("profile",
                                          testing_support::floatsBase64 (withValue (7, std::numeric_limits<float>::quiet_NaN())));
                      },
                      "[RQ-5] NoiseProfile restore failed: invalid amplitude in bin 7" },
        RefusalCase { "infinite",
                      [] (auto& e) {
                          e.setAttribute ("profile", testing_support::floatsBase64 (
                                                         withValue (1024, std::numeric_limits<float>::infinity())));
                      },
                      "[RQ-5] NoiseProfile restore failed: invalid amplitude in bin 1024" },
        RefusalCase { "negative",
                      [] (auto& e) { e.setAttribute ("profile", testing_support::floatsBase64 (withValue (0, -1.0f))); },
                      "[RQ-5] NoiseProfile restore failed: invalid amplitude in bin 0" }),
    [] (const auto& info) { return std::string (info.param.name); });

// "ready" decides whether a restored profile is used; clearing leaves zeros and no profile.
TEST (LegacyEngine, ReadyAttributeAndClearDecideWhetherTheProfileIsUsed)
{
    NoiseReducerV1 engine;
    engine.prepare (rate);
    auto element = profileElement (std::vector<float> (1025, 2.0f));
    element->removeAttribute ("ready");
    EXPECT_TRUE (engine.restoreProfileXml (*element));
    EXPECT_FALSE (engine.profileReady.load());
    EXPECT_EQ (engine.getProfileAmplitude (10), 2.0f);

    element->setAttribute ("ready", 1);
    EXPECT_TRUE (engine.restoreProfileXml (*element));
    EXPECT_TRUE (engine.profileReady.load());

    engine.clearProfile();
    EXPECT_FALSE (engine.profileReady.load());
    EXPECT_EQ (engine.getProfileAmplitude (10), 0.0f);
    EXPECT_EQ (engine.getProfileXml ("NoiseProfile")->getIntAttribute ("ready"), 0);
}

//==============================================================================
// Non-finite and absurd samples are taken as silence (or clipped far above full scale) and
// leave nothing behind: the output matches an engine fed the repaired input, bit for bit.
TEST (LegacyEngine, HostileSamplesDoNotPoisonTheState)
{
    struct Case
    {
        const char* name;
        float bad, repaired;
    };
    const Case cases[] = { { "NaN", std::numeric_limits<float>::quiet_NaN(), 0.0f },
                           { "+inf", std::numeric_limits<float>::infinity(), 0.0f },
                           { "-inf", -std::numeric_limits<float>::infinity(), 0.0f },
                           { "huge", 1.0e30f, 1.0e6f } };

    NoiseReducerV1 learner;
    learner.prepare (rate);
    learn (learner, noise (seconds (8.5), 0.02f, 61));
    const auto profile = learner.getProfileXml ("NoiseProfile");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto input = add (noise (seconds (3.0), 0.02f, 62), tones (seconds (3.0), rate, { 1000.0 }, 0.1f));
        auto repaired = input;
        for (int i = 30000; i < 30100; ++i)
        {
            input[(std::size_t) i] = c.bad;
            repaired[(std::size_t) i] = c.repaired;
        }

        NoiseReducerV1 engine, reference;
        for (auto* e : { &engine, &reference })
        {
            e->prepare (rate);
            ASSERT_TRUE (e->restoreProfileXml (*profile));
            e->setResonanceSettings ({ true, 0.5f, 200.0f, 8000.0f });
        }
        const auto output = run (engine, input, 512, 1.0f);
        const auto expected = run (reference, repaired, 512, 1.0f);
        EXPECT_EQ (0, std::memcmp (output.data(), expected.data(), output.size() * sizeof (float)));
        EXPECT_TRUE (std::all_of (output.begin(), output.end(), [] (float x) { return std::isfinite (x); }));
    }
}

// Processing, a whole learn with its profile build, the resonance stage, the noise delta and
// display frames allocate nothing.
TEST (LegacyEngine, AudioPathDoesNotAllocate)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocations are checked by the sanitizer runtime in this build";

    NoiseReducerV1 engine;
    engine.prepare (rate);
    engine.setResonanceSettings ({ true, 0.5f, 200.0f, 8000.0f });
    auto signal = noise (seconds (9.0), 0.02f, 71);
    std::vector<float> block (700);

    AllocationCounter counter;
    engine.startLearn (8.0);
    for (std::size_t start = 0; start + block.size() <= signal.size(); start += block.size())
    {
        engine.getDisplay().displayRequest = 16;
        engine.noiseMonitor = start > signal.size() / 2;
        std::copy (signal.begin() + (std::ptrdiff_t) start, signal.begin() + (std::ptrdiff_t) (start + block.size()),
                   block.begin());
        engine.process (block.data(), (int) block.size(), 1.0f);
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (engine.profileReady.load());
}

//==============================================================================
// The quantile heaps give the value at rank min(n - 1, floor(n / 4)) of what went in.
TEST (LegacyQuantileHeaps, GiveTheLowerQuartileOfTheValues)
{
    LegacyQuantileHeaps heaps;
    heaps.reserve (3, 1024);
    std::mt19937 random (81);
    std::uniform_real_distribution<float> uniform (0.0f, 100.0f);

    for (const int n : { 1, 2, 3, 4, 5, 16, 17, 100, 1023 })
    {
        heaps.clear();
        std::vector<float> values;
        for (int i = 0; i < n; ++i)
        {
            // Runs of equal values, rising and falling stretches.
            const float v = i % 7 == 0 ? 50.0f : (i % 3 == 0 ? (float) i : uniform (random));
            values.push_back (v);
            heaps.insert (1, v);
        }
        std::sort (values.begin(), values.end());
        EXPECT_EQ (heaps.count (1), n);
        EXPECT_EQ (heaps.quantile (1), values[(std::size_t) std::min (n - 1, n / 4)]) << n << " values";
        EXPECT_EQ (heaps.count (0), 0);
    }

    // Past its reservation a bin keeps what it holds.
    heaps.clear();
    for (int i = 0; i < 2000; ++i)
        heaps.insert (2, (float) (2000 - i));
    EXPECT_EQ (heaps.count (2), 1024);
}

//==============================================================================
// Display data are produced only for the frames the editor asked for: a full-scale sine at a
// bin centre reads about 0.93 (-6 dB of the 90 dB scale) in and out, and without a request
// the published values stay as they were.
TEST (LegacyEngine, DisplayFollowsTheEditorsRequests)
{
    NoiseReducerV1 engine;
    engine.prepare (rate);
    constexpr int bin = 100;
    const auto sine = tones (seconds (0.5), rate, { bin * binHz }, 1.0f);

    LegacyDisplay::Data data;
    ASSERT_TRUE (engine.getDisplay().copyTo (data));
    EXPECT_EQ (data.input[bin], 0.0f);

    run (engine, sine, 512, 1.0f); // no request: nothing computed
    ASSERT_TRUE (engine.getDisplay().copyTo (data));
    EXPECT_EQ (data.input[bin], 0.0f);

    engine.getDisplay().displayRequest = 16;
    run (engine, sine, 512, 1.0f);
    EXPECT_EQ (engine.getDisplay().displayRequest.load(), 0);
    ASSERT_TRUE (engine.getDisplay().copyTo (data));
    EXPECT_NEAR (data.input[bin], 1.0f - 6.02f / 90.0f, 0.005f);
    EXPECT_NEAR (data.output[bin], 1.0f - 6.02f / 90.0f, 0.005f);
    EXPECT_LT (data.input[bin + 10], 0.2f);

    // The band holding the sine shows it on the 60 dB band scale; no profile, no reduction.
    for (int b = 0; b < LegacyDisplay::numBands; ++b)
    {
        if (engine.getDisplay().getBandFirstBin (b) <= bin && bin <= engine.getDisplay().getBandLastBin (b))
        {
            EXPECT_NEAR (data.inputBands[(std::size_t) b], 1.0f - 6.02f / 60.0f, 0.01f);
        }
    }
    EXPECT_TRUE (std::all_of (data.reductionBands.begin(), data.reductionBands.end(), [] (float r) { return r == 0.0f; }));

    // Silence played without a request leaves the published frame in place.
    run (engine, std::vector<float> ((std::size_t) seconds (0.5), 0.0f), 512, 1.0f);
    LegacyDisplay::Data later;
    ASSERT_TRUE (engine.getDisplay().copyTo (later));
    EXPECT_EQ (later.input, data.input);
}

// The resonance cut's neighbourhood medians equal a plain sort of each neighbourhood without
// the bin and its two neighbours (the value at rank n / 2), also with many equal values.
TEST (LegacyResonanceCut, MediansMatchASortOfEachNeighbourhood)
{
    LegacyResonanceCut cut;
    cut.prepare (rate);
    std::mt19937 random (91);
    std::uniform_int_distribution<int> level (0, 20); // few distinct values: many ties

    for (int frame = 0; frame < 3; ++frame)
    {
        std::vector<float> magnitudes (1025);
        for (auto& m : magnitudes)
            m = frame == 2 ? 1.0f : 0.25f * (float) level (random);
        std::vector<float> spectrum (2050, 1.0f);
        LegacyResonanceCut::Frame f;
        f.magnitudes = magnitudes.data();
        f.amount = 1.0f;
        cut.process (f, spectrum.data());

        const auto expected = [&] (int bin, int half)
        {
            std::vector<float> values;
            for (int k = std::max (1, bin - half); k <= std::min (1023, bin + half); ++k)
                if (std::abs (k - bin) > 1)
                    values.push_back (magnitudes[(std::size_t) k]);
            if (values.empty())
                return magnitudes[(std::size_t) bin];
            std::sort (values.begin(), values.end());
            return values[values.size() / 2];
        };
        for (int bin = 1; bin <= 1023; ++bin)
        {
            const int u = cut.getMedianHalfWidth (bin);
            ASSERT_EQ (cut.getLocalMedian (bin), expected (bin, u)) << "frame " << frame << " bin " << bin;
            ASSERT_EQ (cut.getWideMedian (bin), expected (bin, std::min (2 * u, 96))) << "frame " << frame << " bin " << bin;
        }
    }
}
