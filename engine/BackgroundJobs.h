#pragma once

#include "engine/hum/HumWorker.h"
#include "realtime/Nonblocking.h"

#include <cstdint>
#include <memory>
#include <vector>

// The background work of a main engine: two job slots, the worker thread that runs them, the
// recording of the audio learning sees into a slot, and the bookkeeping of the jobs in flight.
// The engine posts a hum analysis of the longest recorded run once learning has ended, or in
// masked learning the build of both profiles from the recorded noise-only units (with the hum
// analysis of those), and collects the results on the audio thread without waiting
// (NoiseReducerV2Jobs.cpp).
class BackgroundJobs
{
public:
    BackgroundJobs() = default;
    ~BackgroundJobs();

    BackgroundJobs (const BackgroundJobs&) = delete;
    BackgroundJobs& operator= (const BackgroundJobs&) = delete;

    // Never waits for the worker: a learn's build in flight is kept (collected as before), every
    // other job in flight is cancelled and replaced by a new job holding historySeconds of audio
    // at sampleRate; starts the worker if it is not running yet (preparation thread). enabled
    // false stops the worker and leaves neither jobs nor a worker.
    void prepare (bool enabled, double sampleRate, double historySeconds);

    // Cancels posted jobs, stops the worker (waiting for the running job to reach its next
    // cancel point) and releases the jobs.
    void stop();

    // A worker thread exists that runs posted jobs.
    bool hasWorker() const noexcept { return worker != nullptr; }

    // Sets the cancel request of every posted job and clears the bookkeeping (prepare,
    // restore, clear, a new learn).
    void cancel() noexcept RQ5_NONBLOCKING;

    //==========================================================================================
    // Recording (audio thread)

    // Takes the first slot whose job is not posted and holds at least minimumSamples for the
    // coming recording; -1 when none is.
    int startRecording (double minimumSamples) noexcept RQ5_NONBLOCKING;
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

    // Samples the recording slot can still take.
    std::int32_t getRecordingRoom() const noexcept { return recordingSlot >= 0 ? capacityOf (recordingSlot) - writePosition : 0; }
    std::int32_t getRecordedSamples() const noexcept { return writePosition; }

    //==========================================================================================
    // Posting and collection (audio thread)

    // The recording slot's job, for the engine to fill before post(); null without one.
    HumJob* recordingJob() noexcept;

    // The longest recorded run: where it starts in the recording and its length.
    std::int32_t getLongestRunStart() const noexcept { return longestStart; }

    // Posts the recording slot's job (its inputs written, start and count included): a hum
    // job when it requests the analysis, collected not before earliestCollection (in analysed
    // samples); a learn job when it requests the learn pass, posted at postedAt.
    void postJob (std::int64_t earliestCollection, std::int64_t postedAt) noexcept RQ5_NONBLOCKING;

    bool isLearnJobPending() const noexcept { return learnJobPending; }
    std::int64_t getLearnPostTime() const noexcept { return learnPostTime; }
    HumJob* learnJob() noexcept;
    const HumJob* pendingLearnJob() const noexcept { return learnSlot >= 0 ? jobs[learnSlot] : nullptr; }
    void learnJobCollected() noexcept RQ5_NONBLOCKING;
    // A failed learn drops the hum result of the same job.
    void discardNextHumResult() noexcept { discardHumResult = true; }
    bool takeDiscardHumResult() noexcept
    {
        const bool discard = discardHumResult;
        discardHumResult = false;
        return discard;
    }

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
    // cancel(), keeping the job in keptSlot (-1: none) and its bookkeeping.
    void cancelAllBut (int keptSlot) noexcept RQ5_NONBLOCKING;
    // Samples the slot's job holds (a job handed over by a preparation keeps its old size).
    std::int32_t capacityOf (int slot) const noexcept;

    HumJobSlots slots;
    HumJob* jobs[HumJobSlots::numSlots] {}; // the slots' jobs, for the audio thread (no reference counting there)
    std::unique_ptr<HumWorker> worker;
    std::vector<float> scratchValues;

    int recordingSlot = -1, humSlot = -1;
    std::int32_t writePosition = 0, runStart = 0, longestStart = 0, longestLength = 0;
    bool wholeBlockRecorded = true;

    bool humJobPending = false, discardHumResult = false;
    std::int64_t humCollectionTime = 0;
    int learnSlot = -1;
    bool learnJobPending = false;
    std::int64_t learnPostTime = 0;
};
