/*
 * Finds bins that stand out in a spectrum frame and turns them down in place. computeTarget()
 * refreshes the frame's settings and cached weights, tracks power in two detectors and blends
 * their cuts into target; followTarget() moves applied towards target at attack or release speed;
 * applyReduction() scales the bins by applied. processLinked() arranges these steps for a pair of
 * channels. prepare() must come first, since it sizes the buffers. Marks cross threads under
 * marksSpin, which the frame side takes only when it is free.
 */
#include "engine/resonance/ResonanceStage.h"

#include "engine/EngineTunables.h"
#include "engine/FastMath.h"
#include "engine/LoopHints.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
constexpr float fullDepthDb = 24.0f;
constexpr float minMarkWidthOct = 1.0f / 24.0f;
constexpr float bandAnchorsHz[5] = { 100.0f, 300.0f, 1000.0f, 3000.0f, 10000.0f };

// |X|^2 can overflow a float for a frame near full scale of a huge FFT sum; a cap keeps the
// detectors' averages and dB values finite (inf - inf would poison them for good).
constexpr float maxPower = 1.0e30f;

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// Share of the old value kept after one frame. A 10 ms frame with a 5 ms time constant keeps
// exp(-2) = 0.135, so about 86% of the distance is covered per frame. The time constant must be
// above zero.
float keepFactor (double framePeriod, double timeConstantSeconds) noexcept
{
    return static_cast<float> (std::exp (-framePeriod / timeConstantSeconds));
}
} // namespace

namespace
{
RQ5_WITH_AVX2_CLONE
void powerOf (const float* __restrict spectrum, float* __restrict power, int n) noexcept
{
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        const float p = re * re + im * im;
        // The order of the tests matters: infinity fails the first and is capped by the second,
        // while a NaN fails both and becomes 0.
        power[k] = p <= maxPower ? p : (p > maxPower ? maxPower : 0.0f);
    }
}

// target = min((focus mask lt + (1 - focus) st) band, depth) range, at least the pin's cut
// (itself limited by the depth) where pins are in use.
RQ5_WITH_AVX2_CLONE
void blendTargets (const float* __restrict lt, const float* __restrict st, const float* __restrict mask,
                   const float* __restrict bands, const float* __restrict range, const float* __restrict pins,
                   float* __restrict target, int n, float focus, float depth, bool withPins) noexcept
{
    const float pinScale = withPins ? 1.0f : 0.0f;
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        // The depth limit comes before the range weight, so a range weight of 0.5 halves even a
        // cut that has reached the limit.
        const float detected = std::min ((focus * mask[k] * lt[k] + (1.0f - focus) * st[k]) * bands[k], depth) * range[k];
        // Pins bypass the exclusion, band and range weights. With detected = 2, a pin of 6 and a
        // depth of 12 the target is 6; with a depth of 4 it is 4.
        target[k] = std::max (detected, std::min (depth, pins[k]) * pinScale);
    }
}

// One-pole smoothing towards the target, with the attack coefficient while the cut grows. A
// non-finite target (which the guards before should never let through) counts as no cut.
RQ5_WITH_AVX2_CLONE
void followTargets (const float* __restrict target, float* __restrict applied, int n, float attackKeep,
                    float releaseKeep) noexcept
{
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        const float t = target[k];
        // A NaN fails both comparisons. Letting one through would be lasting, since applied feeds
        // back into itself on the next frame.
        const float goal = (t > -1.0e30f && t < 1.0e30f) ? t : 0.0f;
        const float a = applied[k];
        const float keep = goal > a ? attackKeep : releaseKeep;
        applied[k] = (1.0f - keep) * goal + keep * a;
    }
}

RQ5_WITH_AVX2_CLONE
void applyCuts (const float* __restrict applied, float* __restrict spectrum, int n) noexcept
{
    // 10^(-dB/20) as exp(-dB ln(10)/20).
    constexpr float nepersPerDb = 0.1151292546f;
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        // A cut of 6 dB gives exp(-0.691) = 0.50. Both parts of the bin take the same real gain,
        // so its phase is unchanged.
        const float gain = fastmath::exp (-nepersPerDb * applied[k]);
        spectrum[2 * k] *= gain;
        spectrum[2 * k + 1] *= gain;
    }
}
} // namespace

