#pragma once

#include "engine/EngineTunables.h"
#include "engine/MinStatBias.h"
#include "realtime/Nonblocking.h"

#include <cstdint>
#include <vector>

// Turns the frames an engine analyses while learning into one noise magnitude per bin.
//
// The learning time is split into short segments. Per bin the builder keeps the three lowest
// segment mean powers (minimum statistics, corrected by the analytic bias of MinStatBias) with
// the shape of their frame statistics, and the log mean power of the first 128 segments. At
// the end of learning it judges per bin how far the bin behaves like stationary noise (the
// shape of the within-segment statistics, or a segment-to-segment variance far below that of
// noise, which marks a steady tone) and mixes, in the log domain, the floor estimate and a
// quantile of the segment log means according to that confidence.
//
// One per engine, main and child alike. configure() allocates and belongs to prepare;
// applyTunables() runs wherever the tunables are applied (it writes plain values only);
// addFrame(), build() and clear() run on the audio thread (or a temporary engine's worker
// thread) and never allocate.
class ProfileBuilder
{
public:
    struct Config
    {
        int activeBins = 1025;  // bins the engine processes (0 .. activeBins - 1)
        int fftSize = 2048;     // N of this engine
        int mainFftSize = 2048; // N of a main engine at this sample rate, 2^mainFftOrder
        int hop = 512;
        double sampleRate = 48000.0;
        bool isChild = false; // the high-quality low-band engine
    };

    // Segments whose log mean power is kept per bin (and the length of the bias tables).
    static constexpr int storedSegments = MinStatBias::maxSegments;
    // Value of an empty slot of the three-lowest lists.
    static constexpr float emptyPower = 1.0e30f;

    // Holds nothing until configure(); build() then writes no bin.
    ProfileBuilder() = default;

    // Sizes every array for the configuration, then applies the tunables and clears.
    // Allocates: call from prepare, never while processing.
    void configure (const Config& config, const EngineTunables& tunables);

    // Segment lengths and bias tables from the tunables; call after every change of the block.
    // Allocates nothing (rebuilding the bias tables takes a few milliseconds).
    void applyTunables (const EngineTunables& tunables) noexcept;

    // Resets the accumulators, counters, three-lowest lists and the schedule position (a
    // schedule itself stays set). Call at the start of learning; build() calls it at its end.
    void clear() noexcept;

    // Segment statistics of one analysed frame: `spectrum` holds the frame's interleaved complex
    // bins re0, im0, re1, im1, ... for at least activeBins bins.
    void addFrame (const float* spectrum) noexcept RQ5_NONBLOCKING;

    // Builds the profile from everything added since the last clear into `profile`
    // (activeBins magnitudes, in the spectrum's amplitude units), then clears. Call when
    // learning ends after at least one frame. Returns false when no frame contributed to any
    // segment (a schedule that selected none of the frames): every bin then gets the lowest
    // magnitude, a profile of no noise.
    bool build (float* profile) noexcept RQ5_NONBLOCKING;

    // Restricts the statistics to frames marked non-zero in learnable[0 .. frameCount): each
    // run of marked frames is cut into whole segments (when none fits, the longest run becomes
    // the one segment; without any marked frame every frame counts). Frames are numbered from
    // the first addFrame() after this call or after clear(); the schedule stays in force until
    // the next call. Allocates: call before feeding frames, not on the audio thread.
    void setLearnSchedule (const std::uint8_t* learnable, int frameCount);

    struct Range
    {
        int first = 0; // first frame
        int end = 0;   // one past the last frame
    };

    int getSegmentLength() const noexcept { return segmentLength; }
    int getLowSegmentLength() const noexcept { return lowSegmentLength; }
    int getSegmentsCompleted() const noexcept { return segmentsCompleted; }
    int getLowSegmentsCompleted() const noexcept { return lowSegmentsCompleted; }
    bool hasSchedule() const noexcept { return scheduleMode; }
    const std::vector<Range>& getScheduleRanges() const noexcept { return mainRanges; }
    const std::vector<Range>& getLowScheduleRanges() const noexcept { return lowRanges; }

    // Per-bin results of the last build (activeBins values each).
    struct BuildDetails
    {
        std::vector<float> jensenGap;        // mean over the k lowest segments (bins 0 and N/2: / 2.2)
        std::vector<float> logVariance;      // likewise (bins 0 and N/2: / 3)
        std::vector<float> shapeConfidence;  // from the Jensen gap, variance and spread alone
        std::vector<float> binConfidence;    // after the segment variance test
        std::vector<float> confidence;       // after edge copy and erosion: the weight of the floor
        std::vector<float> floor;            // floor estimate (power)
        std::vector<float> quantileEstimate; // ln power
        std::vector<float> lnEstimate;       // ln of the floor, raised to the quantile estimate
        std::vector<float> octave;           // log2 of the bin's frequency in main-engine bins
    };
    const BuildDetails& getLastBuild() const noexcept { return details; }

    // The profile when no segment exists: bins with confidence above 0.5 serve as anchors;
    // every other bin takes its floor lowered by d1_margin_db, capped by the median-filtered
    // anchor level next to it, which falls by d1_extrap_db_oct per octave beyond the outermost
    // anchors. Reads floor, confidence, lnEstimate and octave of `estimates`; used by build()
    // and callable on its own.
    void buildWithoutSegments (const BuildDetails& estimates, float* profile) noexcept RQ5_NONBLOCKING;

private:
    struct Lowest
    {
        float power[3];
        float variance[3];
        float jensenGap[3];
    };

    void accumulateMain (const float* power, const double* logPower) noexcept;
    void accumulateLow (const float* power) noexcept;
    void endMainSegment() noexcept;
    void endLowSegment() noexcept;
    void erodeConfidence() noexcept;
    bool lowStatisticsOn() const noexcept;

    Config config;
    EngineTunables tunables;
    int bins = 0;
    int edgeBin = -1; // bin N/2 when it is processed, else -1
    int segmentLength = 6;
    int lowSegmentLength = 0;
    MinStatBias bias, lowBias;

    // Current segment.
    std::vector<double> reference, sumDiff, sumDiffSquared;
    std::vector<float> sumPower;
    int framesInSegment = 0;
    int segmentsCompleted = 0;
    std::vector<Lowest> lowest;
    std::vector<float> logMeans; // [bin][storedSegments], each bin's list ascending

    // Short low segments of a child.
    std::vector<float> lowSumPower;
    int lowFramesInSegment = 0;
    int lowSegmentsCompleted = 0;
    std::vector<Lowest> lowLowest; // powers only
    std::vector<float> lowLogMeans;

    // Schedule.
    bool scheduleMode = false;
    std::vector<Range> mainRanges, lowRanges;
    std::size_t mainRangeIndex = 0, lowRangeIndex = 0;
    std::int64_t scheduleFrame = 0;

    // Per-frame and build scratch.
    std::vector<float> framePower;
    std::vector<double> frameLogPower;
    std::vector<float> windowScratch; // erosion and median windows
    std::vector<float> binScratch;
    std::vector<int> confidentBins;
    BuildDetails details;
};
