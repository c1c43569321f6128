// Learning a noise profile on the engine: the automatic noise-only detection, the outcome,
// the block gate, linked stereo pairs, both qualities, and the learned profile at work.
#include "engine/NoiseReducerV2.h"
#include "engine/RealFFTV2.h"
#include "support/AllocationCounter.h"
#include "support/NoiseProfileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <numeric>
#include <random>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793238463;
constexpr float noiseRms = 0.01f;     // -40 dBFS
constexpr int blockSize = 4800;       // 100 ms
constexpr float profileGainDb = 1.6f; // d1_gain_db

using Signal = std::vector<float>;

Signal whiteNoise (double seconds, float rms, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, rms);
    Signal x ((std::size_t) std::lround (seconds * rate));
    for (auto& v : x)
        v = normal (random);
    return x;
}

// Paul Kellet's pink noise filter (within 0.05 dB of -3 dB/octave above 10 Hz), scaled to rms.
Signal pinkNoise (double seconds, float rms, std::uint32_t seed)
{
    Signal x = whiteNoise (seconds, 1.0f, seed);
    double b[7] = {};
    double sum = 0.0;
    for (auto& v : x)
    {
        const double w = v;
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        v = (float) pink;
        sum += pink * pink;
    }
    const double scale = rms / std::sqrt (sum / (double) x.size());
    for (auto& v : x)
        v = (float) (v * scale);
    return x;
}

// A voiced, syllable-like sound: a harmonic complex with a gliding pitch and a 4 Hz envelope
// that never drops below a third of its peak, scaled to rms.
Signal speechLike (int length, float rms, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> startPitch (110.0, 220.0);
    const double f0 = startPitch (random);
    Signal x ((std::size_t) length, 0.0f);
    double phase = 0.0, sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double pitch = f0 * (1.0 + 0.15 * std::sin (2.0 * pi * 1.3 * t));
        phase += 2.0 * pi * pitch / rate;
        double v = 0.0;
        for (int h = 1; h <= 24 && h * pitch < 5000.0; ++h)
            v += std::sin (h * phase + 0.37 * h * h) / h;
        v *= 0.66 + 0.33 * std::sin (2.0 * pi * 4.0 * t);
        x[(std::size_t) i] = (float) v;
        sum += v * v;
    }
    const double scale = rms / std::sqrt (sum / std::max (1, length));
    for (auto& v : x)
        v = (float) (v * scale);
    return x;
}

Signal sine (int length, double frequency, float amplitude)
{
    Signal x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = amplitude * (float) std::sin (2.0 * pi * frequency * i / rate);
    return x;
}

void addInto (Signal& target, const Signal& source, int at)
{
    for (std::size_t i = 0; i < source.size() && at + (int) i < (int) target.size(); ++i)
        target[(std::size_t) at + i] += source[i];
}

// Mean power per bin of the Hann-windowed frames (hop N/4) of x[start, end).
std::vector<double> meanFramePower (const Signal& x, int start, int end, int n)
{
    RealFFTV2 fft (n);
    std::vector<float> buffer ((std::size_t) n + 2);
    std::vector<double> power ((std::size_t) n / 2 + 1, 0.0);
    int frames = 0;
    for (int s = start; s + n <= end; s += n / 4, ++frames)
    {
        for (int i = 0; i < n; ++i)
            buffer[(std::size_t) i] = x[(std::size_t) (s + i)] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / n));
        fft.forward (buffer.data());
        for (int k = 0; k <= n / 2; ++k)
            power[(std::size_t) k] += (double) buffer[(std::size_t) (2 * k)] * buffer[(std::size_t) (2 * k)]
                                      + (double) buffer[(std::size_t) (2 * k + 1)] * buffer[(std::size_t) (2 * k + 1)];
    }
    for (auto& p : power)
        p /= std::max (1, frames);
    return power;
}

std::vector<float> currentProfile (const NoiseReducerV2& engine)
{
    const auto& source = const_cast<NoiseReducerV2&> (engine).getProfileStore().getProfileSource();
    return { source.begin(), source.end() };
}

struct Deviation
{
    double meanDb = 0.0;  // mean over the compared bins of profile / expected, in dB
    double worstDb = 0.0; // largest |profile / expected| in dB
    int worstBin = -1;
};

// Compares a profile with sqrt(expected power) raised by the build's gain, over bins
// [first, end).
Deviation compare (const std::vector<float>& profile, const std::vector<double>& power, int first, int end)
{
    Deviation d;
    const double gain = std::pow (10.0, profileGainDb / 20.0);
    for (int k = first; k < end; ++k)
    {
        const double db =
            20.0 * std::log10 (std::max (1e-30, (double) profile[(std::size_t) k]) / (gain * std::sqrt (power[(std::size_t) k])));
        d.meanDb += db;
        if (std::abs (db) > std::abs (d.worstDb))
        {
            d.worstDb = db;
            d.worstBin = k;
        }
    }
    d.meanDb /= std::max (1, end - first);
    return d;
}

NoiseReducerV2& prepared (NoiseReducerV2& engine, bool highQuality,
                          std::initializer_list<std::pair<const char*, float>> tunables = {})
{
    engine.setTunable ("hq", highQuality ? 1.0f : 0.0f);
    for (const auto& [name, value] : tunables)
        EXPECT_TRUE (engine.setTunable (name, value)) << name;
    engine.prepare (rate);
    // Offline, a masked learn's background build is collected (waited for) at the next block.
    engine.nonRealtime = true;
    return engine;
}

