#include "engine/ProfileBuilder.h"

#include "engine/StatisticsMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double minPower = 1.0e-30; // lower bound of every power before a logarithm
constexpr float minPowerF = 1.0e-30f;
constexpr double ln10 = 2.302585092994046;
constexpr int maxWindowRadius = 40;

// Fraction of the highest segment log means left out of the variance test.
constexpr double droppedFraction = 0.1;

double clamp01 (double x) noexcept
{
    return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
}

bool isOn (float value) noexcept
{
    return value > 0.5f;
}

// Normalised variance of the kept segment log means (the lowest nine tenths) that a stationary
// noise bin reaches, by the number of segments; interpolated linearly in ln(segments).
double expectedKeptVariance (int segments) noexcept
{
    static constexpr int counts[] = { 6, 8, 10, 12, 16, 20, 24, 32, 40, 48, 64, 96, 128 };
    static constexpr double values[] = { 0.0463, 0.0997, 0.1483, 0.1908, 0.2120, 0.2693, 0.3163,
                                         0.3519, 0.3792, 0.4019, 0.4514, 0.4877, 0.5234 };
    constexpr int size = (int) (sizeof (counts) / sizeof (counts[0]));

    if (segments <= counts[0])
        return values[0];
    if (segments >= counts[size - 1])
        return values[size - 1];

    int i = 1;
    while (counts[i] < segments)
        ++i;
    const double x0 = std::log ((double) counts[i - 1]), x1 = std::log ((double) counts[i]);
    const double t = (std::log ((double) segments) - x0) / (x1 - x0);
    return values[i - 1] + t * (values[i] - values[i - 1]);
}

// Root of x + x^2/2 + x^3/6 = v (six Newton steps from min(v, 1)), clamped to [0.001, 1]:
// the share of the within-segment log variance that a bin's own fluctuation explains.
double varianceShare (double v) noexcept
{
    double x = std::min (v, 1.0);
    for (int i = 0; i < 6; ++i)
    {
        const double f = x + x * x / 2.0 + x * x * x / 6.0 - v;
        const double slope = 1.0 + x + x * x / 2.0;
        x -= f / slope;
    }
    return std::clamp (x, 0.001, 1.0);
}

// Inserts value into the ascending list of three (the largest drops out).
void insertLowest (float (&power)[3], float (&variance)[3], float (&gap)[3], float m, float v, float j) noexcept
{
    int slot = 2;
    while (slot > 0 && m < power[slot - 1])
    {
        power[slot] = power[slot - 1];
        variance[slot] = variance[slot - 1];
        gap[slot] = gap[slot - 1];
        --slot;
    }
    power[slot] = m;
    variance[slot] = v;
    gap[slot] = j;
}

void resetLowest (float (&power)[3], float (&variance)[3], float (&gap)[3]) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        power[i] = ProfileBuilder::emptyPower;
        variance[i] = 0.0f;
        gap[i] = 0.0f;
    }
}

// Inserts value into the ascending values[0 .. count) (after equal values).
void insertSorted (float* values, int count, float value) noexcept
{
    float* position = std::upper_bound (values, values + count, value);
    std::copy_backward (position, values + count, values + count + 1);
    *position = value;
}

// Value of rank `rank` (0-based) among values[0 .. count), reordering them.
float orderStatistic (float* values, int count, int rank) noexcept
{
    std::nth_element (values, values + rank, values + count);
    return values[rank];
}
} // namespace

void ProfileBuilder::configure (const Config& newConfig, const EngineTunables& newTunables)
{
    config = newConfig;
    bins = std::max (1, config.activeBins);
    const int half = config.fftSize / 2;
    edgeBin = (half >= 1 && half < bins) ? half : -1;

    const auto n = (std::size_t) bins;
    reference.assign (n, 0.0);
    sumDiff.assign (n, 0.0);
    sumDiffSquared.assign (n, 0.0);
    sumPower.assign (n, 0.0f);
    lowest.assign (n, Lowest {});
    logMeans.assign (n * storedSegments, 0.0f);

    // The low arrays exist for every child, so that switching low_cand_short needs no memory.
    const auto lowSize = config.isChild ? n : 0;
    lowSumPower.assign (lowSize, 0.0f);
    lowLowest.assign (lowSize, Lowest {});
    lowLogMeans.assign (lowSize * storedSegments, 0.0f);

    framePower.assign (n, 0.0f);
    frameLogPower.assign (n, 0.0);
    windowScratch.assign (2 * maxWindowRadius + 1, 0.0f);
    binScratch.assign (n, 0.0f);
    confidentBins.assign (n, 0);

    for (auto* v : { &details.jensenGap, &details.logVariance, &details.shapeConfidence, &details.binConfidence,
                     &details.confidence, &details.floor, &details.quantileEstimate, &details.lnEstimate, &details.octave })
        v->assign (n, 0.0f);

    // Octave position of every bin in main-engine bins (a child's bins are finer).
    const double binScale = (double) config.mainFftSize / (double) std::max (1, config.fftSize);
    for (int k = 0; k < bins; ++k)
        details.octave[(std::size_t) k] = (float) std::log2 (std::max (0.5, k * binScale));

    applyTunables (newTunables);
    clear();
}

