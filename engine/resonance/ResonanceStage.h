#pragma once

#include "engine/resonance/OctaveSmoother.h"
#include "engine/resonance/ResonanceDetector.h"
#include "engine/resonance/ResonanceMarks.h"
#include "engine/resonance/ResonanceSettings.h"
#include "realtime/Nonblocking.h"

#include <array>
#include <atomic>
#include <vector>

struct EngineTunables;

// The resonance stage of one engine: the controls the processor passes every block, the
// user's marks (pins and exclusions), and the per-frame work on the one-frame-delayed spectrum
// just before synthesis.
//
// Once per active frame a short-term and a long-term detector measure how far every bin
// stands above a peak-ignoring baseline; Focus blends the two, the band weights, the range
// and the exclusions shape the result, pins force a cut, depth limits it, and the per-bin
// reduction follows the target with the attack and release times before it is applied.
// Every array is sized in prepare(); a frame allocates nothing.
class ResonanceStage
{
public:
    enum StereoMode
    {
        independent = 0,
        link = 1,
        midSide = 2
    };

    // Preparation thread: sizes the stage for the bins the engine processes, on its grid.
    void prepare (int numBins, double sampleRate, int fftSize, int hopSize);

    // Clears the tracked powers, the reductions and the long-term bias; keeps settings and marks.
    void reset() noexcept;

    // Audio thread, before each block (see ResonanceSettings).
    void setSettings (const ResonanceSettings& newSettings) noexcept { settings = newSettings; }
    const ResonanceSettings& getSettings() const noexcept { return settings; }

    // Any thread, whenever the marks change: copied into the incoming copy under the spin flag
    // (a compare-exchange; after 20 failed attempts the thread yields between attempts), then
    // flagged as new.
    void setMarks (const ResonanceMarks& marks) noexcept;

    // Audio thread: takes new marks into the working copy if the spin flag can be had at once;
    // otherwise (a writer is copying) it leaves them for the next frame. Returns whether it
    // took them.
    bool pickUpMarks() noexcept RQ5_NONBLOCKING;
    const ResonanceMarks& getWorkingMarks() const noexcept { return workingMarks; }

    // Decided at frame analysis: whether the stage runs on this frame when it is synthesised.
    // It does when switched on with some depth, and never while the engine learns (the frame
    // then passes unchanged and the detectors must not learn from a learn's noise either).
    bool isActiveForFrame (bool learning) const noexcept RQ5_NONBLOCKING;

    // Frame synthesis of a frame the stage is not active for: the next active frame starts the
    // detectors afresh rather than applying a reduction measured on other material.
    void skipFrame() noexcept RQ5_NONBLOCKING { restartPending = true; }

    // Frame synthesis, on the delayed spectrum (interleaved complex values, at least the
    // prepared number of bins).
    void process (float* spectrum, const EngineTunables& tunables) noexcept RQ5_NONBLOCKING;

    // Both engines of a stereo pair whose stages are active for the same frame, with equal
    // bin grids and the left stage's stereo mode link or mid/side. Link: both detect, the
    // larger target of the two drives one smoothed reduction applied to both channels.
    // Mid/side: the left stage works on (L + R)/2, the right one on (L - R)/2, and the
    // channels are rebuilt from the results.
    static void processLinked (ResonanceStage& left, ResonanceStage& right, float* spectrumL, float* spectrumR,
                               const EngineTunables& tunablesL, const EngineTunables& tunablesR) noexcept RQ5_NONBLOCKING;

    // The stereo mode the settings ask for, clamped to the three modes.
    int getStereoMode() const noexcept;

    int getNumBins() const noexcept { return numBins; }

    // Per bin, dB: the reduction the last frame aimed at and the one it applied.
    const float* getTargetReductionDb() const noexcept { return target.data(); }
    const float* getAppliedReductionDb() const noexcept { return applied.data(); }

private:
    // The settings turned into the quantities one frame uses.
    struct FrameValues
    {
        float maxReductionDb = 0.0f; // depth
        float focus = 0.5f;          // share of the long-term detector
        float attackKeep = 0.0f, releaseKeep = 0.0f;
    };

    void computeTarget (const float* spectrum, const EngineTunables& tunables) noexcept RQ5_NONBLOCKING;
    void followTarget() noexcept RQ5_NONBLOCKING;
    void applyReduction (float* spectrum) const noexcept RQ5_NONBLOCKING;
    void restart() noexcept RQ5_NONBLOCKING;

    void rebuildBandWeights() noexcept RQ5_NONBLOCKING;
    void rebuildMarkWeights() noexcept RQ5_NONBLOCKING;
    void rebuildRangeWeights (float lowHz, float highHz) noexcept RQ5_NONBLOCKING;

    ResonanceSettings settings;

    ResonanceMarks incomingMarks, workingMarks;
    std::atomic<int> marksSpin { 0 };
    std::atomic<bool> newMarks { false };

    int numBins = 0;
    double sampleRate = 44100.0;
    double framePeriod = 512.0 / 44100.0; // seconds from one frame to the next

    OctaveSmoother smoother;
    ResonanceDetector shortTerm, longTerm;
    float longTermBias = 0.0f; // how much of the long-term average has been filled since reset

    std::vector<float> binHz;         // bin centre frequency
    std::vector<float> binOctave;     // log2 of max(1 Hz, centre), bin 0 taken at bin 1's
    std::vector<float> framePower;    // |X|^2 of the frame
    std::vector<float> reductionSt;   // dB
    std::vector<float> reductionLt;   // dB
    std::vector<float> target;        // dB
    std::vector<float> applied;       // dB, smoothed over time
    std::vector<float> bandWeight;    // 0..2
    std::vector<float> pinCut;        // dB
    std::vector<float> exclusionMask; // 0..1
    std::vector<float> rangeWeight;   // 0..1

    FrameValues frame;
    std::array<float, 5> cachedBands {};
    bool bandsValid = false;
    bool marksValid = false;
    bool pinsInUse = false;
    float cachedLowHz = -1.0f, cachedHighHz = -1.0f;
    bool restartPending = true;
};
