#include "engine/ProfileBuilder.h"
#include "engine/EngineTunables.h"
#include "engine/FftOrder.h"
#include "engine/FftwPlannerLock.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793238463;
constexpr double sampleRate = 48000.0;

// Default d1_gain_db (1.6 dB) as an amplitude factor.
const double profileGain = std::pow (10.0, 1.6 / 20.0);

// Offset of the 0.3 quantile of stationary segment log means from the log mean power,
// sqrt(psi1(nu)) * z(0.3) - 1/(2 nu), from reference values: z(0.3) = -0.524400512708040816;
// psi1 at nu = 35/1.924 (35-frame segments), nu/2, and 18/1.924 (18-frame low segments).
constexpr double z30 = -0.524400512708040816;
constexpr double nu35 = 35.0 / 1.924, nu18 = 18.0 / 1.924;
const double offset35 = std::sqrt (0.05651002682919486927) * z30 - 0.5 / nu35;
const double offset35Real = std::sqrt (0.11620752996289136192) * z30 - 0.5 / (0.5 * nu35);
const double offset18 = std::sqrt (0.11280458325239483182) * z30 - 0.5 / nu18;

double toDb (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-300));
}

ProfileBuilder::Config mainConfig()
{
    ProfileBuilder::Config c;
    c.fftSize = 1 << mainFftOrder (sampleRate);
    c.mainFftSize = c.fftSize;
    c.hop = c.fftSize / 4;
    c.activeBins = c.fftSize / 2 + 1;
    c.sampleRate = sampleRate;
    c.isChild = false;
    return c;
}

// The high-quality low-band engine: twice the FFT size, bins up to 2 kHz.
ProfileBuilder::Config childConfig()
{
    ProfileBuilder::Config c;
    c.fftSize = 1 << lowFftOrder (sampleRate);
    c.mainFftSize = 1 << mainFftOrder (sampleRate);
    c.hop = c.fftSize / 4;
    c.activeBins = std::min (c.fftSize / 2 + 1, (int) std::floor (2000.0 / (sampleRate / c.fftSize)) + 1);
    c.sampleRate = sampleRate;
    c.isChild = true;
    return c;
}

// Hann-windowed STFT frames (hop N/4) of a signal, each stored as N/2 + 1 interleaved
// complex bins like the engine's spectrum.
struct StftFrames
{
    int size = 0;
    int stride = 0;
    int count = 0;
    double windowEnergy = 0.0; // sum of the squared window
    std::vector<float> data;

    const float* frame (int i) const { return data.data() + (std::size_t) i * (std::size_t) stride; }
};

StftFrames stft (const std::vector<float>& signal, int n)
{
    StftFrames out;
    out.size = n;
    out.stride = n + 2;
    const int hop = n / 4;
    out.count = ((int) signal.size() - n) / hop + 1;
    out.data.resize ((std::size_t) out.count * (std::size_t) out.stride);

    std::vector<float> window ((std::size_t) n);
    for (int i = 0; i < n; ++i)
    {
        window[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / (n - 1)));
        out.windowEnergy += (double) window[(std::size_t) i] * window[(std::size_t) i];
    }

    auto* in = fftwf_alloc_real ((std::size_t) n);
    auto* spectrum = fftwf_alloc_complex ((std::size_t) n / 2 + 1);
    fftwf_plan plan;
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        plan = fftwf_plan_dft_r2c_1d (n, in, spectrum, FFTW_ESTIMATE);
    }

    for (int f = 0; f < out.count; ++f)
    {
        for (int i = 0; i < n; ++i)
            in[i] = signal[(std::size_t) (f * hop + i)] * window[(std::size_t) i];
        fftwf_execute (plan);
        std::copy (&spectrum[0][0], &spectrum[0][0] + n + 2, out.data.begin() + (std::ptrdiff_t) f * out.stride);
    }

    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        fftwf_destroy_plan (plan);
    }
    fftwf_free (in);
    fftwf_free (spectrum);
    return out;
}

std::vector<float> whiteNoise (int length, double sigma, std::uint32_t seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, (float) sigma);
    std::vector<float> x ((std::size_t) length);
    for (auto& v : x)
        v = normal (random);
    return x;
}

