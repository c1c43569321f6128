/*
 * Finds mains hum by matching a harmonic comb to a long spectrum, following the fundamental's
 * phase through time, and testing how steady each harmonic is along that track. analyseHum()
 * drives this: the spectrum becomes a PeakTable, a coarse and a fine comb search yield candidates,
 * three trackers compete on each, and the winner is refined into a line set. A HumTrack carries
 * phase and step per 64-sample block, then segment amplitudes, then detections, so after a change
 * of phase the track must be demodulated again before detect(). cancelHumOffline() applies a
 * finished line set to samples.
 */
#include "engine/hum/HumAnalysis.h"

#include "engine/LoopHints.h"
#include "engine/RealFFTV2.h"
#include "engine/ScopedFlushDenormals.h"
#include "engine/hum/HumCanceller.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numeric>

namespace hum
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 2.0 * pi;
constexpr int blockLength = 64;
constexpr int lanes = 8;                               // harmonics per group in the demodulation loops
constexpr double seventyDbNatural = 8.059047825479162; // 70 dB in natural-log units of magnitude
constexpr double nepersToDb = 8.685889638065035;
constexpr double coarseStepHz = 0.04, refineHalfWidthHz = 0.06, refineStepHz = 0.004;
constexpr double candidateSpacingHz = 0.2;
constexpr int coarseHarmonics = 12, combHarmonicLimit = 400, listedHarmonicLimit = 200, demodulatedHarmonicLimit = 24;
constexpr int lowListLimit = 16, shortSegmentListLimit = 4;

// A null pointer means the work cannot be cancelled. Relaxed order is enough, because no other
// data is read on the strength of this flag.
bool cancelRequested (const std::atomic<int>* cancel) noexcept
{
    return cancel != nullptr && cancel->load (std::memory_order_relaxed) != 0;
}

long roundHalfAway (double v) noexcept
{
    return std::lround (v);
}

double nominalOf (double fundamentalHz) noexcept
{
    return fundamentalHz < 55.0 ? 50.0 : 60.0;
}

// Harmonic tolerance of the comb: 0.2 % of the line frequency, but 0.3..1.5 Hz.
void toleranceBins (const PeakTable& table, double frequencyHz, int& lo, int& hi) noexcept
{
    // At 50 Hz the tolerance is 0.3 Hz, at 400 Hz it is 0.8 Hz and from 750 Hz up it is 1.5 Hz. A
    // frequency past the table's end leaves hi below lo, which callers must check before using the
    // range.
    const double tolerance = std::min (std::max (0.002 * frequencyHz, 0.3), 1.5);
    lo = std::max (0, (int) std::floor ((frequencyHz - tolerance) / table.binWidth()));
    hi = std::min (table.size() - 1, (int) std::ceil ((frequencyHz + tolerance) / table.binWidth()));
}

// Inputs shared by the stages of one analysis. The pointers are borrowed: analyseHum() keeps the
// samples and the peak table alive until the last stage has returned.
struct Context
{
    const float* samples = nullptr;
    int count = 0;
    double sampleRate = 0.0;
    HumConfig config;
    const PeakTable* peaks = nullptr;
    double topHz = 0.0;
    const std::atomic<int>* cancel = nullptr;
};

// Complex amplitudes of a list of harmonics along a phase track, averaged per segment of
// blocksPerSegment blocks. Harmonics run in groups of eight through the per-sample loop, each
// with its own phasor rotated once per sample (single precision, restarted exactly at every
// block), so the loop vectorises across harmonics.
class Demodulator
{
public:
    explicit Demodulator (const std::vector<std::int32_t>& harmonicList) : list (harmonicList)
    {
        // Rounds up to whole groups, so 13 harmonics use 16 lanes. The unused lanes keep zero
        // phasors and add up to zero, and run() never reads them.
        padded = (int) ((list.size() + lanes - 1) / lanes * lanes);
        maxHarmonic = list.empty() ? 0 : *std::max_element (list.begin(), list.end());
        for (auto* v : { &c, &s, &rc, &rs, &blockRe, &blockIm })
            v->assign ((size_t) padded, 0.0f);
        startPowers.assign ((size_t) maxHarmonic + 1, {});
        stepPowers.assign ((size_t) maxHarmonic + 1, {});
    }

    // Returns false when cancelled. outRe/outIm: segments × list size, segment-major.
    bool run (const float* x, const std::vector<double>& phase, const std::vector<double>& step, int blocksPerSegment,
              int segments, std::vector<float>& outRe, std::vector<float>& outIm, const std::atomic<int>* cancel)
    {
        const int numHarmonics = (int) list.size();
        outRe.assign ((size_t) segments * (size_t) numHarmonics, 0.0f);
        outIm.assign ((size_t) segments * (size_t) numHarmonics, 0.0f);
        if (numHarmonics == 0 || blocksPerSegment < 1)
            return ! cancelRequested (cancel);

        std::vector<double> segRe ((size_t) numHarmonics, 0.0), segIm ((size_t) numHarmonics, 0.0);
        // A line A·cos(θ) multiplied by e^(−jθ) averages to A/2, so the factor 2 makes the output
        // the line's amplitude.
        const double norm = 2.0 / (blockLength * (double) blocksPerSegment);
        // Blocks after the last whole segment are ignored. x must hold at least blocks × 64
        // samples.
        const int blocks = std::min ((int) phase.size(), blocksPerSegment * segments);

        for (int i = 0; i < blocks; ++i)
        {
            if (cancel != nullptr && i % 256 == 0 && cancelRequested (cancel))
                return false;

            startPhasors (phase[(size_t) i], step[(size_t) i]);
            accumulateBlock (x + (size_t) i * blockLength);
            // Single-precision sums cover just 64 samples; the long sum over a segment is kept in
            // double precision, so rounding does not grow with the segment length.
            for (int k = 0; k < numHarmonics; ++k)
            {
                segRe[(size_t) k] += blockRe[(size_t) k];
                segIm[(size_t) k] += blockIm[(size_t) k];
            }

            if (i % blocksPerSegment == blocksPerSegment - 1)
            {
                const auto segment = (size_t) (i / blocksPerSegment);
                for (int k = 0; k < numHarmonics; ++k)
                {
                    outRe[segment * (size_t) numHarmonics + (size_t) k] = (float) (norm * segRe[(size_t) k]);
                    outIm[segment * (size_t) numHarmonics + (size_t) k] = (float) (norm * segIm[(size_t) k]);
                }
                std::fill (segRe.begin(), segRe.end(), 0.0);
                std::fill (segIm.begin(), segIm.end(), 0.0);
            }
        }
        return true;
    }

private:
    // e^(−j·h·phase) and e^(−j·h·step) for every listed h, as powers of the fundamental's
    // phasors in double precision (the error after 400 products stays near 1e-13).
    void startPhasors (double phase, double step) noexcept
    {
        // Dropping whole turns of the fundamental changes no harmonic's phase, because h times a
        // whole turn is again a whole number of turns.
        const double wrapped = phase - twoPi * std::floor (phase / twoPi);
        const std::complex<double> start (std::cos (wrapped), -std::sin (wrapped));
        const std::complex<double> rotation (std::cos (step), -std::sin (step));
        std::complex<double> p (1.0, 0.0), r (1.0, 0.0);
        // Powers are formed for all h up to the highest listed one, even where the list has gaps,
        // since each power is the product of the one before it.
        for (int h = 1; h <= maxHarmonic; ++h)
        {
            p *= start;
            r *= rotation;
            startPowers[(size_t) h] = p;
            stepPowers[(size_t) h] = r;
        }
        for (size_t k = 0; k < list.size(); ++k)
        {
            const auto h = (size_t) list[k];
            c[k] = (float) startPowers[h].real();
            s[k] = (float) startPowers[h].imag();
            rc[k] = (float) stepPowers[h].real();
            rs[k] = (float) stepPowers[h].imag();
        }
    }

