#pragma once

#include "engine/EngineTunables.h"
#include "engine/hum/HumAnalysis.h"

#include <atomic>
#include <cstdint>
#include <vector>

// One background job of a main engine: a copy of the audio recorded while learning and what
// the worker thread makes of it: optionally the noise profile of a masked learn, the mains-hum
// lines, and how much cancelling them changes the learned noise profile (the "clean ratio").
//
// The engine writes the inputs, then sets state to posted; the worker writes the results, then
// sets state to done (and learnStatus when a learn pass ran). Nobody reads the other side's
// fields before that.
struct HumJob
{
    enum State : std::int32_t
    {
        idle = 0,
        posted = 1,
        done = 2
    };

    enum LearnStatus : std::int32_t
    {
        learnNotRun = 0,
        learnSucceeded = 1,
        learnFailed = 2
    };

    //==========================================================================================
    // Inputs

    std::vector<float> samples; // the engine's history copy; capacity fixed by the engine
    std::int32_t start = 0, count = 0;
    double sampleRate = 48000.0;
    std::int32_t fftSize = 2048; // the engine's frame size N
    HumConfig config;
    EngineTunables tunables;

    bool alsoHighResolution = false; // the engine runs a low-band engine: results for it too
    bool learnPassRequested = false;
    bool humAnalysisRequested = false;

    // Learn pass: one byte per mask segment of maskSegmentLength samples, frame centres shifted
    // by maskTimeOffset samples; at most maxSampleCount samples are learned from.
    std::vector<std::uint8_t> unitMask; // capacity fixed by the engine
    std::int32_t maskCount = 0, maskSegmentLength = 0, maxSampleCount = 0;
    double maskTimeOffset = 0.0;

    //==========================================================================================
    // Results

    // The learned noise profile of one engine resolution, or the comparison of the profiles
    // learned before and after cancelling the hum.
    struct ProfileResult
    {
        std::vector<float> values;
        std::int32_t fftSize = 0;
        double sampleRate = 0.0;
    };
    struct CleanResult
    {
        std::vector<float> cleanRatio;       // clean / input per profile bin, at most 1
        std::vector<float> allLines;         // magnitude of every found line per bin
        std::vector<float> uncancelledLines; // the same of the lines the canceller leaves
        std::int32_t fftSize = 0;
        double sampleRate = 0.0;
    };

    bool resultReady = false; // the main resolution's clean result exists and nothing was cancelled
    HumLineSet lines;
    HumAnalysisStats stats;
    std::vector<HumLineInfo> lineInfo;
    CleanResult main, high;
    bool highResultValid = false;

    ProfileResult learned, highLearned;
    bool highLearnedValid = false;

    double learnMilliseconds = -1.0, totalMilliseconds = -1.0;

    std::atomic<std::int32_t> state { idle };
    std::atomic<std::int32_t> cancelRequest { 0 };
    std::atomic<std::int32_t> learnStatus { learnNotRun };
};

// Runs a posted job to its end on the worker thread (see HumJob); state is done afterwards,
// also when it was cancelled or something failed on the way.
void runHumJob (HumJob& job) noexcept;

// Per-bin magnitudes of the listed lines (all, or only those not cancelled) for numBins bins
// of a frame of fftSize samples at sampleRate, in the engine's spectrum units (the magnitude a
// sine of amplitude a leaves in a periodic-Hann frame: a · fftSize / 4 at its bin), each line
// spread over the bins its drift range and window main lobe reach.
std::vector<float> buildLineSpectrum (const std::vector<HumLineInfo>& lines, int numBins, bool uncancelledOnly, int fftSize,
                                      double sampleRate);