// Stationary noise whose power density falls by 3 dB per octave (flat below 20 Hz), shaped
// in one long circular transform.
std::vector<float> pinkNoise (int length, std::uint32_t seed)
{
    const int n = 1 << 19;
    auto* time = fftwf_alloc_real ((std::size_t) n);
    auto* freq = fftwf_alloc_complex ((std::size_t) n / 2 + 1);
    fftwf_plan forward, backward;
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        forward = fftwf_plan_dft_r2c_1d (n, time, freq, FFTW_ESTIMATE);
        backward = fftwf_plan_dft_c2r_1d (n, freq, time, FFTW_ESTIMATE);
    }

    const auto white = whiteNoise (n, 1.0, seed);
    std::copy (white.begin(), white.end(), time);
    fftwf_execute (forward);
    for (int k = 0; k <= n / 2; ++k)
    {
        const double f = std::max (20.0, k * sampleRate / n);
        const auto scale = (float) (std::sqrt (1000.0 / f) / n);
        freq[k][0] *= scale;
        freq[k][1] *= scale;
    }
    fftwf_execute (backward);
    std::vector<float> x (time, time + std::min (n, length));

    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (backward);
    }
    fftwf_free (time);
    fftwf_free (freq);
    return x;
}

// A frame of independent complex Gaussian bins whose |X|^2 is exponential with mean power[k].
void gaussianFrame (std::vector<float>& frame, const std::vector<double>& power, std::mt19937& random)
{
    std::normal_distribution<double> normal;
    frame.resize (2 * power.size());
    for (std::size_t k = 0; k < power.size(); ++k)
    {
        const double s = std::sqrt (0.5 * power[k]);
        frame[2 * k] = (float) (s * normal (random));
        frame[2 * k + 1] = (float) (s * normal (random));
    }
}

double framePower (const float* frame, int k)
{
    return (double) frame[2 * k] * frame[2 * k] + (double) frame[2 * k + 1] * frame[2 * k + 1];
}

// Feeds `frameCount` Gaussian frames of the given per-bin power; returns each bin's mean power
// over the frames actually fed.
std::vector<double> addGaussianFrames (ProfileBuilder& builder, const std::vector<double>& power, int frameCount,
                                       std::mt19937& random)
{
    std::vector<double> mean (power.size(), 0.0);
    std::vector<float> frame;
    for (int f = 0; f < frameCount; ++f)
    {
        gaussianFrame (frame, power, random);
        builder.addFrame (frame.data());
        for (std::size_t k = 0; k < power.size(); ++k)
            mean[k] += framePower (frame.data(), (int) k) / frameCount;
    }
    return mean;
}

// ---------------------------------------------------------------------------------------------

struct StationaryCase
{
    std::string name;
    bool child;
    bool pink;
};