    void accumulateBlock (const float* x) noexcept
    {
        for (int g = 0; g < padded; g += lanes)
            accumulateGroup (x, c.data() + g, s.data() + g, rc.data() + g, rs.data() + g, blockRe.data() + g, blockIm.data() + g);
    }

    RQ5_WITH_AVX2_CLONE static void accumulateGroup (const float* x, float* cg, float* sg, const float* rcg, const float* rsg,
                                                     float* outRe, float* outIm) noexcept
    {
        float pc[lanes], ps[lanes], ar[lanes] = {}, ai[lanes] = {};
        for (int k = 0; k < lanes; ++k)
        {
            // The phasors are copied into local arrays, so the stored ones stay as startPhasors()
            // set them and the inner loop writes to memory that cannot overlap x or the outputs.
            pc[k] = cg[k];
            ps[k] = sg[k];
        }
        for (int n = 0; n < blockLength; ++n)
        {
            const float v = x[n];
            for (int k = 0; k < lanes; ++k)
            {
                ar[k] += v * pc[k];
                ai[k] += v * ps[k];
                // One complex multiplication advances the phasor by one sample. The new real part
                // waits in nc because the next line still needs the old one.
                const float nc = pc[k] * rcg[k] - ps[k] * rsg[k];
                ps[k] = pc[k] * rsg[k] + ps[k] * rcg[k];
                pc[k] = nc;
            }
        }
        for (int k = 0; k < lanes; ++k)
        {
            outRe[k] = ar[k];
            outIm[k] = ai[k];
        }
    }

    std::vector<std::int32_t> list;
    int padded = 0, maxHarmonic = 0;
    std::vector<float> c, s, rc, rs, blockRe, blockIm;
    std::vector<std::complex<double>> startPowers, stepPowers;
};

std::vector<std::int32_t> harmonicsUpTo (int count)
{
    std::vector<std::int32_t> list ((size_t) std::max (0, count));
    std::iota (list.begin(), list.end(), 1);
    return list;
}

// phase[i] is the fundamental's angle at the first sample of block i, in radians and without
// wrapping; step[i] is its advance per sample within the block. Block 3 therefore starts at 192 ×
// step. The trackers start from this track and bend or replace it.
HumTrack freshTrack (const Context& ctx, double f0, int harmonics, int segments, int blocksPerSegment, int blocks)
{
    HumTrack track;
    track.fundamentalHz = f0;
    track.harmonics = harmonics;
    track.segments = segments;
    track.blocksPerSegment = blocksPerSegment;
    track.blocks = blocks;
    // The nominal track: the fundamental at a constant frequency.
    const double step = twoPi * f0 / ctx.sampleRate;
    track.step.assign ((size_t) blocks, step);
    track.phase.resize ((size_t) blocks);
    for (int i = 0; i < blocks; ++i)
        track.phase[(size_t) i] = blockLength * (double) i * step;
    return track;
}

// Complex amplitudes of the listed harmonics per segment of segmentLength blocks along the
// track; false when cancelled.
bool demodulateAlong (const Context& ctx, const HumTrack& track, const std::vector<std::int32_t>& list, int segmentLength,
                      int segments, std::vector<float>& re, std::vector<float>& im)
{
    Demodulator demodulator (list);
    return demodulator.run (ctx.samples, track.phase, track.step, segmentLength, segments, re, im, ctx.cancel);
}

// Demodulates harmonics 1..J per segment along the track; false when cancelled.
bool demodulateTrack (const Context& ctx, HumTrack& track)
{
    // The result is stored segment by segment with harmonic h in column h − 1, the layout detect()
    // relies on. It replaces earlier amplitudes, and detections made from those no longer match.
    return demodulateAlong (ctx, track, harmonicsUpTo (track.harmonics), track.blocksPerSegment, track.segments,
                            track.segmentInPhase, track.segmentQuadrature);
}

// Moves the phase track by per-segment corrections, interpolated linearly between segment
// centres and continued along the nearest pair beyond the first and last centre (holding the
// end values there would leave the track's ends at the uncorrected candidate's frequency,
// which then shows as drift), and derives the steps from the corrected phases.
void applyCorrections (HumTrack& track, const std::vector<double>& corrections, int segmentLength)
{
    const int blocks = track.blocks;
    const int last = (int) corrections.size() - 1;
    if (blocks < 1 || last < 0)
        return;

    std::vector<double> corrected ((size_t) blocks + 1);
    for (int i = 0; i < blocks; ++i)
    {
        // Converts a block's start to segment units with whole numbers at segment centres. With 8
        // blocks per segment, block 4 maps to 0 and block 12 to 1. Block 0 maps to −0.5 and gets
        // 1.5 times the first correction minus 0.5 times the second.
        const double x = (double) i / segmentLength - 0.5;
        double value = corrections[0];
        if (last > 0)
        {
            // Clamping the index but not t is what continues the line beyond the outer centres. A
            // single correction skips this and shifts the whole track by a constant.
            const int lo = std::clamp ((int) std::floor (x), 0, last - 1);
            const double t = x - lo;
            value = (1.0 - t) * corrections[(size_t) lo] + t * corrections[(size_t) lo + 1];
        }
        corrected[(size_t) i] = track.phase[(size_t) i] + value;
    }
    // One further phase is needed to derive the last step. It is extended with the old step, so
    // the last block keeps its previous frequency.
    corrected[(size_t) blocks] = corrected[(size_t) blocks - 1] + blockLength * track.step[(size_t) blocks - 1];
    // Steps are differences of neighbouring phases, so the phases must run on without wrapping; a
    // jump of 2π between two blocks would appear as a step error of 2π/64.
    for (int i = 0; i < blocks; ++i)
    {
        track.step[(size_t) i] = (corrected[(size_t) i + 1] - corrected[(size_t) i]) / blockLength;
        track.phase[(size_t) i] = corrected[(size_t) i];
    }
}

