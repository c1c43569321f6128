#pragma once

#include "engine/EngineTunables.h"
#include "engine/FloorSettings.h"

#include <vector>

// Per-bin spectral gain: the optimally-modified log-spectral amplitude estimator with a
// decision-directed a-priori SNR and frame, local and global speech-presence measures, plus
// an adaptive floor, a presence exponent and a limiter against isolated peaks (musical noise).
//
// Units: magnitudes |X| and the noise profile are linear magnitudes in the engine's spectrum
// units; SNRs (xi, gamma, zeta) are linear power ratios; gains are linear amplitude factors.
class OmLsaEstimator
{
public:
    struct Constants
    {
        float alpha = 0.92f; // decision-directed factor at this hop
        float beta = 0.7f;   // zeta smoothing factor at this hop
        float xiMin = 0.0f;
        float qMax = 0.95f;
        float zetaMin = 0.0f, zetaMax = 0.0f;
        float zetaPeakMin = 1.0f, zetaPeakMax = 10.0f;
        float inverseLogZetaSpan = 1.0f; // 1 / log10 (zetaMax / zetaMin)
        float floorSmoothing = 0.0f;     // u_f of the adaptive floor
        float lnAdaptiveCeiling = 0.0f;  // ln of the highest gain the adaptive floor may reach
        float presenceExponent = 4.0f;
        float peakKeptPowerThreshold = 0.2f;
        float peakHalfWidthHz = 300.0f;
    };

    // Sizes every per-bin array (allocates; not on the audio thread).
    void prepare (int activeBins, double sampleRate, int fftSize, int localHalfWidth, int globalHalfWidth);

    // Derives the constants from the tunables. `timeScale` is (hop / sampleRate) / T_ref times
    // the child's smoothing multiplier; `hopSeconds` the hop duration.
    void applyTunables (const EngineTunables& tunables, double timeScale, double hopSeconds);

    void reset();

    // Floor selection, once per frame, from the processor's settings or the tunable override.
    void selectFloor (const FloorSettings& settings, const EngineTunables& tunables);

    // Steps of one frame: SNRs, presence, gains, adaptive floor update, peak limiter.
    // magnitudes and noiseProfile hold activeBins values; crossoverWeight may be null (all 1).
    void computeGains (const float* magnitudes, const float* noiseProfile, const float* crossoverWeight) noexcept;

    // Multiplies the first activeBins complex values of `spectrum` (interleaved re, im) by
    // 1 - amount * weight * (1 - gain); `unity` leaves them unchanged. The gains are the
    // estimator's own, unless the engine's test access pinned others (see appliedGains).
    void applyGains (float* spectrum, float amount, const float* crossoverWeight, bool unity) const noexcept;

    const float* gains() const noexcept { return gain.data(); }
    // What applyGains() multiplies by (the estimator's gains unless pinned).
    const float* appliedGainValues() const noexcept { return appliedGains; }
    const float* lnFloors() const noexcept { return lnFloor.data(); }
    float framePresence() const noexcept { return lastFramePresence; }
    bool adaptiveFloorOn() const noexcept { return adaptiveOn; }
    float fixedFloorGain() const noexcept { return gMin; }
    const Constants& constants() const noexcept { return c; }
    int numBins() const noexcept { return activeBins; }

private:
    // The engine's test access pins fixed per-bin gains through this (prepare() points it back
    // at the estimator's own), so that the product's frame path has no test branch.
    friend class NoiseReducerV2;
    void applyGainsFrom (const float* source) noexcept { appliedGains = source != nullptr ? source : gain.data(); }

    // Passes of one frame, in order.
    void computeSnrs (const float* magnitudes, const float* noiseProfile) noexcept;
    float updateFramePresence() noexcept;
    void smoothPresenceSnr() noexcept;
    void computePriors (float framePresence) noexcept;
    void lookUpE1() noexcept;
    void computeBinGains (const float* magnitudes) noexcept;
    enum class PresencePower
    {
        none,
        fourth,
        general
    };
    template <PresencePower power, bool adaptive>
    void computeBinGains (const float* magnitudes) noexcept;
    void updateAdaptiveFloor (const float* noiseProfile) noexcept;
    void limitPeaks (const float* magnitudes, const float* crossoverWeight) noexcept;
    void resetAdaptiveFloor() noexcept;

    Constants c;
    int activeBins = 0;
    double binHz = 1.0;
    int localHalf = 1, globalHalf = 15;

    // OmLsaState, one entry per processed bin.
    std::vector<float> prevGainH1, prevMagnitude, xi, gamma, xiTilde, zetaSmoothed, gain;
    const float* appliedGains = nullptr;           // what applyGains() multiplies by: gain, unless pinned
    std::vector<float> zetaPadded;                 // zetaSmoothed with globalHalf copies of each end value
    std::vector<float> localWindow, globalWindow;  // normalised Hann tap weights
    std::vector<float> speechPower, lnFloor;       // adaptive floor: power, ln gain
    std::vector<int> neighbourLo, neighbourHi;     // +-1/6 octave neighbourhood of each bin
    std::vector<double> prefixA, prefixB, prefixC; // scratch prefix sums
    // Per-frame scratch between the passes: local and global smoothed SNR, speech-absence prior,
    // conditional a-priori SNR xi', v, its position in the E1 table and E1(v).
    std::vector<float> zetaLocal, zetaGlobal, absencePrior, xiPrime, lsaV, e1Position, e1;
    std::vector<int> limitWidth; // half-width of the mean each bin is limited to, 0 for none
    double floorBias = 1.0;

    float zetaFramePrev = 0.0f;
    float zetaPeak = 1.0f;
    float lastFramePresence = 0.0f;

    // Floor selection cache.
    float lastFloorDb = 0.0f, lastAdaptDb = 0.0f;
    bool floorCacheValid = false, adaptCacheValid = false;
    float gMin = 0.05623413f, lnGMin = -2.8782313f, adaptivePowerFactor = 0.1f;
    bool adaptiveOn = false;
};
