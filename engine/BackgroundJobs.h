#pragma once

#include "engine/Nonblocking.h"

// The background work of a main engine: the hum analysis of the audio recorded while
// learning and, in masked learning, the profile build from it, run on a worker thread with
// two job slots. The engine calls it at the hand-over points below.
//
// No job kind exists yet: there is no worker thread, nothing is ever posted or recorded, and
// every hand-over point does nothing. hasWorker() is false, so learning never takes the
// masked path that depends on a background build.
class BackgroundJobs
{
public:
    // A worker thread exists that runs posted jobs.
    bool hasWorker() const noexcept { return false; }

    // Cancels posted jobs and clears the job bookkeeping (prepare, restore, clear, a new learn).
    void cancel() noexcept {}

    // Collects finished jobs at the start of a block (audio thread).
    void collect() noexcept RQ5_NONBLOCKING {}

    // Recording of the audio learning counts: appends a block to the recording slot.
    void recordBlock (const float* block, int numSamples) noexcept RQ5_NONBLOCKING
    {
        (void) block;
        (void) numSamples;
    }

    // The recorded run was interrupted (an uncounted block, or audio missed while bypassed):
    // the next recorded block starts a new run.
    void breakRecordingRun() noexcept RQ5_NONBLOCKING {}

    // Learning ended without the masked build: the open run is closed.
    void closeRecordingRun() noexcept RQ5_NONBLOCKING {}

    // Posts the hum analysis of the longest recorded run once learning has ended.
    void postHumJobAfterLearn() noexcept RQ5_NONBLOCKING {}

    // Posts the masked build of both profiles from the recorded noise-only run.
    void postMaskedLearnJob() noexcept RQ5_NONBLOCKING {}
};
