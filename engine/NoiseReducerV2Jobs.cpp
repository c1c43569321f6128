// Background jobs and the real-time hum canceller of NoiseReducerV2: the hum analysis posted
// when learning ends, its collection on the audio thread, and hum removal on every block.
#include "engine/NoiseReducerV2.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// At 48 kHz this is 96000 samples. A shorter run stops postHumJobAfterLearn from posting a job; in
// postMaskedLearnJob it drops the hum analysis and the learn pass still goes ahead.
constexpr double minimumHumRunSeconds = 2.0;
constexpr double rateTolerance = 0.5; // Hz

// Audio history a job holds: 12 s, or enough for the longest automatic learn that records for
// a masked build.
double historySecondsFor (const EngineTunables& t)
{
    // Both switches must be on. With learn_max_sec at 20 the history is 22 s; with 8 the sum of 10
    // stays under the floor and 12 s is kept.
    const bool masked = t.isOn (&EngineTunables::learn_mask) && t.isOn (&EngineTunables::learn_auto);
    return masked ? std::max (12.0, (double) t.learn_max_sec + 2.0) : 12.0;
}

// Sleeps in 1 ms steps while `busy` holds, at most limitMilliseconds times. Only when rendering
// offline, where the host waits for the block anyway.
template <typename Busy>
void waitWhile (int limitMilliseconds, Busy&& busy)
{
    RQ5_REALTIME_EXEMPT_SCOPE;
    // The condition is tested before each sleep, so finished work costs no delay. The loop also
    // ends at the limit with `busy` still true, which is why callers read the status again
    // afterwards.
    for (int i = 0; i < limitMilliseconds && busy(); ++i)
        juce::Thread::sleep (1);
}
} // namespace

void NoiseReducerV2::prepareHumProcessing()
{
    auto& m = mainPart();
    // Without a worker nothing could collect a build handed over by prepare.
    if (! runsBackgroundJobs)
        dropBackgroundJobs (false);
    m.backgroundJobs.prepare (runsBackgroundJobs, sampleRate, historySecondsFor (tunables));
    m.humCanceller.prepare (fftSize, getLatencySamples());
    m.humPositionAtReset = 0;
    // Cleared so that a verdict reached for the earlier jobs is not taken for one posted after
    // this prepare.
    m.pairHumReady = 0;
    loadHumCanceller();
}

void NoiseReducerV2::dropBackgroundJobs (bool applyFinishedLearn) noexcept RQ5_NONBLOCKING
{
    if (mainParts == nullptr)
        return;
    auto& m = *mainParts;
    // A pending learn is settled before cancel(), because finishLearnJob still reads the job.
    // waitForLearnJob (false) does not sleep: a result that is already finished and matches is
    // committed if the caller wants it, otherwise the learn ends as failed.
    if (m.backgroundJobs.isLearnJobPending())
        finishLearnJob (applyFinishedLearn && waitForLearnJob (false) && learnResultMatches());
    m.backgroundJobs.cancel();
    building.store (false);
    m.pairLearnResult = m.pairHumReady = 0;
}

void NoiseReducerV2::loadHumCanceller() noexcept
{
    if (mainParts == nullptr)
        return;
    // With no lines in the store an empty set is loaded, which replaces whatever lines the
    // canceller held before.
    const HumLineSet none;
    mainParts->humCanceller.load (profileStore.areLinesLoaded() ? profileStore.getHumLines() : none, sampleRate,
                                  HumConfig::fromTunables (tunables));
}

bool NoiseReducerV2::humProcessingOn() const noexcept
{
    return tunables.isOn (&EngineTunables::hum_enable);
}

void NoiseReducerV2::cancelHum (float* block, int numSamples, float amount) noexcept RQ5_NONBLOCKING
{
    auto& m = mainPart();
    // Removal is held off during a learn and until a profile is ready. The canceller is still
    // called with active false, so it is handed every block that arrives here.
    const bool active = profileStore.areLinesLoaded() && humProcessingOn() && ! learning.load (std::memory_order_relaxed)
                        && profileReady.load (std::memory_order_relaxed);
    m.humCanceller.process (block, numSamples, amount, active, noiseMonitor.load (std::memory_order_relaxed));
}

