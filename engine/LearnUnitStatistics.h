#pragma once

#include "engine/EngineTunables.h"

#include <cstdint>
#include <vector>

// Decides, while an engine learns, which stretches of the audio held noise only.
//
// The frames are grouped into units of about 0.13 s. Every unit keeps its mean power per bin
// and, per band (bands of at least 16 bins, half an octave wide higher up), its log mean
// power. A band's floor is the lowest level (or the nz_fq quantile) any unit reached; a unit
// is noise-only when its bands stay close enough to their floors, on average and in every
// band. Steady lines (hum, whistles) are found from the 10th percentile spectrum and left
// out of a second, line-free test, and bands whose floor is a few bins only get a margin for
// their larger statistical spread. Every completed unit re-tests all units so far, because
// the floors keep falling while quieter units arrive. Units that touch digital silence are
// never accepted.
//
// configure() allocates (prepare); everything else runs on the audio thread and allocates
// nothing. Per-bin unit powers are kept in sorted lists with binary-search insertion.
class LearnUnitStatistics
{
public:
    static constexpr int historyUnits = 256;     // units kept (about 33 s at 48 kHz)
    static constexpr int flagCapacity = 1024;    // noise-only flags the recording job can take
    static constexpr int fullHistoryUnits = 254; // from here the history counts as full
    static constexpr int maxTestedBands = 64;    // bands that take part in the noise-only test
    static constexpr int lineWindow = 8;         // bins on either side of a line candidate

    // Sizes every array for an engine of activeBins bins (allocates).
    void configure (int activeBins);
    int getConfiguredBins() const noexcept { return bins; }

    // Clears everything for a new learn. bandEdges holds numEdges ascending values from 0 to
    // activeBins. Returns false (and collects nothing) when the layout does not fit the arrays.
    bool start (int unitFrames, float unitSeconds, const int* bandEdges, int numEdges, const EngineTunables& tunables) noexcept;

    // Adds one analysed frame (interleaved complex bins); `silent` when it touches digital
    // silence. Returns true when the frame completed a unit. Does nothing once the history
    // holds historyUnits units.
    bool addFrame (const float* spectrum, bool silent) noexcept;

    bool isCollecting() const noexcept { return started && units < historyUnits; }
    int getUnits() const noexcept { return units; }
    int getAcceptedUnits() const noexcept { return acceptedUnits; }
    int getUnitFrames() const noexcept { return unitFrames; }
    float getUnitSeconds() const noexcept { return unitSeconds; }
    float getNoiseOnlySeconds() const noexcept { return noiseOnlySeconds; }
    int getNumBands() const noexcept { return numBands; }

    bool isUnitSilent (int unit) const noexcept;
    bool isNoiseOnly (int unit) const noexcept;
    float getNoiseOnlySecondsAt (int unit) const noexcept; // after that unit completed
    const std::uint8_t* getNoiseOnlyFlags() const noexcept { return noiseOnly.data(); }

    // Mean power per bin of a completed unit.
    const float* getUnitSpectrum (int unit) const noexcept;
    // ln of a unit's mean band power, over all bins and without the line bins.
    float getBandLevel (int unit, int band) const noexcept;
    float getLineFreeBandLevel (int unit, int band) const noexcept;

    bool isLineBin (int bin) const noexcept { return lineFlags[(std::size_t) bin] != 0; }
    bool isStrongLineBin (int bin) const noexcept { return strongLineFlags[(std::size_t) bin] != 0; }
    float getTenthPercentileDb (int bin) const noexcept { return tenthPercentileDb[(std::size_t) bin]; }
    float getBandMargin (int band) const noexcept { return bandMargins[(std::size_t) band]; }

    // The longest run of consecutive noise-only units among the first min(units, flagCapacity)
    // (the first of equal length wins): its length, and its first unit in `first`.
    int longestNoiseOnlyRun (int& first) const noexcept;

private:
    void completeUnit() noexcept;
    void insertSortedPowers (const float* unitPower) noexcept;
    void detectLines() noexcept;
    void computeBandMargins() noexcept;
    void computeBandLevels (int unit, bool allBins, bool lineFree) noexcept;
    void testUnits() noexcept;
    float bandFloor (const std::vector<float>& levels, int band) noexcept;

    int bins = 0;
    int bandCapacity = 0;

    // Settings of the current learn.
    bool started = false;
    int unitFrames = 0;
    float unitSeconds = 0.0f;
    int numBands = 0;
    std::vector<int> bandEdges;
    bool lineExclusion = false;
    float lineDb = 0.0f, marginScale = 0.0f, floorQuantile = 0.0f;
    float bandThreshold = 0.0f, lineFreeThreshold = 0.0f;
    float weakDistance = 0.0f, weakThreshold = 0.0f;
    float meanLimit = 0.0f, highLimit = 0.0f;

    // Current unit.
    std::vector<double> accumulator;
    int framesInUnit = 0;
    bool unitTouchesSilence = false;

    // History.
    int units = 0;
    int acceptedUnits = 0;
    float noiseOnlySeconds = 0.0f;
    std::vector<float> unitSpectra;        // [unit][bin]
    std::vector<std::uint8_t> unitSilent;  // [unit]
    std::vector<std::uint8_t> noiseOnly;   // [unit], flagCapacity entries
    std::vector<float> noiseOnlySecondsAt; // [unit], flagCapacity entries
    std::vector<float> sortedPowers;       // [bin][accepted unit], ascending
    std::vector<float> bandLevels;         // [unit][band]
    std::vector<float> lineFreeBandLevels; // [unit][band]
    std::vector<float> bandMargins;        // [band], natural-log power
    std::vector<float> tenthPercentileDb;  // [bin]
    std::vector<std::uint8_t> lineFlags, strongLineFlags;
    std::vector<float> floors, lineFreeFloors, thresholds, lineFreeThresholds; // [band]
    std::vector<float> scratch;                                                // one band's levels over the units
};
