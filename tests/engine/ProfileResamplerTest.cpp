#include "engine/ProfileResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Source bins 1 Hz wide (FFT 8 at 8 Hz) into bins 2 Hz wide (FFT 4 at 8 Hz): each destination
// bin is the root mean square of the source bins within ±1 Hz, scaled by sqrt (4 / 8).
//   bin 0 (0 Hz):  source 0..1 → sqrt ((1 + 4) / 2 · 0.5)       = sqrt (1.25)
//   bin 1 (2 Hz):  source 1..3 → sqrt ((4 + 9 + 16) / 3 · 0.5)  = sqrt (29 / 6)
//   bin 2 (4 Hz):  source 3..4 → sqrt ((16 + 25) / 2 · 0.5)     = sqrt (10.25)
TEST (ProfileResampler, WiderBinsAverageThePowerOfTheSourceBinsTheyCover)
{
    const std::vector<float> source { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    std::vector<float> dest (3, -1.0f);

    resampleProfile (source, 8, 8.0, dest, 4, 8.0);

    EXPECT_NEAR (dest[0], 1.1180340f, 1.0e-6f);
    EXPECT_NEAR (dest[1], 2.1984843f, 1.0e-6f);
    EXPECT_NEAR (dest[2], 3.2015621f, 1.0e-6f);
}

// Source bins 2 Hz wide into bins 1 Hz wide: linear interpolation scaled by sqrt (8 / 4),
// holding the last source value at and beyond its end.
TEST (ProfileResampler, NarrowerBinsInterpolateLinearlyAndHoldTheLastValue)
{
    const std::vector<float> source { 2.0f, 4.0f, 8.0f };
    std::vector<float> dest (6, -1.0f);

    resampleProfile (source, 4, 8.0, dest, 8, 8.0);

    const float root2 = std::sqrt (2.0f);
    const float expected[] = { 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 8.0f };
    for (size_t i = 0; i < dest.size(); ++i)
        EXPECT_NEAR (dest[i], root2 * expected[i], 1.0e-5f) << "bin " << i;
}

// 96 kHz / 4096 into 44.1 kHz / 2048: destination bins (21.5 Hz) are narrower than the
// source bins (23.4 Hz), so a linear ramp stays exactly linear: dest[i] = sqrt (0.5) · p,
// p = i · 21.533 / 23.4375.
TEST (ProfileResampler, InterpolationReproducesALinearRamp)
{
    std::vector<float> source (2049);
    for (size_t j = 0; j < source.size(); ++j)
        source[j] = static_cast<float> (j);
    std::vector<float> dest (1025);

    resampleProfile (source, 4096, 96000.0, dest, 2048, 44100.0);

    const double ratio = (44100.0 / 2048.0) / (96000.0 / 4096.0);
    for (size_t i = 0; i < dest.size(); ++i)
        EXPECT_NEAR (dest[i], std::sqrt (0.5) * ratio * static_cast<double> (i), 1.0e-3) << "bin " << i;
}

// A profile learned at 44.1 kHz (N 2048) used at 96 kHz (N 4096): every destination bin
// whose width covers source bins carries sqrt 2 times their root mean square, every bin
// beyond the source's 22.05 kHz carries sqrt 2 times the last source value.
TEST (ProfileResampler, ConvertsA44kProfileTo96kByPowerAveraging)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (0.1f, 10.0f);
    std::vector<float> source (1025);
    for (auto& v : source)
        v = level (random);
    std::vector<float> dest (2049);

    resampleProfile (source, 2048, 44100.0, dest, 4096, 96000.0);

    const double sourceWidth = 44100.0 / 2048.0;
    const double destWidth = 96000.0 / 4096.0;
    int binsBeyondSource = 0;

    for (size_t i = 0; i < dest.size(); ++i)
    {
        const double centre = static_cast<double> (i) * destWidth;
        double power = 0.0;
        int covered = 0;
        for (size_t j = 0; j < source.size(); ++j)
        {
            if (std::abs (static_cast<double> (j) * sourceWidth - centre) <= 0.5 * destWidth)
            {
                power += static_cast<double> (source[j]) * source[j];
                ++covered;
            }
        }

        const double expected = covered > 0 ? std::sqrt (2.0) * std::sqrt (power / covered) : std::sqrt (2.0) * source.back();
        if (covered == 0)
        {
            EXPECT_GT (centre, 22050.0) << "bin " << i;
            ++binsBeyondSource;
        }

        EXPECT_NEAR (dest[i], expected, 1.0e-4 * expected) << "bin " << i;
    }

    EXPECT_GT (binsBeyondSource, 1000);
}

