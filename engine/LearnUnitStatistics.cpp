/*
 * Sums frame powers into units and, whenever a unit completes, decides anew for the whole history
 * which units held noise only. configure must size the arrays before start, and start must accept
 * the band layout before addFrame collects anything. A full unit goes through completeUnit, which
 * stores its spectrum, files it in the sorted lists, refreshes lines and margins when due,
 * computes band levels and ends in testUnits; each step reads what earlier ones wrote. Band
 * levels, floors and thresholds are natural logs of power, while line detection works in dB.
 * Nothing here locks.
 */
#include "engine/LearnUnitStatistics.h"

#include "engine/StatisticsMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Keeps the logarithms finite for empty bins and bands: the lowest level is -300 dB, or about
// -69.1 as a natural log.
constexpr double minPower = 1.0e-30;
constexpr float dbToLogPower = 0.23025851f; // ln(10)/10: dB to natural-log power

// A Hann STFT at 75 % overlap averages about one independent frame per 2.886 frames in a
// band's power over a unit (the within-unit correlation of neighbouring frames).
constexpr double framesPerIndependentFrame = 2.886;

// The values of a window that slides along the bins, kept sorted: moving it by one bin costs
// one insertion and one removal instead of a sort or selection over the whole window.
template <int capacity>
class SortedWindow
{
public:
    // The places are counted rather than searched for: on a window this small a binary search
    // mispredicts at nearly every step, and the line search moves three windows every bin.
    void insert (float value) noexcept
    {
        // Counts the values not above the new one, so an equal value goes in behind its twins.
        // There is no capacity check: a full window needs an erase first.
        int position = 0; // where upper_bound would put it
        for (int i = 0; i < count; ++i)
            position += values[i] <= value ? 1 : 0;
        for (int i = count; i > position; --i)
            values[i] = values[i - 1];
        values[position] = value;
        ++count;
    }

    // `value` must be in the window (the same float that was inserted).
    void erase (float value) noexcept
    {
        // Compares floats exactly, which works because callers pass the same array element to
        // insert and erase. With duplicates the first one goes, and which one makes no difference.
        int position = 0; // where lower_bound would find it
        for (int i = 0; i < count; ++i)
            position += values[i] < value ? 1 : 0;
        for (int i = position; i + 1 < count; ++i)
            values[i] = values[i + 1];
        --count;
    }

    int size() const noexcept { return count; }
    float operator[] (int rank) const noexcept { return values[rank]; }

    // Needs at least one value; on an empty window the even case would index below zero.
    float median() const noexcept
    {
        const int half = count / 2;
        return (count % 2) != 0 ? values[half] : 0.5f * (values[half - 1] + values[half]);
    }

private:
    float values[capacity] {};
    int count = 0;
};
} // namespace

void LearnUnitStatistics::configure (int activeBins)
{
    // At least one bin keeps the arrays non-empty. 1025 bins give room for 65 bands; the extra one
    // covers an engine of fewer than 16 bins, where the division yields 0 but a single band still
    // exists.
    bins = std::max (1, activeBins);
    // Every band but a single one is at least 16 bins wide.
    bandCapacity = bins / 16 + 1;

    const auto b = (std::size_t) bins;
    const auto h = (std::size_t) historyUnits;
    const auto bands = (std::size_t) bandCapacity;

    bandEdges.assign (bands + 1, 0);
    accumulator.assign (b, 0.0);
    unitSpectra.assign (h * b, 0.0f);
    unitSilent.assign (h, 0);
    noiseOnly.assign ((std::size_t) flagCapacity, 0);
    noiseOnlySecondsAt.assign ((std::size_t) flagCapacity, 0.0f);
    // Laid out by bin first, unlike the [unit][bin] spectra, so that each bin's list is contiguous
    // and an insertion shifts one short block.
    sortedPowers.assign (b * h, 0.0f);
    bandLevels.assign (h * bands, 0.0f);
    lineFreeBandLevels.assign (h * bands, 0.0f);
    bandMargins.assign (bands, 0.0f);
    tenthPercentileDb.assign (b, 0.0f);
    lineFlags.assign (b, 0);
    strongLineFlags.assign (b, 0);
    floors.assign (bands, 0.0f);
    lineFreeFloors.assign (bands, 0.0f);
    thresholds.assign (bands, 0.0f);
    lineFreeThresholds.assign (bands, 0.0f);
    scratch.assign (h, 0.0f);

    // The old contents are gone, so frames are refused until start has run again.
    started = false;
    units = 0;
}

