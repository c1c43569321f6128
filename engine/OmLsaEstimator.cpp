#include "engine/OmLsaEstimator.h"

#include "engine/E1Table.h"
#include "engine/FastMath.h"
#include "engine/LoopHints.h"

#include <algorithm>
#include <cmath>

namespace
{
std::vector<float> hannTaps (int halfWidth)
{
    const int taps = 2 * halfWidth + 1;
    std::vector<float> window ((size_t) taps);
    double sum = 0.0;
    for (int i = 0; i < taps; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * (i + 1) / (2.0 * halfWidth + 2.0));
        window[(size_t) i] = (float) w;
        sum += w;
    }
    for (auto& w : window)
        w = (float) (w / sum);
    return window;
}

float dbToPower (float db)
{
    return std::pow (10.0f, db / 10.0f);
}
} // namespace

void OmLsaEstimator::prepare (int bins, double sampleRate, int fftSize, int localHalfWidth, int globalHalfWidth)
{
    // Normally built during static initialisation already; never first on the audio thread.
    E1Table::instance();

    activeBins = std::max (1, bins);
    binHz = sampleRate / std::max (1, fftSize);
    localHalf = std::max (0, localHalfWidth);
    globalHalf = std::max (localHalf, globalHalfWidth);

    const auto n = (size_t) activeBins;
    for (auto* v : { &prevGainH1, &prevMagnitude, &xi, &gamma, &xiTilde, &zetaSmoothed, &gain, &speechPower, &lnFloor, &zetaLocal,
                     &zetaGlobal, &absencePrior, &xiPrime, &lsaV, &e1Position, &e1 })
        v->assign (n, 0.0f);
    appliedGains = gain.data();
    zetaPadded.assign (n + 2 * (size_t) globalHalf, 0.0f);
    localWindow = hannTaps (localHalf);
    globalWindow = hannTaps (globalHalf);
    for (auto* v : { &prefixA, &prefixB, &prefixC })
        v->assign (n + 1, 0.0);
    limitWidth.assign (n, 0);

    // A bin's neighbourhood reaches 1/6 octave to either side.
    const double sixthOctave = std::pow (2.0, 1.0 / 6.0);
    neighbourLo.resize (n);
    neighbourHi.resize (n);
    for (int k = 0; k < activeBins; ++k)
    {
        neighbourLo[(size_t) k] = std::clamp ((int) std::floor (k / sixthOctave), 0, k);
        neighbourHi[(size_t) k] = std::clamp ((int) std::ceil (k * sixthOctave), k, activeBins - 1);
    }
    reset();
}

void OmLsaEstimator::applyTunables (const EngineTunables& t, double timeScale, double hopSeconds)
{
    c.alpha = (float) std::pow ((double) t.dd_alpha, timeScale);
    c.beta = (float) std::pow ((double) t.zeta_alpha, timeScale);
    c.xiMin = dbToPower (t.xi_min_db);
    c.qMax = t.q_max;
    c.zetaMin = dbToPower (t.zeta_min_db);
    c.zetaMax = dbToPower (t.zeta_max_db);
    c.zetaPeakMin = dbToPower (t.zeta_peak_min_db);
    c.zetaPeakMax = dbToPower (t.zeta_peak_max_db);
    c.inverseLogZetaSpan = 1.0f / std::log10 (c.zetaMax / c.zetaMin);
    c.floorSmoothing = (float) std::exp (-hopSeconds / std::max (0.001, (double) t.gmin_ad_tau_sec));
    c.lnAdaptiveCeiling = std::log (std::pow (10.0f, t.gmin_ad_max_db / 20.0f));
    c.presenceExponent = t.e_pexp;
    c.peakKeptPowerThreshold = t.x_thr;
    c.peakHalfWidthHz = t.x_hz;

    gMin = std::pow (10.0f, t.gmin_db / 20.0f);
    lnGMin = std::log (gMin);
    floorCacheValid = adaptCacheValid = false;
    adaptiveOn = false; // re-evaluated by the next frame's floor selection
    resetAdaptiveFloor();
    zetaPeak = std::clamp (zetaPeak, c.zetaPeakMin, c.zetaPeakMax);
}

void OmLsaEstimator::resetAdaptiveFloor() noexcept
{
    std::fill (speechPower.begin(), speechPower.end(), 0.0f);
    std::fill (lnFloor.begin(), lnFloor.end(), lnGMin);
    floorBias = 1.0;
}