void PrintTo (const StationaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileBuilderStationaryNoise : public ::testing::TestWithParam<StationaryCase>
{};

TEST_P (ProfileBuilderStationaryNoise, ProfileIsTheMeanNoiseLevelRaisedByTheGain)
{
    const auto& param = GetParam();
    const auto config = param.child ? childConfig() : mainConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    // 8 s of noise at 48 kHz.
    const int length = (int) (8.0 * sampleRate) + config.fftSize;
    constexpr double sigma = 0.05;
    const auto signal = param.pink ? pinkNoise (length, 21u) : whiteNoise (length, sigma, 20u);
    const auto frames = stft (signal, config.fftSize);

    const int bins = config.activeBins;
    std::vector<double> meanPower ((std::size_t) bins, 0.0);
    for (int f = 0; f < frames.count; ++f)
    {
        builder.addFrame (frames.frame (f));
        for (int k = 0; k < bins; ++k)
            meanPower[(std::size_t) k] += framePower (frames.frame (f), k) / frames.count;
    }
    // White noise has the same expected power in every bin.
    if (! param.pink)
        std::fill (meanPower.begin(), meanPower.end(), sigma * sigma * frames.windowEnergy);

    std::vector<float> profile ((std::size_t) bins, -1.0f);
    ASSERT_TRUE (builder.build (profile.data()));
    const auto& details = builder.getLastBuild();

    const int edge = config.fftSize / 2;
    const auto isEdge = [&] (int k) { return k == 0 || k == edge; };
    double sumError = 0.0, worstError = 0.0, sumFloorError = 0.0, sumQuantileError = 0.0;
    int counted = 0, worstBin = -1;
    double sumGap = 0.0, sumVariance = 0.0, sumConfidence = 0.0;
    int fullyTrusted = 0;
    for (int k = 0; k < bins; ++k)
    {
        sumConfidence += details.confidence[(std::size_t) k];
        fullyTrusted += details.binConfidence[(std::size_t) k] == 1.0f ? 1 : 0;
        if (isEdge (k))
            continue;
        const double error = toDb (profile[(std::size_t) k] / (profileGain * std::sqrt (meanPower[(std::size_t) k])));
        sumError += error;
        if (std::abs (error) > std::abs (worstError))
        {
            worstError = error;
            worstBin = k;
        }
        sumFloorError += 10.0 * std::log10 (details.floor[(std::size_t) k] / meanPower[(std::size_t) k]);
        sumQuantileError += 10.0 * std::log10 (std::exp (details.quantileEstimate[(std::size_t) k]) / meanPower[(std::size_t) k]);
        sumGap += details.jensenGap[(std::size_t) k];
        sumVariance += details.logVariance[(std::size_t) k];
        ++counted;
    }

    EXPECT_LT (std::abs (sumError / counted), 1.0) << "mean error in dB";
    // Both estimates that the profile mixes are unbiased on their own: the bias-corrected
    // minimum (uncorrected it would lie 1.7 dB low) and the corrected 0.3 quantile (power dB).
    EXPECT_NEAR (sumFloorError / counted, 0.0, 0.3);
    EXPECT_NEAR (sumQuantileError / counted, 0.0, 0.3);
    EXPECT_LT (std::abs (worstError), 3.0) << "bin " << worstBin;
    // Nearly every bin is judged stationary noise. The spread of the three lowest segment
    // powers alone rejects about 1.5 % of the bins of ideal noise (21 segments of shape 18.2:
    // the third lowest exceeds 1.75 times the lowest that often), and the main engine's
    // erosion widens each of those to 7 bins.
    EXPECT_GE (fullyTrusted, (int) (0.97 * bins));
    EXPECT_GE (sumConfidence / bins, 0.95);
    // Exponential frame powers: Jensen gap Euler's constant, log variance pi^2/6.
    EXPECT_NEAR (sumGap / counted, 0.5772, 0.06);
    EXPECT_NEAR (sumVariance / counted, 1.6449, 0.16);

    // The real-valued DC bin's statistics, scaled to match.
    EXPECT_NEAR (details.jensenGap[0], 0.5772, 0.2);
    EXPECT_NEAR (details.logVariance[0], 1.6449, 0.5);
    EXPECT_NEAR (toDb (profile[0] / (profileGain * std::sqrt (meanPower[0]))), 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P (ProfileBuilder, ProfileBuilderStationaryNoise,
                          ::testing::Values (StationaryCase { "WhiteMain", false, false },
                                             StationaryCase { "PinkMain", false, true },
                                             StationaryCase { "WhiteChild", true, false },
                                             StationaryCase { "PinkChild", true, true }),
                          [] (const auto& info) { return info.param.name; });

TEST (ProfileBuilder, ChildUsesItsShortLowSegments)
{
    ProfileBuilder builder;
    builder.configure (childConfig(), EngineTunables {});
    // 0.375 s at the child's 21.3 ms hop is 18 frames; the main segment spans twice that.
    EXPECT_EQ (builder.getLowSegmentLength(), 18);
    EXPECT_EQ (builder.getSegmentLength(), 35);

    std::vector<double> power ((std::size_t) childConfig().activeBins, 1.0);
    std::mt19937 random (5u);
    addGaussianFrames (builder, power, 100, random);
    EXPECT_EQ (builder.getSegmentsCompleted(), 2);
    EXPECT_EQ (builder.getLowSegmentsCompleted(), 5);

    EngineTunables noLow;
    noLow.low_cand_short = 0.0f;
    builder.configure (childConfig(), noLow);
    addGaussianFrames (builder, power, 100, random);
    EXPECT_EQ (builder.getLowSegmentsCompleted(), 0);

    ProfileBuilder mainBuilder;
    mainBuilder.configure (mainConfig(), EngineTunables {});
    EXPECT_EQ (mainBuilder.getSegmentLength(), 35);
    EXPECT_EQ (mainBuilder.getLowSegmentLength(), 0);
}

TEST (ProfileBuilder, SteadySineIsLearnedAtItsMeanPowerByTheVarianceTest)
{
    const auto config = mainConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    // 3 s: eight segments. A bin-centred sine 60 dB above faint white noise.
    const int length = (int) (3.0 * sampleRate) + config.fftSize;
    constexpr int sineBin = 200;
    auto signal = whiteNoise (length, 1.0e-4, 30u);
    for (int i = 0; i < length; ++i)
        signal[(std::size_t) i] += (float) (0.1 * std::sin (2.0 * pi * sineBin * i / config.fftSize));
    const auto frames = stft (signal, config.fftSize);

    double sinePower = 0.0;
    for (int f = 0; f < frames.count; ++f)
    {
        builder.addFrame (frames.frame (f));
        sinePower += framePower (frames.frame (f), sineBin) / frames.count;
    }
    ASSERT_GE (builder.getSegmentsCompleted(), 6);

    std::vector<float> profile ((std::size_t) config.activeBins);
    ASSERT_TRUE (builder.build (profile.data()));
    const auto& details = builder.getLastBuild();

    // Constant power: no Jensen gap, no within-segment variance, so the shape says "not noise"...
    EXPECT_LT (details.jensenGap[sineBin], 0.01);
    EXPECT_EQ (details.shapeConfidence[sineBin], 0.0f);
    // ...but its segments vary far less than noise would, so it is trusted at its mean power.
    EXPECT_EQ (details.binConfidence[sineBin], 1.0f);
    EXPECT_NEAR (toDb (std::sqrt (details.floor[sineBin] / sinePower)), 0.0, 0.05);
    EXPECT_NEAR (toDb (profile[sineBin] / (profileGain * std::sqrt (sinePower))), 0.0, 1.0);
    // The noise floor lies 50 dB and more below.
    const double noisePower = 1.0e-8 * frames.windowEnergy;
    EXPECT_NEAR (toDb (profile[600] / (profileGain * std::sqrt (noisePower))), 0.0, 3.0);
}

TEST (ProfileBuilder, BinFittingNeitherTestTakesTheQuantileEstimate)
{
    const auto config = mainConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    // Stationary noise of power 1 everywhere, except bins 300..309, which carry bursts 30 dB up
    // in a fifth of the frames (speech-like, impulsive within every segment).
    const int bins = config.activeBins;
    constexpr int firstBurstBin = 300, lastBurstBin = 309;
    constexpr int frameCount = 750; // 8 s; 21 whole segments of 35 frames
    std::mt19937 random (40u);
    std::bernoulli_distribution burst (0.2);
    std::vector<std::vector<float>> frames (frameCount);
    std::vector<double> power ((std::size_t) bins, 1.0);
    for (auto& frame : frames)
    {
        for (int k = firstBurstBin; k <= lastBurstBin; ++k)
            power[(std::size_t) k] = burst (random) ? 1000.0 : 1.0;
        gaussianFrame (frame, power, random);
        builder.addFrame (frame.data());
    }

    std::vector<float> profile ((std::size_t) bins);
    ASSERT_TRUE (builder.build (profile.data()));
    const auto& details = builder.getLastBuild();

    constexpr int segmentLength = 35, segments = frameCount / segmentLength;
    for (int k = firstBurstBin; k <= lastBurstBin; ++k)
    {
        EXPECT_EQ (details.binConfidence[(std::size_t) k], 0.0f) << "bin " << k;
        EXPECT_EQ (details.confidence[(std::size_t) k], 0.0f) << "bin " << k;

        // The 0.3 quantile of the 21 segment log means (rank 6 exactly), corrected to a mean.
        std::vector<double> logMeans;
        for (int s = 0; s < segments; ++s)
        {
            double sum = 0.0;
            for (int f = s * segmentLength; f < (s + 1) * segmentLength; ++f)
                sum += framePower (frames[(std::size_t) f].data(), k);
            logMeans.push_back (std::log (sum / segmentLength));
        }
        std::sort (logMeans.begin(), logMeans.end());
        const double expected = profileGain * std::exp (0.5 * (logMeans[6] - offset35));
        EXPECT_NEAR (profile[(std::size_t) k] / expected, 1.0, 1.0e-4) << "bin " << k;
    }
    // The stationary bins around them stay trusted beyond the erosion radius of 3 bins.
    EXPECT_EQ (details.confidence[firstBurstBin - 4], 1.0f);
    EXPECT_EQ (details.confidence[lastBurstBin + 4], 1.0f);
}

class ProfileBuilderShortLearn : public ::testing::TestWithParam<int>
{};

TEST_P (ProfileBuilderShortLearn, BuildsFromThePartialSegment)
{
    const auto config = mainConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    const int frameCount = GetParam();
    ASSERT_LT (frameCount, builder.getSegmentLength());

    const int bins = config.activeBins;
    std::vector<double> power ((std::size_t) bins);
    for (int k = 0; k < bins; ++k)
        power[(std::size_t) k] = 1.0 + (k % 5); // a level pattern that any bin mix-up would show
    std::mt19937 random (50u);
    const auto mean = addGaussianFrames (builder, power, frameCount, random);
    EXPECT_EQ (builder.getSegmentsCompleted(), 0);

    std::vector<float> profile ((std::size_t) bins);
    ASSERT_TRUE (builder.build (profile.data()));

    // One segment: its mean power, raised by the quantile correction that a single stationary
    // segment mean receives (the estimate's floor).
    for (int k = 0; k < bins; ++k)
    {
        const bool edge = k == 0 || k == config.fftSize / 2;
        const double expected = profileGain * std::sqrt (mean[(std::size_t) k] * std::exp (-(edge ? offset35Real : offset35)));
        ASSERT_NEAR (profile[(std::size_t) k] / expected, 1.0, 1.0e-4) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (ProfileBuilder, ProfileBuilderShortLearn, ::testing::Values (1, 20, 34));

TEST (ProfileBuilder, BuildClearsTheStatistics)
{
    const auto config = mainConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    std::mt19937 random (60u);
    const auto learn = [&] (double level)
    {
        const std::vector<double> power ((std::size_t) config.activeBins, level);
        addGaussianFrames (builder, power, 210, random);
        std::vector<float> profile ((std::size_t) config.activeBins);
        builder.build (profile.data());
        double sum = 0.0;
        for (int k = 1; k < config.activeBins - 1; ++k)
            sum += toDb (profile[(std::size_t) k] / (profileGain * std::sqrt (level)));
        return sum / (config.activeBins - 2);
    };

    EXPECT_NEAR (learn (100.0), 0.0, 1.0);
    EXPECT_EQ (builder.getSegmentsCompleted(), 0);
    // A quieter second learn would be hidden by the first one's minima if anything remained.
    EXPECT_NEAR (learn (1.0e-4), 0.0, 1.0);

    // clear() forgets the frames added so far.
    const std::vector<double> loud ((std::size_t) config.activeBins, 1.0e6);
    addGaussianFrames (builder, loud, 100, random);
    builder.clear();
    EXPECT_EQ (builder.getSegmentsCompleted(), 0);
    EXPECT_NEAR (learn (1.0), 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Confidence erosion

struct ErosionCase
{
    std::string name;
    bool child;
    std::vector<int> burstBins;
    int firstZero, lastZero; // bins expected at confidence 0 (none when lastZero < firstZero)
};

void PrintTo (const ErosionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileBuilderErosion : public ::testing::TestWithParam<ErosionCase>
{};

TEST_P (ProfileBuilderErosion, SpreadsDistrustOverTheWindow)
{
    const auto& param = GetParam();
    const auto config = param.child ? childConfig() : mainConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    const int bins = config.activeBins;
    std::mt19937 random (70u);
    std::bernoulli_distribution burst (0.2);
    std::vector<double> power ((std::size_t) bins, 1.0);
    std::vector<float> frame;
    const int frameCount = (int) std::lround (8.0 * sampleRate / config.hop);
    for (int f = 0; f < frameCount; ++f)
    {
        for (const int k : param.burstBins)
            power[(std::size_t) k] = burst (random) ? 1000.0 : 1.0;
        gaussianFrame (frame, power, random);
        builder.addFrame (frame.data());
    }

    std::vector<float> profile ((std::size_t) bins);
    ASSERT_TRUE (builder.build (profile.data()));
    const auto& details = builder.getLastBuild();

    for (const int k : param.burstBins)
        EXPECT_EQ (details.binConfidence[(std::size_t) k], 0.0f) << "bin " << k;

    // Away from the range ends every other bin is stationary noise.
    const int centre = param.burstBins.front();
    for (int k = centre - 12; k <= centre + 12; ++k)
    {
        const bool zero = k >= param.firstZero && k <= param.lastZero;
        if (zero)
            EXPECT_EQ (details.confidence[(std::size_t) k], 0.0f) << "bin " << k;
        else
            EXPECT_GT (details.confidence[(std::size_t) k], 0.5f) << "bin " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (ProfileBuilder, ProfileBuilderErosion,
                          ::testing::Values (
                              // The main engine takes the minimum over +-3 bins.
                              ErosionCase { "MainSingleBin", false, { 500 }, 497, 503 },
                              // The child takes the second smallest over +-3 bins: a single
                              // untrusted bin is outvoted, two adjacent ones spread.
                              ErosionCase { "ChildSingleBin", true, { 80 }, 1, 0 },
                              ErosionCase { "ChildTwoBins", true, { 80, 81 }, 78, 83 }),
                          [] (const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Schedule

struct ScheduleCase
{
    std::string name;
    int frames;
    std::vector<ProfileBuilder::Range> runs;
    std::vector<ProfileBuilder::Range> main; // 35-frame segments
    std::vector<ProfileBuilder::Range> low;  // a child's 18-frame low segments
};

void PrintTo (const ScheduleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileBuilderSchedule : public ::testing::TestWithParam<ScheduleCase>
{};

std::vector<std::pair<int, int>> asPairs (const std::vector<ProfileBuilder::Range>& ranges)
{
    std::vector<std::pair<int, int>> pairs;
    for (const auto& r : ranges)
        pairs.emplace_back (r.first, r.end);
    return pairs;
}

TEST_P (ProfileBuilderSchedule, TurnsFlagsIntoSegmentRanges)
{
    const auto& param = GetParam();
    std::vector<std::uint8_t> flags ((std::size_t) param.frames, 0);
    for (const auto& run : param.runs)
        std::fill (flags.begin() + run.first, flags.begin() + run.end, (std::uint8_t) 1);

    ProfileBuilder mainBuilder, childBuilder;
    mainBuilder.configure (mainConfig(), EngineTunables {});
    childBuilder.configure (childConfig(), EngineTunables {});
    mainBuilder.setLearnSchedule (flags.data(), param.frames);
    childBuilder.setLearnSchedule (flags.data(), param.frames);

    EXPECT_TRUE (mainBuilder.hasSchedule());
    EXPECT_EQ (asPairs (mainBuilder.getScheduleRanges()), asPairs (param.main));
    EXPECT_TRUE (mainBuilder.getLowScheduleRanges().empty());
    EXPECT_EQ (asPairs (childBuilder.getScheduleRanges()), asPairs (param.main));
    EXPECT_EQ (asPairs (childBuilder.getLowScheduleRanges()), asPairs (param.low));
}

constexpr int allFrames = std::numeric_limits<int>::max();

INSTANTIATE_TEST_SUITE_P (
    ProfileBuilder, ProfileBuilderSchedule,
    ::testing::Values (
        ScheduleCase { "WholeSegmentsPerRun",
                       200,
                       { { 10, 90 }, { 100, 130 } },
                       { { 10, 45 }, { 45, 80 } },
                       { { 10, 28 }, { 28, 46 }, { 46, 64 }, { 64, 82 }, { 100, 118 } } },
        ScheduleCase { "LongestRunWhenNoSegmentFits", 100, { { 5, 25 }, { 40, 70 } }, { { 40, 70 } }, { { 5, 23 }, { 40, 58 } } },
        ScheduleCase { "FirstOfEqualRuns", 100, { { 0, 15 }, { 50, 65 } }, { { 0, 15 } }, { { 0, 15 } } },
        ScheduleCase { "RunReachingTheEnd", 80, { { 45, 80 } }, { { 45, 80 } }, { { 45, 63 } } },
        ScheduleCase { "NoFlagMeansEveryFrame", 50, {}, { { 0, allFrames } }, { { 0, allFrames } } }),
    [] (const auto& info) { return info.param.name; });

TEST (ProfileBuilder, ScheduleLimitsTheStatisticsToMarkedFrames)
{
    const auto config = mainConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    // Frames 40..144 (three segments) and 200..269 (two) are noise at power 1; all others are
    // 20 dB louder and must not count.
    constexpr int frameCount = 300;
    std::vector<std::uint8_t> flags (frameCount, 0);
    std::fill (flags.begin() + 40, flags.begin() + 145, (std::uint8_t) 1);
    std::fill (flags.begin() + 200, flags.begin() + 270, (std::uint8_t) 1);
    builder.setLearnSchedule (flags.data(), frameCount);
    builder.clear(); // learning starts after the schedule was set: it stays in force

    const int bins = config.activeBins;
    std::mt19937 random (80u);
    std::vector<float> frame;
    const std::vector<double> quiet ((std::size_t) bins, 1.0), loud ((std::size_t) bins, 100.0);
    for (int f = 0; f < frameCount; ++f)
    {
        gaussianFrame (frame, flags[(std::size_t) f] != 0 ? quiet : loud, random);
        builder.addFrame (frame.data());
    }
    EXPECT_EQ (builder.getSegmentsCompleted(), 5);

    std::vector<float> profile ((std::size_t) bins);
    ASSERT_TRUE (builder.build (profile.data()));
    double sum = 0.0, worst = 0.0;
    for (int k = 1; k < bins - 1; ++k)
    {
        const double error = toDb (profile[(std::size_t) k] / profileGain);
        sum += error;
        worst = std::max (worst, error);
    }
    EXPECT_NEAR (sum / (bins - 2), 0.0, 1.0);
    EXPECT_LT (worst, 5.0);
}

TEST (ProfileBuilder, ScheduledLowSegmentCutShortByTheEndStillCounts)
{
    const auto config = childConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    // No marked frame: one open range for both kinds of segment; 12 frames (less than one low
    // segment) arrive before learning ends.
    std::vector<std::uint8_t> flags (100, 0);
    builder.setLearnSchedule (flags.data(), (int) flags.size());

    const int bins = config.activeBins;
    std::vector<double> power ((std::size_t) bins);
    for (int k = 0; k < bins; ++k)
        power[(std::size_t) k] = 1.0 + (k % 3);
    std::mt19937 random (90u);
    constexpr int frameCount = 12;
    const auto mean = addGaussianFrames (builder, power, frameCount, random);
    EXPECT_EQ (builder.getLowSegmentsCompleted(), 0);

    std::vector<float> profile ((std::size_t) bins);
    ASSERT_TRUE (builder.build (profile.data()));

    // The flushed low segment is the analysis set: its quantile correction is that of
    // 18-frame segments, not of the 35-frame main segments.
    for (int k = 1; k < bins; ++k)
    {
        const double expected = profileGain * std::sqrt (mean[(std::size_t) k] * std::exp (-offset18));
        ASSERT_NEAR (profile[(std::size_t) k] / expected, 1.0, 1.0e-4) << "bin " << k;
    }
}

TEST (ProfileBuilder, ScheduleThatSelectedNoFrameGivesNoNoise)
{
    const auto config = mainConfig();
    ProfileBuilder builder;
    builder.configure (config, EngineTunables {});

    // The only marked run starts after the last frame that arrives.
    std::vector<std::uint8_t> flags (200, 0);
    std::fill (flags.begin() + 150, flags.end(), (std::uint8_t) 1);
    builder.setLearnSchedule (flags.data(), (int) flags.size());

    const std::vector<double> power ((std::size_t) config.activeBins, 1.0);
    std::mt19937 random (100u);
    addGaussianFrames (builder, power, 100, random);

    std::vector<float> profile ((std::size_t) config.activeBins, -1.0f);
    EXPECT_FALSE (builder.build (profile.data()));
    // The lowest magnitude, sqrt(1e-30), raised by the gain: nothing to remove, rather than the
    // empty minimum-statistics slots (1e30) read as a level.
    for (const float p : profile)
        ASSERT_NEAR (p / (profileGain * 1.0e-15), 1.0, 1.0e-4);
}

// ---------------------------------------------------------------------------------------------
// Profile without any segment

class ProfileBuilderWithoutSegments : public ::testing::Test
{
protected:
    void SetUp() override
    {
        builder.configure (mainConfig(), EngineTunables {});
        estimates = builder.getLastBuild();
        const auto bins = (std::size_t) mainConfig().activeBins;
        estimates.floor.assign (bins, 1.0e6f); // far above the anchors: the anchors limit
        estimates.confidence.assign (bins, 0.0f);
        estimates.lnEstimate.assign (bins, 0.0f);
        profile.assign (bins, -1.0f);
    }

    void anchor (int first, int last)
    {
        for (int k = first; k <= last; ++k)
            estimates.confidence[(std::size_t) k] = 1.0f;
    }

    double profileDb (int k) const { return toDb (profile[(std::size_t) k]); }

    ProfileBuilder builder;
    ProfileBuilder::BuildDetails estimates;
    std::vector<float> profile;
};

TEST_F (ProfileBuilderWithoutSegments, ExtrapolatesFromTheMedianOfTheConfidentBins)
{
    // Anchors at ln power 0 in bins 100..120 and 140..160; anchor 120 is an outlier 30 dB low.
    anchor (100, 120);
    anchor (140, 160);
    estimates.lnEstimate[120] = (float) std::log (1.0e-3);
    estimates.floor[130] = 0.01f; // a bin whose own floor lies below the anchors

    builder.buildWithoutSegments (estimates, profile.data());

    // Anchors keep their own level (confidence 1), the outlier too.
    EXPECT_NEAR (profileDb (110), 1.6, 1.0e-3);
    EXPECT_NEAR (profileDb (120), 1.6 - 30.0, 1.0e-3);
    // Between the two groups the lower neighbouring anchor level applies, after the median
    // filter removed the outlier.
    EXPECT_NEAR (profileDb (125), 1.6, 1.0e-3);
    // A bin's own floor lowered by the 2.5 dB margin, when below.
    EXPECT_NEAR (profileDb (130), 1.6 - 20.0 - 2.5, 1.0e-3);
    // Within a quarter octave of the outermost anchors nothing falls...
    EXPECT_NEAR (profileDb (90), 1.6, 1.0e-3);
    EXPECT_NEAR (profileDb (190), 1.6, 1.0e-3);
    // ...beyond it the level falls by 6 dB per octave (power): one octave below bin 100 is
    // 0.75 octave of fall, two octaves above bin 160 is 1.75.
    EXPECT_NEAR (profileDb (50), 1.6 - 0.75 * 6.0, 1.0e-3);
    EXPECT_NEAR (profileDb (640), 1.6 - 1.75 * 6.0, 1.0e-3);
}

TEST_F (ProfileBuilderWithoutSegments, FewerThanThreeConfidentBinsUseTheLoweredFloor)
{
    anchor (200, 201);
    estimates.floor.assign (estimates.floor.size(), 4.0f);
    estimates.confidence[300] = 0.25f;
    estimates.lnEstimate[300] = (float) std::log (400.0);

    builder.buildWithoutSegments (estimates, profile.data());

    const double loweredDb = 10.0 * std::log10 (4.0) - 2.5;
    EXPECT_NEAR (profileDb (10), 1.6 + loweredDb, 1.0e-3);
    EXPECT_NEAR (profileDb (200), 1.6, 1.0e-3); // ln estimate 0 at confidence 1
    // Mixed in the log domain by the confidence.
    EXPECT_NEAR (profileDb (300), 1.6 + 0.75 * loweredDb + 0.25 * 26.0206, 1.0e-3);
}

// ---------------------------------------------------------------------------------------------

TEST (ProfileBuilder, FrameStatisticsAndBuildAllocateNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "allocation counting is not available in this build";

    for (const bool child : { false, true })
    {
        const auto config = child ? childConfig() : mainConfig();
        const std::vector<double> power ((std::size_t) config.activeBins, 1.0);
        std::mt19937 random (110u);
        std::vector<std::vector<float>> frames (200);
        for (auto& frame : frames)
            gaussianFrame (frame, power, random);
        std::vector<float> profile ((std::size_t) config.activeBins);

        ProfileBuilder builder;
        builder.configure (config, EngineTunables {});
        std::vector<std::uint8_t> flags (200, 1);
        ProfileBuilder scheduled;
        scheduled.configure (config, EngineTunables {});
        scheduled.setLearnSchedule (flags.data(), (int) flags.size());

        AllocationCounter counter;
        builder.clear();
        for (const auto& frame : frames)
            builder.addFrame (frame.data());
        builder.build (profile.data());
        for (const auto& frame : frames)
            scheduled.addFrame (frame.data());
        scheduled.build (profile.data());
        builder.applyTunables (EngineTunables {});
        EXPECT_EQ (counter.count(), 0u) << (child ? "child" : "main");
    }
}
} // namespace