bool LearnUnitStatistics::start (int newUnitFrames, float newUnitSeconds, const int* edges, int numEdges,
                                 const EngineTunables& t) noexcept
{
    // Reset before the layout is checked, so a refused start leaves the object idle with no units
    // instead of continuing the previous learn.
    started = false;
    units = 0;
    acceptedUnits = 0;
    noiseOnlySeconds = 0.0f;
    framesInUnit = 0;
    unitTouchesSilence = false;

    // The bound on numEdges keeps the copy into bandEdges and every [unit][band] row within their
    // allocation; the end edges make the bands cover exactly the configured bins.
    const bool layoutFits = bins > 0 && newUnitFrames >= 1 && edges != nullptr && numEdges >= 2 && numEdges - 1 <= bandCapacity
                            && edges[0] == 0 && edges[numEdges - 1] == bins;
    if (! layoutFits)
        return false;
    // Strictly ascending edges give each band at least one bin, which computeBandLevels relies on
    // when it divides by the band's width.
    for (int i = 1; i < numEdges; ++i)
        if (edges[i] <= edges[i - 1])
            return false;

    unitFrames = newUnitFrames;
    unitSeconds = newUnitSeconds;
    numBands = numEdges - 1;
    std::copy (edges, edges + numEdges, bandEdges.begin());

    // Both settings must be positive; otherwise no lines are sought and the line-free test is
    // skipped. lineDb stays in dB because it is compared with the dB percentile spectrum, whereas
    // the limits below become natural-log power: 10 dB turns into about 2.303.
    lineExclusion = t.nz_le_db > 0.0f && t.nz_line_db > 0.0f;
    lineDb = t.nz_line_db;
    marginScale = t.nz_pr_c;
    floorQuantile = t.nz_fq;
    bandThreshold = dbToLogPower * t.nz_db;
    lineFreeThreshold = dbToLogPower * t.nz_le_db;
    weakDistance = dbToLogPower * t.nz_weak_db;
    weakThreshold = dbToLogPower * t.nz_weak_t;
    meanLimit = dbToLogPower * t.nz_mean_db;
    highLimit = dbToLogPower * t.nz_hi_db;

    std::fill (accumulator.begin(), accumulator.end(), 0.0);
    std::fill (unitSilent.begin(), unitSilent.end(), std::uint8_t { 0 });
    // Needed because testUnits leaves the flags alone while no unit has been accepted; stale ones
    // would otherwise count as noise.
    std::fill (noiseOnly.begin(), noiseOnly.end(), std::uint8_t { 0 });
    std::fill (noiseOnlySecondsAt.begin(), noiseOnlySecondsAt.end(), 0.0f);
    std::fill (lineFlags.begin(), lineFlags.end(), std::uint8_t { 0 });
    std::fill (strongLineFlags.begin(), strongLineFlags.end(), std::uint8_t { 0 });
    std::fill (bandMargins.begin(), bandMargins.end(), 0.0f);
    std::fill (tenthPercentileDb.begin(), tenthPercentileDb.end(), 0.0f);

    started = true;
    return true;
}

bool LearnUnitStatistics::addFrame (const float* spectrum, bool silent) noexcept
{
    // Also the bounds check for the history: past this point units is below historyUnits, so
    // completeUnit has a free row to write.
    if (! isCollecting())
        return false;

    for (int k = 0; k < bins; ++k)
    {
        const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
        accumulator[(std::size_t) k] += re * re + im * im;
    }
    // One silent frame taints the whole unit, and the flag holds until completeUnit clears it.
    unitTouchesSilence = unitTouchesSilence || silent;

    if (++framesInUnit < unitFrames)
        return false;

    completeUnit();
    return true;
}

void LearnUnitStatistics::completeUnit() noexcept
{
    // The index of the row being filled; units itself moves on below, before testUnits, so that
    // the new unit is tested along with the older ones.
    const int unit = units;
    float* power = unitSpectra.data() + (std::size_t) unit * (std::size_t) bins;
    const double scale = 1.0 / framesInUnit;
    for (int k = 0; k < bins; ++k)
    {
        power[k] = (float) (accumulator[(std::size_t) k] * scale);
        accumulator[(std::size_t) k] = 0.0;
    }
    framesInUnit = 0;

    const bool accepted = ! unitTouchesSilence;
    unitSilent[(std::size_t) unit] = unitTouchesSilence ? 1 : 0;
    unitTouchesSilence = false;
    ++units;

    // Taken before the increment: the first line search runs on the ninth accepted unit, the next
    // on the thirteenth, the seventeenth and so on.
    const int acceptedBefore = acceptedUnits;
    if (accepted)
    {
        insertSortedPowers (power);
        ++acceptedUnits;
    }

    // The lines move slowly; they are looked for again every fourth accepted unit once eight
    // units give a usable 10th percentile.
    const bool findLines = lineExclusion && accepted && acceptedBefore >= 8 && acceptedBefore % 4 == 0;
    if (findLines)
    {
        detectLines();
        computeBandMargins();
    }

    // Levels over all bins do not depend on the line flags and are computed once per unit.
    // Line-free levels do, so after a new search the older units are recomputed too; otherwise
    // their floors would mix levels taken with different bins left out.
    computeBandLevels (unit, true, lineExclusion);
    if (findLines)
        for (int u = 0; u < unit; ++u)
            computeBandLevels (u, false, true);

    testUnits();
}