void OmLsaEstimator::reset()
{
    std::fill (prevGainH1.begin(), prevGainH1.end(), 1.0f);
    std::fill (prevMagnitude.begin(), prevMagnitude.end(), 0.0f);
    std::fill (xi.begin(), xi.end(), 0.0f);
    std::fill (gamma.begin(), gamma.end(), 0.0f);
    std::fill (xiTilde.begin(), xiTilde.end(), 0.0f);
    std::fill (zetaSmoothed.begin(), zetaSmoothed.end(), 0.0f);
    std::fill (gain.begin(), gain.end(), 1.0f);
    resetAdaptiveFloor();
    zetaPeak = c.zetaPeakMin;
    zetaFramePrev = 0.0f;
    lastFramePresence = 0.0f;
}

void OmLsaEstimator::selectFloor (const FloorSettings& settings, const EngineTunables& t)
{
    const bool overridden = t.gainFloorOverridden();
    const float floorDb = overridden ? t.gmin_db : settings.floorDb;
    const bool adaptOn = overridden ? t.gmin_ad > 0.5f : settings.adaptOn;
    const float adaptDb = overridden ? t.gmin_ad_c_db : settings.adaptDb;

    // A non-finite value never compares equal, so it is simply recomputed every frame.
    if (! floorCacheValid || floorDb != lastFloorDb)
    {
        lastFloorDb = floorDb;
        floorCacheValid = true;
        gMin = std::pow (10.0f, floorDb / 20.0f);
        lnGMin = std::log (gMin);
    }
    if (! adaptCacheValid || adaptDb != lastAdaptDb)
    {
        lastAdaptDb = adaptDb;
        adaptCacheValid = true;
        adaptivePowerFactor = std::pow (10.0f, adaptDb / 10.0f);
    }
    if (adaptOn && ! adaptiveOn)
        resetAdaptiveFloor();
    adaptiveOn = adaptOn;
}

void OmLsaEstimator::computeGains (const float* magnitudes, const float* noiseProfile, const float* crossoverWeight) noexcept
{
    // The frame runs as a series of passes over all bins rather than one pass per bin: each pass
    // is free of calls, table reads and branches on bin values, so the compiler runs it four
    // bins at a time. The one table read (E1) has a short pass of its own.
    computeSnrs (magnitudes, noiseProfile);
    const float framePresence = updateFramePresence();
    smoothPresenceSnr();
    computePriors (framePresence);
    lookUpE1();
    computeBinGains (magnitudes);

    if (adaptiveOn)
        updateAdaptiveFloor (noiseProfile);

    limitPeaks (magnitudes, crossoverWeight);
}

RQ5_WITH_AVX2_CLONE
void OmLsaEstimator::computeSnrs (const float* __restrict magnitudes, const float* __restrict noiseProfile) noexcept
{
    // A-posteriori and decision-directed a-priori SNRs; recursively smoothed a-priori SNR.
    const int n = activeBins;
    const float alpha = c.alpha, beta = c.beta, xiMin = c.xiMin;
    float* __restrict gammaOut = gamma.data();
    float* __restrict xiOut = xi.data();
    float* __restrict xiTildeOut = xiTilde.data();
    float* __restrict zeta = zetaSmoothed.data();
    const float* __restrict previousGain = prevGainH1.data();
    const float* __restrict previousMagnitude = prevMagnitude.data();

    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        const float y = magnitudes[k];
        const float noisePower = 1e-12f + noiseProfile[k] * noiseProfile[k];
        const float g = y * y / noisePower;
        const float previousClean = previousGain[k] * previousMagnitude[k];
        const float xiDd = alpha * previousClean * previousClean / noisePower + (1.0f - alpha) * std::max (0.0f, g - 1.0f);
        const float x = std::max (xiMin, xiDd);
        const float ratio = x / (1.0f + x);
        gammaOut[k] = g;
        xiOut[k] = x;
        xiTildeOut[k] = std::max (xiMin, g * ratio * ratio);
        zeta[k] = beta * zeta[k] + (1.0f - beta) * x;
    }
}