// Feeds x through the engine's mono path, block by block, calling `afterBlock` after each;
// stops after the block in which learning ended and its profile was committed (when
// `untilLearned`). Returns the number of samples fed.
int feedInPlace (NoiseReducerV2& engine, Signal& x, int block, bool untilLearned = true,
                 const std::function<void (int fed)>& afterBlock = {})
{
    for (int start = 0; start < (int) x.size(); start += block)
    {
        const int length = std::min (block, (int) x.size() - start);
        engine.analyseBlock (x.data() + start, length, 1.0f);
        engine.processBlock (x.data() + start, length, 1.0f);
        if (afterBlock)
            afterBlock (start + length);
        if (untilLearned && ! engine.learning.load() && ! engine.building.load())
            return start + length;
    }
    return (int) x.size();
}

int feed (NoiseReducerV2& engine, Signal x, int block, bool untilLearned = true,
          const std::function<void (int fed)>& afterBlock = {})
{
    return feedInPlace (engine, x, block, untilLearned, afterBlock);
}

std::string qualityName (bool highQuality)
{
    return highQuality ? "HighQuality" : "LowLatency";
}
} // namespace

//==============================================================================================
// Stationary noise

struct StationaryCase
{
    const char* name;
    bool pink;
};

class StationaryNoiseLearning : public ::testing::TestWithParam<StationaryCase>
{};

TEST_P (StationaryNoiseLearning, ProfileIsTheRootMeanPowerPerBinRaisedByTheBuildGain)
{
    const auto signal = GetParam().pink ? pinkNoise (12.0, noiseRms, 22) : whiteNoise (12.0, noiseRms, 21);

    // The build's own confidence is read from the engine: the build on the audio thread.
    NoiseReducerV2 engine;
    prepared (engine, false, { { "learn_mask", 0.0f } });
    engine.startLearn (8.0);
    const int learned = feed (engine, signal, 512);

    // All of it is noise-only: 62 units (7.936 s, plus the unit in progress: 8 s) end the learn.
    EXPECT_FALSE (engine.learning.load());
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnDone);
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_EQ (engine.getLearnUnitStatistics().getUnits(), 62);
    EXPECT_NEAR (engine.getNoiseOnlySeconds(), 62 * 0.128, 1e-4);
    EXPECT_NEAR (learned / rate, 8.0, 0.1);

    const int n = engine.getFftSize();
    const auto expected = meanFramePower (signal, 0, learned, n);
    const auto d = compare (currentProfile (engine), expected, 1, n / 2);
    std::cout << "[ measured ] " << GetParam().name << ": mean " << d.meanDb << " dB, worst " << d.worstDb << " dB at bin "
              << d.worstBin << "\n";
    EXPECT_NEAR (d.meanDb, 0.0, 1.0);
    EXPECT_LT (std::abs (d.worstDb), 3.0);

    const auto& confidence = engine.getProfileBuilder().getLastBuild().confidence;
    const double meanConfidence = std::accumulate (confidence.begin(), confidence.end(), 0.0) / (double) confidence.size();
    std::cout << "[ measured ] mean shape confidence " << meanConfidence << "\n";
    EXPECT_GT (meanConfidence, 0.9);
}

