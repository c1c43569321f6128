#include "engine/OmLsaEstimator.h"

#include "engine/E1Table.h"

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

float dbToPower (float db) { return std::pow (10.0f, db / 10.0f); }
} // namespace

void OmLsaEstimator::prepare (int bins, double sampleRate, int fftSize, int localHalfWidth, int globalHalfWidth)
{
    activeBins = std::max (1, bins);
    binHz = sampleRate / std::max (1, fftSize);
    localHalf = std::max (0, localHalfWidth);
    globalHalf = std::max (localHalf, globalHalfWidth);

    const auto n = (size_t) activeBins;
    for (auto* v : { &prevGainH1, &prevMagnitude, &xi, &gamma, &xiTilde, &zetaSmoothed, &gain, &speechPower, &lnFloor })
        v->assign (n, 0.0f);
    zetaPadded.assign (n + 2 * (size_t) globalHalf, 0.0f);
    localWindow = hannTaps (localHalf);
    globalWindow = hannTaps (globalHalf);
    for (auto* v : { &prefixA, &prefixB, &prefixC })
        v->assign (n + 1, 0.0);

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

float OmLsaEstimator::presenceFromZeta (float zeta) const noexcept
{
    if (zeta <= c.zetaMin)
        return 0.0f;
    if (zeta >= c.zetaMax)
        return 1.0f;
    return std::log10 (zeta / c.zetaMin) * c.inverseLogZetaSpan;
}

void OmLsaEstimator::computeGains (const float* magnitudes, const float* noiseProfile, const float* crossoverWeight) noexcept
{
    const int n = activeBins;
    const float alpha = c.alpha, beta = c.beta, xiMin = c.xiMin;

    // A-posteriori and decision-directed a-priori SNRs; recursively smoothed a-priori SNR.
    double zetaSum = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const float y = magnitudes[k];
        const float noisePower = 1e-12f + noiseProfile[k] * noiseProfile[k];
        const float g = y * y / noisePower;
        const float previousClean = prevGainH1[(size_t) k] * prevMagnitude[(size_t) k];
        const float xiDd = alpha * previousClean * previousClean / noisePower + (1.0f - alpha) * std::max (0.0f, g - 1.0f);
        const float x = std::max (xiMin, xiDd);
        const float ratio = x / (1.0f + x);
        gamma[(size_t) k] = g;
        xi[(size_t) k] = x;
        xiTilde[(size_t) k] = std::max (xiMin, g * ratio * ratio);
        const float z = beta * zetaSmoothed[(size_t) k] + (1.0f - beta) * x;
        zetaSmoothed[(size_t) k] = z;
        zetaSum += z;
    }

    // Frame presence: a frame louder than the last one is speech at once; otherwise it is
    // judged against the recent peak.
    const float zetaFrame = (float) (zetaSum / n);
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

    // Local and global presence from the smoothed SNR, edges padded with the end values.
    float* padded = zetaPadded.data();
    std::fill (padded, padded + globalHalf, zetaSmoothed.front());
    std::copy (zetaSmoothed.begin(), zetaSmoothed.end(), padded + globalHalf);
    std::fill (padded + globalHalf + n, padded + 2 * globalHalf + n, zetaSmoothed.back());

    const E1Table& e1 = E1Table::instance();
    const bool presenceExponentApplies = c.presenceExponent > 1.0001f;
    const bool integralExponent = c.presenceExponent == std::floor (c.presenceExponent) && c.presenceExponent <= 8.0f;
    const int integerExponent = (int) c.presenceExponent;

    for (int k = 0; k < n; ++k)
    {
        const float* centre = padded + globalHalf + k;
        float zetaLocal = 0.0f;
        for (int i = -localHalf; i <= localHalf; ++i)
            zetaLocal += localWindow[(size_t) (i + localHalf)] * centre[i];
        float zetaGlobal = 0.0f;
        for (int i = -globalHalf; i <= globalHalf; ++i)
            zetaGlobal += globalWindow[(size_t) (i + globalHalf)] * centre[i];

        const float q = std::min (c.qMax, 1.0f - framePresence * presenceFromZeta (zetaLocal) * presenceFromZeta (zetaGlobal));
        const float x = xi[(size_t) k];
        const float xiPrime = x + (1.0f - q) * (xiTilde[(size_t) k] - x);
        const float ratio = xiPrime / (1.0f + xiPrime);
        const float v = gamma[(size_t) k] * ratio;

        const float lsaGain = std::clamp (ratio * std::exp (0.5f * e1.lookup (v)), 1e-6f, 1.0f);

        float p = 1.0f / (1.0f + (q / (1.0f - q)) * (1.0f + xiPrime) * std::exp (-v));
        if (presenceExponentApplies)
        {
            if (integralExponent)
            {
                float powered = 1.0f;
                for (int e = 0; e < integerExponent; ++e)
                    powered *= p;
                p = powered;
            }
            else
                p = std::pow (p, c.presenceExponent);
        }

        const float lnFloorGain = adaptiveOn ? lnFloor[(size_t) k] : lnGMin;
        gain[(size_t) k] = std::exp (p * std::log (lsaGain) + (1.0f - p) * lnFloorGain);

        const float y = magnitudes[k];
        if (adaptiveOn)
        {
            const float clean = y * lsaGain;
            speechPower[(size_t) k] = c.floorSmoothing * speechPower[(size_t) k] + (1.0f - c.floorSmoothing) * p * clean * clean;
        }
        prevGainH1[(size_t) k] = lsaGain;
        prevMagnitude[(size_t) k] = y;
    }

    if (adaptiveOn)
        updateAdaptiveFloor (noiseProfile);

    limitPeaks (magnitudes, crossoverWeight);
}