void LearnUnitStatistics::insertSortedPowers (const float* unitPower) noexcept
{
    // Called before acceptedUnits is incremented, so this is the current list length. It is at
    // most historyUnits - 1, which leaves room for the shift by one.
    const int count = acceptedUnits;
    for (int k = 0; k < bins; ++k)
    {
        float* list = sortedPowers.data() + (std::size_t) k * historyUnits;
        float* position = std::upper_bound (list, list + count, unitPower[k]);
        std::copy_backward (position, list + count, list + count + 1);
        *position = unitPower[k];
    }
}

void LearnUnitStatistics::detectLines() noexcept
{
    const int a = acceptedUnits;
    // Nearest rank of the 10th percentile. With 9 units, 0.5 + 0.8 floors to 1, the
    // second-smallest power; with 17 units, 0.5 + 1.6 floors to 2, the third-smallest.
    const int rank = std::min (a - 1, (int) std::floor (0.5 + 0.1 * (a - 1)));

    for (int k = 0; k < bins; ++k)
    {
        const float p = sortedPowers[(std::size_t) k * historyUnits + (std::size_t) rank];
        tenthPercentileDb[(std::size_t) k] = (float) (10.0 * std::log10 (std::max (minPower, (double) p)));
    }

    // Per bin w: a line when it stands lineDb above the fifth-smallest of the 17 bins around it
    // (edge values repeating); a strong line when it also stands above the medians of up to 8
    // bins on either side.
    const float* level = tenthPercentileDb.data();
    const auto clamped = [this, level] (int k) { return level[std::clamp (k, 0, bins - 1)]; };
    SortedWindow<2 * lineWindow + 1> around;
    SortedWindow<lineWindow> left, right;
    for (int d = -lineWindow; d <= lineWindow; ++d)
        around.insert (clamped (d));
    for (int j = 1; j <= std::min (bins - 1, lineWindow); ++j)
        right.insert (level[j]);

    for (int w = 0; w < bins; ++w)
    {
        // The fifth-smallest stays at the floor while up to 12 of the 17 bins are raised, so a
        // wide line or close neighbours do not hide each other. With a floor of -90 dB and lineDb
        // at 10, a bin at -75 dB is flagged.
        lineFlags[(std::size_t) w] = level[w] - around[4] > lineDb ? 1 : 0;

        // Two values are required on each side, so the first two and last two bins can never be
        // strong lines. Taking the higher median stops the edge of a step in the spectrum from
        // passing as a line.
        const bool strong = left.size() >= 2 && right.size() >= 2 && level[w] - std::max (left.median(), right.median()) > lineDb;
        strongLineFlags[(std::size_t) w] = strong ? 1 : 0;

        // Slide every window to bin w + 1.
        around.erase (clamped (w - lineWindow));
        // Erasing comes before inserting in each window, since both kinds are full away from the
        // edges and have no spare slot. Afterwards left ends at bin w and right starts at w + 2,
        // as bin w + 1 needs.
        around.insert (clamped (w + lineWindow + 1));
        if (w - lineWindow >= 0)
            left.erase (level[w - lineWindow]);
        left.insert (level[w]);
        if (w + 1 < bins)
            right.erase (level[w + 1]);
        if (w + lineWindow + 1 < bins)
            right.insert (level[w + lineWindow + 1]);
    }
}