INSTANTIATE_TEST_SUITE_P (Noises, StationaryNoiseLearning,
                          ::testing::Values (StationaryCase { "white", false }, StationaryCase { "pink", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================================
// Noise-only detection

namespace
{
struct Burst
{
    int start, length;
};

// Noise with bursts (alternately speech-like and a steady 1 kHz tone, 20 dB above the noise)
// of 0.4 s every 0.8 s from `from` seconds on.
Signal noiseWithBursts (double seconds, double from, std::vector<Burst>& bursts, std::uint32_t seed)
{
    Signal x = whiteNoise (seconds, noiseRms, seed);
    const int length = (int) (0.4 * rate);
    int index = 0;
    for (int start = (int) (from * rate); start + length <= (int) x.size(); start += (int) (0.8 * rate), ++index)
    {
        const auto burst = index % 2 == 0 ? speechLike (length, 10.0f * noiseRms, seed + (std::uint32_t) index)
                                          : sine (length, 1000.0, 10.0f * noiseRms * std::sqrt (2.0f));
        addInto (x, burst, start);
        bursts.push_back ({ start, length });
    }
    return x;
}

// Input samples of unit u for an engine that started learning right after a reset, in Low
// Latency at 48 kHz: frames f = 12u .. 12u + 11, frame f covering [512 f, 512 f + 2048).
Burst unitSpan (int u)
{
    return { u * 12 * 512, 11 * 512 + 2048 };
}

int overlap (Burst a, Burst b)
{
    return std::max (0, std::min (a.start + a.length, b.start + b.length) - std::max (a.start, b.start));
}
} // namespace

TEST (NoiseOnlyDetection, UnitsHoldingBurstsAreNotNoiseOnlyAndTheProfileStaysThatOfTheNoise)
{
    std::vector<Burst> bursts;
    const auto signal = noiseWithBursts (20.0, 4.0, bursts, 31);

    NoiseReducerV2 engine;
    prepared (engine, false);
    engine.startLearn (8.0);
    const int learned = feed (engine, signal, blockSize);

    const auto& units = engine.getLearnUnitStatistics();
    int burstUnits = 0, cleanUnits = 0, cleanNoiseOnly = 0;
    for (int u = 0; u < units.getUnits(); ++u)
    {
        int covered = 0, touched = 0;
        for (const auto& b : bursts)
        {
            covered = std::max (covered, overlap (unitSpan (u), b));
            touched += overlap ({ unitSpan (u).start - 512, unitSpan (u).length + 1024 }, b);
        }
        if (covered >= 2048)
        {
            ++burstUnits;
            EXPECT_FALSE (units.isNoiseOnly (u)) << "unit " << u << " holds " << covered << " burst samples";
        }
        else if (touched == 0)
        {
            ++cleanUnits;
            cleanNoiseOnly += units.isNoiseOnly (u) ? 1 : 0;
        }
    }
    std::cout << "[ measured ] " << burstUnits << " burst units, " << cleanNoiseOnly << " of " << cleanUnits
              << " clean units noise-only, learn ended after " << learned / rate << " s\n";
    EXPECT_GT (burstUnits, 10);
    EXPECT_GE (cleanNoiseOnly, cleanUnits * 9 / 10);

    // 63 accepted units (8.064 s) with more than 2 s of noise-only audio: a full result.
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnDone);
    EXPECT_EQ (units.getAcceptedUnits(), 63);
    EXPECT_GT (engine.getNoiseOnlySeconds(), 4.0f);

    const auto noiseAlone = meanFramePower (whiteNoise (20.0, noiseRms, 31), 0, learned, engine.getFftSize());
    const auto d = compare (currentProfile (engine), noiseAlone, 1, engine.getFftSize() / 2);
    std::cout << "[ measured ] profile against the noise alone: mean " << d.meanDb << " dB, worst " << d.worstDb << " dB at bin "
              << d.worstBin << "\n";
    EXPECT_NEAR (d.meanDb, 0.0, 1.5);
    EXPECT_LT (std::abs (d.worstDb), 3.0);
}

struct ShortNoiseCase
{
    double noiseOnlySeconds;
    int learnState;
    bool profileReplaced;
};

class ShortNoiseOnlyPart : public ::testing::TestWithParam<ShortNoiseCase>
{};

// A noise-only start followed by a continuous voice: the noise-only seconds found decide the
// outcome once 8 s of audio were taken (2 s or more: learned; 1.5 s or more: short; less:
// failed, and the previous profile stays).
TEST_P (ShortNoiseOnlyPart, TheNoiseOnlySecondsFoundDecideTheOutcome)
{
    const double noiseSeconds = GetParam().noiseOnlySeconds;
    Signal signal = whiteNoise (12.0, noiseRms, 41);
    const int voiceStart = (int) (noiseSeconds * rate);
    addInto (signal, speechLike ((int) signal.size() - voiceStart, 10.0f * noiseRms, 42), voiceStart);

    NoiseReducerV2 engine;
    prepared (engine, false);
    testing_support::commitWhiteNoiseProfile (engine, 0.5f);
    const auto previous = currentProfile (engine);

    engine.startLearn (8.0);
    feed (engine, signal, blockSize);

    std::cout << "[ measured ] " << noiseSeconds << " s noise-only: " << engine.getNoiseOnlySeconds() << " s found, learnState "
              << engine.learnState.load() << "\n";
    // Whole units before the voice: unit u ends at sample 6144 u + 7680.
    const int wholeUnits = (voiceStart - 7680) / 6144 + 1;
    EXPECT_NEAR (engine.getNoiseOnlySeconds(), wholeUnits * 0.128f, 0.128f * 1.01f);
    EXPECT_EQ (engine.learnState.load(), GetParam().learnState);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_EQ (currentProfile (engine) != previous, GetParam().profileReplaced);
}

INSTANTIATE_TEST_SUITE_P (Outcomes, ShortNoiseOnlyPart,
                          ::testing::Values (ShortNoiseCase { 4.0, NoiseReducerV2::learnDone, true },
                                             ShortNoiseCase { 1.75, NoiseReducerV2::learnShort, true },
                                             ShortNoiseCase { 0.8, NoiseReducerV2::learnFailed, false }),
                          [] (const auto& info)
                          { return "NoiseOnly" + std::to_string ((int) (info.param.noiseOnlySeconds * 100)) + "cs"; });

//==============================================================================================
// Edge cases of the automatic learn

TEST (AutomaticLearn, AUnitIsTwelveFramesAndSixtyTwoNoiseOnlyUnitsEndTheLearn)
{
    NoiseReducerV2 engine;
    prepared (engine, false);
    EXPECT_EQ (engine.getDerivedValues().unitFrames, 12);

    engine.startLearn (8.0);
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnRunning);
    EXPECT_TRUE (engine.isAutoLearn());
    EXPECT_FLOAT_EQ (engine.getLearnUnitStatistics().getUnitSeconds(), 0.128f);
    EXPECT_EQ (engine.remainingSamples.load(), 13 * 48000) << "learn_max_sec + 5 s at the most";

    // 512-sample blocks: frame by frame. The outcome is decided in the frame that completes
    // the 62nd unit and acted on at the start of the next block.
    int unitsWhenEnded = -1, unitsBlockBefore = 0, previousUnits = 0;
    float lastProgress = 0.0f;
    bool progressRose = true;
    feed (engine, whiteNoise (10.0, noiseRms, 51), 512, true,
          [&] (int)
          {
              const int units = engine.getLearnUnitStatistics().getUnits();
              if (engine.learning.load())
              {
                  unitsBlockBefore = previousUnits = units;
                  progressRose = progressRose && engine.learnProgress.load() >= lastProgress;
                  lastProgress = engine.learnProgress.load();
              }
              else if (unitsWhenEnded < 0)
              {
                  unitsWhenEnded = units;
              }
          });
    EXPECT_EQ (unitsBlockBefore, 62);
    EXPECT_EQ (unitsWhenEnded, 62);
    EXPECT_TRUE (progressRose);
    EXPECT_GT (lastProgress, 0.95f);
    EXPECT_LE (lastProgress, 0.999f);
    EXPECT_EQ (engine.learnProgress.load(), 1.0f);
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnDone);
}