void ProfileBuilder::applyTunables (const EngineTunables& newTunables) noexcept
{
    tunables = newTunables;

    const double hopSeconds = (double) std::max (1, config.hop) / std::max (1.0, config.sampleRate);
    const double sizeRatio = (double) config.fftSize / (double) std::max (1, config.mainFftSize);
    // A child analyses with a longer frame; its segments span low_seg_mul times the main
    // segment's duration scaled by its frame length relative to four main frames.
    const double scale = config.isChild ? (double) tunables.low_seg_mul * sizeRatio * 0.25 : 1.0;

    segmentLength = std::max (6, (int) std::lround ((double) tunables.d1_seg_sec * scale / hopSeconds));
    lowSegmentLength = config.isChild ? std::max (6, (int) std::lround ((double) tunables.d1_seg_sec / hopSeconds)) : 0;

    bias.rebuild (segmentLength);
    if (config.isChild)
        lowBias.rebuild (lowSegmentLength);
}

bool ProfileBuilder::lowStatisticsOn() const noexcept
{
    return config.isChild && isOn (tunables.low_cand_short) && lowSegmentLength >= 1;
}

void ProfileBuilder::clear() noexcept
{
    std::fill (sumDiff.begin(), sumDiff.end(), 0.0);
    std::fill (sumDiffSquared.begin(), sumDiffSquared.end(), 0.0);
    std::fill (sumPower.begin(), sumPower.end(), 0.0f);
    std::fill (lowSumPower.begin(), lowSumPower.end(), 0.0f);
    for (auto* list : { &lowest, &lowLowest })
        for (auto& l : *list)
            resetLowest (l.power, l.variance, l.jensenGap);

    // The stored log means need no reset: only the first segmentsCompleted entries are read.
    framesInSegment = 0;
    segmentsCompleted = 0;
    lowFramesInSegment = 0;
    lowSegmentsCompleted = 0;
    mainRangeIndex = 0;
    lowRangeIndex = 0;
    scheduleFrame = 0;
}

void ProfileBuilder::accumulateMain (const float* power, const double* logPower) noexcept
{
    if (framesInSegment == 0)
    {
        // The first frame is the reference: differences stay small, so the sums of squares
        // keep their precision.
        for (int k = 0; k < bins; ++k)
        {
            reference[(std::size_t) k] = logPower[k];
            sumPower[(std::size_t) k] += power[k];
        }
    }
    else
    {
        for (int k = 0; k < bins; ++k)
        {
            const double d = logPower[k] - reference[(std::size_t) k];
            sumDiff[(std::size_t) k] += d;
            sumDiffSquared[(std::size_t) k] += d * d;
            sumPower[(std::size_t) k] += power[k];
        }
    }
    ++framesInSegment;
}

void ProfileBuilder::accumulateLow (const float* power) noexcept
{
    for (int k = 0; k < bins; ++k)
        lowSumPower[(std::size_t) k] += power[k];
    ++lowFramesInSegment;
}

