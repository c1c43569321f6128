#pragma once

#include "engine/LineAwareProfile.h"
#include "engine/hum/HumCanceller.h"
#include "engine/hum/HumLineSet.h"
#include "realtime/Nonblocking.h"

#include <cstdint>
#include <memory>
#include <vector>

// The real-time hum canceller of a main engine and what goes with it: the line set it was
// loaded with, the hum it removed (a ring for the display and a ring for the noise monitor,
// both indexed by input sample), and the lines as the gain stage sees them (the line-aware
// noise profile lowers the profile there by what the canceller leaves).
class HumCancellerSlot
{
public:
    static constexpr int maxLines = HumLineSet::maxLines;

    HumCancellerSlot();

    // Sizes the rings for frames of fftSize samples and sets where the monitor adds the removed
    // hum back (the engine's latency). Preparation thread; clears the rings.
    void prepare (int fftSize, int latencySamples);

    // Keeps the set and configures and loads the canceller from it (preparation thread, or the
    // audio thread when a hum result is applied: neither allocates).
    void load (const HumLineSet& lines, double sampleRate, const HumConfig& config) noexcept;
    const HumLineSet& getLoadedLines() const noexcept { return loadedLines; }

    // After a bypass: restart from the loaded lines, with the canceller's fade-in.
    void restartFromLoadedLines() noexcept RQ5_NONBLOCKING;

    // Cancels the hum of a block in place when `active`, the strength ramping from the previous
    // block's amount to this one's; records what it removed (zeros when not active) and the
    // monitor's share when monitoring. Advances the input position either way.
    void process (float* block, int numSamples, float amount, bool active, bool monitoring) noexcept RQ5_NONBLOCKING;

    // Noise monitor: adds the hum the canceller removed, delayed to the output (audio thread).
    void addRemovedHum (float* output, int numSamples) noexcept RQ5_NONBLOCKING;

    // The lines the canceller currently removes, for the gain stage.
    double getFundamentalHz() const noexcept { return fundamentalHz; }
    const LineAwareProfile::Line* getLines() const noexcept { return lines; }
    int getNumLines() const noexcept { return numLines; }

    // Input samples processed since prepare, and the removed hum at an input position (0 when
    // it has left the ring).
    std::int64_t getAnalysedSamples() const noexcept { return analysedSamples; }
    float removedHumAt (std::int64_t position) const noexcept RQ5_NONBLOCKING;

    // Whether the canceller removed anything at or after an input position (the display shows
    // the input before cancellation only then).
    bool removedSince (std::int64_t position) const noexcept { return lastRemoval >= position; }
    const HumCanceller& getCanceller() const noexcept { return *canceller; }

private:
    void publishLines() noexcept;

    std::unique_ptr<HumCanceller> canceller; // large fixed storage: on the heap
    HumLineSet loadedLines;
    double sampleRate = 48000.0;
    HumConfig config;

    LineAwareProfile::Line lines[maxLines] {};
    int numLines = 0;
    double fundamentalHz = 0.0;

    std::vector<float> humRing, monitorRing;
    std::int64_t ringMask = 0;
    std::int64_t analysedSamples = 0, outputSamples = 0;
    std::int64_t lastRemoval = -1; // input position of the last non-zero removal, -1 when none
    int latency = 0;
    float previousAmount = 0.0f;
};
