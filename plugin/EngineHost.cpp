/*
 * Runs two engine generations side by side, each with a left and a right engine, and directs calls
 * to the one that dspVersion selects. After prepare, each block goes through process, which starts
 * a waiting learn, hands the smoothed settings to the engines and then works on the audio in
 * place. A learn request reaches the audio thread through two atomic flags: learnRequested, and
 * learnPending while it waits for signal. Profiles travel as XML elements between the generations,
 * the undo snapshots and the project state. The processor suspends processing around version
 * switches and profile restores, which replace what process uses.
 */
#include "plugin/EngineHost.h"

#include "engine/FftOrder.h"
#include "plugin/Diagnostics.h"
#include "plugin/StateFormat.h"

#include <algorithm>
#include <cmath>

// copyDisplaySpectra assigns whole arrays from either generation to the same destination, so the
// sizes have to be equal.
static_assert (DisplaySpectra::numPoints == EngineDisplay::numPoints && DisplaySpectra::numPoints == LegacyDisplay::numBins,
               "the display grid of both generations");
// A learn's result is the engine's own learn state.
static_assert ((int) LearnStatus::idle == NoiseReducerV2::learnIdle && (int) LearnStatus::running == NoiseReducerV2::learnRunning
               && (int) LearnStatus::done == NoiseReducerV2::learnDone
               && (int) LearnStatus::shortNoise == NoiseReducerV2::learnShort
               && (int) LearnStatus::failed == NoiseReducerV2::learnFailed);

namespace
{
// A learn armed during silence starts with the first block that carries a sample above this.
constexpr float signalThreshold = 1e-8f;
// At 48000 Hz this makes 960 smoothing steps.
constexpr double smoothingSeconds = 0.02;
} // namespace

EngineHost::EngineHost() = default;

//==============================================================================
bool EngineHost::qualityDiffers (bool highQuality) const
{
    // One engine that differs is enough. Exact comparison works because applyQuality writes
    // nothing but 0 and 1.
    const float hq = highQuality ? 1.0f : 0.0f;
    return engineL.getTunables().hq != hq || engineR.getTunables().hq != hq;
}

// True means a setting was changed and the second generation has to be prepared again if it
// already was, which is left to the caller.
bool EngineHost::applyQuality (bool highQuality)
{
    if (! qualityDiffers (highQuality))
        return false;
    const float hq = highQuality ? 1.0f : 0.0f;
    engineL.setTunable ("hq", hq);
    engineR.setTunable ("hq", hq);
    return true;
}

void EngineHost::prepare (double newSampleRate, const EngineStageSettings& settings)
{
    sampleRate = newSampleRate;
    prepareLegacy();
    prepareSecondGeneration();

    const int smootherSteps = static_cast<int> (std::floor (sampleRate * smoothingSeconds));
    auto resetSmoother = [smootherSteps] (auto& smoother, float value)
    {
        smoother.reset (smootherSteps);
        smoother.setCurrentAndTargetValue (value);
    };
    // Current and target value are set together, so the first block starts at the present settings
    // instead of gliding towards them.
    resetSmoother (amountSmoother, settings.amount);
    resetSmoother (legacyResonanceAmountSmoother, settings.legacyResonanceAmount);
    resetSmoother (resonanceDepthSmoother, settings.resonance.depthDb);
    // From here on setDspVersion has a sample rate to prepare with; a version chosen earlier is
    // simply stored and prepared by this method.
    prepared = true;
}

void EngineHost::prepareLegacy()
{
    legacyEngineL.prepare (sampleRate);
    legacyEngineR.prepare (sampleRate);
}

void EngineHost::prepareSecondGeneration()
{
    for (auto* engine : { &engineL, &engineR })
    {
        // Each engine has its own try block, so a failure in the left one does not keep the right
        // one from being prepared.
        try
        {
            engine->prepare (sampleRate);
        }
        catch (const std::exception& e)
        {
            // The engine then passes audio through unchanged; the host must not see an exception.
            logDiagnostic (juce::String ("prepareToPlay: ") + e.what());
        }
    }
}