float OmLsaEstimator::updateFramePresence() noexcept
{
    // Four running sums keep the additions independent of each other.
    const int n = activeBins;
    const float* zeta = zetaSmoothed.data();
    double sums[4] = {};
    int k = 0;
    for (; k + 4 <= n; k += 4)
        for (int lane = 0; lane < 4; ++lane)
            sums[lane] += zeta[k + lane];
    for (; k < n; ++k)
        sums[0] += zeta[k];

    // A frame louder than the last one is speech at once; otherwise it is judged against the
    // recent peak.
    const float zetaFrame = (float) ((sums[0] + sums[1] + sums[2] + sums[3]) / n);
    float framePresence;
    if (zetaFrame <= c.zetaMin)
        framePresence = 0.0f;
    else if (zetaFrame > zetaFramePrev)
    {
        zetaPeak = std::clamp (zetaFrame, c.zetaPeakMin, c.zetaPeakMax);
        framePresence = 1.0f;
    }
    else if (zetaFrame <= c.zetaMin * zetaPeak)
        framePresence = 0.0f;
    else if (zetaFrame >= c.zetaMax * zetaPeak)
        framePresence = 1.0f;
    else
        framePresence = std::log10 (zetaFrame / (c.zetaMin * zetaPeak)) * c.inverseLogZetaSpan;
    zetaFramePrev = zetaFrame;
    lastFramePresence = framePresence;
    return framePresence;
}

RQ5_WITH_AVX2_CLONE
void OmLsaEstimator::smoothPresenceSnr() noexcept
{
    // Local and global averages of the smoothed SNR, edges padded with the end values. The taps
    // are the outer loop so that the inner one is a plain multiply-add across bins.
    const int n = activeBins;
    float* padded = zetaPadded.data();
    std::fill (padded, padded + globalHalf, zetaSmoothed.front());
    std::copy (zetaSmoothed.begin(), zetaSmoothed.end(), padded + globalHalf);
    std::fill (padded + globalHalf + n, padded + 2 * globalHalf + n, zetaSmoothed.back());

    const struct
    {
        const float* taps;
        int half;
        float* out;
    } windows[] = {
        { localWindow.data(), localHalf, zetaLocal.data() },
        { globalWindow.data(), globalHalf, zetaGlobal.data() },
    };
    for (const auto& window : windows)
    {
        float* __restrict out = window.out;
        std::fill (out, out + n, 0.0f);
        for (int i = -window.half; i <= window.half; ++i)
        {
            const float w = window.taps[i + window.half];
            const float* __restrict source = padded + globalHalf + i;
            RQ5_INDEPENDENT_ITERATIONS
            for (int k = 0; k < n; ++k)
                out[k] += w * source[k];
        }
    }
}

RQ5_WITH_AVX2_CLONE
void OmLsaEstimator::computePriors (float framePresence) noexcept
{
    // Speech-absence prior, the conditional a-priori SNR xi' and v = gamma xi' / (1 + xi'), and
    // where v falls in the E1 table.
    const int n = activeBins;
    const float zetaMinInverse = 1.0f / c.zetaMin;
    const float presenceScale = fastmath::log10e * c.inverseLogZetaSpan; // ln -> log10 / span
    const float qMax = c.qMax;
    const float* __restrict local = zetaLocal.data();
    const float* __restrict global = zetaGlobal.data();
    const float* __restrict xiIn = xi.data();
    const float* __restrict xiTildeIn = xiTilde.data();
    const float* __restrict gammaIn = gamma.data();
    float* __restrict qOut = absencePrior.data();
    float* __restrict xiPrimeOut = xiPrime.data();
    float* __restrict vOut = lsaV.data();
    float* __restrict positionOut = e1Position.data();

    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        // Presence is 0 at or below zeta_min, 1 at or above zeta_max, log-linear in between.
        float localPresence = fastmath::ln (local[k] * zetaMinInverse) * presenceScale;
        localPresence = localPresence > 0.0f ? (localPresence < 1.0f ? localPresence : 1.0f) : 0.0f;
        float globalPresence = fastmath::ln (global[k] * zetaMinInverse) * presenceScale;
        globalPresence = globalPresence > 0.0f ? (globalPresence < 1.0f ? globalPresence : 1.0f) : 0.0f;

        const float absence = 1.0f - framePresence * localPresence * globalPresence;
        const float q = absence < qMax ? absence : qMax;
        const float x = xiIn[k];
        // xi + (1 - q)(xiTilde - xi), weighted rather than differenced: when xi is far above
        // xiTilde (the frame after a strong onset) the difference cancels in float precision.
        const float conditional = q * x + (1.0f - q) * xiTildeIn[k];
        const float v = gammaIn[k] * conditional / (1.0f + conditional);

        // Position in the log-spaced table, clamped to its ends; v <= 1e-4 reads the first entry.
        float position = fastmath::ln (v) * E1Table::positionPerLn + E1Table::positionOffset;
        position = position > 0.0f ? (position < 1024.0f ? position : 1024.0f) : 0.0f;

        qOut[k] = q;
        xiPrimeOut[k] = conditional;
        vOut[k] = v;
        positionOut[k] = position;
    }
}