// Follows the fundamental's phase from one segment to the next by the phase change of the
// listed harmonics, each weighted by its harmonic number and the weaker of its two powers.
// False when cancelled.
bool phaseDifferenceTracker (const Context& ctx, HumTrack& track, const std::vector<std::int32_t>& list, double segmentSeconds)
{
    // At 48 kHz, 0.25 s is 187.5 blocks and rounds to 188. The floor of 8 blocks keeps at least
    // 512 samples in a segment.
    const int segmentLength = std::max (8, (int) roundHalfAway (segmentSeconds * ctx.sampleRate / blockLength));
    const int segments = track.blocks / segmentLength;
    // Too little material for tracking is not an error: the track stays at its constant frequency
    // and the caller goes on to judge it.
    if (segments < 4 || list.empty())
        return true;

    std::vector<float> re, im;
    if (! demodulateAlong (ctx, track, list, segmentLength, segments, re, im))
        return false;

    const size_t n = list.size();
    std::vector<double> cumulative ((size_t) segments, 0.0);
    for (int g = 1; g < segments; ++g)
    {
        double numerator = 0.0, denominator = 0.0;
        for (size_t k = 0; k < n; ++k)
        {
            const std::complex<double> x (re[(size_t) (g - 1) * n + k], im[(size_t) (g - 1) * n + k]);
            const std::complex<double> y (re[(size_t) g * n + k], im[(size_t) g * n + k]);
            const double h = list[k];
            // Taking the weaker power gives little say to a harmonic that is missing in one of the
            // two segments, where its phase is mostly noise.
            const double u = h * std::min (std::norm (x), std::norm (y));
            // A fundamental phase change d shows as h·d at harmonic h, and the weighted quotient
            // solves for d: 0.03 rad at h = 3 gives 0.01. Angles wrap at ±π, so harmonic 16
            // follows frequency offsets up to 0.125 Hz over 0.25 s segments, while harmonic 4
            // follows up to 1 Hz over 0.125 s segments.
            numerator += u * std::arg (y * std::conj (x));
            denominator += u * h;
        }
        const double d = denominator > 0.0 ? numerator / denominator : 0.0;
        // The sum starts at zero in the first segment, so only changes of phase are corrected. A
        // constant offset is harmless here, because it merely turns the harmonics' complex
        // amplitudes.
        cumulative[(size_t) g] = cumulative[(size_t) g - 1] + d;
    }
    applyCorrections (track, cumulative, segmentLength);
    return true;
}

// Runs the real-time canceller over the buffer with the listed lines (amplitudes unknown) and
// takes its locked fundamental as the track. False when cancelled.
bool pllTracker (const Context& ctx, HumTrack& track, const std::vector<std::int32_t>& list)
{
    HumLineSet set;
    set.valid = true;
    set.phased = false;
    set.fundamentalHz = track.fundamentalHz;
    // The list is ascending, so when it exceeds the set's capacity the lowest harmonics are kept.
    set.numLines = (std::int32_t) std::min (list.size(), (size_t) HumLineSet::maxLines);
    for (int k = 0; k < set.numLines; ++k)
        set.harmonic[(size_t) k] = list[(size_t) k];

    auto canceller = std::make_unique<HumCanceller>();
    canceller->configure (ctx.sampleRate, ctx.config);
    canceller->load (set, false);

    float removed = 0.0f;
    for (int i = 0; i < track.blocks; ++i)
    {
        if (i % 64 == 0 && cancelRequested (ctx.cancel))
            return false;
        // Phase and step are read before the block is processed, so that they belong to its first
        // sample, as the demodulator expects.
        track.phase[(size_t) i] = canceller->getFundamentalPhase();
        track.step[(size_t) i] = canceller->getAngularStep();
        const float* x = ctx.samples + (size_t) i * blockLength;
        // The cleaned output is discarded; the samples are fed in for the sake of the canceller's
        // internal tracking, which must see them in order.
        for (int n = 0; n < blockLength; ++n)
            canceller->process (x[n], 1.0f, removed);
    }
    return true;
}

// Pulls the track towards the phases of the listed harmonics' mean amplitudes, per
// sub-segment of a quarter segment. False when cancelled.
bool refinementTracker (const Context& ctx, HumTrack& track, const std::vector<std::int32_t>& list)
{
    // Four corrections per analysis segment let the track follow changes that a whole segment
    // would average out. At least 8 blocks are used even when the analysis segments are short.
    const int segmentLength = std::max (8, track.blocksPerSegment / 4);
    const int segments = track.blocks / segmentLength;
    if (segments <= 3 || list.empty())
        return true;

    std::vector<float> re, im;
    if (! demodulateAlong (ctx, track, list, segmentLength, segments, re, im))
        return false;

    const size_t n = list.size();
    std::vector<std::complex<double>> mean (n);
    // The mean over the whole buffer serves as the phase reference. Harmonics that drift relative
    // to the track average to a small mean and so receive little weight below.
    for (int g = 0; g < segments; ++g)
        for (size_t k = 0; k < n; ++k)
            mean[k] += std::complex<double> (re[(size_t) g * n + k], im[(size_t) g * n + k]);
    for (auto& m : mean)
        m /= (double) segments;

    std::vector<double> corrections ((size_t) segments, 0.0);
    for (int g = 0; g < segments; ++g)
    {
        double numerator = 0.0, denominator = 0.0;
        for (size_t k = 0; k < n; ++k)
        {
            const std::complex<double> x (re[(size_t) g * n + k], im[(size_t) g * n + k]);
            const double h = list[k];
            const double power = std::norm (mean[k]);
            // This is a least-squares fit of one fundamental shift to all listed harmonics,
            // weighted by mean power. A shift of 0.02 rad appears as 0.06 rad at h = 3, and 0.06 ·
            // 3 / 9 gives back 0.02. With no power at all the correction is zero.
            numerator += std::arg (x * std::conj (mean[k])) * power * h;
            denominator += power * h * h;
        }
        corrections[(size_t) g] = denominator > 0.0 ? numerator / denominator : 0.0;
    }
    applyCorrections (track, corrections, segmentLength);
    return true;
}

// Tells a cancelled stage from a completed one. A stage that finds no hum is also done; the
// track's valid flag tells whether it found any.
enum class Outcome
{
    done,
    cancelled
};