void ProfileBuilder::addFrame (const float* spectrum) noexcept
{
    bool main = true;
    bool low = lowStatisticsOn();

    if (scheduleMode)
    {
        main = mainRangeIndex < mainRanges.size() && mainRanges[mainRangeIndex].first <= scheduleFrame;
        low = low && lowRangeIndex < lowRanges.size() && lowRanges[lowRangeIndex].first <= scheduleFrame;
    }

    if (main || low)
    {
        for (int k = 0; k < bins; ++k)
        {
            const float re = spectrum[2 * k], im = spectrum[2 * k + 1];
            framePower[(std::size_t) k] = re * re + im * im;
        }
    }

    if (main)
    {
        for (int k = 0; k < bins; ++k)
            frameLogPower[(std::size_t) k] = std::log (std::max (minPower, (double) framePower[(std::size_t) k]));
        accumulateMain (framePower.data(), frameLogPower.data());
    }
    if (low)
        accumulateLow (framePower.data());

    if (! scheduleMode)
    {
        if (framesInSegment >= segmentLength)
            endMainSegment();
        if (low && lowFramesInSegment >= lowSegmentLength)
            endLowSegment();
        return;
    }

    if (main && scheduleFrame + 1 >= mainRanges[mainRangeIndex].end)
    {
        endMainSegment();
        ++mainRangeIndex;
    }
    if (low && scheduleFrame + 1 >= lowRanges[lowRangeIndex].end)
    {
        endLowSegment();
        ++lowRangeIndex;
    }
    ++scheduleFrame;
}

void ProfileBuilder::endMainSegment() noexcept
{
    const int a = framesInSegment;
    if (a < 1)
        return;

    const bool store = segmentsCompleted < storedSegments;
    for (int k = 0; k < bins; ++k)
    {
        const auto i = (std::size_t) k;
        const float m = sumPower[i] / (float) a;
        const double mu = sumDiff[i] / a;
        const double v = sumDiffSquared[i] / a - mu * mu;
        const double h = std::log (std::max (minPower, (double) m));

        auto& l = lowest[i];
        if (m < l.power[2])
        {
            // ln of the mean power minus the mean of the ln powers: 0 for a steady bin, Euler's
            // constant (0.577) for exponentially distributed frame powers.
            const double jensenGap = h - (mu + reference[i]);
            insertLowest (l.power, l.variance, l.jensenGap, m, (float) std::max (v, 0.0), (float) jensenGap);
        }
        if (store)
            insertSorted (logMeans.data() + i * storedSegments, segmentsCompleted, (float) h);

        sumDiff[i] = 0.0;
        sumDiffSquared[i] = 0.0;
        sumPower[i] = 0.0f;
    }
    ++segmentsCompleted;
    framesInSegment = 0;
}

void ProfileBuilder::endLowSegment() noexcept
{
    const int a = lowFramesInSegment;
    if (a < 1)
        return;

    const bool store = lowSegmentsCompleted < storedSegments;
    for (int k = 0; k < bins; ++k)
    {
        const auto i = (std::size_t) k;
        const float m = lowSumPower[i] / (float) a;
        auto& l = lowLowest[i];
        if (m < l.power[2])
            insertLowest (l.power, l.variance, l.jensenGap, m, 0.0f, 0.0f);
        if (store)
            insertSorted (lowLogMeans.data() + i * storedSegments, lowSegmentsCompleted,
                          (float) std::log (std::max (minPower, (double) m)));
        lowSumPower[i] = 0.0f;
    }
    ++lowSegmentsCompleted;
    lowFramesInSegment = 0;
}