void ResonanceStage::prepare (int bins, double rate, int fftSize, int hopSize)
{
    numBins = std::max (0, bins);
    sampleRate = std::max (1.0, rate);
    framePeriod = std::max (1, hopSize) / sampleRate;

    smoother.prepare (numBins);
    shortTerm.prepare (numBins);
    longTerm.prepare (numBins);

    const auto size = static_cast<std::size_t> (numBins);
    for (auto* v : { &binHz, &binOctave, &framePower, &reductionSt, &reductionLt, &target, &applied, &bandWeight, &pinCut,
                     &exclusionMask, &rangeWeight })
        v->assign (size, 0.0f);

    const double binWidth = sampleRate / std::max (1, fftSize);
    for (int k = 0; k < numBins; ++k)
    {
        binHz[(std::size_t) k] = static_cast<float> (k * binWidth);
        // Bin 0 takes the octave position of bin 1, as log2(0) is not finite; the outer limit
        // keeps positions from going below 0.
        binOctave[(std::size_t) k] = static_cast<float> (std::log2 (std::max (1.0, std::max (k, 1) * binWidth)));
    }

    // The cached weights belong to the old bin layout, and their buffers were just zeroed, so the
    // next computeTarget() has to rebuild all of them.
    bandsValid = false;
    marksValid = false;
    cachedLowHz = cachedHighHz = -1.0f;
    reset();
}

void ResonanceStage::reset() noexcept
{
    shortTerm.reset();
    longTerm.reset();
    longTermBias = 0.0f;
    for (auto* v : { &reductionSt, &reductionLt, &target, &applied })
        std::fill (v->begin(), v->end(), 0.0f);
    restartPending = false;
}

void ResonanceStage::restart() noexcept RQ5_NONBLOCKING
{
    // Clears only what carries over between frames. The reductions and target are left alone
    // because the computeTarget() call that triggers this recomputes them. The bias must be zeroed
    // together with the long-term power, or its start-up correction would no longer match.
    shortTerm.reset();
    longTerm.reset();
    longTermBias = 0.0f;
    std::fill (applied.begin(), applied.end(), 0.0f);
    restartPending = false;
}

void ResonanceStage::setMarks (const ResonanceMarks& marks) noexcept
{
    // The caller waits here until the lock is free, yielding its time slice after 20 failed tries,
    // so this belongs off the audio thread.
    for (int attempt = 0;; ++attempt)
    {
        int expected = 0;
        if (marksSpin.compare_exchange_strong (expected, 1, std::memory_order_acquire))
            break;
        if (attempt >= 20)
            std::this_thread::yield();
    }

    incomingMarks = marks;
    // Relaxed order is enough for the flag: the release store on marksSpin publishes both the
    // marks and the flag to whoever next acquires the lock.
    newMarks.store (true, std::memory_order_relaxed);
    marksSpin.store (0, std::memory_order_release);
}