// Tries the phase-difference trackers and the PLL tracker on one refined candidate and keeps
// the best plausible fit in result (invalid when nothing fits).
Outcome evaluateCandidate (const Context& ctx, double f0, HumTrack& result)
{
    // A result that still has zero segments on return tells the caller that no tracker was run on
    // this candidate.
    result = HumTrack {};
    const auto& peaks = *ctx.peaks;
    // The score itself is not needed here; the call supplies the harmonic number at which the
    // comb's score was highest, and later harmonics are left off the list.
    int bestCount = 0;
    combScore (peaks, f0, std::min ((int) std::floor (ctx.topHz / f0), combHarmonicLimit), ctx.config.lineProminenceDb,
               &bestCount);

    std::vector<std::int32_t> list, lowList, veryLowList;
    for (int h = 1; h <= bestCount && (int) list.size() < listedHarmonicLimit && h * f0 <= ctx.topHz; ++h)
    {
        // Harmonics without a prominent peak are skipped, so the trackers are not steered by
        // noise. The three lists are nested: up to harmonic 4, up to 16, and the whole comb.
        if (peakNear (peaks, h * f0) <= ctx.config.lineProminenceDb)
            continue;
        list.push_back (h);
        if (h <= lowListLimit)
            lowList.push_back (h);
        if (h <= shortSegmentListLimit)
            veryLowList.push_back (h);
    }
    if (list.empty())
        return Outcome::done;

    const int blocks = ctx.count / blockLength;
    const int blocksPerSegment = std::max (1, (int) roundHalfAway (ctx.config.segmentSeconds * ctx.sampleRate / blockLength));
    const int segments = blocks / blocksPerSegment;
    const int harmonics = std::min ((int) std::floor (ctx.topHz / f0), demodulatedHarmonicLimit);
    // Fewer than four segments give the coherence test too little to work on, so the candidate is
    // passed over.
    if (segments <= 3 || harmonics <= 0)
        return Outcome::done;

    const double nominal = nominalOf (f0);
    // The first tracker reads more harmonics over longer segments and is the more precise; the
    // second tolerates larger frequency offsets because low harmonics turn less between segments.
    // The third is the canceller's own loop, fed with the full list. Each starts again from the
    // constant-frequency track.
    for (int tracker = 0; tracker < 3; ++tracker)
    {
        if ((tracker == 0 && lowList.empty()) || (tracker == 1 && veryLowList.empty()))
            continue;

        auto track = freshTrack (ctx, f0, harmonics, segments, blocksPerSegment, blocks);
        const bool finished = tracker == 0   ? phaseDifferenceTracker (ctx, track, lowList, 0.25)
                              : tracker == 1 ? phaseDifferenceTracker (ctx, track, veryLowList, 0.125)
                                             : pllTracker (ctx, track, list);
        if (! finished || ! demodulateTrack (ctx, track))
            return Outcome::cancelled;

        detect (track, ctx.config, false);
        if (! isPlausible (track, ctx.sampleRate, nominal, ctx.config.driftTolerance))
        {
            // An implausible track loses its score but keeps its segment count and threshold,
            // which analyseHum() still reports in the statistics.
            track.valid = false;
            track.score = 0.0;
        }
        // The first track is stored even if invalid, so the caller sees segment counts. After that
        // a higher score is required, and a tie keeps the earlier tracker.
        if (result.segments == 0 || track.score > result.score)
            result = std::move (track);
    }
    return Outcome::done;
}

// Detected harmonics up to limit that are present over the whole buffer.
std::vector<std::int32_t> wholeRangeDetections (const HumTrack& track, int limit)
{
    // Harmonics found in part of the buffer are left out, because in the segments where they are
    // absent their phase is noise and would pull the refined track.
    std::vector<std::int32_t> list;
    for (size_t k = 0; k < track.detectedHarmonic.size(); ++k)
        if (track.detectedHarmonic[k] <= limit && track.firstSegment[k] == 0 && track.lastSegment[k] == track.segments - 1)
            list.push_back (track.detectedHarmonic[k]);
    return list;
}

Outcome finalFit (const Context& ctx, HumTrack& track, int harmonics)
{
    // Candidates were compared on at most 24 harmonics. The winner is demodulated again with its
    // full range, which also replaces the detections by ones that cover that range.
    track.harmonics = harmonics;
    if (! demodulateTrack (ctx, track))
        return Outcome::cancelled;
    detect (track, ctx.config, false);

    // A phase error of the fundamental grows h-fold at harmonic h, so refinement begins with low
    // harmonics and admits higher ones as the track improves. An error of 0.05 rad is 0.6 rad at
    // harmonic 12 but 10 rad at harmonic 200, which wraps.
    for (const int limit : { 12, 48, 200 })
    {
        if (cancelRequested (ctx.cancel))
            return Outcome::cancelled;
        const auto list = wholeRangeDetections (track, limit);
        if (list.empty())
            break;

        // Refinement works on a copy, so a pass that lowers the score or leaves the plausible
        // range is dropped and the next limit starts from the last good track.
        auto refined = track;
        if (! refinementTracker (ctx, refined, list) || ! demodulateTrack (ctx, refined))
            return Outcome::cancelled;
        detect (refined, ctx.config, false);
        if (refined.score > track.score
            && isPlausible (refined, ctx.sampleRate, nominalOf (track.fundamentalHz), ctx.config.driftTolerance))
            track = std::move (refined);
    }

    if (cancelRequested (ctx.cancel))
        return Outcome::cancelled;
    if (ctx.config.partialPresenceWindow > 0.0f)
    {
        // Partly present lines are searched for last, when the phase track is settled, since they
        // do not take part in refining it. If this wider test finds no valid set, the whole-range
        // result stands.
        auto partial = track;
        detect (partial, ctx.config, true);
        if (partial.valid)
            track = std::move (partial);
    }
    return Outcome::done;
}

