#pragma once

// Generated recordings with drifting mains hum for measuring the hum canceller: the hum's
// fundamental phase is known sample by sample, so its lines can be followed exactly in the
// input and in any output.

#include <cstdint>
#include <string>
#include <vector>

namespace rq5::quality
{
constexpr int toSamples (double seconds)
{
    return (int) (seconds * 48000.0);
}

// Layout of every hum item (48 kHz mono): a noise-only lead the engine learns from, then two
// programme segments, each followed by a noise-only gap (the first gap precedes them).
struct HumLayout
{
    static constexpr double sampleRate = 48000.0;
    static constexpr double leadSeconds = 12.0;
    static constexpr double firstGapSeconds = 3.0;
    static constexpr double programmeSeconds = 6.0;
    static constexpr double middleGapSeconds = 3.0;
    static constexpr double lastGapSeconds = 2.0;
    static constexpr double totalSeconds =
        leadSeconds + firstGapSeconds + programmeSeconds + middleGapSeconds + programmeSeconds + lastGapSeconds;

    static constexpr int leadEnd = toSamples (leadSeconds);
    static constexpr int firstProgrammeStart = toSamples (leadSeconds + firstGapSeconds);
    static constexpr int firstProgrammeEnd = toSamples (leadSeconds + firstGapSeconds + programmeSeconds);
    static constexpr int secondProgrammeStart = toSamples (leadSeconds + firstGapSeconds + programmeSeconds + middleGapSeconds);
    static constexpr int secondProgrammeEnd =
        toSamples (leadSeconds + firstGapSeconds + programmeSeconds + middleGapSeconds + programmeSeconds);
    static constexpr int totalSamples = toSamples (totalSeconds);
};

// A sample range [begin, end).
struct Span
{
    int begin = 0, end = 0;
    int length() const noexcept { return end - begin; }
};

enum class ProgrammeKind
{
    voice,
    piano
};

struct HumCase
{
    double mainsHz = 50.0;
    int harmonics = 10;
    ProgrammeKind programme = ProgrammeKind::voice;
    double snrDb = 10.0;
    // A 0.05 Hz jump of the fundamental in the middle of the first programme segment.
    bool step = false;
    std::string name;
};

// The full grid (mains x harmonics x programme x SNR, plus the step case), or a reduced one.
std::vector<HumCase> describeHumCases (bool quick);

struct HumItem
{
    HumCase humCase;
    int seedIndex = 0;
    std::uint32_t seed = 0;
    bool pinkNoise = true;

    // totalSamples each. input = hum + noise + clean; clean is zero outside the programme.
    std::vector<float> clean, hum, noise, input;
    // The fundamental's phase θ (radians, unwrapped) at every sample; the hum's harmonic h is
    // amplitude[h-1] · cos (h θ + phase[h-1]).
    std::vector<double> theta;
    std::vector<double> amplitude, phase;

    double stepTimeSeconds = -1.0;
};

// The item of a case and a seed index; everything drawn from a seed derived from the case's
// name and the index, so a case's items do not change when other cases are added or filtered.
HumItem synthesiseHumItem (const HumCase& humCase, int seedIndex);

// The stretches measured: the noise-only gaps after the lead (the first one starting skip
// samples after the lead's end) and the programme segments.
std::vector<Span> gapSpans (int skip);
std::vector<Span> programmeSpans();
} // namespace rq5::quality
