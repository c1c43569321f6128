// Noise profile learning of NoiseReducerV2: the start, the block gate, the capture of each
// block, the per-frame unit and segment statistics, the outcome and the build at the end.
#include "engine/NoiseReducerV2.h"

#include <algorithm>
#include <climits>
#include <cmath>

static_assert (NoiseReducerV2::learnUnitHistory == LearnUnitStatistics::historyUnits
                   && NoiseReducerV2::learnUnitFlagCapacity == LearnUnitStatistics::flagCapacity,
               "the engine announces the unit statistics' capacities");

namespace
{
// A block counts as learning time when its peak exceeds a tenth of the recent peak level
// (quiet gaps between phrases do not use up the learn), and in any case 1e-4.
constexpr float gateRatio = 0.1f;
constexpr float gateMinimum = 1.0e-4f;
constexpr float progressBeforeEnd = 0.999f;

int outcomeFor (float seconds, const EngineTunables& t) noexcept
{
    if (seconds >= t.learn_ok_sec)
        return 1;
    return seconds >= t.learn_warn_sec ? 2 : 3;
}
} // namespace

void NoiseReducerV2::startLearn (double seconds) noexcept RQ5_NONBLOCKING
{
    if (fft == nullptr)
        return;

    const bool automatic = tunables.isOn (&EngineTunables::learn_auto);
    double duration = tunables.learn_sec > 0.0f ? (double) tunables.learn_sec : seconds;
    if (automatic)
        duration = std::max (duration, (double) tunables.learn_max_sec + 5.0);
    if (! (duration > 0.0))
        duration = 0.0;

    // A restart keeps the readiness from before the first start: that is what an abort puts back.
    if (! learning.load())
        previousProfileReady = profileReady.load();
    framesAnalysedWhileLearning = 0;
    profileReady.store (false);
    learnProgress.store (0.0f);
    profileStore.unloadHumLines();
    historyFull.store (false);
    building.store (false);
    profileBuilder.clear();
    learnOutcome = 0;
    learnCaptureStarted = false;

    const bool masking = tunables.isOn (&EngineTunables::learn_mask) && automatic;

    if (mainParts == nullptr)
    {
        // A low-band engine keeps no unit statistics; it masks when its main engine does.
        autoLearn = false;
        const NoiseReducerV2* parent = lowBand.parentEngine;
        maskedLearn = masking && parent != nullptr && parent->maskedLearn;
    }
    else
    {
        auto& m = *mainParts;
        m.backgroundJobs.cancel();
        const bool maskedCandidate = masking;
        if (humProcessingOn() || maskedCandidate)
            m.backgroundJobs.startRecording (maskedCandidate ? (tunables.learn_max_sec + 1.0) * sampleRate : 0.0);

        m.unitStatistics = false;
        if ((tunables.isOn (&EngineTunables::nz_count) || automatic) && m.learnUnits.getConfiguredBins() == activeBins
            && derived.unitFrames > 0)
        {
            const auto unitSeconds = (float) (derived.unitFrames * (double) hopSize / sampleRate);
            m.unitStatistics = m.learnUnits.start (derived.unitFrames, unitSeconds, m.learnBandEdges.data(),
                                                   (int) m.learnBandEdges.size(), tunables);
        }
        autoLearn = automatic && m.unitStatistics;
        m.inputFillAtLearnStart = inputFill;
        m.silencePositionAtLearnStart = m.silenceMarker.getPosition();
        m.framesBeforeFirstUnitFrame = 0;
        m.framesSinceFirstUnitFrame = 0;
        m.unitTimeOffset = 0.0;
        maskedLearn = masking && m.unitStatistics && m.backgroundJobs.getRecordingSlot() >= 0 && m.backgroundJobs.hasWorker();
    }
    learnState.store (autoLearn ? learnRunning : learnIdle);

    if (auto* low = getLowEngine(); low != nullptr && low->fft != nullptr && learnsLowBand)
    {
        low->lowBand.followParentGate = true;
        low->lowBand.parentGateDecision = false;
        low->startLearn (duration);
    }

    learnTotalSamples = (int) std::min (duration * sampleRate, (double) INT_MAX);
    remainingSamples.store (learnTotalSamples);
    learning.store (true);
}