void NoiseReducerV2::postHumJobAfterLearn() noexcept RQ5_NONBLOCKING
{
    auto& m = mainPart();
    auto& jobs = m.backgroundJobs;
    HumJob* job = jobs.recordingJob();
    // Giving up here leaves learnState alone: this job carries no learn pass, so what is lost is
    // the hum analysis and not the profile.
    if (job == nullptr || ! jobs.hasWorker() || ! humProcessingOn()
        || jobs.getLongestRunLength() < (std::int64_t) (minimumHumRunSeconds * sampleRate))
        return;

    // Inputs only: the job is not posted, so the worker does not look at it.
    job->start = jobs.getLongestRunStart();
    job->count = jobs.getLongestRunLength();
    job->learnPassRequested = false;
    job->humAnalysisRequested = true;
    postRecordingJob (*job);
}

void NoiseReducerV2::postMaskedLearnJob() noexcept RQ5_NONBLOCKING
{
    auto& m = mainPart();
    auto& jobs = m.backgroundJobs;
    HumJob* job = jobs.recordingJob();
    if (job == nullptr || ! jobs.hasWorker())
    {
        // The profile of a masked learn comes from the job itself, so without a slot or a worker
        // the learn has failed.
        learnState.store (learnFailed);
        return;
    }

    // The noise-only units, and the longest run of them for the hum analysis.
    const auto& units = m.learnUnits;
    // Limited to the size unitMask already has, so the copy below cannot write past its end.
    const int n = std::min (units.getUnits(), (int) job->unitMask.size());
    int runFirst = 0;
    const int runLength = units.longestNoiseOnlyRun (runFirst);
    std::copy (units.getNoiseOnlyFlags(), units.getNoiseOnlyFlags() + n, job->unitMask.begin());
    job->maskCount = n;
    job->maskTimeOffset = m.unitTimeOffset;
    job->maskSegmentLength = derived.unitFrames * hopSize;
    const int recorded = jobs.getRecordedSamples();
    job->maxSampleCount = recorded;
    const double unitLength = job->maskSegmentLength;
    // Turns the run from units into samples and keeps it inside the recording. With units of 4096
    // samples, an offset of -512 and a run of 25 units from unit 3, start is 12288 - 512 = 11776.
    // If 100000 samples were recorded, count is min (88224, 102400) = 88224, which at 48 kHz is
    // under two seconds, so no hum analysis is requested.
    job->start = (std::int32_t) std::clamp (std::lround (unitLength * runFirst + m.unitTimeOffset), 0L, (long) recorded);
    job->count = (std::int32_t) std::min ((double) recorded - job->start, unitLength * runLength);
    if (job->count < 1)
        job->count = 0;

    job->learnPassRequested = true;
    job->humAnalysisRequested = humProcessingOn() && job->count >= (std::int64_t) (minimumHumRunSeconds * sampleRate);
    // Raised before the post; finishLearnJob or dropBackgroundJobs lowers it again.
    building.store (true);
    postRecordingJob (*job);
}

// Completes the recording slot's job with the engine's settings and posts it: a hum result is
// taken one second of audio later at the earliest, a learn result from now on.
void NoiseReducerV2::postRecordingJob (HumJob& job) noexcept RQ5_NONBLOCKING
{
    job.sampleRate = sampleRate;
    // Rate and frame size travel with the job, while results are checked against the engine's own
    // values on collection, so a result for another grid is rejected.
    job.fftSize = fftSize;
    job.config = HumConfig::fromTunables (tunables);
    job.tunables = tunables;
    // A main engine's low-band engine learns alongside it in either quality.
    const auto* low = getLowEngine();
    // learnResultMatches and finishLearnJob use the low engine without a null test when this flag
    // is set, so it must stay tied to an existing engine.
    job.alsoHighResolution = low != nullptr && low->fft != nullptr;

    auto& m = mainPart();
    // Time is counted in samples the canceller has analysed, not by the clock, so offline
    // collection falls at the same audio position however fast the render runs. With now at 480000
    // and 48 kHz, the hum time is 528000 and the learn time 480000.
    const auto now = m.humCanceller.getAnalysedSamples();
    m.backgroundJobs.postJob (now + (std::int64_t) sampleRate, now);
}