std::vector<double> smoothedFrequency (const std::vector<double>& frequency, double sampleRate)
{
    const int blocks = (int) frequency.size();
    // At 48 kHz the window comes to 188 blocks, and each mean takes 94 blocks on either side plus
    // the block itself. Near the ends it covers the blocks that exist, with the divisor adjusted
    // to match.
    const int window = std::max (1, (int) roundHalfAway (sampleRate * 0.25 / blockLength));
    // Running sums make the cost of a mean independent of the window's width.
    std::vector<double> prefix ((size_t) blocks + 1, 0.0);
    for (int i = 0; i < blocks; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + frequency[(size_t) i];

    std::vector<double> smoothed ((size_t) blocks);
    for (int i = 0; i < blocks; ++i)
    {
        const int lo = std::max (0, i - window / 2), hi = std::min (blocks - 1, i + window / 2);
        smoothed[(size_t) i] = (prefix[(size_t) hi + 1] - prefix[(size_t) lo]) / (hi - lo + 1);
    }
    return smoothed;
}

std::vector<double> blockFrequencies (const HumTrack& track, double sampleRate)
{
    std::vector<double> frequency (track.step.size());
    for (size_t i = 0; i < frequency.size(); ++i)
        frequency[i] = sampleRate * track.step[i] / twoPi;
    return frequency;
}

// Log-magnitude prominence of every bin over its ±20 Hz neighbourhood, in dB; bins more than
// 70 dB below the loudest line above 30 Hz count as −100.
bool prominenceSpectrum (const float* samples, int count, double sampleRate, const HumConfig& config,
                         std::vector<float>& prominence, double& binWidth, double& topHz)
{
    // Picks the smallest power of two that holds the samples, up to 2^23; the rest of the buffer
    // stays zero. The lower bound of 32 is the smallest size the FFT accepts.
    int size = 1;
    while (size < count && size < (1 << 23))
        size <<= 1;
    size = std::max (size, 32);

    RealFFTV2 fft (size);
    std::vector<float> buffer ((size_t) size + 2, 0.0f);
    const int taken = std::min (count, size);
    // The Hann window fades both ends of the recording to zero, which keeps strong lines from
    // leaking over the weaker peaks beside them. It spans the real samples and not the zero
    // padding. count must exceed 1, or its divisor would be zero.
    for (int t = 0; t < taken; ++t)
        buffer[(size_t) t] = samples[t] * (float) (0.5 - 0.5 * std::cos (twoPi * t / (count - 1)));
    fft.forward (buffer.data());

    binWidth = sampleRate / size;
    // Stops at 95 % of the Nyquist frequency or at the configured limit, whichever is lower; at 48
    // kHz the first is 22800 Hz.
    topHz = std::min (0.95 * sampleRate / 2.0, (double) config.maxAnalysisHz);
    const int bins = std::min ((int) std::floor (topHz / binWidth), size / 2);
    if (bins <= 99)
        return false;

    std::vector<double> logMagnitude ((size_t) bins + 1), prefix ((size_t) bins + 2, 0.0);
    for (int k = 0; k <= bins; ++k)
    {
        const double re = buffer[(size_t) (2 * k)], im = buffer[(size_t) (2 * k + 1)];
        // The small addend keeps the logarithm finite for a bin with no energy. Half the log of
        // the power is the log of the magnitude.
        logMagnitude[(size_t) k] = 0.5 * std::log (re * re + im * im + 1e-30);
        prefix[(size_t) k + 1] = prefix[(size_t) k] + logMagnitude[(size_t) k];
    }

    const int halfWidth = std::max (8, (int) roundHalfAway (20.0 / binWidth));
    // Content below 30 Hz is left out of the reference, so loud rumble cannot push the mains lines
    // under the 70 dB limit.
    const int firstBin = std::max (0, (int) std::ceil (30.0 / binWidth));
    double reference = -1e300;
    for (int k = firstBin; k <= bins; ++k)
        reference = std::max (reference, logMagnitude[(size_t) k]);
    reference -= seventyDbNatural;

    prominence.assign ((size_t) bins + 1, -100.0f);
    for (int k = 0; k <= bins; ++k)
    {
        if (logMagnitude[(size_t) k] < reference)
            continue;
        // The mean is taken over logarithms, so a few tall lines raise the local level far less
        // than they would raise a mean of powers. Near the ends of the spectrum the neighbourhood
        // is cut short and the divisor follows.
        const int lo = std::max (0, k - halfWidth), hi = std::min (bins, k + halfWidth);
        const double mean = (prefix[(size_t) hi + 1] - prefix[(size_t) lo]) / (hi - lo + 1);
        prominence[(size_t) k] = (float) ((logMagnitude[(size_t) k] - (mean + 0.105)) * nepersToDb);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

PeakTable::PeakTable (std::vector<float> prominence, double binWidth, double maxFrequency)
    : n ((int) prominence.size()), binWidthHz (binWidth), maxFrequencyHz (maxFrequency)
{
    // Level j holds at index i the maximum of bins i to i + 2^j − 1. Level 0 is the prominence
    // itself, so later range queries need just two lookups.
    levels.push_back (std::move (prominence));
    for (int j = 1; (1 << j) <= n; ++j)
    {
        // below refers to an element of levels, and the push_back at the end of the pass may move
        // that storage, so the reference is fetched anew in each pass. With 5 bins, level 1 has 4
        // entries and level 2 has 2.
        const auto& below = levels.back();
        const int half = 1 << (j - 1);
        std::vector<float> level ((size_t) (n - (1 << j) + 1));
        for (size_t i = 0; i < level.size(); ++i)
            level[i] = std::max (below[i], below[i + (size_t) half]);
        levels.push_back (std::move (level));
    }
}

float PeakTable::maximum (int lo, int hi) const noexcept
{
    // Requires 0 <= lo <= hi < size. For bins 3 to 8, six in number, j becomes 2, and the windows
    // 3 to 6 and 5 to 8 cover the range. Their overlap does not matter to a maximum.
    int j = 0;
    while ((2 << j) <= hi - lo + 1)
        ++j;
    const auto& level = levels[(size_t) j];
    return std::max (level[(size_t) lo], level[(size_t) (hi - (1 << j) + 1)]);
}

float peakNear (const PeakTable& table, double frequencyHz) noexcept
{
    int lo = 0, hi = 0;
    toleranceBins (table, frequencyHz, lo, hi);
    // The value for an empty range lies far below usable thresholds, so the harmonic counts as
    // missing.
    return hi < lo ? -1e9f : table.maximum (lo, hi);
}

double combScore (const PeakTable& table, double f0, int maxHarmonics, double thresholdDb, int* bestCount) noexcept
{
    // Keeps the best running total and the harmonic where it was reached, so a weak upper end
    // cannot lower the score. With a threshold of 10 dB, prominences of 20, 5 and 18 give totals
    // of 10, 4 and 12: the score is 12 with count 3. Had the last been 14, the total would be 8,
    // leaving score 10 and count 1.
    double running = 0.0, best = 0.0;
    int count = 0;
    for (int h = 1; h <= maxHarmonics && h * f0 <= table.maxFrequency(); ++h)
    {
        const double p = peakNear (table, h * f0);
        if (p > thresholdDb)
        {
            // The cap of 30 dB keeps one very strong peak from outweighing many missing harmonics,
            // which cost 6 dB each.
            running += std::min (p - thresholdDb, 30.0);
            if (running > best)
            {
                best = running;
                count = h;
            }
        }
        else
        {
            running -= 6.0;
        }
    }
    if (bestCount != nullptr)
        *bestCount = count;
    return best;
}

std::vector<Candidate> pickCoarseCandidates (const std::vector<double>& scores, double loHz, double stepHz, double minSpacingHz,
                                             int maxCandidates)
{
    std::vector<Candidate> peaks;
    const int n = (int) scores.size();
    for (int i = 0; i < n; ++i)
    {
        // The missing neighbours at both ends count as −1, below any accepted score, so the first
        // and last frequencies can be peaks too.
        const double before = i > 0 ? scores[(size_t) i - 1] : -1.0;
        const double after = i + 1 < n ? scores[(size_t) i + 1] : -1.0;
        const double score = scores[(size_t) i];
        // The uneven comparison takes one point from a flat top, its last: scores of 3, 5, 5, 2
        // yield index 2.
        if (score > 0.0 && score >= before && score > after)
            peaks.push_back ({ loHz + stepHz * i, score });
    }
    // Sorting by score first means that the stronger of two close peaks is taken and the weaker
    // one dropped. Equal scores keep ascending frequency.
    std::stable_sort (peaks.begin(), peaks.end(), [] (const Candidate& a, const Candidate& b) { return a.score > b.score; });

    std::vector<Candidate> taken;
    for (const auto& candidate : peaks)
    {
        if ((int) taken.size() >= maxCandidates)
            break;
        const bool crowded =
            std::any_of (taken.begin(), taken.end(),
                         [&] (const Candidate& t) { return std::abs (t.frequencyHz - candidate.frequencyHz) < minSpacingHz; });
        if (! crowded)
            taken.push_back (candidate);
    }
    return taken;
}

void detect (HumTrack& track, const HumConfig& config, bool allowPartialPresence)
{
    // Earlier detections are cleared before the checks below, so a track too small to test ends up
    // empty and invalid and never keeps old results. The seven lists are filled in step and share
    // one index.
    track.detectedHarmonic.clear();
    track.detectedAmplitude.clear();
    track.detectedStatistic.clear();
    track.detectedCos.clear();
    track.detectedSin.clear();
    track.firstSegment.clear();
    track.lastSegment.clear();
    track.score = 0.0;
    track.valid = false;

    const int segments = track.segments, harmonics = track.harmonics;
    if (segments < 2 || harmonics < 1 || (int) track.segmentInPhase.size() < segments * harmonics)
        return;

    // For pure noise the statistic exceeds F with probability (1 + F/dof)^(−dof), and the
    // threshold solves this for a probability of 10 to the minus exponent. With 21 segments and an
    // exponent of 4, it is (10^0.2 − 1) · 20, about 11.7.
    const double dof = segments - 1;
    const double threshold = (std::pow (10.0, config.falseAlarmExponent / dof) - 1.0) * dof;
    const double strictThreshold = (std::pow (10.0, config.strictFalseAlarmExponent / dof) - 1.0) * dof;
    track.wholeRangeThreshold = (float) threshold;

    // Trimming leaves at least four segments, so with six segments no more than two can go.
    const int edgeTrim = std::max (0, std::min (segments - 4, (int) config.edgeTrimLimit));
    const bool windowed = allowPartialPresence && config.partialPresenceWindow > 0.0f;
    const int minWindow = windowed ? std::max (4, (int) std::ceil (config.partialPresenceWindow * segments)) : 0;
    double tests = 0.0;
    if (windowed)
    {
        // Counts the windows tried later: with 10 segments and a minimum of 8, there are 3 of
        // length 8 and 2 of length 9, so 5 in all.
        for (int l = minWindow; l <= segments - 1; ++l)
            tests += segments - l + 1;
    }
    else
    {
        // Dropping t segments can be split between the two ends in t + 1 ways; a trim limit of 2
        // gives 2 + 3 = 5 ranges. This count must match the loops below, because it sets the limit
        // for them.
        tests = edgeTrim * (edgeTrim + 3) / 2.0;
    }
    const double ln10 = std::log (10.0);
    // Trying many ranges raises the chance that noise passes once, so the allowed probability is
    // divided by their number. An exponent of 4 with 5 ranges gives −(4 + 0.699) · ln 10, about
    // −10.8, in the natural-log units that tryRange uses.
    const double partialLimit = tests >= 1.0 ? -(config.falseAlarmExponent + std::log10 (tests)) * ln10 : 0.0;
    const double strictPartialLimit = tests >= 1.0 ? -(config.strictFalseAlarmExponent + std::log10 (tests)) * ln10 : 0.0;

    double largestStatistic = 0.0;
    bool strictPartial = false;
    std::vector<std::complex<double>> x ((size_t) segments), prefix ((size_t) segments + 1);
    std::vector<double> prefixPower ((size_t) segments + 1);

    const auto addDetection =
        [&track] (int harmonic, double power, std::complex<double> mean, double statistic, int first, int last)
    {
        // The phase is stored as a unit vector, apart from the amplitude, whose power has had the
        // noise share taken off. A zero mean has no direction and is given phase zero.
        const double magnitude = std::abs (mean);
        track.detectedHarmonic.push_back (harmonic);
        track.detectedAmplitude.push_back ((float) std::sqrt (power));
        track.detectedStatistic.push_back ((float) statistic);
        track.detectedCos.push_back (magnitude > 0.0 ? (float) (mean.real() / magnitude) : 1.0f);
        track.detectedSin.push_back (magnitude > 0.0 ? (float) (mean.imag() / magnitude) : 0.0f);
        track.firstSegment.push_back (first);
        track.lastSegment.push_back (last);
    };

    for (int v = 0; v < harmonics; ++v)
    {
        for (int s = 0; s < segments; ++s)
        {
            const auto index = (size_t) s * (size_t) harmonics + (size_t) v;
            x[(size_t) s] = { track.segmentInPhase[index], track.segmentQuadrature[index] };
            prefix[(size_t) s + 1] = prefix[(size_t) s] + x[(size_t) s];
            prefixPower[(size_t) s + 1] = prefixPower[(size_t) s] + std::norm (x[(size_t) s]);
        }

        // Mean, squared deviation and statistics of segments [a, b].
        const auto rangeOf = [&] (int a, int b, std::complex<double>& mean, double& variance)
        {
            // The variance divides by length − 1, so a range needs two segments or more. The whole
            // range has at least two by the check at the top, and partial ranges have at least
            // four.
            const int length = b - a + 1;
            mean = (prefix[(size_t) b + 1] - prefix[(size_t) a]) / (double) length;
            double deviation = 0.0;
            for (int s = a; s <= b; ++s)
                deviation += std::norm (x[(size_t) s] - mean);
            variance = deviation / (length - 1);
        };

        std::complex<double> mean;
        double variance = 0.0;
        rangeOf (0, segments - 1, mean, variance);
        const double meanPower = std::norm (mean);
        // Compares the power of the mean with the scatter around it: a steady line adds up across
        // segments while noise cancels. The addend avoids a division by zero when all segments are
        // identical.
        const double statistic = segments * meanPower / (variance + 1e-30);
        // Noise alone leaves variance / segments in the mean's power, so that part is subtracted.
        // A mean power of 0.04 with variance 0.16 over 16 segments leaves 0.03.
        const double excess = meanPower - variance / segments;
        if (excess > 0.0)
            largestStatistic = std::max (largestStatistic, statistic);

        if (statistic > threshold && excess > 0.0)
        {
            addDetection (v + 1, excess, mean, statistic, 0, segments - 1);
            // Summing logarithms rewards a fit for having many coherent harmonics and not just one
            // very strong line. Tracks are compared by this sum.
            track.score += std::log10 (statistic);
            continue;
        }
        if (tests < 1.0)
            continue;

        // Smaller is more significant. Infinity means that no range has had positive excess power
        // yet, and it can never pass the limit below.
        double bestLogProbability = std::numeric_limits<double>::infinity();
        int bestFirst = 0, bestLast = 0;
        double bestExcess = 0.0, bestStatistic = 0.0;
        std::complex<double> bestMean;
        const auto tryRange = [&] (int a, int b)
        {
            std::complex<double> m;
            double var = 0.0;
            rangeOf (a, b, m, var);
            const int length = b - a + 1;
            const double g = length * std::norm (m) / (var + 1e-30);
            const double e = std::norm (m) - var / length;
            if (e <= 0.0)
                return;
            // Ranges of different length are compared by probability, because the same statistic
            // means less with fewer segments. For 11 segments and a statistic of 20 this is −10 ·
            // ln 3, about −11.
            const double logProbability = -(length - 1) * std::log1p (g / (length - 1));
            if (logProbability < bestLogProbability)
            {
                bestLogProbability = logProbability;
                bestFirst = a;
                bestLast = b;
                bestExcess = e;
                bestStatistic = g;
                bestMean = m;
            }
        };

        if (windowed)
        {
            for (int l = minWindow; l <= segments - 1; ++l)
                for (int a = 0; a + l <= segments; ++a)
                    tryRange (a, a + l - 1);
        }
        else
        {
            // Tries the ways of dropping segments from the two ends: for two trimmed segments,
            // both from the back, one from either end, then both from the front. The middle is
            // never cut.
            for (int trimmed = 1; trimmed <= edgeTrim; ++trimmed)
                for (int front = 0; front <= trimmed; ++front)
                    tryRange (front, segments - 1 - (trimmed - front));
        }

        if (bestLogProbability < partialLimit)
        {
            addDetection (v + 1, bestExcess, bestMean, bestStatistic, bestFirst, bestLast);
            track.score += std::log10 (bestStatistic);
            if (bestLogProbability < strictPartialLimit)
                strictPartial = true;
        }
    }

    const bool enough = (int) track.detectedHarmonic.size() >= config.minDetectedHarmonics;
    // Individual lines pass at the ordinary level, but the set as a whole also needs one piece of
    // evidence at the strict level. An invalid track gets score zero so that it cannot win a
    // comparison, though its detection lists remain filled.
    track.valid = enough && (largestStatistic > strictThreshold || strictPartial);
    if (! track.valid)
        track.score = 0.0;
}

bool isPlausible (const HumTrack& track, double sampleRate, double nominalHz, double tolerance)
{
    // Also ensures that the step list is not empty, as the minimum and maximum below are
    // dereferenced.
    if (track.blocks < 4 || (int) track.step.size() < track.blocks)
        return false;
    const auto smoothed = smoothedFrequency (blockFrequencies (track, sampleRate), sampleRate);
    const auto [lowest, highest] = std::minmax_element (smoothed.begin(), smoothed.end());
    // The whole smoothed course must stay within the band: with a tolerance of 0.01, between 49.5
    // and 50.5 Hz for a 50 Hz supply. Smoothing keeps brief jitter of the tracker from rejecting a
    // good fit.
    return *lowest >= (1.0 - tolerance) * nominalHz && *highest <= (1.0 + tolerance) * nominalHz;
}
} // namespace hum

// ---------------------------------------------------------------------------------------------

bool analyseHum (const float* samples, int count, double sampleRate, const HumConfig& config, HumLineSet& lines,
                 std::vector<HumLineInfo>& lineInfo, HumAnalysisStats& stats, const std::atomic<int>* cancel)
{
    using namespace hum;
    // Outputs are reset before the first check, so a false return leaves lines and lineInfo empty.
    // stats may still hold search figures when no hum was found, while cancelling clears it.
    lines = HumLineSet {};
    lineInfo.clear();
    stats = HumAnalysisStats {};

    // The rate test is written as a negation so that NaN fails it as well. At least two seconds
    // are needed, which is 96000 samples at 48 kHz.
    if (! config.enabled || samples == nullptr || ! (sampleRate >= 8000.0) || count < (int) (2.0 * sampleRate))
        return false;
    // Analysis is limited to the first 8388608 samples, about 175 s at 48 kHz, which matches the
    // largest transform used.
    count = std::min (count, 1 << 23);

    const ScopedFlushDenormals flushDenormals;

    // Non-finite samples count as silence.
    std::vector<float> clean (samples, samples + count);
    // Working on a copy leaves the caller's samples unchanged. A single NaN would otherwise spread
    // through the transform into all bins.
    for (auto& v : clean)
        if (! std::isfinite (v))
            v = 0.0f;

    std::vector<float> prominence;
    double binWidth = 0.0, topHz = 0.0;
    if (! prominenceSpectrum (clean.data(), count, sampleRate, config, prominence, binWidth, topHz))
        return false;
    const PeakTable peaks (std::move (prominence), binWidth, topHz);

    Context ctx;
    ctx.samples = clean.data();
    ctx.count = count;
    ctx.sampleRate = sampleRate;
    ctx.config = config;
    ctx.peaks = &peaks;
    ctx.topHz = topHz;
    ctx.cancel = cancel;

    // Coarse search and refinement, 50 Hz family first.
    std::vector<Candidate> refined;
    double bestCoarseScore = -1.0;
    for (const double nominal : { 50.0, 60.0 })
    {
        const double lo = nominal * (1.0 - config.searchHalfWidthFraction), hi = nominal * (1.0 + config.searchHalfWidthFraction);
        std::vector<double> scores;
        // Twelve harmonics suit the coarse grid: the true frequency is at most 0.02 Hz from a grid
        // point inside the range, which is 0.24 Hz at harmonic 12 and still within the comb's
        // tolerance of 0.3 Hz or more.
        for (int i = 0; i <= (int) std::floor ((hi - lo) / coarseStepHz); ++i)
            scores.push_back (combScore (peaks, lo + coarseStepHz * i, coarseHarmonics, config.lineProminenceDb));

        for (const auto& candidate :
             pickCoarseCandidates (scores, lo, coarseStepHz, candidateSpacingHz, (int) config.candidatesPerFamily))
        {
            if (cancelRequested (cancel))
            {
                stats = HumAnalysisStats {};
                return false;
            }
            if (candidate.score > bestCoarseScore)
            {
                bestCoarseScore = candidate.score;
                stats.bestCoarseHz = candidate.frequencyHz;
            }

            Candidate best { 0.0, -1.0 };
            // Scans 31 frequencies around the candidate. The finer step allows up to 400
            // harmonics, since an error of 0.002 Hz grows to just 0.8 Hz there. Computing f from
            // the index avoids accumulated rounding, and the small margin keeps the last point.
            for (int i = 0;; ++i)
            {
                const double f = candidate.frequencyHz - refineHalfWidthHz + refineStepHz * i;
                if (f > candidate.frequencyHz + refineHalfWidthHz + 1e-9)
                    break;
                // Refinement must not leave the family's search range, even for a candidate at its
                // edge.
                if (f < lo || f > hi)
                    continue;
                const int harmonics = std::min ((int) std::floor (topHz / f), combHarmonicLimit);
                const double score = combScore (peaks, f, harmonics, config.lineProminenceDb);
                if (score > best.score)
                    best = { f, score };
            }
            if (best.score > 0.0)
                refined.push_back (best);
        }
    }
    if (refined.empty())
        return false;
    // The stable sort keeps the 50 Hz family ahead when scores are equal.
    std::stable_sort (refined.begin(), refined.end(), [] (const Candidate& a, const Candidate& b) { return a.score > b.score; });
    stats.bestRefinedHz = refined.front().frequencyHz;

    HumTrack best;
    for (const auto& candidate : refined)
    {
        if (cancelRequested (cancel))
        {
            stats = HumAnalysisStats {};
            return false;
        }
        HumTrack track;
        const auto outcome = evaluateCandidate (ctx, candidate.frequencyHz, track);
        ++stats.candidatesEvaluated;
        if (outcome == Outcome::cancelled)
        {
            stats = HumAnalysisStats {};
            return false;
        }
        // These figures come from the latest candidate that had enough segments, so they are
        // available even if no candidate is valid; the winner's values replace them at the end.
        if (track.segments > 0)
        {
            stats.segments = track.segments;
            stats.wholeRangeThreshold = track.wholeRangeThreshold;
        }
        // Comb scores merely rank the candidates; the coherence score decides. On a tie the
        // candidate with the better comb score stays, because it came first.
        if (track.valid && track.score > best.score)
            best = std::move (track);
    }
    if (! best.valid)
        return false;

    const int finalHarmonics = std::min ((int) std::floor (topHz / best.fundamentalHz), listedHarmonicLimit);
    // The final fit repeats the detection with more harmonics and can turn a valid candidate
    // invalid, so validity is checked again.
    if (finalFit (ctx, best, finalHarmonics) == Outcome::cancelled || ! best.valid || cancelRequested (cancel))
    {
        stats = HumAnalysisStats {};
        return false;
    }

    // The fundamental over time: per block, and smoothed over 250 ms.
    const auto frequency = blockFrequencies (best, sampleRate);
    const auto smoothed = smoothedFrequency (frequency, sampleRate);

    // Where the lines are present only part of the time, describe the stretch most of them share.
    std::vector<int> perSegment ((size_t) best.segments, 0);
    for (size_t k = 0; k < best.detectedHarmonic.size(); ++k)
        for (int s = best.firstSegment[k]; s <= best.lastSegment[k]; ++s)
            ++perSegment[(size_t) s];
    const int largest = perSegment.empty() ? 0 : *std::max_element (perSegment.begin(), perSegment.end());

    double low = std::numeric_limits<double>::infinity(), high = -low, sum = 0.0;
    int taken = 0;
    const auto collect = [&] (bool dominantOnly)
    {
        for (int i = 0; i < best.blocks; ++i)
        {
            // Blocks after the last whole segment were not demodulated and are counted with the
            // last segment.
            const int segment = std::min (i / best.blocksPerSegment, best.segments - 1);
            // Keeps segments covered by at least half as many lines as the fullest one: if that
            // has 9 lines, a segment needs 5.
            if (dominantOnly && 2 * perSegment[(size_t) segment] < largest)
                continue;
            // The extremes come from the smoothed course, so they show real drift and not jitter,
            // while the mean frequency is taken from the unsmoothed values.
            low = std::min (low, smoothed[(size_t) i]);
            high = std::max (high, smoothed[(size_t) i]);
            sum += frequency[(size_t) i];
            ++taken;
        }
    };
    if (config.partialPresenceWindow > 0.0f)
        collect (true);
    // Runs when partial presence is switched off, and as a fallback when no block was collected.
    if (taken == 0)
        collect (false);
    const double f0 = sum / std::max (1, taken);

    lines.valid = true;
    lines.phased = true;
    lines.fundamentalHz = f0;
    lines.numLines = 0;
    for (size_t k = 0; k < best.detectedHarmonic.size(); ++k)
    {
        const int h = best.detectedHarmonic[k];
        const float a = best.detectedAmplitude[k];
        // A line above the frequency limit, or beyond the set's capacity, still appears in
        // lineInfo, marked as not cancelled, but stays out of the set. Detections come in
        // ascending order, so the capacity goes to the lowest harmonics first.
        const bool cancelled = f0 * h <= config.cancelLimitHz && lines.numLines < HumLineSet::maxLines;
        if (cancelled)
        {
            const bool hasPhase = k < best.detectedCos.size() && k < best.detectedSin.size();
            const auto index = (size_t) lines.numLines++;
            lines.harmonic[index] = h;
            lines.inPhase[index] = hasPhase ? a * best.detectedCos[k] : a;
            lines.quadrature[index] = hasPhase ? a * best.detectedSin[k] : 0.0f;
        }
        // Drift scales with the harmonic number: a fundamental between 49.98 and 50.02 Hz puts
        // harmonic 3 between 149.94 and 150.06 Hz.
        lineInfo.push_back ({ h, a, (float) (low * h), (float) (high * h), cancelled });
    }

    // Hum that lies wholly above the cancelling limit gives the canceller nothing to do and is
    // reported as not found, with all outputs cleared.
    if (lines.numLines == 0)
    {
        lines = HumLineSet {};
        lineInfo.clear();
        stats = HumAnalysisStats {};
        return false;
    }

    float largestStatistic = 0.0f;
    for (const float statistic : best.detectedStatistic)
        largestStatistic = std::max (largestStatistic, statistic);
    stats.detectedHarmonics = (std::int32_t) best.detectedHarmonic.size();
    stats.detectedHarmonicsAgain = stats.detectedHarmonics;
    stats.linesInSet = lines.numLines;
    stats.largestStatistic = largestStatistic;
    stats.finalHz = f0;
    stats.valid = true;
    stats.segments = best.segments;
    stats.wholeRangeThreshold = best.wholeRangeThreshold;
    return true;
}

bool cancelHumOffline (float* samples, int count, double sampleRate, const HumConfig& config, const HumLineSet& lines,
                       const std::atomic<int>* cancel)
{
    const ScopedFlushDenormals flushDenormals;
    auto canceller = std::make_unique<HumCanceller>();
    canceller->configure (sampleRate, config);
    canceller->load (lines, true);

    // The buffer for the removed part is scratch space that each run overwrites.
    constexpr int run = 8192; // samples between looks at the cancel request
    std::vector<float> removed ((size_t) run);
    for (int i = 0; i < count; i += run)
    {
        // Runs are processed in place and in order, as the canceller carries its state from one to
        // the next. After a cancelled call the beginning of the samples is therefore already
        // changed.
        if (hum::cancelRequested (cancel))
            return false;
        canceller->processBlock (samples + i, removed.data(), std::min (run, count - i), 1.0f, 0.0f);
    }
    return true;
}
