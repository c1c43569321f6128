#include "engine/LineAwareProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST (LineAwareProfile, MainLobeShape)
{
    EXPECT_EQ (LineAwareProfile::mainLobe (0.0f), 1.0f);
    EXPECT_EQ (LineAwareProfile::mainLobe (1.0f), 0.5f);
    EXPECT_EQ (LineAwareProfile::mainLobe (3.0f), 0.0f);
    // sinc / (1 - x^2): at half a bin 0.6366 / 0.75
    EXPECT_NEAR (LineAwareProfile::mainLobe (0.5f), (2.0 / 3.14159265) / 0.75, 1e-5);
    EXPECT_NEAR (LineAwareProfile::mainLobe (2.0f), 0.0f, 1e-6);
    // Everywhere on the lobe, against the formula in double precision.
    double worst = 0.0;
    for (int i = 1; i < 3000; ++i)
    {
        const double x = i * 0.001;
        if (std::abs (x - 1.0) < 2e-4)
            continue;
        const double exact = std::abs (std::sin (M_PI * x) / (M_PI * x)) / std::abs (1.0 - x * x);
        worst = std::max (worst, std::abs (LineAwareProfile::mainLobe ((float) x) - exact));
    }
    EXPECT_LT (worst, 2e-6);
}

namespace
{
struct LineAwareFixture : ::testing::Test
{
    static constexpr int bins = 64;
    static constexpr double rate = 6400.0;
    static constexpr int fftSize = 128; // 50 Hz per bin: 50 Hz harmonics sit on bins

    void SetUp() override
    {
        profile.prepare (bins);
        for (int k = 0; k < bins; ++k)
        {
            stored[k] = 2.0f;
            cleanRatio[k] = 1.0f; // no line in the profile
        }
        // The clean profile is 1/4 of the power at the bins of the 100 Hz and 150 Hz lines.
        cleanRatio[2] = cleanRatio[3] = 0.25f;
    }

    float stored[bins] {}, cleanRatio[bins] {}, effective[bins] {};
    LineAwareProfile profile;
};
} // namespace

TEST_F (LineAwareFixture, FullyCancelledLinesLeaveTheCleanProfile)
{
    const LineAwareProfile::Line lines[] = { { 2, 1.0f, 0.0f }, { 3, 1.0f, 0.0f } };
    profile.apply (stored, cleanRatio, effective, 50.0, lines, 2, rate, fftSize);
    EXPECT_NEAR (effective[2], 1.0f, 1e-6f);
    EXPECT_NEAR (effective[3], 1.0f, 1e-6f);
    for (int k : { 0, 1, 4, 10, 63 })
        EXPECT_EQ (effective[k], 2.0f) << k;
}

TEST_F (LineAwareFixture, LinesStillPresentKeepTheirShareOfTheProfile)
{
    // Line 2 fully present, line 3 half present: power = S + r (1 - S) of the profile power.
    const LineAwareProfile::Line lines[] = { { 2, 1.0f, 1.0f }, { 3, 1.0f, 0.5f } };
    profile.apply (stored, cleanRatio, effective, 50.0, lines, 2, rate, fftSize);

    // Each line spreads over +-1 % of its frequency; the neighbour line reaches a bin through
    // the main lobe at (distance - half-width), squared as a power weight.
    const double w3at2 = std::pow (LineAwareProfile::mainLobe (1.0f - 0.03f), 2.0f);
    const double w2at3 = std::pow (LineAwareProfile::mainLobe (1.0f - 0.02f), 2.0f);
    const double r2 = (1.0 * 1.0 + w3at2 * 0.5) / (1.0 + w3at2);
    const double r3 = (w2at3 * 1.0 + 1.0 * 0.5) / (w2at3 + 1.0);
    EXPECT_NEAR (effective[2], 2.0 * std::sqrt (0.25 + r2 * 0.75), 1e-5);
    EXPECT_NEAR (effective[3], 2.0 * std::sqrt (0.25 + r3 * 0.75), 1e-5);
}

TEST_F (LineAwareFixture, AttenuatedBinsWithoutANearbyLineUseThePowerWeightedMeanPresence)
{
    cleanRatio[40] = 0.25f; // 2 kHz: no line within reach
    const LineAwareProfile::Line lines[] = { { 2, 3.0f, 1.0f }, { 3, 1.0f, 0.0f }, { 5, 0.0f, 1.0f } };
    profile.apply (stored, cleanRatio, effective, 50.0, lines, 3, rate, fftSize);
    const double meanPresence = (3.0 * 1.0 + 1.0 * 0.0) / 4.0; // the silent line counts for nothing
    EXPECT_NEAR (effective[40], 2.0 * std::sqrt (0.25 + meanPresence * 0.75), 1e-5);
}