class DigitalSilence : public ::testing::TestWithParam<bool>
{};

TEST_P (DigitalSilence, ConsumesNoTimeAcceptsNoUnitAndFailsWhenTheHistoryIsFull)
{
    const bool buildAnyway = GetParam();
    NoiseReducerV2 engine;
    // The unit history decides here; a masked learn's recording would fill first (12 s).
    prepared (engine, false, { { "learn_fail_build", buildAnyway ? 1.0f : 0.0f }, { "learn_mask", 0.0f } });
    testing_support::commitWhiteNoiseProfile (engine, noiseRms);
    const auto previous = currentProfile (engine);

    engine.startLearn (8.0);
    const int total = engine.remainingSamples.load();
    bool timeConsumed = false;
    const int fed =
        feed (engine, Signal ((std::size_t) (40.0 * rate), 0.0f), blockSize, true,
              [&] (int) { timeConsumed = timeConsumed || (engine.learning.load() && engine.remainingSamples.load() != total); });
    EXPECT_FALSE (timeConsumed);

    const auto& units = engine.getLearnUnitStatistics();
    EXPECT_FALSE (engine.learning.load());
    EXPECT_EQ (engine.remainingSamples.load(), buildAnyway ? total : 0) << "an abort clears the remaining time";
    EXPECT_EQ (units.getUnits(), 254);
    EXPECT_EQ (units.getAcceptedUnits(), 0);
    EXPECT_EQ (engine.getNoiseOnlySeconds(), 0.0f);
    // The 254th unit ends with frame 3047, at sample 512 * 3047 + 2048 (32.5 s); the outcome
    // is acted on at the start of the block after the one that completed it.
    const int historyFullAt = 512 * 3047 + 2048;
    EXPECT_GT (fed, historyFullAt);
    EXPECT_LE (fed, historyFullAt + 2 * blockSize);
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnFailed);
    EXPECT_TRUE (engine.profileReady.load());

    const auto profile = currentProfile (engine);
    if (buildAnyway)
    {
        // Built from what was there: no noise at all.
        EXPECT_LT (*std::max_element (profile.begin(), profile.end()), 1e-9f);
    }
    else
    {
        EXPECT_EQ (profile, previous);
    }
}

INSTANTIATE_TEST_SUITE_P (FailBuild, DigitalSilence, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "BuildsAnyway" : "KeepsThePreviousProfile"; });

class SilenceInTheNoise : public ::testing::TestWithParam<bool>
{};

TEST_P (SilenceInTheNoise, OnlyUnitsClearOfTheSilenceAreAccepted)
{
    // Noise with a 20 ms digital dropout every 0.5 s: the units around each dropout (the
    // frames touching it, widened by a hop) are left out, the others accepted.
    Signal signal = whiteNoise (12.0, noiseRms, 61);
    std::vector<Burst> gaps;
    for (int start = (int) (0.3 * rate); start + 960 < (int) signal.size(); start += (int) (0.5 * rate))
    {
        std::fill (signal.begin() + start, signal.begin() + start + 960, 0.0f);
        gaps.push_back ({ start, 960 });
    }

    // In High Quality the first unit frame is the first frame without the zeros the engine
    // starts with, so both qualities number the frames alike.
    NoiseReducerV2 engine;
    prepared (engine, GetParam());
    engine.startLearn (8.0);
    feed (engine, signal, 480);

    const auto& units = engine.getLearnUnitStatistics();
    for (int u = 0; u < units.getUnits(); ++u)
    {
        // A frame sees the silence marked up to the end of the block that completed it; a
        // dropout is marked from its 32nd sample on.
        bool touches = false;
        for (int f = 12 * u; f < 12 * u + 12; ++f)
        {
            const Burst widened { 512 * f - 512, 2048 + 1024 };
            const int known = ((512 * f + 2048 - 1) / 480 + 1) * 480;
            for (const auto& g : gaps)
                if (g.start + 31 < known)
                    touches = touches || overlap (widened, { g.start, std::min (g.start + g.length, known) - g.start }) > 0;
        }
        EXPECT_EQ (units.isUnitSilent (u), touches) << "unit " << u;
        if (touches)
        {
            EXPECT_FALSE (units.isNoiseOnly (u));
        }
    }
    EXPECT_GT (units.getAcceptedUnits(), 10);
    EXPECT_LT (units.getAcceptedUnits(), units.getUnits() - 10);
}

INSTANTIATE_TEST_SUITE_P (Qualities, SilenceInTheNoise, ::testing::Bool(),
                          [] (const auto& info) { return qualityName (info.param); });

TEST (AutomaticLearn, ThePreviousProfileStaysInUseUntilTheNewOneIsCommitted)
{
    NoiseReducerV2 engine;
    prepared (engine, false);
    testing_support::commitWhiteNoiseProfile (engine, 0.5f);
    const auto previous = currentProfile (engine);

    engine.startLearn (8.0);
    EXPECT_FALSE (engine.profileReady.load()) << "not used while learning";

    Signal noise = whiteNoise (3.0, noiseRms, 71);
    const Signal input = noise;
    feedInPlace (engine, noise, blockSize);
    EXPECT_TRUE (engine.learning.load());
    // While learning the engine passes the audio unchanged (after its latency).
    const int latency = engine.getLatencySamples();
    double worst = 0.0;
    for (std::size_t i = (std::size_t) latency + 2048; i < noise.size(); ++i) // after the overlap-add filled up
        worst = std::max (worst, (double) std::abs (noise[i] - input[i - (std::size_t) latency]));
    EXPECT_LT (worst, 1e-6);

    // Cancelled by a new preparation (a quality change): the previous profile is back in use.
    engine.prepare (rate);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnFailed);
    EXPECT_EQ (currentProfile (engine), previous);
}