bool ProfileBuilder::build (float* profile) noexcept
{
    // A scheduled low segment cut short by the end of learning still counts; the main segment
    // in progress counts only when no segment was completed.
    if (scheduleMode && lowStatisticsOn())
        endLowSegment();
    if (segmentsCompleted == 0)
        endMainSegment();

    const int segments = segmentsCompleted;
    const int k3 = std::min (std::max (segments, 1), 3);
    const int biasIndex = std::min (std::max (segments, 1), storedSegments);
    const double floorFactor = 1.0 / bias.complexBins (biasIndex);
    const double edgeFloorFactor = 1.0 / bias.realBins (biasIndex);

    const bool lowMode = lowStatisticsOn() && lowSegmentsCompleted >= 1;
    const int k3Low = std::min (std::max (lowSegmentsCompleted, 1), 3);
    const int lowBiasIndex = std::min (std::max (lowSegmentsCompleted, 1), storedSegments);
    const double lowFloorFactor = lowMode ? 1.0 / lowBias.complexBins (lowBiasIndex) : 1.0;
    const double lowEdgeFloorFactor = lowMode ? 1.0 / lowBias.realBins (lowBiasIndex) : 1.0;

    // The set of segment log means that the variance test and the quantile estimate read.
    const std::vector<float>& setMeans = lowMode ? lowLogMeans : logMeans;
    const int setCount = lowMode ? lowSegmentsCompleted : segmentsCompleted;
    const int setLength = lowMode ? lowSegmentLength : segmentLength;
    const int n = std::min (setCount, storedSegments);
    const int keep = n - (int) std::floor (droppedFraction * n + 0.5);
    const double nu = MinStatBias::equivalentFrames (setLength);
    const double psiComplex = trigamma (nu);
    const double psiReal = trigamma (0.5 * nu);

    const double keptVarianceLimit = expectedKeptVariance (n);
    const bool varianceTest = n >= 6 && keep >= 5 && keptVarianceLimit > 0.0;

    // Expected offset of the d1_q quantile of the log means of stationary noise from the log
    // of its mean power: the spread of the log of a gamma variable times the normal quantile,
    // plus its mean, about -1/(2 nu).
    const double q = (double) tunables.d1_q;
    const double z = q >= 0.5 ? 0.0 : normalQuantile (q);
    const double quantileOffset = std::sqrt (psiComplex) * z - 0.5 / nu;
    const double edgeQuantileOffset = std::sqrt (psiReal) * z - 0.5 / (0.5 * nu);

    const double statFull = (double) tunables.d1_stat_full;
    const double statZero = (double) tunables.d1_stat_zero;
    const double silentLog = std::log (minPower) + 1.0;

    for (int k = 0; k < bins; ++k)
    {
        const auto i = (std::size_t) k;
        const bool edge = k == 0 || k == edgeBin;
        const auto& l = lowest[i];

        double jensen = 0.0, variance = 0.0, floorSum = 0.0;
        for (int r = 0; r < k3; ++r)
        {
            jensen += l.jensenGap[r];
            variance += l.variance[r];
            floorSum += l.power[r];
        }
        jensen /= k3;
        variance /= k3;
        double floor = floorSum / k3 * (edge ? edgeFloorFactor : floorFactor);
        bool hasFloor = l.power[0] < emptyPower;

        if (lowMode)
        {
            const auto& low = lowLowest[i];
            double lowSum = 0.0;
            for (int r = 0; r < k3Low; ++r)
                lowSum += low.power[r];
            floor = lowSum / k3Low * (edge ? lowEdgeFloorFactor : lowFloorFactor);
            hasFloor = low.power[0] < emptyPower;
        }
        // A bin that never received a segment has no floor (not the empty-slot value).
        if (! hasFloor)
            floor = 0.0;

        if (edge)
        {
            // Real-valued bins: half the degrees of freedom widen both statistics.
            jensen /= 2.2;
            variance /= 3.0;
        }

        // Stationary noise has a Jensen gap near 0.58 and a log variance near 1.64; steady
        // tones have both near 0, impulsive content has both large.
        double confidence = std::min (clamp01 ((1.2 - jensen) / 0.35), clamp01 ((jensen - 0.25) / 0.08))
                            * std::min (clamp01 (4.0 - variance), clamp01 ((variance - 0.6) / 0.2));
        if (k3 > 1)
        {
            const double spread = l.power[k3 - 1] / std::max ((double) minPowerF, (double) l.power[0]);
            confidence *= clamp01 ((2.6 - spread) / 0.85);
        }
        if (! (floor > 0.0 && std::isfinite (floor)))
            confidence = 0.0;

        details.shapeConfidence[i] = (float) confidence;

        double quantileEstimate = 0.0;
        if (n > 0)
        {
            // The bin's segment log means, kept in ascending order as they arrive.
            const float* values = setMeans.data() + i * storedSegments;

            if (varianceTest)
            {
                // The keep smallest log means: without the highest tenth.
                double mean = 0.0;
                for (int r = 0; r < keep; ++r)
                    mean += values[r];
                mean /= keep;
                double sumSquares = 0.0;
                for (int r = 0; r < keep; ++r)
                    sumSquares += (values[r] - mean) * (values[r] - mean);
                const double keptVariance = sumSquares / (keep - 1);

                const double normalised = std::max (keptVariance, 0.0) / (edge ? psiReal : psiComplex);
                const double ownVariance = normalised / varianceShare (variance);
                const double stationary = clamp01 ((statZero - ownVariance) / (statZero - statFull));
                const double steady = clamp01 ((keptVarianceLimit - normalised) / (0.5 * keptVarianceLimit));
                const double varianceShape = clamp01 (4.0 - variance);
                const double gapShape = clamp01 ((1.2 - jensen) / 0.35);
                double tested = std::max (varianceShape * stationary * gapShape, varianceShape * steady * gapShape);
                // Digital silence is no noise to learn.
                if (values[0] <= silentLog)
                    tested = 0.0;

                if (tested > confidence)
                {
                    double meanPower = 0.0;
                    for (int r = 0; r < keep; ++r)
                        meanPower += std::exp ((double) values[r]);
                    meanPower /= keep;
                    if (meanPower > 0.0 && std::isfinite (meanPower))
                    {
                        floor = meanPower;
                        confidence = tested;
                    }
                }
            }

            // The d1_q quantile of all n log means, interpolated between neighbouring ranks.
            const double position = q * (n - 1);
            const int lo = std::min ((int) std::floor (position), n - 1);
            const int hi = std::min (lo + 1, n - 1);
            quantileEstimate =
                values[lo] + (position - lo) * ((double) values[hi] - values[lo]) - (edge ? edgeQuantileOffset : quantileOffset);
        }

        double lnEstimate = std::log (std::max (minPower, floor));
        if (n > 0)
            lnEstimate = std::max (lnEstimate, quantileEstimate);

        details.jensenGap[i] = (float) jensen;
        details.logVariance[i] = (float) variance;
        details.binConfidence[i] = (float) confidence;
        details.confidence[i] = (float) confidence;
        details.floor[i] = (float) floor;
        details.quantileEstimate[i] = (float) quantileEstimate;
        details.lnEstimate[i] = (float) lnEstimate;
    }

    // The edge bins' own statistics are the least reliable: they take their neighbour's.
    if (bins > 1)
        details.confidence[0] = details.confidence[1];
    if (edgeBin > 0)
        details.confidence[(std::size_t) edgeBin] = details.confidence[(std::size_t) edgeBin - 1];

    erodeConfidence();

    const bool built = n > 0;
    if (built)
    {
        const double gain = std::pow (10.0, (double) tunables.d1_gain_db / 20.0);
        for (int k = 0; k < bins; ++k)
        {
            const auto i = (std::size_t) k;
            const double g = details.confidence[i];
            profile[k] = (float) (gain * std::exp (0.5 * (g * details.lnEstimate[i] + (1.0 - g) * details.quantileEstimate[i])));
        }
    }
    else
    {
        buildWithoutSegments (details, profile);
    }

    clear();
    return built;
}