void OmLsaEstimator::updateAdaptiveFloor (const float* noiseProfile) noexcept
{
    // The floor follows sqrt (c_ad x local SNR) between the fixed floor and the ceiling; the
    // bias corrects the smoothed speech power for its start from zero.
    floorBias *= c.floorSmoothing;
    const double bias = 1.0 / std::max (1e-9, 1.0 - floorBias);

    const int n = activeBins;
    prefixA[0] = prefixB[0] = 0.0;
    for (int k = 0; k < n; ++k)
    {
        prefixA[(size_t) k + 1] = prefixA[(size_t) k] + speechPower[(size_t) k];
        prefixB[(size_t) k + 1] = prefixB[(size_t) k] + (double) noiseProfile[k] * noiseProfile[k] + 1e-12;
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

void OmLsaEstimator::limitPeaks (const float* magnitudes, const float* crossoverWeight) noexcept
{
    const int halfWidth = (int) std::lround (c.peakHalfWidthHz / binHz);
    if (halfWidth < 1)
        return;

    const int n = activeBins;
    // Prefix sums of the input power, the kept power and the gain, all taken before any bin
    // is limited, so that every ratio and mean sees the unlimited gains.
    prefixA[0] = prefixB[0] = prefixC[0] = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double w = crossoverWeight != nullptr ? crossoverWeight[k] : 1.0;
        const double power = w * (double) magnitudes[k] * magnitudes[k];
        const double g = gain[(size_t) k];
        prefixA[(size_t) k + 1] = prefixA[(size_t) k] + power;
        prefixB[(size_t) k + 1] = prefixB[(size_t) k] + g * g * power;
        prefixC[(size_t) k + 1] = prefixC[(size_t) k] + g;
    }

    const float threshold = c.peakKeptPowerThreshold;
    for (int k = 0; k < n; ++k)
    {
        const int lo = std::max (0, k - halfWidth);
        const int hi = std::min (k + halfWidth, n - 1) + 1;
        const double input = prefixA[(size_t) hi] - prefixA[(size_t) lo];
        const double kept = input > 0.0 ? (prefixB[(size_t) hi] - prefixB[(size_t) lo]) / input : 1.0;
        if (kept >= threshold)
            continue;

        const int h = (int) std::lround ((1.0 - kept / threshold) * halfWidth);
        if (h < 1)
            continue;
        const int meanLo = std::max (0, k - h);
        const int meanHi = std::min (k + h, n - 1) + 1;
        const double mean = (prefixC[(size_t) meanHi] - prefixC[(size_t) meanLo]) / (meanHi - meanLo);
        gain[(size_t) k] = std::min (gain[(size_t) k], (float) mean);
    }
}

void OmLsaEstimator::applyGains (float* spectrum, float amount, const float* crossoverWeight, bool unity) const noexcept
{
    if (unity)
        return;
    for (int k = 0; k < activeBins; ++k)
    {
        const float w = crossoverWeight != nullptr ? crossoverWeight[k] : 1.0f;
        const float h = 1.0f - amount * w * (1.0f - gain[(size_t) k]);
        spectrum[2 * k] *= h;
        spectrum[2 * k + 1] *= h;
    }
}