//==============================================================================================
// Block gate and manual learning

TEST (LearnBlockGate, BlocksQuieterThanATenthOfTheRecentLevelConsumeNoTime)
{
    NoiseReducerV2 engine;
    prepared (engine, false, { { "learn_auto", 0.0f }, { "learn_sec", 3.0f } });
    EXPECT_FALSE (engine.isAutoLearn());

    engine.startLearn (8.0);
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnIdle);
    EXPECT_EQ (engine.remainingSamples.load(), 3 * 48000) << "learn_sec replaces the requested duration";

    // Loud blocks (peak about 0.35) alternate with blocks 30 dB quieter.
    const Signal loud = whiteNoise (1.0, 0.1f, 81);
    const Signal quiet = whiteNoise (1.0, 0.1f * 0.0316f, 82);
    constexpr int length = 480;
    int counted = 0;
    for (int b = 0; b < 200; ++b)
    {
        Signal block (loud.begin() + (b % 90) * length, loud.begin() + (b % 90 + 1) * length);
        if (b % 2 == 1)
            block.assign (quiet.begin() + (b % 90) * length, quiet.begin() + (b % 90 + 1) * length);
        engine.analyseBlock (block.data(), length, 1.0f);
        engine.processBlock (block.data(), length, 1.0f);
        counted += b % 2 == 0 ? length : 0;
        EXPECT_EQ (engine.wasBlockCounted(), b % 2 == 0) << "block " << b;
    }
    EXPECT_EQ (engine.remainingSamples.load(), 3 * 48000 - counted);
    EXPECT_NEAR (engine.learnProgress.load(), (float) counted / (3 * 48000), 1e-6);
    EXPECT_TRUE (engine.learning.load());

    // The same quiet level counts when nothing louder came before.
    NoiseReducerV2 fresh;
    prepared (fresh, false, { { "learn_auto", 0.0f } });
    fresh.startLearn (8.0);
    Signal block (quiet.begin(), quiet.begin() + length);
    fresh.analyseBlock (block.data(), length, 1.0f);
    EXPECT_TRUE (fresh.wasBlockCounted());

    // Below 1e-4 nothing counts.
    NoiseReducerV2 silent;
    prepared (silent, false, { { "learn_auto", 0.0f } });
    silent.startLearn (8.0);
    Signal tiny ((std::size_t) length, 0.9e-4f);
    silent.analyseBlock (tiny.data(), length, 1.0f);
    EXPECT_FALSE (silent.wasBlockCounted());
    tiny.assign ((std::size_t) length, 1.1e-4f);
    silent.analyseBlock (tiny.data(), length, 1.0f);
    EXPECT_TRUE (silent.wasBlockCounted());
}

TEST (ManualLearn, RunsForItsDurationOfCountedAudioAndBuildsTheProfile)
{
    NoiseReducerV2 engine;
    prepared (engine, false, { { "learn_auto", 0.0f } });
    engine.startLearn (4.0);

    const auto signal = whiteNoise (5.0, noiseRms, 91);
    const int learned = feed (engine, signal, blockSize);
    EXPECT_EQ (learned, 4 * 48000);
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnIdle) << "a manual learn keeps its state";
    EXPECT_EQ (engine.learnProgress.load(), 1.0f);
    EXPECT_TRUE (engine.profileReady.load());

    // The learn's last block ends it before its frames are analysed.
    const auto d = compare (currentProfile (engine), meanFramePower (signal, 0, learned, 2048), 1, 1024);
    EXPECT_NEAR (d.meanDb, 0.0, 1.0);
    EXPECT_LT (std::abs (d.worstDb), 3.0);
}

TEST (ManualLearn, ALearnShorterThanOneSegmentStillBuildsAProfile)
{
    NoiseReducerV2 engine;
    prepared (engine, false, { { "learn_auto", 0.0f }, { "learn_sec", 0.1f } });
    engine.startLearn (8.0);

    // 0.1 s: four frames of 2048 samples at hop 512, while a segment lasts 35 frames.
    const auto signal = whiteNoise (0.5, noiseRms, 92);
    feed (engine, signal, 480);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_LT (engine.getFramesAnalysedWhileLearning(), engine.getDerivedValues().segmentLength);
    EXPECT_GT (engine.getFramesAnalysedWhileLearning(), 0);
    ASSERT_TRUE (engine.profileReady.load());

    const auto d = compare (currentProfile (engine), meanFramePower (signal, 0, 4800, 2048), 1, 1024);
    std::cout << "[ measured ] four frames: mean " << d.meanDb << " dB\n";
    EXPECT_NEAR (d.meanDb, 0.0, 3.0);
}

