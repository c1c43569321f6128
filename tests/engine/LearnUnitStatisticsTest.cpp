// The unit statistics of learning: unit powers, the noise-only test against the band floors,
// line bins and band margins. Spectra of exact, steady levels make every decision predictable.
#include "engine/LearnUnitStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr int bins = 64;
constexpr int unitFrames = 4;
constexpr int edges[] = { 0, 16, 32, 48, 64 }; // four bands, as an engine would cut 64 bins

// Drives the statistics with frames whose bin k has power 10^(levelDb(k)/10).
struct Driver
{
    explicit Driver (EngineTunables t = {})
    {
        stats.configure (bins);
        started = stats.start (unitFrames, 0.128f, edges, 5, t);
    }

    // One unit of identical frames; `silent` marks one of its frames as touching silence.
    bool unit (const std::function<double (int)>& levelDb, bool silent = false)
    {
        std::vector<float> spectrum (2 * bins, 0.0f);
        for (int k = 0; k < bins; ++k)
            spectrum[(std::size_t) (2 * k)] = (float) std::sqrt (std::pow (10.0, levelDb (k) / 10.0));
        bool completed = false;
        for (int f = 0; f < unitFrames; ++f)
            completed = stats.addFrame (spectrum.data(), silent && f == 1);
        return completed;
    }

    bool flat (double db = 0.0)
    {
        return unit ([db] (int) { return db; });
    }

    // All bins at 0 dB except those of `band`, at `db`.
    bool bandAt (int band, double db)
    {
        return unit ([=] (int k) { return k >= edges[band] && k < edges[band + 1] ? db : 0.0; });
    }

    LearnUnitStatistics stats;
    bool started = false;
};

// Trigamma as its defining series, for reference values.
double trigammaSeries (double x)
{
    double sum = 0.0;
    constexpr int terms = 200000;
    for (int n = 0; n < terms; ++n)
        sum += 1.0 / ((x + n) * (x + n));
    return sum + 1.0 / (x + terms); // tail of the series
}
} // namespace

TEST (LearnUnitStatistics, UnitsHoldTheMeanPowerOfTheirFrames)
{
    LearnUnitStatistics stats;
    stats.configure (bins);
    ASSERT_TRUE (stats.start (unitFrames, 0.128f, edges, 5, {}));

    std::vector<float> spectrum (2 * bins, 0.0f);
    const float powers[] = { 1.0f, 2.0f, 3.0f, 6.0f };
    for (int f = 0; f < unitFrames; ++f)
    {
        for (int k = 0; k < bins; ++k)
        {
            // Power split between real and imaginary parts.
            spectrum[(std::size_t) (2 * k)] = std::sqrt (0.5f * powers[f] * (k + 1));
            spectrum[(std::size_t) (2 * k + 1)] = -std::sqrt (0.5f * powers[f] * (k + 1));
        }
        EXPECT_EQ (stats.addFrame (spectrum.data(), false), f == unitFrames - 1);
    }

    ASSERT_EQ (stats.getUnits(), 1);
    EXPECT_EQ (stats.getAcceptedUnits(), 1);
    for (int k = 0; k < bins; ++k)
        ASSERT_NEAR (stats.getUnitSpectrum (0)[k], 3.0f * (k + 1), 1e-4f * (k + 1));
    // Band 0 holds bins 0..15: mean power 3 * 8.5.
    EXPECT_NEAR (stats.getBandLevel (0, 0), std::log (3.0 * 8.5), 1e-5);
}

TEST (LearnUnitStatistics, ALayoutThatDoesNotFitIsRefused)
{
    LearnUnitStatistics stats;
    stats.configure (bins);
    const int wrongEnd[] = { 0, 16, 32 };
    const int notAscending[] = { 0, 32, 16, 64 };
    EXPECT_FALSE (stats.start (unitFrames, 0.128f, wrongEnd, 3, {}));
    EXPECT_FALSE (stats.start (unitFrames, 0.128f, notAscending, 4, {}));
    EXPECT_FALSE (stats.start (0, 0.128f, edges, 5, {}));
    EXPECT_FALSE (stats.isCollecting());
    std::vector<float> spectrum (2 * bins, 1.0f);
    EXPECT_FALSE (stats.addFrame (spectrum.data(), false));
    EXPECT_EQ (stats.getUnits(), 0);
}

struct ExcessCase
{
    const char* name;
    double band0, band1, band2, band3; // dB above the floor, per band
    bool noiseOnly;
};

class NoiseOnlyTest : public ::testing::TestWithParam<ExcessCase>
{};

