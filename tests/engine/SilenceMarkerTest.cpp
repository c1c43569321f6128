// Marking digital silence in the input, so that learning leaves it out.
#include "engine/SilenceMarker.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
// The surrounding samples are 0.1, far above the quiet level, so the run starts exactly at index
// `before` and ends at `before + gap`.
std::vector<float> signalWithGap (int before, int gap, int after, float gapValue = 0.0f)
{
    std::vector<float> x ((std::size_t) (before + gap + after), 0.1f);
    std::fill (x.begin() + before, x.begin() + before + gap, gapValue);
    return x;
}
} // namespace

struct GapCase
{
    int gap;
    float value;
    int intervals;
};

class SilenceMarkerGaps : public ::testing::TestWithParam<GapCase>
{};

TEST_P (SilenceMarkerGaps, ARunOf32QuietSamplesBecomesAnIntervalCoveringTheWholeRun)
{
    const auto [gap, value, expectedIntervals] = GetParam();
    SilenceMarker marker;
    const auto x = signalWithGap (100, gap, 50, value);
    marker.process (x.data(), (int) x.size());

    EXPECT_EQ (marker.getPosition(), (std::int64_t) x.size());
    ASSERT_EQ (marker.getNumIntervals(), expectedIntervals);
    // With no interval expected there is no entry 0 to read, so the position checks apply only to
    // the cases that yield one.
    if (expectedIntervals == 1)
    {
        EXPECT_EQ (marker.getInterval (0).begin, 100);
        EXPECT_EQ (marker.getInterval (0).end, 100 + gap);
        // Both ranges are half-open. For gap 32 the interval is [100, 132): a query from 131
        // shares its last sample, one from 132 shares none, and [0, 100) stops just short.
        EXPECT_TRUE (marker.overlaps (99 + gap, 200 + gap));
        EXPECT_FALSE (marker.overlaps (100 + gap, 200 + gap));
        EXPECT_FALSE (marker.overlaps (0, 100));
    }
}

// The cases sit on both limits: 31 samples are too few and 32 enough; a magnitude of 1.0e-8 still
// counts as quiet, 1.1e-8 does not. NaN counts as quiet too.
INSTANTIATE_TEST_SUITE_P (Runs, SilenceMarkerGaps,
                          ::testing::Values (GapCase { 31, 0.0f, 0 }, GapCase { 32, 0.0f, 1 }, GapCase { 500, 0.0f, 1 },
                                             GapCase { 40, 1.0e-8f, 1 }, GapCase { 40, -1.0e-8f, 1 }, GapCase { 40, 1.1e-8f, 0 },
                                             GapCase { 40, std::numeric_limits<float>::quiet_NaN(), 1 }),
                          [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST (SilenceMarker, ARunSpanningBlocksIsOneInterval)
{
    SilenceMarker marker;
    const auto x = signalWithGap (10, 300, 10);
    // Blocks of 7 are shorter than the 32-sample minimum, so the run is found only if its length
    // carries over between calls. The 320 samples end in a block of 5.
    for (std::size_t start = 0; start < x.size(); start += 7)
        marker.process (x.data() + start, (int) std::min<std::size_t> (7, x.size() - start));

    ASSERT_EQ (marker.getNumIntervals(), 1);
    EXPECT_EQ (marker.getInterval (0).begin, 10);
    EXPECT_EQ (marker.getInterval (0).end, 310);
}

TEST (SilenceMarker, KeepsTheNewest64IntervalsAndForgetsOnReset)
{
    SilenceMarker marker;
    const auto x = signalWithGap (10, 40, 10); // one interval per 60 samples
    for (int i = 0; i < 70; ++i)
        marker.process (x.data(), (int) x.size());

    EXPECT_EQ (marker.getNumIntervals(), SilenceMarker::capacity);
    // Index 0 is the newest interval, from pass 69; index 63 is the oldest kept, from pass 6,
    // beginning at 370.
    EXPECT_EQ (marker.getInterval (0).begin, 69 * 60 + 10);
    EXPECT_EQ (marker.getInterval (63).begin, 6 * 60 + 10);
    EXPECT_FALSE (marker.overlaps (0, 6 * 60)) << "the oldest six are gone";
    // Sample 409 is the last one of the oldest kept gap, [370, 410).
    EXPECT_TRUE (marker.overlaps (6 * 60 + 49, 6 * 60 + 50));

    marker.reset();
    EXPECT_EQ (marker.getNumIntervals(), 0);
    EXPECT_EQ (marker.getPosition(), 0);
    EXPECT_FALSE (marker.overlaps (0, 1 << 20));
}