void NoiseReducerV2::updateBlockGate (const float* block, int numSamples) noexcept RQ5_NONBLOCKING
{
    float peak = 0.0f;
    for (int i = 0; i < numSamples; ++i)
        if (std::isfinite (block[i]))
            peak = std::max (peak, std::abs (block[i]));

    // 10 ms attack, 1 s release, whatever the block length.
    const float perSample = peak > blockEnvelope ? derived.envelopeUp : derived.envelopeDown;
    const float move = std::clamp (1.0f - std::exp (-perSample * (float) numSamples), 0.0f, 1.0f);
    blockEnvelope += move * (peak - blockEnvelope);
    lastBlockPeak = peak;
}

void NoiseReducerV2::captureLearnBlock (const float* block, int numSamples) noexcept RQ5_NONBLOCKING
{
    // A full unit history (or the processor's request to stop) ends an automatic learn with
    // what it found; a linked pair decides this together instead.
    if (autoLearn && learnOutcome == 0 && ! partnerLearnsAutomatically() && historyFull.exchange (false))
    {
        const auto& units = mainPart().learnUnits;
        learnOutcome = outcomeFor (units.getUnitSeconds() + units.getNoiseOnlySeconds(), tunables);
    }

    if (autoLearn && learnOutcome != 0)
    {
        finishByOutcome();
        return;
    }

    // Only a main engine records for its background jobs.
    MainEngineParts* const m = mainParts.get();

    if (! learnCaptureStarted)
    {
        learnCaptureStarted = true;
        if (m != nullptr)
        {
            m->inputFillAtLearnStart = inputFill;
            m->silencePositionAtLearnStart = m->silenceMarker.getPosition();
        }
    }

    if (maskedLearn && m != nullptr)
    {
        // Every block goes to the masked build; a history about to overflow ends the learn
        // with what it found.
        m->backgroundJobs.recordBlock (block, numSamples);
        if (m->backgroundJobs.getRecordingRoom() < 2 * numSamples)
            historyFull.store (true);
    }

    const float threshold = std::max (gateRatio * blockEnvelope, gateMinimum);
    blockCounted = lowBand.followParentGate ? lowBand.parentGateDecision : (countAllBlocks || lastBlockPeak > threshold);
    tellChildGateDecision();

    if (! blockCounted)
    {
        if (m != nullptr)
            m->backgroundJobs.breakRecordingRun();
        return;
    }

    if (! maskedLearn && m != nullptr)
        m->backgroundJobs.recordBlock (block, numSamples);

    const int before = remainingSamples.fetch_sub (numSamples);
    if (before <= numSamples)
    {
        endLearningWithBuild();
    }
    else if (! autoLearn)
    {
        const float left = (float) (before - numSamples) / (float) std::max (1, learnTotalSamples);
        learnProgress.store (std::clamp (1.0f - left, 0.0f, 1.0f));
    }
}

void NoiseReducerV2::endLearningWithBuild() noexcept RQ5_NONBLOCKING
{
    learnProgress.store (1.0f);
    learning.store (false);
    buildAndCommitProfile();
    if (mainParts != nullptr)
    {
        mainParts->backgroundJobs.closeRecordingRun();
        postHumJobAfterLearn();
        mainParts->backgroundJobs.stopRecording();
    }
}

void NoiseReducerV2::finishByOutcome() noexcept RQ5_NONBLOCKING
{
    // Only automatic learning decides an outcome, and only a main engine learns automatically.
    auto& m = mainPart();
    const int outcome = learnOutcome;
    learnState.store (outcome == 1 ? learnDone : (outcome == 2 ? learnShort : learnFailed));
    learnOutcome = 0;

    if (outcome == 3 && ! tunables.isOn (&EngineTunables::learn_fail_build))
    {
        abortLearning();
        return;
    }

    if (maskedLearn)
    {
        // The background job builds both profiles from the recorded noise-only run; the old
        // profile stays in use until its result is applied.
        learnProgress.store (1.0f);
        remainingSamples.store (0);
        profileReady.store (previousProfileReady);
        framesAnalysedWhileLearning = 0;
        postMaskedLearnJob();
        m.backgroundJobs.stopRecording();
        learning.store (false);

        if (m.lowEngine->learning.load())
        {
            auto& child = *m.lowEngine;
            child.learnProgress.store (1.0f);
            child.remainingSamples.store (0);
            child.profileReady.store (child.previousProfileReady);
            child.framesAnalysedWhileLearning = 0;
            child.learning.store (false);
        }
        return;
    }

    // The child finishes on its next block, which (following this decision) counts and finds
    // its time up; it then builds its own profile under this engine's new one.
    blockCounted = true;
    tellChildGateDecision();
    endLearningWithBuild();
    m.lowEngine->remainingSamples.store (0);
}