void LearnUnitStatistics::computeBandMargins() noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        float& margin = bandMargins[(std::size_t) b];
        // The margin stays zero when margins are switched off, when the band holds a strong line,
        // or when its power is spread over at least half its bins.
        margin = 0.0f;
        const int first = bandEdges[(std::size_t) b], end = bandEdges[(std::size_t) b + 1];
        const int count = end - first;

        if (marginScale <= 0.0f
            || std::any_of (strongLineFlags.begin() + first, strongLineFlags.begin() + end,
                            [] (std::uint8_t f) { return f != 0; }))
            continue;

        // The band's effective number of bins: its power sits in few of them when the floor
        // is shaped (a steep slope, a resonance), and its level then spreads more from unit
        // to unit than the noise-only test would otherwise allow.
        double sum = 0.0, sumSquares = 0.0;
        for (int k = first; k < end; ++k)
        {
            const double p = std::pow (10.0, tenthPercentileDb[(std::size_t) k] / 10.0);
            sum += p;
            sumSquares += p * p;
        }
        // Equal powers give the full count and a single dominant bin gives about 1. Four equal
        // bins among 16, the rest negligible, give 4, a share of 0.25, so that band gets a margin.
        const double effectiveBins = sumSquares > 0.0 ? sum * sum / sumSquares : (double) count;
        if (effectiveBins / count >= 0.5)
            continue;

        // Averaging nu independent powers gives a gamma-distributed mean, whose natural log has
        // variance trigamma(nu). For 4 effective bins and 24 frames, nu is about 33.3 and the
        // deviation about 0.175, which marginScale multiplies.
        const double nu = std::max (1.0, effectiveBins * unitFrames / framesPerIndependentFrame);
        margin = (float) (marginScale * std::sqrt (trigamma (nu)));
    }
}

void LearnUnitStatistics::computeBandLevels (int unit, bool allBins, bool lineFree) noexcept
{
    const float* power = unitSpectra.data() + (std::size_t) unit * (std::size_t) bins;
    float* level = bandLevels.data() + (std::size_t) unit * (std::size_t) bandCapacity;
    float* lineFreeLevel = lineFreeBandLevels.data() + (std::size_t) unit * (std::size_t) bandCapacity;

    for (int b = 0; b < numBands; ++b)
    {
        const int first = bandEdges[(std::size_t) b], end = bandEdges[(std::size_t) b + 1];
        double sum = 0.0, lineFreeSum = 0.0;
        int lineFreeCount = 0;
        for (int k = first; k < end; ++k)
        {
            sum += power[k];
            if (lineFlags[(std::size_t) k] == 0)
            {
                lineFreeSum += power[k];
                ++lineFreeCount;
            }
        }

        const double mean = sum / (end - first);
        if (allBins)
            level[b] = (float) std::log (std::max (minPower, mean));
        if (lineFree)
        {
            // A band that is nearly all lines is judged on all its bins.
            const double lineFreeMean = lineFreeCount > 3 ? lineFreeSum / lineFreeCount : mean;
            lineFreeLevel[b] = (float) std::log (std::max (minPower, lineFreeMean));
        }
    }
}

// Needs at least one accepted unit, which testUnits checks first. The levels are copied to scratch
// because nth_element reorders them.
float LearnUnitStatistics::bandFloor (const std::vector<float>& levels, int band) noexcept
{
    int count = 0;
    for (int u = 0; u < units; ++u)
        if (unitSilent[(std::size_t) u] == 0)
            scratch[(std::size_t) count++] = levels[(std::size_t) u * (std::size_t) bandCapacity + (std::size_t) band];

    if (floorQuantile <= 0.0f)
        return *std::min_element (scratch.begin(), scratch.begin() + count);

    // Nearest rank again: 21 accepted units and a quantile of 0.1 give rank 2, the third-lowest
    // level.
    const int rank = (int) std::floor ((count - 1) * (double) floorQuantile + 0.5);
    std::nth_element (scratch.begin(), scratch.begin() + rank, scratch.begin() + count);
    return scratch[(std::size_t) rank];
}