void EngineHost::prepareSecondGenerationAgain()
{
    // A learn cannot survive a new FFT size; preparing the engines stops it.
    cancelLearnRequests();
    prepareSecondGeneration();
}

void EngineHost::release()
{
    legacyEngineL.reset();
    legacyEngineR.reset();
    engineL.reset();
    engineR.reset();
}

int EngineHost::latency() const noexcept
{
    // The left engine answers for both, as the two get the same sample rate and quality.
    return isLegacy() ? legacyLatency : engineL.getLatencySamples();
}

int EngineHost::dryDelayCapacity (double rate)
{
    // The largest need of either generation is taken, so the dry line does not have to grow when
    // the version changes. An order of 12, for example, gives n = 4096 and asks for 4096 + 1024 =
    // 5120 samples.
    const int n = 1 << mainFftOrder (rate);
    const int lowN = 1 << lowFftOrder (rate);
    return std::max ({ legacyLatency, n + n / 4, lowN + lowN / 4 });
}

//==============================================================================
void EngineHost::setDspVersion (int version, bool carryProfile)
{
    if (version == dspVersion.load())
        return;

    // The new generation is prepared before it receives any profile, because a profile is read for
    // the rate the engine runs at. A version other than 1 is prepared as the second generation.
    if (prepared)
    {
        if (version == 1)
            prepareLegacy();
        else
            prepareSecondGeneration();
    }

    if (carryProfile)
        carryProfiles (version);

    cancelLearnRequests();
    // Published last, when the new engines are prepared and hold their profiles.
    dspVersion = version;
}

void EngineHost::carryProfiles (int toVersion)
{
    // The new generation ends with exactly the old one's profiles: a channel without one is
    // cleared, so a profile left in the idle engines from an earlier project does not come back.
    for (int channel = 0; channel < 2; ++channel)
    {
        // Both engines of the channel are fetched directly, not through the active version, which
        // still names the old generation at this point.
        auto& engine = getEngine (channel);
        auto& legacyEngine = getLegacyEngine (channel);

        if (toVersion == 2)
        {
            // The second generation reads the legacy element as a profile made at FFT size 2048
            // and the rate it runs at.
            const auto element = legacyEngine.getProfileXml (StateFormat::snapshotProfileTag);
            engine.clearProfile();
            if (element != nullptr)
                engine.restoreProfileXml (*element);
        }
        else
        {
            // The legacy FFT size is asked for so that the element fits the engine that reads it
            // next. An engine without a ready profile gives null, and the legacy channel then just
            // ends up cleared.
            const auto element =
                engine.profileReady.load() ? engine.getProfileXml (StateFormat::snapshotProfileTag, legacyFftSize) : nullptr;
            legacyEngine.clearProfile();
            if (element != nullptr)
                legacyEngine.restoreProfileXml (*element);
        }
    }
}