void NoiseReducerV2::abortLearning() noexcept RQ5_NONBLOCKING
{
    learning.store (false);
    profileReady.store (previousProfileReady);
    learnProgress.store (0.0f);
    remainingSamples.store (0);

    if (mainParts != nullptr)
    {
        mainParts->backgroundJobs.stopRecording();
        if (mainParts->lowEngine->learning.load())
            mainParts->lowEngine->abortLearning();
    }
}

void NoiseReducerV2::stopLearningForPrepare() noexcept
{
    // Only a learn still in progress is cancelled by a new preparation (a quality change): the
    // old profile stays in use rather than being left switched off, and the learn has failed.
    // Whatever state an earlier learn left (idle, done, short, failed) stands.
    if (learning.load())
    {
        if (autoLearn && learnOutcome != 0)
        {
            // The outcome was decided in a frame and is acted on by the next block, which now
            // never comes: end the learn as that block would have.
            finishByOutcome();
        }
        else
        {
            abortLearning();
            learnState.store (learnFailed);
        }
    }

    // The low-band engine learns only along with this engine, and ends one block after it (the
    // block its parent counted last). When this engine's learn is over, the child's ends
    // here as that block would have ended it, with its profile built.
    if (auto* low = getLowEngine(); low != nullptr && low->learning.load())
        low->endLearningWithBuild();
}

void NoiseReducerV2::buildAndCommitProfile() noexcept RQ5_NONBLOCKING
{
    if (framesAnalysedWhileLearning > 0)
    {
        profileBuilder.build (profileStore.getEffectiveProfile());
        const NoiseReducerV2* parent = lowBand.parentEngine;
        const NoiseProfileStore* parentStore = parent != nullptr ? &parent->profileStore : nullptr;
        profileStore.commitLearnedProfile (parentStore, tunables.low_ceil);
    }
    else
    {
        // Nothing was analysed (a learn shorter than one frame): keep what was there.
        profileReady.store (previousProfileReady);
    }
    profileBuilder.clear();
}

void NoiseReducerV2::tellChildGateDecision() noexcept
{
    if (auto* low = getLowEngine())
        low->lowBand.parentGateDecision = blockCounted;
}

bool NoiseReducerV2::partnerLearnsAutomatically() const noexcept
{
    const NoiseReducerV2* partner = partnerEngine.load (std::memory_order_relaxed);
    return partner != nullptr && partner->autoLearn;
}

void NoiseReducerV2::learnFrame() noexcept RQ5_NONBLOCKING
{
    MainEngineParts* const m = mainParts.get();

    // The zero-primed first frames of a delta engine hold no input yet.
    if (skipFrames > 0)
    {
        if (m != nullptr)
            ++m->framesBeforeFirstUnitFrame;
        return;
    }

    const float* spectrum = analysisSpectrum.get();

    if (m != nullptr && m->unitStatistics && m->learnUnits.isCollecting())
    {
        if (m->framesSinceFirstUnitFrame == 0)
            m->unitTimeOffset =
                (double) hopSize * m->framesBeforeFirstUnitFrame + fftSize / 2.0 - m->inputFillAtLearnStart - hopSize / 2.0;

        const bool silent = frameTouchesSilence();
        ++m->framesSinceFirstUnitFrame;

        if (m->learnUnits.addFrame (spectrum, silent))
        {
            if (m->learnUnits.getUnits() >= LearnUnitStatistics::fullHistoryUnits)
                historyFull.store (true);
            decideOutcomeByTime();
        }
    }

    if (! maskedLearn)
        profileBuilder.addFrame (spectrum);

    ++framesAnalysedWhileLearning;
}