void LearnUnitStatistics::testUnits() noexcept
{
    int noiseOnlyUnits = 0;

    if (acceptedUnits > 0)
    {
        // Bands beyond the cap have levels but no say in the verdict.
        const int tested = std::min (numBands, maxTestedBands);
        float strongest = -1.0e30f, lineFreeStrongest = -1.0e30f;
        for (int b = 0; b < tested; ++b)
        {
            floors[(std::size_t) b] = bandFloor (bandLevels, b);
            strongest = std::max (strongest, floors[(std::size_t) b]);
            if (lineExclusion)
            {
                lineFreeFloors[(std::size_t) b] = bandFloor (lineFreeBandLevels, b);
                lineFreeStrongest = std::max (lineFreeStrongest, lineFreeFloors[(std::size_t) b]);
            }
        }

        // Bands far below the strongest one (beyond a steep low-pass, say) are judged loosely:
        // there, any leakage of a louder band looks like signal.
        for (int b = 0; b < tested; ++b)
        {
            const auto i = (std::size_t) b;
            float t = bandThreshold;
            if (weakDistance > 0.0f && strongest - floors[i] > weakDistance)
                t = weakThreshold;
            // The margin replaces a smaller threshold and is not added to it.
            thresholds[i] = std::max (t, bandMargins[i]);

            float tl = lineFreeThreshold;
            if (weakDistance > 0.0f && lineFreeStrongest - lineFreeFloors[i] > weakDistance)
                tl = weakThreshold;
            lineFreeThresholds[i] = std::max (tl, bandMargins[i]);
        }

        // Comparing the sum with the limit times the band count is the same as comparing the mean,
        // without a division per unit.
        const float meanBound = meanLimit * (float) tested;
        const auto passes = [&] (const float* level, const float* floor, const float* threshold, float nominal)
        {
            float sum = 0.0f, highest = 0.0f;
            for (int b = 0; b < tested; ++b)
            {
                // Only the part of the threshold above its nominal value is forgiven. With nominal
                // 1.0 and threshold 1.6, a level 2.1 above the floor counts as 1.5; with an
                // unraised threshold the whole 2.1 counts. Levels below the floor count as 0, so
                // they cannot offset a loud band.
                const float excess = std::max (0.0f, level[b] - floor[b] - (threshold[b] - nominal));
                sum += excess;
                highest = std::max (highest, excess);
            }
            // A highLimit of zero or less turns off the single-band check and leaves only the
            // mean.
            return sum <= meanBound && (highLimit <= 0.0f || highest <= highLimit);
        };

        // Earlier verdicts are overwritten, so a unit once taken for noise can lose its flag when
        // a floor drops, and the total of noise-only seconds can shrink.
        for (int u = 0; u < units; ++u)
        {
            bool ok = unitSilent[(std::size_t) u] == 0;
            const auto row = (std::size_t) u * (std::size_t) bandCapacity;
            ok = ok && passes (bandLevels.data() + row, floors.data(), thresholds.data(), bandThreshold);
            if (lineExclusion)
                ok = ok
                     && passes (lineFreeBandLevels.data() + row, lineFreeFloors.data(), lineFreeThresholds.data(),
                                lineFreeThreshold);
            noiseOnly[(std::size_t) u] = ok ? 1 : 0;
            noiseOnlyUnits += ok ? 1 : 0;
        }
    }

    noiseOnlySeconds = unitSeconds * (float) noiseOnlyUnits;
    // Keeps the total as it stood after this unit; later re-tests do not revise it.
    noiseOnlySecondsAt[(std::size_t) units - 1] = noiseOnlySeconds;
}

bool LearnUnitStatistics::isUnitSilent (int unit) const noexcept
{
    return unit >= 0 && unit < units && unitSilent[(std::size_t) unit] != 0;
}

bool LearnUnitStatistics::isNoiseOnly (int unit) const noexcept
{
    return unit >= 0 && unit < std::min (units, flagCapacity) && noiseOnly[(std::size_t) unit] != 0;
}

float LearnUnitStatistics::getNoiseOnlySecondsAt (int unit) const noexcept
{
    return unit >= 0 && unit < std::min (units, flagCapacity) ? noiseOnlySecondsAt[(std::size_t) unit] : 0.0f;
}

const float* LearnUnitStatistics::getUnitSpectrum (int unit) const noexcept
{
    // Clamping keeps the pointer inside the array, but start does not clear the spectra, so only
    // units below getUnits() belong to the current learn. The next configure invalidates the
    // pointer.
    return unitSpectra.data() + (std::size_t) std::clamp (unit, 0, historyUnits - 1) * (std::size_t) bins;
}

float LearnUnitStatistics::getBandLevel (int unit, int band) const noexcept
{
    return bandLevels[(std::size_t) std::clamp (unit, 0, historyUnits - 1) * (std::size_t) bandCapacity
                      + (std::size_t) std::clamp (band, 0, bandCapacity - 1)];
}

float LearnUnitStatistics::getLineFreeBandLevel (int unit, int band) const noexcept
{
    return lineFreeBandLevels[(std::size_t) std::clamp (unit, 0, historyUnits - 1) * (std::size_t) bandCapacity
                              + (std::size_t) std::clamp (band, 0, bandCapacity - 1)];
}

// Flags 1 1 0 1 1 1 return 3 with first = 3. Without any noise-only unit both the result and first
// are 0.
int LearnUnitStatistics::longestNoiseOnlyRun (int& first) const noexcept
{
    const int n = std::min (units, flagCapacity);
    int best = 0, run = 0;
    first = 0;
    for (int u = 0; u < n; ++u)
    {
        run = noiseOnly[(std::size_t) u] != 0 ? run + 1 : 0;
        if (run > best)
        {
            best = run;
            first = u - run + 1;
        }
    }
    return best;
}