//==============================================================================
void EngineHost::process (juce::AudioBuffer<float>& buffer, const EngineStageSettings& settings, bool bypassed, bool offline,
                          int inputChannels) noexcept RQ5_NONBLOCKING
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // Read once, so that links, settings and audio of this block follow the same generation.
    const bool legacy = isLegacy();

    // Comes before the audio is processed, so the block that brings the first signal is already
    // part of the learn.
    startRequestedLearn (buffer, bypassed, inputChannels);

    amountSmoother.setTargetValue (settings.amount);
    // skip moves on by the whole block and gives one value for all of it: with 960 steps and
    // blocks of 480 samples a change takes two blocks. All three smoothers advance in both
    // generations, so none holds an old value after a switch.
    const float amount = amountSmoother.skip (numSamples);
    resonanceDepthSmoother.setTargetValue (settings.resonance.depthDb);
    const float depth = resonanceDepthSmoother.skip (numSamples);
    legacyResonanceAmountSmoother.setTargetValue (settings.legacyResonanceAmount);
    const float legacyResonanceAmount = legacyResonanceAmountSmoother.skip (numSamples);
    // Switching noise reduction off sends 0 at once, while the smoother keeps following the amount
    // for when it comes back on.
    const float noiseAmount = settings.noiseReductionOn ? amount : 0.0f;

    auto legacyResonance = settings.legacyResonance;
    legacyResonance.amount = legacyResonanceAmount;
    legacyEngineL.setResonanceSettings (legacyResonance);
    legacyEngineR.setResonanceSettings (legacyResonance);

    auto resonance = settings.resonance;
    resonance.depthDb = depth;
    // The engines are linked only for stereo in the second generation. The links are set anew each
    // block, so going to mono or to the legacy engine also removes them.
    const bool linked = numChannels >= 2 && ! legacy;
    for (auto* engine : { &engineL, &engineR })
    {
        engine->setResonanceSettings (resonance);
        engine->setFloorSettings (settings.floor);
        engine->nonRealtime.store (offline);
    }
    engineL.partnerEngine.store (linked ? &engineR : nullptr);
    engineR.partnerEngine.store (linked ? &engineL : nullptr);

    // An empty block has still passed on settings, links and learn requests; only the audio work,
    // which needs a first channel, is left out.
    if (numChannels < 1 || numSamples < 1)
        return;

    float* left = buffer.getWritePointer (0);
    if (legacy)
    {
        legacyEngineL.process (left, numSamples, noiseAmount);
        if (numChannels >= 2)
            legacyEngineR.process (buffer.getWritePointer (1), numSamples, noiseAmount);
    }
    else if (numChannels >= 2)
    {
        NoiseReducerV2::processStereoBlock (engineL, engineR, left, numSamples, buffer.getWritePointer (1), numSamples,
                                            noiseAmount);
        // Both channels agree on learn progress and outcome, so they finish in the same block.
        NoiseReducerV2::reconcileLinkedPairLearn (engineL, engineR);
    }
    else
    {
        // The analysis needs the untouched input, which processBlock then overwrites in place.
        engineL.analyseBlock (left, numSamples, noiseAmount);
        engineL.processBlock (left, numSamples, noiseAmount);
    }
}

// Sets the flag in the second-generation engines whichever version is active.
void EngineHost::markBypassed() noexcept RQ5_NONBLOCKING
{
    engineL.bypassedFlag.store (true);
    engineR.bypassedFlag.store (true);
}

//==============================================================================
void EngineHost::startRequestedLearn (const juce::AudioBuffer<float>& buffer, bool bypassed, int inputChannels) noexcept
{
    const bool legacy = isLegacy();

    // The exchange takes a request exactly once. In a bypassed block it is consumed and dropped,
    // not kept for when bypass ends.
    if (learnRequested.exchange (false) && ! bypassed)
    {
        if (legacy)
        {
            // The legacy engines start at once, without waiting for signal.
            legacyEngineL.startLearn (learnSeconds);
            legacyEngineR.startLearn (learnSeconds);
        }
        else
        {
            learnPending = true;
        }
    }

    if (! learnPending.load())
        return;

    // Bypass or a change to the legacy engine disarms a waiting learn, so it does not start by
    // surprise later.
    if (bypassed || legacy)
    {
        learnPending = false;
        return;
    }

    // The learn waits for playback: silence before the first sample would teach nothing.
    const int channels = juce::jmin (buffer.getNumChannels(), inputChannels);
    bool signal = false;
    // One sample above the threshold in any input channel is enough: 1e-9 still counts as silence,
    // 1e-7 starts the learn. Channels beyond the inputs are left out, since their content on entry
    // is not input signal.
    for (int channel = 0; channel < channels && ! signal; ++channel)
    {
        const float* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs (samples[i]) > signalThreshold)
            {
                signal = true;
                break;
            }
    }

    // The second exchange settles a race: if another thread cancelled the learn while the samples
    // were searched, it gives false and nothing starts.
    if (signal && learnPending.exchange (false))
    {
        // The right engine is started in mono too, although process never feeds it there. This is
        // why isLearnBusy asks only the left engine whether it is learning.
        engineL.startLearn (learnSeconds);
        engineR.startLearn (learnSeconds);
    }
}