RQ5_WITH_AVX2_CLONE
void OmLsaEstimator::lookUpE1() noexcept
{
    // Linear interpolation between the two entries around each position; 0 from v = 50 up.
    const int n = activeBins;
    const E1Table& table = E1Table::instance();
    float* __restrict e1Out = e1.data();
    const float* __restrict position = e1Position.data();
    const float* __restrict v = lsaV.data();
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        // Read for every bin, then selected: table reads under a condition stop vectorisation.
        const float value = table.interpolate (position[k]);
        e1Out[k] = v[k] < 50.0f ? value : 0.0f;
    }
}

template <OmLsaEstimator::PresencePower power, bool adaptive>
RQ5_WITH_AVX2_CLONE void OmLsaEstimator::computeBinGains (const float* __restrict magnitudes) noexcept
{
    // The exponent and the floor mode are template arguments so that the loop has no branch in
    // it (a branch around float work stops the compiler from vectorising it).
    const int n = activeBins;
    const float* __restrict qIn = absencePrior.data();
    const float* __restrict xiPrimeIn = xiPrime.data();
    const float* __restrict vIn = lsaV.data();
    const float* __restrict e1In = e1.data();
    const float* __restrict floorIn = lnFloor.data();
    float* __restrict gainOut = gain.data();
    float* __restrict speech = speechPower.data();
    float* __restrict previousGain = prevGainH1.data();
    float* __restrict previousMagnitude = prevMagnitude.data();

    const float fixedLnFloor = lnGMin;
    const float smoothing = c.floorSmoothing;
    const float exponent = c.presenceExponent;

    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        const float conditional = xiPrimeIn[k];
        const float ratio = conditional / (1.0f + conditional);
        float lsaGain = ratio * fastmath::exp (0.5f * e1In[k]);
        lsaGain = lsaGain > 1e-6f ? (lsaGain < 1.0f ? lsaGain : 1.0f) : 1e-6f;

        const float q = qIn[k];
        float p = 1.0f / (1.0f + (q / (1.0f - q)) * (1.0f + conditional) * fastmath::exp (-vIn[k]));
        if constexpr (power == PresencePower::fourth)
        {
            const float squared = p * p;
            p = squared * squared;
        }
        else if constexpr (power == PresencePower::general)
            p = fastmath::exp (exponent * fastmath::ln (p));

        const float lnFloorGain = adaptive ? floorIn[k] : fixedLnFloor;
        gainOut[k] = fastmath::exp (p * fastmath::ln (lsaGain) + (1.0f - p) * lnFloorGain);

        const float y = magnitudes[k];
        if constexpr (adaptive)
        {
            const float clean = y * lsaGain;
            speech[k] = smoothing * speech[k] + (1.0f - smoothing) * p * clean * clean;
        }
        previousGain[k] = lsaGain;
        previousMagnitude[k] = y;
    }
}

void OmLsaEstimator::computeBinGains (const float* magnitudes) noexcept
{
    // p^4 (the default) by two squarings, any other exponent above 1 through exp and ln.
    const auto power = c.presenceExponent == 4.0f     ? PresencePower::fourth
                       : c.presenceExponent > 1.0001f ? PresencePower::general
                                                      : PresencePower::none;
    switch (power)
    {
        case PresencePower::none:
            return adaptiveOn ? computeBinGains<PresencePower::none, true> (magnitudes)
                              : computeBinGains<PresencePower::none, false> (magnitudes);
        case PresencePower::fourth:
            return adaptiveOn ? computeBinGains<PresencePower::fourth, true> (magnitudes)
                              : computeBinGains<PresencePower::fourth, false> (magnitudes);
        case PresencePower::general:
            return adaptiveOn ? computeBinGains<PresencePower::general, true> (magnitudes)
                              : computeBinGains<PresencePower::general, false> (magnitudes);
    }
}