// With the defaults a unit is noise-only while its bands exceed their floors by at most 3 dB
// on average and 15 dB in any one band.
TEST_P (NoiseOnlyTest, ExcessOverTheBandFloorsDecides)
{
    const auto& c = GetParam();
    Driver d;
    ASSERT_TRUE (d.started);
    for (int u = 0; u < 5; ++u)
        d.flat();
    const double excess[] = { c.band0, c.band1, c.band2, c.band3 };
    d.unit ([&] (int k) { return excess[k / 16]; });

    EXPECT_EQ (d.stats.isNoiseOnly (5), c.noiseOnly);
    for (int u = 0; u < 5; ++u)
        EXPECT_TRUE (d.stats.isNoiseOnly (u));
    EXPECT_FLOAT_EQ (d.stats.getNoiseOnlySeconds(), 0.128f * (c.noiseOnly ? 6 : 5));
    EXPECT_FLOAT_EQ (d.stats.getNoiseOnlySecondsAt (5), d.stats.getNoiseOnlySeconds());
}

INSTANTIATE_TEST_SUITE_P (Excess, NoiseOnlyTest,
                          ::testing::Values (ExcessCase { "AllBandsTwoDb", 2, 2, 2, 2, true },
                                             ExcessCase { "AllBandsFourDb", 4, 4, 4, 4, false },
                                             ExcessCase { "OneBandElevenDb", 11, 0, 0, 0, true },
                                             ExcessCase { "OneBandThirteenDb", 13, 0, 0, 0, false },
                                             ExcessCase { "TwoBandsFourteenDb", 14, 0, 0, 14, false },
                                             ExcessCase { "OneBandSixteenDb", 0, 16, 0, 0, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (LearnUnitStatistics, EarlierUnitsAreJudgedAgainAsTheFloorsFall)
{
    Driver d;
    for (int u = 0; u < 4; ++u)
        d.flat (5.0);
    for (int u = 0; u < 4; ++u)
        EXPECT_TRUE (d.stats.isNoiseOnly (u)) << "the loudest audio so far is the floor";

    d.flat (0.0);
    for (int u = 0; u < 4; ++u)
        EXPECT_FALSE (d.stats.isNoiseOnly (u)) << "5 dB above the new floor";
    EXPECT_TRUE (d.stats.isNoiseOnly (4));
    EXPECT_FLOAT_EQ (d.stats.getNoiseOnlySeconds(), 0.128f);
    EXPECT_FLOAT_EQ (d.stats.getNoiseOnlySecondsAt (3), 4 * 0.128f);
}

TEST (LearnUnitStatistics, SilentUnitsAreNeitherAcceptedNorPartOfTheFloors)
{
    Driver d;
    d.flat();
    d.unit ([] (int) { return -90.0; }, true);
    d.flat (2.0);

    EXPECT_EQ (d.stats.getUnits(), 3);
    EXPECT_EQ (d.stats.getAcceptedUnits(), 2);
    EXPECT_TRUE (d.stats.isUnitSilent (1));
    EXPECT_FALSE (d.stats.isNoiseOnly (1));
    EXPECT_TRUE (d.stats.isNoiseOnly (0));
    EXPECT_TRUE (d.stats.isNoiseOnly (2)) << "2 dB above the floor of the accepted units";
}

TEST (LearnUnitStatistics, BandsFarBelowTheStrongestAreJudgedLoosely)
{
    // Band 3 lies 60 dB below the others: beyond nz_weak_db (50 dB) it is a weak band, whose
    // threshold is nz_weak_t (20 dB) instead of nz_db (4 dB): 16 dB more excess allowed.
    Driver d;
    const auto level = [] (double weakBandDb) { return [weakBandDb] (int k) { return k >= 48 ? -60.0 + weakBandDb : 0.0; }; };
    for (int u = 0; u < 3; ++u)
        d.unit (level (0.0));
    d.unit (level (18.0)); // 2 dB beyond the allowance
    d.unit (level (30.0)); // 14 dB beyond it
    d.unit (level (33.0)); // 17 dB beyond it

    EXPECT_TRUE (d.stats.isNoiseOnly (3));
    EXPECT_FALSE (d.stats.isNoiseOnly (4)) << "mean excess 14/4 dB > 3 dB";
    EXPECT_FALSE (d.stats.isNoiseOnly (5));

    EngineTunables strict;
    strict.nz_weak_db = 0.0f; // no weak bands
    Driver s (strict);
    for (int u = 0; u < 3; ++u)
        s.unit (level (0.0));
    s.unit (level (11.0));
    s.unit (level (18.0));
    EXPECT_TRUE (s.stats.isNoiseOnly (3));
    EXPECT_FALSE (s.stats.isNoiseOnly (4));
}

TEST (LearnUnitStatistics, TheTenthPercentileComesFromTheSortedUnitPowers)
{
    // Bin 5 takes nine different levels in scrambled order; the 10th percentile of nine units
    // is the second smallest (rank floor(0.5 + 0.8) = 1).
    Driver d;
    const double powers[] = { 9, 3, 7, 1, 5, 8, 2, 6, 4 };
    for (double p : powers)
        d.unit ([p] (int k) { return k == 5 ? 10.0 * std::log10 (p) : 0.0; });
    EXPECT_NEAR (d.stats.getTenthPercentileDb (5), 10.0 * std::log10 (2.0), 1e-4);
    EXPECT_NEAR (d.stats.getTenthPercentileDb (6), 0.0, 1e-4);

    // Thirteen units: rank floor(0.5 + 1.2) = 1 again; seventeen: rank 2.
    const double more[] = { 0.5, 0.25, 10, 11, 12, 13, 14, 15 };
    for (double p : more)
        d.unit ([p] (int k) { return k == 5 ? 10.0 * std::log10 (p) : 0.0; });
    EXPECT_NEAR (d.stats.getTenthPercentileDb (5), 10.0 * std::log10 (1.0), 1e-4);
}

TEST (LearnUnitStatistics, SteadyLinesAreFoundAndLeftOutOfTheLineFreeBandLevel)
{
    Driver d;
    const auto withLine = [] (int k) { return k == 40 ? 20.0 : 0.0; };
    for (int u = 0; u < 8; ++u)
        d.unit (withLine);
    EXPECT_FALSE (d.stats.isLineBin (40)) << "lines are looked for from the ninth accepted unit on";

    d.unit (withLine);
    for (int k = 0; k < bins; ++k)
    {
        EXPECT_EQ (d.stats.isLineBin (k), k == 40) << k;
        EXPECT_EQ (d.stats.isStrongLineBin (k), k == 40) << k;
    }
    EXPECT_EQ (d.stats.getBandMargin (2), 0.0f) << "a band holding a strong line gets no margin";
    EXPECT_NEAR (d.stats.getBandLevel (8, 2), std::log ((15.0 + 100.0) / 16.0), 1e-5);
    EXPECT_NEAR (d.stats.getLineFreeBandLevel (8, 2), 0.0, 1e-5);
    EXPECT_NEAR (d.stats.getLineFreeBandLevel (0, 2), 0.0, 1e-5) << "earlier units are recomputed";

    // Band 2 rises by 13 dB beside its line: over all its bins the line hides most of the rise
    // (5.4 dB), without the line bins it is plain, and alone more than the 12 dB that the four
    // bands may exceed their floors by together.
    const auto riseBesideTheLine = [] (int k) { return k == 40 ? 20.0 : (k >= 32 && k < 48 ? 13.0 : 0.0); };
    d.unit (riseBesideTheLine);
    EXPECT_FALSE (d.stats.isNoiseOnly (9));

    EngineTunables noLineExclusion;
    noLineExclusion.nz_line_db = 0.0f;
    Driver plain (noLineExclusion);
    for (int u = 0; u < 9; ++u)
        plain.unit (withLine);
    plain.unit (riseBesideTheLine);
    EXPECT_FALSE (plain.stats.isLineBin (40));
    EXPECT_TRUE (plain.stats.isNoiseOnly (9));
}

TEST (LearnUnitStatistics, LineFlagsFollowTheirDefinitionInEveryBin)
{
    // Random levels spread over four times the line threshold, so that many bins sit near one of
    // the decisions, and a few clear lines; every flag is checked against the definition evaluated directly on the
    // 10th percentile spectrum.
    const float lineDb = EngineTunables {}.nz_line_db;
    std::mt19937 random (21);
    std::uniform_real_distribution<double> spread (0.0, 4.0 * lineDb);
    std::vector<double> levelDb (bins);
    for (auto& l : levelDb)
        l = spread (random);
    for (int k : { 0, 1, 20, 30, 31, 45, 63 })
        levelDb[(size_t) k] += 3.0 * lineDb; // clear lines too, some at the edges
    Driver d;
    for (int u = 0; u < 9; ++u)
        d.unit ([&] (int k) { return levelDb[(size_t) k]; });

    std::vector<float> level (bins);
    for (int k = 0; k < bins; ++k)
        level[(size_t) k] = d.stats.getTenthPercentileDb (k);
    const auto median = [] (std::vector<float> v)
    {
        std::sort (v.begin(), v.end());
        const size_t half = v.size() / 2;
        return v.size() % 2 != 0 ? v[half] : 0.5f * (v[half - 1] + v[half]);
    };

    int lines = 0;
    for (int w = 0; w < bins; ++w)
    {
        std::vector<float> around, left, right;
        for (int j = w - 8; j <= w + 8; ++j)
            around.push_back (level[(size_t) std::clamp (j, 0, bins - 1)]);
        std::sort (around.begin(), around.end());
        for (int j = std::max (0, w - 8); j < w; ++j)
            left.push_back (level[(size_t) j]);
        for (int j = w + 1; j <= std::min (bins - 1, w + 8); ++j)
            right.push_back (level[(size_t) j]);

        const bool line = level[(size_t) w] - around[4] > lineDb;
        const bool strong =
            left.size() >= 2 && right.size() >= 2 && level[(size_t) w] - std::max (median (left), median (right)) > lineDb;
        EXPECT_EQ (d.stats.isLineBin (w), line) << w;
        EXPECT_EQ (d.stats.isStrongLineBin (w), strong) << w;
        lines += line ? 1 : 0;
    }
    EXPECT_GE (lines, 3) << "the levels must make lines for this test to mean anything";
}

TEST (LearnUnitStatistics, ABandWhosePowerSitsInFewBinsGetsAStatisticalMargin)
{
    // Band 1 falls by 3 dB per bin: its power sits in about three of its 16 bins, so its
    // level spreads like an average over few bins, and its threshold is raised to
    // nz_pr_c * sqrt(psi1(nu)), nu = effective bins * unit frames / 2.886.
    Driver d;
    const auto slope = [] (int k) { return k < 16 ? 0.0 : (k < 32 ? -3.0 * (k - 16) : -48.0); };
    for (int u = 0; u < 9; ++u)
        d.unit (slope);

    double sum = 0.0, sumSquares = 0.0;
    for (int k = 16; k < 32; ++k)
    {
        const double p = std::pow (10.0, -0.3 * (k - 16));
        sum += p;
        sumSquares += p * p;
    }
    const double effectiveBins = sum * sum / sumSquares;
    const double expected = 8.0 * std::sqrt (trigammaSeries (effectiveBins * unitFrames / 2.886));
    EXPECT_NEAR (d.stats.getBandMargin (1), expected, 1e-3 * expected);
    EXPECT_EQ (d.stats.getBandMargin (0), 0.0f) << "flat: all 16 bins carry power";
    EXPECT_EQ (d.stats.getBandMargin (2), 0.0f);
    for (int k = 0; k < bins; ++k)
        EXPECT_FALSE (d.stats.isStrongLineBin (k)) << k;

    // A unit 20 dB up in band 1 only: beyond the 15 dB any band may rise, but the margin (about
    // 18 dB with these four-frame units) replaces the 4 dB threshold, so only 6 dB count.
    const double marginDb = d.stats.getBandMargin (1) / 0.23025851;
    ASSERT_GT (marginDb, 9.0);
    d.unit ([&] (int k) { return slope (k) + (k >= 16 && k < 32 ? 20.0 : 0.0); });
    EXPECT_TRUE (d.stats.isNoiseOnly (9));

    EngineTunables noMargin;
    noMargin.nz_pr_c = 0.0f;
    Driver plain (noMargin);
    for (int u = 0; u < 9; ++u)
        plain.unit (slope);
    plain.unit ([&] (int k) { return slope (k) + (k >= 16 && k < 32 ? 20.0 : 0.0); });
    EXPECT_EQ (plain.stats.getBandMargin (1), 0.0f);
    EXPECT_FALSE (plain.stats.isNoiseOnly (9));
}

TEST (LearnUnitStatistics, LongestNoiseOnlyRunTakesTheFirstOfEqualLength)
{
    Driver d;
    const bool pattern[] = { true, true, false, true, true, true, false, true, true, true, false };
    for (bool noiseOnly : pattern)
        d.flat (noiseOnly ? 0.0 : 20.0);

    int first = -1;
    EXPECT_EQ (d.stats.longestNoiseOnlyRun (first), 3);
    EXPECT_EQ (first, 3);
}

TEST (LearnUnitStatistics, TheHistoryStopsAt256Units)
{
    Driver d;
    for (int u = 0; u < LearnUnitStatistics::historyUnits; ++u)
        ASSERT_TRUE (d.flat());
    EXPECT_FALSE (d.stats.isCollecting());
    EXPECT_FALSE (d.flat());
    EXPECT_EQ (d.stats.getUnits(), 256);
    EXPECT_FLOAT_EQ (d.stats.getNoiseOnlySeconds(), 256 * 0.128f);
}