// Withdraws learns that have not begun; one already running in the engines goes on.
void EngineHost::cancelLearnRequests() noexcept
{
    learnRequested = false;
    learnPending = false;
}

bool EngineHost::isLearnBusy() const noexcept
{
    if (isLegacy())
        return legacyEngineL.learning.load();
    // An armed learn counts as busy, and so does a profile still being built in either engine, so
    // the learn tracking does not compare snapshots before both are finished.
    return engineL.learning.load() || learnPending.load() || engineL.building.load() || engineR.building.load();
}

bool EngineHost::endAutomaticLearnNow() noexcept
{
    // False tells the caller that there was nothing to end, and toggleLearn then goes on to
    // request a learn.
    if (isLegacy() || ! engineL.learning.load()
        || ! (engineL.learnState.load() == NoiseReducerV2::learnRunning || learnPending.load()))
        return false;

    // Marking the history as full makes the engines finish with what they have heard; both are
    // marked so that the pair ends together.
    engineL.historyFull = true;
    engineR.historyFull = true;
    return true;
}

bool EngineHost::hasProfile (int channel) const noexcept
{
    return isLegacy() ? getLegacyEngine (channel).profileReady.load() : getEngine (channel).profileReady.load();
}

// While a new learn is armed, the outcome of the one before no longer counts.
bool EngineHost::lastLearnFailed() const noexcept
{
    // A learn that failed in either channel failed: the processor then keeps both channels'
    // previous profiles. Engine R of a mono layout never ends its learn, so it never reads as
    // failed there.
    return ! isLegacy() && ! learnPending.load()
           && (engineL.learnState.load() == NoiseReducerV2::learnFailed
               || engineR.learnState.load() == NoiseReducerV2::learnFailed);
}

LearnStatus EngineHost::learnStatus() const noexcept
{
    LearnStatus status;
    if (isLegacy())
    {
        status.capturing = legacyEngineL.learning.load();
        status.hasProfile = legacyEngineL.profileReady.load();
        status.progress = legacyEngineL.learnProgress.load();
        return status;
    }

    status.armed = learnPending.load();
    status.capturing = engineL.learning.load();
    status.hasProfile = engineL.profileReady.load();
    status.progress = engineL.learnProgress.load();
    // The plain number can be handed on because the assertions at the top tie it to the
    // LearnStatus values.
    status.result = engineL.learnState.load();
    status.building = engineL.building.load() || engineR.building.load();
    return status;
}

void EngineHost::setBackgroundWaitLimit (int milliseconds) noexcept
{
    engineL.backgroundWaitLimitMilliseconds = milliseconds;
    engineR.backgroundWaitLimitMilliseconds = milliseconds;
}

void EngineHost::setResonanceMarks (const ResonanceMarks& marks)
{
    // Held over all three writes, so two callers at once cannot leave the engines with different
    // marks.
    const juce::ScopedLock lock (marksLock);
    resonanceMarks = marks;
    engineL.setResonanceMarks (marks);
    engineR.setResonanceMarks (marks);
}

ResonanceMarks EngineHost::getResonanceMarks() const
{
    const juce::ScopedLock lock (marksLock);
    return resonanceMarks;
}

//==============================================================================
void EngineHost::setNoiseMonitor (bool on) noexcept
{
    // Both generations get the flag, so a switch finds the same setting in the engines it moves
    // to.
    for (auto* engine : { &legacyEngineL, &legacyEngineR })
        engine->noiseMonitor.store (on);
    for (auto* engine : { &engineL, &engineR })
        engine->noiseMonitor.store (on);
}