TEST (ManualLearn, NonFiniteInputDoesNotPoisonTheLearn)
{
    NoiseReducerV2 engine;
    prepared (engine, false, { { "learn_auto", 0.0f }, { "learn_sec", 2.0f } });
    engine.startLearn (8.0);

    Signal signal = whiteNoise (3.0, noiseRms, 93);
    for (std::size_t i = 1000; i < signal.size(); i += 9973)
        signal[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    feed (engine, signal, blockSize);

    EXPECT_TRUE (std::isfinite (engine.getBlockEnvelope()));
    ASSERT_TRUE (engine.profileReady.load());
    for (float v : currentProfile (engine))
        ASSERT_TRUE (std::isfinite (v) && v > 0.0f);
}

//==============================================================================================
// A steady tone learned into the profile

TEST (ToneInTheProfile, AConstantSineEntersTheProfileAtItsMeanPower)
{
    const int length = (int) (10.0 * rate);
    Signal signal = whiteNoise (10.0, noiseRms, 101);
    const double frequency = 1500.0; // bin 64 at N = 2048
    addInto (signal, sine (length, frequency, 0.1f), 0);

    NoiseReducerV2 engine;
    prepared (engine, false);
    engine.startLearn (8.0);
    const int learned = feed (engine, signal, blockSize);
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnDone) << "a steady tone is part of the noise";

    const auto expected = meanFramePower (signal, 0, learned, 2048);
    const auto profile = currentProfile (engine);
    const double gain = std::pow (10.0, profileGainDb / 20.0);
    const double atTone = 20.0 * std::log10 (profile[64] / (gain * std::sqrt (expected[64])));
    std::cout << "[ measured ] tone bin against its mean power: " << atTone << " dB\n";
    EXPECT_NEAR (atTone, 0.0, 1.0);
    // ...some 40 dB above the noise floor around it.
    EXPECT_GT (profile[64] / profile[80], 50.0f);
}

//==============================================================================================
// Linked stereo pair

// A stereo pair of Low Latency engines, linked both ways, learning with an 8 s limit.
struct LinkedLearningPair
{
    LinkedLearningPair()
    {
        prepared (left, false);
        prepared (right, false);
        left.partnerEngine = &right;
        right.partnerEngine = &left;
        left.startLearn (8.0);
        right.startLearn (8.0);
    }

    NoiseReducerV2 left, right;
};

TEST (LinkedPairLearn, BothChannelsReachTheSameOutcomeInTheSameBlock)
{
    // Left: noise only. Right: noise with bursts from 2 s on. Alone, the left engine would
    // finish after 62 units; linked, both wait for the right one's noise-only audio.
    std::vector<Burst> bursts;
    Signal left = whiteNoise (16.0, noiseRms, 111);
    Signal right = noiseWithBursts (16.0, 2.0, bursts, 112);

    LinkedLearningPair pair;
    auto& engineL = pair.left;
    auto& engineR = pair.right;

    int endL = -1, endR = -1, readyL = -1, readyR = -1;
    constexpr int length = 512;
    for (int start = 0; start + length <= (int) left.size() && (readyL < 0 || readyR < 0); start += length)
    {
        NoiseReducerV2::processStereoBlock (engineL, engineR, left.data() + start, length, right.data() + start, length, 1.0f);
        NoiseReducerV2::reconcileLinkedPairLearn (engineL, engineR);
        EXPECT_EQ (engineL.learnProgress.load(), engineR.learnProgress.load()) << "at " << start;
        if (endL < 0 && ! engineL.learning.load())
            endL = start;
        if (endR < 0 && ! engineR.learning.load())
            endR = start;
        // The profiles are built in the background from the recorded noise-only units.
        if (readyL < 0 && endL >= 0 && ! engineL.building.load())
            readyL = start;
        if (readyR < 0 && endR >= 0 && ! engineR.building.load())
            readyR = start;
    }

    std::cout << "[ measured ] linked pair ended after " << endL / rate << " s; noise-only L " << engineL.getNoiseOnlySeconds()
              << " s, R " << engineR.getNoiseOnlySeconds() << " s\n";
    ASSERT_GE (endL, 0);
    EXPECT_EQ (endL, endR);
    EXPECT_EQ (engineL.learnState.load(), engineR.learnState.load());
    EXPECT_EQ (engineL.learnState.load(), NoiseReducerV2::learnDone);
    // Decided by time, 63 units (8.064 s) into the learn, from the right channel's findings:
    // the left one alone would have stopped one unit earlier with 62 noise-only units.
    EXPECT_EQ (engineL.getLearnUnitStatistics().getAcceptedUnits(), 63);
    EXPECT_EQ (engineR.getLearnUnitStatistics().getAcceptedUnits(), 63);
    EXPECT_GT (engineL.getNoiseOnlySeconds(), 7.9f) << "the left channel found more than it needed alone";
    EXPECT_LT (engineR.getNoiseOnlySeconds(), 7.0f);
    EXPECT_EQ (readyL, readyR) << "both channels take their profiles in the same block";
    EXPECT_TRUE (engineL.profileReady.load());
    EXPECT_TRUE (engineR.profileReady.load());
}

TEST (LinkedPairLearn, TheProcessorsStopRequestEndsBothWithTheOutcomeFoundSoFar)
{
    LinkedLearningPair pair;
    auto& engineL = pair.left;
    auto& engineR = pair.right;

    Signal left = whiteNoise (3.0, noiseRms, 121), right = whiteNoise (3.0, noiseRms, 122);
    for (int start = 0; start + blockSize <= (int) left.size(); start += blockSize)
    {
        NoiseReducerV2::processStereoBlock (engineL, engineR, left.data() + start, blockSize, right.data() + start, blockSize,
                                            1.0f);
        NoiseReducerV2::reconcileLinkedPairLearn (engineL, engineR);
    }
    ASSERT_TRUE (engineL.learning.load() && engineR.learning.load());
    EXPECT_EQ (engineL.getLearnOutcome(), 0);

    // About 2.8 s of noise-only audio: a full result.
    engineL.historyFull = true;
    NoiseReducerV2::reconcileLinkedPairLearn (engineL, engineR);
    EXPECT_EQ (engineL.getLearnOutcome(), 1);
    EXPECT_EQ (engineR.getLearnOutcome(), 1);
    EXPECT_FALSE (engineR.historyFull.load());

    Signal more = whiteNoise (0.1, noiseRms, 123), moreR = more;
    NoiseReducerV2::processStereoBlock (engineL, engineR, more.data(), blockSize, moreR.data(), blockSize, 1.0f);
    EXPECT_FALSE (engineL.learning.load());
    EXPECT_FALSE (engineR.learning.load());
    EXPECT_EQ (engineL.learnState.load(), NoiseReducerV2::learnDone);
    EXPECT_EQ (engineR.learnState.load(), NoiseReducerV2::learnDone);
}