bool ResonanceStage::pickUpMarks() noexcept RQ5_NONBLOCKING
{
    if (! newMarks.load (std::memory_order_relaxed))
        return false;

    // A single try, without waiting. If setMarks() holds the lock, newMarks stays set and the next
    // frame tries again with the old marks still in use.
    int expected = 0;
    if (! marksSpin.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return false;

    workingMarks = incomingMarks;
    // Cleared while the lock is held; after the release, a setMarks() call could set the flag in
    // between and have its update wiped out.
    newMarks.store (false, std::memory_order_relaxed);
    marksSpin.store (0, std::memory_order_release);
    marksValid = false;
    return true;
}

bool ResonanceStage::isActiveForFrame (bool learning) const noexcept RQ5_NONBLOCKING
{
    const float depthFraction = std::clamp (finiteOr (settings.depthDb, 0.0f) / fullDepthDb, 0.0f, 1.0f);
    // The small threshold treats a depth that has all but faded to zero as off. process() does not
    // make this test itself, so it is up to the caller.
    return settings.on && depthFraction > 1.0e-6f && ! learning && numBins > 0;
}

int ResonanceStage::getStereoMode() const noexcept
{
    return std::clamp (settings.stereoMode, (int) independent, (int) midSide);
}

//==============================================================================================

void ResonanceStage::process (float* spectrum, const EngineTunables& tunables) noexcept RQ5_NONBLOCKING
{
    computeTarget (spectrum, tunables);
    followTarget();
    applyReduction (spectrum);
}

void ResonanceStage::processLinked (ResonanceStage& left, ResonanceStage& right, float* spectrumL, float* spectrumR,
                                    const EngineTunables& tunablesL, const EngineTunables& tunablesR) noexcept RQ5_NONBLOCKING
{
    const int n = left.numBins;
    // Linking pairs the channels bin by bin, which needs equal counts; otherwise each channel is
    // handled alone.
    if (right.numBins != n)
    {
        left.process (spectrumL, tunablesL);
        right.process (spectrumR, tunablesR);
        return;
    }

    // The left stage's mode decides for both. Any mode other than mid/side is linked below, so
    // independent channels have to go through process() instead.
    if (left.getStereoMode() == midSide)
    {
        // Runs over 2n floats because real and imaginary parts are converted alike. The 0.5 here
        // lets the way back be a plain sum and difference: 1.0 and 0.5 become 0.75 and 0.25, then
        // 1.0 and 0.5 again.
        for (int i = 0; i < 2 * n; ++i)
        {
            const float l = spectrumL[i];
            const float r = spectrumR[i];
            spectrumL[i] = 0.5f * (l + r);
            spectrumR[i] = 0.5f * (l - r);
        }

        left.process (spectrumL, tunablesL);
        right.process (spectrumR, tunablesR);

        for (int i = 0; i < 2 * n; ++i)
        {
            const float mid = spectrumL[i];
            const float side = spectrumR[i];
            spectrumL[i] = mid + side;
            spectrumR[i] = mid - side;
        }
        return;
    }

    // Link: a resonance in either channel is cut by the same amount in both, so the stereo
    // image does not wander with the cut.
    left.computeTarget (spectrumL, tunablesL);
    right.computeTarget (spectrumR, tunablesR);
    // The larger target wins in each bin: 3 dB on the left and 7 dB on the right give 7 dB for
    // both.
    float* const t = left.target.data();
    const float* const tr = right.target.data();
    for (int k = 0; k < n; ++k)
        t[k] = std::max (t[k], tr[k]);

    // Only the left stage smooths, with the left attack and release. Its result is copied to the
    // right stage, so that a later change of mode carries on from the cuts in force on both sides.
    left.followTarget();
    std::copy (left.applied.begin(), left.applied.end(), right.applied.begin());
    std::copy (left.target.begin(), left.target.end(), right.target.begin());
    left.applyReduction (spectrumL);
    left.applyReduction (spectrumR);
}

void ResonanceStage::computeTarget (const float* spectrum, const EngineTunables& t) noexcept RQ5_NONBLOCKING
{
    // Has to come before the power tracking below, so that this frame is the first one in the
    // cleared averages.
    if (restartPending)
        restart();

    // Settings, turned into the values of this frame; anything non-finite takes its default.
    const float depthFraction = std::clamp (finiteOr (settings.depthDb, 0.0f) / fullDepthDb, 0.0f, 1.0f);
    frame.maxReductionDb = fullDepthDb * depthFraction;
    frame.focus = std::clamp (finiteOr (settings.focusPercent, 50.0f) * 0.01f, 0.0f, 1.0f);
    // Scales the detectors' window widths: +100% halves them, 0 leaves them as they are and -100%
    // doubles them.
    const float sharpness = std::exp2 (-std::clamp (finiteOr (settings.sharpnessPercent, 0.0f), -100.0f, 100.0f) * 0.01f);
    // A threshold setting of 5 is neutral; a setting of 8 raises both detectors' own thresholds by
    // 3 dB.
    const float offsetDb = finiteOr (settings.thresholdDb, 5.0f) - 5.0f;
    const double attackMs = std::max (0.1f, finiteOr (settings.attackMs, 5.0f));
    const double releaseMs = std::max (0.1f, finiteOr (settings.releaseMs, 80.0f));
    frame.attackKeep = keepFactor (framePeriod, attackMs * 0.001);
    frame.releaseKeep = keepFactor (framePeriod, releaseMs * 0.001);

    // Must precede the marksValid test, because picking up new marks clears that flag.
    pickUpMarks();
    if (! marksValid)
        rebuildMarkWeights();
    if (! bandsValid || ! std::equal (cachedBands.begin(), cachedBands.end(), settings.bandPercent))
        rebuildBandWeights();
    const float lowHz = finiteOr (settings.lowHz, 200.0f);
    const float highHz = finiteOr (settings.highHz, 8000.0f);
    // Compared after the fallback, so a non-finite edge counts as its default and does not cause a
    // rebuild on each frame.
    if (lowHz != cachedLowHz || highHz != cachedHighHz)
        rebuildRangeWeights (lowHz, highHz);

    // Power tracking.
    const int n = numBins;
    float* const p = framePower.data();
    powerOf (spectrum, p, n);

    // A time of zero or less keeps nothing, so the short-term detector then sees this frame's
    // power alone.
    const float shortKeep = t.rs_psm_ms > 0.0f ? keepFactor (framePeriod, t.rs_psm_ms * 0.001) : 0.0f;
    const float longKeep = keepFactor (framePeriod, std::max (0.05f, t.rs_lt_sec));
    // Both averages are updated even when focus leaves one of them unused, so moving the focus
    // finds a detector that is already settled.
    shortTerm.track (p, shortKeep);
    longTerm.track (p, longKeep);
    // The long-term average starts from zero; dividing by the filled share removes that
    // start-up bias, so it is usable from the first frame.
    longTermBias = longKeep * longTermBias + (1.0f - longKeep);

    const float knee = std::max (0.001f, t.rs_knee_db);
    float* const st = reductionSt.data();
    float* const lt = reductionLt.data();

    // At full focus the short-term cuts would be weighted by zero, so their cost is skipped. The
    // buffer is still cleared, as the blend reads it and it would otherwise hold cuts from an
    // earlier frame.
    if (frame.focus < 1.0f)
    {
        ResonanceDetector::Shape shape;
        shape.peakOctaves = t.rs_peak_oct * sharpness;
        shape.baselineOctaves = sharpness * t.rs_width_oct;
        shape.baselineIterations = static_cast<int> (t.rs_iter);
        shape.thresholdDb = offsetDb + t.rs_thr_db;
        shape.kneeDb = knee;
        shape.slope = t.rs_slope;
        shortTerm.computeReduction (st, smoother, shape, 1.0f);
    }
    else
    {
        std::fill (st, st + n, 0.0f);
    }

    if (frame.focus > 0.0f)
    {
        ResonanceDetector::Shape shape;
        shape.peakOctaves = t.rs_lt_peak_oct * sharpness;
        shape.baselineOctaves = sharpness * t.rs_lt_width_oct;
        shape.baselineIterations = static_cast<int> (t.rs_lt_iter);
        shape.thresholdDb = offsetDb + t.rs_lt_thr_db;
        shape.kneeDb = knee;
        shape.slope = t.rs_lt_slope;
        // With longKeep = 0.99 the first frame stores 0.01 of its power and the bias is 0.01, so
        // the scale of 100 restores the full power. The floor bounds the scale at one million.
        longTerm.computeReduction (lt, smoother, shape, 1.0f / std::max (1.0e-6f, longTermBias));
    }
    else
    {
        std::fill (lt, lt + n, 0.0f);
    }

    // Exclusions protect a range from the stationary (long-term) cuts only.
    blendTargets (lt, st, exclusionMask.data(), bandWeight.data(), rangeWeight.data(), pinCut.data(), target.data(), n,
                  frame.focus, frame.maxReductionDb, pinsInUse);
    float* const out = target.data();

    // Works in place and comes after the blend, so the edges of pins and of the range are softened
    // too. A mean cannot exceed its largest input, so the depth limit still holds.
    if (t.rs_cut_oct > 0.0f)
        smoother.smooth (out, out, t.rs_cut_oct);
}

void ResonanceStage::followTarget() noexcept RQ5_NONBLOCKING
{
    followTargets (target.data(), applied.data(), numBins, frame.attackKeep, frame.releaseKeep);
}

void ResonanceStage::applyReduction (float* spectrum) const noexcept RQ5_NONBLOCKING
{
    applyCuts (applied.data(), spectrum, numBins);
}

//==============================================================================================

void ResonanceStage::rebuildBandWeights() noexcept RQ5_NONBLOCKING
{
    float anchorWeight[5];
    float anchorOctave[5];
    for (int i = 0; i < 5; ++i)
    {
        const float band = finiteOr (settings.bandPercent[i], 0.0f);
        // The raw setting is stored, not the cleaned one, because computeTarget() compares this
        // cache with the raw settings.
        cachedBands[(std::size_t) i] = settings.bandPercent[i];
        // 0% gives a weight of 1, +100% gives 2, and -100% or less gives 0.
        anchorWeight[i] = std::max (0.0f, 1.0f + band * 0.01f);
        anchorOctave[i] = std::log2 (bandAnchorsHz[i]);
    }

    for (int k = 0; k < numBins; ++k)
    {
        const float phi = std::log2 (std::max (1.0f, binHz[(std::size_t) k]));
        float w;
        if (phi <= anchorOctave[0])
            w = anchorWeight[0];
        else if (phi >= anchorOctave[4])
            w = anchorWeight[4];
        else
        {
            // Stopping at 3 keeps i + 1 within the five anchors. With weights 1 at 300 Hz and 2 at
            // 1 kHz, a bin near 548 Hz lies halfway in octaves and gets 1.5.
            int i = 0;
            while (i < 3 && phi > anchorOctave[i + 1])
                ++i;
            const float x = (phi - anchorOctave[i]) / (anchorOctave[i + 1] - anchorOctave[i]);
            w = anchorWeight[i] + x * (anchorWeight[i + 1] - anchorWeight[i]);
        }
        bandWeight[(std::size_t) k] = w;
    }
    bandsValid = true;
}

void ResonanceStage::rebuildMarkWeights() noexcept RQ5_NONBLOCKING
{
    // Marks come from a restored state or the editor; anything that is not a usable number
    // (a frequency that is not positive and finite, a non-finite cut or width) weighs no bin.
    auto usable = [] (const ResonanceMarks::Mark& m)
    { return std::isfinite (m.hz) && m.hz > 0.0f && std::isfinite (m.cutDb) && std::isfinite (m.widthOct); };

    const int numPins = std::clamp (workingMarks.numPins, 0, ResonanceMarks::maxMarks);
    const int numExclusions = std::clamp (workingMarks.numExclusions, 0, ResonanceMarks::maxMarks);
    pinsInUse = numPins > 0;

    constexpr float fourLn2 = 2.7725887f;
    constexpr float pi = 3.14159265f;
    for (int k = 0; k < numBins; ++k)
    {
        const float phi = binOctave[(std::size_t) k];

        // Gaussian over log frequency whose full width at half height is the pin's width.
        float cut = 0.0f;
        for (int i = 0; i < numPins; ++i)
        {
            const auto& pin = workingMarks.pins[(std::size_t) i];
            if (! usable (pin))
                continue;
            // The lower limit on the width avoids a division by zero. A 12 dB pin one octave wide
            // gives x = 0.5 half an octave away, where the cut is 12 * exp(-ln 2) = 6 dB.
            const float x = (phi - std::log2 (pin.hz)) / std::max (minMarkWidthOct, pin.widthOct);
            // Overlapping pins take the deepest cut instead of adding up.
            cut = std::max (cut, pin.cutDb * std::exp (-fourLn2 * x * x));
        }
        pinCut[(std::size_t) k] = cut;

        // Zero across the width, a raised-cosine fade back to one over at least 1/6 octave.
        float mask = 1.0f;
        for (int i = 0; i < numExclusions; ++i)
        {
            const auto& exclusion = workingMarks.exclusions[(std::size_t) i];
            if (! usable (exclusion))
                continue;
            // For a width of 1 octave r and s are both 0.5: the mask is 0 up to half an octave
            // away, 0.5 at 0.75 octave and 1 from a full octave on.
            const float r = 0.5f * std::max (minMarkWidthOct, exclusion.widthOct);
            const float s = std::max (r, 1.0f / 6.0f);
            const float delta = std::abs (phi - std::log2 (exclusion.hz));
            float m = 1.0f;
            if (delta <= r)
                m = 0.0f;
            else if (delta < r + s)
                m = 0.5f - 0.5f * std::cos (pi * (delta - r) / s);
            // The product stays between 0 and 1, and a bin inside one exclusion remains at 0
            // whatever the others say.
            mask *= m;
        }
        exclusionMask[(std::size_t) k] = mask;
    }
    marksValid = true;
}

void ResonanceStage::rebuildRangeWeights (float lowHz, float highHz) noexcept RQ5_NONBLOCKING
{
    // Full weight from low to high, fading to zero over a third of an octave outside
    // (0.794 = 2^(-1/3), 1.26 = 2^(1/3)).
    const float lowStart = 0.794f * lowHz;
    const float highEnd = 1.26f * highHz;
    for (int k = 0; k < numBins; ++k)
    {
        const float f = binHz[(std::size_t) k];
        float w = 0.0f;
        if (f > lowStart && f < highEnd)
        {
            // Both ramps are linear in Hz and exceed 1 inside the range, hence the clamp. For 200
            // Hz the rise starts at 158.8 Hz and passes 0.5 near 179.4 Hz. The small term keeps
            // the divisor above zero when an edge is 0 Hz.
            const float rising = (f - lowStart) / (lowHz - lowStart + 1.0e-6f);
            const float falling = 1.0f - (f - highHz) / (highEnd - highHz + 1.0e-6f);
            w = std::clamp (std::min (rising, falling), 0.0f, 1.0f);
        }
        rangeWeight[(std::size_t) k] = w;
    }
    cachedLowHz = lowHz;
    cachedHighHz = highHz;
}