void NoiseReducerV2::collectLearnJob() noexcept RQ5_NONBLOCKING
{
    auto& m = mainPart();
    auto& jobs = m.backgroundJobs;

    // A verdict from reconcileBackgroundJobs comes first: 1 applies the profile, 2 fails the
    // learn. It is cleared before use so that it acts once.
    if (m.pairLearnResult != 0)
    {
        const int result = m.pairLearnResult;
        m.pairLearnResult = 0;
        if (jobs.isLearnJobPending())
            finishLearnJob (result == 1);
        return;
    }
    if (! jobs.isLearnJobPending())
        return;

    // A linked pair finishes both channels together (reconcileBackgroundJobs).
    const auto* partner = partnerEngine.load (std::memory_order_relaxed);
    // While both jobs are pending the decision is left to the pair. Once the partner's job is
    // gone, this channel finishes alone below.
    if (partner != nullptr && partner->isLearnJobPending())
        return;

    if (nonRealtime.load (std::memory_order_relaxed))
    {
        if (m.humCanceller.getAnalysedSamples() >= jobs.getLearnPostTime())
            finishLearnJob (waitForLearnJob (true) && learnResultMatches());
        return;
    }
    if (jobs.learnJob()->learnStatus.load (std::memory_order_acquire) != HumJob::learnNotRun)
        finishLearnJob (waitForLearnJob (false) && learnResultMatches());
}

bool NoiseReducerV2::isLearnJobPending() const noexcept
{
    return mainParts != nullptr && mainParts->backgroundJobs.isLearnJobPending();
}

// True means the learn pass has ended, whether it succeeded or failed; learnResultMatches tells
// the two apart. With wait set, a pass that outlasts the limit is asked to cancel and the caller
// gets false unless it ends in that moment.
bool NoiseReducerV2::waitForLearnJob (bool wait) noexcept RQ5_NONBLOCKING
{
    HumJob& job = *mainPart().backgroundJobs.learnJob();
    if (wait)
    {
        waitWhile (backgroundWaitLimitMilliseconds,
                   [&job] { return job.learnStatus.load (std::memory_order_acquire) == HumJob::learnNotRun; });
        if (job.learnStatus.load (std::memory_order_acquire) == HumJob::learnNotRun)
            job.cancelRequest.store (1);
    }
    return job.learnStatus.load (std::memory_order_acquire) != HumJob::learnNotRun;
}

bool NoiseReducerV2::learnResultMatches() noexcept RQ5_NONBLOCKING
{
    const HumJob& job = *mainPart().backgroundJobs.learnJob();
    const auto matches = [] (const NoiseReducerV2& engine, const HumJob::ProfileResult& learned)
    {
        return (int) learned.values.size() == engine.activeBins && learned.fftSize == engine.fftSize
               && std::abs (learned.sampleRate - engine.sampleRate) <= rateTolerance;
    };
    // Main and low-band results are both checked before either is committed, so a bad low-band
    // result also keeps the main profile from being replaced.
    if (job.learnStatus.load (std::memory_order_acquire) != HumJob::learnSucceeded || ! matches (*this, job.learned))
        return false;
    if (job.alsoHighResolution)
        return job.highLearnedValid && matches (*getLowEngine(), job.highLearned);
    return true;
}

void NoiseReducerV2::finishLearnJob (bool apply) noexcept RQ5_NONBLOCKING
{
    auto& m = mainPart();
    auto& jobs = m.backgroundJobs;
    const HumJob& job = *jobs.learnJob();
    // -1 marks a learn that was given up before its pass ended and so has no duration.
    jobs.lastLearnMilliseconds = job.learnStatus.load() != HumJob::learnNotRun ? job.learnMilliseconds : -1.0;
    jobs.learnJobCollected();
    building.store (false);

    // The main profile is committed first because the low engine's commit is given the parent's
    // store, which then already holds the new profile.
    bool applied = apply && commitJobProfile (job.learned);
    if (applied && job.alsoHighResolution)
        applied = getLowEngine()->commitJobProfile (job.highLearned);
    if (! applied)
    {
        learnState.store (learnFailed);
        // The hum result still to come was computed for a learn that failed, so it is flagged and
        // collectHumJobNow drops it on arrival.
        if (jobs.isHumJobPending())
            jobs.discardNextHumResult();
    }
}