bool NoiseReducerV2::frameTouchesSilence() const noexcept
{
    // The frame's input samples, counted from the first sample of the learn, widened by a hop
    // on either side.
    const auto& m = mainPart();
    const double centre = (m.framesSinceFirstUnitFrame + 0.5) * hopSize + m.unitTimeOffset;
    const auto first = (std::int64_t) std::floor (centre - fftSize / 2.0);
    const auto end = (std::int64_t) std::ceil (centre + fftSize / 2.0);
    return m.silenceMarker.overlaps (m.silencePositionAtLearnStart + first - hopSize,
                                     m.silencePositionAtLearnStart + end + hopSize);
}

void NoiseReducerV2::decideOutcomeByTime() noexcept
{
    if (! autoLearn || learnOutcome != 0 || partnerLearnsAutomatically())
        return;

    const auto& t = tunables;
    const auto& units = mainPart().learnUnits;
    const float unit = units.getUnitSeconds();
    // One unit of credit: the unit in progress when enough was found.
    const float found = units.getNoiseOnlySeconds() + unit;
    const float elapsed = unit * (float) units.getAcceptedUnits();

    float progress = std::min (1.0f, found / t.learn_need_sec);
    if (found >= t.learn_ok_sec)
        progress = std::max (progress, std::min (1.0f, elapsed / t.learn_max_sec));
    learnProgress.store (std::max (learnProgress.load(), std::min (progress, progressBeforeEnd)));

    if (found >= t.learn_need_sec)
        learnOutcome = 1;
    else if (elapsed >= t.learn_max_sec)
        learnOutcome = outcomeFor (found, t);
}

void NoiseReducerV2::reconcileLinkedPairLearn (NoiseReducerV2& left, NoiseReducerV2& right) noexcept RQ5_NONBLOCKING
{
    if (&left == &right || left.partnerEngine.load() != &right || right.partnerEngine.load() != &left || ! left.autoLearn
        || ! right.autoLearn)
        return;

    reconcileLearnOutcome (left, right);
    reconcileBackgroundJobs (left, right);
}

void NoiseReducerV2::reconcileLearnOutcome (NoiseReducerV2& left, NoiseReducerV2& right) noexcept RQ5_NONBLOCKING
{
    NoiseReducerV2* engines[] = { &left, &right };
    for (auto* e : engines)
        if (! e->learning.load() || e->mainParts == nullptr || ! e->mainParts->unitStatistics || e->learnOutcome != 0)
            return;

    const bool leftFull = left.historyFull.exchange (false);
    const bool rightFull = right.historyFull.exchange (false);
    const bool full = leftFull || rightFull;

    const float unit = std::max (left.mainParts->learnUnits.getUnitSeconds(), right.mainParts->learnUnits.getUnitSeconds());
    float noiseOnly = 0.0f;
    int accepted = 0;
    bool any = false;
    for (auto* e : engines)
    {
        const auto& units = e->mainParts->learnUnits;
        if (units.getAcceptedUnits() <= 0)
            continue;
        noiseOnly = any ? std::min (noiseOnly, units.getNoiseOnlySeconds()) : units.getNoiseOnlySeconds();
        accepted = any ? std::min (accepted, units.getAcceptedUnits()) : units.getAcceptedUnits();
        any = true;
    }

    const auto& t = left.tunables;
    const float elapsed = (float) accepted * unit;
    const float found = noiseOnly + unit;

    float progress = std::min (found / t.learn_need_sec, 1.0f);
    if (found >= t.learn_ok_sec)
        progress = std::max (progress, std::min (elapsed / t.learn_max_sec, 1.0f));
    for (auto* e : engines)
        e->learnProgress.store (std::max (e->learnProgress.load(), std::min (progress, progressBeforeEnd)));

    int outcome = 0;
    if (found >= t.learn_need_sec)
        outcome = 1;
    else if (full || elapsed >= t.learn_max_sec)
        outcome = found >= t.learn_ok_sec ? 1 : (found < t.learn_warn_sec ? 3 : 2);

    if (outcome != 0)
        for (auto* e : engines)
            e->learnOutcome = outcome;
}