void EngineHost::setResonanceMonitor (bool on) noexcept
{
    engineL.resonanceMonitor.store (on);
    engineR.resonanceMonitor.store (on);
}

bool EngineHost::isNoiseMonitorOn() const noexcept
{
    return isLegacy() ? legacyEngineL.noiseMonitor.load() : engineL.noiseMonitor.load();
}

bool EngineHost::isResonanceMonitorOn() const noexcept
{
    return ! isLegacy() && engineL.resonanceMonitor.load();
}

//==============================================================================
std::unique_ptr<juce::XmlElement> EngineHost::profileElement (int channel, const juce::String& tagName) const
{
    // Only second-generation engines holding a profile have one to save.
    if (! isLegacy() && ! getEngine (channel).profileReady.load())
        return nullptr;
    return writeProfile (channel, tagName);
}

std::unique_ptr<juce::XmlElement> EngineHost::writeProfile (int channel, const juce::String& tagName) const
{
    if (isLegacy())
        return getLegacyEngine (channel).getProfileXml (tagName);
    return getEngine (channel).getProfileXml (tagName, 0);
}

ProfileRestoreResult EngineHost::restoreProfile (int channel, const juce::XmlElement& element)
{
    if (isLegacy())
        return getLegacyEngine (channel).restoreProfileXml (element);
    return getEngine (channel).restoreProfileXml (element);
}

void EngineHost::clearProfiles()
{
    // The idle generation keeps its profiles, which is why carryProfiles clears its target itself.
    if (isLegacy())
    {
        legacyEngineL.clearProfile();
        legacyEngineR.clearProfile();
    }
    else
    {
        engineL.clearProfile();
        engineR.clearProfile();
    }
}

EngineSnapshot EngineHost::captureSnapshot() const
{
    EngineSnapshot snapshot;
    snapshot.dspVersion = dspVersion.load();
    // Copies of a snapshot share these read-only elements, so the undo actions can hold it by
    // value at little cost. A null entry stands for a channel without a profile.
    for (int channel = 0; channel < 2; ++channel)
        snapshot.profiles[channel] =
            std::shared_ptr<const juce::XmlElement> (profileElement (channel, StateFormat::snapshotProfileTag));
    return snapshot;
}

void EngineHost::restoreSnapshot (const EngineSnapshot& snapshot)
{
    // The version has to be set first, since the calls below act on the active generation.
    // Clearing comes next, so a channel with a null entry ends up without a profile instead of
    // keeping its present one.
    setDspVersion (snapshot.dspVersion, false);
    clearProfiles();
    for (int channel = 0; channel < 2; ++channel)
        if (snapshot.profiles[channel] != nullptr)
            restoreProfile (channel, *snapshot.profiles[channel]);
}

void EngineHost::requestDisplayFrames() noexcept
{
    if (isLegacy())
        legacyEngineL.getDisplay().displayRequest.store (displayFramesPerRequest);
    else
        engineL.getDisplay().displayRequest.store (displayFramesPerRequest);
}

bool EngineHost::copyDisplaySpectra (DisplaySpectra& destination) const
{
    if (isLegacy())
    {
        LegacyDisplay::Data data;
        if (! legacyEngineL.getDisplay().copyTo (data))
            return false;
        destination.input = data.input;
        destination.output = data.output;
        // Output stands in here, so a reader that ignores hasNoiseReduced still gets a valid
        // curve.
        destination.noiseReduced = data.output;
        destination.hasNoiseReduced = false;
        return true;
    }

    EngineDisplay::Spectra spectra;
    if (! engineL.getDisplay().copyTo (spectra))
        return false;
    destination.input = spectra.input;
    destination.noiseReduced = spectra.noiseReduced;
    destination.output = spectra.output;
    destination.hasNoiseReduced = true;
    return true;
}
