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
    // stall the host (preparation runs with its audio suspended). The job in flight is
    // cancelled and keeps its own reference, so it ends at its next cancel point into a job
    // object nobody reads any more; the engine gets fresh jobs for the new rate.
    cancel();

    // Room for the history and a few blocks more, so the last block of a full history fits.
    capacity = (int) std::min (std::ceil (sampleRate * historySeconds) + 32768.0, (double) INT_MAX / 2);
    for (int slot = 0; slot < HumJobSlots::numSlots; ++slot)
    {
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
    capacity = 0;
}

void BackgroundJobs::cancel() noexcept RQ5_NONBLOCKING
{
    for (auto* job : jobs)
        if (job != nullptr && job->state.load() == HumJob::posted)
            job->cancelRequest.store (1);
    recordingSlot = humSlot = learnSlot = -1;
    humJobPending = learnJobPending = discardHumResult = false;
    wholeBlockRecorded = true;
}

int BackgroundJobs::startRecording (double minimumSamples) noexcept RQ5_NONBLOCKING
{
    recordingSlot = -1;
    for (int slot = 0; slot < HumJobSlots::numSlots; ++slot)
        if (jobs[slot] != nullptr && jobs[slot]->state.load() != HumJob::posted && slot != humSlot && slot != learnSlot
            && (double) capacity >= minimumSamples)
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

    const int room = std::max (0, capacity - writePosition);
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