void ProfileBuilder::erodeConfidence() noexcept
{
    // A bin is trusted only as far as its neighbourhood is: the main engine takes the minimum
    // over the window, the child (whose bins are narrower than the main engine's) the o-th
    // smallest, so that single outliers do not spread.
    const int taps = config.isChild ? std::max (1, (int) std::lround ((double) tunables.low_tap_mul)) : 1;
    const int radius = std::min (3 * taps, maxWindowRadius);
    const int order = config.isChild ? (int) std::lround ((double) tunables.low_erode_k) : 0;

    std::copy (details.confidence.begin(), details.confidence.end(), binScratch.begin());
    for (int k = 0; k < bins; ++k)
    {
        const int first = k - radius, last = k + radius;
        const int lo = std::max (first, 0), hi = std::min (last, bins - 1);
        const float* window = binScratch.data() + lo;
        const int size = hi - lo + 1;

        float value;
        if (order > 0 && first >= 0 && last <= bins - 1)
        {
            std::copy (window, window + size, windowScratch.data());
            value = orderStatistic (windowScratch.data(), size, std::min (order, size - 1));
        }
        else
        {
            value = *std::min_element (window, window + size);
        }
        details.confidence[(std::size_t) k] = value;
    }
}

void ProfileBuilder::buildWithoutSegments (const BuildDetails& estimates, float* profile) noexcept
{
    const double gain = std::pow (10.0, (double) tunables.d1_gain_db / 20.0);
    const double margin = std::pow (10.0, (double) tunables.d1_margin_db / 10.0);
    const double slope = (double) tunables.d1_extrap_db_oct * ln10 / 10.0; // ln power per octave
    const int taps = config.isChild ? std::max (1, (int) std::lround ((double) tunables.low_tap_mul)) : 1;
    const int radius = std::min (2 * taps, maxWindowRadius);

    const auto& floor = estimates.floor;
    const auto& confidence = estimates.confidence;
    const auto& lnEstimate = estimates.lnEstimate;
    const auto& octave = estimates.octave;

    int count = 0;
    for (int k = 0; k < bins; ++k)
        if (confidence[(std::size_t) k] > 0.5f)
            confidentBins[(std::size_t) count++] = k;

    const auto lowered = [&] (int k) { return std::log (std::max (minPower, (double) floor[(std::size_t) k] / margin)); };

    if (count < 3)
    {
        for (int k = 0; k < bins; ++k)
        {
            const double g = confidence[(std::size_t) k];
            profile[k] = (float) (gain * std::exp (0.5 * ((1.0 - g) * lowered (k) + g * lnEstimate[(std::size_t) k])));
        }
        return;
    }

    // Median of the anchors' ln estimates over +-radius anchors (the end anchors repeat), so
    // that one odd anchor does not set the level of the bins around it.
    float* filtered = binScratch.data();
    for (int c = 0; c < count; ++c)
    {
        const int size = 2 * radius + 1;
        for (int j = 0; j < size; ++j)
        {
            const int index = std::clamp (c - radius + j, 0, count - 1);
            windowScratch[(std::size_t) j] = lnEstimate[(std::size_t) confidentBins[(std::size_t) index]];
        }
        filtered[c] = orderStatistic (windowScratch.data(), size, radius);
    }

    const int firstAnchor = confidentBins[0];
    const int lastAnchor = confidentBins[(std::size_t) count - 1];
    int next = 0; // the first anchor at or above k
    for (int k = 0; k < bins; ++k)
    {
        while (next < count - 1 && confidentBins[(std::size_t) next] < k)
            ++next;

        double anchor;
        if (k <= firstAnchor)
            anchor = filtered[0];
        else if (k >= lastAnchor)
            anchor = filtered[count - 1];
        else if (confidentBins[(std::size_t) next] == k)
            anchor = filtered[next];
        else
            anchor = std::min (filtered[next - 1], filtered[next]);

        double octaves = 0.0;
        if (k < firstAnchor)
            octaves = octave[(std::size_t) firstAnchor] - octave[(std::size_t) k];
        else if (k > lastAnchor)
            octaves = octave[(std::size_t) k] - octave[(std::size_t) lastAnchor];
        const double fall = std::max (0.0, octaves - 0.25) * slope;

        const double level = std::min (lowered (k), anchor - fall);
        const double g = confidence[(std::size_t) k];
        profile[k] = (float) (gain * std::exp (0.5 * (g * lnEstimate[(std::size_t) k] + (1.0 - g) * level)));
    }
}