bool NoiseReducerV2::commitJobProfile (const HumJob::ProfileResult& learned) noexcept RQ5_NONBLOCKING
{
    // Checked here again because the copy below writes as many values as the result holds, and a
    // longer result would overrun the engine's profile.
    if ((int) learned.values.size() != activeBins || learned.fftSize != fftSize
        || std::abs (learned.sampleRate - sampleRate) > rateTolerance)
        return false;
    std::copy (learned.values.begin(), learned.values.end(), profileStore.getEffectiveProfile());
    const NoiseReducerV2* parent = lowBand.parentEngine;
    profileStore.commitLearnedProfile (parent != nullptr ? &parent->profileStore : nullptr, tunables.low_ceil);
    return true;
}

void NoiseReducerV2::collectHumJob() noexcept RQ5_NONBLOCKING
{
    auto& m = mainPart();
    auto& jobs = m.backgroundJobs;

    // The learned profile has to be in place first: a hum result rescales the profile source, so a
    // commit made after it would work against the corrected values.
    collectLearnJob();

    if (m.pairHumReady != 0)
    {
        m.pairHumReady = 0;
        if (jobs.isHumJobPending())
            collectHumJobNow (false);
        return;
    }
    if (! jobs.isHumJobPending())
        return;

    if (nonRealtime.load (std::memory_order_relaxed))
    {
        // Offline, the result arrives exactly one second of audio after the post, so renders
        // repeat.
        if (m.humCanceller.getAnalysedSamples() >= jobs.getHumCollectionTime())
            collectHumJobNow (true);
        return;
    }

    // A linked pair collects both channels in the same block (reconcileHumJobs).
    const auto* partner = partnerEngine.load (std::memory_order_relaxed);
    // Waiting for the partner applies when both channels learn automatically and both hum jobs are
    // pending; otherwise this channel collects as soon as its own job is done.
    if (partner != nullptr && partner->mainParts != nullptr && autoLearn && partner->autoLearn
        && partner->mainParts->backgroundJobs.isHumJobPending())
        return;

    if (jobs.humJob()->state.load (std::memory_order_acquire) == HumJob::done)
        collectHumJobNow (false);
}

void NoiseReducerV2::collectHumJobNow (bool wait) noexcept RQ5_NONBLOCKING
{
    auto& m = mainPart();
    auto& jobs = m.backgroundJobs;
    HumJob& job = *jobs.humJob();

    if (wait)
        waitWhile (backgroundWaitLimitMilliseconds,
                   [&job] { return job.state.load (std::memory_order_acquire) == HumJob::posted; });
    jobs.humJobCollected();
    // Reached with the job unfinished when the offline wait ran out; the worker is asked to stop
    // and the profile stays without hum data.
    if (job.state.load (std::memory_order_acquire) != HumJob::done)
    {
        job.cancelRequest.store (1);
        return;
    }
    if (jobs.takeDiscardHumResult())
        return;

    jobs.lastLearnMilliseconds = job.learnMilliseconds;
    jobs.lastTotalMilliseconds = job.totalMilliseconds;
    jobs.lastStats = job.stats;
    if (! job.resultReady)
        return;

    // The low engine takes its part after the main engine has accepted the result, so a rejected
    // main result leaves both untouched by this call.
    if (applyHumResult (job, job.main) && job.highResultValid)
        if (auto* low = getLowEngine())
            low->applyHumResult (job, job.high);
}

