#pragma once

#include "engine/resonance/OctaveSmoother.h"
#include "realtime/Nonblocking.h"

#include <vector>

// One of the resonance stage's two peak detectors: it follows the power of every bin with a
// one-pole average (short-term: tens of milliseconds; long-term: seconds) and turns how far
// each bin stands above a peak-ignoring baseline into a reduction in dB.
class ResonanceDetector
{
public:
    struct Shape
    {
        float peakOctaves = 0.0f;     // pre-smoothing of the power before the dB conversion; 0: none
        float baselineOctaves = 1.0f; // width of the baseline window
        int baselineIterations = 0;
        float thresholdDb = 0.0f; // excess over the baseline at the knee's centre
        float kneeDb = 6.0f;
        float slope = 1.0f; // dB of reduction per dB of excess above the knee
    };

    // Preparation thread.
    void prepare (int numBins);
    void reset() noexcept;

    // power <- (1 - keep) * framePower + keep * power, for every bin.
    void track (const float* framePower, float keep) noexcept RQ5_NONBLOCKING;

    // reduction[k] (dB, >= 0) from the tracked power times powerScale (the long-term
    // detector's start-up bias correction).
    void computeReduction (float* reduction, OctaveSmoother& smoother, const Shape& shape,
                           float powerScale) noexcept RQ5_NONBLOCKING;

    // Power tracked per bin (|X|^2 of the unnormalised spectrum).
    const float* getPower() const noexcept { return power.data(); }

    // Soft knee of width kneeDb around 0 dB: 0 below -kneeDb/2, the excess itself above
    // +kneeDb/2, a parabola joining both with matching slopes in between.
    static float softKnee (float excessDb, float kneeDb) noexcept
    {
        const float half = 0.5f * kneeDb;
        if (excessDb >= half)
            return excessDb;
        if (excessDb <= -half)
            return 0.0f;
        const float x = excessDb + half;
        return x * x / (2.0f * kneeDb);
    }

private:
    int numBins = 0;
    std::vector<float> power; // linear power
    std::vector<float> level; // smoothed power in dB
    std::vector<float> base;  // peak-ignoring baseline, dB
    std::vector<float> work;
};