TEST (LinkedPairLearn, UnlinkedEnginesAreLeftAlone)
{
    NoiseReducerV2 engineL, engineR;
    prepared (engineL, false);
    prepared (engineR, false);
    engineL.startLearn (8.0);
    engineR.startLearn (8.0);
    engineL.historyFull = true;
    engineL.partnerEngine = &engineR; // engine R is not linked back

    NoiseReducerV2::reconcileLinkedPairLearn (engineL, engineR);
    EXPECT_TRUE (engineL.historyFull.load());
    EXPECT_EQ (engineL.getLearnOutcome(), 0);
    EXPECT_EQ (engineR.getLearnOutcome(), 0);
}

//==============================================================================================
// Both qualities

class LearningQuality : public ::testing::TestWithParam<bool>
{};

TEST_P (LearningQuality, TheLowBandEngineLearnsItsOwnProfileFollowingItsParentsGate)
{
    const bool highQuality = GetParam();
    NoiseReducerV2 engine;
    // The gate the child follows is that of the build on the audio thread.
    prepared (engine, highQuality, { { "learn_mask", 0.0f } });
    auto& child = *engine.getLowEngine();

    engine.startLearn (8.0);
    EXPECT_TRUE (child.learning.load());
    EXPECT_FALSE (child.isAutoLearn()) << "the low-band engine ends with its parent";
    EXPECT_EQ (child.remainingSamples.load(), engine.remainingSamples.load());

    // Noise, with every third block 30 dB quieter: the child counts exactly the blocks its
    // parent counts.
    Signal signal = whiteNoise (12.0, noiseRms, 131);
    for (std::size_t b = 2; (b + 1) * blockSize <= signal.size(); b += 3)
        for (std::size_t i = b * blockSize; i < (b + 1) * blockSize; ++i)
            signal[i] *= 0.0316f;

    bool lockstep = true;
    feed (engine, signal, blockSize, true,
          [&] (int)
          {
              if (engine.learning.load())
                  lockstep = lockstep && child.remainingSamples.load() == engine.remainingSamples.load();
          });
    EXPECT_TRUE (lockstep);
    EXPECT_FALSE (engine.learning.load());
    EXPECT_FALSE (child.learning.load()) << "the child finished in the same block";
    EXPECT_TRUE (child.profileReady.load());
    EXPECT_GT (child.getFramesAnalysedWhileLearning(), 0);

    for (float v : currentProfile (child))
        ASSERT_TRUE (std::isfinite (v) && v > 0.0f);
}

TEST_P (LearningQuality, LearningAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is not available in this build";

    const bool highQuality = GetParam();
    NoiseReducerV2 mono, left, right;
    for (auto* e : { &mono, &left, &right })
        prepared (*e, highQuality);
    testing_support::commitWhiteNoiseProfile (mono, noiseRms);
    left.partnerEngine = &right;
    right.partnerEngine = &left;

    Signal signal = whiteNoise (10.0, noiseRms, 141), stereoL = whiteNoise (10.0, noiseRms, 142),
           stereoR = whiteNoise (10.0, noiseRms, 143);

    AllocationCounter allocations;
    mono.startLearn (8.0);
    left.startLearn (8.0);
    right.startLearn (8.0);
    for (int start = 0; start + blockSize <= (int) signal.size(); start += blockSize)
    {
        mono.analyseBlock (signal.data() + start, blockSize, 1.0f);
        mono.processBlock (signal.data() + start, blockSize, 1.0f);
        NoiseReducerV2::processStereoBlock (left, right, stereoL.data() + start, blockSize, stereoR.data() + start, blockSize,
                                            1.0f);
        NoiseReducerV2::reconcileLinkedPairLearn (left, right);
    }
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_FALSE (mono.learning.load());
    EXPECT_FALSE (left.learning.load());
    EXPECT_TRUE (mono.profileReady.load() && left.profileReady.load() && right.profileReady.load());
}