bool NoiseReducerV2::applyHumResult (const HumJob& job, const HumJob::CleanResult& result) noexcept RQ5_NONBLOCKING
{
    auto& store = profileStore;
    const auto& source = store.getProfileSource();
    const int bins = (int) source.size();
    // A store without a source rate is taken to be at the engine's own rate.
    const double sourceRate = store.getSourceSampleRate() > 0.0 ? store.getSourceSampleRate() : sampleRate;
    if (bins < 1 || bins != (int) result.cleanRatio.size() || bins > BackgroundJobs::maxBins
        || result.fftSize != store.getSourceFftSize() || std::abs (result.sampleRate - sourceRate) > rateTolerance)
        return false;

    // The hum-free profile, on the parent's scratch (a child has no background jobs of its own).
    auto& owner = mainParts != nullptr ? *this : *lowBand.parentEngine;
    float* clean = owner.mainPart().backgroundJobs.scratch();
    float* values = store.getProfileSourceValues();
    const bool withLines = (int) result.allLines.size() == bins && (int) result.uncancelledLines.size() == bins;
    for (int k = 0; k < bins; ++k)
    {
        // The clean value must be taken before values[k] is raised. With a value of 0.8, a ratio
        // of 0.25, an uncancelled line of 0.3 and a full line of 1.0, clean goes from 0.2 to 0.3
        // and the profile to 1.0; in the other order the ratio would act on 1.0.
        clean[k] = values[k] * result.cleanRatio[(size_t) k];
        if (withLines)
        {
            // What the canceller leaves stays in the clean profile; every line is in the profile.
            clean[k] = std::max (clean[k], result.uncancelledLines[(size_t) k]);
            values[k] = std::max (values[k], result.allLines[(size_t) k]);
        }
    }
    if (! store.loadHumData (job.lines, clean, bins, result.fftSize, result.sampleRate))
        return false;

    // With line data the source values themselves may have been raised, so the profile is rebuilt
    // from them; without it they are unchanged and the line attenuation is enough.
    if (withLines)
        store.rebuildForGrid();
    else
        store.rebuildLineAttenuation();
    // Follows loadHumData because it reads the lines back from the store. On a low-band engine it
    // returns at once, as that engine has no main parts.
    loadHumCanceller();
    store.publishSnapshot (false);
    return true;
}

void NoiseReducerV2::reconcileBackgroundJobs (NoiseReducerV2& left, NoiseReducerV2& right) noexcept RQ5_NONBLOCKING
{
    if (left.mainParts == nullptr || right.mainParts == nullptr)
        return;
    auto& l = *left.mainParts;
    auto& r = *right.mainParts;
    const bool offline = left.nonRealtime.load (std::memory_order_relaxed);

    // Learn jobs: both channels apply their profiles in the same block, or both fail.
    if (l.backgroundJobs.isLearnJobPending() && r.backgroundJobs.isLearnJobPending() && l.pairLearnResult == 0
        && r.pairLearnResult == 0)
    {
        const auto& lj = *l.backgroundJobs.learnJob();
        const auto& rj = *r.backgroundJobs.learnJob();
        // Offline, readiness is a matter of audio position and the wait comes afterwards; in real
        // time both passes must already have ended, so nothing sleeps.
        const bool ready = offline ? (l.humCanceller.getAnalysedSamples() >= l.backgroundJobs.getLearnPostTime()
                                      && r.humCanceller.getAnalysedSamples() >= r.backgroundJobs.getLearnPostTime())
                                   : (lj.learnStatus.load (std::memory_order_acquire) != HumJob::learnNotRun
                                      && rj.learnStatus.load (std::memory_order_acquire) != HumJob::learnNotRun);
        if (ready)
        {
            // Both waits run before their results are combined, so a timeout on the left does not
            // skip the right, and each overdue job gets its own cancel request.
            const bool leftDone = left.waitForLearnJob (offline), rightDone = right.waitForLearnJob (offline);
            const bool ok = leftDone && rightDone && left.learnResultMatches() && right.learnResultMatches();
            // Zero means no verdict, so failure needs a value of its own. Each channel picks its
            // copy up in collectLearnJob.
            l.pairLearnResult = r.pairLearnResult = ok ? 1 : 2;
        }
    }

    // Hum jobs: both channels collect in the same block.
    if (offline || l.backgroundJobs.isLearnJobPending() || r.backgroundJobs.isLearnJobPending())
        return;
    if (! l.backgroundJobs.isHumJobPending() || ! r.backgroundJobs.isHumJobPending() || l.pairHumReady != 0
        || r.pairHumReady != 0)
        return;
    // If one channel is done and the other still at work, neither is released; the test is
    // repeated on the next call.
    if (l.backgroundJobs.humJob()->state.load (std::memory_order_acquire) != HumJob::done
        || r.backgroundJobs.humJob()->state.load (std::memory_order_acquire) != HumJob::done)
        return;
    l.pairHumReady = r.pairHumReady = 1;
}
