#pragma once

#include "engine/Nonblocking.h"
#include "engine/hum/HumWorker.h"

#include <cstdint>
#include <memory>
#include <vector>

// The background work of a main engine: two job slots, the worker thread that runs them, the
// recording of the audio learning counts into a slot, and the bookkeeping of the hum job in
// flight. The engine posts a hum analysis of the longest recorded run once learning has ended
// and collects the result on the audio thread without waiting (NoiseReducerV2Jobs.cpp).
//
// The masked build of the noise profile on the worker is not wired yet: hasMaskedBuild() is
// false, so learning takes the path that builds the profile on the audio thread.
class BackgroundJobs
{
public:
    BackgroundJobs() = default;
    ~BackgroundJobs();

    BackgroundJobs (const BackgroundJobs&) = delete;
    BackgroundJobs& operator= (const BackgroundJobs&) = delete;

    // Stops any worker, then makes two jobs holding historySeconds of audio at sampleRate and
    // starts a worker (preparation thread). enabled false leaves neither jobs nor a worker.
    void prepare (bool enabled, double sampleRate, double historySeconds);

    // Cancels posted jobs, stops the worker (waiting for it) and releases the jobs.
    void stop();

    // A worker thread exists that runs posted jobs.
    bool hasWorker() const noexcept { return worker != nullptr; }
    bool hasMaskedBuild() const noexcept { return false; }

    // Sets the cancel request of every posted job and clears the bookkeeping (prepare,
    // restore, clear, a new learn).
    void cancel() noexcept RQ5_NONBLOCKING;

    //==========================================================================================
    // Recording (audio thread)

    // Takes a slot whose job is not posted for the coming recording; -1 when none is free.
    int startRecording() noexcept RQ5_NONBLOCKING;
    int getRecordingSlot() const noexcept { return recordingSlot; }
    void stopRecording() noexcept RQ5_NONBLOCKING { recordingSlot = -1; }

    // Appends a block to the recording slot, as far as its buffer holds. A block after one
    // that was not appended whole starts a new run.
    void recordBlock (const float* block, int numSamples) noexcept RQ5_NONBLOCKING;

    // The run was interrupted (an uncounted block, or audio missed while bypassed): the next
    // recorded block starts a new run.
    void breakRecordingRun() noexcept RQ5_NONBLOCKING { wholeBlockRecorded = false; }

    // Learning ended: the open run is closed.
    void closeRecordingRun() noexcept RQ5_NONBLOCKING;

    std::int32_t getLongestRunLength() const noexcept { return longestLength; }

    // The masked build of both profiles from the recorded noise-only run is not built yet;
    // learning never gets here while hasMaskedBuild() is false.
    void postMaskedLearnJob() noexcept RQ5_NONBLOCKING {}

    //==========================================================================================
    // Posting and collection (audio thread)

    // The recording slot's job, for the engine to fill before post(); null without one.
    HumJob* recordingJob() noexcept;

    // Posts the recording slot's job (its inputs written): a hum job when it requests the
    // analysis, collected not before earliestCollection (in analysed samples).
    void postHumJob (std::int64_t earliestCollection) noexcept RQ5_NONBLOCKING;

    bool isHumJobPending() const noexcept { return humJobPending; }
    std::int64_t getHumCollectionTime() const noexcept { return humCollectionTime; }
    HumJob* humJob() noexcept;
    // The hum job was collected (or given up): clears the bookkeeping.
    void humJobCollected() noexcept RQ5_NONBLOCKING;

    // Scratch of the collection: per-bin values without allocating (capacity maxBins).
    float* scratch() noexcept { return scratchValues.data(); }
    static constexpr int maxBins = 8193;

    // Timings of the last collected job (ms, −1 when not run) and its analysis statistics.
    double lastLearnMilliseconds = -1.0, lastTotalMilliseconds = -1.0;
    HumAnalysisStats lastStats;

private:
    HumJobSlots slots;
    HumJob* jobs[HumJobSlots::numSlots] {}; // the slots' jobs, for the audio thread (no reference counting there)
    std::unique_ptr<HumWorker> worker;
    std::vector<float> scratchValues;
    int capacity = 0;

    int recordingSlot = -1, humSlot = -1;
    std::int32_t writePosition = 0, runStart = 0, longestStart = 0, longestLength = 0;
    bool wholeBlockRecorded = true;

    bool humJobPending = false;
    std::int64_t humCollectionTime = 0;
};