// Learn 8 s of noise, then process noise and a tone with amount 1: the noise comes out
// lowered by the default floor (-25 dB) and the tone keeps its level.
TEST_P (LearningQuality, TheLearnedProfileRemovesTheNoiseDownToTheFloor)
{
    const bool highQuality = GetParam();
    NoiseReducerV2 engine;
    prepared (engine, highQuality);
    engine.startLearn (8.0);
    const auto noise = whiteNoise (20.0, noiseRms, 151);
    const int learned = feed (engine, noise, blockSize);
    ASSERT_TRUE (engine.profileReady.load());

    const auto main =
        compare (currentProfile (engine), meanFramePower (noise, 0, learned, engine.getFftSize()), 1, engine.getFftSize() / 2);
    EXPECT_NEAR (main.meanDb, 0.0, 1.0);
    EXPECT_LT (std::abs (main.worstDb), 3.0);

    // The low-band engine learned too (in Low Latency for a later switch of the quality), at
    // its own resolution: N = 4096, bins up to 2 kHz.
    const auto& child = *engine.getLowEngine();
    ASSERT_TRUE (child.profileReady.load());
    const auto childExpected = meanFramePower (noise, 0, learned, child.getFftSize());
    const auto low = compare (currentProfile (child), childExpected, 1, child.getActiveBins());
    std::cout << "[ measured ] " << qualityName (highQuality) << " low-band profile: mean " << low.meanDb << " dB, worst "
              << low.worstDb << " dB\n";
    EXPECT_NEAR (low.meanDb, 0.0, 1.0);
    EXPECT_LT (std::abs (low.worstDb), 3.0);

    // 4 s of noise, then 3 s of noise and a tone 20 dB above it.
    Signal input (noise.begin() + learned, noise.begin() + learned + (int) (7.0 * rate));
    const int toneStart = (int) (4.0 * rate);
    addInto (input, sine ((int) (3.0 * rate), 440.0, noiseRms * 10.0f * std::sqrt (2.0f)), toneStart);

    Signal output = input;
    feedInPlace (engine, output, blockSize, false);
    const int latency = engine.getLatencySamples();

    const auto levelDb = [] (const Signal& x, int start, int length)
    {
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
            sum += (double) x[(std::size_t) i] * x[(std::size_t) i];
        return 10.0 * std::log10 (sum / length);
    };
    const int from = (int) (1.0 * rate), length = (int) (2.5 * rate);
    const double reduction = levelDb (output, from + latency, length) - levelDb (input, from, length);
    std::cout << "[ measured ] " << qualityName (highQuality) << ": noise reduced by " << reduction << " dB\n";
    EXPECT_NEAR (reduction, -25.0, 1.0);

    const auto toneDb = [] (const Signal& x, int start, int length)
    {
        double re = 0.0, im = 0.0;
        for (int i = start; i < start + length; ++i)
        {
            const double phase = 2.0 * pi * 440.0 * (i - start) / rate;
            re += x[(std::size_t) i] * std::cos (phase);
            im += x[(std::size_t) i] * std::sin (phase);
        }
        return 20.0 * std::log10 (2.0 * std::hypot (re, im) / length);
    };
    const int toneFrom = toneStart + (int) (0.5 * rate), toneLength = (int) (2.0 * rate);
    EXPECT_NEAR (toneDb (output, toneFrom + latency, toneLength), toneDb (input, toneFrom, toneLength), 0.5);
}

INSTANTIATE_TEST_SUITE_P (Qualities, LearningQuality, ::testing::Bool(),
                          [] (const auto& info) { return qualityName (info.param); });

//==============================================================================================
// Masked learning: the profiles are built in the background from the recorded noise-only units

// The masked build learns from the noise-only units only: where bursts pass, its profile stays
// that of the noise, as close to it as the build on the audio thread gets.
TEST (MaskedLearn, TheBackgroundBuildLearnsTheNoiseBetweenTheBursts)
{
    std::vector<Burst> bursts;
    const auto signal = noiseWithBursts (20.0, 4.0, bursts, 41);

    NoiseReducerV2 masked, direct;
    prepared (masked, false);
    prepared (direct, false, { { "learn_mask", 0.0f } });
    masked.startLearn (8.0);
    direct.startLearn (8.0);

    // The learn ends, then the build runs in the background until it is collected.
    bool sawBuilding = false;
    Signal x = signal;
    for (int start = 0; start < (int) x.size(); start += blockSize)
    {
        const int length = std::min (blockSize, (int) x.size() - start);
        masked.analyseBlock (x.data() + start, length, 1.0f);
        masked.processBlock (x.data() + start, length, 1.0f);
        if (! masked.learning.load() && masked.building.load())
        {
            sawBuilding = true;
            EXPECT_FALSE (masked.profileReady.load()) << "nothing learned before: no profile while building";
        }
        if (! masked.learning.load() && ! masked.building.load())
            break;
    }
    feed (direct, signal, blockSize);

    EXPECT_TRUE (sawBuilding);
    ASSERT_TRUE (masked.profileReady.load());
    ASSERT_TRUE (direct.profileReady.load());
    EXPECT_EQ (masked.learnState.load(), direct.learnState.load());
    EXPECT_TRUE (masked.getLowEngine()->profileReady.load()) << "the low band comes from the same job";

    const int n = masked.getFftSize();
    const auto d =
        compare (currentProfile (masked), meanFramePower (whiteNoise (8.0, noiseRms, 41), 0, (int) (8 * rate), n), 1, n / 2);
    const auto e =
        compare (currentProfile (direct), meanFramePower (whiteNoise (8.0, noiseRms, 41), 0, (int) (8 * rate), n), 1, n / 2);
    std::cout << "[ measured ] masked build: mean " << d.meanDb << " dB, worst " << d.worstDb << " dB; on the audio thread: mean "
              << e.meanDb << " dB, worst " << e.worstDb << " dB\n";
    EXPECT_NEAR (d.meanDb, e.meanDb, 1.0);
    EXPECT_LT (std::abs (d.worstDb), std::abs (e.worstDb) + 3.0);
}

// Offline, a masked build still running when its wait runs out is cancelled: the learn fails
// and the previous profile stays (here a wait of 1 ms).
TEST (MaskedLearn, ABuildThatDoesNotFinishInTimeFailsTheLearn)
{
    NoiseReducerV2 engine;
    prepared (engine, false);
    engine.backgroundWaitLimitMilliseconds = 1;
    testing_support::commitWhiteNoiseProfile (engine, 0.5f);
    const auto previous = currentProfile (engine);

    engine.startLearn (8.0);
    feed (engine, whiteNoise (12.0, noiseRms, 43), blockSize);

    EXPECT_FALSE (engine.building.load());
    EXPECT_EQ (engine.learnState.load(), NoiseReducerV2::learnFailed);
    EXPECT_TRUE (engine.profileReady.load());
    EXPECT_EQ (currentProfile (engine), previous);
}