void OmLsaEstimator::updateAdaptiveFloor (const float* noiseProfile) noexcept
{
    // The floor follows sqrt (c_ad x local SNR) between the fixed floor and the ceiling; the
    // bias corrects the smoothed speech power for its start from zero.
    floorBias *= c.floorSmoothing;
    const double bias = 1.0 / std::max (1e-9, 1.0 - floorBias);

    const int n = activeBins;
    prefixA[0] = prefixB[0] = 0.0;
    double sumA = 0.0, sumB = 0.0; // in registers, as in limitPeaks
    for (int k = 0; k < n; ++k)
    {
        sumA = sumA + speechPower[(size_t) k];
        sumB = sumB + (double) noiseProfile[k] * noiseProfile[k] + 1e-12;
        prefixA[(size_t) k + 1] = sumA;
        prefixB[(size_t) k + 1] = sumB;
    }

    const float ceiling = std::max (lnGMin, c.lnAdaptiveCeiling);
    for (int k = 0; k < n; ++k)
    {
        const size_t lo = (size_t) neighbourLo[(size_t) k];
        const size_t hi = (size_t) neighbourHi[(size_t) k] + 1;
        const double speech = prefixA[hi] - prefixA[lo];
        const double noise = prefixB[hi] - prefixB[lo];
        const double ratio = std::max (1e-30, bias * speech * adaptivePowerFactor / std::max (1e-30, noise));
        lnFloor[(size_t) k] = std::clamp ((float) (0.5 * std::log (ratio)), lnGMin, ceiling);
    }
}

RQ5_WITH_AVX2_CLONE
void OmLsaEstimator::limitPeaks (const float* magnitudes, const float* crossoverWeight) noexcept
{
    const int halfWidth = (int) std::lround (c.peakHalfWidthHz / binHz);
    if (halfWidth < 1)
        return;

    const int n = activeBins;
    // Prefix sums of the input power, the kept power and the gain, all taken before any bin
    // is limited, so that every ratio and mean sees the unlimited gains.
    // The running sums stay in registers: reading each back from the array it was just stored
    // to made the three chains wait on memory.
    prefixA[0] = prefixB[0] = prefixC[0] = 0.0;
    double sumA = 0.0, sumB = 0.0, sumC = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double w = crossoverWeight != nullptr ? crossoverWeight[k] : 1.0;
        const double power = w * (double) magnitudes[k] * magnitudes[k];
        const double g = gain[(size_t) k];
        sumA += power;
        sumB += g * g * power;
        sumC += g;
        prefixA[(size_t) k + 1] = sumA;
        prefixB[(size_t) k + 1] = sumB;
        prefixC[(size_t) k + 1] = sumC;
    }

    // Half-width of the mean each bin is limited to; 0 where the neighbourhood keeps at least
    // the threshold's share of its power (a silent neighbourhood counts as fully kept).
    const double* inputSums = prefixA.data();
    const double* keptSums = prefixB.data();
    const double threshold = c.peakKeptPowerThreshold;
    int* width = limitWidth.data();
    const auto widthOver = [=] (int lo, int hi) noexcept
    {
        // Written without branches around the loads, so that the loop stays vectorisable.
        const double input = inputSums[hi] - inputSums[lo];
        const double kept = keptSums[hi] - keptSums[lo];
        const double shortfall = std::max (0.0, 1.0 - kept / (threshold * std::max (input, 1e-300)));
        const double audible = input > 0.0 ? 1.0 : 0.0;
        return (int) (shortfall * audible * halfWidth + 0.5);
    };
    // Away from the ends every window is whole, so this loop runs several bins at a time.
    const int interiorBegin = std::min (halfWidth, n);
    const int interiorEnd = std::max (interiorBegin, n - halfWidth);
    for (int k = 0; k < interiorBegin; ++k)
        width[k] = widthOver (0, std::min (k + halfWidth, n - 1) + 1);
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = interiorBegin; k < interiorEnd; ++k)
        width[k] = widthOver (k - halfWidth, k + halfWidth + 1);
    for (int k = interiorEnd; k < n; ++k)
        width[k] = widthOver (std::max (0, k - halfWidth), n);

    // A width of 0 takes the mean of the bin alone, which is its own gain: no branch needed.
    const double* gainSums = prefixC.data();
    float* __restrict limited = gain.data();
    RQ5_INDEPENDENT_ITERATIONS
    for (int k = 0; k < n; ++k)
    {
        const int meanLo = std::max (0, k - width[k]);
        const int meanHi = std::min (k + width[k], n - 1) + 1;
        const float mean = (float) ((gainSums[meanHi] - gainSums[meanLo]) / (meanHi - meanLo));
        limited[k] = std::min (limited[k], mean);
    }
}

RQ5_WITH_AVX2_CLONE
void OmLsaEstimator::applyGains (float* spectrum, float amount, const float* crossoverWeight, bool unity) const noexcept
{
    if (unity)
        return;
    for (int k = 0; k < activeBins; ++k)
    {
        const float w = crossoverWeight != nullptr ? crossoverWeight[k] : 1.0f;
        const float h = 1.0f - amount * w * (1.0f - appliedGains[k]);
        spectrum[2 * k] *= h;
        spectrum[2 * k + 1] *= h;
    }
}