TEST (ProfileResampler, SameGridWithinHalfAHertzIsAPlainCopy)
{
    const std::vector<float> source { 0.1f, 7.0f, 3.25f, 1.0e-12f, 42.0f };
    std::vector<float> dest (5, -1.0f);

    resampleProfile (source, 8, 48000.0, dest, 8, 48000.4);

    EXPECT_EQ (dest, source);
}

// Equal bin widths but a shorter destination: the interpolation lands on the source bins.
TEST (ProfileResampler, SameWidthDifferentLengthTakesTheMatchingBins)
{
    const std::vector<float> source { 0.5f, 1.5f, 2.5f, 3.5f, 4.5f };
    std::vector<float> dest (3, -1.0f);

    resampleProfile (source, 8, 48000.0, dest, 8, 48000.0);

    EXPECT_EQ (dest, (std::vector<float> { 0.5f, 1.5f, 2.5f }));
}

struct DegenerateCase
{
    const char* name;
    int sourceCount;
    int sourceFftSize;
    double sourceRate;
    int destFftSize;
    double destRate;
};

class ProfileResamplerDegenerate : public ::testing::TestWithParam<DegenerateCase>
{};

TEST_P (ProfileResamplerDegenerate, DestinationBecomesZeros)
{
    const auto& c = GetParam();
    const std::vector<float> source (static_cast<size_t> (c.sourceCount), 3.0f);
    std::vector<float> dest (9, -1.0f);

    resampleProfile (source.data(), c.sourceCount, c.sourceFftSize, c.sourceRate, dest.data(), static_cast<int> (dest.size()),
                     c.destFftSize, c.destRate);

    EXPECT_EQ (dest, std::vector<float> (9, 0.0f));
}

INSTANTIATE_TEST_SUITE_P (ProfileResampler, ProfileResamplerDegenerate,
                          ::testing::Values (DegenerateCase { "oneSourceValue", 1, 16, 48000.0, 16, 48000.0 },
                                             DegenerateCase { "noSourceValues", 0, 16, 48000.0, 16, 48000.0 },
                                             DegenerateCase { "zeroSourceFftSize", 9, 0, 48000.0, 16, 48000.0 },
                                             DegenerateCase { "zeroDestFftSize", 9, 16, 48000.0, 0, 48000.0 },
                                             DegenerateCase { "negativeDestFftSize", 9, 16, 48000.0, -16, 48000.0 },
                                             DegenerateCase { "zeroSourceRate", 9, 16, 0.0, 16, 48000.0 },
                                             DegenerateCase { "negativeSourceRate", 9, 16, -44100.0, 16, 48000.0 },
                                             DegenerateCase { "zeroDestRate", 9, 16, 48000.0, 16, 0.0 },
                                             DegenerateCase { "infiniteDestRate", 9, 16, 48000.0, 16, HUGE_VAL }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ProfileResampler, EmptyDestinationIsLeftAlone)
{
    const std::vector<float> source { 1.0f, 2.0f };
    float untouched = -1.0f;

    resampleProfile (source.data(), 2, 4, 8.0, &untouched, 0, 4, 8.0);

    EXPECT_EQ (untouched, -1.0f);
}
} // namespace
