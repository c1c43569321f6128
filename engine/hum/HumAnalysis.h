#pragma once

#include "engine/hum/HumConfig.h"
#include "engine/hum/HumLineSet.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Mains-hum analysis of a long stretch of mono audio: a long-window spectral search for a
// fundamental near 50 or 60 Hz and its harmonic comb, a time-resolved fit of the fundamental's
// phase track and of every harmonic's amplitude and phase, and a statistical test that keeps
// only harmonics that are stationary tones. The result is the line set the hum canceller is
// loaded with. Runs on a worker thread; allocates freely and keeps no state between calls.

// One harmonic kept by the final fit.
struct HumLineInfo
{
    std::int32_t harmonic = 0;
    float amplitude = 0.0f; // linear, peak
    float lowHz = 0.0f;     // lowest smoothed fundamental × harmonic
    float highHz = 0.0f;    // highest smoothed fundamental × harmonic
    bool cancelled = false; // the line went into the line set
};

// Diagnostics of one analysis; nothing acts on them.
struct HumAnalysisStats
{
    double bestCoarseHz = 0.0;
    double bestRefinedHz = 0.0;
    double finalHz = 0.0;
    std::int32_t detectedHarmonics = 0;
    bool valid = false;
    std::int32_t candidatesEvaluated = 0;
    std::int32_t segments = 0;
    std::int32_t detectedHarmonicsAgain = 0;
    std::int32_t linesInSet = 0;
    float largestStatistic = 0.0f;
    float wholeRangeThreshold = 0.0f;
};

// Analyses count samples at sampleRate. Returns true when a line set with at least one line
// was produced and the analysis was not cancelled; the outputs are reset at entry and stay
// empty when it returns false. Non-finite samples count as silence. cancel (may be null) is
// read before each refined candidate, during every demodulation and between the stages of the
// final fit.
bool analyseHum (const float* samples, int count, double sampleRate, const HumConfig& config, HumLineSet& lines,
                 std::vector<HumLineInfo>& lineInfo, HumAnalysisStats& stats, const std::atomic<int>* cancel = nullptr);

// Replaces samples[0..count) by the output of a fresh hum canceller loaded with lines (with
// amplitudes) at full strength: the offline cancellation of the hum found by the analysis.
// cancel (may be null) is read every 8192 samples; returns false when it stopped the loop.
bool cancelHumOffline (float* samples, int count, double sampleRate, const HumConfig& config, const HumLineSet& lines,
                       const std::atomic<int>* cancel = nullptr);

namespace hum
{
// Range maximum over a prominence vector in O(1) per query (sparse table).
class PeakTable
{
public:
    PeakTable (std::vector<float> prominence, double binWidthHz, double maxFrequencyHz);

    // Largest value over bins [lo, hi], lo ≤ hi, both within the table.
    float maximum (int lo, int hi) const noexcept;

    int size() const noexcept { return n; }
    double binWidth() const noexcept { return binWidthHz; }
    double maxFrequency() const noexcept { return maxFrequencyHz; }

private:
    int n = 0;
    double binWidthHz = 1.0, maxFrequencyHz = 0.0;
    std::vector<std::vector<float>> levels;
};

// Largest value over the bins within the harmonic tolerance of frequencyHz (−1e9 when the
// range is empty).
float peakNear (const PeakTable& table, double frequencyHz) noexcept;

// Comb score of fundamental f0 over at most maxHarmonics harmonics: every harmonic standing
// more than thresholdDb above its neighbourhood adds its excess (at most 30 dB), every other
// one costs 6 dB; the result is the best running sum, bestCount the harmonic where it peaked.
double combScore (const PeakTable& table, double f0, int maxHarmonics, double thresholdDb, int* bestCount = nullptr) noexcept;

// Local maxima of a coarse score grid starting at loHz in steps of stepHz, highest first,
// none closer than minSpacingHz to one already taken, at most maxCandidates.
struct Candidate
{
    double frequencyHz = 0.0, score = 0.0;
};
std::vector<Candidate> pickCoarseCandidates (const std::vector<double>& scores, double loHz, double stepHz, double minSpacingHz,
                                             int maxCandidates);

// One candidate fit: the fundamental's phase track per 64-sample block, the per-segment
// complex amplitudes of harmonics 1..J and the harmonics the detection test kept.
struct HumTrack
{
    bool valid = false;
    double fundamentalHz = 0.0;
    double score = 0.0;
    std::int32_t harmonics = 0; // J
    std::int32_t segments = 0;  // S
    std::int32_t blocksPerSegment = 0;
    std::int32_t blocks = 0;
    std::vector<double> phase;                            // per block, radians at its first sample
    std::vector<double> step;                             // per block, radians per sample
    std::vector<float> segmentInPhase, segmentQuadrature; // S × J, segment-major
    std::vector<std::int32_t> detectedHarmonic;
    std::vector<float> detectedAmplitude, detectedStatistic, detectedCos, detectedSin;
    std::vector<std::int32_t> firstSegment, lastSegment;
    float wholeRangeThreshold = 0.0f;
};

// The detection test over the track's per-segment amplitudes: fills the detection lists, the
// score and the valid flag.
void detect (HumTrack& track, const HumConfig& config, bool allowPartialPresence);

// The track's smoothed frequency stays within ±tolerance of nominalHz.
bool isPlausible (const HumTrack& track, double sampleRate, double nominalHz, double tolerance);
} // namespace hum
