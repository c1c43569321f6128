#include "engine/BackgroundJobs.h"

#include <algorithm>
#include <climits>
#include <cmath>

BackgroundJobs::~BackgroundJobs()
{
    stop();
}

void BackgroundJobs::prepare (bool enabled, double sampleRate, double historySeconds)
{
    if (! enabled)
    {
        stop();
        return;
    }

    // The worker is not stopped: it may be in the middle of a job, and waiting for that would
    // stall the host (preparation runs with its audio suspended). A learn's build in flight is
    // handed over: it keeps its slot and is collected as before, and applied only if it still
    // fits the engine. Any other job in flight is cancelled; it keeps its own reference, so it
    // ends at its next cancel point into a job object nobody reads any more.
    const int kept = learnJobPending ? learnSlot : -1;
    cancelAllBut (kept);
    if (kept >= 0)
    {
        // The canceller's sample count starts again from zero.
        learnPostTime = 0;
        humCollectionTime = (std::int64_t) sampleRate;
    }

    // Room for the history and a few blocks more, so the last block of a full history fits.
    const int capacity = (int) std::min (std::ceil (sampleRate * historySeconds) + 32768.0, (double) INT_MAX / 2);
    for (int slot = 0; slot < HumJobSlots::numSlots; ++slot)
    {
        if (slot == kept)
            continue;
        auto job = std::make_shared<HumJob>();
        job->samples.assign ((size_t) capacity, 0.0f);
        job->unitMask.assign (1024, 0);
        jobs[slot] = job.get();
        slots.replace (slot, std::move (job));
    }
    scratchValues.assign ((size_t) maxBins, 0.0f);

    if (worker == nullptr)
    {
        worker = std::make_unique<HumWorker> (slots);
        worker->start();
    }
}

void BackgroundJobs::stop()
{
    cancel();
    if (worker != nullptr)
    {
        worker->stop();
        worker.reset();
    }
    slots.pendingMask.store (0);
    for (int slot = 0; slot < HumJobSlots::numSlots; ++slot)
    {
        if (jobs[slot] != nullptr)
            jobs[slot]->state.store (HumJob::idle);
        jobs[slot] = nullptr;
        slots.replace (slot, nullptr);
    }
}

void BackgroundJobs::cancel() noexcept RQ5_NONBLOCKING
{
    cancelAllBut (-1);
}

void BackgroundJobs::cancelAllBut (int keptSlot) noexcept RQ5_NONBLOCKING
{
    for (int slot = 0; slot < HumJobSlots::numSlots; ++slot)
        if (slot != keptSlot && jobs[slot] != nullptr && jobs[slot]->state.load() == HumJob::posted)
            jobs[slot]->cancelRequest.store (1);
    recordingSlot = -1;
    wholeBlockRecorded = true;
    if (humSlot != keptSlot || keptSlot < 0)
    {
        humSlot = -1;
        humJobPending = discardHumResult = false;
    }
    if (learnSlot != keptSlot || keptSlot < 0)
    {
        learnSlot = -1;
        learnJobPending = false;
    }
}

std::int32_t BackgroundJobs::capacityOf (int slot) const noexcept
{
    return slot >= 0 && jobs[slot] != nullptr ? (std::int32_t) jobs[slot]->samples.size() : 0;
}

int BackgroundJobs::startRecording (double minimumSamples) noexcept RQ5_NONBLOCKING
{
    recordingSlot = -1;
    for (int slot = 0; slot < HumJobSlots::numSlots; ++slot)
        if (jobs[slot] != nullptr && jobs[slot]->state.load() != HumJob::posted && slot != humSlot && slot != learnSlot
            && (double) capacityOf (slot) >= minimumSamples)
        {
            recordingSlot = slot;
            jobs[slot]->state.store (HumJob::idle);
            break;
        }
    writePosition = runStart = longestStart = longestLength = 0;
    wholeBlockRecorded = true;
    return recordingSlot;
}

void BackgroundJobs::recordBlock (const float* block, int numSamples) noexcept RQ5_NONBLOCKING
{
    HumJob* job = recordingJob();
    if (job == nullptr || numSamples <= 0)
        return;

    if (! wholeBlockRecorded)
    {
        closeRecordingRun();
        runStart = writePosition;
    }

    const int room = std::max (0, capacityOf (recordingSlot) - writePosition);
    const int taken = std::min (room, numSamples);
    std::copy (block, block + taken, job->samples.data() + writePosition);
    writePosition += taken;
    wholeBlockRecorded = taken == numSamples;
}

void BackgroundJobs::closeRecordingRun() noexcept RQ5_NONBLOCKING
{
    if (writePosition - runStart > longestLength)
    {
        longestStart = runStart;
        longestLength = writePosition - runStart;
    }
    runStart = writePosition;
}

HumJob* BackgroundJobs::recordingJob() noexcept
{
    return recordingSlot >= 0 ? jobs[recordingSlot] : nullptr;
}

HumJob* BackgroundJobs::humJob() noexcept
{
    return humSlot >= 0 ? jobs[humSlot] : nullptr;
}

void BackgroundJobs::postJob (std::int64_t earliestCollection, std::int64_t postedAt) noexcept RQ5_NONBLOCKING
{
    HumJob* job = recordingJob();
    if (job == nullptr || worker == nullptr)
        return;

    job->learnStatus.store (HumJob::learnNotRun);
    job->cancelRequest.store (0);
    discardHumResult = false;
    if (job->humAnalysisRequested)
    {
        humSlot = recordingSlot;
        humJobPending = true;
        humCollectionTime = earliestCollection;
    }
    if (job->learnPassRequested)
    {
        learnSlot = recordingSlot;
        learnJobPending = true;
        learnPostTime = postedAt;
    }
    job->state.store (HumJob::posted, std::memory_order_release);
    HumWorker::post (slots, recordingSlot);
}

HumJob* BackgroundJobs::learnJob() noexcept
{
    return learnSlot >= 0 ? jobs[learnSlot] : nullptr;
}

void BackgroundJobs::learnJobCollected() noexcept RQ5_NONBLOCKING
{
    learnJobPending = false;
    learnSlot = -1;
}

void BackgroundJobs::humJobCollected() noexcept RQ5_NONBLOCKING
{
    humJobPending = false;
    humSlot = -1;
}