void ProfileBuilder::setLearnSchedule (const std::uint8_t* learnable, int frameCount)
{
    const int mainLength = segmentLength < 2 ? 1 : segmentLength;
    const int lowLength = lowStatisticsOn() ? lowSegmentLength : 0;

    mainRanges.clear();
    lowRanges.clear();

    int longestFirst = 0, longestLength = 0;
    int frame = 0;
    while (frame < frameCount)
    {
        if (learnable[frame] == 0)
        {
            ++frame;
            continue;
        }

        const int runFirst = frame;
        while (frame < frameCount && learnable[frame] != 0)
            ++frame;
        const int runEnd = frame;

        for (int s = runFirst; runEnd - s >= mainLength; s += mainLength)
            mainRanges.push_back ({ s, s + mainLength });
        if (lowLength >= 1)
            for (int s = runFirst; runEnd - s >= lowLength; s += lowLength)
                lowRanges.push_back ({ s, s + lowLength });

        if (runEnd - runFirst > longestLength)
        {
            longestFirst = runFirst;
            longestLength = runEnd - runFirst;
        }
    }

    // No whole segment: the longest run is the one segment; no marked frame at all: every frame.
    const Range fallback =
        longestLength > 0 ? Range { longestFirst, longestFirst + longestLength } : Range { 0, std::numeric_limits<int>::max() };
    if (mainRanges.empty())
        mainRanges.push_back (fallback);
    if (lowLength >= 1 && lowRanges.empty())
        lowRanges.push_back (fallback);

    scheduleMode = true;
    mainRangeIndex = 0;
    lowRangeIndex = 0;
    scheduleFrame = 0;
}
